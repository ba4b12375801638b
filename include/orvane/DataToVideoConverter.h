#pragma once
// Turns raw pixel buffers into pictures and video: one scaler (format conversion and
// resizing), one H.264 encoder writing one MP4 file at a time, one MJPEG encoder for
// single JPEG pictures. No locks and no threads: one caller at a time.
//
// Video: setConverterFrameSize and setConverterFmt (either first), initVideoConverter,
// setOutputFile, any number of nv12ToVideo / rgbToVideo, flushAndCloseVideo; then
// setOutputFile may start the next file. JPEG: the same configuration and
// initVideoConverter, setJpegOutputPath, then rgbToJpeg per picture. nv12ToRGB needs only
// the scaler. Every failure is one level-4 log line and a result of false or -1.

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace orvane {

class DataToVideoConverter {
public:
    DataToVideoConverter() = default;
    // Frees every FFmpeg object; an MP4 file not ended by flushAndCloseVideo stays without trailer.
    ~DataToVideoConverter();
    DataToVideoConverter(const DataToVideoConverter&) = delete;
    DataToVideoConverter& operator=(const DataToVideoConverter&) = delete;

    // Heights before widths. Stores the sizes and rebuilds the scaler; the result is the rebuild's.
    bool setConverterFrameSize(int srcHeight, int srcWidth, int dstHeight, int dstWidth);
    // Stores both formats and rebuilds the scaler.
    bool setConverterFmt(AVPixelFormat src, AVPixelFormat dst);
    // Opens the H.264 and MJPEG encoders and makes the destination frame and the packet.
    int initVideoConverter();
    // Starts a new MP4 file (abandoning one still open, without its trailer).
    int setOutputFile(const std::string& path);
    // Encodes one NV12 frame (Y plane then interleaved UV, stride = source width). pts -1: automatic.
    int nv12ToVideo(unsigned char* nv12, long pts);
    // Encodes one packed BGR24 frame. pts -1: automatic.
    int rgbToVideo(const unsigned char* bgr, long pts);
    // Ends the MP4 file and readies a fresh encoder with the same settings for the next one.
    int flushAndCloseVideo();
    // One NV12 frame to a packed RGB24 or BGR24 picture of destination width x height x 3 bytes.
    int nv12ToRGB(const unsigned char* nv12, unsigned char* out);
    int setJpegOutputPath(const std::string& dir);
    // Writes <dir>/<timestamp>.jpg from one packed BGR24 (or RGB24) picture.
    int rgbToJpeg(unsigned char* bgr, long timestamp);

private:
    bool rebuildSwsContext();
    bool validateSwsScaleResult(int rows, const char* caller) const;
    int configureVideoCodecContext();
    int openVideoCodecContext();
    const AVCodec* find_preferred_h264_encoder() const;
    int receiveAndWriteVideoPackets();

    // Shared body of nv12ToVideo and rgbToVideo.
    int encodeToVideo(const uint8_t* const planes[], const int strides[], long pts, AVPixelFormat expected,
                      const char* expectedName, const char* caller);
    // Scales a whole source picture into frame_ for `encoder`; false (logged) on any mismatch.
    bool scaleIntoFrame(const uint8_t* const planes[], const int strides[], const AVCodecContext* encoder,
                        const char* caller);
    // frame_ and the encoders keep the configuration they were made with; scaling into a frame of
    // another size or format, or encoding it at another size, would run past its buffers.
    bool frameMatchesConfiguration(const AVCodecContext* encoder, const char* caller) const;
    int writeVideoPacket();
    void closeOutput();

    AVFormatContext* format_ctx_ = nullptr;
    AVCodecContext* codec_ctx_ = nullptr;
    AVStream* video_stream_ = nullptr;
    const AVCodec* video_codec_ = nullptr;
    SwsContext* sws_ctx_ = nullptr;
    AVPixelFormat src_fmt_ = AV_PIX_FMT_NONE;
    AVPixelFormat dst_fmt_ = AV_PIX_FMT_NONE;
    int dst_width_ = 3840;
    int dst_height_ = 2160;
    int src_width_ = 3840;
    int src_height_ = 2160;
    int fps_ = 30;
    AVRational time_base_{1, 1000000};
    // 64-bit so that automatic timestamps keep counting past 2^31 microseconds (about 35.8 minutes).
    int64_t next_pts_ = 0;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    const AVCodec* jpeg_codec_ = nullptr;
    AVCodecContext* jpeg_codec_ctx_ = nullptr;
    std::string jpeg_output_path_;
};

}  // namespace orvane
