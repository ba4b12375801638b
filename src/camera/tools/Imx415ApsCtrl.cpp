/*
 * Describes the IMX415 frame control tool, listing whatever keys its parameter table holds.
 */
#include "Imx415ApsCtrl.h"

#include "camera/tools/ParameterKeys.h"

namespace orvane {

ToolInfo Imx415ApsCtrl::getToolInfo() {
    return {ToolType::ApsCtrl, "ApsCtrl", parameterKeys(paramMap), "Ctrl of APS cameras with IMX415 sonsors"};
}

Imx415ApsCtrl::~Imx415ApsCtrl() = default;

}  // namespace orvane
