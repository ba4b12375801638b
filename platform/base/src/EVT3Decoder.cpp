#include "orvane/base/EVT3Decoder.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "Evt3Words.h"

namespace orvane {

namespace {

// An Event2D written as two 64-bit halves: x | y << 16 | polarity << 32 (padding zero), then the time.
struct PackedEvent {
    uint64_t address;
    uint64_t timestamp;
};
static_assert(sizeof(PackedEvent) == sizeof(Event2D), "Event2D is two 64-bit halves");
static_assert(offsetof(Event2D, y) == 2 && offsetof(Event2D, polarity) == 4 && offsetof(Event2D, timestamp) == 8,
              "Event2D layout matches PackedEvent");

constexpr unsigned kYShift = 16;
constexpr unsigned kPolarityToEventShift = 32 - 11;  // bit 11 of the word to the polarity byte
constexpr uint32_t kFullRange = 2048;
// Past the largest coordinate: a vector base that far out only yields dropped events.
constexpr uint32_t kBaseCeiling = 0x10000;
constexpr unsigned kMaxEventsPerWord = 12;

constexpr size_t kMinCapacity = size_t{1} << 12;
// A run of events longer than this reaches the event callback in several ranges.
constexpr size_t kMaxCapacity = size_t{1} << 20;
// Words decoded at least between two checks of the buffer's room.
constexpr size_t kRoomWords = 256;

inline void store(Event2D* slot, uint64_t address, uint64_t timestamp) {
    const PackedEvent e{address, timestamp};
    std::memcpy(static_cast<void*>(slot), &e, sizeof e);
}

inline unsigned popcount(uint32_t v) { return static_cast<unsigned>(__builtin_popcount(v)); }

// Writes one event per set bit of `valid`, at x = address's x + bit. Dense masks take a
// branch-free path that writes every slot and lets later slots overwrite the unset ones.
template <unsigned Bits>
inline Event2D* expandVector(Event2D* next, uint32_t valid, uint64_t address, uint64_t time) {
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

// A count per second of the steady clock: the decoding thread adds, any thread reads the
// count of the last completed second. Each value packs the second (low 24 bits of it) above
// a 40-bit count, so one atomic load gives a consistent pair.
class SecondCounter {
public:
    void add(uint64_t second, uint64_t n) {
        const uint64_t current = current_.load(std::memory_order_relaxed);
        if (secondOf(current) == (second & kSecondMask)) {
            current_.store(pack(second, countOf(current) + n), std::memory_order_relaxed);
            return;
        }
        previous_.store(current, std::memory_order_relaxed);
        current_.store(pack(second, n), std::memory_order_relaxed);
    }

    uint64_t lastSecond(uint64_t now) const {
        const uint64_t wanted = (now - 1) & kSecondMask;
        const uint64_t current = current_.load(std::memory_order_relaxed);
        if (secondOf(current) == wanted) return countOf(current);
        const uint64_t previous = previous_.load(std::memory_order_relaxed);
        return secondOf(previous) == wanted ? countOf(previous) : 0;
    }

private:
    static constexpr unsigned kCountBits = 40;
    static constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;
    static constexpr uint64_t kSecondMask = (uint64_t{1} << (64 - kCountBits)) - 1;

    static uint64_t pack(uint64_t second, uint64_t count) {
        return ((second & kSecondMask) << kCountBits) | std::min(count, kCountMask);
    }
    static uint64_t secondOf(uint64_t v) { return v >> kCountBits; }
    static uint64_t countOf(uint64_t v) { return v & kCountMask; }

    std::atomic<uint64_t> current_{0};
    std::atomic<uint64_t> previous_{0};
};

uint64_t steadySecond() {
    // Offset by one so that second 0 of the clock is never mistaken for "no data yet".
    return static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count()) +
           1;
}

enum class Mode {
    Deliver,  // events into the buffer, stop at each trigger
    Count,    // events counted only, triggers ignored
    Scan,     // time and triggers only
};

}  // namespace

struct EVT3Decoder::State {
    // The word machine's registers; the hot loop works on a local copy.
    struct Registers {
        uint64_t time = 0;
        uint64_t rowBits = 0;  // the row in Event2D's y position
        uint64_t vectPolarityBits = 0;
        uint64_t dropped = 0;
        uint32_t row = 0;
        uint32_t xLimit = 0;  // width while the row is inside the geometry and the time known; else 0
        uint32_t vectBase = 0;
        bool timeKnown = false;
    };

    struct Output {
        Event2D* next = nullptr;
        uint64_t count = 0;
        std::vector<EventTriggerIn>* triggers = nullptr;
        bool triggered = false;
        EventTriggerIn trigger{};
    };

    State(EVT3Decoder& owner, uint32_t width, uint32_t height) : owner(owner), width(width), height(height) {}

