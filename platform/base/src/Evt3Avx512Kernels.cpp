#include <immintrin.h>

#include <algorithm>

#include "Evt3WordMachine.h"

namespace orvane::evt3 {

namespace {

#define ORVANE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi2,popcnt,bmi,bmi2,lzcnt")))

// ---- AVX-512: 32 words at a time ----
//
// A block's single events are decoded in vector registers, each taking its row and time parts
// from the last word before it that set them (found by counting the leading zeros of the type
// masks below its lane), or from the registers when no word of the block did. Vector words and
// triggers change neither the row nor the time: the scalar machine runs them in stream order
// between the block's single events. Blocks with a TIME_HIGH wrap, events outside the
// geometry or mostly vector words go to the scalar machine whole.

// GCC 12 warns about the intentionally undefined source vectors inside its own AVX-512
// intrinsics once they are inlined here.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

constexpr unsigned kMostRareWords = 12;  // more vector words than this: the block runs scalar

struct BlockMasks {
    uint32_t row;
    uint32_t low;
    uint32_t high;
    uint32_t event;
    uint32_t rare;  // vector words and triggers
};

// The events of 16 lanes (lane indices in `lane`, 32-bit): x | y << 16, polarity and the
// 24-bit time, each in a 32-bit lane.
struct EventLanes {
    __m512i address;
    __m512i polarity;
    __m512i time;
    uint32_t inside;  // lanes whose event is inside the geometry
};

// For each event lane e, the value (masked) of the highest lane below e in `lanes`, or `carry`.
ORVANE_AVX512_TARGET ORVANE_INLINE __m512i lastValue(__m512i words, __m512i lane, __m512i toTop, uint32_t lanes,
                                                     uint32_t valueMask, uint32_t carry) {
    const __m512i below = _mm512_sllv_epi32(_mm512_set1_epi32(static_cast<int>(lanes)), toTop);
    const __m512i index = _mm512_sub_epi32(lane, _mm512_lzcnt_epi32(below));  // negative when there is none
    const __m512i value =
        _mm512_and_si512(_mm512_permutexvar_epi16(index, words), _mm512_set1_epi32(static_cast<int>(valueMask)));
    return _mm512_ternarylogic_epi32(_mm512_srai_epi32(index, 31), _mm512_set1_epi32(static_cast<int>(carry)), value,
                                     0xCA);  // sign ? carry : value
}

ORVANE_AVX512_TARGET ORVANE_INLINE EventLanes eventLanes(__m512i words, __m512i lane, const BlockMasks& m,
                                                         const Registers& r, const Geometry& g) {
    const __m512i toTop = _mm512_sub_epi32(_mm512_set1_epi32(31), lane);
    const uint32_t timeLow = static_cast<uint32_t>(r.time & kTimeLowMask);
    const uint32_t timeHigh = static_cast<uint32_t>((r.time >> kTimeLowBits) & kPayloadMask);
    const __m512i row = lastValue(words, lane, toTop, m.row, kCoordMask, r.row);
    const __m512i low = lastValue(words, lane, toTop, m.low, kPayloadMask, timeLow);
    const __m512i high = lastValue(words, lane, toTop, m.high, kPayloadMask, timeHigh);
    const __m512i word = _mm512_and_si512(_mm512_permutexvar_epi16(lane, words), _mm512_set1_epi32(0xFFFF));
    const __m512i x = _mm512_and_si512(word, _mm512_set1_epi32(kCoordMask));
    EventLanes e;
    e.address = _mm512_or_si512(x, _mm512_slli_epi32(row, kYShift));
    e.polarity = _mm512_and_si512(_mm512_srli_epi32(word, 11), _mm512_set1_epi32(1));
    e.time = _mm512_or_si512(_mm512_slli_epi32(high, kTimeLowBits), low);
    e.inside = _mm512_cmplt_epu32_mask(x, _mm512_set1_epi32(static_cast<int>(g.width))) &
               _mm512_cmplt_epu32_mask(row, _mm512_set1_epi32(static_cast<int>(g.height)));
    return e;
}

// The order of the 16 event lanes that eventLanes works on: lane 4L + j holds event 4j + L, so
// that writeEvents builds the records with in-lane unpacks only.
ORVANE_AVX512_TARGET ORVANE_INLINE __m512i recordOrder() {
    return _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
}

// Writes the 16 events of `e` (in recordOrder) as Event2D records, the time base added.
ORVANE_AVX512_TARGET ORVANE_INLINE void writeEvents(Event2D* out, const EventLanes& e, uint64_t base) {
    const __m512i timeLow = _mm512_or_si512(e.time, _mm512_set1_epi32(static_cast<int>(base & 0xFFFFFFFFu)));
    const __m512i timeHigh = _mm512_set1_epi32(static_cast<int>(base >> 32));
    const __m512i addressLow = _mm512_unpacklo_epi32(e.address, e.polarity);
    const __m512i addressHigh = _mm512_unpackhi_epi32(e.address, e.polarity);
    const __m512i timesLow = _mm512_unpacklo_epi32(timeLow, timeHigh);
    const __m512i timesHigh = _mm512_unpackhi_epi32(timeLow, timeHigh);
    _mm512_storeu_si512(out, _mm512_unpacklo_epi64(addressLow, timesLow));
    _mm512_storeu_si512(out + 4, _mm512_unpackhi_epi64(addressLow, timesLow));
    _mm512_storeu_si512(out + 8, _mm512_unpacklo_epi64(addressHigh, timesHigh));
    _mm512_storeu_si512(out + 12, _mm512_unpackhi_epi64(addressHigh, timesHigh));
}

// True when every TIME_HIGH of the block lies within a quarter of the range of the one in the
// registers, so that none can be a wrap (they differ by less than half the range). Real streams
// step TIME_HIGH by one at a time; blocks that fail go to the scalar machine, which decides.
ORVANE_AVX512_TARGET ORVANE_INLINE bool highsNearby(__m512i words, uint32_t isHigh, const Registers& r) {
    constexpr uint16_t kQuarter = kWrapThreshold / 2;
    const uint32_t carryHigh = static_cast<uint32_t>((r.time >> kTimeLowBits) & kPayloadMask);
    const __m512i payload = _mm512_and_si512(words, _mm512_set1_epi16(kPayloadMask));
    const __m512i offset =
        _mm512_sub_epi16(payload, _mm512_set1_epi16(static_cast<int16_t>(carryHigh - (kQuarter - 1))));
    return _mm512_mask_cmpgt_epu16_mask(isHigh, offset, _mm512_set1_epi16(2 * kQuarter - 1)) == 0;
}

// One event per set bit of `valid` (12 bits at most) at x = address's x + bit, written with
// masked compression: 16 slots, no branch on the bits.
ORVANE_AVX512_TARGET ORVANE_INLINE Event2D* expandVectorWide(Event2D* next, uint32_t valid, uint64_t address,
                                                             uint64_t time) {
    const __m512i firstFour = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i lastFour = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i start = _mm512_set1_epi64(static_cast<int64_t>(address));
    const __m512i t = _mm512_set1_epi64(static_cast<int64_t>(time));
    const __m512i low = _mm512_maskz_compress_epi64(static_cast<__mmask8>(valid),
                                                    _mm512_add_epi64(start, _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0)));
    const __m512i high = _mm512_maskz_compress_epi64(
        static_cast<__mmask8>(valid >> 8), _mm512_add_epi64(start, _mm512_set_epi64(15, 14, 13, 12, 11, 10, 9, 8)));
    _mm512_storeu_si512(next, _mm512_permutex2var_epi64(low, firstFour, t));
    _mm512_storeu_si512(next + 4, _mm512_permutex2var_epi64(low, lastFour, t));
    Event2D* const middle = next + popcount(valid & 0xFF);
    _mm512_storeu_si512(middle, _mm512_permutex2var_epi64(high, firstFour, t));
    _mm512_storeu_si512(middle + 4, _mm512_permutex2var_epi64(high, lastFour, t));
    return next + popcount(valid);
}

// The scalar machine with vector words expanded by expandVectorWide.
template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE bool wideStep(Registers& r, const Geometry& g, uint32_t w, Event2D*& next,
                                                 uint64_t& count, Output& out) {
    if constexpr (M == Mode::Deliver) {
        const uint32_t type = w >> 12;
        if (type == Vect12 || type == Vect8) {
            const bool twelve = type == Vect12;
            next =
                expandVectorWide(next, vectorEvents(r, w, twelve), r.rowBits | r.vectPolarityBits | r.vectBase, r.time);
            advanceVectorBase(r, twelve ? 12 : 8);
            return false;
        }
    }
    return step<M>(r, g, w, next, count, out);
}

// One event per set bit of `columns` at x = address's x + bit, 8 at a time (up to 7 slots
// past the last event are overwritten too). The first 8 are written without a branch.
ORVANE_AVX512_TARGET ORVANE_INLINE void writeColumns(Event2D* next, __m512i position, uint64_t address, __m512i t) {
    const __m512i firstFour = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i lastFour = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512i x = _mm512_add_epi64(_mm512_set1_epi64(static_cast<int64_t>(address)),
                                       _mm512_cvtepu16_epi64(_mm512_castsi512_si128(position)));
    _mm512_storeu_si512(next, _mm512_permutex2var_epi64(x, firstFour, t));
    _mm512_storeu_si512(next + 4, _mm512_permutex2var_epi64(x, lastFour, t));
}

ORVANE_AVX512_TARGET ORVANE_INLINE Event2D* emitColumns(Event2D* next, uint64_t columns, uint64_t address,
                                                        uint64_t time) {
    const __m512i laneIndex = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                               13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i t = _mm512_set1_epi64(static_cast<int64_t>(time));
    const uint32_t low = static_cast<uint32_t>(columns);
    __m512i position = _mm512_maskz_compress_epi16(low, laneIndex);
    writeColumns(next, position, address, t);
    const unsigned n = popcount(low);
    if (n > 8 || (columns >> 32) != 0) {
        for (unsigned k = 8; k < n; k += 8) {
            position = _mm512_alignr_epi32(_mm512_setzero_si512(), position, 4);
            writeColumns(next + k, position, address, t);
        }
        const uint32_t high = static_cast<uint32_t>(columns >> 32);
        position = _mm512_maskz_compress_epi16(high, laneIndex);
        for (unsigned k = 0; k < popcount(high); k += 8) {
            writeColumns(next + n + k, position, address + 32, t);
            position = _mm512_alignr_epi32(_mm512_setzero_si512(), position, 4);
        }
    }
    return next + n + popcount(static_cast<uint32_t>(columns >> 32));
}

// The columns of consecutive vector words, gathered into one mask from `start`.
struct ColumnRun {
    uint64_t columns = 0;
    uint32_t start = 0;
    unsigned span = 0;
};

template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE void flushColumns(Registers& r, ColumnRun& run, Event2D*& next, uint64_t& count) {
    const uint32_t room = r.xLimit > run.start ? r.xLimit - run.start : 0;
    const uint64_t valid = run.columns & (room >= 64 ? ~uint64_t{0} : (uint64_t{1} << room) - 1);
    if (valid != run.columns && r.timeKnown)
        r.dropped += static_cast<uint64_t>(__builtin_popcountll(run.columns ^ valid));
    if constexpr (M == Mode::Deliver) {
        next = emitColumns(next, valid, r.rowBits | r.vectPolarityBits | run.start, r.time);
    } else {
        count += static_cast<uint64_t>(__builtin_popcountll(valid));
    }
    run.columns = 0;
    run.span = 0;
    run.start = r.vectBase;
}

// Lanes [lane, end) of a block, all vector words and triggers, through the machine; the
// columns of consecutive vector words are written at once. Returns the lane after the last
// one run (after a trigger that ends a Deliver run, `stopped` is set).
template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE unsigned rareRun(Registers& r, const unsigned char* block, unsigned lane,
                                                    unsigned end, Event2D*& next, uint64_t& count, Output& out,
                                                    bool& stopped) {
    ColumnRun run;
    run.start = r.vectBase;
    for (; lane < end; ++lane) {
        if (lane + 4 <= end && run.span == 0) {
            // VECT_BASE_X, VECT_12, VECT_12, VECT_8: the 32 columns that sensors send most.
            uint64_t four;
            std::memcpy(&four, block + 2 * lane, sizeof four);
            if ((four & 0xF000F000F000F000u) == 0x5000400040003000u) {
                setVectorBase(r, static_cast<uint32_t>(four));
                run.start = r.vectBase;
                run.columns = ((four >> 16) & 0xFFF) | ((four >> 20) & 0xFFF000) | ((four >> 24) & 0xFF000000);
                run.span = 32;
                advanceVectorBase(r, 32);
                flushColumns<M>(r, run, next, count);
                lane += 3;
                continue;
            }
        }
        const uint32_t w = load(block + 2 * lane);
        const uint32_t type = w >> 12;
        if (type == Vect12 || type == Vect8) {
            const unsigned bits = type == Vect12 ? 12 : 8;
            if (run.span + bits > 64) flushColumns<M>(r, run, next, count);
            run.columns |= uint64_t{w & ((1u << bits) - 1)} << run.span;
            run.span += bits;
            advanceVectorBase(r, bits);
            continue;
        }
        if (run.span != 0) flushColumns<M>(r, run, next, count);
        if (type == VectBaseX) {
            setVectorBase(r, w);
            run.start = r.vectBase;
        } else if (triggerWord<M>(r, w, out)) {
            stopped = true;
            return lane + 1;
        }
    }
    if (run.span != 0) flushColumns<M>(r, run, next, count);
    return lane;
}

// Brings the registers to the state after the block's `done` lanes, without branches.
ORVANE_AVX512_TARGET ORVANE_INLINE void syncRegisters(Registers& r, const Geometry& g, const unsigned char* block,
                                                      const BlockMasks& m, uint32_t done) {
    const uint32_t rows = m.row & done;
    const uint32_t lows = m.low & done;
    const uint32_t highs = m.high & done;
    // The last word of each kind (lane 0 when there is none: then it is not used).
    const uint32_t rowWord = load(block + 2 * (31 - _lzcnt_u32(rows | 1)));
    const uint32_t lowWord = load(block + 2 * (31 - _lzcnt_u32(lows | 1)));
    const uint32_t highWord = load(block + 2 * (31 - _lzcnt_u32(highs | 1)));
    r.row = rows != 0 ? rowWord & kCoordMask : r.row;
    r.rowBits = uint64_t{r.row} << kYShift;
    updateLimit(r, g);
    const uint64_t low = lows != 0 ? lowWord & kTimeLowMask : r.time & kTimeLowMask;
    const uint64_t high = highs != 0 ? highWord & kPayloadMask : (r.time >> kTimeLowBits) & kPayloadMask;
    r.time = (r.time & ~kTimeMask) | (high << kTimeLowBits) | low;
}

// Copies n events, 16 at a time (up to 15 slots past them are overwritten too).
ORVANE_AVX512_TARGET ORVANE_INLINE void copyEvents(Event2D* to, const Event2D* from, unsigned n) {
    unsigned k = 0;
    do {
        for (unsigned q = 0; q < 16; q += 4) _mm512_storeu_si512(to + k + q, _mm512_loadu_si512(from + k + q));
        k += 16;
    } while (k < n);
}

ORVANE_AVX512_TARGET ORVANE_INLINE BlockMasks classify(__m512i words) {
    const __m512i type = _mm512_srli_epi16(words, 12);
    BlockMasks m;
    m.row = _mm512_cmpeq_epi16_mask(type, _mm512_setzero_si512());
    m.low = _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(TimeLow));
    m.high = _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(TimeHigh));
    m.event = _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(AddrX));
    m.rare = _mm512_cmple_epu16_mask(_mm512_sub_epi16(type, _mm512_set1_epi16(VectBaseX)),
                                     _mm512_set1_epi16(Vect8 - VectBaseX)) |
             _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(ExtTrigger));
    return m;
}

