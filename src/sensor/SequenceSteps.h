#pragma once
// Step builders so the register sequences read as data: W a=v, M a=v/m, D t.

#include <cstdint>

#include "orvane/hal/RegisterController.h"

namespace orvane::sequence {

constexpr uint32_t kWrite = 2;
constexpr uint32_t kMaskedWrite = 3;
constexpr uint32_t kWait = 4;

constexpr RegisterOperation W(uint32_t address, uint32_t value) { return {kWrite, address, value, 0, 0}; }
constexpr RegisterOperation M(uint32_t address, uint32_t value, uint32_t mask) {
    return {kMaskedWrite, address, value, mask, 0};
}
constexpr RegisterOperation D(uint32_t microseconds) { return {kWait, 0, 0, 0, microseconds}; }

}  // namespace orvane::sequence
