/*
 * Runs the IMX636 event rate control: a rate limit and an on/off state spread over more than one
 * register field. enableFields names those fields, and getEnable and setEnable both walk it, so a
 * field added there is read and written alike. The records built in the constructor call back into
 * this object's accessors, and setEnable applies maxEventRate when switching on.
 */
#include "Imx636EventRateControl.h"

#include "EventRateRegisters.h"
#include "ParameterRecords.h"
#include "RegisterFields.h"

namespace orvane {

namespace {

constexpr EventRateRegisters kRate{"erc/reference_period", "erc_reference_period", "erc/td_target_event_rate",
                                   "target_event_rate"};
constexpr int32_t kReadoutLimit = 1066;

}  // namespace

// The records capture this, so the object must stay at its address once built. RegisterFields
// takes the base's registerController because controller has already been handed on.
Imx636EventRateControl::Imx636EventRateControl(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("erc/", std::move(controller)),
      maxEventRateLimit(kReadoutLimit),
      maxEventRate(defaultEventRate(RegisterFields(registerController), kRate)),
      enableFields({{"erc/erc_enable", {{0, 1}}}, {"erc/t_dropping_control", {{0, 1}}}}) {  // erc_en, t_dropping_en
    BoolParameterInfo enable{false, [this](bool& value) { return getEnable(value); },
                             [this](bool value) { return setEnable(value); }};
    IntParameterInfo rate{0,
                          maxEventRateLimit,
                          maxEventRate,
                          "MEv/s",
                          [this](int& value) { return getMaxEventRate(value); },
                          [this](int value) { return setMaxEventRate(value); }};
    paramList = {makeParameter("enable", "Enable the event rate control", std::move(enable)),
                 makeParameter("max_event_rate", "Highest event rate let through", std::move(rate))};
    enterParameters(*this, paramList);
}

bool Imx636EventRateControl::getEnable(bool& value) {
    const RegisterFields fields(registerController);
    // One field off is enough to report off: erc_en 1 with t_dropping_en 0 gives false. value is
    // set only after all reads succeed.
    bool on = true;
    for (const auto& [reg, values] : enableFields) {
        for (const auto& [bit, onValue] : values) {
            const char* field = fields.fieldNameAt(reg, bit);
            uint32_t current = 0;
            if (!field || !fields.read(reg, field, current)) {
                return false;
            }
            on = on && current == onValue;
        }
    }
    value = on;
    return true;
}

bool Imx636EventRateControl::setEnable(bool value) {
    const RegisterFields fields(registerController);
    // The rate is written first, so that the limit is in place before the fields turn on; a
    // failure here leaves those fields as they were.
    if (value && !writeEventRate(fields, kRate, maxEventRate)) {
        return false;
    }
    // The map is walked in key order, erc/erc_enable before erc/t_dropping_control, for on and off
    // alike. A failure at the second leaves the first written.
    for (const auto& [reg, values] : enableFields) {
        for (const auto& [bit, onValue] : values) {
            const char* field = fields.fieldNameAt(reg, bit);
            if (!field || !fields.write(reg, field, value ? onValue : 0)) {
                return false;
            }
        }
    }
    return true;
}

bool Imx636EventRateControl::getMaxEventRate(int& value) {
    return readEventRate(RegisterFields(registerController), kRate, value);
}

bool Imx636EventRateControl::setMaxEventRate(int value) {
    return writeEventRateWithin(RegisterFields(registerController), kRate, value, maxEventRateLimit, maxEventRate);
}

}  // namespace orvane
