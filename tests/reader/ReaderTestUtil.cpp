/*
 * Builds raw EVT3 recordings whose events are known in advance, and works out without
 * RawFileReader what a reader should return for them. A recording joins a generated header to
 * encoded words and keeps the source events as the expected result. The continuous decode turns a
 * body into per-word tables, which the seek helper combines with bookmarks to predict a landing
 * word. Those bookmarks come from the index the reader writes, so a load has to come first.
 */
#include "ReaderTestUtil.h"

#include <random>

#include "orvane/base/EVT3Decoder.h"
#include "orvane/base/FileHeader.h"

namespace orvane {

bool operator==(const Event2D& a, const Event2D& b) {
    return a.x == b.x && a.y == b.y && a.polarity == b.polarity && a.timestamp == b.timestamp;
}

bool operator==(const EventTriggerIn& a, const EventTriggerIn& b) {
    return a.id == b.id && a.polarity == b.polarity && a.timestamp == b.timestamp;
}

void PrintTo(const Event2D& e, std::ostream* os) {
    *os << "{x " << e.x << ", y " << e.y << ", p " << int(e.polarity) << ", t " << e.timestamp << "}";
}

void PrintTo(const EventTriggerIn& t, std::ostream* os) {
    *os << "{id " << t.id << ", p " << t.polarity << ", t " << t.timestamp << "}";
}

namespace testing {

std::vector<uint8_t> Recording::bytes() const {
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Recording makeRecording(const RecordingSpec& spec) {
    std::mt19937 rng(spec.seed);
    Recording r;
    r.info.dvsStartTimestamp = spec.headerStart;
    r.info.serialNumber = "TEST0001";
    r.info.date = 1700000000;
    r.header = generateDvsFileHeader(r.info);
    Evt3Encoder encoder(spec.mode);
    std::vector<Event2D> group;
    for (size_t g = 0; g < spec.groups; ++g) {
        // Multiplying before dividing puts the last group exactly at the end of the duration: with
        // the defaults, group 1 lands at 1'000'100 and group 9'999 at 2'000'000. A single group
        // would divide by zero, hence the test.
        const uint64_t t = spec.firstEventTime + (spec.groups > 1 ? spec.duration * g / (spec.groups - 1) : 0);
        if (spec.triggerEvery != 0 && g % spec.triggerEvery == 0) {
            const EventTriggerIn trigger{static_cast<uint16_t>((g / spec.triggerEvery) % 2), t, 6};
            encoder.encodeTrigger(trigger);
            r.triggers.push_back(trigger);
        }
        group.clear();
        const auto y = static_cast<uint16_t>(rng() % 720);
        const auto polarity = static_cast<uint8_t>(rng() % 2);
        const size_t size = 1 + rng() % spec.maxGroupSize;
        // Starting at 1239 at most and stepping by 1 or 2, six events reach 1249 at most; groups
        // of up to 21 stay below the decoder's 1280 columns.
        for (auto x = static_cast<uint16_t>(rng() % 1240); group.size() < size; x += 1 + rng() % 2) {
            group.push_back(Event2D{x, y, polarity, t});
        }
        encoder.encode(group);
        r.events.insert(r.events.end(), group.begin(), group.end());
    }
    if (spec.trailingTime != 0) encoder.encodeTime(spec.trailingTime);
    r.body = encoder.takeBytes();
    return r;
}

Recording recordEvents(const DvsFileInfo& info, const std::vector<Event2D>& events) {
    Recording r;
    r.info = info;
    r.header = generateDvsFileHeader(r.info);
    Evt3Encoder encoder;
    encoder.encode(events);
    r.body = encoder.takeBytes();
    r.events = events;
    return r;
}

Decoded decodeContinuously(const std::vector<uint8_t>& body, uint64_t start) {
    Decoded d;
    EVT3Decoder events(1280, 720);
    events.setCurrentTimestamp(start);
    events.eventCallback = [&](Event2D* b, Event2D* e) { d.events.insert(d.events.end(), b, e); };
    events.triggerInCallback = [&](EventTriggerIn t) { d.triggers.push_back(t); };
    events.decodeBuffer(body);
    // A second decoder takes the body one word at a time, so that count and time can be read
    // between words. It needs the same start time to agree with the first.
    EVT3Decoder words(1280, 720);
    words.setCurrentTimestamp(start);
    uint64_t before = 0;
    uint64_t reached = start;
    for (size_t i = 0; i + 2 <= body.size(); i += 2) {
        d.eventsBeforeWord.push_back(before);
        const uint64_t inWord = words.decodeRangeCount(body.data() + i, body.data() + i + 2);
        before += inWord;
        const uint64_t time = words.getCurrentTimestamp();
        // The type is the top nibble of the second byte, as words are little-endian: bytes 34 82
        // form 0x8234, type 8.
        const unsigned type = body[i + 1] >> 4;
        if (type == 0x8) {
            // A TIME_LOW may still follow, so the low 12 bits do not count yet: 0x5ABC becomes
            // 0x5000.
            reached = time & ~uint64_t{0xFFF};
        } else if (type == 0x6 || inWord > 0) {
            reached = time;
        }
        d.timeAfterWord.push_back(time);
        d.reachedAfterWord.push_back(reached);
    }
    return d;
}

BookmarkFileContents writtenIndex(const std::string& path) {
    BookmarkFileContents contents;
    EXPECT_TRUE(decodeBookmarkFile(readBytes(path), contents)) << path;
    return contents;
}

size_t seekTimeWord(const Decoded& decoded, const BookmarkMap& bookmarks, uint64_t dataStart, uint64_t t) {
    const auto first = bookmarks.begin();
    if (t == first->first) return (first->second.filePosition - dataStart) / 2;
    // The bookmark before lower_bound is keyed strictly below t: with keys 1000 and 2000, t = 2000
    // scans from 1000. A t below the first key would step before begin().
    const auto floor = std::prev(bookmarks.lower_bound(t));
    size_t word = (floor->second.filePosition - dataStart) / 2;
    while (word < decoded.reachedAfterWord.size() && decoded.reachedAfterWord[word] < t) ++word;
    return word;
}

std::unique_ptr<RawFileReader> loadReader(const std::string& path) {
    auto reader = std::make_unique<RawFileReader>(path);
    EXPECT_TRUE(reader->loadFile()) << path;
    return reader;
}

std::vector<Event2D> readAllByCount(RawFileReader& reader, unsigned long step) {
    std::vector<Event2D> all;
    for (;;) {
        const auto events = reader.getNEvents(step);
        if (events->empty()) return all;
        all.insert(all.end(), events->begin(), events->end());
    }
}

std::vector<Event2D> readAllByTime(RawFileReader& reader, unsigned long dt) {
    std::vector<Event2D> all;
    // An empty window may be just a gap between events, so it cannot end the loop as an empty
    // batch does when reading by count.
    while (!reader.reachedEndOfEvents()) {
        const auto events = reader.getNTimeEvents(dt);
        all.insert(all.end(), events->begin(), events->end());
    }
    return all;
}

}  // namespace testing
}  // namespace orvane
