#pragma once
// Whether another thread of this process is blocked, for tests that must act only once a thread
// waits (a wait that nothing public shows).

#include <sys/types.h>

namespace orvane::testing {

// The kernel's id of the calling thread.
pid_t currentThreadId();
// True while the thread `id` of this process sleeps in the kernel: on a lock, a condition or a join.
bool isAsleep(pid_t id);

}  // namespace orvane::testing
