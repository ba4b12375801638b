#include "orvane/FusionCamera.h"

#include "camera/CameraConfigFile.h"
#include "camera/ToolRegistry.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

void logMessage(int level, const std::string& message) { ORVANE_LOG(level, "%s", message.c_str()); }

}  // namespace

FusionCamera::FusionCamera(CameraDescription description) : cameraDescription(std::move(description)) {}

void FusionCamera::setStatisticInfoCallback(std::function<void(OvStatisticInfo)> /*callback*/) {}

std::shared_ptr<CameraTool> FusionCamera::getTool(ToolType type) { return lookUpTool(tools, type, logMessage); }

ToolInfo FusionCamera::getToolInfo(ToolType type) { return lookUpToolInfo(tools, type, logMessage); }

std::shared_ptr<CameraTool> FusionCamera::getTool(std::string name) { return findToolByName(tools, name); }

std::vector<ToolInfo> FusionCamera::getAllToolsInfo() { return allToolsInfo(tools); }

bool FusionCamera::exportCameraConfigParams(std::string path) {
    return CameraConfigFile(tools, logMessage).exportParams(path);
}

bool FusionCamera::loadCameraConfigParams(std::string path) {
    return CameraConfigFile(tools, logMessage).loadParams(path);
}

}  // namespace orvane
