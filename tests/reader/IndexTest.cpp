/*
 * Checks the bookmark index that a reader builds for a raw recording and keeps in a file beside
 * it. Generated recordings with known events and triggers are loaded once to build the index, then
 * loaded again with the index file intact, damaged, outdated or impossible to write. The private
 * state is read through the inspector and compared with the recording, with a separate decode of
 * its body, or with the first reader's index. Captured log messages tell a reused index from a
 * rebuilt one, so a capture has to start before the load it observes.
 */
#include <functional>

#include "LogCapture.h"
#include "ReaderTestUtil.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using Inspector = RawFileReaderInspector;
using testing::TempDir;

// Logged when an existing index file is refused. Its count is how the tests tell a rebuild from a
// reuse.
constexpr const char* kRebuild = "Bookmark file check failed, re-initialize bookmarks.";

// The index checksum computed bit by bit, as its definition states it.
uint8_t referenceCrc8(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // A set top bit is shifted out and replaced by an xor with 0x07; the cast drops bit 8. The
        // byte 0x01 reaches 0x80 after seven shifts, and the eighth gives 0x100 ^ 0x07, cut to
        // 0x07.
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// With this checksum, the CRC of any bytes followed by their own CRC is 0. The appended-byte
// damage case builds on that.
std::vector<uint8_t> withCrc(std::vector<uint8_t> bytes) {
    bytes.push_back(referenceCrc8(bytes));
    return bytes;
}

template <typename T>
void putLe(std::vector<uint8_t>& out, T value) {
    // Lowest byte first, whatever the host's byte order: the 16-bit value 0x0102 is stored as 02
    // 01. Widening to 64 bits keeps the largest shift, 56, valid.
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

void expectSameIndex(const RawFileReader& a, const RawFileReader& b) {
    const auto& x = Inspector::bookmarks(a);
    const auto& y = Inspector::bookmarks(b);
    // The loop below tests only the end of x, so unequal sizes must stop here or j would run past
    // the end of y.
    ASSERT_EQ(x.size(), y.size());
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        EXPECT_EQ(i->second.filePosition, j->second.filePosition);
        EXPECT_EQ(i->second.timestamp, j->second.timestamp);
        EXPECT_EQ(i->second.eventCount, j->second.eventCount);
        EXPECT_EQ(i->second.triggers, j->second.triggers);
    }
    EXPECT_EQ(Inspector::eventCountIndex(a), Inspector::eventCountIndex(b));
}

// About 200k events over 3 s with periodic triggers: several chunks, so several bookmarks.
testing::RecordingSpec multiChunkSpec() {
    testing::RecordingSpec spec;
    spec.headerStart = 999'000;
    spec.firstEventTime = 1'000'000;
    spec.duration = 3'000'000;
    spec.groups = 60'000;
    spec.triggerEvery = 400;
    return spec;
}

// Gives each test a fresh recording, a reader that has built its index, and the bytes of the index
// file that this load left behind. Tests may change the files freely, since the built reader and
// indexBytes remain as the reference.
class BookmarkIndex : public ::testing::Test {
protected:
    void SetUp() override {
        recording = testing::makeRecording(multiChunkSpec());
        recording.write(raw);
        built = testing::loadReader(raw);
        indexBytes = testing::readBytes(index);
    }

    // Must stay the first member: raw and index are initialized from it, and members are
    // initialized in declaration order.
    TempDir dir;
    const std::string raw = dir.file("rec.raw");
    const std::string index = dir.file("rec.ovmark.tmp");
    testing::Recording recording;
    std::unique_ptr<RawFileReader> built;
    std::vector<uint8_t> indexBytes;
};

TEST(Crc8, MatchesTheCheckValue) {
    RawFileReader reader("x.raw");
    const std::string digits = "123456789";
    EXPECT_EQ(Inspector::crc8(reader, std::vector<uint8_t>(digits.begin(), digits.end())), 0xF4);
    EXPECT_EQ(Inspector::crc8(reader, {}), 0x00);
    std::vector<uint8_t> all(1000);
    // The factor 7 is odd, so any 256 bytes in a row hold each byte value once, and 1000 bytes
    // exercise them all.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(Inspector::crc8(reader, all), referenceCrc8(all));
}

TEST_F(BookmarkIndex, BuildPlacesBookmarksAtChunkEndsWithTheEventsBeforeThem) {
    const auto& bookmarks = Inspector::bookmarks(*built);
    ASSERT_GE(bookmarks.size(), 4u);
    const uint64_t dataStart = Inspector::dataStart(*built);
    const auto decoded = testing::decodeContinuously(recording.body, multiChunkSpec().headerStart);
    // Proves the separate decode right before its per-word event counts serve as the reference
    // below.
    ASSERT_EQ(decoded.events, recording.events);
    EXPECT_EQ(bookmarks.begin()->first, multiChunkSpec().headerStart);
    EXPECT_EQ(bookmarks.rbegin()->first, recording.events.back().timestamp);
    uint64_t previousKey = 0;
    std::vector<EventTriggerIn> triggers;
    for (const auto& [key, bookmark] : bookmarks) {
        EXPECT_EQ(bookmark.timestamp, key);
        const uint64_t offset = bookmark.filePosition - dataStart;
        // The last bookmark marks the end of the file, which need not fall on a chunk boundary, so
        // it is checked after the loop.
        if (key != bookmarks.rbegin()->first) {
            EXPECT_EQ(offset % 131072, 0u);
            // The body consists of 2-byte words, so offset / 2 is a word index: a bookmark at
            // offset 131072 must hold the number of events decoded before word 65536.
            EXPECT_EQ(bookmark.eventCount, offset == 0 ? 0 : decoded.eventsBeforeWord[offset / 2]);
        }
        if (key != bookmarks.begin()->first) {
            EXPECT_GE(key, previousKey + 2000);
        }
        previousKey = key;
        triggers.insert(triggers.end(), bookmark.triggers.begin(), bookmark.triggers.end());
    }
    EXPECT_EQ(bookmarks.rbegin()->second.filePosition, recording.bytes().size());
    EXPECT_EQ(bookmarks.rbegin()->second.eventCount, recording.events.size());
    // Equality of the joined lists means that each trigger belongs to exactly one bookmark and
    // that key order keeps the triggers in recorded order.
    EXPECT_EQ(triggers, recording.triggers);
    unsigned long maxEvents = 0;
    built->getMaxEvents(maxEvents);
    EXPECT_EQ(maxEvents, recording.events.size());
}

TEST_F(BookmarkIndex, ReloadGivesTheSameIndexWithoutRebuilding) {
    testing::LogCapture log;
    const auto reloaded = testing::loadReader(raw);
    // The rebuild message has level 3, so nothing at that level or above means the stored index
    // was accepted.
    for (const auto& record : log.records()) EXPECT_LT(record.level, 3) << record.message;
    expectSameIndex(*built, *reloaded);
    EXPECT_EQ(reloaded->getTriggerList(), recording.triggers);
    EXPECT_EQ(testing::readBytes(index), indexBytes);
}

TEST_F(BookmarkIndex, LookupsFindTheFloorBookmarkAndTheOneBeforeACount) {
    const auto& bookmarks = Inspector::bookmarks(*built);
    RawFileReader::Bookmark found;
    for (const auto& [key, bookmark] : bookmarks) {
        ASSERT_TRUE(Inspector::bookmarkAt(*built, key, found));
        EXPECT_EQ(found.filePosition, bookmark.filePosition);
        // One past a key must still find that key's bookmark, unless a bookmark sits there too or
        // the key is the last one, beyond which lookups fail.
        if (!bookmarks.count(key + 1) && key != bookmarks.rbegin()->first) {
            ASSERT_TRUE(Inspector::bookmarkAt(*built, key + 1, found));
            EXPECT_EQ(found.timestamp, key);
        }
        EXPECT_EQ(Inspector::triggersOfBookmark(*built, key), bookmark.triggers);
    }
    EXPECT_FALSE(Inspector::bookmarkAt(*built, bookmarks.begin()->first - 1, found));
    EXPECT_FALSE(Inspector::bookmarkAt(*built, bookmarks.rbegin()->first + 1, found));
    EXPECT_TRUE(Inspector::triggersOfBookmark(*built, bookmarks.begin()->first + 1).empty());

    // No count lies below 0, so a request for event 0 is a special case that yields the first
    // bookmark.
    ASSERT_TRUE(Inspector::bookmarkByEvents(*built, 0, found));
    EXPECT_EQ(found.timestamp, bookmarks.begin()->first);
    for (const auto& [key, bookmark] : bookmarks) {
        // These are the two sides of the boundary: at n equal to a bookmark's count the search
        // must pick a bookmark with a smaller count, and one event later this count qualifies.
        for (uint64_t n : {uint64_t{bookmark.eventCount}, uint64_t{bookmark.eventCount} + 1}) {
            if (n == 0 || n > bookmarks.rbegin()->second.eventCount) continue;
            // The earliest bookmark with the greatest count below n.
            const RawFileReader::Bookmark* expected = nullptr;
            for (const auto& entry : bookmarks) {
                // The strict > keeps the first of several bookmarks with equal counts: for counts
                // 0, 100, 100, 200 and n = 150 it picks the earlier 100.
                if (entry.second.eventCount < n && (!expected || entry.second.eventCount > expected->eventCount)) {
                    expected = &entry.second;
                }
            }
            ASSERT_TRUE(Inspector::bookmarkByEvents(*built, n, found)) << n;
            EXPECT_EQ(found.timestamp, expected->timestamp) << n;
        }
    }
    EXPECT_FALSE(Inspector::bookmarkByEvents(*built, bookmarks.rbegin()->second.eventCount + 1, found));
}

struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>& index)> damage;
    std::string message;  // the check's own warning; empty when it logs none
};