// The block's n single events in `low` (the first 16) and `high`; false when one lies outside
// the geometry.
ORVANE_AVX512_TARGET ORVANE_INLINE bool blockEvents(__m512i words, const BlockMasks& m, unsigned n, const Registers& r,
                                                    const Geometry& g, EventLanes& low, EventLanes& high) {
    const __m512i laneIndex = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                               13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i lanes = _mm512_maskz_compress_epi16(m.event, laneIndex);
    const __m512i order = recordOrder();
    low = eventLanes(words, _mm512_permutexvar_epi32(order, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(lanes))), m, r,
                     g);
    uint32_t outside = ~low.inside & _mm512_cmplt_epu32_mask(order, _mm512_set1_epi32(static_cast<int>(n)));
    if (n > 16) {
        high = eventLanes(words,
                          _mm512_permutexvar_epi32(order, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(lanes, 1))),
                          m, r, g);
        outside |= ~high.inside & _mm512_cmplt_epu32_mask(order, _mm512_set1_epi32(static_cast<int>(n - 16)));
    }
    return (outside & 0xFFFF) == 0;
}

// The scalar machine over up to n words, out of the block loop so that the loop keeps its state
// in registers. Returns the words consumed (fewer after a trigger that ends a Deliver run).
template <Mode M>
ORVANE_AVX512_TARGET __attribute__((noinline)) size_t scalarWords(Registers& regs, const Geometry& g,
                                                                  const unsigned char* p, size_t n, Event2D*& next,
                                                                  uint64_t& count, Output& out) {
    Registers r = regs;
    Event2D* to = next;
    uint64_t counted = count;
    size_t i = 0;
    while (i < n) {
        const uint32_t w = load(p + 2 * i);
        ++i;
        if (wideStep<M>(r, g, w, to, counted, out)) break;
    }
    regs = r;
    next = to;
    count = counted;
    return i;
}

