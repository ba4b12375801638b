#pragma once
// Bias currents of the event cameras with the IMX636 sensor: one Int parameter per bias.

#include <memory>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

class Imx636Biases : public CameraToolRegister {
public:
    explicit Imx636Biases(std::shared_ptr<RegisterController> controller);
    ~Imx636Biases() override;

    ToolInfo getToolInfo() override;

    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
