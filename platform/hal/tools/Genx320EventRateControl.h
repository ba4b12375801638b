#pragma once
// Event rate control of the 320 x 320 event camera: "enable" and "max_event_rate" (MEv/s). The
// records' getters and setters are bound to this object's accessors, so it is made in place and
// never copied.

#include <cstdint>
#include <memory>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Genx320EventRateControl : public CameraToolRegisterWithCallback {
public:
    explicit Genx320EventRateControl(std::shared_ptr<RegisterController> controller);
    ~Genx320EventRateControl() override;

    ToolInfo getToolInfo() override;

    // Enters the record into the table under the prefix followed by its name.
    void addRegister2Map(const FullParamteterInfo& record);

    // On means the ERC block is enabled and not bypassed; switching it on applies maxEventRate.
    bool getEnable(bool& value);
    bool setEnable(bool value);
    // The threshold the device holds; a new one is kept in maxEventRate.
    bool getMaxEventRate(int& value);
    bool setMaxEventRate(int value);

    uint16_t ercFlags;          // no flag is defined for this sensor
    int32_t maxEventRateLimit;  // MEv/s
    int32_t maxEventRate;       // MEv/s, applied when the ERC is switched on
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
