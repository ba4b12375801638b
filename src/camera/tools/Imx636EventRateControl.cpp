/*
 * Describes the IMX636 event rate control tool by a fixed list: its switch and its rate threshold.
 */
#include "Imx636EventRateControl.h"

namespace orvane {

ToolInfo Imx636EventRateControl::getToolInfo() {
    return {ToolType::EventRateControl,
            "EventRateControl",
            {"enable", "max_event_rate"},
            "ERC of DVS cameras with IMX636 sensor"};
}

Imx636EventRateControl::~Imx636EventRateControl() = default;

}  // namespace orvane
