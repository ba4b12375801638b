/*
 * Pins down the two bookmark lookups on one small map: by time, which takes the last bookmark at
 * or before the moment, and by event number, which goes through the count index to the map. Both
 * report failure past the last bookmark and on empty maps.
 */
#include <gtest/gtest.h>

#include "FileReader/Bookmark.h"

namespace orvane {
namespace {

// Four bookmarks; 200 and 300 share a count, so the count index keeps 200 for it.
struct Lookups : ::testing::Test {
    BookmarkMap bookmarks = {{100, Bookmark{10, 0, 100, 0, {}}},
                             {200, Bookmark{20, 0, 200, 10, {{1, 150, 3}}}},
                             {300, Bookmark{30, 0, 300, 10, {}}},
                             {400, Bookmark{40, 0, 400, 25, {}}}};
    EventCountIndex counts = {{0, 100}, {10, 200}, {25, 400}};
};

TEST_F(Lookups, ByTimeGivesTheFloorBookmarkAndTheExactKeyFirst) {
    const std::vector<std::pair<uint64_t, uint64_t>> found = {{100, 100}, {150, 100}, {200, 200},
                                                              {299, 200}, {399, 300}, {400, 400}};
    for (const auto& [t, key] : found) {
        Bookmark out;
        // A marker that the map's entries don't hold: the lookup fills the other four fields and
        // must leave this one.
        out.reserved = 7;
        ASSERT_TRUE(findBookmarkByTime(bookmarks, t, out)) << t;
        EXPECT_EQ(out.timestamp, key) << t;
        EXPECT_EQ(out.filePosition, bookmarks.at(key).filePosition) << t;
        EXPECT_EQ(out.eventCount, bookmarks.at(key).eventCount) << t;
        EXPECT_EQ(out.triggers.size(), bookmarks.at(key).triggers.size()) << t;
        EXPECT_EQ(out.reserved, 7) << "left as it was";
    }
    Bookmark out;
    EXPECT_FALSE(findBookmarkByTime(bookmarks, 99, out));
    EXPECT_FALSE(findBookmarkByTime(bookmarks, 401, out));
    EXPECT_FALSE(findBookmarkByTime({}, 100, out));
}

// For n = 25 the greatest count below is 10, which the index maps to 200; for n = 26 even the last
// count, 25, isn't enough, so the lookup fails.
TEST_F(Lookups, ByEventsGivesTheEarliestBookmarkWithTheGreatestCountBelow) {
    // n = 0 is the first bookmark; a count equal to a bookmark's never gives that bookmark.
    const std::vector<std::pair<uint64_t, uint64_t>> found = {{0, 100}, {1, 100}, {10, 100}, {11, 200}, {25, 200}};
    for (const auto& [n, key] : found) {
        Bookmark out;
        ASSERT_TRUE(findBookmarkByEvents(bookmarks, counts, n, out)) << n;
        EXPECT_EQ(out.timestamp, key) << n;
    }
    Bookmark out;
    EXPECT_FALSE(findBookmarkByEvents(bookmarks, counts, 26, out));
    EXPECT_FALSE(findBookmarkByEvents({}, {}, 0, out));
}

}  // namespace
}  // namespace orvane
