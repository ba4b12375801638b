#pragma once
// Synchronisation of the event cameras with the IMX636 sensor: "mode" (standalone, master, slave).

#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Imx636Sync : public CameraToolRegisterWithCallback {
public:
    explicit Imx636Sync(std::shared_ptr<RegisterController> controller);
    ~Imx636Sync() override;

    ToolInfo getToolInfo() override;

    std::string defaultMode;
    std::vector<std::string> modes;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
