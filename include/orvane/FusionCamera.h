#pragma once
// The public interface of a camera that delivers events and frames together. The manager hands
// fusion cameras out as std::shared_ptr<FusionCamera>; the tools are reached through the registry
// below, as on an event camera.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvane/CameraTypes.h"
#include "orvane/base/ApsFrame.h"
#include "orvane/base/Calibration.h"
#include "orvane/base/Types.h"
#include "orvane/hal/CameraDescription.h"
#include "orvane/hal/CameraTool.h"

namespace orvane {

// Cameras are made with std::make_shared of their model class and destroyed as that class;
// never delete one through a FusionCamera pointer.
class FusionCamera {
public:
    explicit FusionCamera(CameraDescription description);

    virtual bool isConnected() = 0;
    // Event and sync-signal callbacks run on the event loop while their table is locked; frame
    // callbacks on the fusion thread while theirs is. A callback must not add or remove one of
    // its own kind, wait in getNextBatch, call stop or throw.
    virtual unsigned int addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)> callback) = 0;
    virtual bool removeEventsStreamHandleCallback(unsigned int id) = 0;
    virtual unsigned int addApsFrameCallback(std::function<void(ApsFrame)> callback) = 0;
    virtual bool removeApsFrameCallback(unsigned int id) = 0;
    virtual unsigned int addSyncSignalCallback(std::function<void(EventTriggerIn)> callback) = 0;
    virtual bool removeSyncSignalCallback(unsigned int id) = 0;
    // Waits for the next batch of the selected mode; false at once when no mode is selected.
    virtual bool getNextBatch(std::vector<Event2D>& batch) = 0;
    virtual void setBatchEventsNum(unsigned long eventsNum) = 0;
    virtual void setBatchEventsTime(unsigned long eventsTime) = 0;
    virtual int start(STREAM_TYPE type) = 0;
    virtual int stop(STREAM_TYPE type) = 0;
    // Clears the initialised state only; the next init() brings the device up again.
    virtual int destroy() = 0;
    // Records into `directory`/`name` plus ".raw" (events), ".mp4" (frames) and ".json" (calibration).
    virtual int startRecording(std::string directory, std::string name, STREAM_TYPE type) = 0;
    virtual int stopRecording(STREAM_TYPE type) = 0;
    virtual uint32_t getWidth(STREAM_TYPE type) = 0;
    virtual uint32_t getHeight(STREAM_TYPE type) = 0;
    // Accepts the callback and never calls it unless the camera overrides this.
    virtual void setStatisticInfoCallback(std::function<void(OvStatisticInfo)> callback);
    virtual bool writeCalibrationFile(std::string path) = 0;
    virtual bool readCalibrationParam(CalibratorParameters& parameters) = 0;
    virtual bool getFirmwareVersion(std::string& version) = 0;
    virtual int init() = 0;

    // Empty (after logging "Tool not found") when the camera has no tool of that type.
    std::shared_ptr<CameraTool> getTool(ToolType type);
    // Throws std::runtime_error("Tool not found") when the camera has no tool of that type.
    ToolInfo getToolInfo(ToolType type);
    // The first tool, in ToolType order, whose ToolInfo::name equals `name` exactly.
    std::shared_ptr<CameraTool> getTool(std::string name);
    std::vector<ToolInfo> getAllToolsInfo();
    // Saves and applies the tools' parameters as a JSON configuration file.
    bool exportCameraConfigParams(std::string path);
    bool loadCameraConfigParams(std::string path);

    CameraDescription cameraDescription;
    std::map<ToolType, std::shared_ptr<CameraTool>> tools;
};

}  // namespace orvane
