// The fusion camera on the simulated device.
//
// FusedRecording: a fused run in real time, 3840 x 2160 frames at 30 frames/s and a scene of
// 50 M events/s, recording both streams. It reports the frames the device sent, the frames
// paired and delivered to a frame callback, recorded into the MP4 file and dropped before
// pairing, and the events delivered per second; it fails when an event is missing from the
// callbacks or from the events file, or when a frame delivered while recording is missing from
// the MP4 file.
// FusionEventLoop: the event loop's throughput in a fused run with count batching and one
// checksumming callback, on the event pipeline benchmark's pre-encoded buffers pushed as fast as
// it takes them (the device swaps each word's bytes, the camera turns them back).
// EncodeNv12: the frame-recording thread's encoder alone on 3840 x 2160 frames.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "PipelineStreams.h"
#include "camera/CorvelCamera.h"
#include "orvane/ApsFileReader.h"
#include "orvane/DataToVideoConverter.h"
#include "orvane/DvsFileReader.h"
#include "orvane/base/Logger.h"
#include "orvane/sim/SimBus.h"

namespace orvane {
namespace {

constexpr uint64_t kBucketUs = 1000;  // the scene's buffers: one per millisecond of event time
constexpr auto kRecordedRun = std::chrono::seconds(5);

uint64_t eventHash(const Event2D& e) {
    return (static_cast<uint64_t>(e.x) << 40 ^ static_cast<uint64_t>(e.y) << 20 ^ e.polarity) +
           e.timestamp * 0x9E3779B97F4A7C15ull;
}

// Events per millisecond of event time, with a checksum of each millisecond.
struct EventBuckets {
    std::vector<uint64_t> counts;
    std::vector<uint64_t> sums;

