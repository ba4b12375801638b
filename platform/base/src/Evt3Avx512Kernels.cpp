#include <immintrin.h>

#include <algorithm>

#include "Evt3WordMachine.h"

namespace orvane::evt3 {

namespace {

#define ORVANE_AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi2,avx512bitalg,popcnt,bmi,bmi2,lzcnt")))

// ---- AVX-512: 32 words at a time ----
//
// Each event of a block is decoded in vector registers from the lane of the word it comes from:
// its row and time parts are those of the last words before that lane that set them (found by
// counting the leading zeros of the type masks below the lane), or those carried from the
// blocks before when no word of the block did. Single events are the block's ADDR_X lanes; the
// events of vector words are listed with the vector word's lane, in stream order among them.
// The row and time go from block to block in vector registers. Blocks with a TIME_HIGH that may
// wrap, events or rows outside the geometry, or many vector words with many events go to the
// scalar machine whole; a trigger ends a block (the next one starts after it).

// GCC 12 warns about the intentionally undefined source vectors inside its own AVX-512
// intrinsics once they are inlined here.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// A block with more vector words than this, and more of their columns set than kMostColumns,
// runs scalar: its many events are written faster there.
constexpr unsigned kMostRareWords = 12;
constexpr unsigned kMostColumns = 12 * kMostRareWords;
constexpr unsigned kMostBlockEvents = kBlockWords + kMostColumns;
constexpr size_t kBlockSlots = size_t{kBlockWords} * kSlotsPerWord;
constexpr uint16_t kQuarter = kWrapThreshold / 2;

// Hides values from the optimiser, so that constants made before the block loop stay in
// registers (or spill slots) instead of being rebuilt from immediates in every block.
template <class T>
ORVANE_AVX512_TARGET ORVANE_INLINE void keepOpaque(T& v) {
    asm("" : "+v"(v));
}

template <class... T>
ORVANE_AVX512_TARGET ORVANE_INLINE void keepAllOpaque(T&... v) {
    (keepOpaque(v), ...);
}

// The vectors the block loop reuses, made once per kernel call.
struct Constants {
    __m512i rareTypes;  // byte table: vector-word and trigger types to non-zero
    __m512i addrX;      // word types, 16-bit
    __m512i timeLow;
    __m512i timeHigh;
    __m512i extTrigger;
    __m512i vect12;
    __m512i vect8;
    __m512i eightBits;    // 0x00FF, 16-bit
    __m512i laneIndex;    // 0..31, 16-bit
    __m512i laneDepth;    // 31 - lane index, 16-bit: how far each lane is below the top one
    __m512i order;        // the event of each 32-bit lane of an event group, in both 16-bit halves
    __m512i secondOrder;  // the same for the events 16..31 of a block
    __m512i lastLane;     // 31, 16-bit
    __m512i payload;      // 0x0FFF, 16-bit
    __m512i coords;       // 0x07FF, 16-bit
    __m512i one;          // 32-bit
    __m512i timeWeights;  // (1, 4096) pairs: TIME_LOW | TIME_HIGH << 12 in one multiply-add
    __m512i timeNone;     // the carry's TIME_LOW (62) and TIME_HIGH (63), below every negative index
    __m512i width;        // 16-bit
    __m512i height;
    __m512i highRange;     // 16-bit: TIME_HIGH offsets that cannot be a wrap
    __m512i quarterBelow;  // 16-bit: the offset of a TIME_HIGH a quarter of the range below
    __m512i oneIndex;      // 1, 16-bit
};

// The order of the 16 events of a group in its 32-bit lanes: lane 4L + j holds event 4j + L, so
// that writeEvents builds the records with in-lane unpacks only.
constexpr int kRecordOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

ORVANE_AVX512_TARGET ORVANE_INLINE __m512i groupOrder(int first) {
    alignas(64) int16_t index[32];
    for (int d = 0; d < 16; ++d) {
        index[2 * d] = index[2 * d + 1] = static_cast<int16_t>(first + kRecordOrder[d]);
    }
    return _mm512_load_si512(index);
}

ORVANE_AVX512_TARGET ORVANE_INLINE Constants makeConstants(const Geometry& g) {
    Constants c;
    // Types 3, 4, 5 (vector words) and 0xA (trigger), in each 128-bit lane; type 0 maps to 0, so
    // do the words' high bytes.
    alignas(64) uint8_t rare[64] = {};
    for (unsigned lane = 0; lane < 64; lane += 16) {
        for (const uint32_t type : {VectBaseX, Vect12, Vect8, ExtTrigger}) rare[lane + type] = 1;
    }
    c.rareTypes = _mm512_load_si512(rare);
    c.addrX = _mm512_set1_epi16(AddrX);
    c.timeLow = _mm512_set1_epi16(TimeLow);
    c.timeHigh = _mm512_set1_epi16(TimeHigh);
    c.extTrigger = _mm512_set1_epi16(ExtTrigger);
    c.vect12 = _mm512_set1_epi16(Vect12);
    c.vect8 = _mm512_set1_epi16(Vect8);
    c.eightBits = _mm512_set1_epi16(0xFF);
    c.laneIndex = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                   10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    c.laneDepth = _mm512_sub_epi16(_mm512_set1_epi16(31), c.laneIndex);
    c.order = groupOrder(0);
    c.secondOrder = groupOrder(16);
    c.lastLane = _mm512_set1_epi16(31);
    c.payload = _mm512_set1_epi16(kPayloadMask);
    c.coords = _mm512_set1_epi16(kCoordMask);
    c.one = _mm512_set1_epi32(1);
    c.timeWeights = _mm512_set1_epi32(1 | (1 << (kTimeLowBits + 16)));
    c.timeNone = _mm512_set1_epi32(62 | 63 << 16);
    c.width = _mm512_set1_epi16(static_cast<int16_t>(g.width));
    c.height = _mm512_set1_epi16(static_cast<int16_t>(g.height));
    c.highRange = _mm512_set1_epi16(2 * kQuarter - 1);
    c.quarterBelow = _mm512_set1_epi16(kQuarter - 1);
    c.oneIndex = _mm512_set1_epi16(1);
    keepAllOpaque(c.rareTypes, c.addrX, c.timeLow, c.timeHigh, c.extTrigger, c.vect12, c.vect8, c.eightBits,
                  c.laneIndex, c.laneDepth, c.order, c.secondOrder, c.lastLane, c.payload, c.coords, c.one,
                  c.timeWeights, c.timeNone, c.width, c.height, c.highRange, c.quarterBelow, c.oneIndex);
    return c;
}

struct BlockMasks {
    uint32_t row;
    uint32_t low;
    uint32_t high;
    uint32_t event;
    uint32_t rare;  // vector words and triggers
};

ORVANE_AVX512_TARGET ORVANE_INLINE BlockMasks classify(const Constants& c, __m512i words) {
    const __m512i type = _mm512_srli_epi16(words, 12);
    const __m512i rare = _mm512_shuffle_epi8(c.rareTypes, type);
    BlockMasks m;
    m.row = _mm512_testn_epi16_mask(type, type);
    m.low = _mm512_cmpeq_epi16_mask(type, c.timeLow);
    m.high = _mm512_cmpeq_epi16_mask(type, c.timeHigh);
    m.event = _mm512_cmpeq_epi16_mask(type, c.addrX);
    m.rare = _mm512_test_epi16_mask(rare, rare);
    return m;
}

// The columns set in the block's VECT_12 and VECT_8 words.
ORVANE_AVX512_TARGET ORVANE_INLINE unsigned columnCount(const Constants& c, __m512i words, __m512i payloads) {
    const __m512i type = _mm512_srli_epi16(words, 12);
    const __mmask32 twelve = _mm512_cmpeq_epi16_mask(type, c.vect12);
    const __mmask32 eight = _mm512_cmpeq_epi16_mask(type, c.vect8);
    const __m512i columns =
        _mm512_mask_mov_epi16(_mm512_maskz_mov_epi16(twelve, payloads), eight, _mm512_and_si512(payloads, c.eightBits));
    // At most 12 per lane: the high bytes stay 0 for the byte sums.
    const __m512i set = _mm512_popcnt_epi16(columns);
    return static_cast<unsigned>(_mm512_reduce_add_epi64(_mm512_sad_epu8(set, _mm512_setzero_si512())));
}

// The masks of the block's lanes below `end`.
ORVANE_INLINE BlockMasks lanesBelow(const BlockMasks& m, unsigned end) {
    const uint32_t keep = (1u << end) - 1;
    return {m.row & keep, m.low & keep, m.high & keep, m.event & keep, m.rare & keep};
}

// The row and the 24-bit time of the registers, as the block loop carries them from block to
// block without a round trip through scalar registers.
struct Carry {
    __m512i row;   // the row in every 16-bit lane
    __m512i time;  // TIME_LOW | TIME_HIGH << 16 payloads in every 32-bit lane
};

ORVANE_AVX512_TARGET ORVANE_INLINE Carry carryOf(const Registers& r) {
    const uint32_t low = static_cast<uint32_t>(r.time & kTimeLowMask);
    const uint32_t high = static_cast<uint32_t>((r.time >> kTimeLowBits) & kPayloadMask);
    return {_mm512_set1_epi16(static_cast<int16_t>(r.row)), _mm512_set1_epi32(static_cast<int>(low | high << 16))};
}

// The registers' row and time from the carry (the time above the 24-bit counter is unchanged).
ORVANE_AVX512_TARGET ORVANE_INLINE void adoptCarry(Registers& r, const Geometry& g, const Carry& k) {
    const uint32_t time = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(k.time)));
    r.row = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(k.row))) & 0xFFFF;
    r.rowBits = uint64_t{r.row} << kYShift;
    updateLimit(r, g);
    r.time = (r.time & ~kTimeMask) | uint64_t{time >> 16} << kTimeLowBits | (time & kTimeLowMask);
}

