/*
 * Scales raw NV12 or packed RGB pictures with one libswscale context, then encodes them as H.264
 * into an MP4 file, saves them as JPEG files, or hands them back as packed RGB. For video, set
 * sizes and formats, then call initVideoConverter, setOutputFile, the frame calls and finally
 * flushAndCloseVideo. JPEG output needs the same set-up but no output file, and nv12ToRGB needs
 * only the scaler. The video and JPEG paths share the scaler, frame_ and packet_ without a lock,
 * so calls on one object must not overlap.
 */
#include "orvane/DataToVideoConverter.h"

#include <cstdio>

#include "orvane/base/Logger.h"
#include "tools/H264EncoderChoice.h"

namespace orvane {
namespace {

// One frame period at 30 frames a second, whatever fps_ says.
constexpr int64_t kAutoFramePeriodUs = 33333;
// In bits per second: at 30 frames a second this leaves about 2000000 bits, or 250000 bytes, for a
// frame.
constexpr int64_t kVideoBitRate = 60000000;
// In bytes. Rows of frame_ may be padded to meet it, so its own linesize is used rather than the
// width.
constexpr int kFrameAlignment = 32;

// Both formats hold three bytes per pixel in a single plane, which the strides of width * 3 rely
// on.
bool isPackedRgb(AVPixelFormat format) { return format == AV_PIX_FMT_BGR24 || format == AV_PIX_FMT_RGB24; }

// EAGAIN means the encoder wants another frame before it gives a packet, and EOF that it is fully
// drained. Neither is an error.
bool endOfPackets(int ret) { return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF; }

}  // namespace

// An output that is still open is closed without its MP4 trailer, so call flushAndCloseVideo first
// to get a finished file. The FFmpeg free functions used here accept null members.
DataToVideoConverter::~DataToVideoConverter() {
    av_frame_free(&frame_);
    avcodec_free_context(&codec_ctx_);
    avcodec_free_context(&jpeg_codec_ctx_);
    av_packet_free(&packet_);
    closeOutput();
    sws_freeContext(sws_ctx_);
}

// Height comes before width in both pairs. The result is false while either pixel format is still
// unset, so the first of the two setters may return false in a normal set-up.
bool DataToVideoConverter::setConverterFrameSize(int srcHeight, int srcWidth, int dstHeight, int dstWidth) {
    src_height_ = srcHeight;
    src_width_ = srcWidth;
    dst_height_ = dstHeight;
    dst_width_ = dstWidth;
    return rebuildSwsContext();
}

// After initVideoConverter, a new destination format makes the encoding calls refuse frames until
// it is called again.
bool DataToVideoConverter::setConverterFmt(AVPixelFormat src, AVPixelFormat dst) {
    src_fmt_ = src;
    dst_fmt_ = dst;
    return rebuildSwsContext();
}

// The old context goes first, so a failed rebuild leaves sws_ctx_ null, which the other methods
// test, and never a scaler for outdated settings.
bool DataToVideoConverter::rebuildSwsContext() {
    sws_freeContext(sws_ctx_);
    sws_ctx_ = nullptr;
    // No error line here: the formats may simply not have been set yet.
    if (src_fmt_ == AV_PIX_FMT_NONE || dst_fmt_ == AV_PIX_FMT_NONE) return false;
    if (src_width_ <= 0 || src_height_ <= 0 || dst_width_ <= 0 || dst_height_ <= 0) {
        ORVANE_LOG(4, "Invalid converter dimensions: %dx%d -> %dx%d", src_width_, src_height_, dst_width_, dst_height_);
        return false;
    }
    // The scaler aborts the process on a format value it does not know instead of failing.
    if (sws_isSupportedInput(src_fmt_) && sws_isSupportedOutput(dst_fmt_)) {
        // SWS_POINT picks the nearest source pixel and does not blend neighbours.
        sws_ctx_ = sws_getContext(src_width_, src_height_, src_fmt_, dst_width_, dst_height_, dst_fmt_, SWS_POINT,
                                  nullptr, nullptr, nullptr);
    }
    if (!sws_ctx_) {
        ORVANE_LOG(4, "Could not create image conversion context: %dx%d fmt %d -> %dx%d fmt %d", src_width_,
                   src_height_, static_cast<int>(src_fmt_), dst_width_, dst_height_, static_cast<int>(dst_fmt_));
        return false;
    }
    return true;
}

bool DataToVideoConverter::validateSwsScaleResult(int rows, const char* caller) const {
    // The source is passed as one whole slice, so a full conversion yields dst_height_ rows. A
    // negative error code from sws_scale fails the same test.
    if (rows == dst_height_) return true;
    ORVANE_LOG(4, "%s produced %d of %d output rows", caller, rows, dst_height_);
    return false;
}

// Can be called again after a size or format change: each object is freed before its replacement
// is made. The scaler must exist already, as the setters build it.
int DataToVideoConverter::initVideoConverter() {
    if (!sws_ctx_ || src_fmt_ == AV_PIX_FMT_NONE || dst_fmt_ == AV_PIX_FMT_NONE) {
        ORVANE_LOG(4, "Video converter format and frame size must be configured before initialization.");
        return -1;
    }
    video_codec_ = find_preferred_h264_encoder();
    if (!video_codec_) {
        ORVANE_LOG(4, "H.264 encoder not found.");
        return -1;
    }
    ORVANE_LOG(2, "Using encoder: %s", video_codec_->name);
    if (openVideoCodecContext() < 0) {
        ORVANE_LOG(4, "Could not open codec.");
        return -1;
    }

    av_frame_free(&frame_);
    frame_ = av_frame_alloc();
    if (!frame_) {
        ORVANE_LOG(4, "Could not allocate destination frame.");
        return -1;
    }
    // av_frame_get_buffer works out the planes from these three fields, so they must be set before
    // it.
    frame_->width = dst_width_;
    frame_->height = dst_height_;
    frame_->format = dst_fmt_;
    if (av_frame_get_buffer(frame_, kFrameAlignment) < 0) {
        ORVANE_LOG(4, "Could not allocate the video frame data");
        return -1;
    }

    jpeg_codec_ = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!jpeg_codec_) {
        ORVANE_LOG(4, "JPEG codec not found.");
        return -1;
    }
    avcodec_free_context(&jpeg_codec_ctx_);
    jpeg_codec_ctx_ = avcodec_alloc_context3(jpeg_codec_);
    if (!jpeg_codec_ctx_) {
        ORVANE_LOG(4, "Could not allocate JPEG codec context.");
        return -1;
    }
    jpeg_codec_ctx_->pix_fmt = AV_PIX_FMT_YUVJ420P;
    jpeg_codec_ctx_->width = dst_width_;
    jpeg_codec_ctx_->height = dst_height_;
    // Video encoders need a time base before they open, even when each picture becomes a file of
    // its own.
    jpeg_codec_ctx_->time_base = AVRational{1, 25};
    if (avcodec_open2(jpeg_codec_ctx_, jpeg_codec_, nullptr) < 0) {
        ORVANE_LOG(4, "Could not open JPEG codec.");
        avcodec_free_context(&jpeg_codec_ctx_);
        return -1;
    }

