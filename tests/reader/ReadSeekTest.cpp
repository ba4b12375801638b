/*
 * Checks reading and seeking of RawFileReader against a reference: the recording's body decoded
 * once from front to back. The main fixture writes a generated recording, loads it, which also
 * writes the index, and takes the bookmarks from that index to aim seeks at their edges. Each seek
 * is followed by a read that must continue the reference from the reader's own event number, so a
 * wrong position and a wrongly restored decoder state both show. Further tests build streams by
 * hand where a row is stated far back or not at all, and cover loading, trigger callbacks and the
 * factory.
 */
#include <random>

#include "LogCapture.h"
#include "ReaderTestUtil.h"
#include "orvane/DvsFileReader.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using testing::TempDir;

// Texts the reader logs at level 3 from its read calls. The tests count exact matches, so a
// changed wording fails them.
constexpr const char* kTooMany = "Requested number of events exceeds total number of events.";
constexpr const char* kBeforeStart = "Requested interval is before start timestamp.";
constexpr const char* kPastEnd = "Current read pos exceeds end timestamp.";
constexpr const char* kExceedsEnd = "Requested interval exceeds end timestamp.";

struct RecordingCase {
    const char* name;
    testing::RecordingSpec spec;
};

void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

// The header start may lie before the first event, as with 999'000 and 1'000'000: the first
// millisecond is then empty, and position 0 has a time of its own, apart from that of event 0.
testing::RecordingSpec spec(uint64_t headerStart, uint64_t first, uint64_t duration, size_t groups,
                            Evt3Encoder::Mode mode = Evt3Encoder::Mode::Vector) {
    testing::RecordingSpec s;
    s.headerStart = headerStart;
    s.firstEventTime = first;
    s.duration = duration;
    s.groups = groups;
    s.mode = mode;
    s.triggerEvery = 997;
    return s;
}

