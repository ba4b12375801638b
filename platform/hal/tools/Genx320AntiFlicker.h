#pragma once
// Anti-flicker filter of the event cameras with the GenX320 sensor. Its parameter names carry
// no prefix, so the names its description lists are the names to pass.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Genx320AntiFlicker : public CameraToolRegisterWithCallback {
public:
    explicit Genx320AntiFlicker(std::shared_ptr<RegisterController> controller);
    ~Genx320AntiFlicker() override;

    ToolInfo getToolInfo() override;

    uint32_t periodStepUs;
    std::string defaultFilteringMode;
    int32_t minFrequency;
    int32_t maxFrequency;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
