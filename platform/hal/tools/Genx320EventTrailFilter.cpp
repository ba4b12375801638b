/*
 * Sets up the GenX320 event trail filter: limits, defaults and type names are gathered first, then
 * turned into parameter records that are entered into the tool.
 */
#include "Genx320EventTrailFilter.h"

#include "EventTrailFilterParameters.h"
#include "ParameterRecords.h"

namespace orvane {

// paramList is built from the members before it, so it has to stay declared after them.
Genx320EventTrailFilter::Genx320EventTrailFilter(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("stc/", std::move(controller)),
      minThreshold(1),
      maxThreshold(eventTrailThresholdMax(*this)),
      defaultType(eventTrailFilterTypes().front()),
      defaultThreshold(eventTrailThresholdDefault(*this)),
      types(eventTrailFilterTypes()),
      paramList(eventTrailFilterParameters(*this, minThreshold, maxThreshold, defaultType, defaultThreshold, types)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
