/*
 * Builds the parameter records of the anti-flicker filter: a switch, two band edges and a mode.
 * Users see frequencies in Hz while the registers hold periods, so each edge's getter and setter
 * convert between the two through antiFlickerFrequency() and periodOf(). The records carry lambdas
 * that reach the registers through the tool, making a fresh RegisterFields on each call. Register
 * defaults and field widths are looked up once, when the records are built.
 */
#include "AntiFlickerParameters.h"

#include <algorithm>
#include <cmath>

#include "FieldParameters.h"
#include "ParameterRecords.h"
#include "RegisterFields.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

const char* const kParam = "afk/param";
const char* const kPeriods = "afk/filter_period";

// Needs a positive frequency, which the setter checks. With 64 us steps, 520 Hz gives 30.05,
// stored as 30, which reads back as 521 Hz. Results outside 1 to maxPeriod are clamped to the
// nearer end.
uint32_t periodOf(int32_t frequency, uint32_t periodStepUs, uint32_t maxPeriod) {
    const double period = std::round(1e6 / (static_cast<double>(frequency) * periodStepUs));
    return static_cast<uint32_t>(std::clamp(period, 1.0, static_cast<double>(maxPeriod)));
}

// The band's low edge is its longest period, the high edge its shortest.
IntParameterInfo bandEdge(CameraToolRegister& tool, const char* periodField, uint32_t periodStepUs,
                          int32_t minFrequency, int32_t maxFrequency) {
    // The lambdas keep this pointer, so the tool must outlive the records. The field name is
    // copied into a string for them.
    CameraToolRegister* owner = &tool;
    const RegisterFields fields(tool.registerController);
    const std::string field = periodField;
    // Kept at 1 or more because std::clamp in periodOf() needs its upper bound not below its lower
    // one.
    const uint32_t maxPeriod = std::max<uint32_t>(fields.maxValue(kPeriods, field), 1);
    IntParameterInfo info;
    info.min = minFrequency;
    info.max = maxFrequency;
    info.defaultValue = antiFlickerFrequency(fields.defaultValue(kPeriods, field), periodStepUs);
    info.unit = "Hz";
    info.getter = [owner, field, periodStepUs](int& frequency) {
        uint32_t period = 0;
        if (!RegisterFields(owner->registerController).read(kPeriods, field, period)) {
            return false;
        }
        frequency = antiFlickerFrequency(period, periodStepUs);
        return true;
    };
    info.setter = [owner, field, periodStepUs, maxPeriod](int frequency) {
        // Zero would divide by zero in periodOf(), and a negative frequency would be clamped to
        // period 1, the highest frequency.
        if (frequency <= 0) {
            ORVANE_LOG(4, "Anti-flicker frequency %d Hz is not positive", frequency);
            return false;
        }
        return RegisterFields(owner->registerController)
            .write(kPeriods, field, periodOf(frequency, periodStepUs, maxPeriod));
    };
    return info;
}

EnumParameterInfo filteringMode(CameraToolRegister& tool, const std::string& defaultMode) {
    CameraToolRegister* owner = &tool;
    const std::vector<std::string> modes = antiFlickerModes();
    EnumParameterInfo info;
    info.values = modes;
    info.defaultValue = defaultMode;
    info.getter = [owner, modes](std::string& mode) {
        bool pass = false;
        if (!RegisterFields(owner->registerController).readFlag(kParam, "filter_mode", pass)) {
            return false;
        }
        // The flag serves as an index into the mode list, and the setter writes the index back, so
        // both directions depend on the same order.
        mode = modes[pass ? 1 : 0];
        return true;
    };
    info.setter = [owner, modes](std::string mode) {
        const auto it = std::find(modes.begin(), modes.end(), mode);
        if (it == modes.end()) {
            ORVANE_LOG(4, "Anti-flicker mode %s is not known", mode.c_str());
            return false;
        }
        return RegisterFields(owner->registerController)
            .write(kParam, "filter_mode", static_cast<uint32_t>(it - modes.begin()));
    };
    return info;
}

}  // namespace

// The position is the register value: BAND_STOP is 0 and BAND_PASS is 1. Reordering the list would
// swap the filter's behaviour.
std::vector<std::string> antiFlickerModes() { return {"BAND_STOP", "BAND_PASS"}; }

// Period 0 counts as 1 to avoid dividing by zero. With 64 us steps, period 156 lasts 9984 us,
// which rounds to 100 Hz.
int32_t antiFlickerFrequency(uint32_t period, uint32_t periodStepUs) {
    return static_cast<int32_t>(std::lround(1e6 / (static_cast<double>(std::max<uint32_t>(period, 1)) * periodStepUs)));
}

std::vector<FullParamteterInfo> antiFlickerParameters(CameraToolRegister& tool, uint32_t periodStepUs,
                                                      const std::string& defaultFilteringMode, int32_t minFrequency,
                                                      int32_t maxFrequency) {
    // A longer period means a lower frequency, so the low edge is bound to max_period and the high
    // edge to min_period.
    return {
        makeParameter("enable", "Enable the anti-flicker filter", pipelineSwitch(tool, "afk/pipeline_control")),
        makeParameter("band_low_frequency", "Lowest flicker frequency of the filtered band",
                      bandEdge(tool, "max_period", periodStepUs, minFrequency, maxFrequency)),
        makeParameter("band_high_frequency", "Highest flicker frequency of the filtered band",
                      bandEdge(tool, "min_period", periodStepUs, minFrequency, maxFrequency)),
        makeParameter("filtering_mode", "BAND_STOP drops the flickering events, BAND_PASS keeps only them",
                      filteringMode(tool, defaultFilteringMode)),
    };
}

}  // namespace orvane
