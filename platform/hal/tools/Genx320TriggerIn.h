#pragma once
// Trigger input of the event cameras with the GenX320 sensor: "enable".

#include <memory>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Genx320TriggerIn : public CameraToolRegisterWithCallback {
public:
    explicit Genx320TriggerIn(std::shared_ptr<RegisterController> controller);
    ~Genx320TriggerIn() override;

    ToolInfo getToolInfo() override;

    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
