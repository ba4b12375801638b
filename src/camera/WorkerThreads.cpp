#include "camera/WorkerThreads.h"

namespace orvane {

void joinUnlessCurrent(std::thread& thread) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    }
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
