/*
 * Runs ffprobe and ffmpeg as shell commands and turns their output into plain values for tests.
 * The probing functions share one path: probeJson() builds the command, run() collects its output,
 * and the parsed JSON is read field by field with defaults. A tool that fails or prints no usable
 * JSON leads to a default result, not an exception. The last two functions build and measure BGR
 * pictures in memory.
 */
#include "MediaTools.h"

#include <cstdio>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavutil/log.h>
}

namespace orvane::testing {
namespace {

// FFmpeg's own progress notes would drown the test output.
const bool ffmpegQuiet = [] {
    // Runs during static initialization and affects the FFmpeg libraries inside this process; the
    // command-line tools get their own -v error.
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its standard output goes to `out`. True when it exits with 0.
bool run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[65536];
    size_t n;
    // The output is read to its end even when the caller does not want it, so the command never
    // stalls on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (out) out->append(buffer, n);
    }
    // pclose waits for the command and returns its status, which is 0 only for a normal exit with
    // code 0.
    return pclose(pipe) == 0;
}

nlohmann::json probeJson(const std::string& arguments, const std::string& path) {
    std::string out;
    // The empty braces give a JSON null, which fails the callers' is_object() test.
    if (!run("ffprobe -v error " + arguments + " -of json " + quoted(path) + " 2>/dev/null", &out)) return {};
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // either.
    return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace

bool mediaToolsAvailable() {
    // The shell lookup runs once per process, and later calls reuse the answer.
    static const bool available = run("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1");
    return available;
}

ProbedVideo probeVideo(const std::string& path, int videoStream) {
    // "v:1" means the second video stream, not stream 1 of the file. The selection leaves one
    // stream in the output, so it is read at index 0 whatever videoStream is.
    const auto json = probeJson("-select_streams v:" + std::to_string(videoStream) +
                                    " -show_entries stream=codec_name,width,height,time_base"
                                    " -show_entries frame=pts,key_frame",
                                path);
    ProbedVideo video;
    if (!json.is_object() || !json.contains("streams") || json["streams"].empty()) return video;
    const auto& stream = json["streams"][0];
    video.codec = stream.value("codec_name", "");
    video.width = stream.value("width", 0);
    video.height = stream.value("height", 0);
    video.timeBase = stream.value("time_base", "");
    for (const auto& frame : json.value("frames", nlohmann::json::array())) {
        // A frame without a pts is entered as -1, so pts and keyFrames stay the same length.
        video.pts.push_back(frame.value("pts", int64_t{-1}));
        video.keyFrames.push_back(frame.value("key_frame", 0) == 1);
    }
    video.ok = true;
    return video;
}

ProbedPicture probePicture(const std::string& path) {
    const auto json = probeJson("-count_frames -show_entries stream=codec_name,width,height,nb_read_frames", path);
    ProbedPicture picture;
    if (!json.is_object() || !json.contains("streams") || json["streams"].empty()) return picture;
    const auto& stream = json["streams"][0];
    picture.codec = stream.value("codec_name", "");
    picture.width = stream.value("width", 0);
    picture.height = stream.value("height", 0);
    // ffprobe prints this count as a string, so the default is one too. Exactly one decoded frame
    // counts as a picture.
    picture.decoded = stream.value("nb_read_frames", "0") == "1";
    return picture;
}

int countPackets(const std::string& path) {
    const auto json = probeJson("-count_packets -show_entries stream=nb_read_packets", path);
    int total = 0;
    if (!json.is_object() || !json.contains("streams")) return total;
    // A stream without a packet count adds 0.
    for (const auto& stream : json["streams"]) total += std::stoi(stream.value("nb_read_packets", "0"));
    return total;
}

std::vector<uint8_t> decodeToBgr(const std::string& path) {
    std::string out;
    // The result of run() is not used: on failure the caller gets whatever bytes arrived, possibly
    // none. Frames have no separator, so a 4 x 2 video takes 24 bytes for each.
    run("ffmpeg -v error -i " + quoted(path) + " -map 0:v:0 -f rawvideo -pix_fmt bgr24 - 2>/dev/null", &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

bool runFfmpeg(const std::string& arguments, const std::string& output) {
    // -y overwrites an existing output without asking, and -nostdin stops ffmpeg from reading the
    // test's input.
    return run("ffmpeg -v error -nostdin -y " + arguments + " " + quoted(output) + " >/dev/null 2>&1");
}

std::vector<uint8_t> solidBgr(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    // The cast comes first so that the whole product is computed as size_t, not int.
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < picture.size(); i += 3) {
        picture[i] = b;
        picture[i + 1] = g;
        picture[i + 2] = r;
    }
    return picture;
}

double channelMean(const uint8_t* pixels, int width, int height, int c) {
    const size_t count = static_cast<size_t>(width) * height;
    double sum = 0;
    // Pixels are three bytes apart: channel 2 of pixel 1 is byte 5. The picture must have at least
    // one pixel, or the mean is 0 / 0.
    for (size_t i = 0; i < count; ++i) sum += pixels[i * 3 + c];
    return sum / static_cast<double>(count);
}

}  // namespace orvane::testing