const std::vector<RecordingCase>& recordingCases() {
    // The last recording runs from 16'700'000 to about 61'700'000 and so passes multiples of 2^24
    // at 16'777'216, 33'554'432 and 50'331'648.
    static const std::vector<RecordingCase> cases = {
        {"VectorWords", spec(999'000, 1'000'000, 3'000'000, 60'000)},
        {"SingleEventWords", spec(20'000'000, 20'000'000, 2'000'000, 40'000, Evt3Encoder::Mode::Single)},
        // 45 s from just before a wrap of the 24-bit clock, start taken from the first TIME_HIGH.
        {"LongerThanTwoWraps", spec(0, 16'700'000, 45'000'000, 50'000)},
    };
    return cases;
}

class ReadAndSeek : public ::testing::TestWithParam<RecordingCase> {
protected:
    void SetUp() override {
        recording = testing::makeRecording(GetParam().spec);
        recording.write(dir.file("rec.raw"));
        reader = testing::loadReader(dir.file("rec.raw"));
        reader->getStartTimeStamp(start);
        reader->getEndTimeStamp(end);
        reader->getMaxEvents(maxEvents);
        dataStart = recording.header.size();
        // The index file exists only once loadReader has run, so this cannot move above the load.
        bookmarks = testing::writtenIndex(dir.file("rec.ovmark.tmp")).bookmarks;
        // The start comes from the reader and not from the spec, because the header of the longest
        // recording gives 0.
        decoded = testing::decodeContinuously(recording.body, start);
        // The reference is itself checked against the events that were encoded. A failure here
        // ends SetUp and the test body is not run.
        ASSERT_EQ(decoded.events, recording.events);
        ASSERT_EQ(maxEvents, recording.events.size());
    }

    // The next `n` events must be the continuous decode's from the reader's event number on.
    void expectContinuousFromHere(size_t n = 3000) {
        // Taken before the read, which moves the event number on.
        const uint64_t from = reader->getCurrentPosEventNum();
        // A failed seekNEvents can leave a number beyond the last event, and the unsigned
        // subtraction below would then wrap.
        ASSERT_LE(from, decoded.events.size());
        const auto events = reader->getNEvents(n);
        // Near the end fewer events are left: 10 before the end, a request for 3000 has to give
        // 10.
        const size_t count = std::min<size_t>(n, decoded.events.size() - from);
        ASSERT_EQ(events->size(), count);
        EXPECT_TRUE(std::equal(events->begin(), events->end(), decoded.events.begin() + from)) << "from " << from;
    }

    size_t seekTimeWord(uint64_t t) const { return testing::seekTimeWord(decoded, bookmarks, dataStart, t); }

    // The events of these recordings never step back in time: the first at or after t.
    size_t firstEventAtOrAfter(uint64_t t) const {
        const auto it = std::lower_bound(decoded.events.begin(), decoded.events.end(), t,
                                         [](const Event2D& e, uint64_t time) { return e.timestamp < time; });
        return static_cast<size_t>(it - decoded.events.begin());
    }

    // Event words and others share one list of running counts. With counts 0, 0, 12, 12, 24 and n
    // = 12, upper_bound stops at index 4 and the result is word 3, which holds events 12 to 23;
    // word 2 has the same count but adds no event.
    size_t wordHoldingEvent(uint64_t n) const {
        // The last word with fewer than n + 1 events before it.
        const auto it = std::upper_bound(decoded.eventsBeforeWord.begin(), decoded.eventsBeforeWord.end(), n);
        // The first count is 0, so upper_bound never returns begin() and the subtraction cannot
        // wrap.
        return static_cast<size_t>(it - decoded.eventsBeforeWord.begin()) - 1;
    }

    // The times reached at each multiple of 131072 body bytes. Words have two bytes, so the first
    // such piece ends with word 131072 / 2 - 1 = 65535. A body ending exactly on a multiple adds
    // no entry for its end.
    std::vector<uint64_t> chunkEndTimes() const {
        std::vector<uint64_t> times;
        for (size_t offset = 131072; offset < recording.body.size(); offset += 131072) {
            times.push_back(decoded.reachedAfterWord[offset / 2 - 1]);
        }
        return times;
    }

    // Declared before the reader and so destroyed after it: the folder outlives the reader that
    // uses its files.
    TempDir dir;
    testing::Recording recording;
    testing::Decoded decoded;
    std::unique_ptr<RawFileReader> reader;
    unsigned long start = 0, end = 0, maxEvents = 0;
    uint64_t dataStart = 0;
    BookmarkMap bookmarks;
};

TEST_P(ReadAndSeek, CountReadsReturnEveryEventOnce) {
    for (unsigned long step : {1000ul, 77'777ul, 100'000ul}) {
        // Each step size starts over from the first event, and the log capture below is new in
        // each round, so its count belongs to that step alone.
        ASSERT_TRUE(reader->seekNEvents(0));
        testing::LogCapture log;
        EXPECT_EQ(testing::readAllByCount(*reader, step), decoded.events) << step;
        EXPECT_EQ(reader->getCurrentPosEventNum(), maxEvents);
        // After the last event the time stands one past it, so a time window from there would not
        // return it again.
        EXPECT_EQ(reader->getCurrentPosTimeStamp(), decoded.events.back().timestamp + 1);
        EXPECT_GE(log.count(3, kTooMany), 1u);
    }
}

// Windows are half-open, from up to but not including from + dt. The time moves on by dt even when
// a window holds nothing, as the first one of 1000 from 999'000, where events begin at 1'000'000.
TEST_P(ReadAndSeek, TimeWindowsReturnEveryEventOnceEachInItsWindow) {
    for (unsigned long dt : {1000ul, 33'333ul, 5'000'000ul}) {
        ASSERT_TRUE(reader->seekTime(start));
        std::vector<Event2D> all;
        uint64_t events = 0;
        while (!reader->reachedEndOfEvents()) {
            const uint64_t from = reader->getCurrentPosTimeStamp();
            const auto window = reader->getNTimeEvents(dt);
            for (const Event2D& e : *window) {
                ASSERT_GE(e.timestamp, from);
                ASSERT_LT(e.timestamp, from + dt);
            }
            events += window->size();
            EXPECT_EQ(reader->getCurrentPosEventNum(), events);
            EXPECT_EQ(reader->getCurrentPosTimeStamp(), from + dt);
            all.insert(all.end(), window->begin(), window->end());
        }
        EXPECT_EQ(all, decoded.events) << dt;
    }
}

TEST_P(ReadAndSeek, WindowsAtTheEndAndBeforeTheStart) {
    // The window of 100 from here reaches end + 90. It returns what is left, logs once and still
    // moves the time the full 100; the window after it starts past the end and logs the other
    // message.
    ASSERT_TRUE(reader->seekTime(end - 10));
    testing::LogCapture log;
    const auto last = reader->getNTimeEvents(100);
    EXPECT_EQ(log.count(3, kExceedsEnd), 1u);
    ASSERT_FALSE(last->empty());
    EXPECT_EQ(last->back(), decoded.events.back());
    EXPECT_EQ(reader->getCurrentPosTimeStamp(), end + 90);
    EXPECT_TRUE(reader->reachedEndOfEvents());
    EXPECT_TRUE(reader->getNTimeEvents(100)->empty());
    EXPECT_EQ(log.count(3, kPastEnd), 1u);
    EXPECT_EQ(reader->getCurrentPosEventNum(), maxEvents);

    // A seek that fails still sets the time that is reported, but not the place reading goes on
    // from.
    EXPECT_FALSE(reader->seekTime(start - 1));
    EXPECT_EQ(reader->getCurrentPosTimeStamp(), start - 1);
    // Puts the read position at the start before the failing seek is repeated, so that the event
    // number of 0 and the full read below can be expected.
    ASSERT_TRUE(reader->seekTime(start));
    EXPECT_FALSE(reader->seekTime(start - 1));
    EXPECT_TRUE(reader->getNTimeEvents(0)->empty());
    EXPECT_EQ(log.count(3, kBeforeStart), 1u);
    EXPECT_EQ(reader->getCurrentPosEventNum(), 0u);
    // The read position stayed at the start: the next windows go on from there.
    EXPECT_EQ(testing::readAllByTime(*reader, 250'000), decoded.events);
}

TEST_P(ReadAndSeek, SeekTimeLandsOnTheFirstWordReachingTheTime) {
    std::vector<uint64_t> targets = chunkEndTimes();
    for (const auto& [key, bookmark] : bookmarks) {
        // Just before, at and just after each bookmark, where picking the neighbouring bookmark
        // would show.
        targets.insert(targets.end(), {key - 1, key, key + 1});
    }
    // A fixed seed, so that a failing target comes back in the next run.
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) targets.push_back(start + rng() % (end - start));
    // Backwards, so that no read before a seek happens to end where it lands.
    std::sort(targets.rbegin(), targets.rend());
    for (uint64_t t : targets) {
        // Drops neighbours of bookmarks that fall outside the recording; those seeks would fail by
        // design.
        if (t < start || t > end) continue;
        SCOPED_TRACE(::testing::Message() << "t " << t);
        ASSERT_TRUE(reader->seekTime(t));
        const size_t word = seekTimeWord(t);
        // A time that no word reaches gives a word index past the list, and all events then lie
        // before it.
        const uint64_t eventsBefore =
            word < decoded.eventsBeforeWord.size() ? decoded.eventsBeforeWord[word] : maxEvents;
        EXPECT_EQ(reader->getCurrentPosEventNum(), eventsBefore);
        // The same number found a second way, by event time alone: the landing word leaves out no
        // event at or after t and brings in none before it.
        EXPECT_EQ(eventsBefore, firstEventAtOrAfter(t));
        // The time is the one asked for, not that of the next event.
        EXPECT_EQ(reader->getCurrentPosTimeStamp(), t);
        expectContinuousFromHere();
    }
}

TEST_P(ReadAndSeek, SeekNEventsLandsOnTheWordHoldingTheEvent) {
    std::vector<uint64_t> targets = {1, 2, 3, maxEvents - 1, maxEvents};
    for (const auto& [key, bookmark] : bookmarks) {
        // For a bookmark with a count of 0 the last value wraps to a huge number, which the range
        // check in the loop drops.
        targets.insert(targets.end(), {bookmark.eventCount, bookmark.eventCount + 1ull, bookmark.eventCount - 1ull});
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 20; ++i) targets.push_back(rng() % maxEvents);
    for (uint64_t n : targets) {
        // 0 is tested after the loop because its expected time is the recording's start, not the
        // time of event 0.
        if (n == 0 || n > maxEvents) continue;
        SCOPED_TRACE(::testing::Message() << "n " << n);
        ASSERT_TRUE(reader->seekNEvents(n));
        // Seeking to the very end is allowed, but there is no events[n] to compare with, so this
        // case stops here.
        if (n == maxEvents) {
            EXPECT_EQ(reader->getCurrentPosEventNum(), maxEvents);
            EXPECT_TRUE(reader->getNEvents(10)->empty());
            continue;
        }
        const size_t word = wordHoldingEvent(n);
        // The seek goes to the start of a word, not into it: if a vector word holds events 96 to
        // 107, a seek to 100 reports 96.
        EXPECT_EQ(reader->getCurrentPosEventNum(), decoded.eventsBeforeWord[word]);
        EXPECT_LE(reader->getCurrentPosEventNum(), n);
        EXPECT_EQ(reader->getCurrentPosTimeStamp(), decoded.events[n].timestamp);
        expectContinuousFromHere();
    }
    ASSERT_TRUE(reader->seekNEvents(0));
    EXPECT_EQ(reader->getCurrentPosEventNum(), 0u);
    EXPECT_EQ(reader->getCurrentPosTimeStamp(), start);
    expectContinuousFromHere();
}

TEST_P(ReadAndSeek, SeeksOutsideTheRangeFailAndSetTheIndicators) {
    // Leaves the event number at 10 and keeps the reader's result vector, to tell it from the ones
    // that failed calls return.
    const auto previous = reader->getNEvents(10);
    testing::LogCapture log;
    EXPECT_FALSE(reader->seekTime(end + 1));
    EXPECT_EQ(reader->getCurrentPosTimeStamp(), end + 1);
    // Each failed seek changes its own indicator only: the time seek leaves the event number at
    // 10, and the event seek below leaves the time at end + 1.
    EXPECT_EQ(reader->getCurrentPosEventNum(), 10u);
    EXPECT_FALSE(reader->seekNEvents(maxEvents + 1));
    EXPECT_EQ(reader->getCurrentPosEventNum(), maxEvents + 1);
    EXPECT_EQ(reader->getCurrentPosTimeStamp(), end + 1);
    EXPECT_TRUE(reader->getNEvents(5)->empty());
    EXPECT_EQ(log.count(3, kTooMany), 1u);
    // All four calls run before the loop starts. When the seek part fails they return an empty
    // vector that is not the reader's own, and log nothing, so the single record from
    // getNEvents(5) remains the only one.
    for (const auto& failed :
         {reader->getNEventsGivenStartTimeStamp(end + 1, 5), reader->getNEventsGivenStartEvent(maxEvents + 1, 5),
          reader->getNTimeEventsGivenStartTimeStamp(start - 1, 5),
          reader->getNTimeEventsGivenStartEvent(maxEvents + 1, 5)}) {
        EXPECT_TRUE(failed->empty());
        EXPECT_NE(failed, previous);
    }
    EXPECT_EQ(log.records().size(), 1u) << "seeks fail without a message";
}

TEST_P(ReadAndSeek, CombinedOperationsSeekThenRead) {
    const uint64_t k = maxEvents / 3;
    // Compared before the next read, because the reader refills one result vector and byEvent
    // would then show other events.
    const auto byEvent = reader->getNEventsGivenStartEvent(k, 500);
    const uint64_t from = decoded.eventsBeforeWord[wordHoldingEvent(k)];
    EXPECT_TRUE(std::equal(byEvent->begin(), byEvent->end(), decoded.events.begin() + from));
    const uint64_t t = start + (end - start) / 2;
    const auto byTime = reader->getNTimeEventsGivenStartTimeStamp(t, 1000);
    const uint64_t first = decoded.eventsBeforeWord[seekTimeWord(t)];
    ASSERT_FALSE(byTime->empty());
    EXPECT_EQ(byTime->front(), decoded.events[first]);
    EXPECT_LT(byTime->back().timestamp, t + 1000);
    // A window of length 0 seeks without consuming: the single event read next is still the first
    // of the word that holds event k.
    const auto windowAfterEvent = reader->getNTimeEventsGivenStartEvent(k, 0);
    EXPECT_TRUE(windowAfterEvent->empty());
    EXPECT_EQ(reader->getNEvents(1)->front(), decoded.events[from]);
    EXPECT_EQ(reader->getNEventsGivenStartTimeStamp(t, 1)->front(), decoded.events[first]);
}

TEST_P(ReadAndSeek, TriggerCallbacksSeeEveryTriggerReadInStreamOrder) {
    std::vector<EventTriggerIn> seen;
    reader->addTriggerInCallback([&](EventTriggerIn t) { seen.push_back(t); });
    // Loading may already have put triggers in the list, while the callback added after it sees
    // just those of the reads. The comparison below therefore skips this many entries.
    const auto afterBuild = reader->getTriggerList();
    testing::readAllByCount(*reader, 100'000);
    EXPECT_EQ(seen, recording.triggers);
    auto list = reader->getTriggerList();
    ASSERT_EQ(list.size(), afterBuild.size() + recording.triggers.size());
    EXPECT_TRUE(std::equal(recording.triggers.begin(), recording.triggers.end(), list.begin() + afterBuild.size()));
    // Clearing the caller's copy must not touch the reader's list; clearTriggerList does that.
    list.clear();
    EXPECT_FALSE(reader->getTriggerList().empty());
    reader->clearTriggerList();
    EXPECT_TRUE(reader->getTriggerList().empty());
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReadAndSeek, ::testing::ValuesIn(recordingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two rows of N events each whose row is stated once (6 bytes per event): a seek deep into
// the first, made after reading the second, must still find the first row, however far back.
class RowStatedLongBefore : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RowStatedLongBefore, SeeksRestoreTheRowFromFarBack) {
    const uint64_t rowEvents = GetParam();
    TempDir dir;
    DvsFileInfo info;
    info.dvsStartTimestamp = 1'000'000;
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    std::vector<Event2D> events;
    uint64_t t = info.dvsStartTimestamp;
    for (uint16_t row : {100, 200}) {
        // Only this first event of a row goes through encode, which states the row.
        const Event2D first{0, row, 1, ++t};
        encoder.encode(&first, &first + 1);
        events.push_back(first);
        for (uint64_t i = 1; i < rowEvents; ++i) {
            encoder.encodeTime(++t);
            // Words appended by hand repeat no row. 0x2800 gives polarity 1, and x stays at or
            // below 1279, so it fits in the low 11 bits and leaves that bit alone.
            encoder.appendWord(static_cast<uint16_t>(0x2800 | (i % 1280)));
            // Each event has a time of its own, so a seek to events[n].timestamp lands on event n
            // exactly.
            events.push_back(Event2D{static_cast<uint16_t>(i % 1280), row, 1, t});
        }
    }
    testing::Recording recording{info, generateDvsFileHeader(info), encoder.takeBytes(), events, {}};
    recording.write(dir.file("rows.raw"));
    const auto reader = testing::loadReader(dir.file("rows.raw"));
    ASSERT_EQ(testing::readAllByCount(*reader, 100'000), events);
    // With 40'000 events per row this is event 79'000. Reading there before each seek leaves the
    // decoder on row 200, so a row that was not restored gives wrong events.
    const uint64_t inSecondRow = 2 * rowEvents - 1000;
    // For 40'000 these are 39'999, 20'000, 35'000, 60'000 and 1'000. The read of 1000 from the
    // first one crosses into the second row after a single event.
    for (uint64_t n : {rowEvents - 1, rowEvents / 2, rowEvents * 7 / 8, rowEvents * 3 / 2, rowEvents / 40}) {
        SCOPED_TRACE(::testing::Message() << "n " << n);
        ASSERT_TRUE(reader->seekNEvents(inSecondRow));
        reader->getNEvents(500);
        ASSERT_TRUE(reader->seekNEvents(n));
        ASSERT_EQ(reader->getCurrentPosEventNum(), n);
        auto expectContinuous = [&] {
            const uint64_t from = reader->getCurrentPosEventNum();
            const auto read = reader->getNEvents(1000);
            ASSERT_EQ(read->size(), 1000u);
            EXPECT_TRUE(std::equal(read->begin(), read->end(), events.begin() + static_cast<std::ptrdiff_t>(from)));
        };
        expectContinuous();
        ASSERT_TRUE(reader->seekNEvents(inSecondRow));
        reader->getNEvents(500);
        ASSERT_TRUE(reader->seekTime(events[n].timestamp));
        expectContinuous();
    }
}

// 240 kB and 900 kB per row.
INSTANTIATE_TEST_SUITE_P(RowLengths, RowStatedLongBefore, ::testing::Values(40'000u, 150'000u));

// Events ahead of the first ADDR_Y lie on row 0 for a continuous decode, also when the reader
// comes back to them after decoding other rows.
TEST(StreamStart, EventsBeforeTheFirstRowStayOnTheInitialRowAfterSeeks) {
    TempDir dir;
    DvsFileInfo info;
    info.dvsStartTimestamp = 1'000'000;
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    // Time and two x words with no row before them: x 5 with polarity 0, then x 6 with polarity 1.
    encoder.encodeTime(1'000'010);
    encoder.appendWord(0x2005);
    encoder.appendWord(0x2806);
    std::vector<Event2D> events = {{5, 0, 0, 1'000'010}, {6, 0, 1, 1'000'010}};
    // Four events per microsecond on rows 300 to 699, none of them on row 0.
    for (uint64_t i = 0; i < 100'000; ++i) {
        events.push_back(
            Event2D{static_cast<uint16_t>(i % 1280), static_cast<uint16_t>(300 + i % 400), 1, 1'000'020 + i / 4});
    }
    // Skips the two events already written by hand.
    encoder.encode(events.data() + 2, events.data() + events.size());
    testing::Recording recording{info, generateDvsFileHeader(info), encoder.takeBytes(), events, {}};
    ASSERT_EQ(testing::decodeContinuously(recording.body, info.dvsStartTimestamp).events, events);
    recording.write(dir.file("start.raw"));
    const auto reader = testing::loadReader(dir.file("start.raw"));
    // The full read ends on row 699, so the seeks back have to restore row 0.
    EXPECT_EQ(testing::readAllByCount(*reader, 30'000), events);
    for (uint64_t n : {0u, 1u}) {
        ASSERT_TRUE(reader->seekNEvents(n));
        EXPECT_EQ(reader->getNEvents(1)->front(), events[n]) << n;
    }
    // Five microseconds after the start is still before the first event at 1'000'010, so the seek
    // leaves event 0 as the next one.
    ASSERT_TRUE(reader->seekTime(info.dvsStartTimestamp + 5));
    EXPECT_EQ(reader->getNEvents(1)->front(), events[0]);
}

class ReaderLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        recording = testing::makeRecording(spec(999'000, 1'000'000, 500'000, 5'000));
        recording.write(path);
    }
    TempDir dir;
    const std::string path = dir.file("rec.raw");
    testing::Recording recording;
};

TEST_F(ReaderLifecycle, UnloadedReaderGivesZerosAndDefaults) {
    RawFileReader reader(path);
    // Set to 1 before each getter, so that a call that returned true without writing would be
    // noticed.
    unsigned long value = 1;
    EXPECT_TRUE(reader.getStartTimeStamp(value));
    EXPECT_EQ(value, 0u);
    value = 1;
    EXPECT_TRUE(reader.getEndTimeStamp(value));
    EXPECT_EQ(value, 0u);
    value = 1;
    EXPECT_TRUE(reader.getMaxEvents(value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(reader.getWidth(), 1280);
    EXPECT_EQ(reader.getHeight(), 720);
    EXPECT_FALSE(reader.reachedEndOfEvents());
    EXPECT_TRUE(reader.getTriggerList().empty());
    EXPECT_TRUE(reader.getNEvents(10)->empty());
    EXPECT_FALSE(reader.seekTime(0));
    EXPECT_FALSE(reader.seekNEvents(0));
}

TEST_F(ReaderLifecycle, MissingFileFailsWithoutAMessage) {
    testing::LogCapture log;
    RawFileReader reader(dir.file("missing.raw"));
    EXPECT_FALSE(reader.loadFile());
    EXPECT_TRUE(log.records().empty());
}

TEST_F(ReaderLifecycle, LoadSucceedsOnceAndASecondLoadChangesNothing) {
    testing::LogCapture log;
    RawFileReader reader(path);
    ASSERT_TRUE(reader.loadFile());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Loading raw file...", "Loading raw file succeeded."}));
    EXPECT_FALSE(reader.reachedEndOfEvents());
    EXPECT_EQ(reader.getCurrentPosEventNum(), 0u);
    EXPECT_EQ(reader.getCurrentPosTimeStamp(), 999'000u);
    const auto first = reader.getNEvents(100);
    // The second load returns false but leaves the reader loaded and in place: the next read goes
    // on with event 100.
    EXPECT_FALSE(reader.loadFile());
    unsigned long maxEvents = 0;
    reader.getMaxEvents(maxEvents);
    EXPECT_EQ(maxEvents, recording.events.size());
    const auto next = reader.getNEvents(100);
    // Compares the pointers. The contents that first pointed to have been replaced by this read.
    EXPECT_EQ(next, first) << "one result vector, refilled";
    EXPECT_EQ(next->front(), recording.events[100]);
}

TEST_F(ReaderLifecycle, ZeroEventsReadKeepsTheChunkForLater) {
    const auto reader = testing::loadReader(path);
    EXPECT_TRUE(reader->getNEvents(0)->empty());
    EXPECT_EQ(reader->getCurrentPosEventNum(), 0u);
    EXPECT_EQ(testing::readAllByCount(*reader, 333), recording.events);
}

TEST_F(ReaderLifecycle, HeaderWithoutSizesReportsTheDefaultSize) {
    testing::writeText(dir.file("plain.raw"), "% evt 3.0\n% end\n");
    // Appends the body of the generated recording behind a header that states neither sizes nor a
    // start time. Its events lie around 1'000'000 to 1'500'000, below the first wrap at 2^24, so
    // their times come out the same without a start.
    std::ofstream(dir.file("plain.raw"), std::ios::app | std::ios::binary)
        .write(reinterpret_cast<const char*>(recording.body.data()),
               static_cast<std::streamsize>(recording.body.size()));
    const auto reader = testing::loadReader(dir.file("plain.raw"));
    DvsFileInfo info;
    // Values other than the defaults, to show that getFileInfo overwrites the fields and does not
    // merge them.
    info.width = 1;
    info.serialNumber = "x";
    EXPECT_TRUE(reader->getFileInfo(info));
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 720);
    EXPECT_EQ(info.serialNumber, "");
    EXPECT_EQ(reader->getWidth(), 1280);
    EXPECT_EQ(reader->getHeight(), 720);
    EXPECT_EQ(testing::readAllByCount(*reader, 100'000), recording.events);
}

// Works on a reader that was never loaded. After id 0 is removed the next id is 2, so an id kept
// by a caller cannot come to mean another callback.
TEST_F(ReaderLifecycle, TriggerCallbackIdsCountUpAndAreNotReused) {
    RawFileReader reader(path);
    EXPECT_EQ(reader.addTriggerInCallback([](EventTriggerIn) {}), 0u);
    EXPECT_EQ(reader.addTriggerInCallback([](EventTriggerIn) {}), 1u);
    EXPECT_TRUE(reader.removeTriggerInCallback(0));
    EXPECT_FALSE(reader.removeTriggerInCallback(0));
    EXPECT_FALSE(reader.removeTriggerInCallback(7));
    EXPECT_EQ(reader.addTriggerInCallback([](EventTriggerIn) {}), 2u);
}

TEST(FileReaderFactory, AcceptsOnlyTheRawSuffix) {
    // The path has to end in exactly .raw: upper case, a further suffix, a trailing slash or .raw
    // in a folder name do not count, while a bare .raw does.
    for (const char* path : {"", "rec", "rec.RAW", "rec.raw.tmp", "x.mp4", "dir.raw/file", "rec.raw/"}) {
        EXPECT_EQ(DvsFileReader::createFileReader(path), nullptr) << path;
    }
    for (const char* path : {"rec.raw", "a.b.raw", ".raw", "/tmp/x/rec.raw"}) {
        // The returned owner is a temporary that lives to the end of the full expression, so the
        // raw pointer is still valid in the cast and the comparison.
        EXPECT_NE(dynamic_cast<RawFileReader*>(DvsFileReader::createFileReader(path).get()), nullptr) << path;
    }
}

}  // namespace
}  // namespace orvane
