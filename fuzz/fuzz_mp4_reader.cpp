// The MP4 frame reader on arbitrary file contents: load, list, walk and look up frames.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "FileReader/Mp4FileReader.h"
#include "orvane/base/Logger.h"

namespace {

const std::string& inputPath() {
    static const std::string path = "/tmp/fuzz_mp4_reader_" + std::to_string(getpid()) + ".mp4";
    return path;
}

bool writeInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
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
        for (int i = 0; i < 3; ++i) reader.getNextFrame(frame);
        const unsigned long last = times.empty() ? 0 : times.back();
        for (unsigned long t : {0ul, last / 2, last, last + 1}) {
            reader.getFrameGivenTimeStamp(t, frame);
            reader.seekTime(t);
            reader.getNextFrame(frame);
        }
        const int count = static_cast<int>(times.size());
        for (int n : {-1, 0, count / 2, count - 1, count}) reader.getNFrame(n, frame);
    }
    std::remove(inputPath().c_str());
    return 0;
}
