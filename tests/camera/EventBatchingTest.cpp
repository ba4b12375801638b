/*
 * Checks how a stream of events is cut into batches by count or by time, and how a caller blocks
 * until a batch is handed over. Events collect in a filling batch; closing it moves it to the
 * ready slot and raises a hand-over counter, which the inspector reads. The first tests run on a
 * single thread and look at that state directly. The NextBatch tests put the blocking call on its
 * own thread and hand over, or wake, until it returns.
 */
#include "camera/EventBatching.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace orvane {

// Reads the private state of an EventBatch. It keeps only a reference, so the batch has to outlive
// it.
class EventBatchInspector {
public:
    explicit EventBatchInspector(EventBatch& batch) : batch(batch) {}
    uint64_t handOvers() {
        std::lock_guard<std::mutex> lock(batch.mutex);
        return batch.signals;
    }
    std::vector<Event2D> ready() {
        std::lock_guard<std::mutex> lock(batch.mutex);
        return batch.ready;
    }
    // Returns a reference without taking the lock, so use it only from the thread that adds the
    // events.
    const std::vector<Event2D>& filling() { return batch.filling; }
    // Notifies without raising the hand-over counter, which a waiter has to tell apart from a real
    // batch.
    void spuriousWakeUp() { batch.condition.notify_all(); }

private:
    EventBatch& batch;
};

