#pragma once
// Event rate control of the event cameras with the IMX636 sensor: "enable" and "max_event_rate"
// (MEv/s).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Imx636EventRateControl : public CameraToolRegisterWithCallback {
public:
    explicit Imx636EventRateControl(std::shared_ptr<RegisterController> controller);
    ~Imx636EventRateControl() override;

    ToolInfo getToolInfo() override;

    // On means every field of enableFields holds its value; switching on applies maxEventRate.
    bool getEnable(bool& value);
    bool setEnable(bool value);
    // The threshold the device holds; a new one is kept in maxEventRate.
    bool getMaxEventRate(int& value);
    bool setMaxEventRate(int value);

    int32_t maxEventRateLimit;  // MEv/s, the sensor's highest readout rate
    int32_t maxEventRate;       // MEv/s, applied when the ERC is switched on
    // Register -> lowest bit of one of its fields -> the value switching the ERC on writes there
    // (switching off writes 0).
    std::map<std::string, std::map<uint32_t, uint32_t>> enableFields;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
