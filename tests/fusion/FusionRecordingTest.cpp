#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "CameraSim.h"
#include "FileContents.h"
#include "FusionSim.h"
#include "MediaTools.h"
#include "TempDir.h"
#include "orvane/ApsFileReader.h"
#include "orvane/DvsFileReader.h"

// Every test here holds the recording pools (about 1.4 GB): tests/fusion/.heavy names them, so
// that only a few run at once.

namespace orvane::testing {
namespace {

using Inspector = CorvelCameraInspector;

// The events file as the raw-file reader sees it.
struct RawRecording {
    bool loaded = false;
    DvsFileInfo info;
    std::vector<Event2D> events;
};

RawRecording readRaw(const std::string& path) {
    RawRecording recording;
    const std::unique_ptr<DvsFileReader> reader = DvsFileReader::createFileReader(path);
    if (!reader || !reader->loadFile() || !reader->getFileInfo(recording.info)) {
        return recording;
    }
    unsigned long count = 0;
    reader->getMaxEvents(count);
    if (count > 0) {
        recording.events = *reader->getNEvents(count);
    }
    recording.loaded = true;
    return recording;
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<unsigned long> mp4Times(const std::string& path) {
    std::vector<unsigned long> times;
    const std::unique_ptr<ApsFileReader> reader = ApsFileReader::createFileReader(path);
    if (reader && reader->loadFile()) {
        reader->getTimeStamps(times);
    }
    return times;
}

void expectMp4(const std::string& path, const std::vector<int64_t>& pts) {
    const ProbedVideo video = probeVideo(path);
    ASSERT_TRUE(video.ok) << path;
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, static_cast<int>(kFrameWidth));
    EXPECT_EQ(video.height, static_cast<int>(kFrameHeight));
    EXPECT_EQ(video.timeBase, "1/1000000");
    EXPECT_EQ(video.pts, pts);
    // The MP4 reader computes its microseconds in double precision and truncates them.
    const std::vector<unsigned long> times = mp4Times(path);
    ASSERT_EQ(times.size(), pts.size()) << "as the MP4 reader sees it";
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(times[i]), static_cast<double>(pts[i]), 1.0) << "frame " << i;
    }
}

