// Direct recording: the file is the header followed by exactly the bytes handed over, in order.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "LogCapture.h"
#include "RecorderTestUtil.h"
#include "orvane/DvsFileRecorder.h"

namespace orvane {
namespace {

using namespace recordertest;

class DirectRecording : public ::testing::Test {
protected:
    // The provider lambda points into clock, so the clock has to outlive the recorder; the member
    // order below sees to that.
    void SetUp() override { recorder->registerTimeStampProvider(clock.provider()); }

    // Built from info as it is at the moment of the call, so a test that changes info after a
    // start changes what this expects too.
    std::string header() { return generateDvsFileHeader(info); }
    // Polls while the recording is still running, so reaching the size proves that the writer put
    // the bytes in the file without a stop to flush them. A file that does not exist yet counts as
    // size 0.
    void waitForSize(const std::string& path, uintmax_t size) {
        EXPECT_TRUE(waitUntil([&] { return fileSize(path) == size; })) << "size " << fileSize(path);
    }

    TempDir dir;
    TestClock clock;
    testing::LogCapture log;
    DvsFileInfo info = makeInfo();
    std::string path = dir.file("out.raw");
    // Declared last and so destroyed first: a recorder that is still running finishes while the
    // clock, the log and the directory are alive.
    std::unique_ptr<DvsFileRecorder> recorder = std::make_unique<DvsFileRecorder>();
};

// The two halves add up to 524288 + 524288 = 1048576 bytes, exactly the limit, and must stay in
// memory. The single byte after them goes past it and takes all three out together. The 10 bytes
// of tail stay below the limit and reach the file only through the stop.
TEST_F(DirectRecording, HandsOverOnlyBuffersOfMoreThanOneMiB) {
    ASSERT_TRUE(recorder->startRecording(path, info));
    Bytes half1 = pattern(kMiB / 2, 1);
    Bytes half2 = pattern(kMiB / 2, 2);
    Bytes one = pattern(1, 3);
    Bytes tail = pattern(10, 4);
    recorder->addDvsData(half1);
    recorder->addDvsData(half2);
    recorder->addDvsData(one);
    // Reached before the stop only if exactly 1 MiB stayed put and the next byte handed all over.
    waitForSize(path, header().size() + kMiB + 1);
    recorder->addDvsData(tail);
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(path), header() + concat({&half1, &half2, &one, &tail}));
}

TEST_F(DirectRecording, OneLargeBufferIsHandedOverAtOnce) {
    ASSERT_TRUE(recorder->startRecording(path, info));
    Bytes big = pattern(3 * kMiB, 5);
    recorder->addDvsData(big);
    waitForSize(path, header().size() + big.size());
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(path), header() + text(big));
}

// The 100 bytes of partial never reach the limit, so the stop has to write them itself, and only
// after the full buffer that the writer may still be busy with. Ten rounds on one recorder vary
// the timing and show that it can be started again.
TEST_F(DirectRecording, StopRightAfterAHandOverKeepsBothBuffersInOrder) {
    for (uint32_t round = 0; round < 10; ++round) {
        const std::string file = dir.file("round" + std::to_string(round) + ".raw");
        ASSERT_TRUE(recorder->startRecording(file, info));
        Bytes full = pattern(kMiB + 1, 10 + round);
        Bytes partial = pattern(100, 50 + round);
        recorder->addDvsData(full);
        recorder->addDvsData(partial);
        ASSERT_TRUE(recorder->stopRecording());
        ASSERT_EQ(readText(file), header() + concat({&full, &partial})) << "round " << round;
    }
}

TEST_F(DirectRecording, RecordingWithoutDataHoldsOnlyTheHeaderAndLogsItsTimes) {
    // The start line logs the timestamp from info, 42, while the stop line asks the provider, so
    // the two expected times differ.
    clock.now = 777;
    ASSERT_TRUE(recorder->startRecording(path, info));
    EXPECT_TRUE(recorder->isRecording());
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(readText(path), header());
    EXPECT_EQ(log.count(2, "Start recording file ts: 42"), 1u);
    EXPECT_EQ(log.count(2, "Stop recording file ts: 777"), 1u);
    for (const auto& record : log.records()) {
        EXPECT_EQ(testing::LogCapture::stem(record.source), "src/FileRecorder/DvsFileRecorder");
    }
}

TEST_F(DirectRecording, StopWithoutProviderStillStops) {
    DvsFileRecorder bare;
    ASSERT_TRUE(bare.startRecording(path, info));
    ASSERT_TRUE(bare.stopRecording());
    EXPECT_EQ(readText(path), header());
    EXPECT_EQ(log.count(2, "Start recording file ts: 42"), 1u);
    // rfind with position 0 matches only at the start of the message, so npos means that it is not
    // a stop line.
    for (const auto& message : log.messages()) EXPECT_EQ(message.rfind("Stop recording", 0), std::string::npos);
}

