#pragma once
// What the cameras' worker threads share: joining a thread that may be the caller itself (a
// loop stops its camera after a lost connection), one stop at a time that the other stoppers
// wait for, and a sleep that a stop cuts short.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane {

// Joins `thread` when it holds one and it is not the calling thread.
void joinUnlessCurrent(std::thread& thread);

// Marks the calling thread, for its life, as a worker thread of `owner`.
void markWorkerThreadOf(const void* owner);
// True on a thread that markWorkerThreadOf(owner) marked.
bool isWorkerThreadOf(const void* owner);

// One full stop at a time. The caller that clears `running` carries the stop out; a second
// caller waits until it has ended, since it would otherwise go on to join or replace the threads
// the first one is joining. A worker thread of the camera must not wait: the stop may be joining it.
class ExclusiveStop {
public:
    // True when the caller cleared `running` and is to carry out the stop, then call finish().
    // False when it was clear already, after waiting for a stop under way if `wait`.
    bool begin(std::atomic<int32_t>& running, bool wait);
    void finish();
    // Returns once no stop is under way.
    void awaitIdle();

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool stopping = false;  // under mutex
};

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
