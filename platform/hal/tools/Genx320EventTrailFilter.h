#pragma once
// Event trail filter of the event cameras with the GenX320 sensor: "enable", "threshold", "type".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Genx320EventTrailFilter : public CameraToolRegisterWithCallback {
public:
    explicit Genx320EventTrailFilter(std::shared_ptr<RegisterController> controller);
    ~Genx320EventTrailFilter() override;

    ToolInfo getToolInfo() override;

    int32_t minThreshold;
    int32_t maxThreshold;
    std::string defaultType;
    int32_t defaultThreshold;
    std::vector<std::string> types;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
