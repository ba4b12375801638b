/*
 * Describes the GenX320 sync tool, whose one listed parameter is "mode".
 */
#include "Genx320Sync.h"

namespace orvane {

ToolInfo Genx320Sync::getToolInfo() {
    return {ToolType::Sync, "Sync", {"mode"}, "Sync of DVS cameras with GenX320 sensors"};
}

Genx320Sync::~Genx320Sync() = default;

}  // namespace orvane
