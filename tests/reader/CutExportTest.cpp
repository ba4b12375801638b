/*
 * Tests the two ways of taking an interval out of a recording: copying it to a new raw file and
 * rendering it as video. The cut tests work out the expected byte range from a separate decoding
 * and the written index, then compare the output byte for byte and reread it with a second reader.
 * The video tests record chosen events, export them and inspect frame times, pixels and packet
 * counts. Failures are provoked through missing folders, a full device, a shrunken source and a
 * file size limit, and are told apart by their logged or thrown text.
 */
#include <sys/resource.h>

#include <csignal>

#include "LogCapture.h"
#include "MediaTools.h"
#include "ReaderTestUtil.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using testing::TempDir;

// Beyond returning the level-4 messages, fails the test if a record of any level comes from a
// source other than the reader.
std::vector<std::string> errorsOf(const testing::LogCapture& log) {
    for (const auto& record : log.records()) {
        EXPECT_EQ(testing::LogCapture::stem(record.source), "src/FileReader/RawFileReader") << record.message;
    }
    return log.messages(4);
}

class Cutting : public ::testing::Test {
protected:
    void SetUp() override {
        testing::RecordingSpec spec;
        spec.headerStart = 999'000;
        spec.firstEventTime = 1'000'000;
        spec.duration = 3'000'000;
        spec.groups = 60'000;
        spec.triggerEvery = 500;
        recording = testing::makeRecording(spec);
        recording.write(raw);
        // Loading has to come before the index is read back below, because it is the load that
        // writes rec.ovmark.tmp beside the raw file.
        reader = testing::loadReader(raw);
        decoded = testing::decodeContinuously(recording.body, spec.headerStart);
        bookmarks = testing::writtenIndex(dir.file("rec.ovmark.tmp")).bookmarks;
    }

    // Where seekTime(t) must put a reader of the source: file position and events before it.
    std::pair<uint64_t, uint64_t> seekPosition(uint64_t t) {
        // The body is a run of two-byte words, so word 1'000 behind a 200-byte header starts at
        // byte 2'200.
        const size_t word = testing::seekTimeWord(decoded, bookmarks, recording.header.size(), t);
        return {recording.header.size() + 2 * word, decoded.eventsBeforeWord[word]};
    }

    TempDir dir;
    const std::string raw = dir.file("rec.raw");
    const std::string cut = dir.file("cut.raw");
    testing::Recording recording;
    testing::Decoded decoded;
    BookmarkMap bookmarks;
    std::unique_ptr<RawFileReader> reader;
    const uint64_t t1 = 1'700'123;
    const uint64_t t2 = 3'200'456;
};

