/*
 * Describes the IMX636 sync tool, whose one listed parameter is "mode".
 */
#include "Imx636Sync.h"

namespace orvane {

ToolInfo Imx636Sync::getToolInfo() {
    return {ToolType::Sync, "Sync", {"mode"}, "Sync of DVS cameras with IMX636 sensors"};
}

Imx636Sync::~Imx636Sync() = default;

}  // namespace orvane
