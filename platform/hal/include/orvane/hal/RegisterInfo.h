#pragma once
// Sensor register maps: tables of 32-byte rows. A register row is followed by its
// field rows, each field row by its named-value rows.

#include <cstdint>

struct RegisterInfo {
    uint32_t kind;       // 0 register, 1 bit field of the register before, 2 named value of the field before
    uint32_t reserved0;  // zero
    const char* name;
    // register: {address, 0, 0}; field: {lowest bit, width, default}; named value: {value, 0, 0}
    uint32_t values[3];
    uint32_t reserved1;  // zero
};
static_assert(sizeof(RegisterInfo) == 32, "a register map row is 32 bytes");

namespace orvane::regmap {

// Row builders so the tables read as data, one row per line, and stay constant-initialised.
constexpr RegisterInfo reg(const char* name, uint32_t address) { return {0, 0, name, {address, 0, 0}, 0}; }
constexpr RegisterInfo field(const char* name, uint32_t lowestBit, uint32_t width, uint32_t defaultValue) {
    return {1, 0, name, {lowestBit, width, defaultValue}, 0};
}
constexpr RegisterInfo value(const char* name, uint32_t v) { return {2, 0, name, {v, 0, 0}, 0}; }

}  // namespace orvane::regmap
