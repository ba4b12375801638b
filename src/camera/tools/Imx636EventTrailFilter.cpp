/*
 * Describes the IMX636 event trail filter by a fixed list of three plain names, independent of the
 * parameter table.
 */
#include "Imx636EventTrailFilter.h"

namespace orvane {

ToolInfo Imx636EventTrailFilter::getToolInfo() {
    return {ToolType::EventTrailFilter,
            "EventTrailFilter",
            {"enable", "threshold", "type"},
            "Event Trail Filter of DVS cameras with IMX636 sensor"};
}

Imx636EventTrailFilter::~Imx636EventTrailFilter() = default;

}  // namespace orvane
