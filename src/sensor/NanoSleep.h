#pragma once

#include <chrono>

namespace orvane {

// Sleeps the whole duration: a signal that interrupts the sleep does not shorten it.
void nanoSleep(std::chrono::nanoseconds duration);

}  // namespace orvane
