#include "orvane/base/EVT3Decoder.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>

#include "Evt3Kernels.h"

namespace orvane {

namespace {

using evt3::Mode;

constexpr uint32_t kFullRange = 2048;  // coordinates are 11 bits

constexpr size_t kMinCapacity = size_t{1} << 12;
// A run of events longer than this reaches the event callback in several ranges: 256 KiB of
// events, still in the processor's cache when the callback reads them.
constexpr size_t kMaxCapacity = size_t{1} << 14;
// The room made before each run of a kernel, in words: a kernel stops where the room runs
// short, and the next run gets room again (a larger buffer, or a flushed one).
constexpr size_t kRoomWords = 256;
static_assert(kRoomWords >= evt3::kBlockWords, "a kernel may decode nothing in less room");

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

}  // namespace

struct EVT3Decoder::State final : evt3::TriggerSink {
    using Output = evt3::Output;

    State(EVT3Decoder& owner, uint32_t width, uint32_t height)
        : owner(owner), geometry{std::min(width, kFullRange), std::min(height, kFullRange)} {}

    template <Mode M>
    void decode(const unsigned char* p, const unsigned char* end, Output& out);
    const unsigned char* deliverUntil(const unsigned char* p, const unsigned char* end, Output& out, uint64_t wanted,
                                      uint64_t stopTime);
    uint64_t deliveredSoFar(const Output& out) const {
        return delivered + static_cast<uint64_t>(out.next - events.get());
    }
    template <Mode M>
    void feed(const unsigned char* p, size_t words, Output& out);
    size_t run(Mode mode, const unsigned char* p, size_t words, Output& out);

    void makeRoom(Output& out, size_t words);
    Event2D* flushEvents(Event2D* end);
    Event2D* deliver(Event2D* next, const EventTriggerIn& trigger) override;

