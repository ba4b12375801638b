/*
 * Builds the enable, threshold and type parameters of the event trail filter, as records whose
 * getters and setters go to the device each time they are called. The type is not held in one
 * field: readType and writeType translate between the Type enum and three flags in two registers,
 * and the threshold getter uses readType too, to choose which of two threshold fields to report.
 * The lambdas hold a bare pointer to the tool, so the tool must outlive the records and stay at
 * its address.
 */
#include "EventTrailFilterParameters.h"

#include <algorithm>

#include "FieldParameters.h"
#include "ParameterRecords.h"
#include "RegisterFields.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

const char* const kStc = "stc/stc_param";
const char* const kTrail = "stc/trail_param";

// The values double as indices into the list of type names, so their order has to match
// eventTrailFilterTypes().
enum Type { StcCutTrail, StcKeepTrail, Trail };

// Leaves type untouched when a flag can't be read. The STC flags win: with stc_enable and
// trail_enable both set, or both clear, keep_trail alone decides between the two STC types.
bool readType(const RegisterFields& fields, Type& type) {
    bool stc = false;
    bool keep = false;
    bool trail = false;
    if (!fields.readFlag(kStc, "stc_enable", stc) || !fields.readFlag(kStc, "keep_trail", keep) ||
        !fields.readFlag(kTrail, "trail_enable", trail)) {
        return false;
    }
    type = trail && !stc ? Trail : keep ? StcKeepTrail : StcCutTrail;
    return true;
}

// Stops at the first write that fails, and flags written before it keep their new values. Trail,
// for example, writes stc_enable 0, keep_trail 0, then trail_enable 1.
bool writeType(const RegisterFields& fields, Type type) {
    return fields.write(kStc, "stc_enable", type == Trail ? 0 : 1) &&
           fields.write(kStc, "keep_trail", type == StcKeepTrail ? 1 : 0) &&
           fields.write(kTrail, "trail_enable", type == Trail ? 1 : 0);
}

IntParameterInfo threshold(CameraToolRegister& tool, int32_t minThreshold, int32_t maxThreshold,
                           int32_t defaultThreshold) {
    CameraToolRegister* owner = &tool;
    IntParameterInfo info;
    info.min = minThreshold;
    info.max = maxThreshold;
    info.defaultValue = defaultThreshold;
    info.unit = "us";
    // Both filters get the threshold, so that a change of type keeps it; the active one is read.
    info.getter = [owner](int& value) {
        const RegisterFields fields(owner->registerController);
        Type type = StcCutTrail;
        uint32_t us = 0;
        if (!readType(fields, type) ||
            !(type == Trail ? fields.read(kTrail, "trail_threshold", us) : fields.read(kStc, "stc_threshold", us))) {
            return false;
        }
        value = static_cast<int32_t>(us);
        return true;
    };
    info.setter = [owner](int value) {
        // The cast to unsigned below would turn -1 into 4294967295.
        if (value < 0) {
            ORVANE_LOG(4, "Event trail threshold %d us is negative", value);
            return false;
        }
        const RegisterFields fields(owner->registerController);
        const auto us = static_cast<uint32_t>(value);
        return fields.write(kStc, "stc_threshold", us) && fields.write(kTrail, "trail_threshold", us);
    };
    return info;
}

EnumParameterInfo filterType(CameraToolRegister& tool, const std::string& defaultType,
                             const std::vector<std::string>& types) {
    CameraToolRegister* owner = &tool;
    EnumParameterInfo info;
    info.values = types;
    info.defaultValue = defaultType;
    info.getter = [owner, types](std::string& value) {
        Type type = StcCutTrail;
        if (!readType(RegisterFields(owner->registerController), type)) {
            return false;
        }
        // The enum is used directly as the index, so types must hold a name for each Type value.
        value = types[type];
        return true;
    };
    info.setter = [owner, types](std::string value) {
        const auto it = std::find(types.begin(), types.end(), value);
        if (it == types.end()) {
            ORVANE_LOG(4, "Event trail filter type %s is not known", value.c_str());
            return false;
        }
        // The position of the name is the enum value: STC_KEEP_TRAIL sits at index 1, which is
        // StcKeepTrail.
        return writeType(RegisterFields(owner->registerController), static_cast<Type>(it - types.begin()));
    };
    return info;
}

}  // namespace

std::vector<std::string> eventTrailFilterTypes() { return {"STC_CUT_TRAIL", "STC_KEEP_TRAIL", "TRAIL"}; }

int32_t eventTrailThresholdMax(CameraToolRegister& tool) {
    return static_cast<int32_t>(RegisterFields(tool.registerController).maxValue(kStc, "stc_threshold"));
}

int32_t eventTrailThresholdDefault(CameraToolRegister& tool) {
    return static_cast<int32_t>(RegisterFields(tool.registerController).defaultValue(kStc, "stc_threshold"));
}

std::vector<FullParamteterInfo> eventTrailFilterParameters(CameraToolRegister& tool, int32_t minThreshold,
                                                           int32_t maxThreshold, const std::string& defaultType,
                                                           int32_t defaultThreshold,
                                                           const std::vector<std::string>& types) {
    return {
        makeParameter("enable", "Enable the event trail filter", pipelineSwitch(tool, "stc/pipeline_control")),
        makeParameter("threshold", "Longest time between two events of one burst at a pixel",
                      threshold(tool, minThreshold, maxThreshold, defaultThreshold)),
        makeParameter("type", "STC_CUT_TRAIL, STC_KEEP_TRAIL or TRAIL", filterType(tool, defaultType, types)),
    };
}

}  // namespace orvane
