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
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    channel_->wakeProducers();
    thread_.join();
}

void GeneratorThread::run() {
    using Clock = std::chrono::steady_clock;
    bool paced = false;  // pacing restarts after a pause and when event time runs backwards
    uint64_t firstTime = 0;
    Clock::time_point firstReal;
    GeneratedBuffer buffer;
    while (!stop_) {
        if (!channel_->hasStarted()) {
            paced = false;
            channel_->waitStarted(kStartPoll, &stop_);
            continue;
        }
        buffer = GeneratedBuffer{};
        if (!source_->next(buffer)) {
            return;
        }
        if (speed_ > 0) {
            if (!paced || buffer.endTime < firstTime) {
                paced = true;
                firstTime = buffer.endTime;
                firstReal = Clock::now();
            } else {
                const auto due = std::chrono::microseconds(
                    static_cast<int64_t>(static_cast<double>(buffer.endTime - firstTime) / speed_));
                if (!sleepUntil(firstReal + due)) {
                    return;
                }
            }
        }
        if (push_(std::move(buffer.bytes), &stop_)) {
            pushedEvents_ += buffer.events;
        }
    }
}

bool GeneratorThread::sleepUntil(std::chrono::steady_clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, when, [this] { return stop_.load(); });
}

}  // namespace orvane::sim
