// Seeks by time and cuts on recordings whose times step up by less than 4096 µs inside one
// TIME_HIGH, so that a TIME_HIGH word (which keeps the previous TIME_LOW until the next one)
// seems to reach later times than its events have, and whose chunk boundaries fall inside runs
// of events of one time, so that events at a bookmark's time lie before it.

#include <functional>
#include <random>

#include "ReaderTestUtil.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using testing::TempDir;

// Builds one synthetic recording and keeps its event list as the reference against which a file
// reader's time seeks and time cuts are checked. Each test writes that recording to its own
// directory, loads it, and first confirms that a plain decode gives the same events. The parameter
// then turns the loaded fixture into a list of times: one test seeks to each of them, the other
// cuts between neighbours. Both take their expected answer from a binary search over the event
// list, so they depend on that list staying sorted by time.
constexpr uint64_t kStart = 50'000'000;

// Groups of 200 events at one time on five rows, 1 to 1500 µs apart: about 4.5 chunks.
testing::Recording runsOfOneTime() {
    // The fixed seed gives the same events on every run. They total 1440 * 5 * 40 = 288000, and x
    // peaks at 399 + 39 * 20 = 1179.
    std::mt19937 rng(21);
    DvsFileInfo info;
    info.dvsStartTimestamp = kStart;
    std::vector<Event2D> events;
    uint64_t t = kStart + 10;
    // The step is at least 1, so no two groups share a time and the list stays sorted.
    for (int group = 0; group < 1440; ++group, t += 1 + rng() % 1500) {
        for (int row = 0; row < 5; ++row) {
            const auto y = static_cast<uint16_t>(rng() % 720);
            const auto polarity = static_cast<uint8_t>(rng() % 2);
            for (uint16_t i = 0, x = static_cast<uint16_t>(rng() % 400); i < 40; ++i, x += 20) {
                events.push_back(Event2D{x, y, polarity, t});
            }
        }
    }
    testing::Recording r;
    r.info = info;
    r.header = generateDvsFileHeader(info);
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    encoder.encode(events);
    r.body = encoder.takeBytes();
    // Moved only after encoding, which still reads the vector.
    r.events = std::move(events);
    return r;
}

struct Fixture {
    testing::Recording recording;
    testing::Decoded decoded;
    BookmarkMap bookmarks;
    uint64_t start = 0, end = 0;

    std::vector<uint64_t> groupTimes() const {
        std::vector<uint64_t> times;
        for (const Event2D& e : recording.events) {
            if (times.empty() || times.back() != e.timestamp) times.push_back(e.timestamp);
        }
        return times;
    }
    // Index of the first event with a time of at least t, which is also the number of events
    // before t. Inside a group's time it gives the group's first event, and past the last event it
    // gives events.size().
    size_t firstEventAtOrAfter(uint64_t t) const {
        const auto& events = recording.events;
        return static_cast<size_t>(
            std::lower_bound(events.begin(), events.end(), t,
                             [](const Event2D& e, uint64_t time) { return e.timestamp < time; }) -
            events.begin());
    }
};

// The times come from a function because bookmarks, start and end are known only once SetUp has
// loaded the recording, after the parameters are listed.
struct TimeCase {
    const char* name;
    std::function<std::vector<uint64_t>(const Fixture&)> times;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name for the parameter.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

// Takes indices 0, n, 2n and so on, so n must not be 0. With 1440 groups and n = 37 the last index
// is 1406, giving 39 times.
std::vector<uint64_t> everyNth(const std::vector<uint64_t>& all, size_t n, uint64_t offset) {
    std::vector<uint64_t> picked;
    for (size_t i = 0; i < all.size(); i += n) picked.push_back(all[i] + offset);
    return picked;
}

const std::vector<TimeCase>& timeCases() {
    static const std::vector<TimeCase> cases = {
        {"BookmarkKeys",
         [](const Fixture& f) {
             std::vector<uint64_t> keys;
             for (const auto& entry : f.bookmarks) keys.push_back(entry.first);
             return keys;
         }},
        // Around the first group of a TIME_HIGH: its first microseconds, and just after the
        // group, below the previous group's TIME_LOW that the TIME_HIGH word still holds.
        {"InsideANewTimeHigh",
         [](const Fixture& f) {
             std::vector<uint64_t> times;
             uint64_t previous = 0;
             for (uint64_t t : f.groupTimes()) {
                 const uint64_t high = t & ~uint64_t{0xFFF};
                 // Picks a group that is the first in its 4096 µs block but not on the block's
                 // edge. With a previous group at 50003900 and t = 50004000, high is 50003968, so
                 // the times are 50003968, 50003969 and 50004001. Three are added at once, so the
                 // limit of 90 means 30 groups.
                 if (high > previous && high > f.start && high < t && times.size() < 90) {
                     times.insert(times.end(), {high, high + 1, t + 1});
                 }
                 previous = t;
             }
             return times;
         }},
        {"GroupTimes", [](const Fixture& f) { return everyNth(f.groupTimes(), 37, 0); }},
        {"BetweenGroups", [](const Fixture& f) { return everyNth(f.groupTimes(), 41, 1); }},
        {"StartAndEnd",
         [](const Fixture& f) {
             return std::vector<uint64_t>{f.start, f.start + 1, f.end - 1, f.end};
         }},
    };
    return cases;
}

class TimeSeek : public ::testing::TestWithParam<TimeCase> {
protected:
    static void SetUpTestSuite() {
        // The recording is generated once for the suite, while SetUp fills the other members again
        // before each test.
        fixture = new Fixture;
        fixture->recording = runsOfOneTime();
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }

