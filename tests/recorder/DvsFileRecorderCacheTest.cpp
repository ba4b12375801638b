// Cache mode: the ring of cache files, what a recording keeps, and the merge into the output
// file. Time is the test's clock; each fed buffer is waited for until the cache thread has read
// the clock for it, so every file change happens at a known time.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "RecorderTestUtil.h"
#include "orvane/DvsFileRecorder.h"

namespace orvane {
namespace {

using namespace recordertest;

constexpr uint64_t kSecond = 1000000;
// Logged on each change to another cache file, followed by the path of the file just opened. The
// first file of a cache loop is announced by "Start save cache file: " instead.
const std::string kChange = "A frame of cache file was saved: ";

// A cache file that has been open for a second is closed by the next buffer, which still goes into
// it. With cache time 3 the indices run 0, 1, 2, 0, and an old file is deleted before its name is
// used again. A recording takes the files listed at its start and all later ones.
class CacheRecording : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(cacheDir);
        recorder->registerTimeStampProvider(clock.provider());
        recorder->setDvsFileInfo(info);
    }

    std::string cacheFile(uint32_t index, const std::string& dir) const {
        // Index 2 gives SN1_2orvane.raw.tmp, the serial number coming first.
        return dir + "/SN1_" + std::to_string(index) + "orvane.raw.tmp";
    }
    std::string cacheFile(uint32_t index) const { return cacheFile(index, cacheDir); }
    std::vector<std::string> cacheFiles(std::initializer_list<uint32_t> indices) const {
        std::vector<std::string> paths;
        for (uint32_t index : indices) paths.push_back(cacheFile(index));
        return paths;
    }

    // Sets the clock, hands the recorder one buffer of just over 1 MiB and waits until the
    // cache thread has read the clock for it; when `logged` is given, also until the cache thread
    // has logged one more message with that prefix (a file opened or changed).
    Bytes feed(uint64_t micros, const std::string& logged = "") {
        clock.now = micros;
        // The seed changes both size and content, so a lost, repeated or misplaced buffer shows up
        // in the comparison of the files.
        ++seed;
        Bytes data = pattern(kMiB + seed, seed);
        // Both counts are taken before the data is handed over, since the cache thread may react
        // at once.
        const size_t reads = clock.calls + 1;
        const size_t messages = logged.empty() ? 0 : log.after(logged).size() + 1;
        recorder->addDvsData(data);
        EXPECT_TRUE(waitUntil([&] { return clock.calls >= reads; }));
        // Reading the clock comes before the file change, so only the log message proves that the
        // change is done.
        if (!logged.empty()) waitForLog(logged, messages);
        return data;
    }
    // A buffer that ends the open cache file.
    Bytes feedChange(uint64_t micros) { return feed(micros, kChange); }
    // Bytes that stay in the current buffer until a stop hands them over.
    Bytes addPartial() {
        ++seed;
        Bytes data = pattern(100 + seed, seed);
        recorder->addDvsData(data);
        return data;
    }
    // setFileCacheTime waits for a running merge; while caching it changes only the directory.
    void waitForMerge() { recorder->setFileCacheTime(3, cacheDir); }
    // Until `count` messages with `prefix` were logged: the cache thread has finished with a buffer
    // once it logged its file change.
    void waitForLog(const std::string& prefix, size_t count) {
        // At least count, because the cache thread may log more before the condition is tested
        // again.
        EXPECT_TRUE(waitUntil([&] { return log.after(prefix).size() >= count; })) << prefix;
    }

    TempDir root;
    std::string cacheDir = root.file("cache");
    std::string output = root.file("out.raw");
    TestClock clock;
    RecordedLog log;
    DvsFileInfo info = makeInfo();
    uint32_t seed = 0;
    // The last member, so it is destroyed first and its cache thread ends while the clock, the log
    // and the directory still exist.
    std::unique_ptr<DvsFileRecorder> recorder = std::make_unique<DvsFileRecorder>();
};

