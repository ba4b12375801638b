/*
 * Builds the GenX320 trigger input parameters and enters them into the tool under the trigger_in/
 * prefix.
 */
#include "Genx320TriggerIn.h"

#include "ParameterRecords.h"
#include "TriggerInParameters.h"

namespace orvane {

Genx320TriggerIn::Genx320TriggerIn(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("trigger_in/", std::move(controller)), paramList(triggerInParameters(*this)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
