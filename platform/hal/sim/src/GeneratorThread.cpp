/*
 * Drives a buffer source from a worker that the constructor starts and the destructor joins. Each
 * turn checks that the channel has started, takes a buffer, sleeps until its end time is due and
 * hands it to the push callback, adding to the shared event count only if the push succeeds. The
 * stop flag is shared with each of these waits.
 */
#include "GeneratorThread.h"

namespace orvane::sim {

namespace {
constexpr std::chrono::milliseconds kStartPoll{100};
}

GeneratorThread::GeneratorThread(std::unique_ptr<BufferSource> source, double speed,
                                 std::shared_ptr<StreamChannel> channel, Push push,
                                 std::atomic<uint64_t>& pushedEvents)
    : source_(std::move(source)),
      speed_(speed),
      channel_(std::move(channel)),
      push_(std::move(push)),
      pushedEvents_(pushedEvents),
      thread_([this] { run(); }) {}

GeneratorThread::~GeneratorThread() {
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // sleeper's check and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    channel_->wakeProducers();
    thread_.join();
}

void GeneratorThread::run() {
    GeneratedBuffer buffer;
    while (!stop_) {
        if (!channel_->hasStarted()) {
            paced_ = false;
            channel_->waitStarted(kStartPoll, &stop_);
            continue;
        }
        buffer = GeneratedBuffer{};
        if (!source_->next(buffer) || !waitUntilDue(buffer.endTime)) {
            return;
        }
        if (push_(std::move(buffer.bytes), &stop_)) {
            pushedEvents_ += buffer.events;
        }
    }
}

bool GeneratorThread::waitUntilDue(uint64_t endTime) {
    if (!(speed_ > 0)) {
        return true;
    }
    bool due = true;
    if (!paced_ || endTime < lastTime_) {
        paced_ = true;
        firstTime_ = endTime;
        firstReal_ = Clock::now();
    } else {
        // endTime is at least firstTime_ here, so the subtraction cannot wrap; 10,000 µs of event
        // time at speed 2 is due 5,000 µs after firstReal_.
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

}  // namespace orvane::sim
