/*
 * Lists the H.264 encoders registered in FFmpeg and picks one by name, falling back to the first
 * in the list.
 */
#include "tools/H264EncoderChoice.h"

#include <cstring>

namespace orvane {

std::vector<const AVCodec*> availableH264Encoders() {
    std::vector<const AVCodec*> encoders;
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (av_codec_is_encoder(codec) && codec->id == AV_CODEC_ID_H264) encoders.push_back(codec);
    }
    return encoders;
}

const AVCodec* pickPreferredH264Encoder(const std::vector<const AVCodec*>& encoders) {
    static const char* const preferred[] = {"libx264", "h264_mf"};
    // Names form the outer loop, so "libx264" wins even when "h264_mf" stands earlier in the list.
    for (const char* name : preferred) {
        for (const AVCodec* codec : encoders) {
            if (std::strcmp(codec->name, name) == 0) return codec;
        }
    }
    return encoders.empty() ? nullptr : encoders.front();
}

}  // namespace orvane
