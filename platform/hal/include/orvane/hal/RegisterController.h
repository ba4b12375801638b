#pragma once
// Reads and writes a device's registers and bit fields by name over a register map,
// and applies register sequences.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/hal/Interface.h"
#include "orvane/hal/RegisterInfo.h"

namespace orvane {

// One step of a register sequence, 20 bytes.
struct RegisterOperation {
    uint32_t kind;     // 2 write, 3 masked write, 4 wait
    uint32_t address;  // 0 for a wait
    uint32_t value;    // value written; for a masked write the new value of the masked bits
    uint32_t mask;     // bits a masked write changes
    uint32_t delay;    // wait in microseconds
};
static_assert(sizeof(RegisterOperation) == 20, "a register operation is 20 bytes");

class RegisterController {
public:
    // `map` must outlive the controller (the maps are static tables). Names are looked up
    // with and without `prefix` in front (for example "PSEE/IMX636/ro/time_base_ctrl" and
    // "ro/time_base_ctrl").
    RegisterController(std::shared_ptr<Interface> interface, const RegisterInfo* map, unsigned int rows,
                       std::string prefix);

    const std::string& prefix() const { return prefix_; }
    unsigned int rowCount() const { return rows_; }
    const RegisterInfo* map() const { return map_; }
    const std::shared_ptr<Interface>& interface() const { return interface_; }

    // The register row of `name`, or null.
    const RegisterInfo* findRegister(const std::string& name) const;
    // The field row of `field` in register `reg`, or null.
    const RegisterInfo* findField(const std::string& reg, const std::string& field) const;

    // Applies the steps in order before it returns (writes, masked writes, waits). A step of
    // another kind is skipped with an error line; a refused step (device unplugged) ends the
    // sequence with one error line.
    void applyRegisterOperationSequence(const std::vector<RegisterOperation>& steps);

    // Read-modify-write of the field's bits only. False, with an error line and no
    // write, for an unknown name, a value that does not fit, or a failed access.
    bool writeRegisterField(const std::string& reg, const std::string& field, unsigned int value);
    bool readRegisterField(const std::string& reg, const std::string& field, unsigned int& value);
    bool writeRegister(const std::string& reg, unsigned int value);
    bool readRegister(const std::string& reg, unsigned int& value);

    // Control-transfer registers (byte blobs by address); 0 on success, -1 on failure.
    int writeRegisterWithControlTransfer(const std::string& reg, unsigned int value);
    int readRegisterWithControlTransfer(const std::string& reg, unsigned char* buffer, int length);
    int writeRegisterDataWithControlTransfer(const std::string& reg, const unsigned char* buffer, int length);

private:
    void indexRegisters();
    void registerDefaultsWithDevice() const;
    // As findRegister and findField, with an error line when nothing is found.
    const RegisterInfo* lookupRegister(const std::string& name) const;
    const RegisterInfo* lookupField(const RegisterInfo& reg, const std::string& field) const;
    DeviceLink* link() const;
    enum class Direction { Read, Write };
    int controlTransfer(const std::string& reg, Direction direction, unsigned char* readBuffer,
                        const unsigned char* writeBuffer, int length);

    std::shared_ptr<Interface> interface_;
    const RegisterInfo* map_;
    unsigned int rows_;
    std::string prefix_;
    // name (without prefix) -> row index of the register
    std::unordered_map<std::string, unsigned int> registerIndex_;
};

}  // namespace orvane