TEST_F(CacheRecording, SerialNumberCannotLeadTheCacheFilesOutOfTheirDirectory) {
    DvsFileInfo odd = makeInfo();
    odd.serialNumber = "../SN\n1";
    // Replaces the info from SetUp and must come before caching begins, because the file names are
    // made from it.
    recorder->setDvsFileInfo(odd);
    recorder->setFileCacheTime(3, cacheDir);
    feed(0, "Start save cache file: ");
    // The slash and the line break each became an underscore, so the name stays a single path
    // component.
    EXPECT_TRUE(std::filesystem::exists(cacheDir + "/.._SN_1_0orvane.raw.tmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);  // only the cache folder
}

TEST_F(CacheRecording, RingReusesItsNamesAndAStopWithoutRecordingMergesNowhere) {
    recorder->setFileCacheTime(3, cacheDir);
    EXPECT_TRUE(recorder->isRecording());
    feed(0);
    feedChange(1 * kSecond);
    Bytes b3 = feedChange(2 * kSecond);
    // Three files fit the cache time of 3, so nothing is deleted until the fourth is opened.
    EXPECT_TRUE(log.after("Delete unused buffer: ").empty());
    Bytes b4 = feedChange(3 * kSecond);

    EXPECT_EQ(log.after("Start save cache file: "), cacheFiles({0}));
    EXPECT_EQ(log.after(kChange), cacheFiles({1, 2, 0}));
    EXPECT_EQ(log.after("Delete unused buffer: "), cacheFiles({0}));
    // The first two buffers were in the old file 0 and went with it; the third closed file 1 and
    // the fourth file 2.
    EXPECT_EQ(readText(cacheFile(1)), text(b3));
    EXPECT_EQ(readText(cacheFile(2)), text(b4));

    ASSERT_TRUE(recorder->stopRecording());
    waitForMerge();
    // The merge goes from the oldest file to the open one. Without a recording it only deletes
    // them.
    EXPECT_EQ(log.after("app file: "), cacheFiles({1, 2, 0}));
    EXPECT_TRUE(std::filesystem::is_empty(cacheDir));
    EXPECT_FALSE(std::filesystem::exists(output));
    // Caching started again from index 0.
    EXPECT_TRUE(recorder->isRecording());
    // The next buffer waits for the second cache loop, so that it is counted as that loop's first.
    EXPECT_TRUE(waitUntil([&] { return log.count("Start cache loop") == 2; }));
    feed(10 * kSecond, "Start save cache file: ");
    EXPECT_EQ(log.after("Start save cache file: "), cacheFiles({0, 0}));
}

TEST_F(CacheRecording, RecordingKeepsTheListedFilesAndEveryLaterOne) {
    recorder->setFileCacheTime(3, cacheDir);
    std::vector<Bytes> fed;
    fed.push_back(feed(0));
    // Buffers 0 and 1 go into file 0, 2 into file 1, 3 into file 2 and 4 into the new file 0.
    for (uint64_t t = 1; t < 5; ++t) fed.push_back(feedChange(t * kSecond));
    // File 1 is open; the ring lists 2, 0, 1, and file 2 holds the fourth buffer.
    ASSERT_TRUE(recorder->startRecording(output, info));
    // The output exists at once but stays empty; the header is written by the merge, which knows
    // the time of the oldest file.
    EXPECT_EQ(fileSize(output), 0u);
    for (uint64_t t = 5; t < 8; ++t) fed.push_back(feedChange(t * kSecond));
    Bytes partial = addPartial();
    ASSERT_TRUE(recorder->stopRecording());
    // Destroying the recorder waits for the merge, so the output is complete when it is read.
    recorder.reset();

    // The next index jumps past the ring: open file 1 plus cache time 3 plus 1. Going on with 2
    // would overwrite a listed file.
    EXPECT_EQ(log.after("Save cache file num: "), std::vector<std::string>{"5"});
    EXPECT_EQ(log.after("app file: "), cacheFiles({2, 0, 1, 5, 6, 7}));
    EXPECT_EQ(readText(output),
              headerAt(info, 2 * kSecond) + concat({&fed[3], &fed[4], &fed[5], &fed[6], &fed[7], &partial}));
    EXPECT_TRUE(std::filesystem::is_empty(cacheDir));
}

TEST_F(CacheRecording, RecordingStartedInTheLastRingFileNeedsNoJump) {
    recorder->setFileCacheTime(3, cacheDir);
    std::vector<Bytes> fed;
    fed.push_back(feed(0));
    for (uint64_t t = 1; t < 3; ++t) fed.push_back(feedChange(t * kSecond));
    ASSERT_TRUE(recorder->startRecording(output, info));
    for (uint64_t t = 3; t < 5; ++t) fed.push_back(feedChange(t * kSecond));
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();

    // File 2 is open at the start, so the next index, 3, is already outside the ring and collides
    // with nothing.
    EXPECT_TRUE(log.after("Save cache file num: ").empty());
    // File 4 was opened by the change at 4 s and holds no data, but it is still listed and merged.
    EXPECT_EQ(log.after("app file: "), cacheFiles({0, 1, 2, 3, 4}));
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&fed[0], &fed[1], &fed[2], &fed[3], &fed[4]}));
}