    av_packet_free(&packet_);
    packet_ = av_packet_alloc();
    if (!packet_) {
        ORVANE_LOG(4, "Could not allocate packet.");
        return -1;
    }
    return 0;
}

int DataToVideoConverter::configureVideoCodecContext() {
    if (!codec_ctx_) {
        ORVANE_LOG(4, "Codec context is not allocated.");
        return -1;
    }
    // These settings must be in place before avcodec_open2, which reads them when it sets up the
    // encoder.
    codec_ctx_->width = dst_width_;
    codec_ctx_->height = dst_height_;
    codec_ctx_->pix_fmt = dst_fmt_;
    codec_ctx_->time_base = time_base_;
    codec_ctx_->framerate = AVRational{fps_, 1};
    // A group of one picture asks for key frames throughout, so a player can seek to a frame
    // without decoding earlier ones, at the price of larger files.
    codec_ctx_->gop_size = 1;
    codec_ctx_->keyint_min = 1;
    codec_ctx_->bit_rate = kVideoBitRate;
    return 0;
}

// Replaces the encoder with a fresh one. Besides the first set-up, this serves setOutputFile and
// flushAndCloseVideo, because an encoder that has been sent the flush frame takes no more input.
int DataToVideoConverter::openVideoCodecContext() {
    avcodec_free_context(&codec_ctx_);
    codec_ctx_ = avcodec_alloc_context3(video_codec_);
    if (!codec_ctx_) {
        ORVANE_LOG(4, "Could not allocate codec context.");
        return -1;
    }
    if (configureVideoCodecContext() < 0) return -1;
    if (avcodec_open2(codec_ctx_, video_codec_, nullptr) < 0) {
        ORVANE_LOG(4, "Could not open codec.");
        // An encoder that failed to open must not be taken for a usable one later.
        avcodec_free_context(&codec_ctx_);
        return -1;
    }
    return 0;
}

