// Random mixes of seeks and reads checked against a model built from one continuous decode of
// the body: the words every seek must land on, the events before each word and the decoder's
// time after it. The streams are written word by word, with what real streams do and the
// encoder does not: TIME_HIGH repeated inside vector runs, events before the first row,
// rows stated once for hundreds of kilobytes, OTHERS and CONTINUED words, leaps and wraps.

#include <random>

#include "ReaderTestUtil.h"
#include "StreamWords.h"
#include "orvane/base/FileHeader.h"

namespace orvane {
namespace {

using testing::TempDir;

using namespace testing::words;

struct StreamSpec {
    const char* name;
    uint64_t headerStart;
    // In microseconds. The words carry only the low 24 bits of a time, which wrap at 16'777'216.
    uint64_t firstTime;
    size_t bodyBytes;
    double rowChange;     // chance that a group states a new row (0: one row per 400 kB)
    bool headWithoutRow;  // events before the first ADDR_Y (and before the first time)
    bool oddHeader;       // the body starts at an odd file offset
    uint32_t seed;
};

// GoogleTest finds this overload by the argument's namespace and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const StreamSpec& s, std::ostream* os) { *os << s.name; }

class WordWriter {
public:
    explicit WordWriter(uint32_t seed) : rng(seed) {}

    void word(uint16_t w) { testing::appendWord(bytes, w); }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Time words for t; timestamps of events stay non-decreasing.
    void time(uint64_t t) {
        // Bits 12 to 23 go into TIME_HIGH and the low 12 into TIME_LOW: 16'770'000 gives 4094 and
        // 976. Higher bits are dropped, which makes the wrap.
        const uint64_t high = (t >> 12) & 0xFFF;
        // TIME_HIGH is due for the first time and on each change; one in ten of the others repeats
        // the held value, which changes no time.
        if (!haveTime || high != heldHigh || chance(0.1)) word(static_cast<uint16_t>(kTimeHigh | high));
        heldHigh = high;
        haveTime = true;
        word(static_cast<uint16_t>(kTimeLow | (t & 0xFFF)));
    }

    // Needs an earlier call of time(), because a repeated TIME_HIGH inside a run takes its value
    // from heldHigh. With rowChange 0 the first test never passes, as chance() draws from 0
    // upwards.
    void group(double rowChange, uint16_t polarity) {
        if (chance(rowChange)) word(static_cast<uint16_t>(kAddrY | below(720)));
        if (chance(0.5)) {
            for (uint32_t i = 0, n = 1 + below(4); i < n; ++i)
                word(static_cast<uint16_t>(kAddrX | polarity | below(1280)));
            return;
        }
        // Six vectors of twelve from the highest base, 1199, end at column 1270, so a run stays
        // within the 1280 columns.
        uint32_t base = below(1200);
        word(static_cast<uint16_t>(kVectBaseX | polarity | base));
        for (uint32_t i = 0, n = 1 + below(6); i < n && base < 1268; ++i) {
            // A TIME_HIGH restated inside the run must not lose the base.
            if (chance(0.15)) word(static_cast<uint16_t>(kTimeHigh | heldHigh));
            const bool twelve = chance(0.6);
            // The mask is never zero, so each vector word yields at least one event.
            word(static_cast<uint16_t>((twelve ? kVect12 : kVect8) | (1 + below(twelve ? 0xFFF : 0xFF))));
            base += twelve ? 12 : 8;
        }
    }

