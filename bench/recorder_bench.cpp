// Raw-event recorder: what the camera-loop thread pays per MiB handed to addDvsData, and how
// fast a direct recording puts a stream into a file in the page cache (every byte checked on disk).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orvane/DvsFileRecorder.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"

namespace {

constexpr size_t kMiB = 1048576;

// range(1) picks the folder: 0 tmpfs (page cache only, never written back), 1 the system temp
// folder (a disk file system's page cache, written back in the background).
std::filesystem::path benchDir(int64_t which) {
    const std::filesystem::path shm = "/dev/shm";
    return which == 0 && std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
}

std::vector<unsigned char> deviceBuffer(size_t size) {
    std::vector<unsigned char> buffer(size);
    for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<unsigned char>(i * 31 + (i >> 9));
    return buffer;
}

orvane::DvsFileInfo benchInfo() {
    orvane::DvsFileInfo info;
    info.serialNumber = "BENCH";
    info.date = 1700000000;
    return info;
}

// Camera-loop side: one iteration hands over 1 MiB in device buffers of range(0) bytes while
// the writer drains into /dev/null. One recorder serves every run: when the writer is scheduled
// late the queue grows and the pool with it, once; the warm-up leaves that outside the timing.
void BM_AddDvsDataPerMiB(benchmark::State& state) {
    static orvane::DvsFileRecorder recorder;
    static orvane::DvsFileInfo info = benchInfo();
    static const bool started = recorder.startRecording("/dev/null", info);
    if (!started) {
        state.SkipWithError("cannot record into /dev/null");
        return;
    }
    const size_t bufferSize = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buffer = deviceBuffer(bufferSize);
    const size_t perMiB = kMiB / bufferSize;
    for (int warm = 0; warm < 256; ++warm) {
        for (size_t i = 0; i < perMiB; ++i) recorder.addDvsData(buffer);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < perMiB; ++i) recorder.addDvsData(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perMiB * bufferSize));
    state.counters["us_per_MiB"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddDvsDataPerMiB)->Arg(16 * 1024)->Arg(128 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

// One recording: start, hand over `buffers` copies of `buffer` as fast as the caller can, or at
// `bytesPerSecond` as a camera would (0: unpaced), and stop, which returns once the writer has
// closed the file.
void recordOnce(orvane::DvsFileRecorder& recorder, const std::string& path, orvane::DvsFileInfo& info,
                std::vector<unsigned char>& buffer, size_t buffers, double bytesPerSecond) {
    recorder.startRecording(path, info);
    const auto start = std::chrono::steady_clock::now();
    const double interval = bytesPerSecond > 0 ? static_cast<double>(buffer.size()) / bytesPerSecond : 0;
    for (size_t i = 0; i < buffers; ++i) {
        if (interval > 0) {
            std::this_thread::sleep_until(start +
                                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(interval * static_cast<double>(i))));
        }
        recorder.addDvsData(buffer);
    }
    recorder.stopRecording();
}

// True when the file holds the header and every byte; deletes it.
bool checkAndRemove(const std::string& path, orvane::DvsFileInfo& info, size_t bytes) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    std::filesystem::remove(path, error);
    return size == orvane::generateDvsFileHeader(info).size() + bytes;
}

// range(0) MiB per recording; range(1) the folder (benchDir); range(2) the caller's rate in MB/s
// (0: as fast as it can). A rate the recorder sustains comes out as the measured throughput.
void BM_RecordingThroughput(benchmark::State& state) {
    constexpr size_t kBufferSize = 256 * 1024;
    std::vector<unsigned char> buffer = deviceBuffer(kBufferSize);
    const size_t buffers = static_cast<size_t>(state.range(0)) * kMiB / kBufferSize;
    orvane::DvsFileInfo info = benchInfo();
    const std::string path =
        (benchDir(state.range(1)) / ("orvane_recorder_bench_" + std::to_string(::getpid()) + ".raw")).string();
    const double rate = static_cast<double>(state.range(2)) * 1e6;
    orvane::DvsFileRecorder recorder;
    // Unpaced, the caller outruns the disk and the pool grows to the backlog once: measured after.
    recordOnce(recorder, path, info, buffer, buffers, rate);
    if (!checkAndRemove(path, info, buffers * kBufferSize)) {
        state.SkipWithError("the file does not hold every byte");
        return;
    }
    for (auto _ : state) {
        recordOnce(recorder, path, info, buffer, buffers, rate);
        // Checking and deleting the file are not the recorder's work.
        state.PauseTiming();
        const bool complete = checkAndRemove(path, info, buffers * kBufferSize);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the file does not hold every byte");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffers * kBufferSize));
}
BENCHMARK(BM_RecordingThroughput)
    ->ArgNames({"MiB", "disk", "MBps"})
    ->Args({512, 0, 0})
    ->Args({512, 1, 0})
    ->Args({512, 0, 2200})
    ->Args({512, 1, 2200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    orvane::Logger::Instance().setLevel(3);  // no start lines between the results
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