template <Mode M>
ORVANE_AVX512_TARGET size_t avx512Kernel(Registers& regs, const Geometry& g, const unsigned char* p, size_t words,
                                         Output& out) {
    static_assert(M != Mode::Scan, "scans need no event decoding");
    Registers r = regs;
    Event2D* next = out.next;
    uint64_t count = out.count;
    alignas(64) Event2D staged[kBlockWords + 16];
    size_t i = 0;
    bool stopped = false;
    while (!stopped && i < words) {
        // Blocks of single events only, in a loop of their own that keeps its state in registers.
        while (words - i >= kBlockWords && r.timeKnown) {
            const unsigned char* block = p + 2 * i;
            const __m512i wordsV = _mm512_loadu_si512(block);
            const BlockMasks m = classify(wordsV);
            if (m.rare != 0 || !highsNearby(wordsV, m.high, r)) break;
            const unsigned n = popcount(m.event);
            EventLanes low{}, high{};
            if (!blockEvents(wordsV, m, n, r, g, low, high)) break;
            if constexpr (M == Mode::Deliver) {
                const uint64_t base = r.time & ~kTimeMask;
                writeEvents(next, low, base);
                if (n > 16) writeEvents(next + 16, high, base);
                next += n;
            } else {
                count += n;
            }
            syncRegisters(r, g, block, m, ~0u);
            i += kBlockWords;
        }
        if (i >= words) break;
        const unsigned char* block = p + 2 * i;
        BlockMasks m{};
        __m512i wordsV{};
        bool vectorised = words - i >= kBlockWords && r.timeKnown;
        if (vectorised) {
            wordsV = _mm512_loadu_si512(block);
            m = classify(wordsV);
            vectorised = popcount(m.rare) <= kMostRareWords && highsNearby(wordsV, m.high, r);
        }
        const unsigned n = popcount(m.event);
        EventLanes low{}, high{};
        vectorised = vectorised && blockEvents(wordsV, m, n, r, g, low, high);
        if (!vectorised) {
            // Copies, so that the loop's own state never has its address taken.
            Registers slow = r;
            Event2D* to = next;
            uint64_t counted = count;
            i += scalarWords<M>(slow, g, block, std::min(words - i, size_t{kBlockWords}), to, counted, out);
            r = slow;
            next = to;
            count = counted;
            stopped = out.triggered;
            continue;
        }
        const uint64_t base = r.time & ~kTimeMask;
        if (m.rare == 0) {
            if constexpr (M == Mode::Deliver) {
                writeEvents(next, low, base);
                if (n > 16) writeEvents(next + 16, high, base);
                next += n;
            } else {
                count += n;
            }
            syncRegisters(r, g, block, m, ~0u);
            i += kBlockWords;
            continue;
        }
        if constexpr (M == Mode::Deliver) {
            writeEvents(staged, low, base);
            if (n > 16) writeEvents(staged + 16, high, base);
        }
        unsigned copied = 0;
        uint32_t todo = ~0u;  // lanes not decoded yet
        while (todo != 0) {
            // The events before the next rare word, then the scalar machine over the run of rare words.
            const uint32_t rareLeft = m.rare & todo;
            const uint32_t segment = rareLeft != 0 ? todo & ((rareLeft & (0u - rareLeft)) - 1) : todo;
            const unsigned k = popcount(m.event & segment);
            if constexpr (M == Mode::Deliver) {
                copyEvents(next, staged + copied, k);
                next += k;
            } else {
                count += k;
            }
            copied += k;
            todo &= ~segment;
            if (todo == 0) break;
            syncRegisters(r, g, block, m, ~todo);
            const uint32_t commonLeft = todo & ~m.rare;
            const unsigned end = commonLeft != 0 ? static_cast<unsigned>(__builtin_ctz(commonLeft)) : kBlockWords;
            const unsigned lane =
                rareRun<M>(r, block, static_cast<unsigned>(__builtin_ctz(todo)), end, next, count, out, stopped);
            todo = lane == kBlockWords ? 0 : todo & (~0u << lane);
            if (stopped) break;
        }
        syncRegisters(r, g, block, m, ~todo);
        i += todo == 0 ? kBlockWords : static_cast<size_t>(__builtin_ctz(todo));
    }
    regs = r;
    out.next = next;
    out.count = count;
    return i;
}

