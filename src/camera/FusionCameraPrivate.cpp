#include "camera/FusionCameraPrivate.h"

namespace orvane {

FusionCameraPrivate::FusionCameraPrivate(CameraDescription description) : FusionCamera(std::move(description)) {}

unsigned int FusionCameraPrivate::addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)> callback) {
    return eventCallbacks.add(std::move(callback));
}

bool FusionCameraPrivate::removeEventsStreamHandleCallback(unsigned int id) { return eventCallbacks.remove(id); }

unsigned int FusionCameraPrivate::addSyncSignalCallback(std::function<void(EventTriggerIn)> callback) {
    return syncSignalCallbacks.add(std::move(callback));
}

bool FusionCameraPrivate::removeSyncSignalCallback(unsigned int id) { return syncSignalCallbacks.remove(id); }

bool FusionCameraPrivate::getNextBatch(std::vector<Event2D>& batch) {
    return takeNextBatch(batchSettings, countBatch, timeBatch, batch);
}

void FusionCameraPrivate::setBatchEventsNum(unsigned long eventsNum) { batchSettings.setEventsNum(eventsNum); }

void FusionCameraPrivate::setBatchEventsTime(unsigned long eventsTime) { batchSettings.setEventsTime(eventsTime); }

}  // namespace orvane