// What the events of a block read: the words' payloads, the type masks (broadcast) and the row
// and time before the block.
struct BlockVectors {
    __m512i payloads;
    __m512i coords;  // the payloads' 11-bit coordinates
    __m512i rows;
    __m512i lows;
    __m512i highs;
    __m512i rowCarry;
    __m512i timeCarry;
};

ORVANE_AVX512_TARGET ORVANE_INLINE void broadcastMasks(BlockVectors& b, const BlockMasks& m) {
    b.rows = _mm512_set1_epi32(static_cast<int>(m.row));
    b.lows = _mm512_set1_epi32(static_cast<int>(m.low));
    b.highs = _mm512_set1_epi32(static_cast<int>(m.high));
}

ORVANE_AVX512_TARGET ORVANE_INLINE BlockVectors blockVectors(const Constants& c, __m512i words, const BlockMasks& m,
                                                             const Carry& k) {
    BlockVectors b;
    b.payloads = _mm512_and_si512(words, c.payload);
    b.coords = _mm512_and_si512(words, c.coords);
    broadcastMasks(b, m);
    b.rowCarry = k.row;
    b.timeCarry = k.time;
    return b;
}

// The carry after the block: the values of its last row and time words, where it has them.
ORVANE_AVX512_TARGET ORVANE_INLINE Carry nextCarry(const Constants& c, const BlockVectors& b) {
    const __m512i rowGap = _mm512_permutexvar_epi16(_mm512_setzero_si512(), _mm512_lzcnt_epi32(b.rows));
    const __m512i timeGaps =
        _mm512_or_si512(_mm512_lzcnt_epi32(b.lows), _mm512_slli_epi32(_mm512_lzcnt_epi32(b.highs), 16));
    const __m512i rowLane = _mm512_sub_epi16(c.lastLane, rowGap);
    const __m512i timeLanes = _mm512_min_epu16(_mm512_sub_epi16(c.lastLane, timeGaps), c.timeNone);
    return {_mm512_permutex2var_epi16(b.coords, rowLane, b.rowCarry),
            _mm512_permutex2var_epi16(b.payloads, timeLanes, b.timeCarry)};
}

