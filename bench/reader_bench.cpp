// Raw-file reading: sequential count reads from a file in the page cache by a consumer that
// reads every event it gets, the first load of a 1 GiB recording (the bookmark index is built)
// and a second one (the index file is reused), and the MP4 export of a 1280 x 720 recording.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "FileReader/RawFileReader.h"
#include "orvane/base/Evt3Encoder.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps simultaneous runs apart. main creates the folder before the
// benchmarks and deletes it after them.
const fs::path& workDir() {
    static const fs::path dir = fs::temp_directory_path() / ("orvane_reader_bench_" + std::to_string(getpid()));
    return dir;
}

// The order matters: SequentialGetNEvents casts its argument to this type, so 0 must stay single
// words and 1 vectors.
enum class Shape { SingleWords, DenseVectors };

// Rows of five events each, four rows per microsecond of event time (20 M events/s), written
// in pieces: single-event words with x 20 apart (as in the shared camera recordings), or
// vector words with x 2 apart.
void writeRecording(const fs::path& path, uint64_t bytes, Shape shape) {
    orvane::DvsFileInfo info;
    info.dvsStartTimestamp = 1'000'000;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << orvane::generateDvsFileHeader(info);
    const bool vectors = shape == Shape::DenseVectors;
    orvane::Evt3Encoder encoder(vectors ? orvane::Evt3Encoder::Mode::Vector : orvane::Evt3Encoder::Mode::Single);
    std::mt19937 rng(5);
    std::vector<orvane::Event2D> group;
    uint64_t written = 0;
    // written grows only when a chunk goes out, so the loop ends right after a write and nothing
    // stays behind in the encoder. The data can slightly exceed the request: 24 MiB takes three
    // chunks of at least 8 MiB each.
    for (uint64_t t = info.dvsStartTimestamp; written < bytes; ++t) {
        for (int g = 0; g < 4; ++g) {
            group.clear();
            const auto y = static_cast<uint16_t>(rng() % 720);
            const auto polarity = static_cast<uint8_t>(rng() & 1);
            // x starts at 1179 or below, so the fifth event lies at 1179 + 4 * 20 = 1259 at most,
            // inside the 1280 columns.
            for (auto x = static_cast<uint16_t>(rng() % 1180); group.size() < 5; x += vectors ? 2 : 20) {
                group.push_back(orvane::Event2D{x, y, polarity, t});
            }
            encoder.encode(group);
        }
        if (encoder.bytes().size() >= (8u << 20)) {
            const auto chunk = encoder.takeBytes();
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
        }
    }
}

const fs::path& recording(Shape shape, uint64_t bytes, const char* name) {
    static std::map<std::string, fs::path> made;
    // Only the first call for a name writes the file; later calls get the same path whatever shape
    // and size they pass. Each name must therefore stand for one shape and size.
    auto [it, fresh] = made.emplace(name, workDir() / name);
    if (fresh) writeRecording(it->second, bytes, shape);
    return it->second;
}

const fs::path& bigRecording() { return recording(Shape::DenseVectors, uint64_t{1} << 30, "big.raw"); }

// big.raw becomes big.ovmark.tmp. This has to match the name the reader gives its index file, or
// the first-load benchmark would not delete the index. The path is copied because
// replace_extension changes its object.
fs::path indexOf(const fs::path& raw) { return fs::path(raw).replace_extension(".ovmark.tmp"); }

std::unique_ptr<orvane::RawFileReader> load(const fs::path& path) {
    auto reader = std::make_unique<orvane::RawFileReader>(path.string());
    if (!reader->loadFile()) return nullptr;
    return reader;
}

// Reads every event whole, as its two 64-bit halves (coordinates and polarity, then time), as an
// application reads what it gets; the loop itself is cheap (vectorised).
uint64_t sumOf(const std::vector<orvane::Event2D>& events) {
    uint64_t sum = 0;
    for (const orvane::Event2D& e : events) {
        uint64_t halves[2];
        std::memcpy(halves, static_cast<const void*>(&e), sizeof halves);
        sum += halves[0] + halves[1];
    }
    return sum;
}

void SequentialGetNEvents(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    auto reader = load(recording(shape, 256u << 20, shape == Shape::DenseVectors ? "vectors.raw" : "single.raw"));
    if (!reader) return state.SkipWithError("load failed");
    int64_t events = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const auto batch = reader->getNEvents(100'000);
        if (batch->empty()) {
            state.PauseTiming();
            reader->seekNEvents(0);
            state.ResumeTiming();
        }
        events += static_cast<int64_t>(batch->size());
        sum += sumOf(*batch);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(events);
}
BENCHMARK(SequentialGetNEvents)
    ->ArgName("dense_vectors")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void FirstLoadBuildsTheIndex(benchmark::State& state) {
    const fs::path& raw = bigRecording();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, the second and third iterations would find the index left by the one
        // before. A file that does not exist is no error here.
        fs::remove(indexOf(raw));
        state.ResumeTiming();
        // The reader is a temporary, so destroying it is timed as well.
        benchmark::DoNotOptimize(load(raw));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(raw)));
}
// A fixed count, since every iteration goes through a whole 1 GiB recording.
BENCHMARK(FirstLoadBuildsTheIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void SecondLoadReusesTheIndex(benchmark::State& state) {
    const fs::path& raw = bigRecording();
    // When this benchmark runs alone, no earlier load has left an index, so one is made here,
    // outside the timing.
    if (!fs::exists(indexOf(raw))) load(raw);
    for (auto _ : state) benchmark::DoNotOptimize(load(raw));
}
BENCHMARK(SecondLoadReusesTheIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void ExportMp4Frames(benchmark::State& state) {
    const fs::path raw = recording(Shape::DenseVectors, 24u << 20, "export.raw");  // about 1 s: 30 frames
    auto reader = load(raw);
    if (!reader) return state.SkipWithError("load failed");
    unsigned long start = 0, end = 0;
    reader->getStartTimeStamp(start);
    reader->getEndTimeStamp(end);
    // The last, partly filled interval counts as a frame: 990,000 us / 33,333 gives 29, plus 1
    // makes 30.
    const int64_t frames = static_cast<int64_t>((end - start) / 33'333 + 1);
    for (auto _ : state) reader->exportEventDataToVideo(start, end + 1, (workDir() / "export.mp4").string());
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(ExportMp4Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Both loggers are turned down before any benchmark runs, so that their lines do not break up
    // the result table.
    orvane::Logger::Instance().setLevel(4);
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Created only after the arguments are accepted, so a run refused for a bad option leaves no
    // folder behind.
    fs::create_directories(workDir());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A full run leaves more than 1.5 GiB of recordings here: 1 GiB, twice 256 MiB and 24 MiB.
    fs::remove_all(workDir());
    return 0;
}
