#include "camera/EventBatching.h"

#include "orvane/base/EventUtils.h"
#include "orvane/base/Logger.h"

namespace orvane {

bool BatchSettings::setEventsNum(unsigned long eventsNum) {
    std::lock_guard<std::mutex> lock(batchSettingsMutex);
    if (eventsNum == 0) {
        ORVANE_LOG(3, "Batch events number 0 is not supported, keeping %lu.", batchEventsNum);
        return false;
    }
    batchEventsNum = eventsNum;
    batchMode = BATCH_BY_NUM;
    return true;
}

bool BatchSettings::setEventsTime(unsigned long eventsTime) {
    std::lock_guard<std::mutex> lock(batchSettingsMutex);
    if (eventsTime == 0) {
        ORVANE_LOG(3, "Batch events time 0 is not supported, keeping %lu.", batchEventsTime);
        return false;
    }
    batchEventsTime = eventsTime;
    batchMode = BATCH_BY_TIME;
    return true;
}

BatchSettings::Values BatchSettings::values() {
    std::lock_guard<std::mutex> lock(batchSettingsMutex);
    return {batchMode, batchEventsNum, batchEventsTime};
}

void EventBatch::addByCount(const Event2D* begin, const Event2D* end, unsigned long eventsNum) {
    const Event2D* cur = begin;
    size_t left = static_cast<size_t>(end - begin);
    while (left > 0) {
        // With eventsNum 4, 3 events held and 6 arriving, room is 1, so one event completes the
        // first batch, four make the second and one stays behind. A batch filled exactly by the
        // end of the range is handed over when the next event arrives.
        const size_t room = filling.size() >= eventsNum ? 0 : eventsNum - filling.size();
        if (room >= left) {
            append(cur, end);
            return;
        }
        append(cur, cur + room);
        handOver();
        cur += room;
        left -= room;
    }
}

void EventBatch::addByTime(const Event2D* begin, const Event2D* end, unsigned long eventsTime) {
    if (begin == end) {
        return;
    }
    // With eventsTime 10000, a first event at 5000 and a last at 26000, windows close at 15000 and
    // 25000; 35000 is past the last event, so the rest stays in the filling batch and its first
    // event anchors the next call.
    uint64_t windowEnd = eventsTime + (filling.empty() ? begin->timestamp : filling.front().timestamp);
    const uint64_t last = (end - 1)->timestamp;
    const Event2D* cur = begin;
    // The window end stays below the last event, so the split never reaches `end` here.
    while (cur != end && windowEnd < last) {
        const Event2D* split = binarySearchTimestamp(windowEnd, cur, end);
        append(cur, split);
        handOver();
        windowEnd += eventsTime;
        cur = split;
    }
    append(cur, end);
}

void EventBatch::waitNext(std::vector<Event2D>& out) {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t seen = signals;
    condition.wait(lock, [&] { return signals != seen; });
    out.swap(ready);
}

void EventBatch::wake() {
    std::lock_guard<std::mutex> lock(mutex);
    ++signals;
    condition.notify_one();
}

void EventBatch::append(const Event2D* begin, const Event2D* end) {
    if (begin != end) {
        filling.insert(filling.end(), begin, end);
    }
}

void EventBatch::handOver() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready.swap(filling);
        ++signals;
        condition.notify_one();
    }
    // The former ready storage becomes the filling batch; a batch nobody took is dropped here.
    filling.clear();
}

void batchEvents(BatchSettings& settings, EventBatch& countBatch, EventBatch& timeBatch, const Event2D* begin,
                 const Event2D* end) {
    const BatchSettings::Values values = settings.values();
    if (values.mode == BATCH_BY_NUM) {
        countBatch.addByCount(begin, end, values.eventsNum);
    } else if (values.mode == BATCH_BY_TIME) {
        timeBatch.addByTime(begin, end, values.eventsTime);
    }
}

bool takeNextBatch(BatchSettings& settings, EventBatch& countBatch, EventBatch& timeBatch,
                   std::vector<Event2D>& out) {
    out.clear();
    // The mode is read once, so a thread already waiting stays with that mode's batch when the
    // settings change.
    switch (settings.values().mode) {
        case BATCH_BY_NUM:
            countBatch.waitNext(out);
            return true;
        case BATCH_BY_TIME:
            timeBatch.waitNext(out);
            return true;
        default:
            return false;
    }
}

}  // namespace orvane
