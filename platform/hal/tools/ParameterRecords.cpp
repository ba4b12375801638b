/*
 * Files parameter records in a tool's map, keyed by prefix plus name: "enable" under "trigger_in/"
 * becomes "trigger_in/enable".
 */
#include "ParameterRecords.h"

namespace orvane {

void enterParameter(CameraToolBasePrivate& tool, const FullParamteterInfo& record) {
    tool.paramMap.insert_or_assign(tool.prefix + record.name, record);
}

void enterParameters(CameraToolBasePrivate& tool, const std::vector<FullParamteterInfo>& records) {
    for (const FullParamteterInfo& record : records) {
        enterParameter(tool, record);
    }
}

}  // namespace orvane
