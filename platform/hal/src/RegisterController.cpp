/*
 * Translates register and field names into addresses and bit masks using a table of rows, then
 * performs the access through the interface's link. In the table a row of kind 0 is a register,
 * and the rows after it, up to the next kind 0, belong to it; those of kind 1 are its fields.
 * Construction indexes the registers by name and hands their reset values to the device. Later
 * calls look up the row, check the arguments, fetch the link afresh and log any failure. The map
 * is used in place and not copied, so it has to outlive the controller.
 */
#include "orvane/hal/RegisterController.h"

#include "DeviceLink.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// Values of RegisterOperation::kind that a sequence carries out; other kinds are skipped with a
// log line.
constexpr uint32_t kWrite = 2;
constexpr uint32_t kMaskedWrite = 3;
constexpr uint32_t kWait = 4;

struct FieldLayout {
    uint32_t shift;
    uint32_t width;
    uint32_t mask;  // the field's bits within the register
};

// Takes shift and width from the first two values of a field row. A field must have at least one
// bit and end within the 32-bit word: shift 28 with width 4 fits, with width 5 it does not.
bool layoutOf(const RegisterInfo& field, FieldLayout& layout) {
    const uint32_t shift = field.values[0];
    const uint32_t width = field.values[1];
    if (width == 0 || width > 32 || shift + width > 32) {
        return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. Width 3 at
    // shift 4 gives bits 0x7 and mask 0x70.
    const uint32_t bits = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    layout = {shift, width, bits << shift};
    return true;
}

// Row names may be null, and a null pointer must not reach a %s format or a std::string.
const char* name(const RegisterInfo& row) { return row.name ? row.name : ""; }

// The field rows of a register follow it up to the next register row.
const RegisterInfo* fieldIn(const RegisterInfo* reg, const RegisterInfo* end, const std::string& field) {
    // Stopping at the next register row keeps a field of the same name in a later register from
    // being found. Rows of other kinds are passed over.
    for (const RegisterInfo* it = reg + 1; it != end && it->kind != 0; ++it) {
        if (it->kind == 1 && it->name && field == it->name) {
            return it;
        }
    }
    return nullptr;
}

// The register's reset value: the defaults of its fields in place.
uint32_t resetValueOf(const RegisterInfo* reg, const RegisterInfo* end) {
    uint32_t value = 0;
    for (const RegisterInfo* it = reg + 1; it != end && it->kind != 0; ++it) {
        FieldLayout layout{};
        if (it->kind == 1 && layoutOf(*it, layout)) {
            // Defaults of 1 at bit 0 and 5 in a 3-bit field at bit 4 combine to 0x51. The mask
            // cuts off a default too large for its field, so it cannot spill into a neighbour.
            value |= (it->values[2] << layout.shift) & layout.mask;
        }
    }
    return value;
}

// One line for a failed device access; true when it succeeded.
bool succeeded(LinkResult result, const std::shared_ptr<Interface>& interface, const char* operation,
               const char* reg) {
    const char* serial = interface ? interface->description().serialNumber.c_str() : "(none)";
    switch (result) {
        case LinkResult::Ok:
            return true;
        case LinkResult::Disconnected:
            ORVANE_LOG(4, "Device %s is not connected", serial);
            return false;
        case LinkResult::Failed:
            ORVANE_LOG(4, "%s of register %s failed on device %s", operation, reg, serial);
            return false;
    }
    return false;
}

}  // namespace

RegisterController::RegisterController(std::shared_ptr<Interface> interface, const RegisterInfo* map,
                                       unsigned int rows, std::string prefix)
    : interface_(std::move(interface)), map_(map), rows_(rows), prefix_(std::move(prefix)) {
    // Has to run first: it sets rows_ to zero when the map is null, and the next call walks the
    // map by that count.
    indexRegisters();
    registerDefaultsWithDevice();
}

const RegisterInfo* RegisterController::findRegister(const std::string& name) const {
    // The name as given is tried first, and only on a miss is the prefix stripped. With prefix
    // "a/", both "x" and "a/x" find register "x". The size test rules out a name that is nothing
    // but the prefix.
    auto it = registerIndex_.find(name);
    if (it == registerIndex_.end() && !prefix_.empty() && name.size() > prefix_.size() &&
        name.compare(0, prefix_.size(), prefix_) == 0) {
        it = registerIndex_.find(name.substr(prefix_.size()));
    }
    return it == registerIndex_.end() ? nullptr : &map_[it->second];
}