// Scans for time and triggers: a block without triggers and wraps only moves the registers to
// the state its last words leave (row, time, and the vector base with its advances).
ORVANE_AVX512_TARGET size_t scanKernel(Registers& regs, const Geometry& g, const unsigned char* p, size_t words,
                                       Output& out) {
    Registers r = regs;
    Event2D* next = out.next;
    uint64_t count = out.count;
    size_t i = 0;
    while (i < words) {
        if (words - i >= kBlockWords && r.timeKnown) {
            const unsigned char* block = p + 2 * i;
            const __m512i wordsV = _mm512_loadu_si512(block);
            const __m512i type = _mm512_srli_epi16(wordsV, 12);
            const BlockMasks m = classify(wordsV);
            const uint32_t triggers = _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(ExtTrigger));
            if (triggers == 0 && highsNearby(wordsV, m.high, r)) {
                syncRegisters(r, g, block, m, ~0u);
                const uint32_t bases = _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(VectBaseX));
                uint32_t after = ~0u;  // the vector words that advance the last base
                if (bases != 0) {
                    const unsigned last = 31u - _lzcnt_u32(bases);
                    setVectorBase(r, load(block + 2 * last));
                    after = last == 31 ? 0 : ~0u << (last + 1);
                }
                const uint32_t advance =
                    12 * popcount(_mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(Vect12)) & after) +
                    8 * popcount(_mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(Vect8)) & after);
                advanceVectorBase(r, advance);
                i += kBlockWords;
                continue;
            }
        }
        Registers slow = r;
        i += scalarWords<Mode::Scan>(slow, g, p + 2 * i, std::min(words - i, size_t{kBlockWords}), next, count, out);
        r = slow;
    }
    regs = r;
    return i;
}

#pragma GCC diagnostic pop

}  // namespace

size_t avx512DeliverKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out) {
    return avx512Kernel<Mode::Deliver>(r, g, p, words, out);
}

size_t avx512CountKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out) {
    return avx512Kernel<Mode::Count>(r, g, p, words, out);
}

size_t avx512ScanKernel(Registers& r, const Geometry& g, const unsigned char* p, size_t words, Output& out) {
    return scanKernel(r, g, p, words, out);
}

}  // namespace orvane::evt3
