#pragma once
// Fixture of the tests that run on the simulated bus: a clean bus before and after each test, and
// register waits that cost no real time.

#include <gtest/gtest.h>

#include "orvane/sim/SimBus.h"

namespace orvane::testing {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::setWaitScale(0);
    }
    void TearDown() override { sim::reset(); }
};

}  // namespace orvane::testing
