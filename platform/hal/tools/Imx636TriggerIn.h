#pragma once
// Trigger input of the event cameras with the IMX636 sensor: "enable".

#include <memory>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Imx636TriggerIn : public CameraToolRegisterWithCallback {
public:
    explicit Imx636TriggerIn(std::shared_ptr<RegisterController> controller);
    ~Imx636TriggerIn() override;

    ToolInfo getToolInfo() override;

    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
