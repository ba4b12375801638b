/*
 * Describes the GenX320 event trail filter by a fixed list of plain parameter names, without
 * consulting the parameter table.
 */
#include "Genx320EventTrailFilter.h"

namespace orvane {

ToolInfo Genx320EventTrailFilter::getToolInfo() {
    return {ToolType::EventTrailFilter,
            "EventTrailFilter",
            {"enable", "threshold", "type"},
            "Event Trail Filter of DVS cameras with GenX320 sensor"};
}

Genx320EventTrailFilter::~Genx320EventTrailFilter() = default;

}  // namespace orvane
