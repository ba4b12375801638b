/*
 * Describes the IMX636 ROI tool with the same six parameter names as the GenX320 one.
 */
#include "Imx636ROI.h"

namespace orvane {

ToolInfo Imx636ROI::getToolInfo() {
    return {ToolType::ROI,
            "ROI",
            {"enable", "mode", "x", "y", "x_width", "y_height"},
            "ROI of DVS cameras with IMX636 sensor"};
}

Imx636ROI::~Imx636ROI() = default;

}  // namespace orvane
