#pragma once
// The real recordings beside the project (../shared/data), when present.

#include <string>

#include <gtest/gtest.h>

namespace orvane::testing {

// Full path of a file under the shared data folder ("evt3/evt3_sample.raw").
std::string sharedDataPath(const std::string& relative);
bool sharedDataAvailable(const std::string& relative);

}  // namespace orvane::testing

// Skips the current test with a clear message when the shared recording is absent.
#define ORVANE_REQUIRE_SHARED_DATA(relative)                                                   \
    do {                                                                                       \
        if (!::orvane::testing::sharedDataAvailable(relative)) {                               \
            GTEST_SKIP() << "shared recording " << (relative) << " not found next to the project"; \
        }                                                                                      \
    } while (0)
