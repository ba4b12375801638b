#pragma once
// Region of interest of the event cameras with the GenX320 sensor: "enable", "mode", "x", "y",
// "x_width", "y_height".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Genx320ROI : public CameraToolRegisterWithCallback {
public:
    explicit Genx320ROI(std::shared_ptr<RegisterController> controller);
    ~Genx320ROI() override;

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
