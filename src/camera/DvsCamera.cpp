#include "orvane/DvsCamera.h"

#include "camera/CameraConfigFile.h"
#include "camera/ToolRegistry.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// The message goes through "%s" so that a percent sign in a path or value is not read as a format.
void logMessage(int level, const std::string& message) { ORVANE_LOG(level, "%s", message.c_str()); }

}  // namespace

DvsCamera::DvsCamera(CameraDescription description) : cameraDescription(std::move(description)) {}

void DvsCamera::setFileCacheTime(unsigned short /*seconds*/, std::string /*directory*/) {}

void DvsCamera::setStatisticInfoCallback(std::function<void(OvStatisticInfo)> /*callback*/) {}

bool DvsCamera::updateCameraFirmware(std::string /*path*/, unsigned int /*value*/) { return false; }

bool DvsCamera::getFirmwareVersion(std::string& version) {
    version = "N/A";
    return false;
}

std::shared_ptr<CameraTool> DvsCamera::getTool(ToolType type) { return lookUpTool(tools, type, logMessage); }

ToolInfo DvsCamera::getToolInfo(ToolType type) { return lookUpToolInfo(tools, type, logMessage); }

std::shared_ptr<CameraTool> DvsCamera::getTool(std::string name) { return findToolByName(tools, name); }

std::vector<ToolInfo> DvsCamera::getAllToolsInfo() { return allToolsInfo(tools); }

bool DvsCamera::exportCameraConfigParams(std::string path) {
    // The helper keeps a reference to the registry and lives only for this call.
    return CameraConfigFile(tools, logMessage).exportParams(path);
}

bool DvsCamera::loadCameraConfigParams(std::string path) {
    return CameraConfigFile(tools, logMessage).loadParams(path);
}

}  // namespace orvane
