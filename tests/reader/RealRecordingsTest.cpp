/*
 * Runs RawFileReader over real EVT3 recordings and compares what it returns with documented totals
 * and with one continuous decode of the same body. For each recording the fixture loads a private
 * copy and builds that decode, which then serves as the reference for sequential reads, random
 * seeks and time seeks. The random targets come from fixed seeds, so a failing step can be
 * repeated. A separate test checks that EVT2 files are refused with an exact message.
 */
#include <random>

#include "FileReader/RawFileHeader.h"
#include "ReaderTestUtil.h"
#include "TestData.h"

namespace orvane {
namespace {

using testing::TempDir;

// Where the body of the raw file at `path` begins.
std::ptrdiff_t bodyStart(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    DvsFileInfo info;
    EXPECT_TRUE(parseRawFileHeader(in, info));
    // Relies on the parser leaving the stream on the first byte after the header; reading the
    // position before parsing would give 0.
    return static_cast<std::streamoff>(in.tellg());
}

struct Sums {
    uint64_t timestamps = 0, x = 0, y = 0, on = 0;
};

// The sums ignore order, so they cannot reveal swapped events; the comparison with the continuous
// decode covers that.
Sums sumsOf(const std::vector<Event2D>& events) {
    Sums s;
    for (const Event2D& e : events) {
        s.timestamps += e.timestamp;
        s.x += e.x;
        s.y += e.y;
        s.on += e.polarity != 0;
    }
    return s;
}

// A zero in events or triggers switches off only the check against the documented number; the
// comparison with the continuous decode still runs.
struct RealCase {
    const char* name;
    const char* file;
    uint64_t events;  // 0: not documented
    bool hasSums;
    size_t triggers;
    // How far a TIME_LOW word steps back inside one TIME_HIGH (before the events it stamps),
    // microseconds: a time seek can land that much early.
    uint64_t timeLowStepBack;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.file; }

// The documented facts of the shared recordings.
constexpr Sums kRosBagSums{1'222'326'831'810, 42'078'718, 31'656'267, 41'439};
// The sum over both triggers of the ROS bag recording. Each case with a nonzero trigger count is
// compared with it, so a case with other triggers needs its own sum.
constexpr uint64_t kRosBagTriggerTimeSum = 29'096'982;

const RealCase kRealCases[] = {
    {"Sample", "evt3/evt3_sample.raw", 219'596, false, 0, 11},
    {"Pedestrians", "evt3/evt3_pedestrians_small_orig.raw", 5'000, false, 0, 0},
    {"RosBagEvenHeader", "evt3/evt3_trigger_ros_bag.evenheader.raw", 82'469, true, 2, 0},
    {"RosBagOddHeader", "evt3/evt3_trigger_ros_bag.oddheader.raw", 82'469, true, 2, 0},
    {"PeriodicTriggers640x480", "evt3/evt3_triggers_ros_bag_640x480.raw", 0, false, 0, 0},
};

class RealRecording : public ::testing::TestWithParam<RealCase> {
protected:
    void SetUp() override {
        // Must precede the copy, because copy_file throws when the source does not exist.
        ORVANE_REQUIRE_SHARED_DATA(GetParam().file);
        // The index is written beside the raw file: work on a copy.
        std::filesystem::copy_file(testing::sharedDataPath(GetParam().file), path);
        reader = testing::loadReader(path);
        ASSERT_TRUE(reader);
        // The reference decode begins at the reader's own start time, so both stamp events from
        // the same base.
        unsigned long start = 0;
        reader->getStartTimeStamp(start);
        const auto bytes = testing::readBytes(path);
        decoded =
            testing::decodeContinuously(std::vector<uint8_t>(bytes.begin() + bodyStart(path), bytes.end()), start);
    }

    void expectDocumentedEvents(const std::vector<Event2D>& events) {
        if (GetParam().events != 0) {
            EXPECT_EQ(events.size(), GetParam().events);
        }
        if (GetParam().hasSums) {
            const Sums s = sumsOf(events);
            EXPECT_EQ(s.timestamps, kRosBagSums.timestamps);
            EXPECT_EQ(s.x, kRosBagSums.x);
            EXPECT_EQ(s.y, kRosBagSums.y);
            EXPECT_EQ(s.on, kRosBagSums.on);
        }
        EXPECT_EQ(events, decoded.events);
    }

    // Declaration order matters: path is initialised from dir, and reader is destroyed before dir.
    TempDir dir;
    const std::string path = dir.file("recording.raw");
    std::unique_ptr<RawFileReader> reader;
    testing::Decoded decoded;
};

TEST_P(RealRecording, SequentialReadsByCountAndByTimeGiveTheDocumentedEvents) {
    unsigned long maxEvents = 0;
    reader->getMaxEvents(maxEvents);
    if (GetParam().events != 0) {
        EXPECT_EQ(maxEvents, GetParam().events);
    }
    EXPECT_EQ(maxEvents, decoded.events.size());

    std::vector<EventTriggerIn> triggers;
    reader->addTriggerInCallback([&](EventTriggerIn t) { triggers.push_back(t); });
    expectDocumentedEvents(testing::readAllByCount(*reader, 100'000));
    // Checked before the second pass, because the callback stays registered and could append to
    // the same vector again.
    EXPECT_EQ(triggers, decoded.triggers);
    if (GetParam().triggers != 0) {
        ASSERT_EQ(triggers.size(), GetParam().triggers);
        uint64_t sum = 0;
        for (const auto& t : triggers) {
            EXPECT_EQ(t.id, 0);
            sum += t.timestamp;
        }
        EXPECT_EQ(sum, kRosBagTriggerTimeSum);
    }

    unsigned long start = 0;
    reader->getStartTimeStamp(start);
    // The first pass left the reader at the end, so the pass by time has to go back to the start.
    ASSERT_TRUE(reader->seekTime(start));
    expectDocumentedEvents(testing::readAllByTime(*reader, 10'000));
}

TEST_P(RealRecording, EventsAfterEverySeekEqualTheContinuousDecode) {
    unsigned long start = 0, end = 0, maxEvents = 0;
    reader->getStartTimeStamp(start);
    reader->getEndTimeStamp(end);
    reader->getMaxEvents(maxEvents);
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i) {
        const bool byTime = i % 2 == 0;
        // Both ranges include their upper bound, so a count target can equal maxEvents, where no
        // events are left to read.
        const uint64_t target = byTime ? start + rng() % (end - start + 1) : rng() % (maxEvents + 1);
        SCOPED_TRACE(::testing::Message() << (byTime ? "time " : "event ") << target);
        ASSERT_TRUE(byTime ? reader->seekTime(target) : reader->seekNEvents(target));
        // The comparison starts at the reported position, not the target, since a seek lands on a
        // whole word: if one vector word holds events 100 to 107, seeking event 103 lands on 100.
        const uint64_t from = reader->getCurrentPosEventNum();
        ASSERT_LE(from, decoded.events.size());
        const auto events = reader->getNEvents(2000);
        // Near the end fewer events remain: from 4'200 of 5'000, 800 are expected. Checking the
        // size first also keeps std::equal inside the decoded events.
        ASSERT_EQ(events->size(), std::min<uint64_t>(2000, decoded.events.size() - from));
        EXPECT_TRUE(std::equal(events->begin(), events->end(), decoded.events.begin() + from));
    }
}

// The events of these recordings never step back in time: after seekTime(t) every event before
// the read position is earlier than t and the next one is at or after t (but for what a TIME_LOW
// stepping back hides), and a cut of an interval that holds events is made.
TEST_P(RealRecording, TimeSeeksLandWhereTheRecordingReachesTheTime) {
    const auto& events = decoded.events;
    // The checks below look only at the two events around the landing position, which says
    // something about all the others only if the times are sorted.
    ASSERT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const Event2D& a, const Event2D& b) { return a.timestamp < b.timestamp; }));
    unsigned long start = 0, end = 0;
    reader->getStartTimeStamp(start);
    reader->getEndTimeStamp(end);
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {
        const uint64_t t = start + rng() % (end - start + 1);
        SCOPED_TRACE(::testing::Message() << "t " << t);
        ASSERT_TRUE(reader->seekTime(t));
        const uint64_t at = reader->getCurrentPosEventNum();
        ASSERT_LE(at, events.size());
        if (at > 0) {
            EXPECT_LT(events[at - 1].timestamp, t);
        }
        if (at < events.size()) {
            // The allowance is added on the left because subtracting it from an unsigned t could
            // wrap. With 11 microseconds, a seek to 5'000 may land on an event at 4'989.
            EXPECT_GE(events[at].timestamp + GetParam().timeLowStepBack, t);
        }
    }
    for (int i = 0; i < 40; ++i) {
        const uint64_t a = start + rng() % (end - start + 1);
        const bool holdsEvents = std::any_of(
            events.begin(), events.end(), [&](const Event2D& e) { return e.timestamp >= a && e.timestamp < a + 2000; });
        // Without events in the interval both ends may land on the same word, leaving nothing to
        // cut, so only intervals with events that finish by the end time must succeed.
        if (!holdsEvents || a + 2000 > end) continue;
        EXPECT_TRUE(reader->extractEventData(a, a + 2000, dir.file("cut.raw"))) << a;
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shared, RealRecording, ::testing::ValuesIn(kRealCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealRecordingEvt2, IsRejectedWithTheVersionMessage) {
    for (const char* file : {"evt2/evt2_sample.raw", "evt2/evt2_sparklers_orig.raw"}) {
        ORVANE_REQUIRE_SHARED_DATA(file);
        // A new directory per file, since copy_file throws if evt2.raw already exists.
        TempDir dir;
        std::filesystem::copy_file(testing::sharedDataPath(file), dir.file("evt2.raw"));
        RawFileReader reader(dir.file("evt2.raw"));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(reader.loadFile()) << file;
        // The whole captured text must match, so any additional output on stderr during loading
        // fails the test too.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error : detected non-EVT3 input file.''\n");
    }
}

}  // namespace
}  // namespace orvane
