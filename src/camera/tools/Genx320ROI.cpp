/*
 * Describes the GenX320 ROI tool, naming its switch, mode and four rectangle parameters.
 */
#include "Genx320ROI.h"

namespace orvane {

ToolInfo Genx320ROI::getToolInfo() {
    return {ToolType::ROI,
            "ROI",
            {"enable", "mode", "x", "y", "x_width", "y_height"},
            "ROI of DVS cameras with GenX320 sensor"};
}

Genx320ROI::~Genx320ROI() = default;

}  // namespace orvane
