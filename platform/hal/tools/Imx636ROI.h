#pragma once
// Region of interest of the event cameras with the IMX636 sensor: "enable", "mode", "x", "y",
// "x_width", "y_height".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Imx636ROI : public CameraToolRegisterWithCallback {
public:
    explicit Imx636ROI(std::shared_ptr<RegisterController> controller);
    ~Imx636ROI() override;

    ToolInfo getToolInfo() override;

    int32_t sensorWidth;
    int32_t sensorHeight;
    std::string defaultMode;
    std::vector<std::string> modes;
    unsigned columnRegisters;
    unsigned rowRegisters;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
