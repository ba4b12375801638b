#include "camera/WorkerThreads.h"

namespace orvane {

void joinUnlessCurrent(std::thread& thread) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    }
}

namespace {

thread_local const void* workerThreadOwner = nullptr;

}  // namespace

void markWorkerThreadOf(const void* owner) { workerThreadOwner = owner; }

bool isWorkerThreadOf(const void* owner) { return workerThreadOwner == owner; }

bool ExclusiveStop::begin(std::atomic<int32_t>& running, bool wait) {
    std::unique_lock<std::mutex> lock(mutex);
    // Cleared under the mutex, so a second caller that finds it clear also finds `stopping` set.
    if (running.exchange(0) == 1) {
        stopping = true;
        return true;
    }
    if (wait) {
        condition.wait(lock, [this] { return !stopping; });
    }
    return false;
}

void ExclusiveStop::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = false;
    }
    condition.notify_all();
}

void ExclusiveStop::awaitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !stopping; });
}

bool InterruptibleSleep::sleepFor(std::chrono::milliseconds duration, const std::function<bool()>& cancelled) {
    std::unique_lock<std::mutex> lock(mutex);
    return !condition.wait_for(lock, duration, cancelled);
}

void InterruptibleSleep::wake() {
    // Taking the mutex orders the caller's change of the condition before the sleeper's next test.
    { std::lock_guard<std::mutex> lock(mutex); }
    condition.notify_all();
}

}  // namespace orvane
