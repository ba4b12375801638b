#pragma once
// The H.264 encoder the converter uses, chosen from the encoders an FFmpeg build offers.

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orvane {

// Every H.264 encoder of the linked FFmpeg, in FFmpeg's codec order.
std::vector<const AVCodec*> availableH264Encoders();

// "libx264" when present, else "h264_mf", else the first of `encoders` (null when empty).
const AVCodec* pickPreferredH264Encoder(const std::vector<const AVCodec*>& encoders);

}  // namespace orvane
