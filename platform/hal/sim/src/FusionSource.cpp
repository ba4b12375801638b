/*
 * Merges frames and events into one order of event time: next() hands out a planned frame once the
 * scene has reached its time, and otherwise a buffer of events. Building an event buffer walks the
 * markers within its span, and a marker may add a trigger to the scene and plan a frame for a
 * later call. The triggers are added before the scene makes the buffer that covers their times.
 */
#include "FusionSource.h"

#include <algorithm>

#include "FramePattern.h"

namespace orvane::sim {

namespace {

constexpr size_t kFramePoolBuffers = 4;
constexpr uint16_t kMarkerPolarity = 1;
constexpr uint16_t kSyncPolarity = 0;

SceneSettings sceneOf(const FusionSettings& settings) {
    SceneSettings scene = settings.scene;
    scene.triggerPeriodUs = 0;  // its triggers of both polarities would read as markers
    return scene;
}

}  // namespace

// A frame period of 0 is raised to 1, or the marker loop in nextEvents would never advance; a sync
// period of 0 stays and turns the pulses off.
FusionSource::FusionSource(const FusionSettings& settings, std::shared_ptr<const StreamChannel> events,
                           std::shared_ptr<const StreamChannel> frames, std::atomic<uint64_t>& frameBuffers)
    : scene_(sceneOf(settings)),
      framePeriodUs_(std::max<uint32_t>(settings.framePeriodUs, 1)),
      syncPeriodUs_(settings.syncPeriodUs),
      events_(std::move(events)),
      frames_(std::move(frames)),
      pool_(kFramePoolBuffers, kFusionFrameBytes, frameBuffers),
      nextMarker_(scene_.nextBegin()),
      nextSync_(scene_.nextBegin()) {}

bool FusionSource::next(GeneratedBuffer& out) {
    while (!planned_.empty() && planned_.front().time <= scene_.nextBegin()) {
        if (frames_->hasStarted()) {
            return nextFrame(out);
        }
        planned_.pop_front();  // its stream stopped since its marker
    }
    nextEvents(out);
    return true;
}

void FusionSource::resync() {
    scene_.resync();
    leadDue_ = true;
    // Unmarked frames stay planned, since they have no marker that could have been lost.
    planned_.erase(std::remove_if(planned_.begin(), planned_.end(), [](const PlannedFrame& f) { return f.marked; }),
                   planned_.end());
}

bool FusionSource::nextFrame(GeneratedBuffer& out) {
    EventStream::Buffer frame = pool_.acquire();
    if (!frame) {
        return false;
    }
    paintFusionFrame(*frame, framesMade_++, planned_.front().time);
    planned_.pop_front();
    out.bytes = std::move(frame);
    out.endpoint = UsbDataTransferEndpoint::ApsFrames;
    // Not the frame's own time, which may be earlier: an end time that runs backwards would
    // restart the generator's pacing.
    out.endTime = scene_.nextBegin();
    return true;
}

void FusionSource::nextEvents(GeneratedBuffer& out) {
    const uint64_t end = scene_.nextBegin() + scene_.bufferDuration();
    uint64_t markers = 0;
    for (; nextMarker_ < end; nextMarker_ += framePeriodUs_) {
        markers += planFrame(nextMarker_);
    }
    for (; syncPeriodUs_ != 0 && nextSync_ < end; nextSync_ += syncPeriodUs_) {
        scene_.addTrigger({kSyncPolarity, nextSync_, 0});
    }
    scene_.next(out);
    out.markers = markers;
}

uint64_t FusionSource::planFrame(uint64_t markerTime) {
    const uint64_t frameTime = markerTime + kMarkerToFrameUs;
    if (!frames_->hasStarted()) {
        leadDue_ = true;
        return 0;
    }
    if (!events_->hasStarted()) {
        leadDue_ = true;
        planned_.push_back({frameTime, false});
        return 0;
    }
    scene_.addTrigger({kMarkerPolarity, markerTime, 0});
    // With both streams running from the start and markers at 0, 100 and 200, all three count but
    // only the last two plan frames.
    if (leadDue_) {
        leadDue_ = false;
    } else {
        planned_.push_back({frameTime, true});
    }
    return 1;
}

}  // namespace orvane::sim
