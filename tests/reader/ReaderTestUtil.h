#pragma once
// Recordings with known events for the raw-file reader tests, and access to the reader's
// private parts.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FileContents.h"
#include "FileReader/RawFileReader.h"
#include "TempDir.h"
#include "orvane/base/Evt3Encoder.h"

namespace orvane {

struct RawFileReaderInspector {
    using Bookmarks = std::map<uint64_t, RawFileReader::Bookmark>;
    static bool readFileHeader(RawFileReader& r, std::ifstream& s, DvsFileInfo& info) {
        return r.readFileHeader(s, info);
    }
    static uint8_t crc8(RawFileReader& r, const std::vector<uint8_t>& bytes) { return r.crc8(bytes); }
    static const Bookmarks& bookmarks(const RawFileReader& r) { return r.bookmarks; }
    static const std::map<uint64_t, uint64_t>& eventCountIndex(const RawFileReader& r) { return r.eventCountIndex; }
    static bool bookmarkAt(RawFileReader& r, uint64_t t, RawFileReader::Bookmark& out) {
        return r.getRawFileBookmark(t, out);
    }
    static bool bookmarkByEvents(RawFileReader& r, uint64_t n, RawFileReader::Bookmark& out) {
        return r.getRawFileBookmarkByNEvents(n, out);
    }
    static std::vector<EventTriggerIn> triggersOfBookmark(RawFileReader& r, uint64_t t) {
        return r.getTriggerListForBookmark(t);
    }
    static uint64_t dataStart(const RawFileReader& r) { return r.dataStartPos; }
    static uint64_t streamPosition(RawFileReader& r) {
        return static_cast<uint64_t>(static_cast<std::streamoff>(r.fileStream.tellg()));
    }
    static const std::string& bookmarkPath(const RawFileReader& r) { return r.bookmarkPath; }
    static void eventsToRgb(RawFileReader& r, std::shared_ptr<std::vector<Event2D>> events, std::vector<uint8_t>& rgb) {
        r.eventsToRgbData(std::move(events), rgb);
    }
};

bool operator==(const Event2D& a, const Event2D& b);
bool operator==(const EventTriggerIn& a, const EventTriggerIn& b);
void PrintTo(const Event2D& e, std::ostream* os);
void PrintTo(const EventTriggerIn& t, std::ostream* os);

namespace testing {

struct RecordingSpec {
    uint64_t firstEventTime = 1'000'000;
    uint64_t duration = 1'000'000;  // microseconds from the first to the last event group
    size_t groups = 10'000;         // event groups: one time, one row, one polarity each
    size_t maxGroupSize = 6;        // events per group (x apart by 1 or 2, so vectors form)
    size_t triggerEvery = 0;        // one trigger per this many groups (0: none)
    uint64_t headerStart = 0;       // the header's dvs_start_timestamp
    uint64_t trailingTime = 0;      // a final time word after the events (0: none)
    Evt3Encoder::Mode mode = Evt3Encoder::Mode::Vector;
    uint32_t seed = 1;
};

// A raw file: generated header and the encoder's words for known events and triggers.
struct Recording {
    DvsFileInfo info;
    std::string header;
    std::vector<uint8_t> body;
    std::vector<Event2D> events;
    std::vector<EventTriggerIn> triggers;

    std::vector<uint8_t> bytes() const;
    void write(const std::string& path) const { writeBytes(path, bytes()); }
};

Recording makeRecording(const RecordingSpec& spec);
// These events (in time order) behind the header of `info`.
Recording recordEvents(const DvsFileInfo& info, const std::vector<Event2D>& events);

// What one continuous decode of the body gives, starting with the decoder's time at `start`.
struct Decoded {
    std::vector<Event2D> events;
    std::vector<EventTriggerIn> triggers;
    std::vector<uint64_t> eventsBeforeWord;  // per word: events decoded before it
    std::vector<uint64_t> timeAfterWord;     // per word: the decoder's time after it
};
Decoded decodeContinuously(const std::vector<uint8_t>& body, uint64_t start);

// A loaded reader of `path`; fails the test when loading fails.
std::unique_ptr<RawFileReader> loadReader(const std::string& path);

// Every event by consecutive reads of `step` events or of `dt` microseconds.
std::vector<Event2D> readAllByCount(RawFileReader& reader, unsigned long step);
std::vector<Event2D> readAllByTime(RawFileReader& reader, unsigned long dt);

}  // namespace testing
}  // namespace orvane
