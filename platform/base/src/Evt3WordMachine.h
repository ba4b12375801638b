#pragma once
// The EVT3 word machine, one word at a time: the steps every kernel shares. Kernels are
// compiled for chosen instruction sets through target attributes on their own functions (not
// through flags of whole files), and these steps are inlined into them; the anonymous namespace
// keeps each file's copies apart, so no out-of-line copy built for one instruction set can
// stand in for another's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Evt3Kernels.h"

namespace orvane::evt3 {

// The AVX-512 kernels (Evt3Avx512Kernels.cpp).
size_t avx512DeliverKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out);
size_t avx512CountKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out);
size_t avx512ScanKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out);

namespace {

#define ORVANE_INLINE inline __attribute__((always_inline))

struct PackedEvent {
    uint64_t address;
    uint64_t timestamp;
};
static_assert(sizeof(PackedEvent) == sizeof(Event2D), "Event2D is two 64-bit halves");
static_assert(offsetof(Event2D, y) == 2 && offsetof(Event2D, polarity) == 4 && offsetof(Event2D, timestamp) == 8,
              "Event2D layout matches PackedEvent");

ORVANE_INLINE void store(Event2D* slot, uint64_t address, uint64_t timestamp) {
    const PackedEvent e{address, timestamp};
    std::memcpy(static_cast<void*>(slot), &e, sizeof e);
}

ORVANE_INLINE unsigned popcount(uint32_t v) { return static_cast<unsigned>(__builtin_popcount(v)); }

// One event per set bit of `valid` at x = address's x + bit. Dense masks take a branch-free
// path that writes every slot and lets the next set bit overwrite the slot of an unset one.
template <unsigned Bits>
ORVANE_INLINE Event2D* expandVector(Event2D* next, uint32_t valid, uint64_t address, uint64_t time) {
    if (popcount(valid) > 2) {
        for (unsigned b = 0; b < Bits; ++b) {
            store(next + popcount(valid & ((1u << b) - 1)), address + b, time);
        }
        return next + popcount(valid);
    }
    while (valid != 0) {
        store(next++, address + static_cast<unsigned>(__builtin_ctz(valid)), time);
        valid &= valid - 1;
    }
    return next;
}

template <Mode M>
ORVANE_INLINE void singleEvent(Registers& r, uint32_t w, Event2D*& next, uint64_t& count) {
    const uint32_t x = w & kCoordMask;
    const bool ok = x < r.xLimit;
    if constexpr (M == Mode::Deliver) {
        store(next, r.rowBits | x | (uint64_t{w & kPolarityBit} << kPolarityToEventShift), r.time);
        next += ok;
    } else {
        count += ok;
    }
    r.dropped += !ok & r.timeKnown;
}

ORVANE_INLINE void timeHigh(Registers& r, const Geometry& g, uint32_t w) {
    const uint64_t high = w & kPayloadMask;
    const uint64_t last = (r.time >> kTimeLowBits) & kPayloadMask;
    uint64_t base = r.time & ~kTimeMask;
    if (high + kWrapThreshold <= last) base += kTimeMask + 1;
    r.time = base | (high << kTimeLowBits) | (r.time & kTimeLowMask);
    if (!r.timeKnown) {
        r.timeKnown = true;
        updateLimit(r, g);
    }
}

// The bits of a VECT_12 or VECT_8 word whose events lie inside the geometry; the others are
// counted as dropped.
ORVANE_INLINE uint32_t vectorEvents(Registers& r, uint32_t w, bool twelve) {
    const uint32_t mask = w & (twelve ? 0xFFFu : 0xFFu);
    const uint32_t room = r.xLimit > r.vectBase ? r.xLimit - r.vectBase : 0;
    const uint32_t valid = mask & ((1u << std::min(room, 12u)) - 1);
    if (valid != mask && r.timeKnown) r.dropped += popcount(mask ^ valid);
    return valid;
}

// Out of the decoding loops, which keep their registers in a copy whose address is never taken.
__attribute__((noinline, cold)) inline Event2D* deliverTrigger(Event2D* next, const EventTriggerIn& trigger,
                                                               Output& out) {
    return out.sink->deliver(next, trigger);
}

// An EXT_TRIGGER word. In Deliver mode the sink may change the registers: decoding goes on
// from what it leaves.
template <Mode M>
ORVANE_INLINE void triggerWord(Registers& r, uint32_t w, Event2D*& next, Output& out) {
    if (!r.timeKnown) return;
    const EventTriggerIn trigger{static_cast<uint16_t>(w & 1), r.time, static_cast<uint16_t>((w >> 8) & 0xF)};
    if constexpr (M == Mode::Deliver) {
        *out.registers = r;
        next = deliverTrigger(next, trigger, out);
        r = *out.registers;
    } else if constexpr (M == Mode::Scan) {
        out.triggers->push_back(trigger);
    }
}

// The words that are neither events, rows nor time.
template <Mode M>
ORVANE_INLINE void otherWord(Registers& r, uint32_t w, Event2D*& next, uint64_t& count, Output& out) {
    switch (w >> 12) {
        case VectBaseX:
            setVectorBase(r, w);
            break;
        case Vect12:
        case Vect8: {
            const bool twelve = (w >> 12) == Vect12;
            if constexpr (M != Mode::Scan) {
                const uint32_t valid = vectorEvents(r, w, twelve);
                if constexpr (M == Mode::Deliver) {
                    const uint64_t address = r.rowBits | r.vectPolarityBits | r.vectBase;
                    next = twelve ? expandVector<12>(next, valid, address, r.time)
                                  : expandVector<8>(next, valid, address, r.time);
                } else {
                    count += popcount(valid);
                }
            }
            advanceVectorBase(r, twelve ? 12 : 8);
            break;
        }
        case ExtTrigger:
            triggerWord<M>(r, w, next, out);
            break;
        default:  // OTHERS, CONTINUED and reserved words carry nothing decoded here
            break;
    }
}

// One word through the machine. The frequent types are tested first, one by one: conditional
// branches follow the patterns of real streams better than one jump through a table.
template <Mode M>
ORVANE_INLINE void step(Registers& r, const Geometry& g, uint32_t w, Event2D*& next, uint64_t& count, Output& out) {
    const uint32_t type = w >> 12;
    if (type == AddrX) {
        if constexpr (M != Mode::Scan) singleEvent<M>(r, w, next, count);
        return;
    }
    if (type == AddrY) {
        setRow(r, g, w);
        return;
    }
    if (type == TimeLow) {
        r.time = (r.time & ~kTimeLowMask) | (w & kTimeLowMask);
        return;
    }
    if (type == TimeHigh) {
        timeHigh(r, g, w);
        return;
    }
    otherWord<M>(r, w, next, count, out);
}

// The words whose event slots fit in the room left before Output::limit.
ORVANE_INLINE size_t wordsWithRoom(const Event2D* next, const Output& out, size_t words) {
    return std::min(words, static_cast<size_t>(out.limit - next) / kSlotsPerWord);
}

template <Mode M>
ORVANE_INLINE size_t scalarLoop(Registers& regs, const Geometry& g, const unsigned char* p, size_t words, Output& out) {
    if constexpr (M == Mode::Deliver) words = wordsWithRoom(out.next, out, words);
    Registers r = regs;
    Event2D* next = out.next;
    uint64_t count = out.count;
    for (size_t i = 0; i < words; ++i) step<M>(r, g, load(p + 2 * i), next, count, out);
    regs = r;
    out.next = next;
    out.count = count;
    return words;
}

}  // namespace

}  // namespace orvane::evt3
