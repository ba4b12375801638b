// EVT3 decode throughput: synthetic streams made by the encoder and the real recordings,
// decoded in camera-sized buffers into the decoder's reused event buffer, one thread. Each input
// runs with a consumer that only counts the events of each range and with one that reads every
// event (sums its fields), as an application does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "orvane/base/EVT3Decoder.h"
#include "orvane/base/Evt3Encoder.h"

namespace {

using orvane::Event2D;
using orvane::Evt3Encoder;
using Bytes = std::vector<unsigned char>;

// An even size, so a cut never falls inside a 16-bit EVT3 word. It can still part an event word
// from the time and row words before it, so the decoder must carry that state from one buffer to
// the next.
constexpr size_t kBufferBytes = 64 * 1024;
// A lower bound for the row and run generators, which test it only between rows or runs. denseRows
// can pass it by up to 1279 events, while scattered stops exactly on it.
constexpr size_t kSyntheticEvents = 4'000'000;

// Cut into camera-sized buffers once, so the timed loop only decodes.
std::vector<Bytes> buffers(const Bytes& stream) {
    std::vector<Bytes> out;
    // A 150,000-byte stream gives buffers of 65,536, 65,536 and 18,928 bytes. An empty stream
    // gives no buffers, which decodeAll reports as missing input.
    for (size_t at = 0; at < stream.size(); at += kBufferBytes) {
        out.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + kBufferBytes));
    }
    return out;
}

Bytes encoded(const std::vector<Event2D>& events, Evt3Encoder::Mode mode) {
    Evt3Encoder encoder(mode);
    encoder.encode(events);
    const auto& bytes = encoder.bytes();
    return Bytes(bytes.begin(), bytes.end());
}

// Scattered events, one or two per row and time: what a quiet scene gives.
std::vector<Event2D> scattered(uint32_t seed) {
    // The standard fixes the output of mt19937, and plain remainders are used instead of library
    // distributions, so one seed gives the same events everywhere.
    std::mt19937 rng(seed);
    std::vector<Event2D> events;
    uint64_t t = 0;
    while (events.size() < kSyntheticEvents) {
        // Steps of 0, 1 or 2 keep the times from ever going back and let neighbouring events share
        // one.
        t += rng() % 3;
        // Braced initialisers are evaluated left to right, so x, y and polarity take their draws
        // in a fixed order.
        events.push_back(Event2D{static_cast<uint16_t>(rng() % 1280), static_cast<uint16_t>(rng() % 720),
                                 static_cast<uint8_t>(rng() & 1), t});
    }
    return events;
}

// Whole rows at about 90% density: a busy scene read out by vector words.
std::vector<Event2D> denseRows(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Event2D> events;
    for (uint64_t t = 0; events.size() < kSyntheticEvents; ++t) {
        // Each time step fills the next row. As 720 is even, a row keeps its polarity on every
        // pass: t = 5 and t = 725 both give row 5 with polarity 1.
        const auto y = static_cast<uint16_t>(t % 720);
        const auto p = static_cast<uint8_t>(t & 1);
        for (uint16_t x = 0; x < 1280; ++x) {
            if (rng() % 10 != 0) events.push_back(Event2D{x, y, p, t});
        }
    }
    return events;
}

// Short row runs of varying density mixed with scattered events.
std::vector<Event2D> mixed(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Event2D> events;
    uint64_t t = 0;
    while (events.size() < kSyntheticEvents) {
        t += rng() % 2;
        const auto y = static_cast<uint16_t>(rng() % 720);
        const auto p = static_cast<uint8_t>(rng() & 1);
        if (rng() % 2 == 0) {
            events.push_back(Event2D{static_cast<uint16_t>(rng() % 1280), y, p, t});
            continue;
        }
        // The step below is 1 to gap pixels: gap 1 gives a solid run, gap 4 leaves up to three
        // pixels free between events.
        const uint32_t gap = 1 + rng() % 4;
        // A run has 4 to 43 events but ends early at the right border. x only grows, so no pixel
        // repeats within a run.
        for (uint32_t x = rng() % 1200, n = 4 + rng() % 40; x < 1280 && n > 0; x += 1 + rng() % gap, --n) {
            events.push_back(Event2D{static_cast<uint16_t>(x), y, p, t});
        }
    }
    return events;
}

// What the event callback does with each range.
enum class Consumer { Count, Sum };

// Reads every event whole, as its two 64-bit halves (coordinates and polarity, then time), so the
// events must reach the consumer, not only their count; the loop itself is cheap (vectorised).
uint64_t sumOf(const Event2D* begin, const Event2D* end) {
    uint64_t sum = 0;
    for (const Event2D* e = begin; e != end; ++e) {
        uint64_t halves[2];
        std::memcpy(halves, static_cast<const void*>(e), sizeof halves);
        sum += halves[0] + halves[1];
    }
    return sum;
}

