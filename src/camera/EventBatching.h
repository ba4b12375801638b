#pragma once
// Count and time batching of decoded events, shared by the event camera and the fusion camera.
// The camera-loop thread fills the batches; application threads take them with takeNextBatch.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "orvane/CameraTypes.h"
#include "orvane/base/Types.h"

namespace orvane {

// The batch mode and sizes; the setter called last selects the mode.
class BatchSettings {
public:
    struct Values {
        BATCH_MODE mode;
        unsigned long eventsNum;
        unsigned long eventsTime;
    };

    // Selects BATCH_BY_NUM (BATCH_BY_TIME); a size (span) of 0 is refused with a warning: false,
    // nothing changes.
    bool setEventsNum(unsigned long eventsNum);
    bool setEventsTime(unsigned long eventsTime);
    // The three values read together, so one batching call works with one consistent set.
    Values values();

private:
    BATCH_MODE batchMode = BATCH_NONE;
    std::mutex batchSettingsMutex;
    unsigned long batchEventsNum = 131072;
    unsigned long batchEventsTime = 10000;
};

// One batch slot: the batch being filled (camera-loop thread only), the last batch handed
// over, and the signal of each hand-over.
class EventBatch {
public:
    // Appends a range in batches of exactly `eventsNum` events; a filling batch that already
    // holds that many (the size was lowered) is handed over whole first.
    void addByCount(const Event2D* begin, const Event2D* end, unsigned long eventsNum);
    // Appends a time-sorted range in windows of `eventsTime` anchored at the first event of the
    // filling batch; a window closes only once an event lies beyond its end.
    void addByTime(const Event2D* begin, const Event2D* end, unsigned long eventsTime);
    // Waits for a hand-over (or wake()) that happens after the call began, then swaps the newest
    // handed-over batch into `out`; `out`'s storage becomes the next filling batch.
    void waitNext(std::vector<Event2D>& out);
    // Ends one waiter's wait without a new batch (the camera stops).
    void wake();

private:
    friend class EventBatchInspector;  // tests look at the slots

    void append(const Event2D* begin, const Event2D* end);
    void handOver();

    std::vector<Event2D> ready;
    std::vector<Event2D> filling;
    std::mutex mutex;
    std::condition_variable condition;
    // Counts hand-overs and wakes, so that a waiter tells them from spurious wake-ups.
    uint64_t signals = 0;
};

// Batches a decoded range in the selected mode (nothing with BATCH_NONE).
void batchEvents(BatchSettings& settings, EventBatch& countBatch, EventBatch& timeBatch, const Event2D* begin,
                 const Event2D* end);
// Clears `out`; false at once with BATCH_NONE, otherwise waits in the mode's batch and returns true.
bool takeNextBatch(BatchSettings& settings, EventBatch& countBatch, EventBatch& timeBatch,
                   std::vector<Event2D>& out);

}  // namespace orvane
