// Fuzzes the bookmark index file's check and decoding with arbitrary bytes; an index that passes
// the check is then put beside a fixed recording, and a reader reads and seeks with it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileReader/BookmarkFile.h"
#include "FileReader/RawFileReader.h"
#include "orvane/base/Evt3Encoder.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"

namespace {

struct Recording {
    std::string raw;
    std::string index;
    orvane::BookmarkFileFacts facts;
    std::string preamble;  // a valid preamble for it, so that inputs reach the record load
};

// About 25 kB of events over 0.2 s: two bookmarks (an index file may declare any others).
Recording makeRecording() {
    const auto dir = std::filesystem::temp_directory_path() / ("orvane_fuzz_index_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Recording r{(dir / "rec.raw").string(), (dir / "rec.ovmark.tmp").string(), {}, ""};
    orvane::DvsFileInfo info;
    info.dvsStartTimestamp = 1'000'000;
    std::string bytes = orvane::generateDvsFileHeader(info);
    orvane::Evt3Encoder encoder;
    uint32_t seed = 1;
    for (uint64_t i = 0; i < 3'000; ++i) {
        seed = seed * 1664525 + 1013904223;
        const uint64_t t = 1'000'000 + i * 75;
        if (i % 500 == 0) encoder.encodeTrigger(orvane::EventTriggerIn{static_cast<uint16_t>(i / 500 % 2), t, 3});
        const auto x = static_cast<uint16_t>(seed % 1200);
        const auto y = static_cast<uint16_t>((seed >> 12) % 720);
        const std::vector<orvane::Event2D> group = {{x, y, 1, t}, {static_cast<uint16_t>(x + 1), y, 1, t}};
        encoder.encode(group);
    }
    bytes.append(encoder.bytes().begin(), encoder.bytes().end());
    std::ofstream(r.raw, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    r.facts = orvane::BookmarkFileFacts{bytes.size(), info.width, info.height};
    r.preamble = "version:1.0.0\nmax_byte:" + std::to_string(bytes.size()) +
                 "\nsensor_width:1280\nsensor_height:720\n" + std::string(1, '\0');
    orvane::Logger::Instance().setSink([](const orvane::LogRecord&) {});
    static const std::filesystem::path made = dir;
    std::atexit([] { std::filesystem::remove_all(made); });
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Recording recording = makeRecording();
    // The first byte chooses: odd, the rest is the index file as it stands; even, the rest gets
    // the recording's preamble before it and a matching CRC after it, to reach the record load.
    std::string index = size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
    if (size > 0 && data[0] % 2 == 0) {
        index = recording.preamble + index;
        index.push_back(static_cast<char>(orvane::crc8(reinterpret_cast<const uint8_t*>(index.data()), index.size())));
    }
    const std::vector<uint8_t> bytes(index.begin(), index.end());
    const bool passed = orvane::checkBookmarkFile(bytes, recording.facts).passed;
    orvane::BookmarkFileContents contents;
    const bool decoded = orvane::decodeBookmarkFile(bytes, contents);
    if (passed && !decoded) std::abort();  // a file that passes the check decodes
    uint64_t count = 0;
    for (const auto& entry : contents.bookmarks) {
        if (entry.second.eventCount < count) std::abort();  // counts restored in key order never fall
        count = entry.second.eventCount;
    }
    if (!passed) return 0;

    std::ofstream(recording.index, std::ios::binary | std::ios::trunc)
        .write(index.data(), static_cast<std::streamsize>(index.size()));
    orvane::RawFileReader reader(recording.raw);
    if (!reader.loadFile()) return 0;
    unsigned long start = 0, end = 0, events = 0;
    reader.getStartTimeStamp(start);
    reader.getEndTimeStamp(end);
    reader.getMaxEvents(events);
    reader.getNEvents(5000);
    reader.getNTimeEvents(20'000);
    reader.seekTime(start + (end - start) / 3);
    reader.getNTimeEvents(1000);
    reader.seekNEvents(events / 3 * 2);
    reader.getNEvents(1000);
    return 0;
}
