// Arbitrary bytes through the EVT3 decoder, in pieces and operations chosen by the input
// (decodeBuffer, decodeRange, decodeRangeCount, preprocessEventData, restoreAddressState,
// setCurrentTimestamp). The same sequence runs on the fastest decoding kernel and on the
// portable one: everything observable must agree, and every event must lie in the geometry.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../platform/base/src/Evt3Kernels.h"
#include "orvane/base/EVT3Decoder.h"

namespace {

using orvane::Event2D;
using orvane::EventTriggerIn;

// Everything a run shows, flattened into numbers.
struct Trace {
    // Kept in call order, so comparing two vectors also compares the order of events, triggers and
    // state readings.
    std::vector<uint64_t> values;
    void add(uint64_t v) { values.push_back(v); }
    void add(const Event2D& e) {
        add(e.x);
        add(e.y);
        // Reduced to 0 or 1, so two kernels may use different nonzero values for the same
        // polarity.
        add(e.polarity != 0);
        add(e.timestamp);
    }
    void add(const EventTriggerIn& t) {
        add(t.polarity);
        add(t.timestamp);
        add(t.id);
    }
};

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG; the fuzzer
// reports the abort as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Every choice here comes from the input bytes, so two calls with the same data perform the same
// operations and their traces can be compared entry by entry.
Trace run(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint32_t width = input.ConsumeIntegralInRange<uint32_t>(0, 2100);
    const uint32_t height = input.ConsumeIntegralInRange<uint32_t>(0, 2100);
    orvane::EVT3Decoder decoder(width, height);
    Trace trace;
    uint64_t delivered = 0;
    decoder.eventCallback = [&](Event2D* begin, Event2D* end) {
        // An empty batch must never be delivered.
        check(begin < end);
        for (const Event2D* e = begin; e != end; ++e) {
            check(e->x < decoder.width() && e->y < decoder.height());
            trace.add(*e);
        }
        delivered += static_cast<uint64_t>(end - begin);
    };
    decoder.triggerInCallback = [&](EventTriggerIn t) {
        // Marks a trigger delivered by callback, so its place among the surrounding events shows
        // in the trace.
        trace.add(0xEEEE);
        trace.add(t);
    };
    // Ends because choosing an operation uses up at least one byte per round.
    while (input.remaining_bytes() > 0) {
        const int operation = input.ConsumeIntegralInRange<int>(0, 9);
        if (operation == 9) {
            decoder.setCurrentTimestamp(input.ConsumeIntegral<uint64_t>());
            continue;
        }
        // Operations 0 to 3 take up to 20000 bytes, the others up to 64. ConsumeBytes returns
        // fewer when the input runs out, possibly none, and then b equals e.
        const size_t length = input.ConsumeIntegralInRange<size_t>(0, operation < 4 ? 20000 : 64);
        const std::vector<unsigned char> bytes = input.ConsumeBytes<unsigned char>(length);
        const unsigned char* b = bytes.data();
        const unsigned char* e = bytes.data() + bytes.size();
        switch (operation) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Counts this call only: the callback adds up batch sizes during decodeBuffer, and
                // the sum must equal its return value.
                delivered = 0;
                const uint64_t n = decoder.decodeBuffer(bytes);
                check(n == delivered);
                trace.add(n);
                break;
            }
            case 4:
            case 5:
                trace.add(decoder.decodeRangeCount(b, e));
                break;
            case 6:
                decoder.decodeRange(b, e);
                break;
            case 7: {
                std::vector<EventTriggerIn> triggers;
                decoder.preprocessEventData(b, e, triggers);
                for (const EventTriggerIn& t : triggers) trace.add(t);
                break;
            }
            default:
                decoder.restoreAddressState(b, e);
                break;
        }
        // Recorded even when nothing was delivered, so kernels that differ only in internal time
        // or drop count are still caught.
        trace.add(decoder.getCurrentTimestamp());
        trace.add(decoder.getDroppedEventCount());
    }
    return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const orvane::evt3::Kernel best = orvane::evt3::bestKernel();
    const Trace fast = run(data, size);
    if (best != orvane::evt3::Kernel::Portable) {
        orvane::evt3::useKernel(orvane::evt3::Kernel::Portable);
        const Trace portable = run(data, size);
        // The kernel choice outlasts this call; without restoring it, the next input's first run
        // would use the portable kernel too.
        orvane::evt3::useKernel(best);
        check(fast.values == portable.values);
    }
    return 0;
}