// Finds quietly, like findRegister; the lookup variants below are the ones that log a miss.
const RegisterInfo* RegisterController::findField(const std::string& reg, const std::string& field) const {
    const RegisterInfo* row = findRegister(reg);
    return row ? fieldIn(row, map_ + rows_, field) : nullptr;
}

// Runs the steps in order and stops at the first failed access. Steps already done are not undone,
// so the device may be left partly configured.
void RegisterController::applyRegisterOperationSequence(const std::vector<RegisterOperation>& steps) {
    DeviceLink* device = link();
    if (!device) {
        succeeded(LinkResult::Disconnected, interface_, "Register sequence", "");
        return;
    }
    for (const RegisterOperation& step : steps) {
        LinkResult result = LinkResult::Ok;
        switch (step.kind) {
            case kWrite:
                result = device->writeWord(step.address, step.value, {});
                break;
            case kMaskedWrite:
                result = device->writeMasked(step.address, step.value, step.mask, {});
                break;
            case kWait:
                result = device->wait(step.delay);
                break;
            default:
                ORVANE_LOG(4, "Register operation of kind %u skipped", step.kind);
                // An unknown kind does not end the sequence; continue also bypasses the result
                // check, as nothing was sent.
                continue;
        }
        if (!succeeded(result, interface_, "Register sequence step", "")) {
            return;
        }
    }
}

bool RegisterController::writeRegisterField(const std::string& reg, const std::string& field, unsigned int value) {
    const RegisterInfo* regRow = lookupRegister(reg);
    const RegisterInfo* fieldRow = regRow ? lookupField(*regRow, field) : nullptr;
    FieldLayout layout{};
    // lookupField has already logged a missing field or bad layout, so this returns without a
    // message; here layoutOf serves to fill in the layout.
    if (!fieldRow || !layoutOf(*fieldRow, layout)) {
        return false;
    }
    // Refuses values that would lose bits: for width 3, 7 passes and 8 does not. The width test
    // comes first because a shift by 32 is undefined.
    if (layout.width < 32 && (value >> layout.width) != 0) {
        ORVANE_LOG(4, "Value 0x%X does not fit the %u bits of field %s of register %s", value, layout.width,
                   field.c_str(), reg.c_str());
        return false;
    }
    DeviceLink* device = link();
    // The value goes out unshifted. The device does the read-modify-write as one operation, so the
    // other fields keep their bits without a separate read here.
    const auto result = device ? device->writeField(regRow->values[0], layout.mask, layout.shift, value,
                                                    {name(*regRow), name(*fieldRow)})
                               : LinkResult::Disconnected;
    return succeeded(result, interface_, "Field write", name(*regRow));
}

bool RegisterController::readRegisterField(const std::string& reg, const std::string& field, unsigned int& value) {
    const RegisterInfo* regRow = lookupRegister(reg);
    const RegisterInfo* fieldRow = regRow ? lookupField(*regRow, field) : nullptr;
    FieldLayout layout{};
    if (!fieldRow || !layoutOf(*fieldRow, layout)) {
        return false;
    }
    DeviceLink* device = link();
    uint32_t read = 0;
    const auto result = device ? device->readField(regRow->values[0], layout.mask, layout.shift, read,
                                                   {name(*regRow), name(*fieldRow)})
                               : LinkResult::Disconnected;
    if (!succeeded(result, interface_, "Field read", name(*regRow))) {
        return false;
    }
    // Assigned only after success, so a failed read leaves the caller's value alone.
    value = read;
    return true;
}

bool RegisterController::writeRegister(const std::string& reg, unsigned int value) {
    const RegisterInfo* row = lookupRegister(reg);
    if (!row) {
        return false;
    }
    DeviceLink* device = link();
    // Only the register name is filled in; the field name stays null, marking a whole-word access.
    const auto result = device ? device->writeWord(row->values[0], value, {name(*row)}) : LinkResult::Disconnected;
    return succeeded(result, interface_, "Register write", name(*row));
}

bool RegisterController::readRegister(const std::string& reg, unsigned int& value) {
    const RegisterInfo* row = lookupRegister(reg);
    if (!row) {
        return false;
    }
    DeviceLink* device = link();
    uint32_t read = 0;
    const auto result = device ? device->readWord(row->values[0], read, {name(*row)}) : LinkResult::Disconnected;
    if (!succeeded(result, interface_, "Register read", name(*row))) {
        return false;
    }
    value = read;
    return true;
}