    std::mt19937 rng;
    std::vector<uint8_t> bytes;
    bool haveTime = false;
    uint64_t heldHigh = 0;
};

std::vector<uint8_t> makeBody(const StreamSpec& spec) {
    WordWriter w(spec.seed);
    if (spec.headWithoutRow) {
        // Before any time: a fresh decoder drops these. Then events on the initial row.
        w.word(kAddrX | 5);
        w.time(spec.firstTime);
        // The largest column is 49 * 7 = 343, which leaves the polarity bit alone. With the twelve
        // bits of the vector below, 62 events share firstTime before a row is stated.
        for (int i = 0; i < 50; ++i) w.word(static_cast<uint16_t>(kAddrX | 0x800 | (i * 7)));
        w.word(kVectBaseX | 100);
        w.word(kVect12 | 0xFFF);
    }
    uint64_t t = spec.firstTime;
    size_t rowStretch = 0;
    // The size is tested between groups, so the body ends with a finished group and may run a few
    // words past bodyBytes.
    while (w.bytes.size() < spec.bodyBytes) {
        // The empty() test is what writes the first row, since rowStretch already equals 0 there.
        // The rows are then 100, 300, 500 and 700 for a body of 1'500'000 bytes.
        if (spec.rowChange == 0 && (w.bytes.size() / 400'000 != rowStretch || w.bytes.empty())) {
            rowStretch = w.bytes.size() / 400'000;
            w.word(static_cast<uint16_t>(kAddrY | (100 + 200 * rowStretch)));
        }
        // A leap is at most 7'499'999 µs, well under the 16'777'216 µs of a wrap, so no full turn
        // of the 24 bits can hide between two time words.
        t += w.chance(0.001) ? 500'000 + w.below(7'000'000) : w.below(40);
        w.time(t);
        w.group(spec.rowChange, w.chance(0.5) ? 0x800 : 0);
        if (w.chance(0.01)) w.word(static_cast<uint16_t>(kTrigger | (w.below(16) << 8) | w.below(2)));
        if (w.chance(0.01)) {
            w.word(static_cast<uint16_t>(kOthers | w.below(0x1000)));
            w.word(static_cast<uint16_t>(kContinued12 | w.below(0x1000)));
            w.word(static_cast<uint16_t>(kContinued4 | w.below(0x10)));
        }
    }
    return w.bytes;
}

// Both HeadWithoutRow streams begin 7216 µs below the wrap at 16'777'216, so it comes early in
// their bodies and most bookmarks and seeks lie behind it.
const std::vector<StreamSpec>& streamSpecs() {
    static const std::vector<StreamSpec> specs = {
        {"RowsOftenStated", 999'000, 1'000'000, 900'000, 0.9, false, false, 1},
        {"HeadWithoutRowNoHeaderStart", 0, 16'770'000, 700'000, 0.5, true, true, 2},
        {"HeadWithoutRowHeaderStart", 16'760'000, 16'770'000, 700'000, 0.5, true, false, 3},
        // A row stated every 400 kB: far beyond any fixed window read back.
        {"RowsRarelyStated", 5'000'000, 5'000'000, 1'500'000, 0, false, true, 4},
    };
    return specs;
}

class SeekModel : public ::testing::TestWithParam<StreamSpec> {
protected:
    void SetUp() override {
        const StreamSpec& spec = GetParam();
        info.dvsStartTimestamp = spec.headerStart;
        info.date = 1'700'000'000;  // a fixed date: the cuts' headers repeat it
        info.serialNumber = spec.oddHeader ? "ODD" : "EVEN";
        std::string header = generateDvsFileHeader(info);
        if ((header.size() % 2 == 1) != spec.oddHeader) {
            info.serialNumber += "X";
            header = generateDvsFileHeader(info);
        }
        ASSERT_EQ(header.size() % 2 == 1, spec.oddHeader);
        body = makeBody(spec);
        std::vector<uint8_t> file(header.begin(), header.end());
        file.insert(file.end(), body.begin(), body.end());
        testing::writeBytes(path, file);
        reader = testing::loadReader(path);
        ASSERT_TRUE(reader);
        reader->getStartTimeStamp(start);
        reader->getEndTimeStamp(end);
        reader->getMaxEvents(maxEvents);
        dataStart = header.size();
        bookmarks = testing::writtenIndex(dir.file("model.ovmark.tmp")).bookmarks;
        decoded = testing::decodeContinuously(body, start);
        ASSERT_EQ(maxEvents, decoded.events.size());
        ASSERT_GE(bookmarks.size(), 4u);
    }

    size_t words() const { return decoded.timeAfterWord.size(); }
    // word may equal words(), the position behind the last word, where all events have been
    // passed.
    uint64_t eventsBefore(size_t word) const {
        return word < words() ? decoded.eventsBeforeWord[word] : decoded.events.size();
    }

    size_t seekTimeWord(uint64_t t) const { return testing::seekTimeWord(decoded, bookmarks, dataStart, t); }

    // Where seekNEvents(n) must land: the word holding event n, or the end for n = maxEvents.
    size_t seekEventWord(uint64_t n) const {
        // The search below would give the word of the first event, behind the leading time words,
        // but a seek to 0 goes to the start of the body.
        if (n == 0) return 0;
        // The search below would stop at the last word; a seek to the total goes behind it.
        if (n == decoded.events.size()) return words();
        // The last word with at most n events before it holds event n. With counts 0, 0, 0, 1, 13
        // and n = 5 the search stops at index 4, and word 3, a vector with events 1 to 12, is the
        // answer.
        const auto it = std::upper_bound(decoded.eventsBeforeWord.begin(), decoded.eventsBeforeWord.end(), n);
        return static_cast<size_t>(it - decoded.eventsBeforeWord.begin()) - 1;
    }

    void expectEvents(const std::vector<Event2D>& got, uint64_t from) {
        // Checked first, because the loop indexes decoded.events without a bounds test.
        ASSERT_LE(from + got.size(), decoded.events.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], decoded.events[from + i]) << "event " << from + i;
        }
    }

    TempDir dir;
    const std::string path = dir.file("model.raw");
    DvsFileInfo info;
    std::vector<uint8_t> body;
    std::unique_ptr<RawFileReader> reader;
    unsigned long start = 0, end = 0, maxEvents = 0;
    uint64_t dataStart = 0;
    BookmarkMap bookmarks;
    testing::Decoded decoded;
};

TEST_P(SeekModel, SequentialReadsAfterLoadGiveTheContinuousDecode) {
    EXPECT_EQ(testing::readAllByCount(*reader, 65'536), decoded.events);
    // The read by count ended at the end of the file, so the read by time has to be sent back to
    // the start.
    ASSERT_TRUE(reader->seekTime(start));
    EXPECT_EQ(testing::readAllByTime(*reader, 3'000), decoded.events);
}

TEST_P(SeekModel, RandomSeeksAndReadsFollowTheModel) {
    std::mt19937 rng(GetParam().seed * 977);
    // Targets that matter: words right after TIME_HIGH, inside vector runs, at chunk ends and
    // bookmarks, and plain random ones.
    std::vector<uint64_t> times, counts;
    for (size_t word = 0; word < words(); ++word) {
        const uint16_t w = static_cast<uint16_t>(body[2 * word] | body[2 * word + 1] << 8);
        const uint16_t type = w & 0xF000;
        const bool chunkEdge = (2 * word) % 131072 < 4 || (2 * word + 2) % 131072 < 4;
        if ((type == kTimeHigh && rng() % 50 == 0) || chunkEdge) times.push_back(decoded.timeAfterWord[word]);
        if (((type == kVect12 || type == kVect8) && rng() % 50 == 0) || chunkEdge) {
            counts.push_back(decoded.eventsBeforeWord[word]);
            counts.push_back(decoded.eventsBeforeWord[word] + 1);
        }
    }
    for (const auto& [key, bookmark] : bookmarks) {
        times.insert(times.end(), {key - 1, key, key + 1});
        counts.insert(counts.end(), {bookmark.eventCount - 1ull, bookmark.eventCount, bookmark.eventCount + 1ull});
    }
    counts.insert(counts.end(), {0, 1, maxEvents - 1, maxEvents});
    times.insert(times.end(), {start, end - 1, end});
    times.erase(std::remove_if(times.begin(), times.end(), [&](uint64_t t) { return t < start || t > end; }),
                times.end());
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](uint64_t n) { return n > maxEvents; }), counts.end());

    uint64_t pos = 0;      // the model's event number
    uint64_t now = start;  // the model's current time
    bool known = true;     // false after operations that leave the stream where it was
    for (int step = 0; step < 1000; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const unsigned op = rng() % 6;
        if (op == 0 || op == 1) {
            auto target = [&] {
                return rng() % 3 == 0 ? start + rng() % (end - start + 1) : times[rng() % times.size()];
            };
            const uint64_t t = target();
            const size_t word = seekTimeWord(t);
            ASSERT_LE(word, words());
            if (op == 0) {
                SCOPED_TRACE(::testing::Message() << "seekTime " << t);
                ASSERT_TRUE(reader->seekTime(t));
            } else {
                // A cut shows where both its seeks land, and leaves the reader where the one to
                // its start did.
                const uint64_t to = target();
                SCOPED_TRACE(::testing::Message() << "cut " << t << " to " << to);
                const size_t endWord = seekTimeWord(to);
                const std::string cut = dir.file("cut.raw");
                std::filesystem::remove(cut);
                ASSERT_EQ(reader->extractEventData(t, to, cut), word < endWord);
                if (word < endWord) {
                    DvsFileInfo header = info;
                    header.dvsStartTimestamp = t;
                    const std::string text = generateDvsFileHeader(header);
                    std::vector<uint8_t> expected(text.begin(), text.end());
                    expected.insert(expected.end(), body.begin() + static_cast<std::ptrdiff_t>(2 * word),
                                    body.begin() + static_cast<std::ptrdiff_t>(2 * endWord));
                    ASSERT_EQ(testing::readBytes(cut), expected);
                }
            }
            pos = eventsBefore(word);
            now = t;
            known = true;
        } else if (op == 2) {
            const uint64_t n = rng() % 3 == 0 ? rng() % (maxEvents + 1) : counts[rng() % counts.size()];
            SCOPED_TRACE(::testing::Message() << "seekNEvents " << n);
            ASSERT_TRUE(reader->seekNEvents(n));
            const size_t word = seekEventWord(n);
            pos = eventsBefore(word);
            ASSERT_LE(pos, n);
            now = n == 0 ? start : word == words() ? decoded.timeAfterWord.back() : decoded.timeAfterWord[word];
            known = true;
        } else if (op == 3 || op == 4) {
            if (!known) continue;
            const uint64_t n = rng() % 4 == 0 ? rng() % 200'000 : rng() % 3000;
            SCOPED_TRACE(::testing::Message() << "getNEvents " << n << " at " << pos);
            const uint64_t expected = std::min<uint64_t>(n, maxEvents - std::min<uint64_t>(pos, maxEvents));
            const auto got = reader->getNEvents(n);
            ASSERT_EQ(got->size(), expected);
            expectEvents(*got, pos);
            if (!got->empty()) {
                pos += got->size();
                now = got->back().timestamp + 1;
            }
        } else {
            if (!known) continue;
            const uint64_t dt = rng() % 4 == 0 ? rng() % 2'000'000 : rng() % 5000;
            SCOPED_TRACE(::testing::Message() << "getNTimeEvents " << dt << " at " << now);
            const uint64_t windowEnd = now + dt;
            const auto got = reader->getNTimeEvents(dt);
            if (windowEnd < start) {
                known = false;
                continue;
            }
            if (end < now) {
                EXPECT_TRUE(got->empty());
                pos = maxEvents;
                known = false;  // the stream stayed where it was
                continue;
            }
            const uint64_t cut = std::min<uint64_t>(windowEnd, end + 1);
            uint64_t last = pos;
            while (last < decoded.events.size() && decoded.events[last].timestamp < cut) ++last;
            ASSERT_EQ(got->size(), last - pos);
            expectEvents(*got, pos);
            pos = last;
            now = windowEnd;
        }
        ASSERT_EQ(reader->getCurrentPosEventNum(), pos);
        ASSERT_EQ(reader->getCurrentPosTimeStamp(), now);
    }
}

// GoogleTest needs unique names of letters, digits and underscores here, so each StreamSpec name
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Streams, SeekModel, ::testing::ValuesIn(streamSpecs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