void replaceText(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(from);
    // Without this a pattern that no longer occurs would leave the index undamaged. ASSERT returns
    // from this helper only, not from the calling test.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    bytes.assign(text.begin(), text.end());
}

// Offset of the first record, right after the preamble's terminator and the record count.
size_t firstRecord(const std::vector<uint8_t>& bytes) {
    // The 9 is one terminating zero byte plus the 8-byte record count.
    return static_cast<size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()) + 9;
}

// Changes the bytes before the checksum and gives them a valid one again.
std::function<void(std::vector<uint8_t>&)> resealed(std::function<void(std::vector<uint8_t>&)> change) {
    // The old checksum goes first, so the change sees only the content it covers. The new one lets
    // the damage get past the CRC check to the checks behind it.
    return [change](std::vector<uint8_t>& bytes) {
        bytes.pop_back();
        change(bytes);
        bytes = withCrc(bytes);
    };
}

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const std::vector<DamageCase>& damageCases() {
    // Offsets follow the record layout. The record count fills the 8 bytes before the first
    // record, so setting byte -2 to 1 puts 2^48 in it. A record has 8 + 8 + 1 + 8 + 4 = 29 bytes
    // before its trigger count, and byte 5 of that count stands for 2^40. The byte appended
    // without resealing is 0, which keeps the CRC valid, so the surplus itself must be noticed. A
    // single zero byte is the valid checksum of no content and fails only for want of a version.
    static const std::vector<DamageCase> cases = {
        {"OneChangedByte", [](auto& b) { b[b.size() / 2] ^= 0x40; }, "The file has changed"},
        {"AppendedByteMatchingTheCrc", [](auto& b) { b.push_back(referenceCrc8(b)); }, "The file has changed"},
        {"RecordCountPastTheEnd", resealed([](auto& b) { b[firstRecord(b) - 2] = 0x01; }), "The file has changed"},
        {"TriggerCountPastTheEnd", resealed([](auto& b) { b[firstRecord(b) + 29 + 5] = 0x01; }),
         "The file has changed"},
        {"WrongVersion", resealed([](auto& b) { replaceText(b, "version:1.0.0", "version:1.0.1"); }),
         "Bookmark file version mismatch: expected 1.0.0, got 1.0.1"},
        {"NoVersionLine", resealed([](auto& b) { replaceText(b, "version:1.0.0\n", ""); }),
         "Bookmark file has no version information, need to regenerate"},
        {"OtherSensorSize", resealed([](auto& b) { replaceText(b, "sensor_width:1280", "sensor_width:640"); }),
         "The sensor resolution has been changed "},
        {"OtherRawSize", resealed([](auto& b) { replaceText(b, "max_byte:", "max_byte:1"); }), "The file has changed"},
        {"ValueNotANumber", resealed([](auto& b) { replaceText(b, "max_byte:", "max_byte:x"); }), ""},
        {"EmptyFile", [](auto& b) { b.clear(); }, "The file content is insufficient to perform CRC validation!"},
        {"OneZeroByte", [](auto& b) { b.assign(1, 0x00); },
         "Bookmark file has no version information, need to regenerate"},
    };
    return cases;
}

