#include "FramePattern.h"

#include <cstring>

#include "orvane/sim/SimBus.h"

namespace orvane::sim {

namespace {

constexpr uint64_t kBands = 4;  // repeating down the picture
constexpr uint64_t kBandRows = 64;
constexpr uint64_t kRowsPerFrame = 8;  // how far the bands move from one frame to the next
constexpr uint8_t kLuma[kBands] = {32, 96, 160, 224};
constexpr uint8_t kChroma[kBands] = {96, 128, 160, 128};

// The band of `row` in a plane of bands `bandRows` high, moved down by `shift` rows.
size_t bandOf(uint64_t row, uint64_t shift, uint64_t bandRows) {
    const uint64_t period = kBands * bandRows;
    return (row + period - shift % period) % period / bandRows;
}

}  // namespace

void paintFusionFrame(std::vector<uint8_t>& frame, uint64_t index, uint64_t timestamp) {
    frame.resize(kFusionFrameBytes);
    const uint64_t shift = index * kRowsPerFrame;
    uint8_t* row = frame.data();
    for (uint64_t y = 0; y < kFusionFrameHeight; ++y, row += kFusionFrameWidth) {
        std::memset(row, kLuma[bandOf(y, shift, kBandRows)], kFusionFrameWidth);
    }
    // Interleaved U and V at half the rows: the same value in both gives a tint per band.
    for (uint64_t y = 0; y < kFusionFrameHeight / 2; ++y, row += kFusionFrameWidth) {
        std::memset(row, kChroma[bandOf(y, shift / 2, kBandRows / 2)], kFusionFrameWidth);
    }
    for (size_t i = 0; i < 8; ++i) {
        frame[i] = static_cast<uint8_t>(timestamp >> (8 * i));
    }
}

}  // namespace orvane::sim