// The block's TIME_HIGH lanes whose payload lies more than a quarter of the range from the
// carried TIME_HIGH: any two of the others differ by less than the wrap threshold, and so none of
// them can be a wrap.
ORVANE_AVX512_TARGET ORVANE_INLINE __mmask32 farHighs(const Constants& c, const BlockVectors& b, const BlockMasks& m) {
    const __m512i carryHigh = _mm512_permutexvar_epi16(c.oneIndex, b.timeCarry);
    const __m512i offset = _mm512_add_epi16(_mm512_sub_epi16(b.payloads, carryHigh), c.quarterBelow);
    return _mm512_mask_cmpgt_epu16_mask(m.high, offset, c.highRange);
}

// True when the block can be decoded in vector registers (given a carried row inside the
// geometry): every event and row inside the geometry, and no far TIME_HIGH. Real streams step
// TIME_HIGH by one at a time; blocks that fail go to the scalar machine, which decides.
ORVANE_AVX512_TARGET ORVANE_INLINE bool blockFits(const Constants& c, const BlockVectors& b, const BlockMasks& m) {
    const __m512i limit = _mm512_mask_blend_epi16(m.row, c.width, c.height);
    const __mmask32 outside = _mm512_mask_cmpge_epu16_mask(m.event | m.row, b.coords, limit);
    return (outside | farHighs(c, b, m)) == 0;
}

