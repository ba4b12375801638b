#pragma once
// A register file that applies sequences and field writes the way the controller
// is meant to, for computing what a device must hold after a bring-up.

#include <cstdint>
#include <map>
#include <vector>

#include "orvane/hal/RegisterController.h"
#include "orvane/hal/RegisterInfo.h"

namespace orvane::testing {

class RegisterFileModel {
public:
    RegisterFileModel() = default;
    explicit RegisterFileModel(std::map<uint32_t, uint32_t> initial) : words_(std::move(initial)) {}

    // Register reset values of a map: each register's field defaults in place.
    static std::map<uint32_t, uint32_t> defaultsOf(const RegisterInfo* map, unsigned rows) {
        std::map<uint32_t, uint32_t> defaults;
        uint32_t address = 0;
        for (unsigned i = 0; i < rows; ++i) {
            if (map[i].kind == 0) {
                address = map[i].values[0];
                defaults[address] = 0;
            } else if (map[i].kind == 1) {
                defaults[address] |= map[i].values[2] << map[i].values[0];
            }
        }
        return defaults;
    }

    uint32_t read(uint32_t address) const {
        const auto it = words_.find(address);
        return it == words_.end() ? 0 : it->second;
    }
    void apply(const std::vector<RegisterOperation>& steps) {
        for (const auto& s : steps) {
            if (s.kind == 2) words_[s.address] = s.value;
            if (s.kind == 3) words_[s.address] = (read(s.address) & ~s.mask) | (s.value & s.mask);
        }
    }
    void writeField(uint32_t address, uint32_t lowestBit, uint32_t width, uint32_t value) {
        const uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << lowestBit;
        words_[address] = (read(address) & ~mask) | ((value << lowestBit) & mask);
    }
    bool bit(uint32_t address, unsigned n) const { return (read(address) >> n) & 1; }
    const std::map<uint32_t, uint32_t>& words() const { return words_; }

private:
    std::map<uint32_t, uint32_t> words_;
};

}  // namespace orvane::testing
