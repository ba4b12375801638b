#pragma once
// A synthetic scene encoded as EVT3: bars sweeping across the sensor (their leading edges
// give ON events, their trailing edges OFF events, in runs along a row so the encoder packs
// them into vector words) plus uniform noise, at the scene's event rate, one buffer per
// `bufferDurationUs` of event time, with optional periodic triggers and triggers added by the
// caller.

#include <deque>
#include <random>

#include "BufferSource.h"
#include "orvane/base/Evt3Encoder.h"
#include "orvane/sim/SimBus.h"

namespace orvane::sim {

class SceneSource : public BufferSource {
public:
    explicit SceneSource(const SceneSettings& scene);

    // Never ends.
    bool next(GeneratedBuffer& out) override;
    // The next buffer states the time and row again.
    void resync() override;
    // Encodes the trigger in time order among the events of the buffer that covers its time, at
    // or after nextBegin().
    void addTrigger(const EventTriggerIn& trigger);
    // The event time at which the next buffer begins: every event before it was handed out.
    uint64_t nextBegin() const { return scene_.startTimestamp + bufferIndex_ * scene_.bufferDurationUs; }
    uint32_t bufferDuration() const { return scene_.bufferDurationUs; }

private:
    void addEvents(uint64_t t, uint64_t count);
    void addTriggersUpTo(uint64_t t);
    void flushEvents();
    uint16_t edgeX(uint32_t bar, uint64_t t, bool leading) const;

    SceneSettings scene_;
    Evt3Encoder encoder_;
    std::vector<Event2D> events_;       // reused between buffers
    std::vector<Event2D> noiseEvents_;  // of the current microsecond
    std::mt19937 noise_;
    uint64_t bufferIndex_ = 0;
    uint64_t rateRemainder_ = 0;  // event rate x duration beyond whole events, in millionths
    uint64_t edgeEvents_ = 0;
    uint64_t nextTrigger_;
    uint16_t triggerPolarity_ = 1;
    std::deque<EventTriggerIn> addedTriggers_;  // in time order
};

}  // namespace orvane::sim
