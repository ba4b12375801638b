#pragma once
// The fusion camera's two streams in one event time: the scene's events on the event endpoint,
// an exposure marker (EXT_TRIGGER, polarity 1) every frame period and its NV12 frame, whose time
// is kMarkerToFrameUs after the marker's, on the frame endpoint once the events before that time
// are out; optional sync pulses (polarity 0) among the events.
//
// Which frames exist is decided at each marker's time from the streams' state: none while the
// frame stream is stopped; a frame without a marker while only the frame stream runs; with
// both running, the first marker of a run (a run ends at a resync or when either stream
// stops) leads without a frame, and every later one has its frame. A reader that drops the
// first marker of a run thus pairs frames and markers one to one.

#include <atomic>
#include <deque>
#include <memory>

#include "BufferSource.h"
#include "FramePool.h"
#include "SceneSource.h"
#include "StreamChannel.h"
#include "orvane/sim/SimBus.h"

namespace orvane::sim {

class FusionSource : public BufferSource {
public:
    // `frameBuffers` counts the frame buffers made.
    FusionSource(const FusionSettings& settings, std::shared_ptr<const StreamChannel> events,
                 std::shared_ptr<const StreamChannel> frames, std::atomic<uint64_t>& frameBuffers);

    // Ends only when cancelled while it waits for a frame buffer.
    bool next(GeneratedBuffer& out) override;
    // Starts a new run and forgets the frames whose markers may not have been delivered.
    void resync() override;
    void cancel() override { pool_.cancel(); }

private:
    struct PlannedFrame {
        uint64_t time;
        bool marked;
    };

    bool nextFrame(GeneratedBuffer& out);
    void nextEvents(GeneratedBuffer& out);
    // Decides the frame of the marker at `markerTime`; the markers it adds (0 or 1).
    uint64_t planFrame(uint64_t markerTime);

    SceneSource scene_;
    uint32_t framePeriodUs_;
    uint32_t syncPeriodUs_;
    std::shared_ptr<const StreamChannel> events_;
    std::shared_ptr<const StreamChannel> frames_;
    FramePool pool_;
    std::deque<PlannedFrame> planned_;  // in time order
    uint64_t nextMarker_;
    uint64_t nextSync_;
    uint64_t framesMade_ = 0;
    bool leadDue_ = true;  // the next marker with both streams running leads a run
};

}  // namespace orvane::sim