void decodeAll(benchmark::State& state, const std::vector<Bytes>& input, uint32_t width, uint32_t height,
               Consumer consumer) {
    if (input.empty()) {
        state.SkipWithError("no input");
        return;
    }
    orvane::EVT3Decoder decoder(width, height);
    uint64_t events = 0;
    uint64_t sum = 0;
    if (consumer == Consumer::Count) {
        decoder.eventCallback = [&events](Event2D* begin, Event2D* end) {
            events += static_cast<uint64_t>(end - begin);
            benchmark::DoNotOptimize(begin);
        };
    } else {
        decoder.eventCallback = [&events, &sum](Event2D* begin, Event2D* end) {
            events += static_cast<uint64_t>(end - begin);
            sum += sumOf(begin, end);
        };
    }
    uint64_t bytes = 0;
    for (const Bytes& b : input) bytes += b.size();
    for (auto _ : state) {
        for (const Bytes& b : input) decoder.decodeBuffer(b);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(events / state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

// Inputs are made once per name and kept for the program's life.
const std::vector<Bytes>& cachedInput(const std::string& name, const std::function<Bytes()>& make) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the cache spares making the stream again. The map has no lock, so calls must come
    // from one thread.
    static std::map<std::string, std::vector<Bytes>> inputs;
    auto it = inputs.find(name);
    // The name alone is the key: two benchmarks sharing a name would share the first one's stream.
    // References handed out stay valid, as a map does not move its entries on insertion.
    if (it == inputs.end()) it = inputs.emplace(name, buffers(make())).first;
    return it->second;
}

void BM_Synthetic(benchmark::State& state, const char* name, std::vector<Event2D> (*make)(uint32_t),
                  Evt3Encoder::Mode mode, Consumer consumer) {
    decodeAll(state, cachedInput(name, [&] { return encoded(make(1), mode); }), 1280, 720, consumer);
}

// The body of a recording: after its '%' header lines, which end at "% end" or at the first
// line that does not start with '%'.
Bytes recordingBody(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    while (pos < file.size() && file[pos] == '%') {
        const auto nl = std::find(file.begin() + static_cast<long>(pos), file.end(), '\n');
        const std::string line(file.begin() + static_cast<long>(pos), nl);
        // A header line without a newline moves pos to the end of the file, which leaves an empty
        // body.
        pos = static_cast<size_t>(nl - file.begin()) + (nl == file.end() ? 0 : 1);
        // pos is already past this line, so the body starts right after it. Stopping here matters
        // because the first data byte may itself equal '%'.
        if (line.rfind("% end", 0) == 0) break;
    }
    return Bytes(file.begin() + static_cast<long>(pos), file.end());
}

void BM_Recording(benchmark::State& state, const char* file, uint32_t width, uint32_t height, Consumer consumer) {
    const std::string path = std::string(ORVANE_SHARED_DATA_DIR) + "/" + file;
    if (!std::ifstream(path).good()) {
        state.SkipWithError(("recording not found: " + path).c_str());
        return;
    }
    decodeAll(state, cachedInput(path, [&] { return recordingBody(path); }), width, height, consumer);
}

#define ORVANE_DECODE_BENCHMARKS(consumer, suffix)                                                              \
    BENCHMARK_CAPTURE(BM_Synthetic, single_events##suffix, "single", scattered, Evt3Encoder::Mode::Single, consumer); \
    BENCHMARK_CAPTURE(BM_Synthetic, vector_dense##suffix, "dense", denseRows, Evt3Encoder::Mode::Vector, consumer);   \
    BENCHMARK_CAPTURE(BM_Synthetic, mixed##suffix, "mixed", mixed, Evt3Encoder::Mode::Vector, consumer);              \
    BENCHMARK_CAPTURE(BM_Recording, sample##suffix, "evt3/evt3_sample.raw", 1280, 720, consumer);                   \
    BENCHMARK_CAPTURE(BM_Recording, pedestrians##suffix, "evt3/evt3_pedestrians_small_orig.raw", 1280, 720,         \
                      consumer);                                                                                  \
    BENCHMARK_CAPTURE(BM_Recording, trigger_ros_bag##suffix, "evt3/evt3_trigger_ros_bag.evenheader.raw", 1280, 720, \
                      consumer);                                                                                  \
    BENCHMARK_CAPTURE(BM_Recording, triggers_640x480##suffix, "evt3/evt3_triggers_ros_bag_640x480.raw", 640, 480,   \
                      consumer)

ORVANE_DECODE_BENCHMARKS(Consumer::Count, );
ORVANE_DECODE_BENCHMARKS(Consumer::Sum, _summed);

}  // namespace

BENCHMARK_MAIN();
