/*
 * Converts between an event rate and the count per reference period held in the registers. Reading
 * divides the count by the period; writing multiplies the rate by the period currently in the
 * device and changes only the count. Both go through readPeriod(), which refuses a zero period.
 */
#include "EventRateRegisters.h"

#include "orvane/base/Logger.h"

namespace orvane {

namespace {

bool readPeriod(const RegisterFields& fields, const EventRateRegisters& regs, uint32_t& period) {
    if (!fields.read(regs.periodReg, regs.periodField, period)) {
        return false;
    }
    // A zero period would divide by zero when reading, and turn every rate into a count of 0 when
    // writing.
    if (period == 0) {
        ORVANE_LOG(4, "Event rate control reference period is zero");
        return false;
    }
    return true;
}

// Rounds to the nearest whole rate: count 2550 over period 100 gives 2600 / 100 = 26. The period
// must not be zero.
int32_t rateOf(uint64_t count, uint32_t period) { return static_cast<int32_t>((count + period / 2) / period); }

}  // namespace

bool readEventRate(const RegisterFields& fields, const EventRateRegisters& regs, int& rate) {
    uint32_t period = 0;
    uint32_t count = 0;
    if (!readPeriod(fields, regs, period) || !fields.read(regs.countReg, regs.countField, count)) {
        return false;
    }
    rate = rateOf(count, period);
    return true;
}

bool writeEventRate(const RegisterFields& fields, const EventRateRegisters& regs, int rate) {
    uint32_t period = 0;
    if (rate < 0) {
        ORVANE_LOG(4, "Event rate %d MEv/s is negative", rate);
        return false;
    }
    if (!readPeriod(fields, regs, period)) {
        return false;
    }
    // Multiplied in 64 bits and checked before narrowing: period 1000 at rate 5000000 makes
    // 5000000000, which 32 bits would wrap.
    const uint64_t count = uint64_t{period} * static_cast<uint64_t>(rate);
    if (count > fields.maxValue(regs.countReg, regs.countField)) {
        ORVANE_LOG(4, "Event rate %d MEv/s does not fit the event count of a %u us period", rate, period);
        return false;
    }
    return fields.write(regs.countReg, regs.countField, static_cast<uint32_t>(count));
}

bool writeEventRateWithin(const RegisterFields& fields, const EventRateRegisters& regs, int rate, int32_t limit,
                          int32_t& applied) {
    if (rate < 0 || rate > limit) {
        ORVANE_LOG(4, "Event rate %d MEv/s is outside [0, %d]", rate, limit);
        return false;
    }
    if (!writeEventRate(fields, regs, rate)) {
        return false;
    }
    // Set only after a successful write, so a refused or failed one leaves the caller's previous
    // value.
    applied = rate;
    return true;
}

int32_t defaultEventRate(const RegisterFields& fields, const EventRateRegisters& regs) {
    const uint32_t period = fields.defaultValue(regs.periodReg, regs.periodField);
    // A zero reset period gives rate 0 without an error line, unlike readEventRate().
    return period == 0 ? 0 : rateOf(fields.defaultValue(regs.countReg, regs.countField), period);
}

}  // namespace orvane
