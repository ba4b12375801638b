#pragma once
// Bounded polling for what another thread brings about.

#include <chrono>
#include <functional>

namespace orvane::testing {

// Polls `condition` every millisecond until it holds (true) or `limit` of real time has passed (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace orvane::testing
