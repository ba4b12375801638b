/*
 * Describes the IMX636 trigger input tool, which lists the single parameter "enable".
 */
#include "Imx636TriggerIn.h"

namespace orvane {

ToolInfo Imx636TriggerIn::getToolInfo() {
    return {ToolType::TriggerIn, "TriggerIn", {"enable"}, "Trigger in of DVS cameras with IMX636 sensors"};
}

Imx636TriggerIn::~Imx636TriggerIn() = default;

}  // namespace orvane