TEST_F(CacheRecording, CacheTimeOfOneReusesOneNameUntilARecordingStarts) {
    recorder->setFileCacheTime(1, cacheDir);
    feed(0);
    feedChange(1 * kSecond);
    feedChange(2 * kSecond);
    EXPECT_EQ(log.after("Delete unused buffer: "), cacheFiles({0, 0}));
    // Half a second after the file was opened, so this buffer stays in it and becomes the first
    // one kept.
    Bytes inStartFile = feed(2 * kSecond + 500000);
    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes b5 = feedChange(3 * kSecond);
    Bytes b6 = feedChange(4 * kSecond);
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();

    EXPECT_TRUE(log.after("Save cache file num: ").empty());
    // With a cache time of 1 the following index is 1, which no listed file uses, so no jump is
    // needed.
    EXPECT_EQ(log.after("app file: "), cacheFiles({0, 1, 2}));
    EXPECT_EQ(readText(output), headerAt(info, 2 * kSecond) + concat({&inStartFile, &b5, &b6}));
}

TEST_F(CacheRecording, ClockGoingBackwardsEndsTheFileAtOnce) {
    recorder->setFileCacheTime(3, cacheDir);
    feed(5 * kSecond);
    // File 0 was opened at 5 s, so an elapsed time counted from there would be negative; the file
    // ends here instead.
    feedChange(1 * kSecond);
    EXPECT_EQ(log.after(kChange), cacheFiles({1}));
    // File 1 counts from 1 s, not from 5 s: this buffer at 1.5 s stays in it, and the one at 3 s
    // closes it.
    feed(1 * kSecond + 500000);
    feedChange(3 * kSecond);
    ASSERT_TRUE(recorder->stopRecording());
    waitForMerge();
    EXPECT_EQ(log.after(kChange), cacheFiles({1, 2}));
}

// A camera clock that still reads 0 (no event decoded yet) must not reopen the first file.
TEST_F(CacheRecording, ClockAtZeroKeepsFillingTheFirstFile) {
    recorder->setFileCacheTime(3, cacheDir);
    Bytes b1 = feed(0);
    // The time still reads 0, so nothing has elapsed and the buffer joins the first one in file 0.
    Bytes b2 = feed(0);
    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes b3 = feed(0);
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();

    EXPECT_EQ(log.after("Start save cache file: "), cacheFiles({0}));
    EXPECT_EQ(log.after("app file: "), cacheFiles({0}));
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&b1, &b2, &b3}));
}

