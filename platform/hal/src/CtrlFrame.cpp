/*
 * Appends 32-bit words to a command's payload, lowest byte first: 0x11223344 becomes 44 33 22 11.
 */
#include "orvane/hal/CtrlFrame.h"

namespace orvane {

CtrlFrame::CtrlFrame(uint32_t command) : command_(command) {}

void CtrlFrame::push_back32(uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
        payload_.push_back(static_cast<uint8_t>(word >> shift));
    }
}

}  // namespace orvane
