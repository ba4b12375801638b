#pragma once
// Bias currents of the event cameras with the GenX320 sensor: one Int parameter per bias.

#include <memory>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

class Genx320Biases : public CameraToolRegister {
public:
    explicit Genx320Biases(std::shared_ptr<RegisterController> controller);
    ~Genx320Biases() override;

    ToolInfo getToolInfo() override;

    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
