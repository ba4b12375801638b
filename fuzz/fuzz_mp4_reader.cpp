// The MP4 frame reader on arbitrary file contents: load, list, walk and look up frames.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "FileReader/Mp4FileReader.h"
#include "orvane/base/Logger.h"

namespace {

// The process id keeps fuzzers running in parallel from overwriting each other's file.
const std::string& inputPath() {
    static const std::string path = "/tmp/fuzz_mp4_reader_" + std::to_string(getpid()) + ".mp4";
    return path;
}

// The result of fclose counts as well, because buffered bytes may fail to reach the disk only
// then. An empty input skips fwrite and leaves an empty file.
bool writeInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// FFmpeg is not instrumented, so inputs that reach different files (sizes, frame counts, frames that
// decode) look alike to the fuzzer. One function per shape makes them count as new coverage.
volatile unsigned lastShape;

// Storing a different N in a volatile, without inlining, keeps each instance a separate function
// with its own coverage.
template <unsigned N>
__attribute__((noinline)) void shape() {
    lastShape = N;
}

template <unsigned... N>
constexpr std::array<void (*)(), sizeof...(N)> shapeTable(std::integer_sequence<unsigned, N...>) {
    return {&shape<N>...};
}

// Five frame buckets, four width buckets and the decoded bit give 5 * 4 * 2 = 40 table entries.
// Ten decoded frames 640 wide give 3 * 8 + 2 * 2 + 1 = 29; the largest index is 32 + 6 + 1 = 39.
// Another bucket needs a larger table and new factors.
void noteShape(size_t frames, unsigned width, bool decoded) {
    static constexpr auto shapes = shapeTable(std::make_integer_sequence<unsigned, 40>{});
    const unsigned frameBucket = frames == 0 ? 0 : frames < 2 ? 1 : frames < 4 ? 2 : frames < 16 ? 3 : 4;
    const unsigned widthBucket = width < 16 ? 0 : width < 64 ? 1 : width < 1024 ? 2 : 3;
    shapes[frameBucket * 8 + widthBucket * 2 + (decoded ? 1 : 0)]();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    orvane::Logger::Instance().setLevel(5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeInput(data, size)) return 0;
    orvane::Mp4FileReader reader(inputPath());
    if (reader.loadFile()) {
        std::vector<unsigned long> times;
        reader.getTimeStamps(times);
        orvane::ApsFrame frame;
        bool decoded = false;
        // The |= does not short-circuit, so all three reads happen even after one succeeds.
        for (int i = 0; i < 3; ++i) decoded |= reader.getNextFrame(frame);
        noteShape(times.size(), reader.width, decoded);
        const unsigned long last = times.empty() ? 0 : times.back();
        // Covers the start, the middle, the last frame and just past it; with no frames the times
        // are 0, 0, 0 and 1.
        for (unsigned long t : {0ul, last / 2, last, last + 1}) {
            reader.getFrameGivenTimeStamp(t, frame);
            reader.seekTime(t);
            reader.getNextFrame(frame);
        }
        const int count = static_cast<int>(times.size());
        // Both -1 and count lie outside the list on purpose; for an empty list every index does.
        for (int n : {-1, 0, count / 2, count - 1, count}) reader.getNFrame(n, frame);
    }
    std::remove(inputPath().c_str());
    return 0;
}