// The events of a group of 16 (32-bit lanes in record order): x | y << 16, polarity, 24-bit time.
struct EventLanes {
    __m512i address;
    __m512i polarity;
    __m512i time;
};

// The events whose lane depths (16-bit, see Constants::laneDepth) `depths` holds where `order`
// picks them. Each part is fetched with one two-source permute whose second source holds the
// carried values: a lane index made negative by "no such word before the event" selects them
// (the row is in every lane; the time's two parts are in alternate lanes, so their indices are
// first brought to lanes 62, 63). With `columns`, the events' x | polarity << 11 come from the
// lanes of `columns` that `order` picks instead of from their words.
template <bool Columns>
ORVANE_AVX512_TARGET ORVANE_INLINE EventLanes eventLanes(const Constants& c, const BlockVectors& b, __m512i depths,
                                                         __m512i order, __m512i columns = _mm512_setzero_si512()) {
    // The event's depth in both 16-bit halves: a shift count for each type mask (taken modulo
    // 32) that brings the event's lane to the top bit.
    const __m512i depth = _mm512_permutexvar_epi16(order, depths);
    const __m512i pair = _mm512_sub_epi16(c.lastLane, depth);  // the event's lane in both halves
    const __m512i zero = _mm512_setzero_si512();
    const __m512i rowGap = _mm512_lzcnt_epi32(_mm512_shldv_epi32(b.rows, zero, depth));
    const __m512i lowGap = _mm512_lzcnt_epi32(_mm512_shldv_epi32(b.lows, zero, depth));
    const __m512i highGap = _mm512_lzcnt_epi32(_mm512_shldv_epi32(b.highs, zero, depth));
    // (event, its row word) and (its TIME_LOW, its TIME_HIGH) as 16-bit index pairs.
    const __m512i eventRow = _mm512_sub_epi16(pair, _mm512_slli_epi32(rowGap, 16));
    const __m512i times =
        _mm512_min_epu16(_mm512_sub_epi16(pair, _mm512_or_si512(lowGap, _mm512_slli_epi32(highGap, 16))), c.timeNone);
    __m512i xy = _mm512_permutex2var_epi16(b.payloads, eventRow, b.rowCarry);
    if constexpr (Columns) xy = _mm512_mask_permutexvar_epi16(xy, 0x55555555, order, columns);
    const __m512i t = _mm512_permutex2var_epi16(b.payloads, times, b.timeCarry);
    EventLanes l;
    l.address = _mm512_and_si512(xy, c.coords);
    l.polarity = _mm512_and_si512(_mm512_srli_epi32(xy, 11), c.one);
    l.time = _mm512_madd_epi16(t, c.timeWeights);
    return l;
}

// The time above the 24-bit counter, as the two 32-bit halves of the records' time.
struct TimeBase {
    __m512i low;
    __m512i high;
};

ORVANE_AVX512_TARGET ORVANE_INLINE TimeBase timeBase(const Registers& r) {
    const uint64_t base = r.time & ~kTimeMask;
    return {_mm512_set1_epi32(static_cast<int>(base & 0xFFFFFFFFu)), _mm512_set1_epi32(static_cast<int>(base >> 32))};
}

