/*
 * Turns single register fields into Bool and Int parameters whose getters and setters reach the
 * device through RegisterFields. Each field parameter copies a FieldRef into its two lambdas, and
 * FieldRef picks register access or control transfer for each call. Limits and defaults are worked
 * out once, when the parameter is built. pipelineSwitch goes through readSwitch and writeSwitch
 * instead of naming a field. The tool is kept as a pointer, so it must outlive the parameters.
 */
#include "FieldParameters.h"

#include <algorithm>

#include "RegisterFields.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// Owns its strings, so the lambdas don't depend on the builder's arguments; the tool is only
// pointed to.
struct FieldRef {
    CameraToolRegister* tool;
    std::string reg;
    std::string field;
    FieldAccess access;

    bool read(uint32_t& value) const {
        const RegisterFields fields(tool->registerController);
        return access == FieldAccess::Register ? fields.read(reg, field, value) : fields.readControl(reg, field, value);
    }
    bool write(uint32_t value) const {
        const RegisterFields fields(tool->registerController);
        return access == FieldAccess::Register ? fields.write(reg, field, value)
                                               : fields.writeControl(reg, field, value);
    }
};

// Field values beyond the int range are reported as the largest int.
int32_t toInt(uint32_t value) { return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX)); }

}  // namespace

BoolParameterInfo flagField(CameraToolRegister& tool, std::string reg, std::string field, FieldAccess access) {
    const RegisterFields fields(tool.registerController);
    const FieldRef ref{&tool, std::move(reg), std::move(field), access};
    BoolParameterInfo info;
    // The names are taken from ref, because reg and field have been moved from by now.
    info.defaultValue = fields.defaultValue(ref.reg, ref.field) != 0;
    info.getter = [ref](bool& value) {
        uint32_t bits = 0;
        if (!ref.read(bits)) {
            return false;
        }
        value = bits != 0;
        return true;
    };
    info.setter = [ref](bool value) { return ref.write(value ? 1u : 0u); };
    return info;
}

BoolParameterInfo pipelineSwitch(CameraToolRegister& tool, std::string reg) {
    CameraToolRegister* owner = &tool;
    BoolParameterInfo info;
    info.defaultValue = false;
    info.getter = [owner, reg](bool& on) { return RegisterFields(owner->registerController).readSwitch(reg, on); };
    info.setter = [owner, reg](bool on) { return RegisterFields(owner->registerController).writeSwitch(reg, on); };
    return info;
}

IntParameterInfo intField(CameraToolRegister& tool, std::string reg, std::string field, int32_t min, std::string unit,
                          FieldAccess access, int32_t max) {
    const RegisterFields fields(tool.registerController);
    const FieldRef ref{&tool, std::move(reg), std::move(field), access};
    const int32_t fieldMax = toInt(fields.maxValue(ref.reg, ref.field));
    IntParameterInfo info;
    info.min = min;
    // A negative max means the caller sets no cap. A cap above the field's range is cut to it: a
    // max of 240 with a field maximum of 127 gives 127.
    info.max = max < 0 ? fieldMax : std::min(max, fieldMax);
    info.defaultValue = toInt(fields.defaultValue(ref.reg, ref.field));
    info.unit = std::move(unit);
    info.getter = [ref](int& value) {
        uint32_t bits = 0;
        if (!ref.read(bits)) {
            return false;
        }
        value = toInt(bits);
        return true;
    };
    info.setter = [ref](int value) {
        // A negative int would wrap to a large unsigned value in the cast below.
        if (value < 0) {
            ORVANE_LOG(4, "Value %d does not fit field %s of register %s", value, ref.field.c_str(), ref.reg.c_str());
            return false;
        }
        return ref.write(static_cast<uint32_t>(value));
    };
    return info;
}

}  // namespace orvane
