#pragma once
// The bookmark index of a raw event file: its points, the two maps that hold them, and the
// lookups from which the seeks start.

#include <cstdint>
#include <map>
#include <vector>

#include "orvane/base/Types.h"

namespace orvane {

// One point of the index: decoding can start at filePosition with the decoder's time set to
// timestamp, eventCount events of the body lying before it (a count of the whole recording; the
// index file keeps its low 32 bits).
struct Bookmark {
    uint64_t filePosition = 0;
    uint8_t reserved = 0;
    uint64_t timestamp = 0;
    uint64_t eventCount = 0;
    std::vector<EventTriggerIn> triggers;
};

// Bookmarks by time, and bookmark times by event count (the earliest entry of a count).
using BookmarkMap = std::map<uint64_t, Bookmark>;
using EventCountIndex = std::map<uint64_t, uint64_t>;

// The bookmark with the greatest key not above t (the exact key first); false for t outside
// the keys. `out` gets its position, time, count and triggers and keeps its `reserved`.
bool findBookmarkByTime(const BookmarkMap& bookmarks, uint64_t t, Bookmark& out);
// The bookmark from which event n is reached: the first for n = 0, otherwise the earliest one
// with the greatest count below n; false for n above every count.
bool findBookmarkByEvents(const BookmarkMap& bookmarks, const EventCountIndex& counts, uint64_t n, Bookmark& out);

}  // namespace orvane
