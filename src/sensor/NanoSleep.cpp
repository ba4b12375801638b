/*
 * Sleeps through signals by calling nanosleep again with the time it left in remaining.
 */
#include "sensor/NanoSleep.h"

#include <cerrno>
#include <ctime>

namespace orvane {

void nanoSleep(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

}  // namespace orvane