class FusionRecording : public FusedTest {
protected:
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
    // The events of `count` buffers of 250,000 events, from `first` on, one microsecond apart.
    std::vector<Event2D> pushEvents(uint64_t first, int count) {
        std::vector<Event2D> sent;
        for (int i = 0; i < count; ++i) {
            const std::vector<Event2D> events = diagonal(250'000, first + sent.size(), 720);
            EXPECT_TRUE(device->push(events52, encodeEvents(events)));
            sent.insert(sent.end(), events.begin(), events.end());
        }
        return sent;
    }
    // Marker, frame and the recording of the frame's time: the events thread can write its header.
    void recordFirstFrame(uint64_t marker, uint8_t luma) {
        pushMarker(marker);
        pushFrame(luma);
        ASSERT_TRUE(waitUntil([&] { return Inspector::dvsRecording(*camera); }));
    }

    TempDir dir;
};

TEST_F(FusionRecording, AFusedRecordingReadsBackWithTheRawAndMp4Readers) {
    device->setCalibrationData(calibrationBytes("unit 7"));
    CalibratorParameters calibration;
    ASSERT_TRUE(camera->readCalibrationParam(calibration));
    EventSink events;
    FrameSink frames;
    camera->addEventsStreamHandleCallback(events.callback());
    camera->addApsFrameCallback(frames.callback());
    startFused();
    ASSERT_EQ(camera->startRecording(dir.path(), "set", STREAM_FUSION), 0);
    EXPECT_TRUE(exists("set.json"));
    pushMarker(10'000);
    recordFirstFrame(43'333, 60);  // frame time 69,053: the frames file's start
    // More than one events hand-over (9,216,000 bytes) and a partly filled buffer at the stop.
    const std::vector<Event2D> sent = pushEvents(100'000, 8);
    pushMarker(2'100'000);
    pushFrame(80);
    pushMarker(2'133'333);
    pushFrame(100);
    ASSERT_TRUE(events.waitFor(sent.size()));
    // The fusion thread hands a frame to the recording after its callbacks.
    ASSERT_TRUE(waitUntil([&] { return Inspector::lastPresentationTime(*camera) == 2'159'053 - 69'053; }));
    EXPECT_EQ(camera->stopRecording(STREAM_FUSION), 0);

    // The next recording at once, while the first file may still be finishing. Its first frame
    // has no exposure time (0); the second sets the offset and follows it by a microsecond.
    ASSERT_EQ(camera->startRecording(dir.path(), "next", STREAM_FUSION), 0);
    device->failControlReads(true);
    pushMarker(2'166'666);
    device->failControlReads(false);
    pushFrame(120);
    recordFirstFrame(2'200'000, 140);
    pushMarker(2'233'333);
    pushFrame(160);
    ASSERT_TRUE(frames.waitFor(6));
    camera.reset();  // stops, ends the recordings and finishes the MP4 files

    EXPECT_EQ(firstLine(dir.file("set.raw")), "% aps_start_timestamp 69053");
    const RawRecording set = readRaw(dir.file("set.raw"));
    ASSERT_TRUE(set.loaded);
    EXPECT_EQ(set.info.apsStartTimestamp, 69'053u);
    EXPECT_EQ(set.info.serialNumber, "F1");
    EXPECT_EQ(set.info.width, 1280);
    EXPECT_EQ(set.info.height, 720);
    EXPECT_TRUE(SameEvents(set.events, sent)) << "every event delivered while it recorded, none else";
    expectMp4(dir.file("set.mp4"), {0, 2'125'720 - 69'053, 2'159'053 - 69'053});
    std::vector<unsigned char> json = readBytes(dir.file("set.json"));
    CalibratorParameters written;
    ASSERT_TRUE(jsonDataToParam(json, written));
    EXPECT_EQ(written.cameraName, "unit 7");

    EXPECT_EQ(firstLine(dir.file("next.raw")), "% aps_start_timestamp 2225720");
    EXPECT_EQ(readRaw(dir.file("next.raw")).info.apsStartTimestamp, 2'225'720u);
    expectMp4(dir.file("next.mp4"), {0, 1, 33'333});
    EXPECT_TRUE(exists("next.json")) << "written again by every recording";
    EXPECT_EQ(logs.count(2, "Mp4 offset: 0"), 1u);
    EXPECT_EQ(logs.count(2, "Mp4 offset: 2225720"), 1u);
}

TEST_F(FusionRecording, RefusedStartsArmNothing) {
    const std::string missing = dir.file("no/such/folder");
    EXPECT_EQ(camera->startRecording(missing, "r", STREAM_APS), -1) << "the MP4 file cannot be made";
    EXPECT_FALSE(Inspector::apsRecording(*camera));
    EXPECT_EQ(camera->startRecording(missing, "r", STREAM_FUSION), -1);
    EXPECT_EQ(cameraLines(2, "Start Recording APS Stream Failed."), 1u);
    EXPECT_EQ(camera->startRecording(missing, "r", STREAM_DVS), -1);
    EXPECT_EQ(cameraLines(4, "Unable to open " + missing + "/r.raw for writing."), 1u);
    EXPECT_FALSE(exists("no"));

    ASSERT_EQ(camera->startRecording(dir.path(), "frames", STREAM_APS), 0) << "nothing was left armed";
    logs.clear();
    EXPECT_EQ(camera->startRecording(dir.path(), "both", STREAM_FUSION), -1);
    EXPECT_EQ(cameraMessages(2), (std::vector<std::string>{"Do not save again while saving.",
                                                           "Start Recording APS Stream Failed."}));
    EXPECT_FALSE(exists("both.raw")) << "no events recording started";
    EXPECT_EQ(camera->stopRecording(STREAM_DVS), 0);
    EXPECT_TRUE(Inspector::apsRecording(*camera)) << "stopping the events leaves the frames";
    EXPECT_EQ(camera->stopRecording(STREAM_APS), 0);

    ASSERT_EQ(camera->startRecording(dir.path(), "events", STREAM_DVS), 0);
    logs.clear();
    EXPECT_EQ(camera->startRecording(dir.path(), "both", STREAM_FUSION), -1);
    EXPECT_EQ(cameraMessages(2), (std::vector<std::string>{"Do not save again while saving.",
                                                           "Start Recording DVS Stream Failed."}));
    EXPECT_TRUE(Inspector::apsRecording(*camera)) << "the new frames recording goes on";
    EXPECT_EQ(camera->stopRecording(STREAM_APS), 0);
    EXPECT_TRUE(Inspector::dvsRecording(*camera)) << "stopping the frames leaves the events";
    EXPECT_EQ(camera->stopRecording(STREAM_FUSION), 0);
    EXPECT_EQ(camera->stopRecording(STREAM_FUSION), 0) << "nothing records";
}

TEST_F(FusionRecording, EventsFilesWithoutFramesAndTheCalibrationFile) {
    struct Case {
        const char* name;
        STREAM_TYPE type;
        bool calibrated;
    };
    device->setCalibrationData(calibrationBytes("cal"));
    const std::vector<Case> cases = {
        {"events only", STREAM_DVS, false},
        {"fused, no frame arrives", STREAM_FUSION, false},  // the stop ends the wait for the first frame
        {"events, calibrated", STREAM_DVS, true},
        {"frames, calibrated", STREAM_APS, true},
        {"fused, calibrated", STREAM_FUSION, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.calibrated) {
            CalibratorParameters p;
            ASSERT_TRUE(camera->readCalibrationParam(p));
        }
        ASSERT_EQ(camera->startRecording(dir.path(), c.name, c.type), 0);
        EXPECT_EQ(camera->stopRecording(STREAM_FUSION), 0);  // at once, before its thread wrote anything
        EXPECT_EQ(exists(std::string(c.name) + ".json"), c.calibrated);
        if (c.type == STREAM_APS) {
            continue;
        }
        const std::string raw = dir.file(std::string(c.name) + ".raw");
        EXPECT_NE(firstLine(raw).rfind("% aps_start_timestamp ", 0), 0u) << "no frames line";
        const RawRecording recording = readRaw(raw);
        EXPECT_TRUE(recording.loaded);
        EXPECT_EQ(recording.info.apsStartTimestamp, 0u);
        EXPECT_TRUE(recording.events.empty());
    }
}

TEST_F(FusionRecording, StoppingTheFrameStreamEndsBothRecordings) {
    startFused();
    ASSERT_EQ(camera->startRecording(dir.path(), "r", STREAM_FUSION), 0);
    pushMarker(10'000);
    recordFirstFrame(43'333, 60);
    EXPECT_EQ(camera->stop(STREAM_APS), 0);
    EXPECT_FALSE(Inspector::dvsRecording(*camera));
    EXPECT_FALSE(Inspector::apsRecording(*camera));
    EXPECT_EQ(firstLine(dir.file("r.raw")), "% aps_start_timestamp 69053") << "the events file is closed";
    camera.reset();
    expectMp4(dir.file("r.mp4"), {0});
}

TEST_F(FusionRecording, ALostDeviceLeavesCompleteFilesAndTheCameraRecordsAgain) {
    startFused();
    ASSERT_EQ(camera->startRecording(dir.path(), "lost", STREAM_FUSION), 0);
    device->unplug();  // while the events thread waits for the first frame
    ASSERT_TRUE(waitUntil([&] { return !Inspector::inited(*camera); }, std::chrono::seconds(10)));
    EXPECT_FALSE(Inspector::dvsRecording(*camera));
    EXPECT_FALSE(Inspector::apsRecording(*camera));
    EXPECT_TRUE(readRaw(dir.file("lost.raw")).loaded) << "a valid events file without the frames line";

    device->replug();
    ASSERT_EQ(camera->init(), 0);
    startFused();
    ASSERT_EQ(camera->startRecording(dir.path(), "again", STREAM_FUSION), 0);
    pushMarker(10'000);
    recordFirstFrame(43'333, 60);
    pushMarker(76'666);
    pushFrame(80);
    ASSERT_TRUE(waitUntil([&] { return Inspector::queuedFrames(*camera) == 0; }));
    // Destroying a streaming, recording camera leaves both files complete.
    camera.reset();
    EXPECT_EQ(readRaw(dir.file("again.raw")).info.apsStartTimestamp, 69'053u);
    expectMp4(dir.file("again.mp4"), {0, 33'333});
}

TEST_F(FusionRecording, ASlowDiskHoldsTheEventLoopInsteadOfGrowingTheQueue) {
    // The events file is a pipe that is read only once the test opens the gate: a disk that
    // takes nothing for a while. Past this point nothing asserts, so the gate always opens.
    const std::string path = dir.file("slow.raw");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // lets the camera's open go through
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);  // reads wait for data
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool open = false;
    constexpr size_t kHeadBytes = 4096;
    std::vector<uint8_t> head;  // the first bytes the file received
    size_t received = 0;
    std::thread disk([&] {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateCondition.wait(lock, [&] { return open; });
        }
        std::vector<uint8_t> chunk(1 << 20);
        ssize_t n = 0;
        while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) {
            const size_t keep = std::min(static_cast<size_t>(n), kHeadBytes - std::min(kHeadBytes, head.size()));
            head.insert(head.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(keep));
            received += static_cast<size_t>(n);
        }
    });
    EventSink events;
    camera->addEventsStreamHandleCallback(events.callback());
    EXPECT_EQ(camera->start(STREAM_DVS), 0);
    EXPECT_EQ(camera->startRecording(dir.path(), "slow", STREAM_DVS), 0);
    EXPECT_TRUE(waitUntil([&] { return Inspector::dvsRecording(*camera); }));

    // Buffers of TIME_HIGH words (nothing to decode), each just over one hand-over, more than
    // the pool of 64 holds; then a few events, whose arrival shows every buffer was taken.
    constexpr size_t kHandOverBytes = 1280 * 720 * 10;
    constexpr size_t kBuffers = CorvelCamera::kDvsRecordQueueBound + 4;
    std::vector<uint8_t> words(kHandOverBytes + 2);
    for (size_t i = 0; i < words.size(); i += 2) {
        words[i + 1] = 0x80;  // TIME_HIGH 0
    }
    const std::vector<uint8_t> last = encodeEvents(diagonal(10, 1000));
    std::thread pusher([&] {
        for (size_t i = 0; i < kBuffers; ++i) {
            EXPECT_TRUE(device->push(events52, words));
        }
        EXPECT_TRUE(device->push(events52, last));
    });
    // The event loop fills a buffer it cannot hand over and waits; the queue stays at its bound.
    EXPECT_TRUE(waitUntil([&] { return Inspector::dvsRecordFillingBytes(*camera) > kHandOverBytes; },
                          std::chrono::seconds(60)));
    EXPECT_EQ(Inspector::dvsRecordUnwritten(*camera), CorvelCamera::kDvsRecordQueueBound);
    EXPECT_TRUE(events.take().empty());
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateCondition.notify_all();
    pusher.join();
    EXPECT_TRUE(events.waitFor(10));
    EXPECT_EQ(camera->stopRecording(STREAM_DVS), 0);
    disk.join();
    ::close(fd);

    // Every byte reached the file, after the header.
    const std::string text(head.begin(), head.end());
    const size_t header = text.find("% end\n") + 6;
    ASSERT_LT(header, head.size());
    EXPECT_EQ(received - header, kBuffers * words.size() + last.size());
    EXPECT_EQ(head[header + 1], 0x80);
}

}  // namespace
}  // namespace orvane::testing
