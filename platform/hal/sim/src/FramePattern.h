#pragma once
// The picture of the fusion generator's frames: NV12 bands that move down from frame to
// frame, written a row at a time (cheap at 4K and 30 frames a second).

#include <cstdint>
#include <vector>

namespace orvane::sim {

// Paints frame number `index` over the whole of `frame` (an NV12 frame of 3840 x 2160) and
// writes `timestamp` into its first eight bytes, little-endian.
void paintFusionFrame(std::vector<uint8_t>& frame, uint64_t index, uint64_t timestamp);

}  // namespace orvane::sim