    EVT3Decoder& owner;
    const evt3::Geometry geometry;
    evt3::Registers regs;
    std::atomic<uint64_t> currentTime{0};  // regs.time as other threads may read it
    bool hasHalfWord = false;
    unsigned char halfWord = 0;
    std::unique_ptr<Event2D[]> events;
    size_t capacity = 0;
    uint64_t delivered = 0;  // events given to the callback by the running decodeBuffer or decodeUntil
    SecondCounter eventCounter;
    SecondCounter byteCounter;
};

template <Mode M>
void EVT3Decoder::State::decode(const unsigned char* p, const unsigned char* end, Output& out) {
    if (p == nullptr || end <= p) return;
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

// Delivers words from p until `wanted` events or the time `stopTime` are reached; returns where
// it stopped.
const unsigned char* EVT3Decoder::State::deliverUntil(const unsigned char* p, const unsigned char* end, Output& out,
                                                      uint64_t wanted, uint64_t stopTime) {
    constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
    if (p == nullptr || end <= p || deliveredSoFar(out) >= wanted) return p;
    if (hasHalfWord) {
        const unsigned char joined[2] = {halfWord, *p++};
        hasHalfWord = false;
        feed<Mode::Deliver>(joined, 1, out);
    }
    size_t words = static_cast<size_t>(end - p) / 2;
    while (words > 0 && deliveredSoFar(out) < wanted) {
        // No more words than could hold the events still wanted (one holds 12 at most); towards a
        // time, stretches short enough to stop soon after it.
        size_t take = words;
        if (wanted != kAll) {
            take = static_cast<size_t>(std::min<uint64_t>(words, (wanted - deliveredSoFar(out) + 11) / 12));
        } else if (stopTime != kAll) {
            take = std::min(words, kRoomWords);
        }
        feed<Mode::Deliver>(p, take, out);
        p += 2 * take;
        words -= take;
        if (regs.time >= stopTime) break;
    }
    if (words == 0 && p < end) {
        hasHalfWord = true;
        halfWord = *p++;
    }
    return p;
}

template <Mode M>
void EVT3Decoder::State::feed(const unsigned char* p, size_t words, Output& out) {
    if constexpr (M != Mode::Deliver) {
        run(M, p, words, out);
    } else {
        while (words > 0) {
            makeRoom(out, words);
            out.limit = events.get() + capacity;
            const size_t done = run(M, p, words, out);
            p += 2 * done;
            words -= done;
        }
    }
}

size_t EVT3Decoder::State::run(Mode mode, const unsigned char* p, size_t words, Output& out) {
    const size_t done = evt3::runWords(mode, regs, geometry, p, words, out);
    currentTime.store(regs.time, std::memory_order_relaxed);
    return done;
}

// Room for the events of min(words, kRoomWords) words, growing the buffer up to its ceiling
// and flushing the run once it is full.
void EVT3Decoder::State::makeRoom(Output& out, size_t words) {
    const size_t used = static_cast<size_t>(out.next - events.get());
    const size_t needed = std::min(words, kRoomWords) * evt3::kSlotsPerWord;
    if (capacity - used >= needed) return;
    if (capacity < kMaxCapacity) {
        const size_t grown = std::min(std::max({capacity * 2, used + needed, kMinCapacity}), kMaxCapacity);
        std::unique_ptr<Event2D[]> larger(new Event2D[grown]);
        std::copy(events.get(), out.next, larger.get());
        events = std::move(larger);
        capacity = grown;
        out.next = events.get() + used;
    }
    if (capacity - used < needed) out.next = flushEvents(out.next);
}

// Hands the events of the buffer up to `end` to the callback; returns the buffer's start.
Event2D* EVT3Decoder::State::flushEvents(Event2D* end) {
    Event2D* const begin = events.get();
    if (end == begin) return begin;
    delivered += static_cast<uint64_t>(end - begin);
    if (owner.eventCallback) owner.eventCallback(begin, end);
    return begin;
}

// The kernel has written its registers to `regs`: the callbacks see the decoder as it stands
// after the trigger word, and what they change there holds for the words after it.
Event2D* EVT3Decoder::State::deliver(Event2D* next, const EventTriggerIn& trigger) {
    currentTime.store(regs.time, std::memory_order_relaxed);
    Event2D* const begin = flushEvents(next);
    if (owner.triggerInCallback) owner.triggerInCallback(trigger);
    return begin;
}

EVT3Decoder::EVT3Decoder(uint32_t width, uint32_t height)
    : width_(width == 0 ? kFullRange : width),
      height_(height == 0 ? kFullRange : height),
      state_(std::make_unique<State>(*this, width_, height_)) {}

EVT3Decoder::~EVT3Decoder() = default;

uint64_t EVT3Decoder::decodeBuffer(const std::vector<unsigned char>& bytes) {
    constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
    decodeUntil(bytes.data(), bytes.data() + bytes.size(), kAll, kAll);
    return state_->delivered;
}

const unsigned char* EVT3Decoder::decodeUntil(const unsigned char* begin, const unsigned char* end, uint64_t events,
                                              uint64_t time) {
    State& s = *state_;
    State::Output out;
    out.next = s.events.get();
    out.sink = &s;
    out.registers = &s.regs;
    s.delivered = 0;
    const unsigned char* stop = s.deliverUntil(begin, end, out, events, time);
    s.flushEvents(out.next);
    const uint64_t second = steadySecond();
    s.eventCounter.add(second, s.delivered);
    s.byteCounter.add(second, static_cast<uint64_t>(stop - begin));
    return stop;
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
    evt3::updateLimit(s.regs, s.geometry);
    s.currentTime.store(timestamp, std::memory_order_relaxed);
}

void EVT3Decoder::restoreAddressState(const unsigned char* begin, const unsigned char* end) {
    using namespace evt3;
    State& s = *state_;
    s.hasHalfWord = false;
    if (begin == nullptr || end <= begin) return;
    Registers& r = s.regs;
    // Words are aligned to `end`, where decoding resumes.
    for (const unsigned char* p = begin + (end - begin) % 2; p < end; p += 2) {
        const uint32_t w = load(p);
        switch (w >> 12) {
            case AddrY:
                setRow(r, s.geometry, w);
                break;
            case VectBaseX:
                setVectorBase(r, w);
                break;
            case Vect12:
                advanceVectorBase(r, 12);
                break;
            case Vect8:
                advanceVectorBase(r, 8);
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
