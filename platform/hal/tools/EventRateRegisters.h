#pragma once
// The event-rate control's threshold as the sensors hold it: a count of events allowed per
// reference period of microseconds, so count / period is the rate in events per microsecond,
// which is MEv/s.

#include <cstdint>

#include "RegisterFields.h"

namespace orvane {

struct EventRateRegisters {
    const char* periodReg;
    const char* periodField;
    const char* countReg;
    const char* countField;
};

// False, with one error line, when the device's reference period is zero.
bool readEventRate(const RegisterFields& fields, const EventRateRegisters& regs, int& rate);
// Writes the count field only, for the device's current reference period.
bool writeEventRate(const RegisterFields& fields, const EventRateRegisters& regs, int rate);
// As writeEventRate, refusing rates outside [0, limit]; a rate written is kept in `applied`.
bool writeEventRateWithin(const RegisterFields& fields, const EventRateRegisters& regs, int rate, int32_t limit,
                          int32_t& applied);
// The rate of the register map's reset values.
int32_t defaultEventRate(const RegisterFields& fields, const EventRateRegisters& regs);

}  // namespace orvane
