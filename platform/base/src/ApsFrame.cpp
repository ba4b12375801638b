/*
 * Builds frames that hold either no pixels or their own copy of the caller's.
 */
#include "orvane/base/ApsFrame.h"

namespace orvane {

ApsFrame::ApsFrame(uint32_t width, uint32_t height, uint64_t startTimestamp, uint64_t timestamp)
    : width(width), height(height), startTimestamp(startTimestamp), timestamp(timestamp) {}

// A null `pixels` gives an empty buffer whatever `size` says, since the copied range then has zero
// length.
ApsFrame::ApsFrame(uint32_t width, uint32_t height, uint64_t startTimestamp, uint64_t timestamp,
                   const uint8_t* pixels, size_t size, bool flag)
    : width(width),
      height(height),
      startTimestamp(startTimestamp),
      timestamp(timestamp),
      data(pixels, pixels + (pixels ? size : 0)),
      flag(flag) {}

}  // namespace orvane
