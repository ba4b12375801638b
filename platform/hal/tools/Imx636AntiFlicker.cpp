/*
 * Prepares the IMX636 anti-flicker parameters, deriving the frequency limits from the filter's
 * period field.
 */
#include "Imx636AntiFlicker.h"

#include "AntiFlickerParameters.h"
#include "ParameterRecords.h"
#include "RegisterFields.h"

namespace orvane {

// Frequency runs against period: the longest period the field can hold gives minFrequency, and a
// period of 1 gives maxFrequency. Both need periodStepUs, which must be initialised before them.
Imx636AntiFlicker::Imx636AntiFlicker(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("", std::move(controller)),
      periodStepUs(kAntiFlickerPeriodStepUs),
      defaultFilteringMode(antiFlickerModes().front()),
      minFrequency(antiFlickerFrequency(RegisterFields(registerController).maxValue("afk/filter_period", "max_period"),
                                        periodStepUs)),
      maxFrequency(antiFlickerFrequency(1, periodStepUs)),
      paramList(antiFlickerParameters(*this, periodStepUs, defaultFilteringMode, minFrequency, maxFrequency)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