TEST_F(Cutting, CutIsTheStartTimeHeaderAndTheSourceStretchByteForByte) {
    const auto [from, eventsBefore] = seekPosition(t1);
    const auto [to, eventsBeforeEnd] = seekPosition(t2);
    // The stretch is half open: the word at `from` is copied, the word at `to` isn't.
    ASSERT_LT(from, to);
    testing::LogCapture log;
    ASSERT_TRUE(reader->extractEventData(t1, t2, cut));
    EXPECT_EQ(log.count(2, "extract event start time: 1700123, end time: 3200456"), 1u);
    DvsFileInfo header = recording.info;
    // The start time is the one header field that changes; the rest must come through as recorded.
    header.dvsStartTimestamp = t1;
    const std::string text = generateDvsFileHeader(header);
    std::vector<uint8_t> expected(text.begin(), text.end());
    const auto source = recording.bytes();
    expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                    source.begin() + static_cast<std::ptrdiff_t>(to));
    EXPECT_EQ(testing::readBytes(cut), expected);

    const auto cutReader = testing::loadReader(cut);
    DvsFileInfo info;
    cutReader->getFileInfo(info);
    EXPECT_EQ(info.dvsStartTimestamp, t1);
    EXPECT_EQ(info.apsStartTimestamp, recording.info.apsStartTimestamp);
    EXPECT_EQ(info.serialNumber, recording.info.serialNumber);
    EXPECT_EQ(info.date, recording.info.date);
    const std::vector<Event2D> interval(decoded.events.begin() + static_cast<std::ptrdiff_t>(eventsBefore),
                                        decoded.events.begin() + static_cast<std::ptrdiff_t>(eventsBeforeEnd));
    EXPECT_EQ(testing::readAllByCount(*cutReader, 100'000), interval);
    // The first pass read to the end, so the reader has to go back before the second pass.
    ASSERT_TRUE(cutReader->seekNEvents(0));
    EXPECT_EQ(testing::readAllByTime(*cutReader, 20'000), interval);

    // The reader stands where seekTime(t1) put it.
    EXPECT_EQ(reader->getCurrentPosEventNum(), eventsBefore);
    const auto next = reader->getNEvents(100);
    EXPECT_TRUE(
        std::equal(next->begin(), next->end(), decoded.events.begin() + static_cast<std::ptrdiff_t>(eventsBefore)));
}

TEST_F(Cutting, RefusalsLogTheirReasonAndWriteNothing) {
    // The bounds come from the reader, so start - 1 and end + 1 are just outside what it accepts.
    unsigned long start = 0, end = 0;
    reader->getStartTimeStamp(start);
    reader->getEndTimeStamp(end);
    struct Case {
        uint64_t from, to;
        std::string path;
        std::vector<std::string> errors;
        bool announced;  // the "extract event start time" line comes before the refusal
    };
    const std::string missingDir = dir.file("no/such/dir/cut.raw");
    // Equal times satisfy the order check and are refused because both ends fall on the same
    // place. A time outside the recording is refused before the announcement, the other cases
    // after it.
    const std::vector<Case> cases = {
        {t1, t1, cut, {"There is no data in the interval."}, true},
        {t2, t1, cut, {"Start time must be less than or equal to end time."}, true},
        {t1, end + 1, cut, {"No end timestamp found."}, false},
        {start - 1, t2, cut, {"No start timestamp found."}, false},
        {t1, t2, missingDir, {"Failed to open output file: " + missingDir + "."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors.front());
        testing::LogCapture log;
        EXPECT_FALSE(reader->extractEventData(c.from, c.to, c.path));
        EXPECT_EQ(errorsOf(log), c.errors);
        const std::string announcement =
            "extract event start time: " + std::to_string(c.from) + ", end time: " + std::to_string(c.to);
        EXPECT_EQ(log.count(2, announcement), c.announced ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

TEST_F(Cutting, ShortReadAndFailedWriteThrow) {
    EXPECT_THROW(
        {
            try {
                // /dev/full can be opened, but writes to it fail for lack of space. The inner
                // catch checks the text and rethrows, so that EXPECT_THROW still sees the
                // exception.
                reader->extractEventData(t1, t2, "/dev/full");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Failed to write the expected number of bytes to the output file.");
                throw;
            }
        },
        std::runtime_error);
    // A source cut short under the reader: the seek to the last time starts from the bookmark
    // before it, past the new end, and finds the end of the data there.
    const auto lastBoundary = std::prev(bookmarks.end(), 2);
    std::filesystem::resize_file(raw, lastBoundary->second.filePosition - 10);
    EXPECT_THROW(
        {
            try {
                // The reader loaded its bookmarks before the file shrank, so it still accepts the
                // last key as an end time.
                reader->extractEventData(t1, bookmarks.rbegin()->first, cut);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Failed to read the expected number of bytes from the input file.");
                throw;
            }
        },
        std::runtime_error);
}

// Events in 16 x 16 blocks: ON, OFF, ON then OFF, OFF then ON; some outside a 640 x 480 sensor.
std::vector<Event2D> blockEvents(uint64_t t) {
    std::vector<Event2D> events;
    // Gives all 256 events of a block one time. The corners of the blocks inside the picture are
    // multiples of 16, the H.264 macroblock size, so each block fills a macroblock of its own.
    auto block = [&](uint16_t x0, uint16_t y0, uint8_t polarity, uint64_t time) {
        for (uint16_t y = y0; y < y0 + 16; ++y) {
            for (uint16_t x = x0; x < x0 + 16; ++x) events.push_back(Event2D{x, y, polarity, time});
        }
    };
    block(96, 96, 1, t);
    block(192, 96, 0, t);
    block(288, 96, 1, t);
    block(384, 96, 0, t);
    block(288, 96, 0, t + 10);
    block(384, 96, 1, t + 10);
    block(700, 100, 1, t + 20);  // x past the sensor: would land on row 101 if wrapped
    block(96, 500, 1, t + 20);   // y past the sensor
    return events;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override { ORVANE_REQUIRE_MEDIA_TOOLS(); }

    std::unique_ptr<RawFileReader> load(const DvsFileInfo& info, const std::vector<Event2D>& events) {
        testing::recordEvents(info, events).write(raw);
        return testing::loadReader(raw);
    }

    TempDir dir;
    const std::string raw = dir.file("rec.raw");
    const std::string video = dir.file("events.mp4");
    static constexpr uint64_t kStart = 10'000'000;
    // One video frame covers this many microseconds, which makes about 30 frames a second.
    static constexpr uint64_t kPeriod = 33'333;
};

TEST_F(Export, OneKeyFramePerWindowWithEventsAtAutomaticTimes) {
    std::vector<Event2D> events;
    // Windows 2 and 5 stay empty, and 6 lies past the end of the first export.
    for (uint64_t window : {0, 1, 3, 4, 6}) {
        for (uint16_t i = 0; i < 50; ++i) events.push_back(Event2D{i, i, 1, kStart + window * kPeriod + 100 + i});
    }
    DvsFileInfo info;
    info.dvsStartTimestamp = kStart;
    const auto reader = load(info, events);
    testing::LogCapture log;
    ASSERT_TRUE(reader->exportEventDataToVideo(kStart, kStart + 5 * kPeriod, video));
    EXPECT_EQ(log.count(2, "Exporting event data to video..."), 1u);
    auto probed = testing::probeVideo(video);
    ASSERT_TRUE(probed.ok);
    EXPECT_EQ(probed.codec, "h264");
    EXPECT_EQ(probed.width, 1280);
    EXPECT_EQ(probed.height, 720);
    EXPECT_EQ(probed.timeBase, "1/1000000");
    // Frame times count the frames written, not the windows: window 3 comes third and gets 66'666,
    // though it starts 99'999 after kStart.
    EXPECT_EQ(probed.pts, (std::vector<int64_t>{0, 33333, 66666, 99999}));
    EXPECT_EQ(probed.keyFrames, std::vector<bool>(4, true));

    // A second export makes a new converter: its times start at 0 again. Past the file's end
    // the windows hold nothing.
    ASSERT_TRUE(reader->exportEventDataToVideo(kStart + 6 * kPeriod, ~0ul, dir.file("again.mp4")));
    probed = testing::probeVideo(dir.file("again.mp4"));
    // Window 6 alone has events left. An end time beyond the recording is accepted here, whereas
    // extractEventData refuses it.
    EXPECT_EQ(probed.pts, (std::vector<int64_t>{0}));
}

TEST_F(Export, PictureColoursOnDecodedPixels) {
    DvsFileInfo info;
    info.width = 640;
    info.height = 480;
    info.dvsStartTimestamp = kStart;
    const auto reader = load(info, blockEvents(kStart + 1000));
    ASSERT_TRUE(reader->exportEventDataToVideo(kStart, kStart + kPeriod, video));
    const auto bgr = testing::decodeToBgr(video);
    ASSERT_EQ(bgr.size(), 640u * 480 * 3);
    // Rows follow one another without padding, three bytes a pixel; the size check above keeps the
    // indexes used below in range.
    auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
        return std::vector<int>{bgr[at], bgr[at + 1], bgr[at + 2]};
    };
    // The expected colours are greys, so one value serves for the three channels; the tolerance of
    // 6 leaves room for lossy coding.
    auto expectNear = [&](int x, int y, int value) {
        for (int channel : pixel(x, y)) EXPECT_NEAR(channel, value, 6) << x << "," << y;
    };
    expectNear(104, 104, 255);  // ON
    expectNear(200, 104, 0);    // OFF
    expectNear(296, 104, 0);    // ON, then OFF: the later event
    expectNear(392, 104, 255);  // OFF, then ON
    expectNear(20, 20, 112);    // no event
    // Pixel (704, 107) of the outside block would land here, since 107 * 640 + 704 = 108 * 640 +
    // 64.
    expectNear(64, 108, 112);   // where an unchecked x of 700 would have wrapped to
    expectNear(600, 400, 112);
}

TEST_F(Export, IntervalWithoutEventsGivesAVideoWithoutFrames) {
    DvsFileInfo info;
    info.dvsStartTimestamp = kStart;
    const auto reader = load(info, {Event2D{1, 1, 1, kStart + 10}, Event2D{2, 2, 0, kStart + 900'000}});
    ASSERT_TRUE(reader->exportEventDataToVideo(kStart + 100'000, kStart + 400'000, video));
    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_EQ(testing::countPackets(video), 0);
}

// Files of this process stop growing past `bytes` while it lives, as on a full disk: writes beyond
// it fail (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    // The signal is ignored before the limit goes down, because its default action ends the
    // process; with it ignored, an oversized write fails with an error.
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        // Lowering just the soft limit lets the destructor raise it again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so there's no moment when it applies with the old handler in
        // place.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit saved_{};
    void (*handler_)(int);
};

// An output that cannot be made or finished fails the export with the converter's reason.
TEST_F(Export, OutputThatCannotBeMadeOrFinishedFailsTheExport) {
    std::vector<Event2D> events;
    for (uint64_t window = 0; window < 20; ++window) {
        for (uint16_t i = 0; i < 500; ++i) events.push_back(Event2D{i, i, 1, kStart + window * kPeriod + i});
    }
    DvsFileInfo info;
    info.dvsStartTimestamp = kStart;
    const auto reader = load(info, events);
    const std::string missingDir = dir.file("no/such/dir/events.mp4");
    struct Case {
        std::string path;
        rlim_t sizeLimit;  // 0: none
        std::string reason;
    };
    const std::vector<Case> cases = {
        {missingDir, 0, "Could not open output file: " + missingDir},
        {"/dev/full", 0, "Failed to write video header."},
        // Room for the start of the file only: the frames and the trailer do not fit.
        {dir.file("short.mp4"), 4096, "Failed to finish the output file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::LogCapture log;
        {
            // The inner block lifts the limit before the log is checked, since it applies to the
            // whole process and would also hit test output sent to a file.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit != 0) limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            EXPECT_FALSE(reader->exportEventDataToVideo(kStart, kStart + 20 * kPeriod, c.path));
        }
        EXPECT_EQ(log.count(4, c.reason), 1u) << ::testing::PrintToString(log.messages(4));
    }
    EXPECT_FALSE(std::filesystem::exists(missingDir));
    // The same reader exports again once the output can be written.
    EXPECT_TRUE(reader->exportEventDataToVideo(kStart, kStart + 20 * kPeriod, video));
    // One packet for each of the 20 windows, which all hold events.
    EXPECT_EQ(testing::countPackets(video), 20);
}

TEST_F(Export, ConverterThatCannotStartFailsTheExport) {
    DvsFileInfo info;
    // A picture of no size keeps the converter from starting, so the export ends before an output
    // file exists.
    info.width = 0;
    info.height = 0;
    const auto reader = load(info, {Event2D{1, 1, 1, kStart}});
    testing::LogCapture log;
    EXPECT_FALSE(reader->exportEventDataToVideo(kStart, kStart + kPeriod, video));
    EXPECT_EQ(log.count(4, "Video converter initialization failed, please confirm that the input file is correct."),
              1u);
    EXPECT_FALSE(std::filesystem::exists(video));
}

}  // namespace
}  // namespace orvane
