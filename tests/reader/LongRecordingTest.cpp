// A recording of more than 2^32 events read by count at its end, from a built and from a
// reloaded index. About 750 MB of dense vector words, made in a temporary folder and removed;
// release builds only, since decoding it takes a few seconds there and minutes in the others.

#include <fstream>

#include "LogCapture.h"
#include "ReaderTestUtil.h"
#include "StreamWords.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using namespace testing::words;
using testing::TempDir;

constexpr uint64_t kStart = uint64_t{1} << 24;
constexpr uint64_t kWrap = uint64_t{1} << 24;
constexpr uint64_t kVectorsPerHigh = 100;  // 1200 events on one row from x 0
constexpr uint64_t kEventsPerHigh = 12 * kVectorsPerHigh;
constexpr uint64_t kEventsPerBlock = 4096 * kEventsPerHigh;
// Blocks of one whole wrap of the 24-bit clock, so the same bytes repeat while the time goes on.
constexpr uint64_t kBlocks = (uint64_t{1} << 32) / kEventsPerBlock + 1;
constexpr uint64_t kEvents = kBlocks * kEventsPerBlock;
static_assert(kEvents > uint64_t{1} << 32, "more events than 32 bits count");

// Every TIME_HIGH of the clock once, each with a TIME_LOW of 0, a row and full VECT_12 words.
std::vector<uint8_t> wrapBlock() {
    std::vector<uint8_t> block;
    for (uint16_t high = 0; high < 4096; ++high) {
        testing::appendWord(block, kTimeHigh | high);
        testing::appendWord(block, kTimeLow);
        testing::appendWord(block, static_cast<uint16_t>(kAddrY | high % 720));
        testing::appendWord(block, kVectBaseX);
        for (uint64_t i = 0; i < kVectorsPerHigh; ++i) testing::appendWord(block, kVect12 | 0xFFF);
    }
    return block;
}

// Event k of the recording, as a continuous decode gives it.
Event2D eventNumber(uint64_t k) {
    const uint64_t block = k / kEventsPerBlock, high = k % kEventsPerBlock / kEventsPerHigh;
    return Event2D{static_cast<uint16_t>(k % kEventsPerHigh), static_cast<uint16_t>(high % 720), 0,
                   kStart + block * kWrap + high * 4096};
}

void expectTheEnd(RawFileReader& reader) {
    unsigned long events = 0;
    reader.getMaxEvents(events);
    EXPECT_EQ(events, kEvents);
    constexpr uint64_t kTail = 6000;  // a whole number of VECT_12 words: the seek is word-exact
    ASSERT_TRUE(reader.seekNEvents(kEvents - kTail));
    EXPECT_EQ(reader.getCurrentPosEventNum(), kEvents - kTail);
    const auto tail = reader.getNEvents(2 * kTail);
    ASSERT_EQ(tail->size(), kTail);
    for (uint64_t i = 0; i < kTail; ++i) ASSERT_EQ((*tail)[i], eventNumber(kEvents - kTail + i)) << i;
    EXPECT_EQ(reader.getCurrentPosEventNum(), kEvents);
    // A time seek near the end counts the events before it in 64 bits too.
    const uint64_t lastBlock = kBlocks - 1;
    ASSERT_TRUE(reader.seekTime(kStart + lastBlock * kWrap + 4000 * 4096));
    EXPECT_EQ(reader.getCurrentPosEventNum(), lastBlock * kEventsPerBlock + 4000 * kEventsPerHigh);
    EXPECT_EQ(reader.getNEvents(1)->front(), eventNumber(lastBlock * kEventsPerBlock + 4000 * kEventsPerHigh));
}

TEST(LongRecording, MoreThanTwoToThe32EventsReadByCountToTheEnd) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "runs in the release build only";
#endif
    const std::vector<uint8_t> block = wrapBlock();
    TempDir dir;
    const uint64_t bytes = kBlocks * block.size();
    const auto space = std::filesystem::space(dir.path());
    if (space.available < 2 * bytes) {
        GTEST_SKIP() << "needs " << 2 * bytes / 1'000'000 << " MB free in " << dir.path() << ", has "
                     << space.available / 1'000'000 << " MB";
    }
    DvsFileInfo info;
    info.dvsStartTimestamp = kStart;
    const std::string raw = dir.file("long.raw");
    {
        std::ofstream out(raw, std::ios::binary);
        out << generateDvsFileHeader(info);
        for (uint64_t i = 0; i < kBlocks; ++i) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
        ASSERT_TRUE(out.good());
    }
    {
        const auto built = testing::loadReader(raw);
        expectTheEnd(*built);
    }
    testing::LogCapture log;
    const auto reloaded = testing::loadReader(raw);
    EXPECT_EQ(log.count(3, "Bookmark file check failed, re-initialize bookmarks."), 0u);
    expectTheEnd(*reloaded);
}

}  // namespace
}  // namespace orvane
