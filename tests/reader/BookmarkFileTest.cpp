/*
 * Checks the byte format of the bookmark index file against a model built by hand: a bitwise
 * checksum and a little-endian writer produce the bytes that the encoder must match. Decoding must
 * then give back the encoded bookmarks, with the count index and trigger list derived from them.
 * The parameterised part encodes one small index, damages it in a named way and compares the
 * check's verdict and warning. Damage meant to get past the checksum has to be resealed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "FileReader/BookmarkFile.h"

namespace orvane {
namespace {

// The index checksum computed bit by bit, as its definition states it.
uint8_t referenceCrc8(const std::vector<uint8_t>& bytes) {
    // Starts at 0 and takes the high bit first with polynomial 0x07, so a byte 0x01 gives 0x07
    // after its eight steps, and no bytes give 0.
    uint8_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::vector<uint8_t> withCrc(std::vector<uint8_t> bytes) {
    bytes.push_back(referenceCrc8(bytes));
    return bytes;
}

template <typename T>
void putLe(std::vector<uint8_t>& out, T value) {
    // Widening to 64 bits first keeps the shift defined for the widths used here; a uint32_t
    // 0x01020304 goes out as 04 03 02 01.
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

const BookmarkFileFacts kFacts{618'052, 1280, 720};

// Three bookmarks; the second and third share a count, so the count index keeps the earlier one.
BookmarkMap smallIndex() {
    BookmarkMap map;
    map[1'000] = Bookmark{120, 0, 1'000, 0, {{1, 1'010, 6}, {0, 1'020, 6}}};
    map[3'000] = Bookmark{131'192, 0, 3'000, 4'000, {}};
    map[5'000] = Bookmark{262'264, 0, 5'000, 4'000, {{1, 4'900, 2}}};
    return map;
}

TEST(BookmarkFile, Crc8MatchesTheCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(crc8(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xF4);
    EXPECT_EQ(crc8(nullptr, 0), 0x00);
    std::vector<uint8_t> all(1000);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(crc8(all.data(), all.size()), referenceCrc8(all));
}

TEST(BookmarkFile, LayoutByteForByte) {
    const std::string preamble = "version:1.0.0\nmax_byte:618052\nsensor_width:1280\nsensor_height:720\n";
    std::vector<uint8_t> expected(preamble.begin(), preamble.end());
    expected.push_back(0x00);
    putLe<uint64_t>(expected, 3);
    // A record has 37 fixed bytes, followed by 12 for each trigger: id and polarity of two bytes
    // each, then an eight-byte time.
    for (const auto& [key, bookmark] : smallIndex()) {
        putLe<uint64_t>(expected, key);
        putLe<uint64_t>(expected, bookmark.filePosition);
        putLe<uint8_t>(expected, 0);
        putLe<uint64_t>(expected, bookmark.timestamp);
        putLe<uint32_t>(expected, static_cast<uint32_t>(bookmark.eventCount));
        putLe<uint64_t>(expected, bookmark.triggers.size());
        for (const auto& t : bookmark.triggers) {
            putLe<uint16_t>(expected, t.id);
            putLe<uint16_t>(expected, t.polarity);
            putLe<uint64_t>(expected, t.timestamp);
        }
    }
    BookmarkMap reservedSet = smallIndex();
    reservedSet.begin()->second.reserved = 9;  // written as 0 whatever it holds
    EXPECT_EQ(encodeBookmarkFile(reservedSet, kFacts), withCrc(expected));
}

TEST(BookmarkFile, DecodeGivesBackTheEncodedIndex) {
    const auto bytes = encodeBookmarkFile(smallIndex(), kFacts);
    EXPECT_TRUE(checkBookmarkFile(bytes, kFacts).passed);
    BookmarkFileContents contents;
    ASSERT_TRUE(decodeBookmarkFile(bytes, contents));
    ASSERT_EQ(contents.bookmarks.size(), 3u);
    for (const auto& [key, bookmark] : smallIndex()) {
        const Bookmark& got = contents.bookmarks.at(key);
        EXPECT_EQ(got.filePosition, bookmark.filePosition);
        EXPECT_EQ(got.timestamp, bookmark.timestamp);
        EXPECT_EQ(got.eventCount, bookmark.eventCount);
        ASSERT_EQ(got.triggers.size(), bookmark.triggers.size());
        for (size_t i = 0; i < got.triggers.size(); ++i) {
            EXPECT_EQ(got.triggers[i].timestamp, bookmark.triggers[i].timestamp);
            EXPECT_EQ(got.triggers[i].polarity, bookmark.triggers[i].polarity);
            EXPECT_EQ(got.triggers[i].id, bookmark.triggers[i].id);
        }
    }
    EXPECT_EQ(contents.eventCounts, (EventCountIndex{{0, 1'000}, {4'000, 3'000}}));
    // The trigger list joins the bookmarks' triggers in key order, so the two of 1'000 come before
    // the one of 5'000.
    std::vector<uint64_t> triggerTimes;
    for (const auto& t : contents.triggers) triggerTimes.push_back(t.timestamp);
    EXPECT_EQ(triggerTimes, (std::vector<uint64_t>{1'010, 1'020, 4'900}));
}

TEST(BookmarkFile, CountsPastTheFilesThirtyTwoBitsComeBackWhole) {
    // Steps just below 2^32 and counts on both sides of several multiples of it.
    const std::vector<uint64_t> counts = {
        0, 4'000'000'000, 4'294'967'295, 4'294'967'296, 8'500'000'000, 12'794'967'000, 12'794'967'001};
    // Counts can be widened again because neighbours differ by less than 2^32: a low part smaller
    // than the one before means one more wrap. 8'500'000'000 is stored as 4'205'032'704 and
    // 12'794'967'000 as 4'205'032'408, so the second lies one wrap further on.
    BookmarkMap map;
    for (size_t i = 0; i < counts.size(); ++i)
        map[1'000 * (i + 1)] = Bookmark{100 * i, 0, 1'000 * (i + 1), counts[i], {}};
    const auto bytes = encodeBookmarkFile(map, kFacts);
    // The file holds the low 32 bits, as ever.
    BookmarkMap low = map;
    for (auto& entry : low) entry.second.eventCount &= 0xFFFF'FFFF;
    EXPECT_EQ(bytes, encodeBookmarkFile(low, kFacts));
    BookmarkFileContents contents;
    ASSERT_TRUE(decodeBookmarkFile(bytes, contents));
    std::vector<uint64_t> decoded;
    for (const auto& [key, bookmark] : contents.bookmarks) decoded.push_back(bookmark.eventCount);
    EXPECT_EQ(decoded, counts);
    EXPECT_EQ(contents.eventCounts.at(8'500'000'000), 5'000u);
}

// One kind of damage and what must come of it. The check and the decoder are judged apart, as a
// file with a wrong preamble can still hold readable records.
struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>& file)> damage;
    std::string warning;  // empty: refused without a warning of its own
    bool decodes;         // whether the records still decode
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Changes the first match only and reports a failure if there is none, so a case can't pass with
// undamaged bytes. The return type is void because ASSERT_NE returns from the function.
void replaceText(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    bytes.assign(text.begin(), text.end());
}

// Offset of the first record, right after the preamble's terminator and the record count.
size_t firstRecord(const std::vector<uint8_t>& bytes) {
    // Adds one byte for the terminator and eight for the count. With kFacts the preamble has 66
    // bytes, so the zero is at offset 66 and the first record at 75.
    return static_cast<size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()) + 9;
}

// Changes the bytes before the checksum and gives them a valid one again.
std::function<void(std::vector<uint8_t>&)> resealed(std::function<void(std::vector<uint8_t>&)> change) {
    // The lambda holds `change` by copy, since it is called after resealed() has returned. The
    // file must not be empty, as the old checksum is popped first.
    return [change](std::vector<uint8_t>& bytes) {
        bytes.pop_back();
        change(bytes);
        bytes = withCrc(bytes);
    };
}

const std::vector<DamageCase>& damageCases() {
    // The offsets follow the record layout: the file position starts 8 bytes into a record and the
    // trigger count 29 bytes in, after 8 + 8 + 1 + 8 + 4. Setting byte 5 of that count turns 2
    // into 2^40 + 2. The CRC over data plus its own CRC is 0, so the appended byte keeps the
    // checksum valid and the surplus byte itself must be noticed.
    static const std::vector<DamageCase> cases = {
        {"OneChangedByte", [](auto& b) { b[firstRecord(b) + 8] ^= 0x40; }, "The file has changed", true},
        {"AppendedByteMatchingTheCrc", [](auto& b) { b.push_back(referenceCrc8(b)); }, "The file has changed", false},
        {"RecordCountPastTheEnd", resealed([](auto& b) { b[firstRecord(b) - 2] = 0x01; }), "The file has changed",
         false},
        {"TriggerCountPastTheEnd", resealed([](auto& b) { b[firstRecord(b) + 29 + 5] = 0x01; }), "The file has changed",
         false},
        {"WrongVersion", resealed([](auto& b) { replaceText(b, "version:1.0.0", "version:1.0.1"); }),
         "Bookmark file version mismatch: expected 1.0.0, got 1.0.1", true},
        {"NoVersionLine", resealed([](auto& b) { replaceText(b, "version:1.0.0\n", ""); }),
         "Bookmark file has no version information, need to regenerate", true},
        {"OtherSensorWidth", resealed([](auto& b) { replaceText(b, "sensor_width:1280", "sensor_width:640"); }),
         "The sensor resolution has been changed ", true},
        {"OtherSensorHeight", resealed([](auto& b) { replaceText(b, "sensor_height:720", "sensor_height:72"); }),
         "The sensor resolution has been changed ", true},
        {"OtherRawSize", resealed([](auto& b) { replaceText(b, "max_byte:", "max_byte:1"); }), "The file has changed",
         true},
        {"ValueNotANumber", resealed([](auto& b) { replaceText(b, "max_byte:", "max_byte:x"); }), "", true},
        {"EmptyFile", [](auto& b) { b.clear(); }, "The file content is insufficient to perform CRC validation!", false},
        // The CRC of no bytes is 0: the check gets as far as the version.
        {"OneZeroByte", [](auto& b) { b.assign(1, 0x00); },
         "Bookmark file has no version information, need to regenerate", false},
    };
    return cases;
}

class DamagedBookmarkFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBookmarkFile, IsRefusedWithItsWarning) {
    std::vector<uint8_t> bytes = encodeBookmarkFile(smallIndex(), kFacts);
    GetParam().damage(bytes);
    const BookmarkFileCheck check = checkBookmarkFile(bytes, kFacts);
    EXPECT_FALSE(check.passed);
    EXPECT_EQ(check.warning, GetParam().warning);
    BookmarkFileContents contents;
    // Key 7 isn't in the encoded index, so finding it afterwards shows that a failed decode hasn't
    // touched the output.
    contents.bookmarks[7] = Bookmark{};
    EXPECT_EQ(decodeBookmarkFile(bytes, contents), GetParam().decodes);
    if (!GetParam().decodes) {
        EXPECT_EQ(contents.bookmarks.count(7), 1u) << "left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedBookmarkFile, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
