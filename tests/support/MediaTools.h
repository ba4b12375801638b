#pragma once
// Test helpers for video files: the ffprobe / ffmpeg command-line tools as independent judges of
// what the converter writes and as makers of test media.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

bool mediaToolsAvailable();

// The first video stream of a file as ffprobe sees it; `ok` is false when ffprobe cannot read it.
struct ProbedVideo {
    bool ok = false;
    std::string codec;
    int width = 0;
    int height = 0;
    std::string timeBase;         // "num/den"
    std::vector<int64_t> pts;     // per decoded frame, in the stream's time base
    std::vector<bool> keyFrames;  // per decoded frame
};
ProbedVideo probeVideo(const std::string& path, int videoStream = 0);

// One picture file (JPEG): decoded by ffprobe.
struct ProbedPicture {
    bool decoded = false;
    std::string codec;
    int width = 0;
    int height = 0;
};
ProbedPicture probePicture(const std::string& path);

// Number of packets of every stream together.
int countPackets(const std::string& path);

// Every frame of the first video stream decoded by ffmpeg as packed BGR24, frame after frame.
std::vector<uint8_t> decodeToBgr(const std::string& path);

// Runs ffmpeg with `arguments` (already quoted as needed) writing `output`; true on success.
bool runFfmpeg(const std::string& arguments, const std::string& output);

// A width x height BGR24 picture of one colour.
std::vector<uint8_t> solidBgr(int width, int height, uint8_t b, uint8_t g, uint8_t r);

// The mean of channel c (0 B, 1 G, 2 R) over one packed BGR24 picture starting at `pixels`.
double channelMean(const uint8_t* pixels, int width, int height, int c);

}  // namespace orvane::testing

#define ORVANE_REQUIRE_MEDIA_TOOLS()                                                        \
    do {                                                                                    \
        if (!::orvane::testing::mediaToolsAvailable()) {                                    \
            GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/deps.sh installs them)"; \
        }                                                                                   \
    } while (0)
