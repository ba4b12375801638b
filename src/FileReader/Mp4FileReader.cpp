#include "FileReader/Mp4FileReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "orvane/base/Logger.h"

namespace orvane {
namespace {

// A frame built while looking for a time, before the real size is known.
constexpr uint32_t kScratchWidth = 3840;
constexpr uint32_t kScratchHeight = 2160;

double seconds(AVRational timeBase) { return static_cast<double>(timeBase.num) / static_cast<double>(timeBase.den); }

// Truncated toward zero; times before 0 (or without meaning) count as 0, the cast must not overflow.
uint64_t toMicroseconds(int64_t ts, AVRational timeBase) {
    const double us = seconds(timeBase) * static_cast<double>(ts) * 1e6;
    if (!(us > 0)) return 0;
    // This is 2^64, the first double past the range; the largest uint64_t itself has no exact
    // double.
    if (us >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(us);
}

int64_t toStreamTime(uint64_t us, AVRational timeBase) {
    // The trip to microseconds and back can lose a tick: with a time base of 1/512, tick 1 is 1953
    // us, which comes back as 0.99994 and truncates to 0.
    const double ts = static_cast<double>(us) / 1e6 / seconds(timeBase);
    if (std::isnan(ts)) return 0;
    if (ts >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (ts < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ts);
}

// The last time in the stream's time base that lists as `us`: the frame listed at `us` lies at or before
// it, the next frame after it. `us` converted back alone can fall a tick short of that frame, since the
// list truncates, and a backward seek there would land on the key frame before.
int64_t lastStreamTimeListedAs(uint64_t us, AVRational timeBase) {
    if (us == std::numeric_limits<uint64_t>::max()) return toStreamTime(us, timeBase);
    // About the first time listed after `us`; the round trip in double precision can miss by a tick or two.
    int64_t ts = toStreamTime(us + 1, timeBase);
    for (int step = 0; step < 4; ++step) {
        if (ts > std::numeric_limits<int64_t>::min() && toMicroseconds(ts, timeBase) > us) {
            --ts;
        } else if (ts < std::numeric_limits<int64_t>::max() && toMicroseconds(ts + 1, timeBase) <= us) {
            ++ts;
        } else {
            break;
        }
    }
    return ts;
}

}  // namespace

Mp4FileReader::Mp4FileReader(std::string path) : filePath(std::move(path)) {
    av_packet_unref(&packet);  // sets the packet's defaults
}

Mp4FileReader::~Mp4FileReader() { releaseFile(); }

bool Mp4FileReader::loadFile() {
    // Loading again drops the previous file first. Each step below relies on the one before, and a
    // failed one releases whatever was already set up.
    releaseFile();
    if (!openInput()) {
        releaseFile();
        return false;
    }
    if (!findVideoStream()) {
        ORVANE_LOG(4, "No video stream found!");
        releaseFile();
        return false;
    }
    if (!prepareDecoding()) {
        releaseFile();
        return false;
    }
    // The result is not checked: a file whose frames give no time still loads, with an empty frame
    // list.
    readFrameTimestamps();
    return true;
}

bool Mp4FileReader::openInput() {
    formatContext = avformat_alloc_context();
    if (!formatContext) return false;
    AVDictionary* options = nullptr;
    // Only the file protocol is allowed, and the explicit prefix keeps a path with a colon from
    // being read as another protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + filePath;
    const int opened = avformat_open_input(&formatContext, url.c_str(), av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (opened < 0) return false;  // the context is freed by the failed open
    return avformat_find_stream_info(formatContext, nullptr) >= 0;
}

bool Mp4FileReader::findVideoStream() {
    // The loop runs on after a match, so the last video stream is taken when there are several.
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        if (formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoStreamIndex = static_cast<int>(i);
            videoStream = formatContext->streams[i];
        }
    }
    return videoStream != nullptr;
}

bool Mp4FileReader::prepareDecoding() {
    const AVCodecParameters* parameters = videoStream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0) return false;
    width = static_cast<uint16_t>(parameters->width);
    height = static_cast<uint16_t>(parameters->height);

    decodedFrame = av_frame_alloc();
    rgbWidth = width;
    rgbHeight = height;
    rgbFormat = AV_PIX_FMT_BGR24;
    // Alignment 1 means rows without padding: 640 x 480 needs 640 * 480 * 3 = 921600 bytes, the
    // length decodePacketInto passes on.
    const int size = av_image_get_buffer_size(rgbFormat, rgbWidth, rgbHeight, 1);
    if (!decodedFrame || size <= 0) return false;
    rgbBuffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size)));
    if (!rgbBuffer) return false;
    av_image_fill_arrays(rgbData, rgbLinesize, rgbBuffer, rgbFormat, rgbWidth, rgbHeight, 1);

    frameTimestamps.clear();
    codec = avcodec_find_decoder(parameters->codec_id);
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext) return false;
    // A decoder that does not open leaves an empty frame list; every read then fails.
    avcodec_parameters_to_context(codecContext, parameters);
    avcodec_open2(codecContext, codec, nullptr);
    fitScaler(codecContext->width, codecContext->height, codecContext->pix_fmt);
    flushDecoder();
    return true;
}

