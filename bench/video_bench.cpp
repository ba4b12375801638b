// Video converter speed: H.264 MP4 encoding of 1280 x 720 event pictures (frames per second) and
// NV12 to BGR24 conversion of one 3840 x 2160 frame (milliseconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "orvane/DataToVideoConverter.h"
#include "orvane/base/Logger.h"

namespace {

// An event picture: grey, with scattered white (ON) and black (OFF) pixels, as the video export draws.
std::vector<uint8_t> eventPicture(int width, int height, unsigned seed) {
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3, 112);
    std::mt19937 random(seed);
    const size_t pixels = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < pixels / 20; ++i) {
        const size_t at = random() % pixels * 3;
        const uint8_t value = (random() & 1) ? 255 : 0;
        picture[at] = picture[at + 1] = picture[at + 2] = value;
    }
    return picture;
}

void quietLogs() {
    av_log_set_level(AV_LOG_ERROR);
    orvane::Logger::Instance().setLevel(4);
}

// One iteration writes and closes a whole 300-frame (ten-second) video, so the frames still queued in
// the encoder when the last picture goes in are counted too.
void BM_RgbToVideo_1280x720(benchmark::State& state) {
    quietLogs();
    constexpr int width = 1280, height = 720, framesPerVideo = 300;
    std::vector<std::vector<uint8_t>> pictures;
    for (unsigned seed = 0; seed < 8; ++seed) pictures.push_back(eventPicture(width, height, seed));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orvane_video_bench_" + std::to_string(getpid()) + ".mp4")).string();

    orvane::DataToVideoConverter converter;
    converter.setConverterFrameSize(height, width, height, width);
    converter.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    if (converter.initVideoConverter() != 0) {
        state.SkipWithError("converter could not start");
        return;
    }
    for (auto _ : state) {
        bool ok = converter.setOutputFile(path) == 0;
        for (int i = 0; ok && i < framesPerVideo; ++i)
            ok = converter.rgbToVideo(pictures[i % pictures.size()].data(), -1) == 0;
        if (!ok || converter.flushAndCloseVideo() != 0) {
            state.SkipWithError("encoding failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * framesPerVideo);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * framesPerVideo), benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RgbToVideo_1280x720)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void BM_Nv12ToRgb_3840x2160(benchmark::State& state) {
    quietLogs();
    constexpr int width = 3840, height = 2160;
    std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
    std::mt19937 random(1);
    for (auto& byte : nv12) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);

    orvane::DataToVideoConverter converter;
    converter.setConverterFrameSize(height, width, height, width);
    if (!converter.setConverterFmt(AV_PIX_FMT_NV12, AV_PIX_FMT_BGR24)) {
        state.SkipWithError("no scaler");
        return;
    }
    for (auto _ : state) {
        if (converter.nv12ToRGB(nv12.data(), bgr.data()) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(bgr.data());
    }
}
BENCHMARK(BM_Nv12ToRgb_3840x2160)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
