/*
 * Checks DataToVideoConverter from outside, by its return values, its log messages and the files
 * it leaves. The usual order of calls is sizes and formats, then initVideoConverter(),
 * setOutputFile(), the frames, and flushAndCloseVideo(). readyConverter() covers the steps up to
 * the open encoders, writeFrames() feeds frames, and expectH264File() probes the finished file.
 * JPEG pictures need no output file, and nv12ToRGB() needs only the scaler. A LogCapture is
 * created just before the calls whose messages count, and expectMessages() compares its errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "LogCapture.h"
#include "MediaTools.h"
#include "TempDir.h"
#include "orvane/DataToVideoConverter.h"
#include "tools/H264EncoderChoice.h"

namespace orvane {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Width and height differ, so a swapped pair shows up in the probed size. Both are even, as 4:2:0
// formats share one chroma sample between 2x2 pixels.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A converter with both formats and sizes set and its encoders open.
std::unique_ptr<DataToVideoConverter> readyConverter(AVPixelFormat src, AVPixelFormat dst, int srcW = kWidth,
                                                     int srcH = kHeight, int dstW = kWidth, int dstH = kHeight) {
    // This helper takes width before height, while setConverterFrameSize() takes height first for
    // both source and destination. Its result is not checked because it is false until the formats
    // are known; setConverterFmt() then builds the scaler that initVideoConverter() needs. EXPECT
    // is used since ASSERT cannot stand in a function that returns a value.
    auto converter = std::make_unique<DataToVideoConverter>();
    converter->setConverterFrameSize(srcH, srcW, dstH, dstW);  // no scaler yet: formats unset
    EXPECT_TRUE(converter->setConverterFmt(src, dst));
    EXPECT_EQ(converter->initVideoConverter(), 0);
    return converter;
}

// An NV12 frame of one colour: Y plane then interleaved U, V.
std::vector<uint8_t> solidNv12(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    // Chroma adds half the luma size: 8x8 gives 64 + 32 = 96 bytes, the last 32 being 16 U, V
    // pairs. Both sides must be even, or the last pair could run past the buffer, as with 3x2 and
    // its 6 + 3 bytes.
    const size_t luma = static_cast<size_t>(width) * height;
    std::vector<uint8_t> frame(luma + luma / 2, y);
    for (size_t i = luma; i < frame.size(); i += 2) {
        frame[i] = u;
        frame[i + 1] = v;
    }
    return frame;
}

// Distinct colours, one per frame, for checking which frame is which after decoding.
std::vector<uint8_t> colourOfFrame(int i) {
    // Blue climbs by 40 and green falls by 30 per frame while red stays at 90: frame 0 is 30, 200,
    // 90 and frame 4 is 190, 80, 90. Indexes up to 5 stay within a byte; at 6 blue would be 270
    // and wrap to 14.
    return {static_cast<uint8_t>(30 + 40 * i), static_cast<uint8_t>(200 - 30 * i), static_cast<uint8_t>(90)};
}

// The three values go to solidBgr() in the order in which the tests later compare them with
// channels 0, 1 and 2.
std::vector<uint8_t> pictureOfFrame(int i, int width = kWidth, int height = kHeight) {
    const auto c = colourOfFrame(i);
    return testing::solidBgr(width, height, c[0], c[1], c[2]);
}

// Writes `count` BGR24 frames of pictureOfFrame(first + i) with the given timestamps (-1: automatic).
void writeFrames(DataToVideoConverter& converter, const std::vector<long>& pts, int first = 0) {
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next line. The
    // argument first shifts the colours, not the timestamps.
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto picture = pictureOfFrame(first + static_cast<int>(i));
        ASSERT_EQ(converter.rgbToVideo(picture.data(), pts[i]), 0) << "frame " << i;
    }
}

// The file as ffprobe sees it: H.264 of the given size, microsecond time base, these pts, all key frames.
void expectH264File(const std::string& path, int width, int height, const std::vector<int64_t>& pts) {
    // The probe must succeed before its other fields mean anything. The pts are compared exactly
    // and in order, so a lost, extra or shifted frame fails here.
    const auto video = testing::probeVideo(path);
    ASSERT_TRUE(video.ok) << path;
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, width);
    EXPECT_EQ(video.height, height);
    EXPECT_EQ(video.timeBase, "1/1000000");
    EXPECT_EQ(video.pts, pts);
    EXPECT_EQ(video.keyFrames, std::vector<bool>(pts.size(), true));
}

// messages(4) leaves out the informational lines that the tests count with level 2, so an empty
// list means no errors, not silence. The source check below covers the informational records as
// well.
void expectMessages(const LogCapture& capture, const std::vector<std::string>& expected) {
    EXPECT_EQ(capture.messages(4), expected);
    for (const auto& record : capture.records()) {
        EXPECT_EQ(LogCapture::stem(record.source), "src/tools/DataToVideoConverter");
    }
}

// Either setter builds the scaler once the other half of the configuration is known, so the cases
// call them in both orders and expect the error from whichever call comes last.
TEST(DataToVideoConverter, ScalerConfigurationErrors) {
    struct Case {
        std::function<bool(DataToVideoConverter&)> configure;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {[](auto& c) { return c.setConverterFrameSize(8, 8, 8, 8); }, {}},  // formats still unset: silent
        {[](auto& c) { return c.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_NONE); }, {}},
        {[](auto& c) {
             c.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
             // Arguments are height before width, but the message prints width first: source
             // height 0 and width 8 read as 8x0.
             return c.setConverterFrameSize(0, 8, 8, 8);
         },
         {"Invalid converter dimensions: 8x0 -> 8x8"}},
        {[](auto& c) {
             c.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
             return c.setConverterFrameSize(8, 8, 6, -4);
         },
         {"Invalid converter dimensions: 8x8 -> -4x6"}},
        {[](auto& c) {
             // The sizes alone build nothing yet, so the failure comes from the format call: VAAPI
             // is a hardware surface format that the software scaler cannot read.
             c.setConverterFrameSize(8, 8, 8, 8);
             return c.setConverterFmt(AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P);
         },
         {"Could not create image conversion context: 8x8 fmt " + std::to_string(AV_PIX_FMT_VAAPI) + " -> 8x8 fmt " +
          std::to_string(AV_PIX_FMT_YUV420P)}},
        {[](auto& c) {
             c.setConverterFrameSize(8, 8, 8, 8);
             return c.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_NB);  // a count, not a format
         },
         {"Could not create image conversion context: 8x8 fmt " + std::to_string(AV_PIX_FMT_BGR24) + " -> 8x8 fmt " +
          std::to_string(AV_PIX_FMT_NB)}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        DataToVideoConverter converter;
        LogCapture capture;
        EXPECT_FALSE(cases[i].configure(converter));
        // Compared before initVideoConverter() is tried, because that call logs an error of its
        // own when there is no scaler.
        expectMessages(capture, cases[i].errors);
        EXPECT_EQ(converter.initVideoConverter(), -1) << "no scaler, no encoder";
    }
}

TEST(DataToVideoConverter, CallsOutOfOrderFailWithTheirMessage) {
    // Three bytes per pixel make 9216 bytes, enough for a BGR24 picture and twice the 4608 of an
    // NV12 one. The contents do not matter, since the calls are refused.
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 3);
    struct Case {
        // False stands for a converter on which nothing was called yet, true for one from
        // readyConverter(), which lacks only the output file.
        bool initialised;
        std::function<int(DataToVideoConverter&)> call;
        std::string error;
    };
    // The null picture in the last case gets the same message as a real one: the missing output
    // file is what is reported, not the pointer.
    const std::vector<Case> cases = {
        {false, [](auto& c) { return c.initVideoConverter(); },
         "Video converter format and frame size must be configured before initialization."},
        {false, [](auto& c) { return c.setOutputFile("unused.mp4"); },
         "setOutputFile: codec_ctx_ not initialized. Please call initVideoConverter() first."},
        {false, [&](auto& c) { return c.rgbToVideo(buffer.data(), -1); },
         "rgbToVideo: Converter is not fully initialized."},
        {false, [&](auto& c) { return c.nv12ToVideo(buffer.data(), -1); },
         "nv12ToVideo: Converter is not fully initialized."},
        {false, [](auto& c) { return c.flushAndCloseVideo(); }, "flushAndCloseVideo: Missing format or codec context."},
        {false, [&](auto& c) { return c.nv12ToRGB(buffer.data(), buffer.data()); },
         "nv12ToRGB: Converter is not correctly configured."},
        {false, [&](auto& c) { return c.rgbToJpeg(buffer.data(), 1); },
         "rgbToJpeg: Converter is not fully initialized."},
        // Encoders ready but no output file yet.
        {true, [&](auto& c) { return c.rgbToVideo(buffer.data(), -1); },
         "rgbToVideo: Converter is not fully initialized."},
        {true, [](auto& c) { return c.flushAndCloseVideo(); }, "flushAndCloseVideo: Missing format or codec context."},
        {true, [](auto& c) { return c.rgbToVideo(nullptr, -1); }, "rgbToVideo: Converter is not fully initialized."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto converter = cases[i].initialised ? readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P)
                                              : std::make_unique<DataToVideoConverter>();
        // Capturing starts after the setup, so that messages from initVideoConverter(), such as
        // the encoder chosen, are not among the records.
        LogCapture capture;
        EXPECT_EQ(cases[i].call(*converter), -1);
        expectMessages(capture, {cases[i].error});
    }
}

TEST(DataToVideoConverter, PrefersLibx264ThenH264MfThenFirstEncoder) {
    const auto all = availableH264Encoders();
    ASSERT_FALSE(all.empty()) << "this FFmpeg build has no H.264 encoder";
    std::vector<const AVCodec*> others;
    const AVCodec* x264 = nullptr;
    // The list others gets neither of the two preferred names and keeps the order of all, so its
    // first element is the expected fallback.
    for (const AVCodec* codec : all) {
        const std::string name = codec->name;
        if (name == "libx264") x264 = codec;
        if (name != "libx264" && name != "h264_mf") others.push_back(codec);
    }
    EXPECT_EQ(pickPreferredH264Encoder({}), nullptr);
    if (!others.empty()) {
        EXPECT_EQ(pickPreferredH264Encoder(others), others.front());
    }
    if (!x264) GTEST_SKIP() << "libx264 is not part of this FFmpeg build";

    // libx264 is put last, behind the others in reverse, so it can only be chosen by name and not
    // by its place in the list.
    std::vector<const AVCodec*> x264Last(others.rbegin(), others.rend());
    x264Last.push_back(x264);
    EXPECT_EQ(pickPreferredH264Encoder(x264Last), x264);

    // The converter made here is dropped at once. What counts is the message logged by
    // initVideoConverter(), which shows that the preference tested above is the one in use.
    LogCapture capture;
    readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(capture.count(2, "Using encoder: libx264"), 1u);
}

TEST(DataToVideoConverter, EncoderThatCannotOpenIsReportedTwice) {
    DataToVideoConverter converter;
    converter.setConverterFrameSize(kHeight, kWidth, kHeight, kWidth);
    // BGR24 to BGR24 is a conversion the scaler accepts, so configuration succeeds and the failure
    // comes from opening the encoder.
    ASSERT_TRUE(converter.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24));  // no H.264 encoder takes BGR24
    LogCapture capture;
    EXPECT_EQ(converter.initVideoConverter(), -1);
    expectMessages(capture, {"Could not open codec.", "Could not open codec."});
    EXPECT_EQ(converter.setOutputFile("unused.mp4"), -1) << "a failed encoder is not kept";
}

TEST(DataToVideoConverter, AutomaticTimestampsMakeAPlayableIntraOnlyVideo) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    const std::string path = dir.file("auto.mp4");
    const int frames = 5;
    {
        auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
        LogCapture capture;
        ASSERT_EQ(converter->setOutputFile(path), 0);
        writeFrames(*converter, std::vector<long>(frames, -1));
        ASSERT_EQ(converter->flushAndCloseVideo(), 0);
        EXPECT_EQ(capture.count(2, "Output file set to: " + path), 1u);
        EXPECT_EQ(capture.count(2, "Video flushed and closed successfully."), 1u);
        expectMessages(capture, {});
    }
    // Frame i is at i x 33333 microseconds, a fixed whole step: frame 4 is at 4 x 33333 = 133332.
    expectH264File(path, kWidth, kHeight, {0, 33333, 66666, 99999, 133332});

    const auto pixels = testing::decodeToBgr(path);
    // 64 x 48 x 3 = 9216 bytes, so five frames decode to 46080. The total is asserted first
    // because the loop below reads up to the end of the fifth frame.
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    ASSERT_EQ(pixels.size(), frameBytes * frames);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Lossy encoding and the trip through YUV shift the values a little. The allowance of
            // 6 is far below the 30 that separates the green of neighbouring frames, so frames in
            // the wrong order still fail.
            EXPECT_NEAR(testing::channelMean(pixels.data() + frameBytes * i, kWidth, kHeight, c), colourOfFrame(i)[c],
                        6.0)
                << "frame " << i << " channel " << c;
        }
    }
}

TEST(DataToVideoConverter, ExplicitTimestampsFromScaledNv12AreKept) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    const std::string path = dir.file("nv12.mp4");
    // 64x48 is scaled to 32x16, a different shape, so the probed size has to come from the
    // destination and not from the source.
    auto converter = readyConverter(AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, kWidth, kHeight, 32, 16);
    ASSERT_EQ(converter->setOutputFile(path), 0);
    auto frame = solidNv12(kWidth, kHeight, 81, 90, 240);
    // The steps are uneven, so automatic times could not match them. 2147483000 is 648 below 2^31
    // and the next value is above it, which takes a long of 64 bits.
    const std::vector<long> pts = {0, 1000, 99999, 2147483000L, 2147516333L};  // the last one beyond 2^31
    for (long p : pts) ASSERT_EQ(converter->nv12ToVideo(frame.data(), p), 0);
    ASSERT_EQ(converter->flushAndCloseVideo(), 0);
    expectH264File(path, 32, 16, std::vector<int64_t>(pts.begin(), pts.end()));
}

TEST(DataToVideoConverter, SourceFormatMustMatchTheCall) {
    TempDir dir;
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 3);
    struct Case {
        AVPixelFormat source;
        bool rgbCall;
        std::string error;
    };
    const std::vector<Case> cases = {
        {AV_PIX_FMT_NV12, true, "Sws scale fmt is not AV_PIX_FMT_BGR24"},
        {AV_PIX_FMT_BGR24, false, "Sws scale fmt is not AV_PIX_FMT_NV12"},
    };
    for (const auto& c : cases) {
        auto converter = readyConverter(c.source, AV_PIX_FMT_YUV420P);
        // With an output file open the converter is fully initialised, so the format mismatch is
        // the only reason left to refuse the call.
        ASSERT_EQ(converter->setOutputFile(dir.file("mismatch.mp4")), 0);
        LogCapture capture;
        EXPECT_EQ(c.rgbCall ? converter->rgbToVideo(buffer.data(), -1) : converter->nv12ToVideo(buffer.data(), -1), -1);
        expectMessages(capture, {c.error});
    }
}

TEST(DataToVideoConverter, SecondFileAfterFlushContinuesTheAutomaticCount) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(converter->setOutputFile(dir.file("first.mp4")), 0);
    writeFrames(*converter, {-1, -1, -1});
    ASSERT_EQ(converter->flushAndCloseVideo(), 0);
    // No second initVideoConverter() is needed after a flush, and the automatic count is not
    // reset: the new frames are numbers 3 and 4, at 99999 and 133332. The start is cut to 99000
    // but the distance of 33333 stays.
    ASSERT_EQ(converter->setOutputFile(dir.file("second.mp4")), 0);
    writeFrames(*converter, {-1, -1});
    ASSERT_EQ(converter->flushAndCloseVideo(), 0);
    expectH264File(dir.file("first.mp4"), kWidth, kHeight, {0, 33333, 66666});
    // The MP4 edit list keeps a file's start offset in milliseconds: 99999 is stored as 99 ms.
    expectH264File(dir.file("second.mp4"), kWidth, kHeight, {99000, 99000 + 33333});
}

TEST(DataToVideoConverter, AbandonedFileLeavesNoFramesForTheNext) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(converter->setOutputFile(dir.file("abandoned.mp4")), 0);
    writeFrames(*converter, {500000, 533333, 566666});
    // Changing files without a flush gives up the first one. The new times start at 0 again, below
    // the 566666 written before, and a frame held back from the old file would show as an extra
    // pts in the new one.
    ASSERT_EQ(converter->setOutputFile(dir.file("next.mp4")), 0);
    writeFrames(*converter, {0, 33333}, 3);
    ASSERT_EQ(converter->flushAndCloseVideo(), 0);
    expectH264File(dir.file("next.mp4"), kWidth, kHeight, {0, 33333});
    EXPECT_FALSE(testing::probeVideo(dir.file("abandoned.mp4")).ok) << "abandoned without trailer";
}

TEST(DataToVideoConverter, AutomaticTimestampsKeepCountingPast32Bits) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    const std::string path = dir.file("long.mp4");
    auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, 16, 16, 16, 16);
    ASSERT_EQ(converter->setOutputFile(path), 0);
    const auto picture = testing::solidBgr(16, 16, 10, 20, 30);
    // Frame 64425 is at 2147478525, still under 2^31 = 2147483648, and frame 64426, at 2147511858,
    // is the first beyond it. The last, frame 64429, is at 2147611857, so a count kept in 32 bits
    // would show in the final pts.
    const int frames = 64430;  // 64426 automatic frames reach 2^31 microseconds
    for (int i = 0; i < frames; ++i) ASSERT_EQ(converter->rgbToVideo(picture.data(), -1), 0) << i;
    ASSERT_EQ(converter->flushAndCloseVideo(), 0);
    const auto video = testing::probeVideo(path);
    ASSERT_EQ(video.pts.size(), static_cast<size_t>(frames));
    // The int64_t factor makes the product 64 bits wide; 33333 x 64429 does not fit an int of 32
    // bits.
    EXPECT_EQ(video.pts.back(), int64_t{33333} * (frames - 1));
}

TEST(DataToVideoConverter, Nv12ToPackedRgbPictures) {
    // Y 81, U 90, V 240 is pure red in limited-range BT.601.
    const auto nv12 = solidNv12(8, 8, 81, 90, 240);
    struct Case {
        AVPixelFormat destination;
        int result;
        // Position of red within a pixel's three bytes. It is not read for the refused format.
        int redChannel;
    };
    const std::vector<Case> cases = {
        {AV_PIX_FMT_BGR24, 0, 2},
        {AV_PIX_FMT_RGB24, 0, 0},
        {AV_PIX_FMT_YUV420P, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        DataToVideoConverter converter;
        // initVideoConverter() is left out on purpose in this test, as nv12ToRGB() works with the
        // scaler alone. The picture is halved from 8x8 to 4x4 on the way.
        converter.setConverterFrameSize(8, 8, 4, 4);
        ASSERT_TRUE(converter.setConverterFmt(AV_PIX_FMT_NV12, c.destination));
        // The fill value 7 is more than 3 away from both 0 and 255, so a call that returned 0
        // without writing would fail the channel checks.
        std::vector<uint8_t> out(4 * 4 * 3, 7);
        LogCapture capture;
        ASSERT_EQ(converter.nv12ToRGB(nv12.data(), out.data()), c.result);
        if (c.result < 0) {
            expectMessages(capture, {"nv12ToRGB: Converter is not correctly configured."});
            continue;
        }
        for (int ch = 0; ch < 3; ++ch) {
            // Red works out as 1.164 x (81 - 16) + 1.596 x (240 - 128), about 254, while green and
            // blue come out just below 0 and are clipped. The tolerance takes up the rounding.
            EXPECT_NEAR(testing::channelMean(out.data(), 4, 4, ch), ch == c.redChannel ? 255 : 0, 3.0) << ch;
        }
    }
}

TEST(DataToVideoConverter, JpegFilesAreNamedByTimestamp) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    const std::string out = dir.file("out");
    // The folder has to exist beforehand: rgbToJpeg() fails when it is missing, as JpegRefusals
    // shows.
    std::filesystem::create_directory(out);
    auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, kWidth, kHeight, 32, 24);
    EXPECT_EQ(converter->setJpegOutputPath(out), 0);
    auto picture = pictureOfFrame(2);

    // A negative timestamp is just a name here, giving -7.jpg, unlike the -1 that asks
    // rgbToVideo() for an automatic time. The second pass also shows that one converter can write
    // several pictures.
    for (long timestamp : {1234L, -7L}) {
        LogCapture capture;
        ASSERT_EQ(converter->rgbToJpeg(picture.data(), timestamp), 0);
        const std::string name = out + "/" + std::to_string(timestamp) + ".jpg";
        EXPECT_EQ(capture.count(2, "JPEG image saved as: " + name), 1u);
        const auto probed = testing::probePicture(name);
        EXPECT_TRUE(probed.decoded) << name;
        EXPECT_EQ(probed.codec, "mjpeg");
        EXPECT_EQ(probed.width, 32);
        EXPECT_EQ(probed.height, 24);
        const auto pixels = testing::decodeToBgr(name);
        ASSERT_EQ(pixels.size(), 32u * 24 * 3);
        // Frame 2 has the colour 110, 140, 90, which has to survive both the scaling to 32x24 and
        // the JPEG encoding.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(testing::channelMean(pixels.data(), 32, 24, c), colourOfFrame(2)[c], 6);
    }
}

TEST(DataToVideoConverter, JpegRefusals) {
    TempDir dir;
    std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 3);
    {
        auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
        const std::string missing = dir.file("missing");
        converter->setJpegOutputPath(missing);
        LogCapture capture;
        EXPECT_EQ(converter->rgbToJpeg(buffer.data(), 5), -1);
        // Without a level, messages() also returns the informational line with the path, so both
        // lines are expected, in the order logged.
        EXPECT_EQ(capture.messages(), (std::vector<std::string>{"JPEG image saved as: " + missing + "/5.jpg",
                                                                "Could not open output JPEG file."}));
    }
    struct Case {
        AVPixelFormat source, destination;
        std::string error;
    };
    const std::vector<Case> cases = {
        {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, "rgbToJpeg: Sws scale fmt is not AV_PIX_FMT_BGR24 or AV_PIX_FMT_RGB24"},
        {AV_PIX_FMT_BGR24, AV_PIX_FMT_NV12,
         "rgbToJpeg: Destination fmt is not AV_PIX_FMT_YUV420P or AV_PIX_FMT_YUVJ420P"},
    };
    for (const auto& c : cases) {
        // Both format pairs suit the scaler and the encoders, so readyConverter() succeeds and the
        // refusal has to come from rgbToJpeg() itself.
        auto converter = readyConverter(c.source, c.destination);
        converter->setJpegOutputPath(dir.path());
        LogCapture capture;
        EXPECT_EQ(converter->rgbToJpeg(buffer.data(), 5), -1);
        expectMessages(capture, {c.error});
    }
    // The refused pictures left no file, and the folder named missing was not created along the
    // way.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DataToVideoConverter, UnwritableOutputFailsCleanlyAndTheNextFileWorks) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    const std::string bad = dir.file("missing/video.mp4");
    const auto picture = pictureOfFrame(0);
    {
        LogCapture capture;
        // After a failed open no output is kept, so the two calls that follow answer as if
        // setOutputFile() had not been called.
        EXPECT_EQ(converter->setOutputFile(bad), -1);
        EXPECT_EQ(converter->rgbToVideo(picture.data(), -1), -1);
        EXPECT_EQ(converter->flushAndCloseVideo(), -1);
        expectMessages(capture,
                       {"Could not open output file: " + bad, "rgbToVideo: Converter is not fully initialized.",
                        "flushAndCloseVideo: Missing format or codec context."});
    }
    ASSERT_EQ(converter->setOutputFile(dir.file("good.mp4")), 0);
    // The encoders still work without another initVideoConverter(). This frame is expected at 0,
    // so the refused rgbToVideo() above must not have used up a step of the automatic count.
    writeFrames(*converter, {-1});
    ASSERT_EQ(converter->flushAndCloseVideo(), 0);
    expectH264File(dir.file("good.mp4"), kWidth, kHeight, {0});
}

TEST(DataToVideoConverter, SizeChangedAfterInitIsRefusedUntilInitAgain) {
    TempDir dir;
    auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(converter->setOutputFile(dir.file("resized.mp4")), 0);
    // This succeeds because the scaler is rebuilt at once. The encoders were opened for 64x48, so
    // frames are refused until initVideoConverter() runs again.
    ASSERT_TRUE(converter->setConverterFrameSize(96, 128, 96, 128));
    // The picture already has the new size, 128 x 96 x 3 = 36864 bytes, so it fits the new
    // configuration when it is finally accepted.
    const auto big = testing::solidBgr(128, 96, 1, 2, 3);
    converter->setJpegOutputPath(dir.path());
    {
        LogCapture capture;
        EXPECT_EQ(converter->rgbToVideo(big.data(), -1), -1);
        EXPECT_EQ(converter->rgbToJpeg(const_cast<uint8_t*>(big.data()), 1), -1);
        expectMessages(capture, {"rgbToVideo: Frame size or format changed after initVideoConverter(); call it again.",
                                 "rgbToJpeg: Frame size or format changed after initVideoConverter(); call it again."});
    }
    ASSERT_EQ(converter->initVideoConverter(), 0);
    // The output file is set again after the new initialisation, in the same order as for a fresh
    // converter.
    ASSERT_EQ(converter->setOutputFile(dir.file("resized.mp4")), 0);
    EXPECT_EQ(converter->rgbToVideo(big.data(), -1), 0);
    EXPECT_EQ(converter->flushAndCloseVideo(), 0);
}

TEST(DataToVideoConverter, DestroyingWithAnOpenFileLeavesItWithoutTrailer) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    const std::string path = dir.file("open.mp4");
    {
        auto converter = readyConverter(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(converter->setOutputFile(path), 0);
        // The end of this scope destroys the converter without flushAndCloseVideo(). The MP4 index
        // is written with the trailer, so the file exists but cannot be probed.
        writeFrames(*converter, {-1, -1});
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(testing::probeVideo(path).ok);
}

}  // namespace
}  // namespace orvane