    void SetUp() override {
        Fixture& f = *fixture;
        f.recording.write(raw);
        reader = testing::loadReader(raw);
        reader->getStartTimeStamp(f.start);
        reader->getEndTimeStamp(f.end);
        f.bookmarks = testing::writtenIndex(dir.file("rec.ovmark.tmp")).bookmarks;
        f.decoded = testing::decodeContinuously(f.recording.body, f.start);
        ASSERT_EQ(f.decoded.events, f.recording.events);
        // The fixture does what it is for: bookmarks with events of their own time before them.
        size_t split = 0;
        // An event count above the index of the first event at the key means part of that group
        // precedes the bookmark. For a group starting at index 64000, a count of 64100 leaves 100
        // of its events before it.
        for (const auto& [key, bookmark] : f.bookmarks) split += bookmark.eventCount > f.firstEventAtOrAfter(key);
        ASSERT_GE(split, 2u);
    }

    static Fixture* fixture;
    TempDir dir;
    // Initialized from dir, so it must be declared after it.
    const std::string raw = dir.file("rec.raw");
    std::unique_ptr<RawFileReader> reader;
};

Fixture* TimeSeek::fixture = nullptr;

TEST_P(TimeSeek, NextEventIsTheFirstAtOrAfterTheTime) {
    const Fixture& f = *fixture;
    for (uint64_t t : GetParam().times(f)) {
        SCOPED_TRACE(::testing::Message() << "t " << t);
        ASSERT_TRUE(reader->seekTime(t));
        const size_t first = f.firstEventAtOrAfter(t);
        // Checked before getNEvents, because reading moves the position.
        EXPECT_EQ(reader->getCurrentPosEventNum(), first);
        const auto next = reader->getNEvents(1);
        if (first == f.recording.events.size()) {
            EXPECT_TRUE(next->empty());
        } else {
            ASSERT_EQ(next->size(), 1u);
            EXPECT_EQ(next->front(), f.recording.events[first]);
        }
    }
}

TEST_P(TimeSeek, CutHoldsExactlyTheEventsOfItsInterval) {
    const Fixture& f = *fixture;
    std::vector<uint64_t> times = GetParam().times(f);
    // Sorting keeps a <= b, without which the iterator range for the expected events could run
    // backwards.
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        const uint64_t a = times[i], b = times[i + 1];
        SCOPED_TRACE(::testing::Message() << "cut " << a << " to " << b);
        // The interval is half-open: events at a belong to the cut, events at b do not. Equal
        // neighbours therefore expect nothing.
        const std::vector<Event2D> expected(f.recording.events.begin() + f.firstEventAtOrAfter(a),
                                            f.recording.events.begin() + f.firstEventAtOrAfter(b));
        const std::string cut = dir.file("cut" + std::to_string(i) + ".raw");
        // A refused cut is accepted only when the interval holds no events.
        if (!reader->extractEventData(a, b, cut)) {
            EXPECT_TRUE(expected.empty());
            continue;
        }
        const auto cutReader = testing::loadReader(cut);
        EXPECT_EQ(testing::readAllByCount(*cutReader, 100'000), expected);
        std::filesystem::remove(cut);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeSeek, ::testing::ValuesIn(timeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
