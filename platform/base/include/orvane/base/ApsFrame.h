#pragma once
// A BGR24 colour frame with two timestamps (exposure start and frame time for the
// fusion camera; the frame time in both for frames read from MP4 files).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class ApsFrame {
public:
    ApsFrame() = default;
    // No pixels: the frame holds width and height and an empty pixel buffer.
    ApsFrame(uint32_t width, uint32_t height, uint64_t startTimestamp, uint64_t timestamp);
    // Copies `size` bytes of BGR24 pixels.
    ApsFrame(uint32_t width, uint32_t height, uint64_t startTimestamp, uint64_t timestamp,
             const uint8_t* pixels, size_t size, bool flag);

    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t startTimestamp = 0;  // first timestamp
    uint64_t timestamp = 0;       // second timestamp: the frame time
    std::vector<uint8_t> data;    // BGR24, rows of width x 3 bytes
    bool flag = false;
};

}  // namespace orvane