bool Mp4FileReader::readFrameTimestamps() {
    frameTimestamps.clear();
    AVFrame* scratch = av_frame_alloc();
    if (!scratch) {
        ORVANE_LOG(4, "Failed to allocate AVFrame");
        return false;
    }
    const auto listDecodedFrames = [&] {
        uint64_t us;
        while (avcodec_receive_frame(codecContext, scratch) >= 0) {
            if (frameTime(scratch, us)) frameTimestamps.push_back(us);
        }
    };
    while (av_read_frame(formatContext, &packet) >= 0) {
        if (packet.stream_index == videoStreamIndex && avcodec_send_packet(codecContext, &packet) >= 0) {
            listDecodedFrames();
        }
        av_packet_unref(&packet);
    }
    // The frames a reordering decoder still holds after the last packet.
    if (avcodec_send_packet(codecContext, nullptr) >= 0) listDecodedFrames();
    av_frame_free(&scratch);
    if (frameTimestamps.empty()) return false;
    av_seek_frame(formatContext, videoStreamIndex, toStreamTime(frameTimestamps.front(), videoStream->time_base),
                  AVSEEK_FLAG_BACKWARD);
    flushDecoder();  // also ends the drain: the decoder takes packets again
    return true;
}

bool Mp4FileReader::getTimeStamps(std::vector<unsigned long>& timestamps) {
    timestamps.assign(frameTimestamps.begin(), frameTimestamps.end());
    return true;
}

bool Mp4FileReader::getNextFrame(ApsFrame& frame) {
    lastRead = ReadOutcome::Stop;
    if (!isLoaded()) return false;
    if (av_read_frame(formatContext, &packet) < 0) {
        lastRead = drainInto(frame);
        return lastRead == ReadOutcome::Frame;
    }
    lastRead = decodePacketInto(frame);
    av_packet_unref(&packet);
    return lastRead == ReadOutcome::Frame;
}

Mp4FileReader::ReadOutcome Mp4FileReader::decodePacketInto(ApsFrame& frame) {
    if (packet.stream_index != videoStreamIndex) return ReadOutcome::Stop;
    // After a drain the decoder refuses packets until a seek flushes it: a read that fails ends the
    // packets, as it ends the list, even where the demuxer would go on after it.
    if (avcodec_send_packet(codecContext, &packet) < 0) return ReadOutcome::Stop;
    return receiveInto(frame);
}

Mp4FileReader::ReadOutcome Mp4FileReader::drainInto(ApsFrame& frame) {
    // The first call after the last packet ends the stream; later ones find it ended already.
    const int sent = avcodec_send_packet(codecContext, nullptr);
    if (sent < 0 && sent != AVERROR_EOF) return ReadOutcome::Stop;
    // An ended stream gives no frame later: there is nothing to wait for.
    return receiveInto(frame) == ReadOutcome::Frame ? ReadOutcome::Frame : ReadOutcome::Stop;
}

Mp4FileReader::ReadOutcome Mp4FileReader::receiveInto(ApsFrame& frame) {
    const int received = avcodec_receive_frame(codecContext, decodedFrame);
    if (received == AVERROR(EAGAIN)) return ReadOutcome::NoFrameYet;
    if (received < 0) return ReadOutcome::Stop;
    // A frame without any time is passed over, as the frame list passes over it.
    uint64_t us;
    if (!frameTime(decodedFrame, us) || !scaleDecodedFrame()) return ReadOutcome::Stop;
    frame = ApsFrame(width, height, us, us, rgbBuffer, static_cast<size_t>(width) * height * 3, false);
    return ReadOutcome::Frame;
}

bool Mp4FileReader::scaleDecodedFrame() {
    // The scaler follows the decoded frame: a stream may change size or format on the way, and scaling
    // a frame with a scaler made for a larger one would read past its planes.
    if (!fitScaler(decodedFrame->width, decodedFrame->height, static_cast<AVPixelFormat>(decodedFrame->format))) {
        return false;
    }
    return sws_scale(swsContext, decodedFrame->data, decodedFrame->linesize, 0, decodedFrame->height, rgbData,
                     rgbLinesize) >= 0;
}

