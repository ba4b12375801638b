#pragma once
// What the cameras' worker threads share: joining a thread that may be the caller itself (a
// loop stops its camera after a lost connection), and a sleep that a stop cuts short.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane {

// Joins `thread` when it holds one and it is not the calling thread.
void joinUnlessCurrent(std::thread& thread);

// A sleep that ends early once its cancel condition holds. The condition is set by the
// stopping thread, which then calls wake(), so a sleeper that has just tested it cannot miss it.
class InterruptibleSleep {
public:
    // True when the whole `duration` passed; false once `cancelled()` holds.
    bool sleepFor(std::chrono::milliseconds duration, const std::function<bool()>& cancelled);
    // Ends the current sleep whose cancel condition now holds.
    void wake();

private:
    std::mutex mutex;
    std::condition_variable condition;
};

}  // namespace orvane
