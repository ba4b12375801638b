#pragma once
// Typed access to one sensor's register fields through the camera's register controller, as the
// tools' getters and setters need it. Without a controller every access is refused with one
// error line.

#include <cstdint>
#include <memory>
#include <string>

#include "orvane/hal/RegisterController.h"

namespace orvane {

class RegisterFields {
public:
    explicit RegisterFields(const std::shared_ptr<RegisterController>& controller) : controller_(controller.get()) {}

    // Read from and written to the device; a write changes the field's bits only.
    bool read(const std::string& reg, const std::string& field, uint32_t& value) const;
    bool write(const std::string& reg, const std::string& field, uint32_t value) const;
    bool readFlag(const std::string& reg, const std::string& field, bool& value) const;
    // A filter block's pipeline_control register: on means enabled and not bypassed.
    bool readSwitch(const std::string& reg, bool& on) const;
    bool writeSwitch(const std::string& reg, bool on) const;

    // Control-transfer registers hold one little-endian word; a field write is a read-modify-write
    // of that word.
    bool readControl(const std::string& reg, const std::string& field, uint32_t& value) const;
    bool writeControl(const std::string& reg, const std::string& field, uint32_t value) const;

    // The field's largest value and its reset value as the register map gives them (0 when the map
    // has no such field).
    uint32_t maxValue(const std::string& reg, const std::string& field) const;
    uint32_t defaultValue(const std::string& reg, const std::string& field) const;
    // The name of the field of `reg` whose lowest bit is `bit`; null, with one error line, when there is none.
    const char* fieldNameAt(const std::string& reg, uint32_t bit) const;

private:
    bool present() const;
    // The field row, logging one error line when there is none.
    const RegisterInfo* fieldRow(const std::string& reg, const std::string& field) const;
    bool readControlWord(const std::string& reg, uint32_t& word) const;

    RegisterController* controller_;
};

}  // namespace orvane