// Writes the 16 events of `e` (in record order) as Event2D records, the time base added.
ORVANE_AVX512_TARGET ORVANE_INLINE void writeEvents(Event2D* out, const EventLanes& e, const TimeBase& base) {
    const __m512i timeLow = _mm512_or_si512(e.time, base.low);
    const __m512i addressLow = _mm512_unpacklo_epi32(e.address, e.polarity);
    const __m512i addressHigh = _mm512_unpackhi_epi32(e.address, e.polarity);
    const __m512i timesLow = _mm512_unpacklo_epi32(timeLow, base.high);
    const __m512i timesHigh = _mm512_unpackhi_epi32(timeLow, base.high);
    _mm512_storeu_si512(out, _mm512_unpacklo_epi64(addressLow, timesLow));
    _mm512_storeu_si512(out + 4, _mm512_unpackhi_epi64(addressLow, timesLow));
    _mm512_storeu_si512(out + 8, _mm512_unpacklo_epi64(addressHigh, timesHigh));
    _mm512_storeu_si512(out + 12, _mm512_unpackhi_epi64(addressHigh, timesHigh));
}

// Writes the block's n single events (no vector words among its lanes) from `to` on (up to 15
// slots past them overwritten too).
ORVANE_AVX512_TARGET ORVANE_INLINE void singleEvents(const Constants& c, const BlockVectors& b, const BlockMasks& m,
                                                     unsigned n, const TimeBase& base, Event2D* to) {
    const __m512i depths = _mm512_maskz_compress_epi16(m.event, c.laneDepth);
    writeEvents(to, eventLanes<false>(c, b, depths, c.order), base);
    if (n > 16) writeEvents(to + 16, eventLanes<false>(c, b, depths, c.secondOrder), base);
}

// The events of a block with vector words, in stream order: for each, the depth of the lane
// whose row and time it takes and its x | polarity << 11. Most blocks' events fit in two
// registers of 32 16-bit lanes (lanes past the last event hold leftovers); the list moves to
// memory when they do not (where up to 31 entries past the last are overwritten).
struct StoredEvents {
    alignas(64) uint16_t depth[kMostBlockEvents + kBlockWords];
    alignas(64) uint16_t columns[kMostBlockEvents + kBlockWords];
};

constexpr unsigned kMostInRegisters = 64;

struct EventList {
    __m512i depth[2];
    __m512i columns[2];
    unsigned n;  // more than kMostInRegisters: the list is in memory
};

ORVANE_AVX512_TARGET ORVANE_INLINE void moveToMemory(const EventList& l, StoredEvents& to) {
    for (unsigned q = 0; q < 2; ++q) {
        _mm512_store_si512(to.depth + 32 * q, l.depth[q]);
        _mm512_store_si512(to.columns + 32 * q, l.columns[q]);
    }
}

// Puts the first k (at most 32) lanes of `depth` and `columns` at the end of the list.
ORVANE_AVX512_TARGET ORVANE_INLINE void append(const Constants& c, EventList& l, StoredEvents& memory, __m512i depth,
                                               __m512i columns, unsigned k) {
    const unsigned n = l.n;
    l.n = n + k;
    if (n + k > kMostInRegisters) {
        if (n <= kMostInRegisters) moveToMemory(l, memory);
        _mm512_storeu_si512(memory.depth + n, depth);
        _mm512_storeu_si512(memory.columns + n, columns);
        return;
    }
    // Lane j of the list at n + j; permutes take the index modulo 32.
    const __m512i from = _mm512_sub_epi16(c.laneIndex, _mm512_set1_epi16(static_cast<int16_t>(n)));
    if (n >= 32) {
        const auto at = static_cast<__mmask32>(~uint64_t{0} << (n - 32));  // none when the list is full
        l.depth[1] = _mm512_mask_permutexvar_epi16(l.depth[1], at, from, depth);
        l.columns[1] = _mm512_mask_permutexvar_epi16(l.columns[1], at, from, columns);
        return;
    }
    const __mmask32 at = ~0u << n;
    l.depth[0] = _mm512_mask_permutexvar_epi16(l.depth[0], at, from, depth);
    l.columns[0] = _mm512_mask_permutexvar_epi16(l.columns[0], at, from, columns);
    if (n + k > 32) {
        l.depth[1] = _mm512_permutexvar_epi16(from, depth);
        l.columns[1] = _mm512_permutexvar_epi16(from, columns);
    }
}

