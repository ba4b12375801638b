/*
 * Both lookups search an ordered map with lower_bound, step back where needed and write the
 * caller's record only on success; the one by events yields a time that is then looked up among
 * the bookmarks.
 */
#include "FileReader/Bookmark.h"

namespace orvane {

namespace {

void copyBookmark(const Bookmark& from, Bookmark& out) {
    out.filePosition = from.filePosition;
    out.timestamp = from.timestamp;
    out.eventCount = from.eventCount;
    out.triggers = from.triggers;
}

}  // namespace

bool findBookmarkByTime(const BookmarkMap& bookmarks, uint64_t t, Bookmark& out) {
    auto it = bookmarks.lower_bound(t);
    if (it == bookmarks.end()) return false;
    // With keys 10 and 20, t = 15 lands on 20 and steps back to 10.
    if (it->first != t) {
        if (it == bookmarks.begin()) return false;
        --it;
    }
    copyBookmark(it->second, out);
    return true;
}

bool findBookmarkByEvents(const BookmarkMap& bookmarks, const EventCountIndex& counts, uint64_t n, Bookmark& out) {
    auto entry = counts.lower_bound(n);
    if (entry == counts.end() || bookmarks.empty()) return false;
    // Tested before begin(), where a search for zero ends up.
    if (n == 0) {
        copyBookmark(bookmarks.begin()->second, out);
        return true;
    }
    if (entry == counts.begin()) return false;
    // Steps back even on an exact match: with counts 0 and 100, n = 100 gives count 0.
    --entry;
    const auto bookmark = bookmarks.find(entry->second);
    if (bookmark == bookmarks.end()) return false;
    copyBookmark(bookmark->second, out);
    return true;
}

}  // namespace orvane
