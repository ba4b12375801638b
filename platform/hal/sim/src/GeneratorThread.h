#pragma once
// Runs a buffer source on a thread of its own: waits while no stream of its endpoints is
// started, paces the buffers to `speed` x their event time (0: as fast as possible) and
// pushes each to its endpoint. Destruction stops and joins it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BufferSource.h"
#include "StreamChannel.h"

namespace orvane::sim {

// What generators pushed; the device keeps it and clears it when a generator starts.
struct GeneratorCounts {
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> markers{0};
    std::atomic<uint64_t> frameBuffers{0};  // made by the generator's frame pool

    void clear();
};

class GeneratorThread {
public:
    // Pushes one buffer; false when it was dropped. `cancel` turns true when the generator stops.
    using Push = std::function<bool(UsbDataTransferEndpoint endpoint, EventStream::Buffer bytes,
                                    const std::atomic<bool>* cancel)>;

    // `channels` are those of the endpoints the source's buffers go to.
    GeneratorThread(std::unique_ptr<BufferSource> source, double speed,
                    std::vector<std::shared_ptr<StreamChannel>> channels, Push push, GeneratorCounts& counts);
    ~GeneratorThread();
    GeneratorThread(const GeneratorThread&) = delete;
    GeneratorThread& operator=(const GeneratorThread&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool anyStarted() const;
    // Waits a bounded time for a stream of the endpoints to start, on each endpoint in turn.
    void waitForStart();
    // Sleeps until a buffer ending at event time `endTime` is due; false when the generator
    // stopped meanwhile.
    bool waitUntilDue(uint64_t endTime);
    // False when the generator stopped while it slept.
    bool sleepUntil(Clock::time_point when);
    void count(const GeneratedBuffer& buffer);

    std::unique_ptr<BufferSource> source_;
    double speed_;
    std::vector<std::shared_ptr<StreamChannel>> channels_;
    Push push_;
    GeneratorCounts& counts_;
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