// Appends the events of the `columns` of a vector word (or of consecutive ones) in lane `lane`
// at the registers' vector base; the columns past the geometry's width are dropped and counted.
template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE void appendColumns(const Constants& c, Registers& r, const Geometry& g,
                                                      unsigned lane, uint32_t columns, EventList& list,
                                                      StoredEvents& memory) {
    const uint32_t room = g.width > r.vectBase ? g.width - r.vectBase : 0;
    const uint32_t valid = room >= 32 ? columns : columns & ((1u << room) - 1);
    r.dropped += popcount(columns ^ valid);  // the block loop runs only while the time is known
    if constexpr (M == Mode::Deliver) {
        const auto first = static_cast<int16_t>(r.vectBase | (r.vectPolarityBits >> kPolarityToEventShift));
        append(c, list, memory, _mm512_set1_epi16(static_cast<int16_t>(kBlockWords - 1 - lane)),
               _mm512_add_epi16(_mm512_set1_epi16(first), _mm512_maskz_compress_epi16(valid, c.laneIndex)),
               popcount(valid));
    } else {
        list.n += popcount(valid);
    }
}

// Appends the events of the vector words in lanes [lane, end), all vector words (or, in Count
// mode, triggers, which yield nothing there).
template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE void appendVectorWords(const Constants& c, Registers& r, const Geometry& g,
                                                          const unsigned char* block, unsigned lane, unsigned end,
                                                          EventList& list, StoredEvents& memory) {
    while (lane < end) {
        if (lane + 4 <= end) {
            // VECT_BASE_X, VECT_12, VECT_12, VECT_8: the 32 columns that sensors send most.
            uint64_t four;
            std::memcpy(&four, block + 2 * lane, sizeof four);
            if ((four & 0xF000F000F000F000u) == 0x5000400040003000u) {
                setVectorBase(r, static_cast<uint32_t>(four));
                const auto columns = static_cast<uint32_t>(((four >> 16) & 0xFFF) | ((four >> 20) & 0xFFF000) |
                                                           ((four >> 24) & 0xFF000000));
                appendColumns<M>(c, r, g, lane, columns, list, memory);
                advanceVectorBase(r, 32);
                lane += 4;
                continue;
            }
        }
        const uint32_t w = load(block + 2 * lane);
        const uint32_t type = w >> 12;
        if (type == VectBaseX) {
            setVectorBase(r, w);
        } else if (type == Vect12 || type == Vect8) {
            const unsigned bits = type == Vect12 ? 12 : 8;
            appendColumns<M>(c, r, g, lane, w & ((1u << bits) - 1), list, memory);
            advanceVectorBase(r, bits);
        }
        ++lane;
    }
}

// Lists the events of the block's lanes below `end` (no trigger among them in Deliver mode).
template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE void listEvents(const Constants& c, Registers& r, const Geometry& g,
                                                   const unsigned char* block, const BlockMasks& m, __m512i payloads,
                                                   unsigned end, EventList& list, StoredEvents& memory) {
    uint32_t todo = end == kBlockWords ? ~0u : (1u << end) - 1;  // lanes not listed yet
    while (todo != 0) {
        // The single events before the next rare word, then the run of rare words.
        const uint32_t rareLeft = m.rare & todo;
        const uint32_t segment = rareLeft != 0 ? todo & ((rareLeft & (0u - rareLeft)) - 1) : todo;
        const uint32_t events = m.event & segment;
        if constexpr (M == Mode::Deliver) {
            append(c, list, memory, _mm512_maskz_compress_epi16(events, c.laneDepth),
                   _mm512_maskz_compress_epi16(events, payloads), popcount(events));
        } else {
            list.n += popcount(events);
        }
        todo &= ~segment;
        if (todo == 0) break;
        const uint32_t commonLeft = todo & ~m.rare;
        const unsigned runEnd = commonLeft != 0 ? static_cast<unsigned>(__builtin_ctz(commonLeft)) : end;
        appendVectorWords<M>(c, r, g, block, static_cast<unsigned>(__builtin_ctz(todo)), runEnd, list, memory);
        todo = runEnd == kBlockWords ? 0 : todo & (~0u << runEnd);
    }
}

// 16 entries in the low half.
ORVANE_AVX512_TARGET ORVANE_INLINE __m512i load16(const uint16_t* entries) {
    return _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries)));
}

