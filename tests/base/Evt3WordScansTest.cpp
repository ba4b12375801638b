/*
 * Feeds short hand-made EVT3 word sequences to the evt3 scan functions and compares the answers
 * with positions and times worked out by hand. A table drives the searches for rows, high times
 * and vector bases; separate tests cover a buffer cut inside a word and the time reached after one
 * word. One test also runs an EVT3Decoder, to show that the initial address words undo earlier
 * rows and bases.
 */
#include <gtest/gtest.h>

#include "StreamWords.h"
#include "orvane/base/EVT3Decoder.h"
#include "orvane/base/Evt3WordScans.h"

namespace orvane {
namespace {

using testing::wordBytes;

using namespace testing::words;

struct ScanCase {
    const char* name;
    std::vector<uint16_t> words;
    int lastRow;        // word index of the last ADDR_Y, -1 for none
    int firstTimeHigh;  // word index of the first TIME_HIGH, -1 for none
    // False when a vector word comes before any VECT_BASE_X; a buffer without vectors, even an
    // empty one, gives true.
    bool statesBase;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// The instantiated suite is called Cases/WordScans, so the plain TESTs named WordScans do not
// clash with this fixture.
class WordScans : public ::testing::TestWithParam<ScanCase> {};

TEST_P(WordScans, FindTheWordsByTheirType) {
    const ScanCase& c = GetParam();
    const auto bytes = wordBytes(c.words);
    const unsigned char* begin = bytes.data();
    const unsigned char* end = begin + bytes.size();
    // Words are two bytes, so a hit at byte offset 10 becomes index 5; nullptr becomes the table's
    // -1.
    auto index = [&](const unsigned char* w) { return w == nullptr ? -1 : static_cast<int>((w - begin) / 2); };
    EXPECT_EQ(index(evt3::lastRowWord(begin, end)), c.lastRow);
    EXPECT_EQ(index(evt3::firstTimeHighWord(begin, end)), c.firstTimeHigh);
    EXPECT_EQ(evt3::statesVectorBase(begin, end), c.statesBase);
}

TEST(WordScans, LeaveATrailingHalfWordAlone) {
    const auto bytes = wordBytes({kAddrY | 1, kTimeHigh | 2, kAddrY | 3});
    const unsigned char* begin = bytes.data();
    // Five bytes hold two whole words and half of the third, so the ADDR_Y at word 2 must not
    // count and word 0 is the answer. Three bytes cut the TIME_HIGH in the same way.
    EXPECT_EQ(evt3::lastRowWord(begin, begin + 5), begin);
    EXPECT_EQ(evt3::firstTimeHighWord(begin, begin + 3), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordScans,
    ::testing::Values(ScanCase{"Empty", {}, -1, -1, true},
                      ScanCase{"RowsAndTimes",
                               {kTimeHigh | 5, kTimeLow | 9, kAddrY | 3, kAddrX | 0xFFF, kTimeHigh | 6, kAddrY | 0x7FF,
                                kOthers | 0xFFF},
                               5,
                               0,
                               true},
                      ScanCase{"VectorsWithTheirBase",
                               {kAddrY | 1, kVectBaseX | 0xFFF, kVect12 | 0xFFF, kVect8 | 0xFF, kAddrY | 2},
                               4,
                               -1,
                               true},
                      ScanCase{"VectorsWithoutTheirBase", {kVect12 | 0xFFF, kAddrY | 2, kVect8 | 1}, 1, -1, false},
                      ScanCase{"RowLast", {kTimeLow | 0xFFF, kAddrY | 9}, 1, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordScans, InitialAddressWordsGiveAFreshDecodersState) {
    // After other rows and bases, the initial words put events back on row 0 from x 0 on.
    EVT3Decoder decoder(1280, 720);
    std::vector<Event2D> events;
    decoder.eventCallback = [&](Event2D* b, Event2D* e) { events.insert(events.end(), b, e); };
    decoder.setCurrentTimestamp(100);
    decoder.decodeBuffer(wordBytes({kAddrY | 300, kVectBaseX | 0x800 | 40}));
    decoder.restoreAddressState(std::begin(evt3::kInitialAddressWords), std::end(evt3::kInitialAddressWords));
    // Bits 0 and 1 give two events at x 0 and 1. Without the restore they would continue from base
    // 40 on row 300.
    decoder.decodeBuffer(wordBytes({kVect8 | 0x3}));
    ASSERT_EQ(events.size(), 2u);
    for (uint16_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].x, i);
        EXPECT_EQ(events[i].y, 0);
        EXPECT_EQ(events[i].polarity, 0);
    }
}

TEST(WordScans, TimeReachedIsTheEarliestTimeOfTheEventsAfterAWord) {
    // The parts add up to 0x35AB123; the TIME_HIGH case expects 0x35AB000, with the low 12 bits
    // cleared.
    constexpr uint64_t kTime = (uint64_t{3} << 24) | (0x5AB << 12) | 0x123;  // a wrap, a TIME_HIGH, a TIME_LOW
    constexpr uint64_t kBefore = 77;
    struct Case {
        uint16_t word;
        bool events;
        uint64_t reached;
    };
    const Case cases[] = {
        {kTimeHigh | 0x5AB, false, kTime & ~uint64_t{0xFFF}},  // the TIME_LOW it still holds goes
        {kTimeLow | 0x123, false, kTime},
        {kAddrX | 5, true, kTime},
        {kVect12 | 0xFFF, true, kTime},
        {kAddrX | 0x7FF, false, kBefore},  // dropped: outside the geometry
        {kAddrY | 5, false, kBefore},
        {kVectBaseX | 5, false, kBefore},
        {kOthers | 5, false, kBefore},
    };
    for (const Case& c : cases) {
        const auto bytes = wordBytes({c.word});
        EXPECT_EQ(evt3::timeReachedAfter(bytes.data(), kTime, c.events, kBefore), c.reached) << std::hex << c.word;
    }
}

}  // namespace
}  // namespace orvane
