// The reader's bookmark index as it builds, writes, checks and reuses it beside the raw file.

#include "LogCapture.h"
#include "ReaderTestUtil.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using testing::TempDir;

// Logged at level 3 after an index file has been refused; a count of 0 means that the file was
// accepted or that none was looked up.
constexpr const char* kRebuild = "Bookmark file check failed, re-initialize bookmarks.";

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

// For each test, writes a recording, loads it so that the index file gets written, and keeps that
// file's bytes as the reference. Tests then alter the files and load further readers, while
// `built` stays the reader that did the building.
class BookmarkIndex : public ::testing::Test {
protected:
    void SetUp() override {
        recording = testing::makeRecording(multiChunkSpec());
        recording.write(raw);
        built = testing::loadReader(raw);
        indexBytes = testing::readBytes(index);
    }

    // What a reader of the recording reports and reads.
    void expectTheRecording(RawFileReader& reader) {
        // The start is the header's time, 1'000 before the first event, while the end is the last
        // event's own time. The closing read runs through to the end, so the reader must stand at
        // the start when it is passed in.
        unsigned long start = 0, end = 0, events = 0;
        reader.getStartTimeStamp(start);
        reader.getEndTimeStamp(end);
        reader.getMaxEvents(events);
        EXPECT_EQ(start, multiChunkSpec().headerStart);
        EXPECT_EQ(end, recording.events.back().timestamp);
        EXPECT_EQ(events, recording.events.size());
        EXPECT_EQ(testing::readAllByCount(reader, 50'000), recording.events);
    }

    TempDir dir;
    const std::string raw = dir.file("rec.raw");
    const std::string index = dir.file("rec.ovmark.tmp");
    testing::Recording recording;
    std::unique_ptr<RawFileReader> built;
    std::vector<uint8_t> indexBytes;
};

TEST_F(BookmarkIndex, BuildPlacesBookmarksAtChunkEndsWithTheEventsBeforeThem) {
    const auto bookmarks = testing::writtenIndex(index).bookmarks;
    ASSERT_GE(bookmarks.size(), 4u);
    const uint64_t dataStart = recording.header.size();
    const auto decoded = testing::decodeContinuously(recording.body, multiChunkSpec().headerStart);
    // The reference decoder is itself held against the generated events before its word counts are
    // relied on.
    ASSERT_EQ(decoded.events, recording.events);
    EXPECT_EQ(bookmarks.begin()->first, multiChunkSpec().headerStart);
    EXPECT_EQ(bookmarks.rbegin()->first, recording.events.back().timestamp);
    uint64_t previousKey = 0;
    std::vector<EventTriggerIn> triggers;
    for (const auto& [key, bookmark] : bookmarks) {
        EXPECT_EQ(bookmark.timestamp, key);
        const uint64_t offset = bookmark.filePosition - dataStart;
        // The last bookmark marks the end of the data, wherever that falls; the others lie a
        // multiple of 131'072 bytes into the body.
        if (key != bookmarks.rbegin()->first) {
            EXPECT_EQ(offset % 131072, 0u);
            // Words are two bytes long, so offset 131'072 stands for word 65'536. At offset 0 no
            // events precede the bookmark.
            EXPECT_EQ(bookmark.eventCount, offset == 0 ? 0 : decoded.eventsBeforeWord[offset / 2]);
        }
        // Neighbouring keys are at least 2'000 apart; the first has no neighbour before it.
        if (key != bookmarks.begin()->first) {
            EXPECT_GE(key, previousKey + 2000);
        }
        previousKey = key;
        triggers.insert(triggers.end(), bookmark.triggers.begin(), bookmark.triggers.end());
    }
    EXPECT_EQ(bookmarks.rbegin()->second.filePosition, recording.bytes().size());
    EXPECT_EQ(bookmarks.rbegin()->second.eventCount, recording.events.size());
    // Joined in key order, the bookmarks' triggers must be those of the recording, with none lost
    // or listed twice at a boundary.
    EXPECT_EQ(triggers, recording.triggers);
    expectTheRecording(*built);
}

TEST_F(BookmarkIndex, ReloadReusesTheIndexFile) {
    testing::LogCapture log;
    const auto reloaded = testing::loadReader(raw);
    for (const auto& record : log.records()) EXPECT_LT(record.level, 3) << record.message;
    // A load lists every trigger of the file; a build only those of its last stretch.
    EXPECT_EQ(reloaded->getTriggerList(), recording.triggers);
    EXPECT_NE(built->getTriggerList(), recording.triggers);
    EXPECT_EQ(testing::readBytes(index), indexBytes);
    expectTheRecording(*reloaded);
}

// The check's own warnings are the bookmark file's matter; here: a refused file is logged,
// rebuilt and written again.
struct RefusalCase {
    const char* name;
    std::function<void(std::vector<uint8_t>& index)> damage;
    std::string warning;  // the check's own; empty when it logs none
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// BookmarkIndex already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RefusedIndex : public BookmarkIndex, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedIndex, IsLoggedRebuiltAndWrittenAgain) {
    // Damage goes to a copy, as the intact bytes are needed again to compare with the rebuilt
    // file.
    std::vector<uint8_t> damaged = indexBytes;
    GetParam().damage(damaged);
    testing::writeBytes(index, damaged);
    testing::LogCapture log;
    const auto reader = testing::loadReader(raw);
    if (!GetParam().warning.empty()) {
        EXPECT_EQ(log.count(3, GetParam().warning), 1u) << ::testing::PrintToString(log.messages());
    }
    EXPECT_EQ(log.count(3, kRebuild), 1u);
    // The total is counted too, so an unexpected extra warning fails the test: one for the
    // rebuild, and one more if the check names its reason.
    size_t warnings = 0;
    for (const auto& record : log.records()) {
        warnings += record.level >= 3;
        EXPECT_EQ(testing::LogCapture::stem(record.source), "src/FileReader/RawFileReader");
    }
    EXPECT_EQ(warnings, GetParam().warning.empty() ? 1u : 2u);
    EXPECT_EQ(testing::readBytes(index), indexBytes);
    expectTheRecording(*reader);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedIndex,
    ::testing::Values(RefusalCase{"OneChangedByte", [](auto& b) { b[b.size() / 2] ^= 0x40; }, "The file has changed"},
                      RefusalCase{"EmptyFile", [](auto& b) { b.clear(); },
                                  "The file content is insufficient to perform CRC validation!"},
                      // A preamble value that is no number is refused without a warning of its own.
                      RefusalCase{"ValueNotANumber",
                                  [](auto& b) {
                                      // The checksum comes off and is computed anew after the
                                      // change, so the file gets past it and is refused for the
                                      // value "x..." alone.
                                      b.pop_back();
                                      const std::string key = "max_byte:";
                                      const auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
                                      b.insert(at + static_cast<std::ptrdiff_t>(key.size()), 'x');
                                      b.push_back(crc8(b.data(), b.size()));
                                  },
                                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkIndex, GrownRawFileIsReindexedAndChangedBytesOfTheSameSizeAreNot) {
    auto bytes = recording.bytes();
    // One flipped bit leaves the size as it was. The index file records the raw file's size and
    // sensor resolution but no checksum of its contents, so it is still accepted.
    bytes[bytes.size() - 100] ^= 0x01;
    testing::writeBytes(raw, bytes);
    {
        testing::LogCapture log;
        testing::loadReader(raw);
        EXPECT_EQ(log.count(kRebuild), 0u);
        EXPECT_EQ(testing::readBytes(index), indexBytes);
    }
    // One byte more contradicts the stored max_byte, which forces the rebuild; the new index
    // stores the new size and so differs from the old bytes.
    bytes.push_back(0x00);
    testing::writeBytes(raw, bytes);
    testing::LogCapture log;
    const auto reader = testing::loadReader(raw);
    EXPECT_EQ(log.count(3, "The file has changed"), 1u);
    EXPECT_EQ(log.count(3, kRebuild), 1u);
    EXPECT_NE(testing::readBytes(index), indexBytes);
}

TEST_F(BookmarkIndex, UnwritableIndexLeavesTheReaderWorkingFromMemory) {
    // The index path of "<dir>/sub.raw/../rec.dat" goes through a folder "sub.ovmark.tmp" that
    // does not exist, while the recording's path reaches rec.dat.
    std::filesystem::create_directory(dir.file("sub.raw"));
    std::filesystem::copy_file(raw, dir.file("rec.dat"));
    testing::LogCapture log;
    // The missing folder affects the index path alone: the write fails with a level-4 line, the
    // load goes on and the bookmarks in memory serve the reads.
    const auto reader = testing::loadReader(dir.file("sub.raw/../rec.dat"));
    EXPECT_EQ(log.count(4, "Failed to open file for writing"), 1u);
    expectTheRecording(*reader);
}

TEST(BookmarkIndexFile, OfASmallRecording) {
    TempDir dir;
    testing::RecordingSpec spec;
    spec.headerStart = 999'000;
    spec.firstEventTime = 1'000'000;
    spec.duration = 5'000;
    spec.groups = 20;
    spec.triggerEvery = 5;
    // Time goes on after the last event, so the end key is 1'006'000 rather than an event's time.
    spec.trailingTime = 1'006'000;
    const auto recording = testing::makeRecording(spec);
    recording.write(dir.file("small.raw"));
    const auto reader = testing::loadReader(dir.file("small.raw"));
    BookmarkMap expected;
    // Too small for a bookmark in between, the recording gets one for its start and one for its
    // end. Triggers are kept with the bookmark before them, hence all with the first.
    expected[999'000] = Bookmark{recording.header.size(), 0, 999'000, 0, recording.triggers};
    expected[1'006'000] = Bookmark{recording.bytes().size(), 0, 1'006'000, recording.events.size(), {}};
    const BookmarkFileFacts facts{recording.bytes().size(), 1280, 720};
    EXPECT_EQ(testing::readBytes(dir.file("small.ovmark.tmp")), encodeBookmarkFile(expected, facts));
}

TEST(BookmarkIndexFile, PathWithoutRawSuffixUsesNoIndexFile) {
    TempDir dir;
    const auto recording = testing::makeRecording(multiChunkSpec());
    recording.write(dir.file("rec.dat"));
    // The second load would find an index file left by the first.
    for (int load = 0; load < 2; ++load) {
        testing::LogCapture log;
        const auto reader = testing::loadReader(dir.file("rec.dat"));
        EXPECT_EQ(log.count(kRebuild), 0u);
        EXPECT_EQ(testing::readAllByCount(*reader, 100'000), recording.events);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(BookmarkIndexFile, IndexPathReplacesTheLastRawOccurrence) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("a.raw.d"));
    // Both the folder and the file name contain ".raw". Replacing the first would point to a
    // folder a.ovmark.tmp.d, which doesn't exist.
    const std::string raw = dir.file("a.raw.d/b.raw");
    testing::makeRecording(multiChunkSpec()).write(raw);
    const auto reader = testing::loadReader(raw);
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.raw.d/b.ovmark.tmp")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("a.raw.d")), {}), 2);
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

// With events spread over just 900 time units there are two bookmarks, start and end; reading by
// time and by count must give the same events from there.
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
    const auto bookmarks = testing::writtenIndex(dir.file("short.ovmark.tmp")).bookmarks;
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
    // Reading by time has used up the data, so the reader goes back to the start before reading by
    // count.
    ASSERT_TRUE(reader->seekTime(start));
    EXPECT_EQ(testing::readAllByCount(*reader, 7), recording.events);
}

// Clearing the low 12 bits of 5'000'100 gives 4'997'120, so without a header time the recording
// starts 2'980 before its first event.
INSTANTIATE_TEST_SUITE_P(Cases, ShortRecording,
                         ::testing::Values(ShortCase{"HeaderStart", 5'000'000, 5'000'000, true},
                                           // Without one, the first TIME_HIGH's time.
                                           ShortCase{"NoHeaderStart", 0, 5'000'100 & ~uint64_t{0xFFF}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BookmarkIndexFile, EmptyBodyGivesOneBookmarkAtTheHeaderStart) {
    TempDir dir;
    DvsFileInfo info;
    info.dvsStartTimestamp = 777;
    const std::string header = generateDvsFileHeader(info);
    testing::writeText(dir.file("empty.raw"), header);
    const auto reader = testing::loadReader(dir.file("empty.raw"));
    const auto bookmarks = testing::writtenIndex(dir.file("empty.ovmark.tmp")).bookmarks;
    // Start and end fall on the same key, 777, so the map holds a single entry.
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks.begin()->first, 777u);
    EXPECT_EQ(bookmarks.begin()->second.filePosition, header.size());
    EXPECT_EQ(bookmarks.begin()->second.eventCount, 0u);
    // The count starts at 1 so that the 0 expected below shows that the call has set it.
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