namespace {

// Events whose x is their position in the stream, so batches are easy to compare.
std::vector<Event2D> events(std::initializer_list<uint64_t> timestamps, uint16_t firstX = 1) {
    std::vector<Event2D> out;
    uint16_t x = firstX;
    for (uint64_t t : timestamps) {
        out.push_back(Event2D{x++, 0, 1, t});
    }
    return out;
}

std::vector<Event2D> sequence(uint16_t firstX, size_t count) {
    std::vector<Event2D> out;
    for (size_t i = 0; i < count; ++i) {
        // x and timestamp carry the same number, so sequence(4, 3) gives 4, 5, 6 in both.
        out.push_back(Event2D{static_cast<uint16_t>(firstX + i), 0, 1, firstX + i});
    }
    return out;
}

std::vector<uint16_t> xs(const std::vector<Event2D>& batch) {
    std::vector<uint16_t> out;
    for (const Event2D& e : batch) {
        out.push_back(e.x);
    }
    return out;
}

std::vector<uint64_t> times(const std::vector<Event2D>& batch) {
    std::vector<uint64_t> out;
    for (const Event2D& e : batch) {
        out.push_back(e.timestamp);
    }
    return out;
}

// Passes the half-open pointer range that addByCount() expects; for an empty vector both ends are
// equal and nothing is added.
void addCount(EventBatch& batch, const std::vector<Event2D>& range, unsigned long n) {
    batch.addByCount(range.data(), range.data() + range.size(), n);
}

void addTime(EventBatch& batch, const std::vector<Event2D>& range, unsigned long t) {
    batch.addByTime(range.data(), range.data() + range.size(), t);
}

using X = std::vector<uint16_t>;
using T = std::vector<uint64_t>;

// A batch closes when an event arrives and finds it full. Event 5 hands over 1-4, and event 9
// hands over 5-8 and then starts the next batch alone.
TEST(CountBatching, ThreeRangesOfThreeGiveBatchesOfFour) {
    EventBatch batch;
    EventBatchInspector inspect(batch);
    addCount(batch, sequence(1, 3), 4);
    EXPECT_EQ(inspect.handOvers(), 0u);
    addCount(batch, sequence(4, 3), 4);
    EXPECT_EQ(inspect.handOvers(), 1u);
    EXPECT_EQ(xs(inspect.ready()), (X{1, 2, 3, 4}));
    addCount(batch, sequence(7, 3), 4);
    EXPECT_EQ(inspect.handOvers(), 2u);
    EXPECT_EQ(xs(inspect.ready()), (X{5, 6, 7, 8}));
    EXPECT_EQ(xs(inspect.filling()), (X{9}));
}

TEST(CountBatching, OneLongRangeHandsOverSeveralBatchesAndKeepsTheRest) {
    EventBatch batch;
    EventBatchInspector inspect(batch);
    // Event 5 closes the first batch and event 9 the second. There is a single ready slot, so 5-8
    // takes the place of 1-4, which nobody fetched.
    addCount(batch, sequence(1, 10), 4);
    EXPECT_EQ(inspect.handOvers(), 2u);
    EXPECT_EQ(xs(inspect.ready()), (X{5, 6, 7, 8})) << "the untaken first batch is replaced";
    EXPECT_EQ(xs(inspect.filling()), (X{9, 10}));
}

TEST(CountBatching, LoweredSizeHandsOverTheOverfullBatchWholeFirst) {
    EventBatch batch;
    EventBatchInspector inspect(batch);
    addCount(batch, sequence(1, 6), 8);
    // Six events are already waiting when the size drops to 4. They are not split: event 7 finds
    // the batch over its limit, hands over all six and starts a new one, so a batch can exceed the
    // current size right after a change.
    addCount(batch, sequence(7, 1), 4);
    EXPECT_EQ(inspect.handOvers(), 1u);
    EXPECT_EQ(xs(inspect.ready()), (X{1, 2, 3, 4, 5, 6}));
    addCount(batch, sequence(8, 4), 4);
    EXPECT_EQ(inspect.handOvers(), 2u);
    EXPECT_EQ(xs(inspect.ready()), (X{7, 8, 9, 10}));
    EXPECT_EQ(xs(inspect.filling()), (X{11}));
}

TEST(CountBatching, EmptyRangeAndExactFitHandNothingOver) {
    EventBatch batch;
    EventBatchInspector inspect(batch);
    addCount(batch, {}, 4);
    // The batch now holds exactly four events, yet it is handed over only when event 5 needs room.
    addCount(batch, sequence(1, 4), 4);
    EXPECT_EQ(inspect.handOvers(), 0u) << "a full batch waits for the next event";
    addCount(batch, sequence(5, 1), 4);
    EXPECT_EQ(xs(inspect.ready()), (X{1, 2, 3, 4}));
}

TEST(TimeBatching, WindowsCloseOnlyOnceAnEventLiesBeyondTheirEnd) {
    struct Case {
        const char* name;
        std::vector<std::vector<Event2D>> calls;
        uint64_t handOvers;
        T ready;
        T filling;
    };
    // Within a call the window end moves on in steps of 100. In the gap case 500 lies beyond the
    // ends 100, 200, 300 and 400, which makes four hand-overs, the last three empty, but not
    // beyond 500, so it stays in the filling batch.
    const std::vector<Case> cases = {
        {"one call", {events({0, 50, 150, 260})}, 2, {150}, {260}},
        {"split calls anchor at the filling batch", {events({0, 50, 150}), events({260})}, 2, {150}, {260}},
        {"gap gives empty windows", {events({0, 500})}, 4, {}, {500}},
        {"last event at the window end", {events({0, 100})}, 0, {}, {0, 100}},
        {"empty range", {events({0}), {}}, 0, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventBatch batch;
        EventBatchInspector inspect(batch);
        for (const auto& call : c.calls) {
            addTime(batch, call, 100);
        }
        EXPECT_EQ(inspect.handOvers(), c.handOvers);
        EXPECT_EQ(times(inspect.ready()), c.ready);
        EXPECT_EQ(times(inspect.filling()), c.filling);
    }
}

TEST(TimeBatching, FirstWindowHoldsTheEventsBeforeItsEnd) {
    EventBatch batch;
    EventBatchInspector inspect(batch);
    // The window starts at the first event, 0, and ends at 100; 150 lies beyond that and closes
    // it.
    addTime(batch, events({0, 50, 150}), 100);
    EXPECT_EQ(times(inspect.ready()), (T{0, 50}));
    // The next window ends at 150 + 100: 260 closes it, 360 would close the one after.
    addTime(batch, events({260}), 100);
    EXPECT_EQ(times(inspect.ready()), (T{150}));
    // The filling batch starts at 260, so its window ends at 360. An event exactly at the end
    // still belongs to it; 361 is the first that closes it.
    addTime(batch, events({360}), 100);
    EXPECT_EQ(inspect.handOvers(), 2u) << "window end 360 is still open";
    addTime(batch, events({361}), 100);
    EXPECT_EQ(times(inspect.ready()), (T{260, 360})) << "only the new range is split at the window end";
}

TEST(BatchSettings, DefaultsModesAndRefusedZero) {
    BatchSettings settings;
    BatchSettings::Values v = settings.values();
    EXPECT_EQ(v.mode, BATCH_NONE);
    EXPECT_EQ(v.eventsNum, 131072u);
    EXPECT_EQ(v.eventsTime, 10000u);
    EXPECT_TRUE(settings.setEventsTime(50));
    // The setter that was accepted last selects the mode. The refused time of 0 comes after it, so
    // the mode would flip to time if a refusal still had that effect.
    EXPECT_TRUE(settings.setEventsNum(7));
    EXPECT_FALSE(settings.setEventsTime(0));
    v = settings.values();
    EXPECT_EQ(v.mode, BATCH_BY_NUM) << "a refused setter selects nothing";
    EXPECT_EQ(v.eventsNum, 7u);
    EXPECT_EQ(v.eventsTime, 50u);
    EXPECT_FALSE(settings.setEventsNum(0));
    EXPECT_EQ(settings.values().eventsNum, 7u);
}

// Takes one batch on a thread of its own.
class Waiter {
public:
    Waiter(BatchSettings& settings, EventBatch& count, EventBatch& time)
        : thread([&] {
              // The result and the batch are written before `done` is set, so a test that has seen
              // `done` may read both without a lock.
              result = takeNextBatch(settings, count, time, batch);
              done = true;
          }) {}
    // Blocks until takeNextBatch() has returned, so each test has to make sure that the wait ends.
    ~Waiter() { thread.join(); }
    std::atomic<bool> done{false};
    bool result = false;
    std::vector<Event2D> batch;

private:
    // Declared last because members are initialised in this order: the thread writes to the
    // others, which must exist before it starts.
    std::thread thread;
};

// Hands over batches of `range` until the waiter has one.
void handOverUntilTaken(EventBatch& batch, Waiter& waiter, const std::vector<Event2D>& range) {
    while (!waiter.done) {
        // Repeated because a hand-over made before the waiter sleeps does not count, and the test
        // cannot see when it sleeps. The range is as long as the batch size, so after the first
        // call every further one closes a batch.
        addCount(batch, range, range.size());
        std::this_thread::yield();
    }
}

TEST(NextBatch, NoModeReturnsFalseAtOnceWithTheVectorCleared) {
    BatchSettings settings;
    EventBatch count, time;
    // Filled beforehand to show that old contents are dropped even when no batch is returned.
    std::vector<Event2D> out = sequence(1, 3);
    EXPECT_FALSE(takeNextBatch(settings, count, time, out));
    EXPECT_TRUE(out.empty());
}

TEST(NextBatch, ReturnsAHandOverMadeAfterItBeganWaiting) {
    BatchSettings settings;
    settings.setEventsNum(4);
    EventBatch count, time;
    addCount(count, sequence(1, 5), 4);  // batch 1-4 waits in the ready slot, untaken
    Waiter waiter(settings, count, time);
    // Event 5 is still in the filling batch, so the next hand-over is 5, 20, 21, 22 and those
    // after it begin with 23. Only the old batch begins with 1.
    handOverUntilTaken(count, waiter, sequence(20, 4));
    while (!waiter.done) {
    }
    EXPECT_TRUE(waiter.result);
    ASSERT_EQ(waiter.batch.size(), 4u);
    EXPECT_NE(waiter.batch.front().x, 1) << "the batch from before the wait is not returned";
}

TEST(NextBatch, SpuriousWakeUpsDoNotEndTheWaitButAStopDoes) {
    BatchSettings settings;
    settings.setEventsTime(100);
    EventBatch count, time;
    EventBatchInspector inspect(time);
    Waiter waiter(settings, count, time);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until) {
        inspect.spuriousWakeUp();
    }
    EXPECT_FALSE(waiter.done);
    // Woken repeatedly, since a single wake() could come before the waiter is asleep and be
    // missed.
    while (!waiter.done) {
        time.wake();
        std::this_thread::yield();
    }
    // A wait ended by wake() also returns true; the empty vector is what tells the caller that no
    // events came.
    EXPECT_TRUE(waiter.result);
    EXPECT_TRUE(waiter.batch.empty());
}

TEST(NextBatch, WaitsInTheModeSetLast) {
    BatchSettings settings;
    settings.setEventsNum(2);
    // Set after the event count, so time is the mode the waiter uses.
    settings.setEventsTime(100);
    EventBatch count, time;
    Waiter waiter(settings, count, time);
    for (int i = 0; i < 50 && !waiter.done; ++i) {
        addCount(count, sequence(1, 2), 2);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_FALSE(waiter.done) << "count hand-overs do not reach a time-batch waiter";
    while (!waiter.done) {
        addTime(time, events({0, 50, 150}), 100);
    }
    EXPECT_TRUE(waiter.result);
}

}  // namespace
}  // namespace orvane
