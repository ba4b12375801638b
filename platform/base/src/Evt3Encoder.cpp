/*
 * Turns events and triggers into EVT3 words, appended as bytes to a buffer that takeBytes hands
 * over. encode cuts its input into runs, and encodeRun writes the time, the row and then the x
 * words of each. The encoder remembers the last time and row it sent, so writeTime and writeRow
 * can skip what has not changed. That state outlives takeBytes; resetState makes the next event
 * send both again.
 */
#include "orvane/base/Evt3Encoder.h"

#include "Evt3Words.h"

namespace orvane {

namespace {

uint16_t polarityBit(const Event2D& e) { return e.polarity != 0 ? evt3::kPolarityBit : 0; }

// The length of the run from `begin` that can share vector words: one time, row and polarity,
// strictly increasing x (so the decoded order is the given order).
const Event2D* runEnd(const Event2D* begin, const Event2D* end) {
    const Event2D* p = begin + 1;
    while (p != end && p->timestamp == begin->timestamp && p->y == begin->y &&
           (p->polarity != 0) == (begin->polarity != 0) && p->x > p[-1].x) {
        ++p;
    }
    return p;
}

}  // namespace

Evt3Encoder::Evt3Encoder(Mode mode) : mode_(mode) {}

void Evt3Encoder::encode(const Event2D* begin, const Event2D* end) {
    while (begin != end) {
        const Event2D* stop = mode_ == Mode::Vector ? runEnd(begin, end) : begin + 1;
        encodeRun(begin, stop);
        begin = stop;
    }
}

void Evt3Encoder::encodeRun(const Event2D* begin, const Event2D* end) {
    using namespace evt3;
    writeTime(begin->timestamp, false);
    writeRow(begin->y);
    const uint16_t polarity = polarityBit(*begin);
    const Event2D* p = begin;
    while (p != end) {
        // A mask spans at most 12 columns, so a neighbour 12 or more away cannot share it, and one
        // ADDR_X is shorter than a base plus a vector word.
        const bool isolated = p + 1 == end || p[1].x - p->x >= 12;
        if (isolated) {
            appendWord(word(AddrX, polarity | (p->x & kCoordMask)));
            ++p;
            continue;
        }
        uint32_t base = p->x;
        appendWord(word(VectBaseX, polarity | (p->x & kCoordMask)));
        // base follows the decoder's own advance of 8 or 12, so the chain needs no new VECT_BASE_X
        // while the next x is less than 12 past it. For x 100, 103, 113: mask 0x9 goes out as
        // VECT_8, base becomes 108, then mask 0x20 follows.
        while (p != end && p->x < base + 12) {
            uint32_t mask = 0;
            for (; p != end && p->x < base + 12; ++p) mask |= 1u << (p->x - base);
            const bool eight = mask < (1u << 8);
            appendWord(word(eight ? Vect8 : Vect12, mask));
            base += eight ? 8 : 12;
        }
    }
}

void Evt3Encoder::encodeTrigger(const EventTriggerIn& trigger) {
    writeTime(trigger.timestamp, false);
    appendWord(evt3::word(evt3::ExtTrigger, ((trigger.id & 0xFu) << 8) | (trigger.polarity & 1u)));
}

void Evt3Encoder::encodeTime(uint64_t t) { writeTime(t, true); }

void Evt3Encoder::appendWord(uint16_t word) {
    bytes_.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(word >> 8));
}

std::vector<uint8_t> Evt3Encoder::takeBytes() {
    std::vector<uint8_t> out = std::move(bytes_);
    bytes_.clear();
    return out;
}

void Evt3Encoder::resetState() {
    haveTime_ = false;
    haveRow_ = false;
}

void Evt3Encoder::writeTime(uint64_t t, bool always) {
    using namespace evt3;
    const uint64_t high = t >> kTimeLowBits;
    const uint64_t heldHigh = time_ >> kTimeLowBits;
    if (always || !haveTime_ || high != heldHigh) {
        // A decoder takes a step back of half the range or more as a wrap, and a step forward as
        // it stands: leaps are bridged with steps of at most half the range.
        for (uint64_t h = heldHigh + kWrapThreshold; haveTime_ && h < high; h += kWrapThreshold) {
            // Going from high part 0 to 5000 sends 2048, then 4096 (as 0, which the decoder reads
            // as a wrap), before the final word below.
            appendWord(word(TimeHigh, static_cast<uint32_t>(h)));
        }
        appendWord(word(TimeHigh, static_cast<uint32_t>(high)));
        // The old low bits stay, as they do in the decoder: going from 0x1005 to 0x2005 needs no
        // TIME_LOW.
        time_ = (high << kTimeLowBits) | (haveTime_ ? time_ & kTimeLowMask : 0);
        haveRow_ = false;
    }
    if (always || !haveTime_ || time_ != t) {
        appendWord(word(TimeLow, static_cast<uint32_t>(t)));
        time_ = t;
        haveRow_ = false;
    }
    haveTime_ = true;
}

void Evt3Encoder::writeRow(uint16_t y) {
    if (haveRow_ && row_ == y) return;
    appendWord(evt3::word(evt3::AddrY, y & evt3::kCoordMask));
    row_ = y;
    haveRow_ = true;
}

}  // namespace orvane
