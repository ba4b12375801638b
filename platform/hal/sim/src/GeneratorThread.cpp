/*
 * Drives a source from one loop: fetch a buffer, sleep until its event time is due, push it, count
 * it. While no channel has started, the loop resyncs the source and polls the channels instead of
 * fetching. The destructor must end whichever wait the loop is in before it joins.
 */
#include "GeneratorThread.h"

#include <algorithm>

namespace orvane::sim {

namespace {
constexpr std::chrono::milliseconds kStartPoll{100};
}

void GeneratorCounts::clear() {
    events = 0;
    frames = 0;
    markers = 0;
    frameBuffers = 0;
}

GeneratorThread::GeneratorThread(std::unique_ptr<BufferSource> source, double speed,
                                 std::vector<std::shared_ptr<StreamChannel>> channels, Push push,
                                 GeneratorCounts& counts)
    : source_(std::move(source)),
      speed_(speed),
      channels_(std::move(channels)),
      push_(std::move(push)),
      counts_(counts),
      thread_([this] { run(); }) {}

GeneratorThread::~GeneratorThread() {
    {
        // Setting stop_ under the mutex keeps sleepUntil from checking it just before the change,
        // missing the notify and sleeping on to its deadline.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (const auto& channel : channels_) {
        channel->wakeProducers();
    }
    source_->cancel();
    thread_.join();
}

void GeneratorThread::run() {
    GeneratedBuffer buffer;
    while (!stop_) {
        if (!anyStarted()) {
            // Forgetting the pace keeps a pause from counting as lag, which would make the buffers
            // after it due all at once.
            paced_ = false;
            source_->resync();
            waitForStart();
            continue;
        }
        buffer = GeneratedBuffer{};
        if (!source_->next(buffer) || !waitUntilDue(buffer.endTime)) {
            return;
        }
        if (push_(buffer.endpoint, std::move(buffer.bytes), &stop_)) {
            // The bytes have been moved away by now; count reads only the endpoint and the
            // tallies.
            count(buffer);
        } else {
            source_->resync();
        }
    }
}

bool GeneratorThread::anyStarted() const {
    return std::any_of(channels_.begin(), channels_.end(), [](const auto& channel) { return channel->hasStarted(); });
}

// Two channels get 50 ms each; the list must not be empty, as its size is the divisor.
void GeneratorThread::waitForStart() {
    // A channel wakes only its own waiters, so the wait is shared out between the channels.
    const auto slice = kStartPoll / static_cast<int>(channels_.size());
    for (const auto& channel : channels_) {
        if (channel->waitStarted(slice, &stop_)) {
            return;
        }
    }
}

bool GeneratorThread::waitUntilDue(uint64_t endTime) {
    // The negated test also takes NaN as unpaced, along with zero and negative speeds.
    if (!(speed_ > 0)) {
        return true;
    }
    bool due = true;
    if (!paced_ || endTime < lastTime_) {
        paced_ = true;
        firstTime_ = endTime;
        firstReal_ = Clock::now();
    } else {
        // At speed 2, a buffer ending 10000 us after the first is due 5000 us after it; measuring
        // from a fixed start keeps sleep errors from adding up.
        const auto after =
            std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(endTime - firstTime_) / speed_));
        due = sleepUntil(firstReal_ + after);
    }
    lastTime_ = endTime;
    return due;
}

bool GeneratorThread::sleepUntil(Clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, when, [this] { return stop_.load(); });
}

void GeneratorThread::count(const GeneratedBuffer& buffer) {
    counts_.events += buffer.events;
    counts_.markers += buffer.markers;
    counts_.frames += buffer.endpoint == UsbDataTransferEndpoint::ApsFrames ? 1 : 0;
}

}  // namespace orvane::sim
