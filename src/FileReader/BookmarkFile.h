#pragma once
// The bookmark index file kept beside a raw event file, as bytes: a text preamble (version, raw
// file size, sensor size) ended by a 0x00 byte, the record count, one record per bookmark in key
// order and a CRC-8 of everything before it. Numbers are little-endian; a record holds the key,
// position, reserved byte, time, event count (its low 32 bits), trigger count and the triggers
// (id, polarity, time).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileReader/Bookmark.h"

namespace orvane {

constexpr const char* kBookmarkFileVersion = "1.0.0";
// Larger files are refused unread.
constexpr uint64_t kLargestBookmarkFile = 1048576000;

// What ties an index file to its raw file: the raw file's size and its header's sensor size.
struct BookmarkFileFacts {
    uint64_t rawFileSize = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// CRC-8 with polynomial 0x07, initial value 0, no reflection and no final XOR.
uint8_t crc8(const uint8_t* data, size_t size);

// The whole file for these bookmarks, CRC included.
std::vector<uint8_t> encodeBookmarkFile(const BookmarkMap& bookmarks, const BookmarkFileFacts& facts);

// Whether a file may be loaded for the raw file of `facts`; a refusal says why in `warning`
// (empty when a preamble value is not a number).
struct BookmarkFileCheck {
    bool passed = false;
    std::string warning;
};
BookmarkFileCheck checkBookmarkFile(const std::vector<uint8_t>& bytes, const BookmarkFileFacts& facts);

// The index a file holds: its bookmarks (a later record of a key replaces an earlier one) with
// their counts restored to 64 bits in key order, the earliest bookmark time of each count, and
// every trigger in record order.
struct BookmarkFileContents {
    BookmarkMap bookmarks;
    EventCountIndex eventCounts;
    std::vector<EventTriggerIn> triggers;
};
// False, leaving `contents` alone, when the declared records do not fill the file up to its CRC.
bool decodeBookmarkFile(const std::vector<uint8_t>& bytes, BookmarkFileContents& contents);

}  // namespace orvane