const AVCodec* DataToVideoConverter::find_preferred_h264_encoder() const {
    return pickPreferredH264Encoder(availableH264Encoders());
}

int DataToVideoConverter::setOutputFile(const std::string& path) {
    if (!codec_ctx_) {
        ORVANE_LOG(4, "setOutputFile: codec_ctx_ not initialized. Please call initVideoConverter() first.");
        return -1;
    }
    if (format_ctx_) {
        closeOutput();
        // Frames still queued in the encoder belong to the abandoned file, not to the next one.
        if (openVideoCodecContext() < 0) return -1;
    }
    // The container is named outright, so the extension in the path does not choose it.
    if (avformat_alloc_output_context2(&format_ctx_, nullptr, "mp4", path.c_str()) < 0 || !format_ctx_) {
        ORVANE_LOG(4, "Failed to allocate output format context.");
        return -1;
    }
    // A half-made output is freed at once: encoding into it would reach a muxer that never started.
    video_stream_ = avformat_new_stream(format_ctx_, nullptr);
    if (!video_stream_) {
        ORVANE_LOG(4, "Failed to create new stream.");
        closeOutput();
        return -1;
    }
    if (avcodec_parameters_from_context(video_stream_->codecpar, codec_ctx_) < 0) {
        ORVANE_LOG(4, "Failed to copy codec parameters to stream.");
        closeOutput();
        return -1;
    }
    // Only a request: avformat_write_header may choose another time base for the stream, so
    // writeVideoPacket converts every packet's times.
    video_stream_->time_base = codec_ctx_->time_base;
    if (avio_open(&format_ctx_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        ORVANE_LOG(4, "Could not open output file: %s", path.c_str());
        closeOutput();
        return -1;
    }
    if (avformat_write_header(format_ctx_, nullptr) < 0) {
        ORVANE_LOG(4, "Failed to write video header.");
        closeOutput();
        return -1;
    }
    ORVANE_LOG(2, "Output file set to: %s", path.c_str());
    return 0;
}

int DataToVideoConverter::nv12ToVideo(unsigned char* nv12, long pts) {
    // The interleaved chroma plane follows the luma plane directly and has the same stride. At
    // 3840 x 2160 it starts at byte 8294400. A null input stays null in planes[0], which
    // encodeToVideo rejects.
    const uint8_t* planes[2] = {nv12, nv12 ? nv12 + static_cast<size_t>(src_width_) * src_height_ : nullptr};
    const int strides[2] = {src_width_, src_width_};
    return encodeToVideo(planes, strides, pts, AV_PIX_FMT_NV12, "AV_PIX_FMT_NV12", "nv12ToVideo");
}

int DataToVideoConverter::rgbToVideo(const unsigned char* bgr, long pts) {
    const uint8_t* planes[1] = {bgr};
    // Rows must be packed without padding: a width of 1920 gives a stride of 5760 bytes.
    const int strides[1] = {src_width_ * 3};
    return encodeToVideo(planes, strides, pts, AV_PIX_FMT_BGR24, "AV_PIX_FMT_BGR24", "rgbToVideo");
}

int DataToVideoConverter::encodeToVideo(const uint8_t* const planes[], const int strides[], long pts,
                                        AVPixelFormat expected, const char* expectedName, const char* caller) {
    if (!planes[0] || !codec_ctx_ || !frame_ || !sws_ctx_ || !format_ctx_ || !video_stream_ || !packet_) {
        ORVANE_LOG(4, "%s: Converter is not fully initialized.", caller);
        return -1;
    }
    // The caller laid out planes and strides for this one format; with another, the scaler would
    // read the input wrongly.
    if (src_fmt_ != expected) {
        ORVANE_LOG(4, "Sws scale fmt is not %s", expectedName);
        return -1;
    }
    if (!scaleIntoFrame(planes, strides, codec_ctx_, caller)) return -1;
    // A pts of -1 asks for an automatic time stamp. With next_pts_ at 0, two such calls stamp 0
    // and 33333 and leave 66666 for the next.
    if (pts == -1) {
        frame_->pts = next_pts_;
        next_pts_ += kAutoFramePeriodUs;
    } else {
        frame_->pts = pts;
        next_pts_ = pts;
    }
    if (avcodec_send_frame(codec_ctx_, frame_) < 0) {
        ORVANE_LOG(4, "Error sending a frame for encoding");
        return -1;
    }
    // The encoder may keep the frame and give no packet yet, which still counts as success.
    return receiveAndWriteVideoPackets() < 0 ? -1 : 0;
}

bool DataToVideoConverter::scaleIntoFrame(const uint8_t* const planes[], const int strides[],
                                          const AVCodecContext* encoder, const char* caller) {
    if (!frameMatchesConfiguration(encoder, caller)) return false;
    // The encoder may still hold a reference to the last picture's buffers.
    if (av_frame_make_writable(frame_) < 0) {
        ORVANE_LOG(4, "%s: Could not make the destination frame writable.", caller);
        return false;
    }
    const int rows = sws_scale(sws_ctx_, planes, strides, 0, src_height_, frame_->data, frame_->linesize);
    return validateSwsScaleResult(rows, caller);
}

// frame_ and the encoders keep the sizes they had at initVideoConverter, while the setters change
// dst_width_ and dst_height_ at once. Going from 1280 x 720 to 1920 x 1080 without a new init
// would make the scaler write past the end of frame_'s buffers.
bool DataToVideoConverter::frameMatchesConfiguration(const AVCodecContext* encoder, const char* caller) const {
    const bool sizesMatch = frame_->width == dst_width_ && frame_->height == dst_height_ &&
                            encoder->width == dst_width_ && encoder->height == dst_height_;
    // The pixel format is compared for the video encoder only: the JPEG encoder is fixed at
    // YUVJ420P, while dst_fmt_ may also be YUV420P, which has the same plane layout.
    const bool formatsMatch = frame_->format == dst_fmt_ && (encoder != codec_ctx_ || encoder->pix_fmt == dst_fmt_);
    if (sizesMatch && formatsMatch) return true;
    ORVANE_LOG(4, "%s: Frame size or format changed after initVideoConverter(); call it again.", caller);
    return false;
}

int DataToVideoConverter::receiveAndWriteVideoPackets() {
    if (!packet_ || !codec_ctx_ || !format_ctx_ || !video_stream_) {
        ORVANE_LOG(4, "receiveAndWriteVideoPackets: Missing packet, format, codec, or stream context.");
        return -1;
    }
    // One frame may release no packet, one or several, so the loop runs until the encoder has no
    // more to give.
    for (;;) {
        const int ret = avcodec_receive_packet(codec_ctx_, packet_);
        if (endOfPackets(ret)) return 0;
        if (ret < 0) {
            ORVANE_LOG(4, "Error during encoding: %d", ret);
            return -1;
        }
        if (writeVideoPacket() < 0) {
            ORVANE_LOG(4, "Failed to write packet.");
            av_packet_unref(packet_);
            return -1;
        }
        av_packet_unref(packet_);
    }
}

int DataToVideoConverter::writeVideoPacket() {
    // The encoder leaves durations at 0; the MP4 muxer takes the last frame's length from it, and a
    // zero-length last frame is dropped by players (a one-frame video would show nothing).
    if (packet_->duration == 0)
        packet_->duration = av_rescale_q(1, av_inv_q(codec_ctx_->framerate), codec_ctx_->time_base);
    // Converts pts, dts and duration together, so the duration must already be set in encoder
    // units. From 1/1000000 to 1/90000, for example, 33333 becomes 3000.
    av_packet_rescale_ts(packet_, codec_ctx_->time_base, video_stream_->time_base);
    packet_->stream_index = video_stream_->index;
    // The muxer takes over the packet's data and leaves packet_ blank, so the callers'
    // av_packet_unref afterwards has nothing left to release.
    return av_interleaved_write_frame(format_ctx_, packet_);
}

int DataToVideoConverter::flushAndCloseVideo() {
    if (!format_ctx_ || !codec_ctx_ || !video_stream_ || !packet_) {
        ORVANE_LOG(4, "flushAndCloseVideo: Missing format or codec context.");
        return -1;
    }
    // A null frame tells the encoder that no more input follows; it then gives out the frames it
    // still holds and ends with EOF.
    if (avcodec_send_frame(codec_ctx_, nullptr) < 0) {
        ORVANE_LOG(4, "Failed to send flush frame to encoder.");
        return -1;
    }
    for (;;) {
        const int ret = avcodec_receive_packet(codec_ctx_, packet_);
        if (endOfPackets(ret)) break;
        if (ret < 0) {
            ORVANE_LOG(4, "Error receiving packet during flush: %d", ret);
            return -1;
        }
        // A failed write is logged and the drain goes on, so the remaining packets and the trailer
        // are still attempted.
        if (writeVideoPacket() < 0) ORVANE_LOG(4, "Failed to write frame during flush.");
        av_packet_unref(packet_);
    }
    // The trailer and the bytes still buffered reach the file only now: a full disk shows here.
    const bool trailerWritten = av_write_trailer(format_ctx_) >= 0;
    // Closed here rather than in closeOutput because the result matters. avio_closep also sets pb
    // to null, so the second close in closeOutput does nothing.
    const bool closed = (format_ctx_->oformat->flags & AVFMT_NOFILE) || avio_closep(&format_ctx_->pb) >= 0;
    closeOutput();
    // The drained encoder is replaced before the file's result is checked, so a failed file does
    // not keep the next setOutputFile from working.
    if (openVideoCodecContext() < 0) {
        ORVANE_LOG(4, "Could not open codec after flush.");
        return -1;
    }
    if (!trailerWritten || !closed) {
        ORVANE_LOG(4, "Failed to finish the output file.");
        return -1;
    }
    ORVANE_LOG(2, "Video flushed and closed successfully.");
    return 0;
}

// Also handles an output that setOutputFile has only partly built, where pb may still be null. It
// writes no trailer.
void DataToVideoConverter::closeOutput() {
    if (format_ctx_) {
        if (!(format_ctx_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_ctx_->pb);
        avformat_free_context(format_ctx_);
        format_ctx_ = nullptr;
    }
    // The stream belonged to the format context and was freed with it, so only the pointer is
    // cleared.
    video_stream_ = nullptr;
}

// Writes straight into the caller's buffer, which must hold dst_width_ * dst_height_ * 3 bytes:
// 6220800 for 1920 x 1080. Neither an encoder nor frame_ is involved.
int DataToVideoConverter::nv12ToRGB(const unsigned char* nv12, unsigned char* out) {
    if (!nv12 || !out || !sws_ctx_ || src_fmt_ != AV_PIX_FMT_NV12 || !isPackedRgb(dst_fmt_)) {
        ORVANE_LOG(4, "nv12ToRGB: Converter is not correctly configured.");
        return -1;
    }
    const uint8_t* planes[2] = {nv12, nv12 + static_cast<size_t>(src_width_) * src_height_};
    const int strides[2] = {src_width_, src_width_};
    uint8_t* outPlanes[1] = {out};
    const int outStrides[1] = {dst_width_ * 3};
    const int rows = sws_scale(sws_ctx_, planes, strides, 0, src_height_, outPlanes, outStrides);
    return validateSwsScaleResult(rows, "nv12ToRGB") ? 0 : -1;
}

int DataToVideoConverter::setJpegOutputPath(const std::string& dir) {
    // The path is not checked here. The directory must exist by the time rgbToJpeg runs, since
    // fopen creates the file but no directories.
    jpeg_output_path_ = dir;
    return 0;
}

// Takes BGR or RGB input, whichever src_fmt_ names. The timestamp serves only as the file name, so
// a repeated one in the same directory overwrites the earlier picture.
int DataToVideoConverter::rgbToJpeg(unsigned char* bgr, long timestamp) {
    if (!bgr || !jpeg_codec_ctx_ || !frame_ || !sws_ctx_ || !packet_) {
        ORVANE_LOG(4, "rgbToJpeg: Converter is not fully initialized.");
        return -1;
    }
    // The input is handed over as one packed plane; a planar source would make the scaler read
    // planes that were never given.
    if (!isPackedRgb(src_fmt_)) {
        ORVANE_LOG(4, "rgbToJpeg: Sws scale fmt is not AV_PIX_FMT_BGR24 or AV_PIX_FMT_RGB24");
        return -1;
    }
    // The MJPEG encoder reads frame_ as three 4:2:0 planes; with fewer planes it would read through null.
    if (dst_fmt_ != AV_PIX_FMT_YUV420P && dst_fmt_ != AV_PIX_FMT_YUVJ420P) {
        ORVANE_LOG(4, "rgbToJpeg: Destination fmt is not AV_PIX_FMT_YUV420P or AV_PIX_FMT_YUVJ420P");
        return -1;
    }
    const uint8_t* planes[1] = {bgr};
    const int strides[1] = {src_width_ * 3};
    if (!scaleIntoFrame(planes, strides, jpeg_codec_ctx_, "rgbToJpeg")) return -1;
    if (avcodec_send_frame(jpeg_codec_ctx_, frame_) < 0) {
        ORVANE_LOG(4, "Failed to send frame to JPEG encoder.");
        return -1;
    }
    // The file is made from this one packet, so EAGAIN is a failure here, unlike in the video
    // path.
    if (avcodec_receive_packet(jpeg_codec_ctx_, packet_) < 0) {
        ORVANE_LOG(4, "Failed to receive packet from JPEG encoder.");
        return -1;
    }
    const std::string name = jpeg_output_path_ + "/" + std::to_string(timestamp) + ".jpg";
    ORVANE_LOG(2, "JPEG image saved as: %s", name.c_str());
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) {
        ORVANE_LOG(4, "Could not open output JPEG file.");
        av_packet_unref(packet_);
        return -1;
    }
    const size_t size = static_cast<size_t>(packet_->size);
    const bool written = std::fwrite(packet_->data, 1, size, file) == size;
    // fclose writes out what is still buffered, so its result counts as well. It is a statement of
    // its own so that the file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    av_packet_unref(packet_);
    if (!written || !closed) {
        ORVANE_LOG(4, "Could not write output JPEG file.");
        return -1;
    }
    return 0;
}

}  // namespace orvane
