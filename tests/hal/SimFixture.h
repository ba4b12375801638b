#pragma once
// Common set-up of the hardware-layer tests: the simulated-bus fixture, error lines of a source and streams.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LogCapture.h"
#include "SimTest.h"
#include "orvane/hal/EventStream.h"
#include "orvane/hal/Interface.h"

namespace orvane::halTest {

using testing::SimTest;

// Level-4 lines whose source is `stem` (a repository path without extension).
inline size_t errorLines(const testing::LogCapture& capture, const std::string& stem) {
    size_t n = 0;
    for (const auto& r : capture.records()) {
        n += r.level == 4 && testing::LogCapture::stem(r.source) == stem;
    }
    return n;
}

inline std::unique_ptr<EventStream> makeStream(std::shared_ptr<Interface> interface,
                                               UsbDataTransferEndpoint endpoint = UsbDataTransferEndpoint::DvsEvents) {
    return std::make_unique<EventStream>(createDataTransferUniquePtr(std::move(interface), 2, 131072, 20, endpoint));
}

}  // namespace orvane::halTest