    void add(const Event2D* begin, const Event2D* end) {
        for (const Event2D* e = begin; e != end; ++e) {
            const size_t bucket = e->timestamp / kBucketUs;
            if (bucket >= counts.size()) {
                counts.resize(bucket + 1024, 0);
                sums.resize(bucket + 1024, 0);
            }
            ++counts[bucket];
            sums[bucket] += eventHash(*e);
        }
    }
    uint64_t total() const {
        uint64_t n = 0;
        for (uint64_t c : counts) n += c;
        return n;
    }
};

// Every event of a raw file, bucketed like the callbacks' events.
bool readRawFile(const std::string& path, EventBuckets& buckets, DvsFileInfo& info) {
    const std::unique_ptr<DvsFileReader> reader = DvsFileReader::createFileReader(path);
    if (!reader || !reader->loadFile() || !reader->getFileInfo(info)) {
        return false;
    }
    while (!reader->reachedEndOfEvents()) {
        const std::shared_ptr<std::vector<Event2D>> events = reader->getNEvents(1'000'000);
        if (!events || events->empty()) {
            break;
        }
        buckets.add(events->data(), events->data() + events->size());
    }
    return true;
}

// The fusion camera's warnings: the drop summary of a full stop ("Fusion queues dropped N
// frames ..."), kept while the sink is installed; nothing is printed meanwhile.
class DropLog {
public:
    DropLog() {
        Logger::Instance().setSink([this](const LogRecord& record) {
            if (record.message.rfind("Fusion queues dropped ", 0) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                unsigned long frames = 0;
                std::sscanf(record.message.c_str(), "Fusion queues dropped %lu", &frames);
                droppedFrames = frames;
            }
        });
    }
    ~DropLog() { Logger::Instance().setSink({}); }
    uint64_t frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return droppedFrames;
    }

private:
    std::mutex mutex;
    uint64_t droppedFrames = 0;
};

// A fusion device holding a calibration, so that its camera's bring-up has nothing to complain of.
std::shared_ptr<sim::Device> attachDevice() {
    auto device = sim::attachUsbFusionCamera(sim::makeDescription("BENCH", 0x2207, 0x0006));
    device->setCalibrationData(std::vector<uint8_t>{'{', '}'});
    return device;
}

std::filesystem::path benchFolder() {
    const auto dir = std::filesystem::temp_directory_path() / ("orvane_fusion_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_FusedRecording(benchmark::State& state) {
    sim::reset();
    sim::setWaitScale(0);
    const std::filesystem::path dir = benchFolder();
    for (auto _ : state) {
        auto device = attachDevice();
        auto camera = std::make_shared<CorvelCamera>(device->description());
        if (camera->init() != 0) {
            state.SkipWithError("the fusion camera did not open");
            return;
        }
        DropLog drops;
        EventBuckets delivered;
        camera->addEventsStreamHandleCallback([&](Event2D* begin, Event2D* end) { delivered.add(begin, end); });
        std::mutex frameMutex;
        std::vector<uint64_t> frameTimes;
        camera->addApsFrameCallback([&](ApsFrame frame) {
            std::lock_guard<std::mutex> lock(frameMutex);
            frameTimes.push_back(frame.timestamp);
        });
        sim::FusionSettings settings;
        settings.scene.eventsPerSecond = 50'000'000;
        device->startFusionGenerator(settings, 1.0);
        const auto started = std::chrono::steady_clock::now();
        camera->start(STREAM_FUSION);
        if (camera->startRecording(dir.string(), "bench", STREAM_FUSION) != 0) {
            state.SkipWithError("the recording did not start");
            return;
        }
        std::this_thread::sleep_for(kRecordedRun);
        // Everything the device sent reaches the camera before it stops.
        device->stopGenerator();
        device->waitUntilDelivered(UsbDataTransferEndpoint::DvsEvents);
        device->waitUntilDelivered(UsbDataTransferEndpoint::ApsFrames);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        camera->stopRecording(STREAM_FUSION);
        camera->stop(STREAM_FUSION);
        const uint64_t dropped = drops.frames();
        camera.reset();  // the frame-recording thread finishes the MP4 file first

        EventBuckets recorded;
        DvsFileInfo info;
        if (!readRawFile((dir / "bench.raw").string(), recorded, info)) {
            state.SkipWithError("the events file cannot be read");
            return;
        }
        // The file holds whole buffers, each one millisecond of event time: its first and last
        // millisecond bound what the callbacks had to deliver into it.
        size_t first = 0;
        while (first < recorded.counts.size() && recorded.counts[first] == 0) ++first;
        size_t last = recorded.counts.size();
        while (last > first && recorded.counts[last - 1] == 0) --last;
        uint64_t missingFromFile = 0, differingMilliseconds = 0;
        for (size_t b = first; b < last; ++b) {
            const uint64_t want = b < delivered.counts.size() ? delivered.counts[b] : 0;
            const uint64_t wantSum = b < delivered.sums.size() ? delivered.sums[b] : 0;
            missingFromFile += want > recorded.counts[b] ? want - recorded.counts[b] : 0;
            differingMilliseconds += want != recorded.counts[b] || wantSum != recorded.sums[b];
        }

        std::vector<unsigned long> mp4Times;
        const std::unique_ptr<ApsFileReader> mp4 = ApsFileReader::createFileReader((dir / "bench.mp4").string());
        if (!mp4 || !mp4->loadFile() || !mp4->getTimeStamps(mp4Times) || mp4Times.empty()) {
            state.SkipWithError("the frames file cannot be read");
            return;
        }
        const uint64_t recordingEnd = info.apsStartTimestamp + mp4Times.back() + 1;
        uint64_t deliveredWhileRecording = 0;
        for (uint64_t t : frameTimes) {
            deliveredWhileRecording += t >= info.apsStartTimestamp && t <= recordingEnd;
        }

        const uint64_t sentEvents = device->generatedEventCount();
        const uint64_t deliveredEvents = delivered.total();
        state.counters["seconds"] = seconds;
        state.counters["frames_sent"] = static_cast<double>(device->generatedFrameCount());
        state.counters["frames_paired"] = static_cast<double>(frameTimes.size());
        state.counters["frames_recorded"] = static_cast<double>(mp4Times.size());
        state.counters["frames_dropped"] = static_cast<double>(dropped);
        state.counters["frames_lost_in_mp4"] =
            static_cast<double>(deliveredWhileRecording - std::min<uint64_t>(deliveredWhileRecording, mp4Times.size()));
        state.counters["events_sent"] = static_cast<double>(sentEvents);
        state.counters["events_per_s"] = static_cast<double>(deliveredEvents) / seconds;
        state.counters["events_recorded"] = static_cast<double>(recorded.total());
        state.counters["events_lost"] = static_cast<double>(sentEvents - std::min(sentEvents, deliveredEvents));
        state.counters["events_lost_in_raw"] = static_cast<double>(missingFromFile);
        if (deliveredEvents != sentEvents || differingMilliseconds != 0 || deliveredWhileRecording != mp4Times.size()) {
            state.SkipWithError("an event or a recorded frame was lost");
        }
        sim::reset();
        sim::setWaitScale(0);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FusedRecording)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_FusionEventLoop(benchmark::State& state) {
    sim::reset();
    sim::setWaitScale(0);
    auto device = attachDevice();
    device->setMaxQueued(UsbDataTransferEndpoint::DvsEvents, 256);
    auto camera = std::make_shared<CorvelCamera>(device->description());
    if (camera->init() != 0) {
        state.SkipWithError("the fusion camera did not open");
        return;
    }
    const bench::Stream stream = bench::makeStream();
    bench::Counter counter;
    camera->addEventsStreamHandleCallback([&](Event2D* begin, Event2D* end) { counter.add(begin, end); });
    camera->setBatchEventsNum(131072);
    camera->start(STREAM_FUSION);
    for (auto _ : state) {
        if (!bench::pushPass(*device, stream, counter)) {
            state.SkipWithError("events lost or duplicated");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.events));
    camera.reset();
    sim::reset();
}
BENCHMARK(BM_FusionEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bands that move down from frame to frame, as the simulated device paints them, over a grey
// chroma plane.
void paintFrame(std::vector<uint8_t>& frame, int index) {
    constexpr size_t kWidth = 3840, kHeight = 2160;
    for (size_t y = 0; y < kHeight; ++y) {
        std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(y * kWidth), kWidth,
                    static_cast<uint8_t>(((y + static_cast<size_t>(index) * 16) / 64 % 2) ? 200 : 40));
    }
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(kWidth * kHeight), frame.end(), 128);
}

void BM_EncodeNv12(benchmark::State& state) {
    constexpr int kFrames = 90;  // three seconds of 30 frames/s
    const std::filesystem::path dir = benchFolder();
    std::vector<std::vector<uint8_t>> frames(8, std::vector<uint8_t>(3840 * 2160 * 3 / 2));
    for (size_t i = 0; i < frames.size(); ++i) paintFrame(frames[i], static_cast<int>(i));
    for (auto _ : state) {
        DataToVideoConverter converter;
        converter.setConverterFrameSize(2160, 3840, 2160, 3840);
        converter.setConverterFmt(AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P);
        if (converter.initVideoConverter() != 0 || converter.setOutputFile((dir / "encode.mp4").string()) != 0) {
            state.SkipWithError("no H.264 encoder");
            break;
        }
        // Timed from the first frame to the finished file: the encoder holds frames back.
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            converter.nv12ToVideo(frames[static_cast<size_t>(i) % frames.size()].data(), i * 33'333L);
        }
        converter.flushAndCloseVideo();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["frames_per_s"] = kFrames / seconds;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EncodeNv12)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    orvane::Logger::Instance().setLevel(3);  // the cameras' information lines would bury the table
    av_log_set_level(AV_LOG_ERROR);           // and so would the encoder's statistics
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
