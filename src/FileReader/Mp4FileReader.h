#pragma once
// The MP4 implementation of ApsFileReader: FFmpeg demuxes and decodes the file's video stream
// (the last one when there are several) and scales every frame to BGR24.

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/ApsFileReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace orvane {

class Mp4FileReader : public ApsFileReader {
public:
    // Stores the path; nothing is opened before loadFile.
    explicit Mp4FileReader(std::string path);
    ~Mp4FileReader() override;
    Mp4FileReader(const Mp4FileReader&) = delete;
    Mp4FileReader& operator=(const Mp4FileReader&) = delete;

    bool loadFile() override;
    bool seekTime(unsigned long t) override;
    bool getTimeStamps(std::vector<unsigned long>& timestamps) override;
    // After the last packet, each call hands out one of the frames the decoder still holds back.
    bool getNextFrame(ApsFrame& frame) override;
    bool getNFrame(int n, ApsFrame& frame) override;
    bool getFrameGivenTimeStamp(unsigned long t, ApsFrame& frame) override;

private:
    // Decodes every packet of the video stream once, drains the decoder and lists the frame times,
    // then seeks back to the first frame. False when no frame has a time.
    bool readFrameTimestamps();
    // Opens the file as MP4 through the file protocol only: the file's contents must not pick a
    // demuxer that opens further files or addresses.
    bool openInput();
    bool findVideoStream();
    // Picture buffer, decoder and scaler for the video stream; false when the stream has no size.
    bool prepareDecoding();
    // Why the last getNextFrame gave no frame: a decoder that holds frames back (B-frames) gives
    // none for some video packets, which a lookup reads past rather than taking for the end.
    enum class ReadOutcome { Frame, NoFrameYet, Stop };
    // One packet of the video stream into one BGR24 frame.
    ReadOutcome decodePacketInto(ApsFrame& frame);
    // One frame the decoder still holds once the packets have ended.
    ReadOutcome drainInto(ApsFrame& frame);
    // The decoder's next frame, if it has one, as a BGR24 frame.
    ReadOutcome receiveInto(ApsFrame& frame);
    bool scaleDecodedFrame();
    // Keeps swsContext when it was made for this source, else makes a new BGR24 scaler; false when
    // none can be made.
    bool fitScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat);
    // The frame's pts, or its best-effort timestamp, in microseconds; false when it has neither.
    bool frameTime(const AVFrame* decoded, uint64_t& us) const;
    bool isLoaded() const;
    void flushDecoder();
    // Everything loadFile made; the reader is as constructed afterwards.
    void releaseFile();

    std::string filePath;
    std::vector<uint64_t> frameTimestamps;
    AVFormatContext* formatContext = nullptr;
    int videoStreamIndex = -1;
    AVStream* videoStream = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* codecContext = nullptr;
    SwsContext* swsContext = nullptr;
    uint8_t* rgbBuffer = nullptr;
    AVPacket packet{};
    AVFrame* decodedFrame = nullptr;
    uint8_t* rgbData[4] = {};
    int rgbLinesize[4] = {};
    int rgbWidth = 0;
    int rgbHeight = 0;
    AVPixelFormat rgbFormat = AV_PIX_FMT_BGR24;
    // The source swsContext was made for. FFmpeg's cached-context lookup cannot tell: the scaler
    // keeps a full-range format rewritten as its limited-range twin and would be rebuilt every frame.
    int scalerSourceWidth = 0;
    int scalerSourceHeight = 0;
    AVPixelFormat scalerSourceFormat = AV_PIX_FMT_NONE;
    ReadOutcome lastRead = ReadOutcome::Stop;
};

}  // namespace orvane
