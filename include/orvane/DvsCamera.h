#pragma once
// The public interface of an event camera. The manager hands cameras out as
// std::shared_ptr<DvsCamera>; the tools are reached through the registry below.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvane/CameraTypes.h"
#include "orvane/base/Types.h"
#include "orvane/hal/CameraDescription.h"
#include "orvane/hal/CameraTool.h"

namespace orvane {

// Cameras are made with std::make_shared of their model class and destroyed as that class;
// never delete one through a DvsCamera pointer.
class DvsCamera {
public:
    explicit DvsCamera(CameraDescription description);

    virtual bool isConnected() = 0;
    // Event and trigger callbacks run on the camera-loop thread while their table is locked:
    // they must not add or remove a callback of their own kind, wait in getNextBatch, or throw.
    virtual unsigned int addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)> callback) = 0;
    virtual bool removeEventsStreamHandleCallback(unsigned int id) = 0;
    virtual unsigned int addTriggerInCallback(std::function<void(EventTriggerIn)> callback) = 0;
    virtual bool removeTriggerInCallback(unsigned int id) = 0;
    // Waits for the next batch of the selected mode; false at once when no mode is selected.
    virtual bool getNextBatch(std::vector<Event2D>& batch) = 0;
    virtual void setBatchEventsNum(unsigned long eventsNum) = 0;
    virtual void setBatchEventsTime(unsigned long eventsTime) = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int startRecording(std::string path) = 0;
    virtual void setFileCacheTime(unsigned short seconds, std::string directory);
    virtual int stopRecording() = 0;
    virtual uint16_t getWidth() = 0;
    virtual uint16_t getHeight() = 0;
    // Called once a second on the statistics thread while the camera streams. A replacement
    // waits for a report in progress, so the callback must not replace itself.
    virtual void setStatisticInfoCallback(std::function<void(OvStatisticInfo)> callback);
    virtual bool updateCameraFirmware(std::string path, unsigned int value);
    // Sets `version` to "N/A" and returns false unless the model can ask its device.
    virtual bool getFirmwareVersion(std::string& version);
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
