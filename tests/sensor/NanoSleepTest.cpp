/*
 * Sends signals to a thread inside nanoSleep and checks that it still sleeps for the full time
 * asked.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sensor/NanoSleep.h"

namespace orvane::testing {
namespace {

std::atomic<int> interruptions{0};
void countInterruption(int) { interruptions.fetch_add(1); }

TEST(NanoSleepTest, ASignalDoesNotCutTheSleepShort) {
    using namespace std::chrono;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = countInterruption;  // no SA_RESTART: the signal interrupts nanosleep
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const pthread_t sleeper = pthread_self();
    const auto begin = steady_clock::now();
    std::thread signaller([sleeper] {
        // Signals go out after roughly 10, 20 and 30 ms, well inside the 60 ms sleep.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(10ms);
            pthread_kill(sleeper, SIGUSR1);
        }
    });
    nanoSleep(60ms);
    const auto slept = steady_clock::now() - begin;
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);

    // Without at least one handled signal the duration check would prove nothing; pending signals
    // of one kind can merge, so 3 is not required.
    EXPECT_GE(interruptions.load(), 1);
    EXPECT_GE(slept, 60ms);
}

}  // namespace
}  // namespace orvane::testing
