#pragma once
// Compares delivered events or triggers with the expected ones; a polarity counts as on or off. On
// failure it names the first difference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "orvane/base/Types.h"

namespace orvane::testing {

// Events and triggers as comparable tuples (gtest prints them on failure).
using EventKey = std::tuple<uint16_t, uint16_t, bool, uint64_t>;
using TriggerKey = std::tuple<uint16_t, uint64_t, uint16_t>;
inline EventKey key(const Event2D& e) { return EventKey(e.x, e.y, e.polarity != 0, e.timestamp); }
inline TriggerKey key(const EventTriggerIn& t) { return TriggerKey(t.polarity, t.timestamp, t.id); }
// Plain comparisons: the decoder tests compare millions of events, also in unoptimised builds.
inline bool same(const Event2D& a, const Event2D& b) {
    return a.x == b.x && a.y == b.y && (a.polarity != 0) == (b.polarity != 0) && a.timestamp == b.timestamp;
}
inline bool same(const EventTriggerIn& a, const EventTriggerIn& b) {
    return a.polarity == b.polarity && a.timestamp == b.timestamp && a.id == b.id;
}

template <class T>
::testing::AssertionResult SameEvents(const std::vector<T>& got, const std::vector<T>& want) {
    const size_t n = std::min(got.size(), want.size());
    size_t i = 0;
    while (i < n && same(got[i], want[i])) ++i;
    if (i == n && got.size() == want.size()) return ::testing::AssertionSuccess();
    auto at = [](const std::vector<T>& v, size_t k) {
        return k < v.size() ? ::testing::PrintToString(key(v[k])) : std::string("(none)");
    };
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at "
                                         << i << ": got " << at(got, i) << ", want " << at(want, i);
}

}  // namespace orvane::testing
