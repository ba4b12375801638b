#pragma once
// A control frame: a 32-bit command and a payload of bytes. A transfer replaces the
// payload with the device's reply.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class CtrlFrame {
public:
    explicit CtrlFrame(uint32_t command);

    // Appends a little-endian 32-bit word to the payload.
    void push_back32(uint32_t word);

    uint32_t command() const { return command_; }
    uint8_t* payload() { return payload_.data(); }
    const uint8_t* payload() const { return payload_.data(); }
    size_t payload_size() const { return payload_.size(); }  // bytes
    std::vector<uint8_t>& payloadBytes() { return payload_; }
    const std::vector<uint8_t>& payloadBytes() const { return payload_; }

private:
    uint32_t command_;
    std::vector<uint8_t> payload_;
};

}  // namespace orvane