class DamagedIndex : public BookmarkIndex, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedIndex, IsRefusedAndRebuilt) {
    std::vector<uint8_t> damaged = indexBytes;
    GetParam().damage(damaged);
    testing::writeBytes(index, damaged);
    testing::LogCapture log;
    const auto reader = testing::loadReader(raw);
    if (!GetParam().message.empty()) {
        EXPECT_EQ(log.count(3, GetParam().message), 1u) << ::testing::PrintToString(log.messages());
    }
    EXPECT_EQ(log.count(3, kRebuild), 1u);
    size_t warnings = 0;
    for (const auto& record : log.records()) {
        warnings += record.level >= 3;
        EXPECT_EQ(testing::LogCapture::stem(record.source), "src/FileReader/RawFileReader");
    }
    // One warning is the rebuild message; the second, where the case names one, is the reason.
    // Anything more would be an unexpected complaint.
    EXPECT_EQ(warnings, GetParam().message.empty() ? 1u : 2u);
    expectSameIndex(*built, *reader);
    // Rebuilding is deterministic: the same recording gives the same index file, byte for byte.
    EXPECT_EQ(testing::readBytes(index), indexBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedIndex, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkIndex, GrownRawFileIsReindexedAndChangedBytesOfTheSameSizeAreNot) {
    auto bytes = recording.bytes();
    // Flipping a bit leaves the size as it was, and the stored index is still accepted: raw
    // content is not compared. One extra byte further down changes the size and forces a rebuild.
    bytes[bytes.size() - 100] ^= 0x01;
    testing::writeBytes(raw, bytes);
    {
        testing::LogCapture log;
        testing::loadReader(raw);
        EXPECT_EQ(log.count(kRebuild), 0u);
        EXPECT_EQ(testing::readBytes(index), indexBytes);
    }
    bytes.push_back(0x00);
    testing::writeBytes(raw, bytes);
    testing::LogCapture log;
    const auto reader = testing::loadReader(raw);
    EXPECT_EQ(log.count(3, "The file has changed"), 1u);
    EXPECT_EQ(log.count(3, kRebuild), 1u);
    EXPECT_NE(testing::readBytes(index), indexBytes);
}

TEST_F(BookmarkIndex, UnwritableIndexLeavesTheReaderWorkingFromMemory) {
    std::filesystem::remove(index);
    std::filesystem::create_directory(index);  // a directory where the file should go
    testing::LogCapture log;
    const auto reader = testing::loadReader(raw);
    // Only a lower bound, since the number of write attempts is not part of what is tested.
    EXPECT_GE(log.count(4, "Failed to open file for writing"), 1u);
    expectSameIndex(*built, *reader);
    EXPECT_EQ(testing::readAllByCount(*reader, 50'000), recording.events);
}

TEST(BookmarkIndexFile, LayoutOfASmallRecording) {
    TempDir dir;
    testing::RecordingSpec spec;
    spec.headerStart = 999'000;
    spec.firstEventTime = 1'000'000;
    spec.duration = 5'000;
    spec.groups = 20;
    spec.triggerEvery = 5;
    // Lies after the last event, so the final bookmark's key below comes from this time and not
    // from an event.
    spec.trailingTime = 1'006'000;
    const auto recording = testing::makeRecording(spec);
    recording.write(dir.file("small.raw"));
    const auto reader = testing::loadReader(dir.file("small.raw"));

    const std::string preamble = "version:1.0.0\nmax_byte:" + std::to_string(recording.bytes().size()) +
                                 "\nsensor_width:1280\nsensor_height:720\n";
    std::vector<uint8_t> expected(preamble.begin(), preamble.end());
    expected.push_back(0x00);
    putLe<uint64_t>(expected, 2);
    // Writes one record as the file stores it: the key, the position, a zero byte, the key again
    // as timestamp, a 4-byte event count and an 8-byte trigger count, 37 bytes in all. Each
    // trigger then adds 2 + 2 + 8 = 12 bytes.
    auto record = [&](uint64_t key, uint64_t position, uint32_t count, const std::vector<EventTriggerIn>& triggers) {
        putLe<uint64_t>(expected, key);
        putLe<uint64_t>(expected, position);
        putLe<uint8_t>(expected, 0);
        putLe<uint64_t>(expected, key);
        putLe<uint32_t>(expected, count);
        putLe<uint64_t>(expected, triggers.size());
        for (const auto& t : triggers) {
            putLe<uint16_t>(expected, t.id);
            putLe<uint16_t>(expected, t.polarity);
            putLe<uint64_t>(expected, t.timestamp);
        }
    };
    // The opening bookmark holds the triggers that come after it, here all of them, so the closing
    // one has none.
    record(999'000, recording.header.size(), 0, recording.triggers);
    record(1'006'000, recording.bytes().size(), static_cast<uint32_t>(recording.events.size()), {});
    EXPECT_EQ(testing::readBytes(dir.file("small.ovmark.tmp")), withCrc(expected));
}

TEST(BookmarkIndexFile, PathWithoutRawSuffixUsesNoIndexFile) {
    TempDir dir;
    const auto recording = testing::makeRecording(multiChunkSpec());
    recording.write(dir.file("rec.dat"));
    // The second load would find an index file if the first had left one. The directory count
    // after the loop confirms that only the recording is there.
    for (int load = 0; load < 2; ++load) {
        testing::LogCapture log;
        const auto reader = testing::loadReader(dir.file("rec.dat"));
        EXPECT_TRUE(Inspector::bookmarkPath(*reader).empty());
        EXPECT_EQ(log.count(kRebuild), 0u);
        EXPECT_EQ(testing::readAllByCount(*reader, 100'000), recording.events);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(BookmarkIndexFile, IndexPathReplacesTheLastRawOccurrence) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("a.raw.d"));
    // Has ".raw" in the directory name as well. Replacing the first occurrence would change the
    // directory and leave the file's own suffix in place.
    const std::string raw = dir.file("a.raw.d/b.raw");
    testing::makeRecording(multiChunkSpec()).write(raw);
    const auto reader = testing::loadReader(raw);
    EXPECT_EQ(Inspector::bookmarkPath(*reader), dir.file("a.raw.d/b.ovmark.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.raw.d/b.ovmark.tmp")));
}

// Recordings too short for a bookmark boundary still read completely.
struct ShortCase {
    const char* name;
    uint64_t headerStart;
    uint64_t expectedStart;
    bool triggersListed;  // the last interval (kept in the trigger list) holds all the triggers
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortRecording : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortRecording, StartsAtTheBodyAndEndsAtTheLastTime) {
    TempDir dir;
    testing::RecordingSpec spec;
    spec.headerStart = GetParam().headerStart;
    spec.firstEventTime = 5'000'100;
    spec.duration = 900;
    spec.groups = 50;
    spec.triggerEvery = 10;
    const auto recording = testing::makeRecording(spec);
    recording.write(dir.file("short.raw"));
    const auto reader = testing::loadReader(dir.file("short.raw"));
    const auto& bookmarks = Inspector::bookmarks(*reader);
    ASSERT_EQ(bookmarks.size(), 2u);
    EXPECT_EQ(bookmarks.begin()->first, GetParam().expectedStart);
    EXPECT_EQ(bookmarks.begin()->second.filePosition, recording.header.size());
    unsigned long start = 0, end = 0, count = 0;
    reader->getStartTimeStamp(start);
    reader->getEndTimeStamp(end);
    reader->getMaxEvents(count);
    EXPECT_EQ(start, GetParam().expectedStart);
    EXPECT_EQ(end, recording.events.back().timestamp);
    EXPECT_EQ(count, recording.events.size());
    EXPECT_EQ(reader->getTriggerList(), GetParam().triggersListed ? recording.triggers : std::vector<EventTriggerIn>{});
    EXPECT_EQ(testing::readAllByTime(*reader, 100), recording.events);
    // Reading by time has used up the recording, so the second pass, by count, has to go back to
    // the start first.
    ASSERT_TRUE(reader->seekTime(start));
    EXPECT_EQ(testing::readAllByCount(*reader, 7), recording.events);
}

// A header start of 0 counts as none. The mask then clears the low 12 bits of the first event
// time: 5000100 becomes 1220 * 4096 = 4997120, which is 2980 before that event.
INSTANTIATE_TEST_SUITE_P(Cases, ShortRecording,
                         ::testing::Values(ShortCase{"HeaderStart", 5'000'000, 5'000'000, true},
                                           // Without one, the first TIME_HIGH's time.
                                           ShortCase{"NoHeaderStart", 0, 5'000'100 & ~uint64_t{0xFFF}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BookmarkIndexFile, EmptyBodyGivesOneBookmarkAtTheHeaderStart) {
    TempDir dir;
    DvsFileInfo info;
    info.dvsStartTimestamp = 777;
    testing::writeText(dir.file("empty.raw"), generateDvsFileHeader(info));
    const auto reader = testing::loadReader(dir.file("empty.raw"));
    const auto& bookmarks = Inspector::bookmarks(*reader);
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks.begin()->first, 777u);
    EXPECT_EQ(bookmarks.begin()->second.filePosition, Inspector::dataStart(*reader));
    EXPECT_EQ(bookmarks.begin()->second.eventCount, 0u);
    // The count starts at 1 so that the 0 expected below can only come from the call.
    unsigned long start = 0, end = 0, count = 1;
    reader->getStartTimeStamp(start);
    reader->getEndTimeStamp(end);
    reader->getMaxEvents(count);
    EXPECT_EQ(start, 777u);
    EXPECT_EQ(end, 777u);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(reader->getNEvents(10)->empty());
}

}  // namespace
}  // namespace orvane
