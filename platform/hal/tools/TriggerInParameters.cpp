/*
 * Describes the trigger input as one on/off parameter, backed by the enable field of
 * edf/trigger_in.
 */
#include "TriggerInParameters.h"

#include "FieldParameters.h"
#include "ParameterRecords.h"

namespace orvane {

std::vector<FullParamteterInfo> triggerInParameters(CameraToolRegister& tool) {
    return {makeParameter("enable", "Enable the trigger input", flagField(tool, "edf/trigger_in", "enable"))};
}

}  // namespace orvane
