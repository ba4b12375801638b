/*
 * Checks that EVT3 bytes turn into the right events, triggers, times and drop counts, however the
 * input is cut. Hand-written words pin the decoding rules, encoder output is decoded back, and
 * random words and recordings compare the faster kernels with the portable one. Collectors hang on
 * a decoder's callbacks and gather what it delivers, while the range operations are checked
 * through their return values and the decoder's clock. The kernel in use is shared state of the
 * process, chosen with useKernel, so tests that change it put the best one back when they finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "../../platform/base/src/Evt3Kernels.h"
#include "FileContents.h"
#include "SameEvents.h"
#include "StreamWords.h"
#include "TestData.h"
#include "orvane/base/EVT3Decoder.h"
#include "orvane/base/Evt3Encoder.h"

namespace orvane {
namespace {

using Bytes = std::vector<unsigned char>;

using testing::key;
using testing::SameEvents;
using testing::TriggerKey;
using testing::wordBytes;

// What a decoder delivered, and in which order: "E<n>" per event range, "T" per trigger.
struct Collector {
    // Holds copies, because a callback is handed only a begin and end pointer into a range of
    // events and the tests compare after decoding.
    std::vector<Event2D> events;
    std::vector<EventTriggerIn> triggers;
    std::vector<std::string> order;

    // Both callbacks capture this, so the collector must stay at its address and outlive the last
    // decode that may call it. Attaching another collector to the same decoder replaces the
    // callbacks and leaves the decoding state as it is.
    void attach(Decoder& decoder) {
        decoder.eventCallback = [this](Event2D* begin, Event2D* end) {
            events.insert(events.end(), begin, end);
            // Range lengths are recorded as well as events, so a test can tell one range of two
            // events ("E2") from two ranges of one ("E1", "E1").
            order.push_back("E" + std::to_string(end - begin));
        };
        decoder.triggerInCallback = [this](EventTriggerIn trigger) {
            triggers.push_back(trigger);
            order.push_back("T");
        };
    }
};

// Words of a hand-written stream.
uint16_t addrY(uint32_t y) { return static_cast<uint16_t>(0x0000 | y); }
// The top four bits are the word type, bit 11 the polarity and bits 0 to 10 the column: addrX(7,
// 1) is 0x2000 | 0x0800 | 7 = 0x2807. Nothing is masked, so an x above 2047 would spill into the
// polarity and type bits.
uint16_t addrX(uint32_t x, uint32_t p = 0) { return static_cast<uint16_t>(0x2000 | p << 11 | x); }
// Laid out like addrX, but it yields no event itself: it sets the column and polarity that the
// vector words after it start from.
uint16_t vectBase(uint32_t x, uint32_t p = 0) { return static_cast<uint16_t>(0x3000 | p << 11 | x); }
// Bit i stands for an event at base + i, and the word moves the base on by 12 whatever bits are
// set. With base 100, vect12(0x801) gives columns 100 and 111 and leaves the base at 112.
uint16_t vect12(uint32_t mask) { return static_cast<uint16_t>(0x4000 | mask); }
// Same as vect12 for eight columns: with base 112, vect8(0x81) gives columns 112 and 119 and
// leaves the base at 120.
uint16_t vect8(uint32_t mask) { return static_cast<uint16_t>(0x5000 | mask); }
// Carries bits 0 to 11 of the time in microseconds; timeHigh carries bits 12 to 23. Thus
// timeHigh(1) and timeLow(3) together state 4096 + 3 = 4099.
uint16_t timeLow(uint32_t t) { return static_cast<uint16_t>(0x6000 | t); }
uint16_t timeHigh(uint32_t t) { return static_cast<uint16_t>(0x8000 | t); }
// The value sits in bit 0 and the channel in bits 8 to 11: trigger(1, 6) is 0xA601. The word has
// no time of its own, so a trigger gets the decoder's current time.
uint16_t trigger(uint32_t value, uint32_t channel) { return static_cast<uint16_t>(0xA000 | channel << 8 | value); }

Event2D ev(uint16_t x, uint16_t y, uint8_t p, uint64_t t) { return Event2D{x, y, p, t}; }

// The 12 + 12 time bits of a stream repeat after this many microseconds (16777216). Times from
// here on exist only because the decoder counts the wraps it sees.
constexpr uint64_t kWrap = uint64_t{1} << 24;

// ---- The decoding rules, one hand-written stream each ----

struct PolicyCase {
    const char* name;
    uint32_t width, height;
    // A separate flag, since a preset of 0 is a time like any other: setting it makes the time
    // known, while without a preset nothing is delivered before the first TIME_HIGH.
    bool presetTime;
    uint64_t preset;
    std::vector<uint16_t> words;
    std::vector<Event2D> events;
    std::vector<EventTriggerIn> triggers;
    // Counts events outside the geometry only. Words skipped because the time is not yet known do
    // not count, which is why the first case expects 0 despite its full vector word.
    uint64_t dropped;
    uint64_t finalTime;
};

// In the geometry case the sensor is 10 by 5. Column 10 and row 5 drop one event each; the full
// vect12 at base 5 covers columns 5 to 16, keeps 5 to 9 and drops seven; the last vect8 starts at
// 17 and drops one. That makes 1 + 1 + 7 + 1 = 10.
const std::vector<PolicyCase>& policyCases() {
    // In the step-back case 3000 to 1000 goes back by 2000, less than half of the 4096 values, so
    // the time simply falls. From 3047 to 999 is a step back of exactly 2048, which counts as a
    // wrap and adds kWrap.
    static const std::vector<PolicyCase> cases = {
        {"NothingBeforeTheTimeIsKnown",
         1280,
         720,
         false,
         0,
         {addrY(5), addrX(1), trigger(1, 2), timeLow(3), addrX(2), vectBase(0), vect12(0xFFF), timeHigh(1), addrX(3)},
         {ev(3, 5, 0, (1 << 12) | 3)},
         {},
         0,
         (1 << 12) | 3},
        {"GeometryDropsAndCounts",
         10,
         5,
         false,
         0,
         {timeHigh(0), addrY(4), addrX(9), addrX(10), addrY(5), addrX(0), addrY(0), vectBase(5), vect12(0xFFF),
          vect8(0x01)},
         {ev(9, 4, 0, 0), ev(5, 0, 0, 0), ev(6, 0, 0, 0), ev(7, 0, 0, 0), ev(8, 0, 0, 0), ev(9, 0, 0, 0)},
         {},
         10,
         0},
        {"StepBackBelowHalfRangeIsAGlitchFromHalfRangeAWrap",
         1280,
         720,
         false,
         0,
         {timeHigh(3000), addrY(1), addrX(1), timeHigh(1000), addrX(2), timeHigh(3047), addrX(3), timeHigh(999),
          addrX(4)},
         {ev(1, 1, 0, 3000ull << 12), ev(2, 1, 0, 1000ull << 12), ev(3, 1, 0, 3047ull << 12),
          ev(4, 1, 0, kWrap + (999ull << 12))},
         {},
         0,
         kWrap + (999ull << 12)},
        {"TimeLowStepsBackWithoutWrap",
         1280,
         720,
         false,
         0,
         {timeHigh(5), timeLow(100), addrY(0), addrX(1), timeLow(97), addrX(2)},
         {ev(1, 0, 0, (5 << 12) | 100), ev(2, 0, 0, (5 << 12) | 97)},
         {},
         0,
         (5 << 12) | 97},
        {"TimeHighKeepsTimeLow",
         1280,
         720,
         false,
         0,
         {timeHigh(1), timeLow(7), timeHigh(2), addrY(0), addrX(1, 1)},
         {ev(1, 0, 1, (2 << 12) | 7)},
         {},
         0,
         (2 << 12) | 7},
        {"PresetTimeCountsWrapsFromItself",
         1280,
         720,
         true,
         3 * kWrap + (4000ull << 12) + 5,
         {addrY(2), addrX(1), timeHigh(4001), addrX(2), timeHigh(10), addrX(3), trigger(1, 0)},
         {ev(1, 2, 0, 3 * kWrap + (4000ull << 12) + 5), ev(2, 2, 0, 3 * kWrap + (4001ull << 12) + 5),
          ev(3, 2, 0, 4 * kWrap + (10ull << 12) + 5)},
         {{1, 4 * kWrap + (10ull << 12) + 5, 0}},
         0,
         4 * kWrap + (10ull << 12) + 5},
        {"VectorsAdvanceTheirBase",
         1280,
         720,
         false,
         0,
         {timeHigh(0), addrY(3), vectBase(100, 1), vect12(0x801), vect8(0x81), vect12(0x002), addrX(7)},
         {ev(100, 3, 1, 0), ev(111, 3, 1, 0), ev(112, 3, 1, 0), ev(119, 3, 1, 0), ev(121, 3, 1, 0), ev(7, 3, 0, 0)},
         {},
         0,
         0},
        {"OthersContinuedAndReservedCarryNothing",
         1280,
         720,
         false,
         0,
         {timeHigh(1), addrY(1), 0xE123, 0x7FFF, 0xFFFF, 0x1FFF, 0x9FFF, 0xBFFF, 0xCFFF, 0xDFFF, addrX(5)},
         {ev(5, 1, 0, 1 << 12)},
         {},
         0,
         1 << 12},
    };
    return cases;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of PolicyCase;
// without it a failure would print the bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class Policy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Policy, DecodeBufferDeliversExactlyTheRuleSet) {
    const PolicyCase& c = GetParam();
    EVT3Decoder decoder(c.width, c.height);
    Collector got;
    got.attach(decoder);
    // Must come before the decode, as the preset also decides how many wraps lie behind the first
    // TIME_HIGH: from 3 * kWrap with high part 4000, a timeHigh(10) leads into the fourth wrap.
    if (c.presetTime) decoder.setCurrentTimestamp(c.preset);
    const Bytes bytes = wordBytes(c.words);
    // The return value covers delivered events only; the dropped ones show up in
    // getDroppedEventCount alone.
    EXPECT_EQ(decoder.decodeBuffer(bytes), c.events.size());
    EXPECT_TRUE(SameEvents(got.events, c.events));
    EXPECT_TRUE(SameEvents(got.triggers, c.triggers));
    EXPECT_EQ(decoder.getDroppedEventCount(), c.dropped);
    EXPECT_EQ(decoder.getCurrentTimestamp(), c.finalTime);
}

// Runs the same cases through the operations that deliver nothing. The collector is attached all
// the same, so that a callback made by mistake would leave an entry in its order.
TEST_P(Policy, RangeOperationsAdvanceTheSameStateWithoutCallbacks) {
    const PolicyCase& c = GetParam();
    EVT3Decoder decoder(c.width, c.height);
    Collector got;
    got.attach(decoder);
    if (c.presetTime) decoder.setCurrentTimestamp(c.preset);
    const Bytes bytes = wordBytes(c.words);
    uint64_t counted = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {  // byte by byte, through the half-word carry
        // Every word arrives in two calls: the first leaves its low byte with the decoder, the
        // second completes and decodes it. The counts of single calls therefore have to add up to
        // the events of the whole stream.
        counted += decoder.decodeRangeCount(&bytes[i], &bytes[i] + 1);
    }
    EXPECT_EQ(counted, c.events.size());
    EXPECT_EQ(decoder.getDroppedEventCount(), c.dropped);
    EXPECT_EQ(decoder.getCurrentTimestamp(), c.finalTime);
    EXPECT_TRUE(got.order.empty());

    EVT3Decoder ranged(c.width, c.height);
    // Reuses the collector, which is still empty here, so the last check covers this decoder too.
    got.attach(ranged);
    if (c.presetTime) ranged.setCurrentTimestamp(c.preset);
    ranged.decodeRange(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(ranged.getCurrentTimestamp(), c.finalTime);
    EXPECT_TRUE(got.order.empty());
}

// The lambda makes the case name part of the test name, so names must be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EVT3Decoder, Policy, ::testing::ValuesIn(policyCases()),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST(EVT3Decoder, EventsAndTriggersArriveInStreamOrder) {
    EVT3Decoder decoder(1280, 720);
    Collector got;
    got.attach(decoder);
    // The first trigger comes before any TIME_HIGH and is not delivered, so four of the five
    // remain. Events waiting when a trigger comes are handed over first, and two triggers in a row
    // have no empty range between them.
    const Bytes bytes = wordBytes({trigger(1, 1), timeHigh(1), trigger(1, 3), addrY(0), addrX(1), addrX(2),
                                   trigger(0, 3), addrX(3), trigger(0, 0), trigger(1, 1), addrX(4)});
    EXPECT_EQ(decoder.decodeBuffer(bytes), 4u);
    EXPECT_EQ(got.order, (std::vector<std::string>{"T", "E2", "T", "E1", "T", "T", "E1"}));
    ASSERT_EQ(got.triggers.size(), 4u);
    EXPECT_EQ(key(got.triggers[0]), TriggerKey(1, 1 << 12, 3));
    EXPECT_EQ(key(got.triggers[1]), TriggerKey(0, 1 << 12, 3));
}

TEST(EVT3Decoder, PreprocessCollectsTriggersAndTimeButNoEvents) {
    EVT3Decoder decoder(1280, 720);
    Collector got;
    got.attach(decoder);
    // Starts with an entry to show that found triggers are appended and the caller's own are kept.
    // The fields are polarity, time and id.
    std::vector<EventTriggerIn> triggers{{1, 99, 9}};
    const Bytes bytes = wordBytes({timeHigh(2), addrY(1), addrX(1), trigger(1, 6), timeLow(5), trigger(0, 6)});
    decoder.preprocessEventData(bytes.data(), bytes.data() + bytes.size(), triggers);
    // Each trigger has the time at its place in the stream: 2 << 12 = 8192 for the first, and 8197
    // for the second, which follows timeLow(5).
    EXPECT_TRUE(SameEvents(triggers, std::vector<EventTriggerIn>{{1, 99, 9}, {1, 2 << 12, 6}, {0, (2 << 12) | 5, 6}}));
    EXPECT_EQ(decoder.getCurrentTimestamp(), (2u << 12) | 5);
    EXPECT_TRUE(got.order.empty());
}

TEST(EVT3Decoder, FactoryMakesEvt3DecodersWithTheFormatGeometry) {
    // The format string names the height before the width, and the two differ, so values taken by
    // position or swapped would fail the checks below.
    const auto decoder = DecoderFactory::createUniqueDecoder(RawEventStreamFormat("EVT3;height=480;width=640"));
    const auto* evt3 = dynamic_cast<const EVT3Decoder*>(decoder.get());
    ASSERT_NE(evt3, nullptr);
    EXPECT_EQ(evt3->width(), 640u);
    EXPECT_EQ(evt3->height(), 480u);
    EXPECT_FALSE(decoder->fusionMode);
    EXPECT_EQ(decoder->getWordSize(), 2u);
    // The factory answers a format it has no decoder for with a null pointer, so callers have to
    // test the result.
    EXPECT_EQ(DecoderFactory::createUniqueDecoder(RawEventStreamFormat("EVT2;height=480;width=640")), nullptr);
}

// ---- Encode, then decode in every split ----

struct Stream {
    // The bytes hold events and triggers interleaved, while the two lists below keep the order
    // within each kind only. Tests on streams of this type thus compare the lists separately.
    Bytes bytes;
    std::vector<Event2D> events;
    std::vector<EventTriggerIn> triggers;
};

// Time-ordered singles, row runs (vector words), triggers and words that carry nothing
// (OTHERS with CONTINUED, reserved types), with leaps of the clock past several 24-bit wraps
// and TIME_HIGH glitches (a small step back, then the time restated).
Stream randomStream(uint32_t seed, size_t groups, Evt3Encoder::Mode mode) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    Evt3Encoder encoder(mode);
    Stream s;
    uint64_t t = pick(1 << 20);
    encoder.encodeTime(t);  // the time base the decoder starts from (below the first wrap)
    uint64_t written = t;   // the time the encoder last stated
    for (size_t g = 0; g < groups; ++g) {
        // The high part of the time last written, not of t, which may already have moved on
        // without any word saying so.
        const uint32_t high = static_cast<uint32_t>(written >> 12) & 0xFFF;
        // Steps back by 1 to 100, far below the 2048 that count as a wrap, so the decoder takes it
        // as a glitch. The bound on high keeps the result from going negative: 101 - 1 - 99 is
        // still 1. Restating the time at once keeps the glitch off later events.
        if (pick(50) == 0 && high > 100) {
            encoder.appendWord(timeHigh(high - 1 - pick(100)));
            encoder.encodeTime(written);
        }
        const uint32_t kind = pick(100);
        // Of 100 draws, 3 leap by one to just under four wraps, 17 move the clock by up to 65535
        // microseconds and so often change TIME_HIGH, and 80 move it by 0 to 3, which leaves many
        // neighbours with the same time.
        if (kind < 3) {
            t += kWrap + pick(3 * 1 << 24);  // a leap past at least one wrap
        } else if (kind < 20) {
            t += pick(1 << 16);
        } else {
            t += pick(4);
        }
        std::vector<Event2D> group;
        const uint32_t what = pick(10);
        if (what < 4) {
            group.push_back(ev(pick(1280), pick(720), pick(2), t));
        } else if (what < 8) {  // a row run: dense, sparse or gapped
            const uint16_t y = pick(720);
            const uint8_t p = pick(2);
            const uint32_t density = 1 + pick(4);
            // The step is 1 to density squared: density 1 gives adjacent columns that fill vector
            // words, density 4 gives gaps of up to 16. Row, polarity and time are the same for the
            // whole run, which is what lets it be written as vectors.
            for (uint32_t x = pick(1200); x < 1280 && group.size() < 60; x += 1 + pick(density * density)) {
                group.push_back(ev(x, y, p, t));
            }
        } else if (what == 8) {
            const EventTriggerIn trig{static_cast<uint16_t>(pick(2)), t, static_cast<uint16_t>(pick(16))};
            encoder.encodeTrigger(trig);
            s.triggers.push_back(trig);
            written = t;
        } else {
            // Writes an OTHERS word, up to two CONTINUED words of either type and one reserved
            // word. The low 12 bits are random, since a decoder must ignore them whatever they
            // hold.
            encoder.appendWord(static_cast<uint16_t>(0xE000 | pick(4096)));
            for (uint32_t k = pick(3); k > 0; --k)
                encoder.appendWord(static_cast<uint16_t>((pick(2) ? 0x7000 : 0xF000) | pick(4096)));
            static const uint16_t reserved[] = {0x1000, 0x9000, 0xB000, 0xC000, 0xD000};
            encoder.appendWord(static_cast<uint16_t>(reserved[pick(5)] | pick(4096)));
        }
        encoder.encode(group);
        s.events.insert(s.events.end(), group.begin(), group.end());
        // Only events and triggers move this on. After a group of words that carry nothing t may
        // be ahead, and a glitch must then restate the older time, the one the decoder has
        // reached.
        if (!group.empty()) written = t;
    }
    const auto& bytes = encoder.bytes();
    s.bytes.assign(bytes.begin(), bytes.end());
    return s;
}

// Decodes `bytes` through decodeBuffer in pieces ending at the given offsets (ascending).
Collector decodeInPieces(const Bytes& bytes, const std::vector<size_t>& cuts, uint32_t width = 1280,
                         uint32_t height = 720) {
    EVT3Decoder decoder(width, height);
    Collector got;
    got.attach(decoder);
    size_t from = 0;
    for (size_t cut : cuts) {
        // A cut may fall inside a word, whose first byte the decoder then has to keep for the next
        // call. Equal neighbouring cuts, or a cut at 0, give an empty piece, which must change
        // nothing.
        decoder.decodeBuffer(Bytes(bytes.begin() + from, bytes.begin() + cut));
        from = cut;
    }
    decoder.decodeBuffer(Bytes(bytes.begin() + from, bytes.end()));
    return got;
}

// Every decoding kernel the processor runs gives the same results.
class Kernels : public ::testing::TestWithParam<evt3::Kernel> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a processor without the kernel
        // reports a skipped test and not a pass with some other kernel.
        if (!evt3::useKernel(GetParam())) GTEST_SKIP() << "this processor lacks the kernel";
    }
    // Runs after skipped tests too. Without it the kernel chosen here would stay in use for all
    // later tests of the process.
    void TearDown() override { evt3::useKernel(evt3::bestKernel()); }
};

std::string kernelName(const ::testing::TestParamInfo<evt3::Kernel>& info) {
    switch (info.param) {
        case evt3::Kernel::Portable:
            return "Portable";
        case evt3::Kernel::BitOps:
            return "BitOps";
        // Leaves the switch for the return below it, so every path returns a value, and without a
        // default label a compiler can warn when an enumerator is added but not named here.
        case evt3::Kernel::Avx512:
            break;
    }
    return "Avx512";
}

TEST_P(Kernels, EncodedStreamsDecodeBackInEverySplit) {
    for (const auto mode : {Evt3Encoder::Mode::Single, Evt3Encoder::Mode::Vector}) {
        const Stream s = randomStream(mode == Evt3Encoder::Mode::Single ? 1 : 2, 150, mode);
        // Guards the test itself: a seed whose clock never leapt would leave the counting of wraps
        // untested.
        ASSERT_GT(s.events.back().timestamp, 3 * kWrap);
        const Collector whole = decodeInPieces(s.bytes, {});
        ASSERT_TRUE(SameEvents(whole.events, s.events));
        ASSERT_TRUE(SameEvents(whole.triggers, s.triggers));
        // Decodes the whole stream once for each byte offset, odd ones included, so the work grows
        // with the square of the stream's length. Raise the number of groups with care.
        for (size_t cut = 1; cut < s.bytes.size(); ++cut) {
            const Collector split = decodeInPieces(s.bytes, {cut});
            ASSERT_TRUE(SameEvents(split.events, s.events)) << "split at byte " << cut;
            ASSERT_TRUE(SameEvents(split.triggers, s.triggers)) << "split at byte " << cut;
        }
    }
}

TEST_P(Kernels, ManyRandomSplitsAndMixedOperationsAgree) {
    for (uint32_t seed = 10; seed < 20; ++seed) {
        const Stream s = randomStream(seed, 2000, Evt3Encoder::Mode::Vector);
        std::mt19937 rng(seed);
        std::vector<size_t> cuts;
        // The first cut is 0, so the decoder starts with an empty buffer; the following pieces are
        // 1 to 97 bytes long.
        for (size_t at = 0; at < s.bytes.size(); at += 1 + rng() % 97) cuts.push_back(at);
        const Collector split = decodeInPieces(s.bytes, cuts);
        ASSERT_TRUE(SameEvents(split.events, s.events)) << "seed " << seed;
        ASSERT_TRUE(SameEvents(split.triggers, s.triggers)) << "seed " << seed;

        // A smaller geometry drops (and counts) the events outside it, whole buffers or split.
        std::vector<Event2D> inside;
        std::copy_if(s.events.begin(), s.events.end(), std::back_inserter(inside),
                     [](const Event2D& e) { return e.x < 1000 && e.y < 600; });
        const Collector clipped = decodeInPieces(s.bytes, {s.bytes.size() / 2}, 1000, 600);
        ASSERT_TRUE(SameEvents(clipped.events, inside)) << "seed " << seed;
        EVT3Decoder counting(1000, 600);
        EXPECT_EQ(counting.decodeRangeCount(s.bytes.data(), s.bytes.data() + s.bytes.size()), inside.size());
        // Every event is either delivered or counted as dropped, so the two numbers must add up to
        // the events written.
        EXPECT_EQ(counting.getDroppedEventCount(), s.events.size() - inside.size());

        // What each piece yields in a continuous decode (pieces long enough for the block kernels).
        cuts.clear();
        for (size_t at = 1 + rng() % 3000; at < s.bytes.size(); at += 1 + rng() % 3000) cuts.push_back(at);
        // Sized once and never grown afterwards, because the callbacks attached below point into
        // its elements.
        std::vector<Collector> pieces(cuts.size() + 1);
        {
            EVT3Decoder continuous(1280, 720);
            for (size_t i = 0, from = 0; i <= cuts.size(); ++i) {
                const size_t to = i < cuts.size() ? cuts[i] : s.bytes.size();
                // Moves the callbacks to the next collector while the decoder keeps its time, row,
                // vector base and half word. Each piece's collector thus holds what that piece
                // adds in an unbroken decode.
                pieces[i].attach(continuous);
                continuous.decodeBuffer(Bytes(s.bytes.begin() + from, s.bytes.begin() + to));
                from = to;
            }
        }
        // Pieces alternate between decodeBuffer and a range operation on one decoder: the range
        // operations move the same state, so the decoded pieces yield what they yield above.
        const uint64_t lastTime =
            std::max(s.events.back().timestamp, s.triggers.empty() ? 0 : s.triggers.back().timestamp);
        // One pass tests decodeRangeCount on the odd pieces, the other preprocessEventData. The
        // even pieces are decoded normally and go wrong if the operation before them left the
        // state in a different place.
        for (const bool preprocess : {false, true}) {
            EVT3Decoder decoder(1280, 720);
            Collector got;
            got.attach(decoder);
            std::vector<EventTriggerIn> triggers;
            Collector want;
            std::vector<EventTriggerIn> wantTriggers;
            uint64_t counted = 0;
            uint64_t wantCounted = 0;
            for (size_t i = 0, from = 0; i <= cuts.size(); ++i) {
                const size_t to = i < cuts.size() ? cuts[i] : s.bytes.size();
                const unsigned char* b = s.bytes.data() + from;
                const unsigned char* e = s.bytes.data() + to;
                const Collector& piece = pieces[i];
                if (i % 2 == 0) {
                    decoder.decodeBuffer(Bytes(b, e));
                    want.events.insert(want.events.end(), piece.events.begin(), piece.events.end());
                    want.triggers.insert(want.triggers.end(), piece.triggers.begin(), piece.triggers.end());
                } else if (preprocess) {
                    decoder.preprocessEventData(b, e, triggers);
                    wantTriggers.insert(wantTriggers.end(), piece.triggers.begin(), piece.triggers.end());
                } else {
                    counted += decoder.decodeRangeCount(b, e);
                    wantCounted += piece.events.size();
                }
                from = to;
            }
            // Holds the even pieces only, so events delivered by a range operation would show up
            // here as extras.
            EXPECT_TRUE(SameEvents(got.events, want.events)) << "seed " << seed;
            EXPECT_TRUE(SameEvents(got.triggers, want.triggers)) << "seed " << seed;
            EXPECT_TRUE(SameEvents(triggers, wantTriggers)) << "seed " << seed;
            EXPECT_EQ(counted, wantCounted) << "seed " << seed;
            EXPECT_EQ(decoder.getCurrentTimestamp(), lastTime) << "seed " << seed;
        }
    }
}

// Words no encoder writes, mixed with runs of well-formed ones: rows and columns past the
// geometry, vector words running off the width, TIME_HIGH steps on both sides of the wrap
// threshold and of a quarter of the range, triggers before the time is known, random words.
std::vector<uint16_t> arbitraryWords(std::mt19937& rng, size_t n) {
    auto pick = [&](uint32_t m) { return static_cast<uint32_t>(rng() % m); };
    std::vector<uint16_t> w;
    uint32_t high = pick(4096);
    // Groups are appended whole, so the result can be longer than n: a row with 39 columns, each
    // with its own TIME_LOW, takes 79 words and may start when one word is missing.
    while (w.size() < n) {
        const uint32_t what = pick(32);
        if (what < 12) {
            w.push_back(addrY(pick(10) == 0 ? pick(2048) : pick(720)));
            for (uint32_t k = pick(40); k > 0; --k) {
                if (pick(8) == 0) w.push_back(timeLow(pick(4096)));
                w.push_back(addrX(pick(10) == 0 ? pick(2048) : pick(1280), pick(2)));
            }
        } else if (what < 20) {  // the usual vector groups, some reaching past the width
            w.push_back(addrY(pick(720)));
            for (uint32_t k = 1 + pick(12); k > 0; --k) {
                // A third of the groups set all 32 columns. The mask is split 12 + 12 + 8 over the
                // three vector words, so a base of 1270 reaches column 1301, past a width of 1280.
                const uint32_t mask = pick(3) == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(rng());
                w.insert(w.end(), {vectBase(pick(4) == 0 ? 1250 + pick(40) : pick(1250), pick(2)), vect12(mask & 0xFFF),
                                   vect12((mask >> 12) & 0xFFF), vect8(mask >> 24)});
            }
        } else if (what < 23) {
            // A single vector word without its usual partners: it continues from whatever base and
            // polarity the earlier words left.
            w.push_back(pick(2) ? vectBase(pick(2048), pick(2)) : pick(2) ? vect12(pick(4096)) : vect8(pick(256)));
        } else if (what < 27) {
            high = (high + pick(3)) & 0xFFF;
            w.push_back(timeHigh(high));
        } else if (what == 27) {
            // Offsets are taken modulo 4096. From 3000, -2047 gives 953, a step back that is a
            // glitch, and -2048 gives 952, a wrap; from 100, -2047 gives 2149, a step forward. The
            // draw below must match the number of entries.
            static const int32_t offsets[] = {-2049, -2048, -2047, -1024, -1023, 1023, 1024, 1025, 2047, 2048};
            high = static_cast<uint32_t>(static_cast<int32_t>(high) + offsets[pick(10)]) & 0xFFF;
            w.push_back(timeHigh(high));
        } else if (what < 30) {
            w.push_back(trigger(pick(2), pick(16)));
        } else if (what == 30) {
            w.push_back(timeLow(pick(4096)));
        } else {
            w.push_back(static_cast<uint16_t>(rng()));
        }
    }
    return w;
}

// Everything a decoder shows for a sequence of operations on `bytes` chosen by `seed`: events,
// triggers, their order, counts, time and drops. A trigger callback sometimes moves the time,
// which must hold for the words after the trigger.
std::vector<uint64_t> trace(const Bytes& bytes, uint32_t seed, uint32_t width, uint32_t height) {
    // Cuts, operations and preset times come from this generator alone and never from decoded
    // results, so two kernels given the same seed are put through exactly the same steps.
    std::mt19937 rng(seed);
    EVT3Decoder decoder(width, height);
    std::vector<uint64_t> out;
    decoder.eventCallback = [&](Event2D* b, Event2D* e) {
        // The length goes in before the events, so kernels must also agree on how events are
        // grouped into ranges.
        out.push_back(static_cast<uint64_t>(e - b));
        for (; b != e; ++b) out.insert(out.end(), {b->x, b->y, b->polarity != 0u, b->timestamp});
    };
    decoder.triggerInCallback = [&](EventTriggerIn t) {
        // The marker keeps a trigger from being read as part of an event range when two traces are
        // compared.
        out.insert(out.end(), {0xEEEE, t.polarity, t.id, t.timestamp});
        // Changes the clock in the middle of a decode. A kernel that holds the time in a local
        // copy has to take the new value before it goes on with the next word.
        if (t.id == 7) decoder.setCurrentTimestamp(t.timestamp + 5 * kWrap + 123);
    };
    for (size_t from = 0; from < bytes.size();) {
        const size_t to = std::min(bytes.size(), from + 1 + rng() % 3000);
        const unsigned char* b = bytes.data() + from;
        const unsigned char* e = bytes.data() + to;
        // Of eight draws, five decode, one counts, one collects triggers, and one sets a new time
        // before decoding, so each operation follows the others in many orders.
        const uint32_t operation = rng() % 8;
        if (operation < 5) {
            out.push_back(decoder.decodeBuffer(Bytes(b, e)));
        } else if (operation == 5) {
            out.push_back(decoder.decodeRangeCount(b, e));
        } else if (operation == 6) {
            std::vector<EventTriggerIn> triggers;
            decoder.preprocessEventData(b, e, triggers);
            for (const EventTriggerIn& t : triggers) out.insert(out.end(), {t.polarity, t.id, t.timestamp});
        } else {
            decoder.setCurrentTimestamp(rng() % (4 * kWrap));
            out.push_back(decoder.decodeBuffer(Bytes(b, e)));
        }
        out.insert(out.end(), {decoder.getCurrentTimestamp(), decoder.getDroppedEventCount()});
        from = to;
    }
    return out;
}

TEST_P(Kernels, ArbitraryWordStreamsDecodeAsInThePortableKernel) {
    static const evt3::Geometry geometries[] = {{1280, 720}, {640, 480}, {2048, 2048}, {1261, 700}, {37, 5}};
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        const Bytes bytes = wordBytes(arbitraryWords(rng, 20000));
        const evt3::Geometry g = geometries[seed % 5];
        const std::vector<uint64_t> got = trace(bytes, seed, g.width, g.height);
        // The same operations are repeated with the portable kernel, whose trace is the reference.
        // The tested kernel has to be chosen again before the next seed, or the portable one would
        // be compared with itself.
        ASSERT_TRUE(evt3::useKernel(evt3::Kernel::Portable));
        const std::vector<uint64_t> want = trace(bytes, seed, g.width, g.height);
        ASSERT_TRUE(evt3::useKernel(GetParam()));
        // Must hold before the mismatch below, which walks the second trace for as long as the
        // first one lasts.
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        ASSERT_TRUE(diff.first == got.end())
            << "seed " << seed << ", first difference at " << (diff.first - got.begin());
    }
}

// Takes the triggers of kernel runs and sometimes changes the registers there as a decoder's
// callbacks can: the time (setCurrentTimestamp), the row and the vector base (restoreAddressState).
struct RegisterMovingSink final : evt3::TriggerSink {
    Event2D* begin = nullptr;
    evt3::Registers* registers = nullptr;
    const evt3::Geometry* geometry = nullptr;
    std::vector<uint64_t>* out = nullptr;
    std::mt19937 rng;

    // Receives the events written since the last trigger, from begin up to next, and notes them
    // before the trigger. Returning begin hands the room back, so the kernel writes the next
    // events over those already noted.
    Event2D* deliver(Event2D* next, const EventTriggerIn& t) override {
        evt3::Registers& r = *registers;
        for (const Event2D* e = begin; e != next; ++e) out->insert(out->end(), {e->x, e->y, e->polarity, e->timestamp});
        // Notes the registers as well, since a kernel may work on copies and must have written
        // them back by the time it calls out.
        out->insert(out->end(), {0xEEEE, t.polarity, t.id, t.timestamp, r.time, r.row, r.vectBase, r.dropped});
        // Half of the triggers change nothing; the other half move the time, the row or the vector
        // base, one in six each. What the kernel decodes next must start from the changed
        // registers.
        switch (rng() % 6) {
            case 0:
                r.time = rng() % (8 * kWrap);
                break;
            case 1:
                evt3::setRow(r, *geometry, rng() % 2048);
                break;
            case 2:
                evt3::setVectorBase(r, rng() & 0xFFF);
                break;
            default:
                break;
        }
        return begin;
    }
};

// Everything runWords shows for `words` in runs of random length, each with an event room of
// random size in a buffer of exactly that size and its words copied to a buffer of exactly
// their size: the address sanitizer sees a kernel write past Output::limit or read past the words.
std::vector<uint64_t> kernelTrace(evt3::Mode mode, const std::vector<uint16_t>& words, const evt3::Geometry& g,
                                  uint32_t seed) {
    std::mt19937 rng(seed);
    evt3::Registers r;
    std::vector<uint64_t> out;
    std::vector<EventTriggerIn> triggers;
    RegisterMovingSink sink;
    sink.registers = &r;
    sink.geometry = &g;
    sink.out = &out;
    // The sink draws from its own generator, so its changes depend only on how many triggers have
    // come, not on how the words were divided into runs.
    sink.rng.seed(seed);
    for (size_t done = 0; done < words.size();) {
        const size_t n = std::min(words.size() - done, size_t{1} + rng() % 700);
        const Bytes run = wordBytes(std::vector<uint16_t>(words.begin() + done, words.begin() + done + n));
        // The smallest room takes the events of just one word, so many runs run out of space long
        // before their words end.
        const size_t room = evt3::kSlotsPerWord + rng() % 1200;
        const std::unique_ptr<Event2D[]> events(new Event2D[room]);
        evt3::Output o;
        o.next = sink.begin = events.get();
        o.limit = events.get() + room;
        o.triggers = &triggers;
        o.sink = &sink;
        o.registers = &r;
        // In Deliver mode the run may stop early for lack of room. The next one starts at the
        // first word not taken, with the registers carried over in r.
        const size_t ran = evt3::runWords(mode, r, g, run.data(), n, o);
        if (mode != evt3::Mode::Deliver) {
            // The other two modes write no events, so the room cannot stop them and they must take
            // every word.
            EXPECT_EQ(ran, n);
        } else if (room >= std::min<size_t>(n, evt3::kBlockWords) * evt3::kSlotsPerWord) {
            // Progress is demanded only when the room holds a full block or everything left in the
            // run. With less, a kernel may take nothing, and the loop tries again with a newly
            // drawn room.
            EXPECT_GT(ran, 0u);
        }
        // Only the events after the last trigger of the run are still in the buffer; the sink has
        // noted the earlier ones.
        for (const Event2D* e = events.get(); e != o.next; ++e) {
            out.insert(out.end(), {e->x, e->y, e->polarity, e->timestamp});
        }
        // Deliver mode notes no run lengths, so kernels may stop at different words when room is
        // short and still have equal traces, as long as the joined output is the same.
        if (mode != evt3::Mode::Deliver) out.push_back(o.count);
        done += ran;
    }
    for (const EventTriggerIn& t : triggers) out.insert(out.end(), {t.polarity, t.id, t.timestamp});
    out.insert(out.end(), {r.time, r.row, r.rowBits, r.vectBase, r.vectPolarityBits, r.dropped, r.xLimit, r.timeKnown});
    return out;
}

TEST_P(Kernels, KernelRunsWithShortRoomsAndMovedRegistersDecodeAsThePortableKernel) {
    static const evt3::Geometry geometries[] = {{1280, 720}, {640, 480}, {2048, 2048}, {37, 5}};
    for (uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<uint16_t> words = arbitraryWords(rng, 10000);
        const evt3::Geometry& g = geometries[seed % 4];
        for (const evt3::Mode mode : {evt3::Mode::Deliver, evt3::Mode::Count, evt3::Mode::Scan}) {
            const std::vector<uint64_t> got = kernelTrace(mode, words, g, seed);
            ASSERT_TRUE(evt3::useKernel(evt3::Kernel::Portable));
            const std::vector<uint64_t> want = kernelTrace(mode, words, g, seed);
            ASSERT_TRUE(evt3::useKernel(GetParam()));
            ASSERT_TRUE(got == want) << "seed " << seed << ", mode " << static_cast<int>(mode);
        }
    }
}

// decodeUntil stops where it is asked to, and its stretches, taken one after the other from where
// each stopped, give what one decodeBuffer gives.
TEST_P(Kernels, DecodeUntilStopsAtTheEventsOrTimeAskedForAndLosesNothing) {
    // Stands for no limit, so that each call to decodeUntil is bound either by events or by time.
    constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
    for (uint32_t seed = 30; seed < 36; ++seed) {
        const Stream s = randomStream(seed, 3000, seed % 2 ? Evt3Encoder::Mode::Vector : Evt3Encoder::Mode::Single);
        std::mt19937 rng(seed);
        EVT3Decoder decoder(1280, 720);
        Collector got;
        got.attach(decoder);
        uint64_t events = 0;
        // Replaces the collector's event callback to count the events of the current stretch too;
        // its trigger callback stays in place.
        decoder.eventCallback = [&](Event2D* b, Event2D* e) {
            got.events.insert(got.events.end(), b, e);
            events += static_cast<uint64_t>(e - b);
        };
        // Pieces as a reader reads them, any length, odd ones included.
        for (size_t from = 0; from < s.bytes.size();) {
            const size_t to = std::min(s.bytes.size(), from + 1 + rng() % 5000);
            const unsigned char* p = s.bytes.data() + from;
            const unsigned char* end = s.bytes.data() + to;
            while (p != end) {
                events = 0;
                const bool byTime = rng() % 3 == 0;
                const uint64_t wanted = byTime ? kAll : rng() % 3000;
                const uint64_t time = byTime ? decoder.getCurrentTimestamp() + rng() % 20000 : kAll;
                const unsigned char* stop = decoder.decodeUntil(p, end, wanted, time);
                ASSERT_GE(stop, p);
                ASSERT_LE(stop, end);
                if (!byTime) {
                    // A word is decoded whole and a vector word yields up to 12 events. With one
                    // event still wanted, such a word overshoots by 11.
                    ASSERT_LE(events, wanted + 11) << "seed " << seed;
                    if (stop != end) {
                        // Stopping before the end is allowed only once the request is met; a
                        // stretch that reaches the end may fall short of it.
                        ASSERT_GE(events, wanted) << "seed " << seed;
                    }
                    if (wanted == 0) {
                        ASSERT_EQ(stop, p);
                    }
                } else if (stop != end) {
                    ASSERT_GE(decoder.getCurrentTimestamp(), time) << "seed " << seed;
                }
                if (wanted == 0) break;  // asks for nothing: takes nothing
                p = stop;
            }
            // Continues from where decoding stopped, not from the end of the piece. After a
            // request for zero events the untaken bytes are read again as part of a new piece.
            from = static_cast<size_t>(p - s.bytes.data());
        }
        ASSERT_TRUE(SameEvents(got.events, s.events)) << "seed " << seed;
        ASSERT_TRUE(SameEvents(got.triggers, s.triggers)) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(EVT3Decoder, Kernels,
                         ::testing::Values(evt3::Kernel::Portable, evt3::Kernel::BitOps, evt3::Kernel::Avx512),
                         kernelName);

TEST(EVT3Decoder, RestoredAddressStateResumesExactlyLikeAContinuousDecode) {
    const Stream s = randomStream(7, 400, Evt3Encoder::Mode::Vector);
    // Continuous decode, word by word: the events each word yields and the time after it.
    EVT3Decoder continuous(1280, 720);
    std::vector<Event2D> all;
    continuous.eventCallback = [&](Event2D* b, Event2D* e) { all.insert(all.end(), b, e); };
    std::vector<size_t> eventsBefore;
    std::vector<uint64_t> timeBefore;
    // Steps by one word of two bytes, so both lists are indexed by word: entry i holds the state
    // before word i is decoded.
    for (size_t at = 0; at < s.bytes.size(); at += 2) {
        eventsBefore.push_back(all.size());
        timeBefore.push_back(continuous.getCurrentTimestamp());
        continuous.decodeBuffer(Bytes(s.bytes.begin() + at, s.bytes.begin() + at + 2));
    }
    for (size_t word = 1; word < eventsBefore.size(); ++word) {
        const size_t at = 2 * word;
        EVT3Decoder resumed(1280, 720);
        Collector got;
        got.attach(resumed);
        const unsigned char stale = 0x42;
        resumed.decodeRange(&stale, &stale + 1);  // a half word that the restore must drop
        // The time is set apart from the address state, from the value recorded in the continuous
        // decode, which includes the wraps counted so far.
        resumed.setCurrentTimestamp(timeBefore[word]);
        // The range starts 0, 1 or 2 bytes into the stream and ends on a word boundary. With an
        // odd start, words can only be found correctly by counting back from the end.
        resumed.restoreAddressState(s.bytes.data() + (word % 3), s.bytes.data() + at);
        resumed.decodeBuffer(Bytes(s.bytes.begin() + at, s.bytes.end()));
        ASSERT_TRUE(SameEvents(got.events, std::vector<Event2D>(all.begin() + eventsBefore[word], all.end())))
            << "word " << word;
    }
}

TEST(EVT3Decoder, LongRunsReachTheCallbackInCacheSizedRanges) {
    // 200000 events without a trigger: far more than one range of the decoder's buffer.
    std::vector<Event2D> events;
    for (uint64_t t = 0; events.size() < 200000; ++t) {
        // Each microsecond fills one row with 640 events, so the loop ends after 313 rounds with
        // 200320 events.
        for (uint16_t x = 0; x < 1280; x += 2) events.push_back(ev(x, static_cast<uint16_t>(t % 720), 1, t));
    }
    Evt3Encoder encoder;
    encoder.encode(events);
    encoder.encodeTrigger({1, events.back().timestamp, 0});
    // These five events have time 0, after a trigger at 312. Both lie below 4096, so only TIME_LOW
    // steps back and the decoder sees no wrap.
    encoder.encode(events.data(), events.data() + 5);
    const auto& raw = encoder.bytes();
    EVT3Decoder decoder(1280, 720);
    Collector got;
    got.attach(decoder);
    EXPECT_EQ(decoder.decodeBuffer(Bytes(raw.begin(), raw.end())), events.size() + 5);
    // Ranges of at most 256 KiB of events, the run's in order before the trigger.
    ASSERT_GE(got.order.size(), 3u);
    EXPECT_EQ(got.order.end()[-2], "T");
    EXPECT_EQ(got.order.back(), "E5");
    size_t run = 0;
    // Everything before the last two entries belongs to the long run and must be event ranges;
    // their lengths add up to the whole run, so none may be lost between two ranges.
    for (auto it = got.order.begin(); it != got.order.end() - 2; ++it) {
        ASSERT_EQ(it->front(), 'E');
        const size_t n = std::stoul(it->substr(1));
        EXPECT_LE(n * sizeof(Event2D), 256u * 1024);
        run += n;
    }
    EXPECT_EQ(run, events.size());
    events.insert(events.end(), events.begin(), events.begin() + 5);
    EXPECT_TRUE(SameEvents(got.events, events));
}

TEST(EVT3Decoder, EncoderBridgesLeapsAndRestatesTimeOnRequest) {
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    // The gaps span about 7 and 13 wraps. A decoder adds a wrap only when it sees TIME_HIGH fall
    // by half its range or more, so the encoder has to write words for each wrap in between.
    const std::vector<Event2D> events{ev(1, 1, 1, 5), ev(2, 2, 0, 5 + 7 * kWrap + 12345), ev(3, 2, 0, 20 * kWrap)};
    encoder.encode(events);
    encoder.encodeTime(20 * kWrap + 4096 * 3 + 1);
    EVT3Decoder decoder(1280, 720);
    Collector got;
    got.attach(decoder);
    const std::vector<uint8_t> raw = encoder.bytes();
    decoder.decodeBuffer(Bytes(raw.begin(), raw.end()));
    EXPECT_TRUE(SameEvents(got.events, events));
    EXPECT_EQ(decoder.getCurrentTimestamp(), 20 * kWrap + 4096 * 3 + 1);

    const std::vector<uint8_t> taken = encoder.takeBytes();
    EXPECT_EQ(taken, raw);
    EXPECT_TRUE(encoder.bytes().empty());
    // Makes the encoder state time and row anew. The bytes that held them have been taken away,
    // and the fresh decoder below sees only what is written from here on.
    encoder.resetState();
    encoder.encode(events.data() + 2, events.data() + 3);
    EVT3Decoder fresh(1280, 720);
    const auto& again = encoder.bytes();
    EXPECT_EQ(fresh.decodeRangeCount(again.data(), again.data() + again.size()), 1u);
    EXPECT_EQ(fresh.getCurrentTimestamp(), (20 * kWrap) & (kWrap - 1));  // restated from scratch: no wraps seen
}

TEST(EVT3Decoder, FiguresOfTheLastSecondCanBeReadWhileDecoding) {
    EVT3Decoder decoder(1280, 720);
    EXPECT_EQ(decoder.getDecodeEventCount(), 0u);
    EXPECT_EQ(decoder.getDecodeDataBandwidth(), 0u);
    const Stream s = randomStream(3, 500, Evt3Encoder::Mode::Vector);
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    // Written by the reader thread alone and read here after the join, so they need no atomics.
    uint64_t mostEvents = 0, mostBytes = 0;
    std::thread reader([&] {
        while (!done.load()) {
            mostEvents = std::max(mostEvents, decoder.getDecodeEventCount());
            mostBytes = std::max(mostBytes, decoder.getDecodeDataBandwidth());
            decoder.getCurrentTimestamp();
        }
    });
    for (int i = 0; i < kRounds; ++i) decoder.decodeBuffer(s.bytes);
    done = true;
    reader.join();
    // Only upper bounds can be checked, as the figures cover one second and depend on how fast the
    // machine decodes. Nothing can exceed the sum of all rounds.
    EXPECT_LE(mostEvents, kRounds * s.events.size());
    EXPECT_LE(mostBytes, kRounds * s.bytes.size());
}

// ---- The real recordings ----

Bytes readBody(const std::string& relative) {
    const Bytes file = testing::readBytes(testing::sharedDataPath(relative));
    size_t pos = 0;
    // Skips the text header, which is the leading run of lines that start with a percent sign. A
    // file without one is returned whole.
    while (pos < file.size() && file[pos] == '%') {
        const auto nl = std::find(file.begin() + static_cast<long>(pos), file.end(), '\n');
        const std::string line(file.begin() + static_cast<long>(pos), nl);
        // Without a closing newline the header reaches the end of the file, and stepping past it
        // would put pos beyond the last byte.
        pos = static_cast<size_t>(nl - file.begin()) + (nl == file.end() ? 0 : 1);
        // The end line has to stop the loop, because the first byte of the binary body may itself
        // have the value of a percent sign.
        if (line == "% end" || line == "% end\r") break;
    }
    return Bytes(file.begin() + static_cast<long>(pos), file.end());
}

struct Recording {
    const char* file;
    uint32_t width, height;
    uint64_t events, triggers;
    // Sums of event times, x and y, ON events and trigger times; 0 where not known.
    uint64_t sumT, sumX, sumY, on, sumTriggerT;
};

// Sums catch a wrong field anywhere in a recording without a stored copy of its events. Like
// Collector, it must stay in place while the decoder can call it.
struct Tally {
    uint64_t events = 0, sumT = 0, sumX = 0, sumY = 0, on = 0, sumTriggerT = 0;
    std::vector<EventTriggerIn> triggers;
    void attach(Decoder& decoder) {
        decoder.eventCallback = [this](Event2D* b, Event2D* e) {
            for (; b != e; ++b) {
                ++events;
                sumT += b->timestamp;
                sumX += b->x;
                sumY += b->y;
                on += b->polarity != 0;
            }
        };
        decoder.triggerInCallback = [this](EventTriggerIn t) {
            triggers.push_back(t);
            sumTriggerT += t.timestamp;
        };
    }
};

// Decodes the body in chunks of the given size; checks the known figures and returns the events.
std::vector<Event2D> decodeRecording(const Recording& r, const Bytes& body, size_t chunk) {
    EVT3Decoder decoder(r.width, r.height);
    Tally tally;
    tally.attach(decoder);
    std::vector<Event2D> events;
    // A decoder has one event callback, so the tally's is copied and called from the new one,
    // which also keeps the events.
    const auto tallyEvents = decoder.eventCallback;
    decoder.eventCallback = [&](Event2D* b, Event2D* e) {
        tallyEvents(b, e);
        events.insert(events.end(), b, e);
    };
    for (size_t at = 0; at < body.size(); at += chunk) {
        decoder.decodeBuffer(Bytes(body.begin() + at, body.begin() + std::min(body.size(), at + chunk)));
    }
    EXPECT_EQ(tally.events, r.events);
    EXPECT_EQ(tally.triggers.size(), r.triggers);
    // A zero time sum marks a recording for which only the event and trigger counts are known.
    if (r.sumT != 0) {
        EXPECT_EQ(tally.sumT, r.sumT);
        EXPECT_EQ(tally.sumX, r.sumX);
        EXPECT_EQ(tally.sumY, r.sumY);
        EXPECT_EQ(tally.on, r.on);
        EXPECT_EQ(tally.sumTriggerT, r.sumTriggerT);
    }
    EXPECT_EQ(decoder.getDroppedEventCount(), 0u);
    return events;
}

void PrintTo(const Recording& r, std::ostream* os) { *os << r.file; }

class RealRecording : public ::testing::TestWithParam<Recording> {};

// Every kernel, in several buffer sizes, gives the known figures and the same events.
TEST_P(RealRecording, DecodesToTheKnownFiguresInAnySplit) {
    const Recording& r = GetParam();
    ORVANE_REQUIRE_SHARED_DATA(r.file);
    const Bytes body = readBody(r.file);
    ASSERT_TRUE(evt3::useKernel(evt3::Kernel::Portable));
    const std::vector<Event2D> reference = decodeRecording(r, body, body.size());
    // Tries the kernels in order of their number and ends at the first one refused, so the kernels
    // a processor supports have to come before those it lacks.
    for (int kernel = 0; evt3::useKernel(static_cast<evt3::Kernel>(kernel)); ++kernel) {
        // The whole body, an odd size that splits a word at every other boundary, and a large even
        // size.
        for (size_t chunk : {body.size(), size_t{4093}, size_t{131072}}) {
            SCOPED_TRACE("kernel " + std::to_string(kernel) + ", chunk " + std::to_string(chunk));
            EXPECT_TRUE(SameEvents(decodeRecording(r, body, chunk), reference));
        }
    }
    evt3::useKernel(evt3::bestKernel());
}

INSTANTIATE_TEST_SUITE_P(EVT3Decoder, RealRecording,
                         ::testing::Values(Recording{"evt3/evt3_sample.raw", 1280, 720, 219596, 0, 0, 0, 0, 0, 0},
                                           Recording{"evt3/evt3_pedestrians_small_orig.raw", 1280, 720, 5000, 0, 0, 0,
                                                     0, 0, 0},
                                           Recording{"evt3/evt3_trigger_ros_bag.evenheader.raw", 1280, 720, 82469, 2,
                                                     1222326831810, 42078718, 31656267, 41439, 29096982},
                                           Recording{"evt3/evt3_trigger_ros_bag.oddheader.raw", 1280, 720, 82469, 2,
                                                     1222326831810, 42078718, 31656267, 41439, 29096982}),
                         [](const ::testing::TestParamInfo<Recording>& info) { return std::to_string(info.index); });

TEST(EVT3Decoder, PeriodicTriggersAlternateEvery500MicrosecondsInEveryKernel) {
    const char* file = "evt3/evt3_triggers_ros_bag_640x480.raw";
    ORVANE_REQUIRE_SHARED_DATA(file);
    const Bytes body = readBody(file);
    Collector reference;
    for (int kernel = 0; evt3::useKernel(static_cast<evt3::Kernel>(kernel)); ++kernel) {
        SCOPED_TRACE("kernel " + std::to_string(kernel));
        EVT3Decoder decoder(640, 480);
        Collector got;
        got.attach(decoder);
        decoder.decodeBuffer(body);
        EXPECT_EQ(decoder.getDroppedEventCount(), 0u);
        // The first kernel supplies the reference for the others. The checks after the loop then
        // read it once, since the others were found to give the same events and order.
        if (kernel == 0) {
            reference = got;
            continue;
        }
        EXPECT_TRUE(SameEvents(got.events, reference.events));
        EXPECT_EQ(got.order, reference.order);
    }
    evt3::useKernel(evt3::bestKernel());
    const auto& triggers = reference.triggers;
    // Also fails when no kernel ran and the reference stayed empty, in which case the loop below
    // would check nothing.
    ASSERT_GT(triggers.size(), 4000u);
    for (size_t i = 0; i < triggers.size(); ++i) {
        ASSERT_EQ(triggers[i].id, 6u);
        // The first trigger has no predecessor to compare with.
        if (i == 0) continue;
        ASSERT_NE(triggers[i].polarity, triggers[i - 1].polarity) << i;
        ASSERT_EQ(triggers[i].timestamp - triggers[i - 1].timestamp, 500u) << i;
    }
}

}  // namespace
}  // namespace orvane