TEST_F(DirectRecording, BytesFromAnEarlierRecordingAreNotWrittenAgain) {
    const std::string first = dir.file("first.raw");
    ASSERT_TRUE(recorder->startRecording(first, info));
    Bytes a = pattern(kMiB + 300, 20);
    recorder->addDvsData(a);
    ASSERT_TRUE(recorder->stopRecording());

    // Late bytes after the stop: a queued buffer with no writer and a partial current buffer.
    Bytes staleFull = pattern(2 * kMiB, 21);
    Bytes stalePartial = pattern(100, 22);
    recorder->addDvsData(staleFull);
    recorder->addDvsData(stalePartial);

    // From here on header() yields timestamp 99, which is why the first file is compared against
    // headerAt with its old 42.
    info.dvsStartTimestamp = 99;
    ASSERT_TRUE(recorder->startRecording(path, info));
    // Larger than 1 MiB, so the new recording goes through a hand-over as well as the final flush;
    // a stale block left in either place would show up in the file.
    Bytes b = pattern(kMiB + 7, 23);
    recorder->addDvsData(b);
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(first), headerAt(info, 42) + text(a));
    EXPECT_EQ(readText(path), header() + text(b));
}

TEST_F(DirectRecording, SecondStartIsRefusedAndLeavesTheRecordingAlone) {
    ASSERT_TRUE(recorder->startRecording(path, info));
    Bytes a = pattern(kMiB + 1, 30);
    recorder->addDvsData(a);
    // A different timestamp, so a refused start that still replaced the header data would not
    // match header(), which keeps 42.
    DvsFileInfo other = info;
    other.dvsStartTimestamp = 5;
    EXPECT_FALSE(recorder->startRecording(dir.file("second.raw"), other));
    EXPECT_FALSE(std::filesystem::exists(dir.file("second.raw")));
    Bytes b = pattern(1000, 31);
    recorder->addDvsData(b);
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(path), header() + concat({&a, &b}));
}

TEST_F(DirectRecording, DestroyingTheRecorderCompletesTheFile) {
    ASSERT_TRUE(recorder->startRecording(path, info));
    Bytes a = pattern(2 * kMiB + 5, 40);
    Bytes b = pattern(333, 41);
    recorder->addDvsData(a);
    recorder->addDvsData(b);
    // No stop comes first and nothing waits afterwards: the destructor itself must write the
    // queued buffer and the 333 bytes left over before it returns.
    recorder.reset();
    EXPECT_EQ(readText(path), header() + concat({&a, &b}));
}

TEST_F(DirectRecording, OutputThatCannotBeOpenedStartsNothing) {
    // The failed start must leave the recorder idle, so that the stop is refused and a later start
    // with a usable path records normally.
    EXPECT_FALSE(recorder->startRecording(dir.file("missing/out.raw"), info));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->stopRecording());
    ASSERT_TRUE(recorder->startRecording(path, info));
    Bytes a = pattern(500, 50);
    recorder->addDvsData(a);
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(path), header() + text(a));
}

TEST_F(DirectRecording, StopWithoutARecordingIsRefused) {
    EXPECT_FALSE(recorder->stopRecording());
    ASSERT_TRUE(recorder->startRecording(path, info));
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_FALSE(recorder->stopRecording());
    // The clock was left at 0. A count of one shows that the two refused stops logged no stop
    // line.
    EXPECT_EQ(log.count(2, "Stop recording file ts: 0"), 1u);
}

TEST_F(DirectRecording, CacheTimeCannotChangeWhileRecording) {
    ASSERT_TRUE(recorder->startRecording(path, info));
    Bytes a = pattern(kMiB + 10, 60);
    recorder->addDvsData(a);
    // Both a nonzero time and zero are refused while recording, hence two warnings below; the data
    // on either side of the calls must still end up in one direct file.
    recorder->setFileCacheTime(3, dir.path());
    recorder->setFileCacheTime(0, dir.path());
    Bytes b = pattern(kMiB + 20, 61);
    recorder->addDvsData(b);
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_FALSE(recorder->isRecording());  // no cache was started
    EXPECT_EQ(readText(path), header() + concat({&a, &b}));
    EXPECT_EQ(log.count(3, "The cache time cannot change while a recording runs."), 2u);
    EXPECT_EQ(log.count("Start cache loop"), 0u);
}

// The camera-loop thread feeds buffers of device-like sizes while the writer runs.
TEST_F(DirectRecording, ConcurrentFeedIsWrittenExactly) {
    ASSERT_TRUE(recorder->startRecording(path, info));
    std::string expected = header();
    std::thread camera([&] {
        for (uint32_t i = 0; i < 200; ++i) {
            // Sizes run from 1 byte to 256 KiB: i = 0 gives 1, i = 1 gives 7920, and i = 34 wraps
            // around to 7103. The limit is therefore crossed at uneven points.
            Bytes buffer = pattern(1 + (i * 7919) % (256 * 1024), 100 + i);
            if (recorder->isRecording()) recorder->addDvsData(buffer);
            // Added even if the recorder did not take the buffer, so a skipped one makes the
            // comparison fail.
            expected += text(buffer);
        }
    });
    // The join comes before the stop so that the whole feed is in, and it makes expected readable
    // here without a lock.
    camera.join();
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(path), expected);
}

}  // namespace
}  // namespace orvane
