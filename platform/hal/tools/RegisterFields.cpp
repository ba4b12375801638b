/*
 * Two routes lead to a register. Plain field accesses go to the controller by register and field
 * name, and flags and switches are built on these. Control-transfer accesses look the field up in
 * the register map, then shift and mask a whole word themselves. Results reach the caller through
 * a reference written only on success, so a failed read leaves the caller's value as it was. The
 * object borrows the controller, which must stay valid while it is used.
 */
#include "RegisterFields.h"

#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined; a width of 3 gives
// 0b111, that is 7.
uint32_t bitsOf(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

}  // namespace

bool RegisterFields::read(const std::string& reg, const std::string& field, uint32_t& value) const {
    unsigned int read = 0;
    if (!present() || !controller_->readRegisterField(reg, field, read)) {
        return false;
    }
    value = read;
    return true;
}

bool RegisterFields::write(const std::string& reg, const std::string& field, uint32_t value) const {
    return present() && controller_->writeRegisterField(reg, field, value);
}

bool RegisterFields::readFlag(const std::string& reg, const std::string& field, bool& value) const {
    uint32_t bits = 0;
    if (!read(reg, field, bits)) {
        return false;
    }
    value = bits != 0;
    return true;
}

bool RegisterFields::readSwitch(const std::string& reg, bool& on) const {
    bool enabled = false;
    bool bypassed = false;
    if (!readFlag(reg, "enable", enabled) || !readFlag(reg, "bypass", bypassed)) {
        return false;
    }
    on = enabled && !bypassed;
    return true;
}

bool RegisterFields::writeSwitch(const std::string& reg, bool on) const {
    // Bypass is written first, and a failure there leaves enable untouched. Switching on writes
    // bypass 0, then enable 1.
    return write(reg, "bypass", on ? 0 : 1) && write(reg, "enable", on ? 1 : 0);
}

bool RegisterFields::readControl(const std::string& reg, const std::string& field, uint32_t& value) const {
    const RegisterInfo* row = present() ? fieldRow(reg, field) : nullptr;
    uint32_t word = 0;
    if (!row || !readControlWord(reg, word)) {
        return false;
    }
    // Values 0 and 1 of a field row are its lowest bit and its width: word 0xABCD, bit 4, width 8
    // gives 0xBC.
    value = (word >> row->values[0]) & bitsOf(row->values[1]);
    return true;
}

bool RegisterFields::writeControl(const std::string& reg, const std::string& field, uint32_t value) const {
    const RegisterInfo* row = present() ? fieldRow(reg, field) : nullptr;
    if (!row) {
        return false;
    }
    const uint32_t bits = bitsOf(row->values[1]);
    // Too large a value is refused, since its extra bits would spill into the neighbouring fields.
    if ((value & ~bits) != 0) {
        ORVANE_LOG(4, "Value 0x%X does not fit the %u bits of field %s of register %s", value, row->values[1],
                   field.c_str(), reg.c_str());
        return false;
    }
    uint32_t word = 0;
    if (!readControlWord(reg, word)) {
        return false;
    }
    const uint32_t mask = bits << row->values[0];
    // Word 0xFF with bit 4, width 2 and value 1: the mask is 0x30, the cleared word 0xCF, the
    // result 0xDF.
    word = (word & ~mask) | (value << row->values[0]);
    return controller_->writeRegisterWithControlTransfer(reg, word) == 0;
}

uint32_t RegisterFields::maxValue(const std::string& reg, const std::string& field) const {
    const RegisterInfo* row = controller_ ? controller_->findField(reg, field) : nullptr;
    return row ? bitsOf(row->values[1]) : 0;
}

uint32_t RegisterFields::defaultValue(const std::string& reg, const std::string& field) const {
    const RegisterInfo* row = controller_ ? controller_->findField(reg, field) : nullptr;
    return row ? row->values[2] : 0;
}

const char* RegisterFields::fieldNameAt(const std::string& reg, uint32_t bit) const {
    if (!present()) {
        return nullptr;
    }
    const RegisterInfo* row = controller_->findRegister(reg);
    const RegisterInfo* end = controller_->map() + controller_->rowCount();
    // A register's field rows follow its own row up to the next row of kind 0 or the table's end.
    // An unknown register starts at the end, so the loop is skipped.
    for (const RegisterInfo* it = row ? row + 1 : end; it != end && it->kind != 0; ++it) {
        if (it->kind == 1 && it->values[0] == bit && it->name) {
            return it->name;
        }
    }
    ORVANE_LOG(4, "Register %s has no field at bit %u", reg.c_str(), bit);
    return nullptr;
}

bool RegisterFields::present() const {
    if (!controller_) {
        ORVANE_LOG(4, "Camera tool has no register controller");
    }
    return controller_ != nullptr;
}

const RegisterInfo* RegisterFields::fieldRow(const std::string& reg, const std::string& field) const {
    const RegisterInfo* row = controller_->findField(reg, field);
    if (!row) {
        ORVANE_LOG(4, "Field %s not found in register %s", field.c_str(), reg.c_str());
    }
    return row;
}

bool RegisterFields::readControlWord(const std::string& reg, uint32_t& word) const {
    unsigned char bytes[4] = {};
    if (controller_->readRegisterWithControlTransfer(reg, bytes, sizeof bytes) != 0) {
        return false;
    }
    word = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return true;
}

}  // namespace orvane
