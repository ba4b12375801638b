#pragma once
// Recordings with known events for the raw-file reader tests, and what a continuous decode and
// the written index file say about them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FileContents.h"
#include "FileReader/BookmarkFile.h"
#include "FileReader/RawFileReader.h"
#include "TempDir.h"
#include "orvane/base/Evt3Encoder.h"

namespace orvane {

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
    // Per word: the earliest time an event after it can carry (a TIME_HIGH's upper bits with
    // the low bits 0, the time after a TIME_LOW or a word with events, else as before).
    std::vector<uint64_t> reachedAfterWord;
};
Decoded decodeContinuously(const std::vector<uint8_t>& body, uint64_t start);

// The index file at `path` as the reader wrote it; fails the test when it does not decode.
BookmarkFileContents writtenIndex(const std::string& path);

// The word (an index; the word count for the end of the data) where seekTime(t) must land, for
// a t from the first to the last bookmark key: the first bookmark for the first key, otherwise
// the first word reaching t from the last bookmark keyed below t on.
size_t seekTimeWord(const Decoded& decoded, const BookmarkMap& bookmarks, uint64_t dataStart, uint64_t t);

// A loaded reader of `path`; fails the test when loading fails.
std::unique_ptr<RawFileReader> loadReader(const std::string& path);

// Every event by consecutive reads of `step` events or of `dt` microseconds.
std::vector<Event2D> readAllByCount(RawFileReader& reader, unsigned long step);
std::vector<Event2D> readAllByTime(RawFileReader& reader, unsigned long dt);

}  // namespace testing
}  // namespace orvane