// After a wrap the open file is 0 and 1 is listed; the drain after the stop changes files once
// more, and that new file must not take the listed name 1.
TEST_F(CacheRecording, LastDrainOpensOneMoreFileWithAFreshName) {
    recorder->setFileCacheTime(3, cacheDir);
    std::vector<Bytes> fed;
    fed.push_back(feed(0));
    for (uint64_t t = 1; t < 4; ++t) fed.push_back(feedChange(t * kSecond));
    fed.push_back(feed(3 * kSecond + 500000));
    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes partial = addPartial();
    // The clock is set directly because no buffer is fed here: the stop hands over the partial
    // one, and 1.5 s after file 0 was opened that causes one more change.
    clock.now = 4 * kSecond + 500000;
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();

    EXPECT_EQ(log.after("Save cache file num: "), std::vector<std::string>{"4"});
    // File 4 is open index 0 plus 3 plus 1. It is empty, because the partial bytes went into file
    // 0 before the change.
    EXPECT_EQ(log.after("app file: "), cacheFiles({1, 2, 0, 4}));
    EXPECT_EQ(readText(output), headerAt(info, 1 * kSecond) + concat({&fed[2], &fed[3], &fed[4], &partial}));
    EXPECT_TRUE(std::filesystem::is_empty(cacheDir));
}

TEST_F(CacheRecording, MissingCacheDirectoryLeavesOnlyTheHeader) {
    const std::string missing = root.file("missing");
    recorder->setFileCacheTime(3, missing);
    feed(0);
    feedChange(1 * kSecond);
    ASSERT_TRUE(recorder->startRecording(output, info));
    feedChange(2 * kSecond);
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();

    // The ring counts on although no file could be opened, and the recording still jumps from 1 to
    // 5.
    const std::vector<std::string> listed{cacheFile(0, missing), cacheFile(1, missing), cacheFile(5, missing)};
    EXPECT_EQ(log.after("app file: "), listed);
    EXPECT_EQ(log.after("Error deleting file: "), listed);
    // The header takes its time from the list of files, so it is written even though none of them
    // can be read.
    EXPECT_EQ(readText(output), headerAt(info, 0));
}

TEST_F(CacheRecording, StopBeforeAnyDataClosesAnEmptyFileAndCachesAgain) {
    recorder->setFileCacheTime(3, cacheDir);
    ASSERT_TRUE(recorder->startRecording(output, info));
    ASSERT_TRUE(recorder->stopRecording());
    waitForMerge();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(waitUntil([&] { return log.count("Start cache loop") == 2; }));
    EXPECT_TRUE(std::filesystem::exists(output));
    // No cache file was ever opened, so there is no start time and not even a header is written.
    EXPECT_EQ(fileSize(output), 0u);
}

TEST_F(CacheRecording, NewDirectoryWhileCachingKeepsTheCount) {
    recorder->setFileCacheTime(3, cacheDir);
    // Waiting for the message makes sure that file 0 was opened in the old directory before the
    // directory changes.
    feed(0, "Start save cache file: ");
    const std::string other = root.file("other");
    std::filesystem::create_directories(other);
    recorder->setFileCacheTime(5, other);
    for (uint64_t t = 1; t < 4; ++t) feedChange(t * kSecond);

    EXPECT_EQ(log.after("Start save cache file: "), cacheFiles({0}));
    // Each file keeps the path it was opened with, so the deletion finds file 0 in the old
    // directory.
    EXPECT_EQ(log.after("Delete unused buffer: "), cacheFiles({0}));
    const std::vector<std::string> inOther{cacheFile(1, other), cacheFile(2, other), cacheFile(0, other)};
    // Index 0 follows 2, so the count is still 3; with 5 the third change would have opened index
    // 3.
    EXPECT_EQ(log.after(kChange), inOther);
}

