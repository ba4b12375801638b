/*
 * Builds the trigger input tool by making its parameter list first, then entering the records
 * under the "trigger_in/" prefix.
 */
#include "Imx636TriggerIn.h"

#include "ParameterRecords.h"
#include "TriggerInParameters.h"

namespace orvane {

Imx636TriggerIn::Imx636TriggerIn(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("trigger_in/", std::move(controller)), paramList(triggerInParameters(*this)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