// The target stays the size found at loading, so pictures keep one size even if the stream
// changes. The source layout is remembered on failure too, and the same unsupported layout then
// fails at once without a new attempt.
bool Mp4FileReader::fitScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat) {
    if (sourceWidth == scalerSourceWidth && sourceHeight == scalerSourceHeight && sourceFormat == scalerSourceFormat) {
        return swsContext != nullptr;
    }
    sws_freeContext(swsContext);
    swsContext = nullptr;
    scalerSourceWidth = sourceWidth;
    scalerSourceHeight = sourceHeight;
    scalerSourceFormat = sourceFormat;
    // The scaler aborts the process on a format it does not know (an unknown codec leaves none).
    if (sourceWidth > 0 && sourceHeight > 0 && sws_isSupportedInput(sourceFormat)) {
        swsContext = sws_getContext(sourceWidth, sourceHeight, sourceFormat, rgbWidth, rgbHeight, rgbFormat,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    }
    return swsContext != nullptr;
}

bool Mp4FileReader::frameTime(const AVFrame* decoded, uint64_t& us) const {
    const int64_t ts = decoded->pts != AV_NOPTS_VALUE ? decoded->pts : decoded->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return false;
    us = toMicroseconds(ts, videoStream->time_base);
    return true;
}

bool Mp4FileReader::getFrameGivenTimeStamp(unsigned long t, ApsFrame& frame) {
    // With times 0, 40000 and 80000, t = 50000 finds 80000 above and takes 40000. A t before the
    // first frame, or an empty list, fails here, before the file is touched.
    const auto above = std::upper_bound(frameTimestamps.begin(), frameTimestamps.end(), t);
    if (above == frameTimestamps.begin()) return false;
    const uint64_t target = *(above - 1);
    ORVANE_LOG(2, "Seek to time: %lld", static_cast<long long>(target));
    // The backward seek aims for a keyframe at or before the target, since decoding cannot start
    // between keyframes; the loop below then decodes forward to it.
    if (av_seek_frame(formatContext, videoStreamIndex, toStreamTime(target, videoStream->time_base),
                      AVSEEK_FLAG_BACKWARD) < 0) {
        ORVANE_LOG(4, "Seek frame failed!");
        return false;
    }
    flushDecoder();
    ApsFrame scratch(kScratchWidth, kScratchHeight, 0, 0);
    for (;;) {
        lastRead = ReadOutcome::Stop;
        if (!getNextFrame(scratch)) {
            if (lastRead == ReadOutcome::NoFrameYet) continue;
            return false;
        }
        if (scratch.timestamp >= target) {
            frame = std::move(scratch);
            return true;
        }
        ORVANE_LOG(2, "Skip frame: %lld", static_cast<long long>(scratch.timestamp));
    }
}

bool Mp4FileReader::getNFrame(int n, ApsFrame& frame) {
    if (n < 0 || static_cast<size_t>(n) >= frameTimestamps.size()) return false;
    return getFrameGivenTimeStamp(frameTimestamps[static_cast<size_t>(n)], frame);
}

bool Mp4FileReader::seekTime(unsigned long t) {
    const auto above = std::upper_bound(frameTimestamps.begin(), frameTimestamps.end(), t);
    if (above == frameTimestamps.end()) return false;
    const uint64_t target = above == frameTimestamps.begin() ? *above : *(above - 1);
    const int64_t ts = lastStreamTimeListedAs(target, videoStream->time_base);
    // The range picks the direction, not the flag: the target alone as range looks forward from it (and
    // fails past the last key frame), so any key frame up to the target is allowed.
    if (avformat_seek_file(formatContext, videoStreamIndex, std::numeric_limits<int64_t>::min(), ts, ts,
                           AVSEEK_FLAG_BACKWARD) < 0) {
        ORVANE_LOG(4, "Seek frame failed!");
        return false;
    }
    flushDecoder();
    ORVANE_LOG(2, "Seek to time: %lld", static_cast<long long>(target));
    return true;
}

bool Mp4FileReader::isLoaded() const { return formatContext && codecContext && decodedFrame && rgbBuffer; }

void Mp4FileReader::flushDecoder() {
    // Flushing is only valid on an opened codec, and loading goes on with one that failed to open.
    if (codecContext && avcodec_is_open(codecContext)) avcodec_flush_buffers(codecContext);
}

// Works from a half-loaded state and may be repeated, since the pointers end up null. The scaler's
// source layout must be forgotten too: otherwise fitScaler would match an equal layout in the next
// file and report a missing scaler. videoStream points into the format context, so it is cleared
// with it.
void Mp4FileReader::releaseFile() {
    avformat_close_input(&formatContext);
    avcodec_free_context(&codecContext);
    sws_freeContext(swsContext);
    swsContext = nullptr;
    scalerSourceWidth = 0;
    scalerSourceHeight = 0;
    scalerSourceFormat = AV_PIX_FMT_NONE;
    av_frame_free(&decodedFrame);
    av_freep(&rgbBuffer);
    av_packet_unref(&packet);
    std::fill(std::begin(rgbData), std::end(rgbData), nullptr);
    std::fill(std::begin(rgbLinesize), std::end(rgbLinesize), 0);
    frameTimestamps.clear();
    videoStreamIndex = -1;
    videoStream = nullptr;
    codec = nullptr;
}

}  // namespace orvane
