/*
 * Turns a table of bias registers into parameter records, one per entry and in table order, and
 * builds the tool description that lists those records by name.
 */
#include "BiasParameters.h"

#include "FieldParameters.h"
#include "ParameterRecords.h"

namespace orvane {

std::vector<FullParamteterInfo> biasParameters(CameraToolRegister& tool, const std::vector<BiasRegister>& biases,
                                               const char* codeField) {
    std::vector<FullParamteterInfo> records;
    records.reserve(biases.size());
    for (const BiasRegister& bias : biases) {
        records.push_back(makeParameter(bias.name, bias.description, intField(tool, bias.reg, codeField, 0, "")));
    }
    return records;
}

ToolInfo biasToolInfo(const std::vector<FullParamteterInfo>& paramList, std::string description) {
    ToolInfo info;
    info.type = ToolType::Biases;
    info.name = "Biases";
    // Names are taken from the finished records, so the listed names and their order cannot drift
    // from the parameters themselves.
    for (const FullParamteterInfo& record : paramList) {
        info.parameterNames.push_back(record.name);
    }
    info.description = std::move(description);
    return info;
}

}  // namespace orvane