TEST_F(CacheRecording, CacheOffThenDirectRecordingThenCacheOnAgain) {
    recorder->setFileCacheTime(3, cacheDir);
    Bytes b1 = feed(0);
    Bytes b2 = feedChange(1 * kSecond);
    Bytes partial = addPartial();
    // A cache time of 0 ends the cache loop, and the call returns only after the thread has
    // written its last bytes.
    recorder->setFileCacheTime(0, cacheDir);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(log.count("End cache loop"), 1u);
    // The cache thread wrote the last bytes into its open file; nothing was merged or deleted.
    EXPECT_EQ(readText(cacheFile(0)), concat({&b1, &b2}));
    EXPECT_EQ(readText(cacheFile(1)), text(partial));
    EXPECT_TRUE(log.after("app file: ").empty());

    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes direct = addPartial();
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_EQ(readText(output), headerAt(info, 42) + text(direct));

    Bytes stale = addPartial();
    recorder->setFileCacheTime(3, cacheDir);
    ASSERT_TRUE(waitUntil([&] { return log.count("Start cache loop") == 2; }));
    // Starting the cache removes files 0 and 1, which the first loop had left behind.
    EXPECT_TRUE(std::filesystem::is_empty(cacheDir));
    Bytes c1 = feed(20 * kSecond);
    Bytes c2 = feedChange(21 * kSecond);
    // The bytes added while neither a recording nor the cache was running do not appear in front
    // of the first new buffer.
    EXPECT_EQ(readText(cacheFile(0)), concat({&c1, &c2}));
}

TEST_F(CacheRecording, CacheTimeCannotChangeDuringACacheRecording) {
    recorder->setFileCacheTime(3, cacheDir);
    Bytes b1 = feed(0);
    ASSERT_TRUE(recorder->startRecording(output, info));
    const std::string other = root.file("other");
    // Both calls are refused and logged, whether they would switch the cache off or alter it.
    recorder->setFileCacheTime(0, other);
    recorder->setFileCacheTime(5, other);
    EXPECT_TRUE(recorder->isRecording());
    Bytes b2 = feedChange(1 * kSecond);
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();

    EXPECT_EQ(log.count("The cache time cannot change while a recording runs."), 2u);
    // Index 4 is 0 plus the old cache time 3 plus 1, and it lies in the old directory, so neither
    // new value was taken.
    EXPECT_EQ(log.after(kChange), cacheFiles({4}));
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&b1, &b2}));
}

// Without a clock no event time passes: the cache keeps one file and a recording holds it all.
TEST_F(CacheRecording, WithoutAClockEverythingStaysInTheFirstFile) {
    // A recorder of its own, because the one in the fixture already has a clock. feed() cannot be
    // used either, as it waits for clock reads.
    DvsFileRecorder bare;
    bare.setDvsFileInfo(info);
    bare.setFileCacheTime(3, cacheDir);
    Bytes b1 = pattern(kMiB + 1, 900);
    Bytes b2 = pattern(kMiB + 2, 901);
    Bytes b3 = pattern(10, 902);
    bare.addDvsData(b1);
    ASSERT_TRUE(bare.startRecording(output, info));
    bare.addDvsData(b2);
    bare.addDvsData(b3);
    ASSERT_TRUE(bare.stopRecording());
    // Waits for the merge and then ends the cache, so the output is complete although the recorder
    // is still alive.
    bare.setFileCacheTime(0, cacheDir);

    EXPECT_EQ(log.after("Start save cache file: "), cacheFiles({0}));
    EXPECT_TRUE(log.after(kChange).empty());
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&b1, &b2, &b3}));
}

TEST_F(CacheRecording, StartStopAndCacheTimeWaitDuringAMerge) {
    recorder->setFileCacheTime(3, cacheDir);
    Bytes b1 = feed(0);
    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes b2 = feedChange(1 * kSecond);
    // Set before the stop, so the merge is caught at its first file and stays there until
    // release().
    log.hold("app file: ");
    ASSERT_TRUE(recorder->stopRecording());
    ASSERT_TRUE(log.waitHeld());

    const std::string refused = root.file("refused.raw");
    // While the merge runs, a start is refused before its output file is created, and a second
    // stop fails too.
    EXPECT_FALSE(recorder->startRecording(refused, info));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_FALSE(recorder->stopRecording());
    EXPECT_FALSE(recorder->isRecording());

    const std::string other = root.file("other");
    std::filesystem::create_directories(other);
    std::atomic<bool> returned{false};
    // The call blocks until the merge is over, so it needs a thread of its own.
    std::thread setter([&] {
        recorder->setFileCacheTime(5, other);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    // Must come before the join: the setter waits for the merge, and the merge waits for this.
    log.release();
    setter.join();
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&b1, &b2}));

    // The merge restarted caching with the old count; only the directory is new.
    feed(10 * kSecond);
    for (uint64_t t = 11; t < 14; ++t) feedChange(t * kSecond);
    EXPECT_EQ(log.after("Start save cache file: ").back(), cacheFile(0, other));
    // The change at 13 s went back to index 0, which happens only with the old count of 3; with 5
    // nothing would have been deleted yet.
    EXPECT_EQ(log.after("Delete unused buffer: "), std::vector<std::string>{cacheFile(0, other)});
}

