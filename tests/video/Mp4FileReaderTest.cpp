/*
 * Checks the MP4 reader against three references: grey levels and times fed to the converter, the
 * frame times ffprobe lists, and the pictures ffmpeg decodes. Input comes from one shared store
 * that makes each file when it is first asked for, or from a damaged copy of such a file. A reader
 * must load its file before it lists, seeks or reads; a frame is then recognised by matching its
 * timestamp with the list from getTimeStamps. Log messages of the reader and of the scaler show
 * inner steps that the results alone do not. Tests that need the command-line tools skip when
 * these are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>

#include "FileContents.h"
#include "FileReader/Mp4FileReader.h"
#include "LogCapture.h"
#include "MediaTools.h"
#include "TempDir.h"
#include "orvane/DataToVideoConverter.h"

extern "C" {
#include <libavutil/log.h>
}

namespace orvane {
namespace {

using testing::LogCapture;
using testing::TempDir;

// The ffmpeg recipes below spell the same size out as 64x48, so a change here has to be made there
// too. Both numbers are even because YUV420P halves them for its colour planes (32x24).
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Frame i of the converter-made files is one colour, 40 grey levels apart from the next.
uint8_t levelOfFrame(size_t i) { return static_cast<uint8_t>(20 + 40 * i); }

// Writes one frame per timestamp (-1: automatic), frame i in levelOfFrame(i).
void writeConverterFile(const std::string& path, const std::vector<long>& pts) {
    // The ASSERT macros need a function that returns void, and on failure they leave only this
    // helper: the calling test goes on with the failure recorded.
    DataToVideoConverter converter;
    // Height goes before width in both pairs, the other way round from solidBgr below.
    converter.setConverterFrameSize(kHeight, kWidth, kHeight, kWidth);
    ASSERT_TRUE(converter.setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P));
    ASSERT_EQ(converter.initVideoConverter(), 0);
    ASSERT_EQ(converter.setOutputFile(path), 0);
    for (size_t i = 0; i < pts.size(); ++i) {
        // Five frames get 20, 60, 100, 140 and 180. A seventh frame would get 260, which wraps to
        // 4 in a uint8_t, so a longer file needs smaller steps.
        const uint8_t level = levelOfFrame(i);
        const auto picture = testing::solidBgr(kWidth, kHeight, level, level, level);
        ASSERT_EQ(converter.rgbToVideo(picture.data(), pts[i]), 0);
    }
    // An ordinary MP4 gets its index when it is finished, so the file cannot be loaded before this
    // call.
    ASSERT_EQ(converter.flushAndCloseVideo(), 0);
}

// Test media, made once per test program in one temporary folder.
class Media {
public:
    // Built on the first call and destroyed when the program ends, so the folder and its files
    // outlive the tests that share them.
    static Media& get() {
        static Media media;
        return media;
    }
    // Five frames at automatic times 0, 33333, ...
    const std::string& automatic() {
        return make("automatic.mp4", [](auto& p) { writeConverterFile(p, {-1, -1, -1, -1, -1}); });
    }
    // Frames at 1000, 99999, 200000, 300000 in the time base 1/1000000.
    const std::string& explicitTimes() {
        // The first frame starts at 1000 rather than 0, which leaves room for a lookup before it.
        return make("explicit.mp4", [](auto& p) { writeConverterFile(p, {1000, 99999, 200000, 300000}); });
    }
    // ffmpeg: 12 frames at 10 per second, a key frame every 4.
    const std::string& gop4() {
        // Without B-frames the packets lie in display order. The tests count on key frames at 0, 4
        // and 8.
        return ffmpeg("gop4.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1.2 -c:v libx264 -bf 0 -g 4");
    }
    // B-frames, so the decoder holds frames back to put them in order; noise makes every frame unlike
    // the others. libx264 defaults, 60 frames.
    const std::string& x264Defaults() {
        return ffmpeg("x264.mp4", "-f lavfi -i testsrc=size=64x48:rate=30:duration=2 " + kNoise + " -c:v libx264");
    }
    // Up to 3 B-frames, a key frame every 8; 27 frames, so the last group is cut short.
    const std::string& gop8() {
        // The groups hold 8, 8, 8 and 3 frames.
        return ffmpeg("gop8.mp4",
                      "-f lavfi -i testsrc=size=64x48:rate=10:duration=2.7 " + kNoise + " -c:v libx264 -bf 3 -g 8");
    }
    // One B-frame at a time (the decoder holds one frame back), a key frame every 6; 25 frames.
    const std::string& oneBFrame() {
        // Key frames at 0, 6, 12, 18 and 24 leave the last frame alone in its group. Without a
        // pyramid no B-frame serves as reference for another.
        return ffmpeg("one_b.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=2.5 " + kNoise +
                                       " -c:v libx264 -bf 1 -g 6 -x264-params b-pyramid=none");
    }
    // B-frames and sound: the video lies in many chunks, between chunks of sound.
    const std::string& bFramesWithAudio() {
        // No -bf here, so libx264 keeps its default B-frames. 2 seconds at 10 per second give 20
        // video frames, the bound that the failed-read test compares with.
        return ffmpeg("b_audio.mp4",
                      "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i sine=duration=2 -c:v libx264"
                      " -c:a aac");
    }
    // Both -map options are needed, as ffmpeg by default keeps a single video stream. The streams
    // differ in size and in number of frames (10 and 5), so a result shows which one was read.
    const std::string& twoVideoStreams() {
        return ffmpeg(
            "two.mp4",
            "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i testsrc2=size=32x24:rate=5:duration=1"
            " -map 0 -map 1 -c:v libx264 -bf 0");
    }
    // With no B-frames the decoder holds nothing back, so each video packet gives its frame in the
    // same call; the audio test counts on that.
    const std::string& withAudio() {
        return ffmpeg("audio.mp4",
                      "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 -bf 0"
                      " -c:a aac");
    }
    const std::string& audioOnly() { return ffmpeg("audio_only.mp4", "-f lavfi -i sine=duration=0.5 -c:a aac"); }
    // The index (moov) at the front, so a cut tail leaves a loadable file.
    const std::string& fastStart() {
        // With -g 1 every frame is a key frame and decodes without its neighbours, so damage to
        // one does not spread to the next.
        return ffmpeg("faststart.mp4",
                      "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 -bf 0 -g 1 -movflags +faststart");
    }
    // Full-range YUV, which the scaler rewrites to limited-range YUV for itself.
    const std::string& fullRange() {
        return ffmpeg("fullrange.mp4",
                      "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 -bf 0 -pix_fmt yuvj420p");
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    Media() = default;
    // Runs the maker only when the name is not yet known. The name alone is the key, so two
    // recipes must not share one: the second would get the file of the first.
    const std::string& make(const std::string& name, const std::function<void(const std::string&)>& maker) {
        auto found = files_.find(name);
        if (found == files_.end()) {
            const std::string path = dir_.file(name);
            maker(path);
            // The path is stored even if the maker recorded a failure, so a failing recipe runs
            // once and not again for each test that asks.
            found = files_.emplace(name, path).first;
        }
        // References to elements of a std::map stay valid while others are added, so callers may
        // keep this one as more files are made.
        return found->second;
    }
    const std::string& ffmpeg(const std::string& name, const std::string& arguments) {
        // The lambda returns void, as ASSERT_TRUE requires. The arguments are printed so that the
        // failing command can be repeated by hand.
        return make(name,
                    [&](const std::string& path) { ASSERT_TRUE(testing::runFfmpeg(arguments, path)) << arguments; });
    }
    // An output option, so it has to follow the inputs. The t flag makes the noise change from
    // frame to frame. The string has no blanks at its ends; the recipes add them.
    static inline const std::string kNoise = "-vf noise=alls=30:allf=t";
    TempDir dir_;
    std::map<std::string, std::string> files_;
};

// The list must be obtainable even when it is empty: after a failed load getTimeStamps still
// returns true and gives no times.
std::vector<unsigned long> timestampsOf(ApsFileReader& reader) {
    std::vector<unsigned long> timestamps;
    EXPECT_TRUE(reader.getTimeStamps(timestamps));
    return timestamps;
}

// The frame times ffprobe gives for one video stream, in microseconds, rounded.
std::vector<unsigned long> probedTimes(const std::string& path, int stream = 0) {
    // The stream must be readable by ffprobe: an empty time base makes std::stod throw, which
    // fails the test.
    const auto video = testing::probeVideo(path, stream);
    const auto slash = video.timeBase.find('/');
    // For example, a time base of 1/10240 and a pts of 1024 give 0.1 s, listed as 100000.
    const double unit = std::stod(video.timeBase.substr(0, slash)) / std::stod(video.timeBase.substr(slash + 1));
    std::vector<unsigned long> times;
    for (int64_t pts : video.pts) times.push_back(static_cast<unsigned long>(std::llround(unit * pts * 1e6)));
    return times;
}

void expectFrame(const ApsFrame& frame, unsigned long time, int level) {
    EXPECT_EQ(frame.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(frame.height, static_cast<uint32_t>(kHeight));
    EXPECT_EQ(frame.timestamp, time);
    EXPECT_EQ(frame.startTimestamp, time);
    EXPECT_FALSE(frame.flag);
    // ASSERT, because channelMean reads width x height x 3 bytes and would run past a shorter
    // buffer.
    ASSERT_EQ(frame.data.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    // The tolerance of 6 leaves room for compression and colour conversion, yet stays far below
    // the 40 levels between frames, so a neighbouring frame cannot pass.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(testing::channelMean(frame.data.data(), kWidth, kHeight, c), level, 6.0);
}

// The paths need not exist: the choice rests on the end of the whole path, with case counted. A
// bare ".mp4" is enough, while a folder that ends in .mp4 does not help.
TEST(Mp4FileReader, FactoryTakesOnlyTheMp4Suffix) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"video.mp4", true}, {".mp4", true}, {"/a/b.c/video.mp4", true}, {"video.MP4", false}, {"video.mp4.bak", false},
        {"video", false},    {"", false},    {"dir.mp4/file", false},    {"video.mp", false},
    };
    for (const auto& [path, accepted] : cases) {
        const auto reader = ApsFileReader::createFileReader(path);
        EXPECT_EQ(reader != nullptr, accepted) << '"' << path << '"';
        if (reader) {
            EXPECT_NE(dynamic_cast<Mp4FileReader*>(reader.get()), nullptr);
            // The size a reader reports before loading; loadFile replaces it with that of the
            // video.
            EXPECT_EQ(reader->width, 3840);
            EXPECT_EQ(reader->height, 2160);
        }
    }
}

TEST(Mp4FileReader, ReadsConverterFileFrameByFrame) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    const std::string path = Media::get().automatic();
    auto reader = ApsFileReader::createFileReader(path);
    ASSERT_TRUE(reader->loadFile());
    EXPECT_TRUE(reader->loadFile()) << "a second load starts over";
    EXPECT_EQ(reader->width, kWidth);
    EXPECT_EQ(reader->height, kHeight);
    // The automatic times step by 33333. The fourth, 3 x 33333 = 99999, loses one on its way
    // through double and back to an integer.
    const std::vector<unsigned long> expected = {0, 33333, 66666, 99998, 133332};  // pts 99999 lists as 99998
    ASSERT_EQ(timestampsOf(*reader), expected);

    ApsFrame frame;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(reader->getNextFrame(frame)) << i;
        expectFrame(frame, expected[i], levelOfFrame(i));
    }
    EXPECT_FALSE(reader->getNextFrame(frame)) << "after the last packet";
}

TEST(Mp4FileReader, TimeLookupsAtBetweenAndBeyondTheFrames) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    auto reader = ApsFileReader::createFileReader(Media::get().explicitTimes());
    ASSERT_TRUE(reader->loadFile());
    // pts 99999 and 200000 in 1/1000000 give 99998 and 199999 through the double-precision formula.
    const std::vector<unsigned long> times = {1000, 99998, 199999, 300000};
    ASSERT_EQ(timestampsOf(*reader), times);

    struct Lookup {
        unsigned long t;
        int frame;  // -1: refused
    };
    // A lookup gives the last frame that is not later than t, not the nearest: 150000 lies 50002
    // after frame 1 and 49999 before frame 2, and still gives frame 1. Times are compared with the
    // list, so 99998 already finds frame 1. Before the first frame it refuses; past the last it
    // gives the last.
    const std::vector<Lookup> byTime = {
        {999, -1}, {1000, 0}, {99998, 1}, {99999, 1}, {150000, 1}, {199999, 2}, {300000, 3}, {5000000, 3},
    };
    for (const auto& lookup : byTime) {
        SCOPED_TRACE(lookup.t);
        ApsFrame frame;
        ASSERT_EQ(reader->getFrameGivenTimeStamp(lookup.t, frame), lookup.frame >= 0);
        if (lookup.frame >= 0) expectFrame(frame, times[lookup.frame], levelOfFrame(lookup.frame));
    }

    // seekTime differs from the lookup at both ends: a time before the first frame is accepted and
    // leads to frame 0, while the time of the last frame is refused.
    const std::vector<Lookup> seeks = {{0, 0}, {1000, 0}, {150000, 1}, {199999, 2}, {299999, 2}, {300000, -1}};
    for (const auto& seek : seeks) {
        SCOPED_TRACE(seek.t);
        ASSERT_EQ(reader->seekTime(seek.t), seek.frame >= 0);
        if (seek.frame < 0) continue;
        ApsFrame frame;
        // The seek only positions the file. The frame sought comes out of the very next read,
        // which works here because these frames are key frames.
        ASSERT_TRUE(reader->getNextFrame(frame));
        expectFrame(frame, times[seek.frame], levelOfFrame(seek.frame));
    }
}

TEST(Mp4FileReader, NthFrameAndItsLimits) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    auto reader = ApsFileReader::createFileReader(Media::get().explicitTimes());
    ASSERT_TRUE(reader->loadFile());
    const auto times = timestampsOf(*reader);
    ApsFrame frame;
    // Moves the position to frame 1, so that the read after the refused calls can show that they
    // left it there.
    ASSERT_TRUE(reader->getNextFrame(frame));
    // Starts after the first read. A seek would log a message, so an empty capture proves that an
    // index out of range is turned down before the file is touched.
    LogCapture capture;
    EXPECT_FALSE(reader->getNFrame(-1, frame));
    EXPECT_FALSE(reader->getNFrame(static_cast<int>(times.size()), frame));
    EXPECT_TRUE(capture.records().empty()) << "refused without a seek";
    ASSERT_TRUE(reader->getNextFrame(frame));
    expectFrame(frame, times[1], levelOfFrame(1));

    // To the last frame, back to the first, then forward again, so the lookups do not depend on
    // where the one before ended. Ending at 2 leaves frame 3 for the read below.
    for (int n : {3, 0, 2}) {
        ASSERT_TRUE(reader->getNFrame(n, frame)) << n;
        expectFrame(frame, times[n], levelOfFrame(n));
    }
    ASSERT_TRUE(reader->getNextFrame(frame)) << "positioned after the frame returned";
    expectFrame(frame, times[3], levelOfFrame(3));
}

TEST(Mp4FileReader, LookupDecodesFromTheKeyFrameBefore) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    const std::string path = Media::get().gop4();
    auto reader = ApsFileReader::createFileReader(path);
    ASSERT_TRUE(reader->loadFile());
    const auto times = timestampsOf(*reader);
    const auto probed = probedTimes(path);
    ASSERT_EQ(times.size(), probed.size());
    // The reader's conversion can come out one microsecond low, while probedTimes rounds, hence
    // the tolerance of 1.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], probed[i], 1.0) << i;

    LogCapture capture;
    ApsFrame frame;
    ASSERT_TRUE(reader->getNFrame(6, frame));
    EXPECT_EQ(frame.timestamp, times[6]);
    // Frame 6 belongs to the group that starts at key frame 4, so frames 4 and 5 are decoded and
    // dropped first. The whole list is compared: one more seek or skipped frame fails the test.
    std::vector<std::string> expected = {"Seek to time: " + std::to_string(times[6]),
                                         "Skip frame: " + std::to_string(times[4]),
                                         "Skip frame: " + std::to_string(times[5])};
    EXPECT_EQ(capture.messages(), expected);
    for (const auto& record : capture.records()) {
        EXPECT_EQ(LogCapture::stem(record.source), "src/FileReader/Mp4FileReader");
    }

    // seekTime lands on the key frame at or before the frame too (key frames 0, 4, 8), past the last one also.
    for (const auto& [target, keyFrame] : {std::pair{6, 4}, {4, 4}, {10, 8}, {3, 0}}) {
        // Unlike getNFrame, seekTime drops nothing: after a seek to frame 6 the next read gives
        // frame 4, and the caller has to read on.
        ASSERT_TRUE(reader->seekTime(times[target])) << target;
        ASSERT_TRUE(reader->getNextFrame(frame)) << target;
        EXPECT_EQ(frame.timestamp, times[keyFrame]) << target;
    }
}

// Mean absolute difference per byte of two BGR24 pictures of the test size.
double pictureDistance(const uint8_t* a, const uint8_t* b) {
    // Both pointers must have 64 x 48 x 3 = 9216 readable bytes.
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3;
    double sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(bytes);
}

TEST(Mp4FileReader, EveryFrameOfABFrameFileIsListedAndRead) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    struct Case {
        std::string label;
        std::string path;
        size_t frames;
        bool heldBack;  // some frames come out of the decoder only after the last packet
    };
    const std::vector<Case> cases = {
        {"libx264 defaults", Media::get().x264Defaults(), 60, true},
        {"GOP 8, up to 3 B-frames", Media::get().gop8(), 27, true},
        {"GOP 6, one B-frame", Media::get().oneBFrame(), 25, true},
        {"converter, no B-frames", Media::get().automatic(), 5, false},
    };
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Mp4FileReader reader(c.path);
        ASSERT_TRUE(reader.loadFile());
        const auto times = timestampsOf(reader);
        const auto probed = probedTimes(c.path);
        ASSERT_EQ(times.size(), c.frames);
        ASSERT_EQ(probed.size(), c.frames);
        for (size_t i = 0; i < c.frames; ++i) EXPECT_NEAR(times[i], probed[i], 1.0) << i;
        const auto reference = testing::decodeToBgr(c.path);
        ASSERT_EQ(reference.size(), c.frames * frameBytes);
        // The reference holds the pictures end to end, so frame 2 starts at byte 18432. The first
        // check stops an index equal to the number of frames, which is what a timestamp missing
        // from the list turns into, before it is used to read.
        const auto expectFrameAt = [&](const ApsFrame& frame, size_t i) {
            ASSERT_LT(i, c.frames);
            EXPECT_EQ(frame.timestamp, times[i]);
            ASSERT_EQ(frame.data.size(), frameBytes);
            EXPECT_LT(pictureDistance(frame.data.data(), reference.data() + i * frameBytes), 1.0) << i;
        };
        // The frames getNextFrame gives from where the file stands to the end, as indices of the list.
        ApsFrame frame;
        const int packets = testing::countPackets(c.path);
        // A false from getNextFrame does not mean the end here, as a packet may go in before a
        // frame comes out. So the calls are counted instead: one for each packet, plus at most one
        // for each frame still held back. For 27 packets and 27 frames that is 54.
        const auto readToTheEnd = [&](size_t* afterLastPacket) {
            std::vector<size_t> read;
            for (int call = 0; call < packets + static_cast<int>(c.frames); ++call) {
                if (!reader.getNextFrame(frame)) continue;
                read.push_back(std::find(times.begin(), times.end(), frame.timestamp) - times.begin());
                expectFrameAt(frame, read.back());
                // By then every packet has been used, so this frame came from the decoder's store.
                // The count only holds when reading starts at the beginning of the file; reads
                // after a seek pass nullptr.
                if (afterLastPacket && call >= packets) ++*afterLastPacket;
            }
            EXPECT_FALSE(reader.getNextFrame(frame));
            return read;
        };
        const auto indicesFrom = [&](size_t first) {
            std::vector<size_t> indices(c.frames - first);
            std::iota(indices.begin(), indices.end(), first);
            return indices;
        };

        size_t afterLastPacket = 0;
        // Comparing the indices shows in one step that no frame is missing, doubled or out of
        // order.
        EXPECT_EQ(readToTheEnd(&afterLastPacket), indicesFrom(0));
        EXPECT_EQ(afterLastPacket > 0, c.heldBack) << afterLastPacket;

        // The decoder drained: the last frames by time, and a time beyond them; then every frame by index.
        const size_t last = c.frames - 1;
        const std::vector<std::pair<unsigned long, size_t>> lookups = {{times[last - 2], last - 2},
                                                                       {times[last - 1], last - 1},
                                                                       {times[last], last},
                                                                       {times[last] + 1000000, last}};
        // A drained ffmpeg decoder accepts no packets until it is flushed, so these lookups
        // succeed only if the reader resets it when it goes back.
        for (const auto& [t, index] : lookups) {
            ASSERT_TRUE(reader.getFrameGivenTimeStamp(t, frame)) << t;
            expectFrameAt(frame, index);
        }
        for (size_t n = 0; n < c.frames; ++n) {
            ASSERT_TRUE(reader.getNFrame(static_cast<int>(n), frame)) << n;
            expectFrameAt(frame, n);
        }
        // Back from the end (drained again by the last frame's lookup): the reads start at the key frame at or
        // before the time sought.
        for (size_t target : {last / 2, size_t{0}}) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(reader.getNFrame(static_cast<int>(last), frame));
            ASSERT_TRUE(reader.seekTime(times[target]));
            const auto read = readToTheEnd(nullptr);
            ASSERT_FALSE(read.empty());
            // The start is only bounded, since it depends on where the file has its key frames:
            // for target 13 in the GOP 8 file it may be frame 8. From there on the reads must run
            // to the end without a gap.
            EXPECT_LE(read.front(), target);
            EXPECT_EQ(read, indicesFrom(read.front()));
        }
    }
}

TEST(Mp4FileReader, AFailedReadEndsTheReadsWhereItEndsTheList) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    // The 7th chunk of the video (its offsets come first) lies past the end of the file: its read fails,
    // and the demuxer would go on with the chunks after it.
    std::string bytes = testing::readText(Media::get().bFramesWithAudio());
    // Finds the first chunk offset table after the start of the index, which is that of the video.
    // The position is that of the four letters of its type.
    const size_t table = bytes.find("stco", bytes.find("moov"));
    ASSERT_NE(table, std::string::npos);
    // The type, the version with flags and the entry count take 4 bytes each, so the offsets start
    // at 12 and the 7th lies 4 x 6 further on. The new value is big-endian, about 2 GB. Its length
    // is given because it holds a zero byte, and four bytes replace four, so everything else stays
    // in place.
    bytes.replace(table + 12 + 4 * 6, 4, "\x7f\xff\xff\x00", 4);
    TempDir dir;
    testing::writeText(dir.file("chunk_past_end.mp4"), bytes);

    Mp4FileReader reader(dir.file("chunk_past_end.mp4"));
    ASSERT_TRUE(reader.loadFile());
    const auto times = timestampsOf(reader);
    ASSERT_GT(times.size(), 3u);
    ASSERT_LT(times.size(), 20u) << "the frames after the failed read are not listed";
    // The frames held back at the failed read are read as they are listed; no frame after it.
    std::vector<unsigned long> read;
    ApsFrame frame;
    // Audio packets give false as well, so the loop cannot stop at the first one. The count is far
    // above the number of packets in two seconds, which gives any frame after the failed read the
    // chance to show up.
    for (int calls = 0; calls < 1000; ++calls) {
        if (reader.getNextFrame(frame)) read.push_back(frame.timestamp);
    }
    EXPECT_EQ(read, times);
}

// Records every call of the two operations the lookups are built on.
class CountingReader : public Mp4FileReader {
public:
    using Mp4FileReader::Mp4FileReader;
    // Counts before passing the call on, so refused reads are counted too.
    bool getNextFrame(ApsFrame& frame) override {
        ++nextFrames;
        return Mp4FileReader::getNextFrame(frame);
    }
    bool getFrameGivenTimeStamp(unsigned long t, ApsFrame& frame) override {
        lookups.push_back(t);
        return Mp4FileReader::getFrameGivenTimeStamp(t, frame);
    }
    int nextFrames = 0;
    std::vector<unsigned long> lookups;
};

TEST(Mp4FileReader, LookupsGoThroughTheVirtualOperations) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    CountingReader reader(Media::get().gop4());
    ASSERT_TRUE(reader.loadFile());
    const auto times = timestampsOf(reader);
    ApsFrame frame;
    ASSERT_TRUE(reader.getNFrame(6, frame));
    // getNFrame turns the index into the listed time and hands that to the virtual lookup, which
    // in turn reads through the virtual getNextFrame. A subclass that overrides either one
    // therefore sees the calls.
    EXPECT_EQ(reader.lookups, std::vector<unsigned long>{times[6]});
    EXPECT_EQ(reader.nextFrames, 3) << "key frame 4, then frames 5 and 6";
}

// Counts the scaler's own messages: it warns each time it is made for a full-range format.
class ScalerMessages {
public:
    // The callback is shared by the whole process: while this object lives, ffmpeg's messages are
    // counted here and not printed. The destructor sets ffmpeg's default callback, not one that
    // was set earlier.
    ScalerMessages() { av_log_set_callback(&count); }
    ~ScalerMessages() { av_log_set_callback(&av_log_default_callback); }
    // Returns the count and sets it to zero in one step, so each call covers only the messages
    // since the last.
    static int taken() { return counted.exchange(0); }

private:
    static void count(void* object, int, const char*, va_list) {
        // An ffmpeg log context begins with a pointer to its AVClass, hence the double pointer.
        // Messages without a context come with null.
        if (object && std::strcmp((*static_cast<AVClass**>(object))->class_name, "SWScaler") == 0) ++counted;
    }
    // Static because the callback gets no pointer to this object, atomic because ffmpeg may log
    // from several threads.
    static inline std::atomic<int> counted{0};
};

TEST(Mp4FileReader, OneScalerServesEveryFrameOfAFullRangeFile) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    const std::string path = Media::get().fullRange();
    Mp4FileReader reader(path);
    // Has to exist before loadFile, which is when the scaler is made and gives its warning.
    ScalerMessages messages;
    ASSERT_TRUE(reader.loadFile());
    ASSERT_EQ(ScalerMessages::taken(), 1) << "the scaler is made once, when the file loads";
    const auto reference = testing::decodeToBgr(path);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    ApsFrame frame;
    size_t frames = 0;
    // Stopping at the first false is enough here: the file has only video and no B-frames, so each
    // packet gives a frame.
    for (; reader.getNextFrame(frame); ++frames) {
        ASSERT_LE(frameBytes * (frames + 1), reference.size());
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(testing::channelMean(frame.data.data(), kWidth, kHeight, c),
                        testing::channelMean(reference.data() + frameBytes * frames, kWidth, kHeight, c), 2.0);
        }
    }
    EXPECT_EQ(frames, 10u);
    EXPECT_EQ(ScalerMessages::taken(), 0) << "no scaler was made again while reading";
}

TEST(Mp4FileReader, LastOfTwoVideoStreamsIsRead) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    const std::string path = Media::get().twoVideoStreams();
    auto reader = ApsFileReader::createFileReader(path);
    ASSERT_TRUE(reader->loadFile());
    EXPECT_EQ(reader->width, 32);
    EXPECT_EQ(reader->height, 24);
    const auto times = timestampsOf(*reader);
    // Stream 1 counts among the video streams from 0, so this is the second one, 32x24.
    const auto probed = probedTimes(path, 1);
    ASSERT_EQ(times.size(), probed.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], probed[i], 1.0) << i;

    std::vector<unsigned long> read;
    ApsFrame frame;
    const int packets = testing::countPackets(path);
    // One call more than there are packets, so the last one already asks past the end.
    for (int calls = 0; calls <= packets; ++calls) {
        if (!reader->getNextFrame(frame)) continue;  // a packet of the first stream
        EXPECT_EQ(frame.width, 32u);
        EXPECT_EQ(frame.data.size(), 32u * 24 * 3);
        read.push_back(frame.timestamp);
    }
    EXPECT_EQ(read, times);
}

TEST(Mp4FileReader, AudioPacketsGiveNoFrame) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    const std::string path = Media::get().withAudio();
    auto reader = ApsFileReader::createFileReader(path);
    ASSERT_TRUE(reader->loadFile());
    const auto times = timestampsOf(*reader);
    ASSERT_EQ(times.size(), 10u);
    const int packets = testing::countPackets(path);
    std::vector<unsigned long> read;
    int refused = 0;
    ApsFrame frame;
    // Exactly one call per packet: together the frames and the refusals must account for all of
    // them.
    for (int calls = 0; calls < packets; ++calls) {
        if (reader->getNextFrame(frame)) {
            read.push_back(frame.timestamp);
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(read, times);
    EXPECT_EQ(refused, packets - 10) << "one false per audio packet";
    EXPECT_FALSE(reader->getNextFrame(frame));
}

TEST(Mp4FileReader, BadFilesFailWithoutHarm) {
    ORVANE_REQUIRE_MEDIA_TOOLS();
    TempDir dir;
    const auto writeFile = [&](const std::string& name, const std::string& bytes) {
        testing::writeText(dir.file(name), bytes);
        return dir.file(name);
    };
    const auto prefixOf = [](const std::string& path, double fraction) {
        const std::string bytes = testing::readText(path);
        return bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
    };
    // A fixed seed gives the same noise, and so the same damage, on every run.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Header and first frames of a real file, then noise.
    std::string corrupt = prefixOf(Media::get().fastStart(), 1.0);
    // Changes every seventh byte from one third of the file on. The length stays the same, so the
    // offsets in the index still point inside the file.
    for (size_t i = corrupt.size() / 3; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(random());

    struct Case {
        std::string path;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {dir.file("absent.mp4"), {}},
        {writeFile("empty.mp4", ""), {}},
        {writeFile("noise.mp4", noise), {}},
        {writeFile("zeros.mp4", std::string(4096, '\0')), {}},
        {writeFile("playlist.mp4", "#EXTM3U\n#EXTINF:1,\nfile:///etc/hostname\n"), {}},
        {writeFile("truncated.mp4", prefixOf(Media::get().automatic(), 0.5)), {}},  // index at the end: lost
        {Media::get().audioOnly(), {"No video stream found!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Mp4FileReader reader(c.path);
        LogCapture capture;
        // After a failed load the other calls must refuse as well, even for time 0 and frame 0,
        // and the list must be empty.
        EXPECT_FALSE(reader.loadFile());
        EXPECT_EQ(capture.messages(), c.errors);
        ApsFrame frame;
        EXPECT_FALSE(reader.getNextFrame(frame));
        EXPECT_FALSE(reader.getFrameGivenTimeStamp(0, frame));
        EXPECT_FALSE(reader.getNFrame(0, frame));
        EXPECT_FALSE(reader.seekTime(0));
        EXPECT_TRUE(timestampsOf(reader).empty());
    }

    // A video stream of a codec nobody decodes: it loads with an empty list, and nothing can be read.
    std::string unknownCodec = prefixOf(Media::get().automatic(), 1.0);
    // Rewrites the codec tag wherever it occurs. Only one letter changes, so no offset moves, and
    // the next search may start at the same place because the tag there no longer matches.
    for (auto at = unknownCodec.find("avc1"); at != std::string::npos; at = unknownCodec.find("avc1", at)) {
        unknownCodec[at + 3] = '0';
    }
    {
        Mp4FileReader reader(writeFile("unknown_codec.mp4", unknownCodec));
        ASSERT_TRUE(reader.loadFile());
        EXPECT_TRUE(timestampsOf(reader).empty());
        ApsFrame frame;
        EXPECT_FALSE(reader.getNextFrame(frame));
        EXPECT_FALSE(reader.getFrameGivenTimeStamp(0, frame));
        EXPECT_FALSE(reader.seekTime(0));
    }

    // Files that still load: every frame handed out is whole, nothing reads past the data.
    for (const auto& [bytes, whole] : {std::pair{prefixOf(Media::get().fastStart(), 0.6), false}, {corrupt, true}}) {
        // The index is at the front, so even the file cut at 60 percent loads.
        Mp4FileReader reader(writeFile("damaged.mp4", bytes));
        ASSERT_TRUE(reader.loadFile());
        const auto times = timestampsOf(reader);
        EXPECT_FALSE(times.empty());
        if (!whole) {
            EXPECT_LT(times.size(), 10u) << "frames past the cut are not listed";
        }
        ApsFrame frame;
        for (int n = 0; n < static_cast<int>(times.size()); ++n) {
            // A damaged frame may be refused; only those handed out must have their full size.
            if (reader.getNFrame(n, frame)) {
                EXPECT_EQ(frame.data.size(), static_cast<size_t>(kWidth) * kHeight * 3);
            }
        }
        // The reads have to come to an end by themselves, as the loop has no other way out.
        while (reader.getNextFrame(frame)) {
        }
    }
}

}  // namespace
}  // namespace orvane
