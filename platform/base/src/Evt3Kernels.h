#pragma once
// The EVT3 word machine behind EVT3Decoder: its registers and the decoding loops ("kernels"),
// one portable, one using bit-manipulation instructions, one decoding 32-word blocks with
// AVX-512. The fastest one the processor has is chosen once; all give the same results.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Evt3Words.h"
#include "orvane/base/Types.h"

namespace orvane::evt3 {

enum class Mode {
    Deliver,  // events into Output::next, triggers to Output::sink
    Count,    // events counted in Output::count, triggers ignored
    Scan,     // time and triggers (appended to Output::triggers) only
};

struct Geometry {
    uint32_t width;
    uint32_t height;
};

// An Event2D as its two 64-bit halves: x | y << 16 | polarity << 32 (padding zero), then the time.
constexpr unsigned kYShift = 16;
constexpr unsigned kPolarityToEventShift = 32 - 11;  // bit 11 of a word to the polarity byte
// Past the largest coordinate: a vector base this far out only yields dropped events.
constexpr uint32_t kBaseCeiling = 0x10000;
// A kernel may write up to this many event slots past Output::next for each word it decodes
// (one word yields at most 12 events; wide stores write a few slots more). In Deliver mode it
// decodes no word whose slots would pass Output::limit.
constexpr unsigned kSlotsPerWord = 16;
// Words decoded together by the block kernels.
constexpr unsigned kBlockWords = 32;

struct Registers {
    uint64_t time = 0;
    uint64_t rowBits = 0;  // the row in Event2D's y position
    uint64_t vectPolarityBits = 0;
    uint64_t dropped = 0;
    uint32_t row = 0;
    uint32_t xLimit = 0;  // the width while the row is inside the geometry and the time is known; else 0
    uint32_t vectBase = 0;
    bool timeKnown = false;
};

// Takes each trigger of a Deliver run, after the events decoded before it.
class TriggerSink {
public:
    // Output::registers holds the registers after the trigger word, and the events decoded
    // before it end at `next`. The sink may change the registers (decoding goes on from what
    // it leaves there); it returns where the next events go.
    virtual Event2D* deliver(Event2D* next, const EventTriggerIn& trigger) = 0;

protected:
    ~TriggerSink() = default;
};

struct Output {
    Event2D* next = nullptr;
    Event2D* limit = nullptr;  // Deliver: the end of the room for events
    uint64_t count = 0;
    std::vector<EventTriggerIn>* triggers = nullptr;  // Scan
    TriggerSink* sink = nullptr;                      // Deliver
    Registers* registers = nullptr;                   // Deliver: where the sink sees the registers
};

inline void updateLimit(Registers& r, const Geometry& g) { r.xLimit = r.timeKnown && r.row < g.height ? g.width : 0; }

inline void setRow(Registers& r, const Geometry& g, uint32_t w) {
    r.row = w & kCoordMask;
    r.rowBits = uint64_t{r.row} << kYShift;
    updateLimit(r, g);
}

inline void setVectorBase(Registers& r, uint32_t w) {
    r.vectBase = w & kCoordMask;
    r.vectPolarityBits = uint64_t{w & kPolarityBit} << kPolarityToEventShift;
}

inline void advanceVectorBase(Registers& r, uint32_t step) { r.vectBase = std::min(r.vectBase + step, kBaseCeiling); }

// Runs up to `words` whole words from p; in Deliver mode it stops before the room up to
// Output::limit runs short, and it may decode no word unless the room holds the slots of
// min(words, kBlockWords) words. Returns the number of words consumed.
size_t runWords(Mode mode, Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out);

enum class Kernel { Portable, BitOps, Avx512 };
// The fastest kernel this processor runs.
Kernel bestKernel();
// Makes runWords use `kernel` (tests compare the kernels); false when the processor lacks it.
bool useKernel(Kernel kernel);

}  // namespace orvane::evt3
