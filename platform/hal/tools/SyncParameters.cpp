/*
 * Offers one enum parameter whose text is translated to and from bits of the time base register. A
 * name's position in `modes` is cast to Mode, which also indexes the bit table, so all three must
 * keep the same order. The getter asks the device on each call, and both getter and setter keep a
 * plain pointer to the tool, which must outlive them.
 */
#include "SyncParameters.h"

#include "ParameterRecords.h"
#include "RegisterFields.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

const char* const kTimeBase = "ro/time_base_ctrl";

enum Mode { Standalone, Master, Slave };

struct ModeBits {
    uint32_t timeBaseMode;  // 1: the time base follows the external signal
    uint32_t externalMode;  // 1: the sensor drives the signal
    uint32_t externalModeEnable;
};

// Rows follow Mode: the slave row sets time_base_mode and external_mode_enable but leaves
// external_mode at 0.
constexpr ModeBits kModeBits[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}};

bool readMode(const RegisterFields& fields, Mode& mode) {
    bool external = false;
    bool master = false;
    if (!fields.readFlag(kTimeBase, "external_mode_enable", external) ||
        !fields.readFlag(kTimeBase, "external_mode", master)) {
        return false;
    }
    // external_mode counts only while external_mode_enable is set; without it the sensor reads as
    // standalone, whatever external_mode holds.
    mode = !external ? Standalone : master ? Master : Slave;
    return true;
}

bool writeMode(const RegisterFields& fields, Mode mode, const SyncPad* pad) {
    const ModeBits& bits = kModeBits[mode];
    // The pad is set before the time base, and external_mode_enable is written last; a failed
    // write stops those after it.
    if (pad && !fields.write(pad->reg, pad->field, mode == Master ? pad->masterValue : pad->otherValue)) {
        return false;
    }
    return fields.write(kTimeBase, "time_base_mode", bits.timeBaseMode) &&
           fields.write(kTimeBase, "external_mode", bits.externalMode) &&
           fields.write(kTimeBase, "external_mode_enable", bits.externalModeEnable);
}

}  // namespace

std::vector<std::string> syncModes() { return {"standalone", "master", "slave"}; }

std::vector<FullParamteterInfo> syncParameters(CameraToolRegister& tool, const std::vector<std::string>& modes,
                                               const std::string& defaultMode, const SyncPad* pad) {
    CameraToolRegister* owner = &tool;
    EnumParameterInfo info;
    info.values = modes;
    info.defaultValue = defaultMode;
    info.getter = [owner, modes](std::string& value) {
        Mode mode = Standalone;
        if (!readMode(RegisterFields(owner->registerController), mode)) {
            return false;
        }
        value = modes[mode];
        return true;
    };
    // Copied because the setter runs later, when the caller's pad may be gone; its name pointers
    // must still stay valid.
    const SyncPad padCopy = pad ? *pad : SyncPad{};
    const bool hasPad = pad != nullptr;
    info.setter = [owner, modes, padCopy, hasPad](std::string value) {
        for (size_t i = 0; i < modes.size(); ++i) {
            if (modes[i] == value) {
                return writeMode(RegisterFields(owner->registerController), static_cast<Mode>(i),
                                 hasPad ? &padCopy : nullptr);
            }
        }
        ORVANE_LOG(4, "Sync mode %s is not known", value.c_str());
        return false;
    };
    return {makeParameter("mode", "Synchronisation of the time base: standalone, master or slave", std::move(info))};
}

}  // namespace orvane
