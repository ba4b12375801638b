#pragma once
// Control of the fusion camera's IMX415 frame sensor, reached by control transfers: exposure,
// white balance, black level and gain. Its parameter names carry no prefix, so the names its
// description lists are the names to pass.

#include <memory>
#include <vector>

#include "CameraToolRegisterWithCallback.h"

namespace orvane {

class Imx415ApsCtrl : public CameraToolRegisterWithCallback {
public:
    explicit Imx415ApsCtrl(std::shared_ptr<RegisterController> controller);
    ~Imx415ApsCtrl() override;

    ToolInfo getToolInfo() override;

    std::vector<FullParamteterInfo> paramList;
};

}  // namespace orvane
