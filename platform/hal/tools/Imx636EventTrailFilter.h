#pragma once
// Event trail filter of the event cameras with the IMX636 sensor: "enable", "threshold", "type".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Imx636EventTrailFilter : public CameraToolRegisterWithCallback {
public:
    explicit Imx636EventTrailFilter(std::shared_ptr<RegisterController> controller);
    ~Imx636EventTrailFilter() override;

    ToolInfo getToolInfo() override;

    int32_t minThreshold;
    int32_t maxThreshold;
    std::string defaultType;
    int32_t defaultThreshold;
    std::vector<std::string> types;
    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