TEST_F(CacheRecording, DestroyingTheRecorderMergesARunningRecording) {
    recorder->setFileCacheTime(2, cacheDir);
    Bytes b1 = feed(0);
    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes b2 = feedChange(1 * kSecond);
    Bytes partial = addPartial();
    // No stop was called: the destructor ends the recording itself, hands over the partial buffer
    // and merges before it returns.
    recorder.reset();
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&b1, &b2, &partial}));
    EXPECT_TRUE(std::filesystem::is_empty(cacheDir));
}

TEST_F(CacheRecording, SecondRecordingAfterTheMergeStartsFromTheNewCache) {
    recorder->setFileCacheTime(3, cacheDir);
    Bytes b1 = feed(0);
    ASSERT_TRUE(recorder->startRecording(output, info));
    Bytes b2 = feedChange(1 * kSecond);
    ASSERT_TRUE(recorder->stopRecording());
    waitForMerge();

    const std::string second = root.file("second.raw");
    // Started before the new cache has any file, so the header takes the time of the first one,
    // opened at 5 s.
    ASSERT_TRUE(recorder->startRecording(second, info));
    Bytes c1 = feed(5 * kSecond);
    Bytes c2 = feedChange(6 * kSecond);
    Bytes partial = addPartial();
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();
    EXPECT_EQ(readText(output), headerAt(info, 0) + concat({&b1, &b2}));
    EXPECT_EQ(readText(second), headerAt(info, 5 * kSecond) + concat({&c1, &c2, &partial}));
}

// The camera-loop thread feeds device-sized buffers while the clock runs; every byte handed
// over during the recording reaches the merged file once, in order.
TEST_F(CacheRecording, ConcurrentFeedIsMergedExactly) {
    recorder->setFileCacheTime(2, cacheDir);
    ASSERT_TRUE(recorder->startRecording(output, info));
    std::string expected;
    std::thread camera([&] {
        for (uint32_t i = 0; i < 150; ++i) {
            // 150 steps of 0.1 s make 15 s, enough for several file changes at one per second.
            clock.now += 100000;
            // Sizes run from 1 byte up to 256 KiB, so buffers end at uneven places: i = 0 gives 1,
            // i = 1 gives 7920 and i = 34 gives 7103.
            Bytes buffer = pattern(1 + (i * 7919) % (256 * 1024), 500 + i);
            if (recorder->isRecording()) recorder->addDvsData(buffer);
            expected += text(buffer);
        }
    });
    // After the join all buffers have been handed over, and expected, which only that thread
    // wrote, can be read without a lock.
    camera.join();
    ASSERT_TRUE(recorder->stopRecording());
    recorder.reset();
    const std::string written = readText(output);
    const std::string endMarker = "% end\n";
    // The header's time depends on when the cache thread read the clock, so the header is skipped
    // and only the data behind it is compared.
    const size_t body = written.find(endMarker);
    ASSERT_NE(body, std::string::npos);
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(written.substr(body + endMarker.size()) == expected);
    // Shows that the data really went through several cache files and was joined from them.
    EXPECT_GT(log.after(kChange).size(), 3u);
}

}  // namespace
}  // namespace orvane