int RegisterController::writeRegisterWithControlTransfer(const std::string& reg, unsigned int value) {
    // Splits the word by shifts, so the order is lowest byte first on any host: 0x11223344 is sent
    // as 44 33 22 11.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return controlTransfer(reg, Direction::Write, nullptr, bytes, 4);
}

int RegisterController::readRegisterWithControlTransfer(const std::string& reg, unsigned char* buffer, int length) {
    return controlTransfer(reg, Direction::Read, buffer, nullptr, length);
}

int RegisterController::writeRegisterDataWithControlTransfer(const std::string& reg, const unsigned char* buffer,
                                                             int length) {
    return controlTransfer(reg, Direction::Write, nullptr, buffer, length);
}

// Shared by the three public control-transfer methods. Just one buffer is used, chosen by
// direction, and the other is passed as null. Returns 0 on success and -1 on any failure.
int RegisterController::controlTransfer(const std::string& reg, Direction direction, unsigned char* readBuffer,
                                        const unsigned char* writeBuffer, int length) {
    const bool reading = direction == Direction::Read;
    // Only the buffer for the current direction is checked, and a zero length is accepted without
    // one.
    if (length < 0 || (length > 0 && (reading ? readBuffer == nullptr : writeBuffer == nullptr))) {
        ORVANE_LOG(4, "Control transfer of %d bytes for register %s refused", length, reg.c_str());
        return -1;
    }
    const RegisterInfo* row = lookupRegister(reg);
    if (!row) {
        return -1;
    }
    DeviceLink* device = link();
    const auto size = static_cast<size_t>(length);
    LinkResult result = LinkResult::Disconnected;
    if (device) {
        // The reset value is worked out from the map, so a register never written reads its
        // documented defaults instead of zeros.
        result = reading ? device->controlRead(row->values[0], readBuffer, size, {name(*row)},
                                               resetValueOf(row, map_ + rows_))
                         : device->controlWrite(row->values[0], writeBuffer, size, {name(*row)});
    }
    return succeeded(result, interface_, reading ? "Control-transfer read" : "Control-transfer write", name(*row))
               ? 0
               : -1;
}

void RegisterController::indexRegisters() {
    if (!map_ && rows_ > 0) {
        ORVANE_LOG(4, "Register map of %u rows is missing", rows_);
        // With no rows left, every later loop and lookup finds nothing and never touches the null
        // map.
        rows_ = 0;
        return;
    }
    for (unsigned int i = 0; i < rows_; ++i) {
        if (map_[i].kind == 0 && map_[i].name) {
            // emplace keeps the first entry, so with duplicate names the earlier row wins. Field
            // rows are left out, as they are only found through their register.
            registerIndex_.emplace(map_[i].name, i);
        }
    }
}

// Does nothing without a link, so a controller can be built with no device.
void RegisterController::registerDefaultsWithDevice() const {
    DeviceLink* device = link();
    if (!device) {
        return;
    }
    std::vector<RegisterDefault> defaults;
    defaults.reserve(registerIndex_.size());
    for (unsigned int i = 0; i < rows_; ++i) {
        if (map_[i].kind == 0) {
            // Unnamed registers are sent too, with an empty name, although the index leaves them
            // out. Their address still needs a default.
            defaults.push_back({map_[i].values[0], resetValueOf(&map_[i], map_ + rows_), name(map_[i])});
        }
    }
    device->addRegisterDefaults(defaults);
}

const RegisterInfo* RegisterController::lookupRegister(const std::string& name) const {
    const RegisterInfo* row = findRegister(name);
    if (!row) {
        ORVANE_LOG(4, "Register %s not found", name.c_str());
    }
    return row;
}

// Returns null for a bad layout as well as for a missing field, with a different message for each,
// so a non-null row has a usable mask.
const RegisterInfo* RegisterController::lookupField(const RegisterInfo& reg, const std::string& field) const {
    const RegisterInfo* row = fieldIn(&reg, map_ + rows_, field);
    FieldLayout layout{};
    if (!row) {
        ORVANE_LOG(4, "Field %s not found in register %s", field.c_str(), name(reg));
    } else if (!layoutOf(*row, layout)) {
        ORVANE_LOG(4, "Field %s of register %s has an invalid layout", field.c_str(), name(reg));
        return nullptr;
    }
    return row;
}

// A borrowed pointer, owned by the interface. Callers fetch it for each operation and must expect
// null.
DeviceLink* RegisterController::link() const { return interface_ ? interface_->link().get() : nullptr; }

}  // namespace orvane
