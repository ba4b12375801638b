#pragma once
// Runs a buffer source on a thread of its own: waits while no stream of the endpoint is
// started, paces the buffers to `speed` x their event time (0: as fast as possible) and
// pushes them. Destruction stops and joins it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "BufferSource.h"
#include "StreamChannel.h"

namespace orvane::sim {

class GeneratorThread {
public:
    // Pushes one buffer; false when it was dropped. `cancel` turns true when the generator stops.
    using Push = std::function<bool(std::vector<uint8_t> bytes, const std::atomic<bool>* cancel)>;

    GeneratorThread(std::unique_ptr<BufferSource> source, double speed, std::shared_ptr<StreamChannel> channel,
                    Push push, std::atomic<uint64_t>& pushedEvents);
    ~GeneratorThread();
    GeneratorThread(const GeneratorThread&) = delete;
    GeneratorThread& operator=(const GeneratorThread&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // Sleeps until a buffer ending at event time `endTime` is due; false when the generator
    // stopped meanwhile.
    bool waitUntilDue(uint64_t endTime);
    // False when the generator stopped while it slept.
    bool sleepUntil(Clock::time_point when);

    std::unique_ptr<BufferSource> source_;
    double speed_;
    std::shared_ptr<StreamChannel> channel_;
    Push push_;
    std::atomic<uint64_t>& pushedEvents_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    // Pacing, used by the thread only. It restarts after a pause and when event time runs
    // backwards (a looping replay starting over), so every stretch of rising time keeps the speed.
    bool paced_ = false;
    uint64_t firstTime_ = 0;
    uint64_t lastTime_ = 0;
    Clock::time_point firstReal_;
    std::thread thread_;
};

}  // namespace orvane::sim
