/*
 * Switches the event rate control and sets its rate through the sensor's registers. maxEventRate
 * is the state the setters share: setMaxEventRate passes it along with the new value, and
 * setEnable writes it to the device before switching on.
 */
#include "Genx320EventRateControl.h"

#include "EventRateRegisters.h"
#include "ParameterRecords.h"
#include "RegisterFields.h"

namespace orvane {

namespace {

const char* const kPipeline = "erc/pipeline_control";
constexpr EventRateRegisters kRate{"erc/reference_period", "val", "erc/td_target_event_count", "val"};

}  // namespace

void Genx320EventRateControl::addRegister2Map(const FullParamteterInfo& record) { enterParameter(*this, record); }

bool Genx320EventRateControl::getEnable(bool& value) {
    return RegisterFields(registerController).readSwitch(kPipeline, value);
}

bool Genx320EventRateControl::setEnable(bool value) {
    const RegisterFields fields(registerController);
    // The rate goes in first, so that it is in place when the block starts; if that write fails,
    // the switch is not touched. Switching off skips the rate.
    return (!value || writeEventRate(fields, kRate, maxEventRate)) && fields.writeSwitch(kPipeline, value);
}

bool Genx320EventRateControl::getMaxEventRate(int& value) {
    return readEventRate(RegisterFields(registerController), kRate, value);
}

bool Genx320EventRateControl::setMaxEventRate(int value) {
    return writeEventRateWithin(RegisterFields(registerController), kRate, value, maxEventRateLimit, maxEventRate);
}

}  // namespace orvane