    template <Mode M>
    void decode(const unsigned char* p, const unsigned char* end, Output& out);
    template <Mode M>
    void feed(const unsigned char* p, size_t words, Output& out);
    template <Mode M>
    size_t runWords(const unsigned char* p, size_t words, Output& out);

    void makeRoom(Output& out, size_t words);
    void flushEvents(Output& out);
    void deliverTrigger(Output& out);

    void setRow(Registers& r, uint32_t w) const {
        r.row = w & evt3::kCoordMask;
        r.rowBits = uint64_t{r.row} << kYShift;
        updateLimit(r);
    }
    void updateLimit(Registers& r) const { r.xLimit = r.timeKnown && r.row < height ? width : 0; }
    static void setVectorBase(Registers& r, uint32_t w) {
        r.vectBase = w & evt3::kCoordMask;
        r.vectPolarityBits = uint64_t{w & evt3::kPolarityBit} << kPolarityToEventShift;
    }
    static void advanceVectorBase(Registers& r, uint32_t step) {
        r.vectBase = std::min(r.vectBase + step, kBaseCeiling);
    }

    EVT3Decoder& owner;
    const uint32_t width;
    const uint32_t height;
    Registers regs;
    std::atomic<uint64_t> currentTime{0};  // regs.time as other threads may read it
    bool hasHalfWord = false;
    unsigned char halfWord = 0;
    std::unique_ptr<Event2D[]> events;
    size_t capacity = 0;
    uint64_t delivered = 0;  // events given to the callback by the running decodeBuffer
    SecondCounter eventCounter;
    SecondCounter byteCounter;
};

template <Mode M>
void EVT3Decoder::State::decode(const unsigned char* p, const unsigned char* end, Output& out) {
    if (p == end) return;
    if (hasHalfWord) {
        const unsigned char joined[2] = {halfWord, *p++};
        hasHalfWord = false;
        feed<M>(joined, 1, out);
    }
    const size_t bytes = static_cast<size_t>(end - p);
    feed<M>(p, bytes / 2, out);
    if (bytes % 2 != 0) {
        hasHalfWord = true;
        halfWord = end[-1];
    }
}

template <Mode M>
void EVT3Decoder::State::feed(const unsigned char* p, size_t words, Output& out) {
    if constexpr (M != Mode::Deliver) {
        runWords<M>(p, words, out);
    } else {
        while (words > 0) {
            makeRoom(out, words);
            const size_t room = (capacity - static_cast<size_t>(out.next - events.get())) / kMaxEventsPerWord;
            const size_t done = runWords<M>(p, std::min(words, room), out);
            p += 2 * done;
            words -= done;
            if (out.triggered) deliverTrigger(out);
        }
    }
}

template <Mode M>
size_t EVT3Decoder::State::runWords(const unsigned char* p, size_t words, Output& out) {
    using namespace evt3;
    Registers r = regs;
    Event2D* next = out.next;
    uint64_t count = out.count;
    size_t i = 0;
    while (i < words) {
        const uint32_t w = load(p + 2 * i);
        ++i;
        switch (w >> 12) {
            case AddrX:
                if constexpr (M != Mode::Scan) {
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
                break;
            case AddrY:
                setRow(r, w);
                break;
            case VectBaseX:
                setVectorBase(r, w);
                break;
            case Vect12:
            case Vect8: {
                const bool twelve = (w >> 12) == Vect12;
                if constexpr (M != Mode::Scan) {
                    const uint32_t mask = w & (twelve ? 0xFFFu : 0xFFu);
                    const uint32_t room = r.xLimit > r.vectBase ? r.xLimit - r.vectBase : 0;
                    const uint32_t valid = mask & ((1u << std::min(room, 12u)) - 1);
                    if (valid != mask && r.timeKnown) r.dropped += popcount(mask ^ valid);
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
            case TimeLow:
                r.time = (r.time & ~kTimeLowMask) | (w & kTimeLowMask);
                break;
            case TimeHigh: {
                const uint64_t high = w & kPayloadMask;
                const uint64_t last = (r.time >> kTimeLowBits) & kPayloadMask;
                uint64_t base = r.time & ~kTimeMask;
                if (high + kWrapThreshold <= last) base += kTimeMask + 1;
                r.time = base | (high << kTimeLowBits) | (r.time & kTimeLowMask);
                if (!r.timeKnown) {
                    r.timeKnown = true;
                    updateLimit(r);
                }
                break;
            }
            case ExtTrigger:
                if (r.timeKnown) {
                    const EventTriggerIn trigger{static_cast<uint16_t>(w & 1), r.time,
                                                 static_cast<uint16_t>((w >> 8) & 0xF)};
                    if constexpr (M == Mode::Deliver) {
                        out.trigger = trigger;
                        out.triggered = true;
                        words = i;  // the callbacks run before the next word
                    } else if constexpr (M == Mode::Scan) {
                        out.triggers->push_back(trigger);
                    }
                }
                break;
            default:  // OTHERS, CONTINUED and reserved words carry nothing decoded here
                break;
        }
    }
    regs = r;
    currentTime.store(r.time, std::memory_order_relaxed);
    out.next = next;
    out.count = count;
    return i;
}

// Room for the events of min(words, kRoomWords) words, growing the buffer up to its ceiling
// and flushing the run once it is full.
void EVT3Decoder::State::makeRoom(Output& out, size_t words) {
    const size_t used = static_cast<size_t>(out.next - events.get());
    const size_t needed = std::min(words, kRoomWords) * kMaxEventsPerWord;
    if (capacity - used >= needed) return;
    if (capacity < kMaxCapacity) {
        const size_t grown = std::min(std::max({capacity * 2, used + needed, kMinCapacity}), kMaxCapacity);
        std::unique_ptr<Event2D[]> larger(new Event2D[grown]);
        std::copy(events.get(), out.next, larger.get());
        events = std::move(larger);
        capacity = grown;
        out.next = events.get() + used;
    }
    if (capacity - used < needed) flushEvents(out);
}

void EVT3Decoder::State::flushEvents(Output& out) {
    Event2D* const begin = events.get();
    if (out.next == begin) return;
    delivered += static_cast<uint64_t>(out.next - begin);
    if (owner.eventCallback) owner.eventCallback(begin, out.next);
    out.next = begin;
}

void EVT3Decoder::State::deliverTrigger(Output& out) {
    flushEvents(out);
    out.triggered = false;
    if (owner.triggerInCallback) owner.triggerInCallback(out.trigger);
}

EVT3Decoder::EVT3Decoder(uint32_t width, uint32_t height)
    : width_(width == 0 ? kFullRange : width),
      height_(height == 0 ? kFullRange : height),
      state_(std::make_unique<State>(*this, width_, height_)) {}

EVT3Decoder::~EVT3Decoder() = default;

uint64_t EVT3Decoder::decodeBuffer(const std::vector<unsigned char>& bytes) {
    State& s = *state_;
    State::Output out;
    out.next = s.events.get();
    s.delivered = 0;
    s.decode<Mode::Deliver>(bytes.data(), bytes.data() + bytes.size(), out);
    s.flushEvents(out);
    const uint64_t second = steadySecond();
    s.eventCounter.add(second, s.delivered);
    s.byteCounter.add(second, bytes.size());
    return s.delivered;
}

uint64_t EVT3Decoder::decodeRangeCount(const unsigned char* begin, const unsigned char* end) {
    State::Output out;
    state_->decode<Mode::Count>(begin, end, out);
    return out.count;
}

void EVT3Decoder::decodeRange(const unsigned char* begin, const unsigned char* end) { decodeRangeCount(begin, end); }

void EVT3Decoder::preprocessEventData(const unsigned char* begin, const unsigned char* end,
                                      std::vector<EventTriggerIn>& triggers) {
    State::Output out;
    out.triggers = &triggers;
    state_->decode<Mode::Scan>(begin, end, out);
}

uint64_t EVT3Decoder::getCurrentTimestamp() { return state_->currentTime.load(std::memory_order_relaxed); }

void EVT3Decoder::setCurrentTimestamp(const uint64_t& timestamp) {
    State& s = *state_;
    s.regs.time = timestamp;
    s.regs.timeKnown = true;
    s.updateLimit(s.regs);
    s.currentTime.store(timestamp, std::memory_order_relaxed);
}

void EVT3Decoder::restoreAddressState(const unsigned char* begin, const unsigned char* end) {
    using namespace evt3;
    State& s = *state_;
    s.hasHalfWord = false;
    if (begin == nullptr || end <= begin) return;
    State::Registers& r = s.regs;
    // Words are aligned to `end`, where decoding resumes.
    for (const unsigned char* p = begin + (end - begin) % 2; p < end; p += 2) {
        const uint32_t w = load(p);
        switch (w >> 12) {
            case AddrY:
                s.setRow(r, w);
                break;
            case VectBaseX:
                State::setVectorBase(r, w);
                break;
            case Vect12:
                State::advanceVectorBase(r, 12);
                break;
            case Vect8:
                State::advanceVectorBase(r, 8);
                break;
            default:
                break;
        }
    }
}

uint64_t EVT3Decoder::getDecodeDataBandwidth() { return state_->byteCounter.lastSecond(steadySecond()); }

uint64_t EVT3Decoder::getDecodeEventCount() { return state_->eventCounter.lastSecond(steadySecond()); }

uint64_t EVT3Decoder::getDroppedEventCount() const { return state_->regs.dropped; }

}  // namespace orvane