// Writes the listed events from `to` on (up to 15 slots past them overwritten too).
ORVANE_AVX512_TARGET ORVANE_INLINE void listedEvents(const Constants& c, const BlockVectors& b, const EventList& l,
                                                     const StoredEvents& memory, const TimeBase& base, Event2D* to) {
    if (l.n > kMostInRegisters) {
        for (unsigned k = 0; k < l.n; k += 16) {
            writeEvents(to + k, eventLanes<true>(c, b, load16(memory.depth + k), c.order, load16(memory.columns + k)),
                        base);
        }
        return;
    }
    writeEvents(to, eventLanes<true>(c, b, l.depth[0], c.order, l.columns[0]), base);
    if (l.n <= 16) return;
    writeEvents(to + 16, eventLanes<true>(c, b, l.depth[0], c.secondOrder, l.columns[0]), base);
    if (l.n <= 32) return;
    writeEvents(to + 32, eventLanes<true>(c, b, l.depth[1], c.order, l.columns[1]), base);
    if (l.n > 48) writeEvents(to + 48, eventLanes<true>(c, b, l.depth[1], c.secondOrder, l.columns[1]), base);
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
ORVANE_AVX512_TARGET ORVANE_INLINE void wideStep(Registers& r, const Geometry& g, uint32_t w, Event2D*& next,
                                                 uint64_t& count, Output& out) {
    if constexpr (M == Mode::Deliver) {
        const uint32_t type = w >> 12;
        if (type == Vect12 || type == Vect8) {
            const bool twelve = type == Vect12;
            next =
                expandVectorWide(next, vectorEvents(r, w, twelve), r.rowBits | r.vectPolarityBits | r.vectBase, r.time);
            advanceVectorBase(r, twelve ? 12 : 8);
            return;
        }
    }
    step<M>(r, g, w, next, count, out);
}

// The scalar machine over n words, out of the block loop so that the loop keeps its state in
// registers.
template <Mode M>
ORVANE_AVX512_TARGET __attribute__((noinline)) void scalarWords(Registers& regs, const Geometry& g,
                                                                const unsigned char* p, size_t n, Event2D*& next,
                                                                uint64_t& count, Output& out) {
    Registers r = regs;
    Event2D* to = next;
    uint64_t counted = count;
    for (size_t i = 0; i < n; ++i) wideStep<M>(r, g, load(p + 2 * i), to, counted, out);
    regs = r;
    next = to;
    count = counted;
}

// The block loop's own state from the registers, after scalar code has changed them. The loop
// keeps the row and the time in `carry` (r.row and r.time are brought up to date from it where
// scalar code takes over), and decodes blocks in vector registers only while `ready`: the time
// is known and the carried row lies inside the geometry (xLimit is not 0).
ORVANE_AVX512_TARGET ORVANE_INLINE void resumeBlocks(const Registers& r, Carry& carry, bool& ready, TimeBase& base) {
    carry = carryOf(r);
    ready = r.xLimit != 0;
    base = timeBase(r);
}

// The block through the scalar machine.
template <Mode M>
ORVANE_AVX512_TARGET ORVANE_INLINE void scalarBlock(Registers& r, const Geometry& g, const unsigned char* block,
                                                    Carry& carry, bool& ready, TimeBase& base, Event2D*& next,
                                                    uint64_t& count, Output& out) {
    adoptCarry(r, g, carry);
    // Copies, so that the loop's own state never has its address taken.
    Registers slow = r;
    Event2D* to = next;
    uint64_t counted = count;
    scalarWords<M>(slow, g, block, kBlockWords, to, counted, out);
    r = slow;
    next = to;
    count = counted;
    resumeBlocks(r, carry, ready, base);
}

template <Mode M>
ORVANE_AVX512_TARGET size_t avx512Kernel(Registers& regs, const Geometry& g, const unsigned char* p, size_t words,
                                         Output& out) {
    static_assert(M != Mode::Scan, "scans need no event decoding");
    Registers r = regs;
    Event2D* next = out.next;
    uint64_t count = out.count;
    const Constants c = makeConstants(g);
    Carry carry;
    bool ready;
    TimeBase base;
    resumeBlocks(r, carry, ready, base);
    StoredEvents stored;
    size_t i = 0;
    while (words - i >= kBlockWords) {
        if constexpr (M == Mode::Deliver) {
            if (static_cast<size_t>(out.limit - next) < kBlockSlots) break;
        }
        const unsigned char* block = p + 2 * i;
        const __m512i wordsV = _mm512_loadu_si512(block);
        const BlockMasks m = classify(c, wordsV);
        BlockVectors b = blockVectors(c, wordsV, m, carry);
        if (!ready || !blockFits(c, b, m) ||
            (popcount(m.rare) > kMostRareWords && columnCount(c, wordsV, b.payloads) > kMostColumns)) {
            scalarBlock<M>(r, g, block, carry, ready, base, next, count, out);
            i += kBlockWords;
            continue;
        }
        if (m.rare == 0) {
            const unsigned n = popcount(m.event);
            if constexpr (M == Mode::Deliver) {
                singleEvents(c, b, m, n, base, next);
                next += n;
            } else {
                count += n;
            }
            carry = nextCarry(c, b);
            i += kBlockWords;
            continue;
        }
        // In Deliver mode a trigger ends the block: the sink it goes to may change the registers.
        unsigned end = kBlockWords;
        if constexpr (M == Mode::Deliver) {
            const uint32_t triggers = _mm512_cmpeq_epi16_mask(_mm512_srli_epi16(wordsV, 12), c.extTrigger);
            if (triggers != 0) end = static_cast<unsigned>(__builtin_ctz(triggers));
        }
        const BlockMasks part = end == kBlockWords ? m : lanesBelow(m, end);
        if (end != kBlockWords) broadcastMasks(b, part);
        EventList list{{b.payloads, b.payloads}, {b.payloads, b.payloads}, 0};
        listEvents<M>(c, r, g, block, part, b.payloads, end, list, stored);
        if constexpr (M == Mode::Deliver) {
            listedEvents(c, b, list, stored, base, next);
            next += list.n;
        } else {
            count += list.n;
        }
        carry = nextCarry(c, b);
        if (end == kBlockWords) {
            i += kBlockWords;
            continue;
        }
        adoptCarry(r, g, carry);
        triggerWord<M>(r, load(block + 2 * end), next, out);
        resumeBlocks(r, carry, ready, base);
        i += end + 1;
    }
    adoptCarry(r, g, carry);
    regs = r;
    out.next = next;
    out.count = count;
    // The words after the last whole block.
    if (words - i < kBlockWords) i += scalarLoop<M>(regs, g, p + 2 * i, words - i, out);
    return i;
}

// Scans for time and triggers: a block without triggers and wraps only moves the registers to
// the state its last words leave (row, time, and the vector base with its advances).
ORVANE_AVX512_TARGET size_t scanKernel(Registers& regs, const Geometry& g, const unsigned char* p, size_t words,
                                       Output& out) {
    Registers r = regs;
    Event2D* next = out.next;
    uint64_t count = out.count;
    const Constants c = makeConstants(g);
    size_t i = 0;
    while (i < words) {
        if (words - i >= kBlockWords && r.timeKnown) {
            const unsigned char* block = p + 2 * i;
            const __m512i wordsV = _mm512_loadu_si512(block);
            const __m512i type = _mm512_srli_epi16(wordsV, 12);
            const BlockMasks m = classify(c, wordsV);
            const BlockVectors b = blockVectors(c, wordsV, m, carryOf(r));
            const uint32_t triggers = _mm512_cmpeq_epi16_mask(type, c.extTrigger);
            if (triggers == 0 && farHighs(c, b, m) == 0) {
                adoptCarry(r, g, nextCarry(c, b));
                const uint32_t bases = _mm512_cmpeq_epi16_mask(type, _mm512_set1_epi16(VectBaseX));
                uint32_t after = ~0u;  // the vector words that advance the last base
                if (bases != 0) {
                    const unsigned last = 31u - _lzcnt_u32(bases);
                    setVectorBase(r, load(block + 2 * last));
                    after = last == 31 ? 0 : ~0u << (last + 1);
                }
                const uint32_t advance = 12 * popcount(_mm512_cmpeq_epi16_mask(type, c.vect12) & after) +
                                         8 * popcount(_mm512_cmpeq_epi16_mask(type, c.vect8) & after);
                advanceVectorBase(r, advance);
                i += kBlockWords;
                continue;
            }
        }
        Registers slow = r;
        const size_t n = std::min(words - i, size_t{kBlockWords});
        scalarWords<Mode::Scan>(slow, g, p + 2 * i, n, next, count, out);
        r = slow;
        i += n;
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
