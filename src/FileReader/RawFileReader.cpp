/*
 * Reads the events of an EVT3 recording by count or by time span, from the current position or
 * from a given start. Loading parses the text header, then loads or builds an index of bookmarks
 * (file position, time, events before it) on which seeking rests. A seek takes a bookmark at or
 * before its target, restores the decoder's state there and decodes word by word. A read passes
 * chunks through the decoder into decodedEvents, from which a collector fills outputEvents and
 * keeps the surplus as leftover for the next read. Seeks and reads share one stream and one
 * decoder, so a seek has to drop the leftover, and loadFile has to succeed first.
 */
#include "FileReader/RawFileReader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "orvane/DataToVideoConverter.h"
#include "orvane/base/EVT3Decoder.h"
#include "orvane/base/EventUtils.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"
#include "orvane/base/RawEventStreamFormat.h"

namespace orvane {

namespace {

// Compared only at chunk ends, so bookmarks can lie further apart than this. A larger value gives
// a smaller index but a longer word-by-word scan after each seek.
constexpr uint64_t kBookmarkSpacing = 2000;  // microseconds of event time
// Written into the index file and compared as text on load, so a new value makes existing index
// files be rebuilt. Change it together with the record layout.
constexpr const char* kIndexVersion = "1.0.0";
constexpr std::streamoff kLargestIndexFile = 1048576000;
// Bytes copied per step by copyFileRange, which keeps memory use the same however long the cut is.
constexpr uint64_t kCopyBlock = 1048576;
// 8 key + 8 file position + 1 reserved + 8 timestamp + 4 event count + 8 trigger count = 37. It
// has to follow what serializeBookmarkMap writes.
constexpr size_t kIndexRecordBytes = 37;  // a bookmark record without its triggers
// 2 id + 2 polarity + 8 timestamp = 12.
constexpr size_t kIndexTriggerBytes = 12;
// EVT3 is a stream of 16-bit little-endian words with the type in the top four bits, hence the
// high nibble of the second byte.
constexpr uint64_t kEvt3WordBytes = 2;
// Real streams restate the row and the vector base every few dozen words; the window read
// back before a position widens only while it does not state them.
constexpr uint64_t kRestoreWindow = 4096;
// Reached from kRestoreWindow after six doublings, so at most seven windows are read back for one
// position.
constexpr uint64_t kWidestRestoreWindow = 262144;

// ---- header -------------------------------------------------------------------------------

bool startsWith(const std::string& line, const std::string& key, std::string& value) {
    // A line shorter than the key compares unequal instead of throwing, so short lines simply do
    // not match.
    if (line.compare(0, key.size(), key) != 0) return false;
    value = line.substr(key.size());
    return true;
}

// Standard decimal conversion to int, stored in 16 bits (the low bits).
bool toSize(const std::string& text, uint16_t& out) {
    // stoi throws invalid_argument or out_of_range, both logic_errors, and then `out` keeps its
    // value. It stops at the first character that is not a digit, so a line end left in the text,
    // as in "720\r", still gives 720.
    try {
        out = static_cast<uint16_t>(std::stoi(text));
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

// Same contract as toSize for 64-bit values: on false, `out` is left as it was.
bool toU64(const std::string& text, uint64_t& out) {
    try {
        out = std::stoull(text);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

// Takes a value such as "EVT3;height=720;width=1280". The first field must be exactly EVT3; the
// others may come in any order and unknown keys are passed over.
bool parseFormat(const std::string& value, DvsFileInfo& info) {
    size_t fieldEnd = value.find(';');
    if (value.substr(0, fieldEnd) != "EVT3") {
        std::cerr << "Error : detected non-EVT3 input file '"
                  << "'" << '\n';
        return false;
    }
    // fieldEnd is the ';' before the next field. In "EVT3;width=1280" it starts at 4, the field
    // begins at 5, the next search finds nothing, and npos then both takes the rest of the text
    // and ends the loop.
    while (fieldEnd != std::string::npos) {
        const size_t fieldBegin = fieldEnd + 1;
        fieldEnd = value.find(';', fieldBegin);
        const std::string field =
            value.substr(fieldBegin, fieldEnd == std::string::npos ? fieldEnd : fieldEnd - fieldBegin);
        const size_t equals = field.find('=');
        const std::string key = field.substr(0, equals);
        std::string number;
        if (equals != std::string::npos) {
            // The number ends at a second '=', so "width=1280=x" gives "1280". Without any '=' the
            // number stays empty, which rejects a width or height field.
            const size_t second = field.find('=', equals + 1);
            number = field.substr(equals + 1, second == std::string::npos ? second : second - equals - 1);
        }
        if (key == "width" && !toSize(number, info.width)) return false;
        if (key == "height" && !toSize(number, info.height)) return false;
    }
    return true;
}

// "1280x720" gives width 1280 and height 720. Without an 'x' the empty height text fails to
// convert, so the line is rejected whatever the width is.
bool parseGeometry(const std::string& value, DvsFileInfo& info) {
    const size_t x = value.find('x');
    if (x == std::string::npos) return toSize(value, info.width) && toSize("", info.height);
    return toSize(value.substr(0, x), info.width) && toSize(value.substr(x + 1), info.height);
}

// One '%' line into `info`; false rejects the header.
bool parseHeaderLine(const std::string& line, DvsFileInfo& info) {
    std::string value;
    if (startsWith(line, "% format ", value)) return parseFormat(value, info);
    if (startsWith(line, "% geometry ", value)) return parseGeometry(value, info);
    if (startsWith(line, "% evt ", value)) {
        if (value == "3.0") return true;
        std::cerr << "Error : detected non-EVT3 input file.'"
                  << "'" << '\n';
        return false;
    }
    if (startsWith(line, "% serial_number ", value)) {
        info.serialNumber = value;
        return true;
    }
    if (startsWith(line, "% aps_start_timestamp ", value)) return toU64(value, info.apsStartTimestamp);
    if (startsWith(line, "% dvs_start_timestamp ", value)) return toU64(value, info.dvsStartTimestamp);
    // At most 25 characters go to the date parser; a shorter value is passed whole. Lines with an
    // unknown key also end up here and are accepted, so additional header fields do not stop a
    // load.
    if (startsWith(line, "% date ", value)) info.date = parseLocalTimeString(value.substr(0, 25));
    return true;
}

// ---- index file ---------------------------------------------------------------------------

template <typename T>
void putLe(std::vector<uint8_t>& out, T value) {
    // Lowest byte first whatever the byte order of the host: 0x1234 as a 16-bit value is stored as
    // 0x34, 0x12.
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// Reads back what putLe wrote. On a short read `value` is untouched and false is returned, which
// is how the index loader notices the end of the file.
template <typename T>
bool getLe(std::istream& in, T& value) {
    uint8_t bytes[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<T>(v);
    return true;
}

// Needs eight readable bytes at `p`; recordsFillFile checks the remaining length before each call.
uint64_t readLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Index files only: refuses anything larger than an index file may be.
bool readWholeFile(std::ifstream& in, std::vector<uint8_t>& bytes) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // An empty file counts as read, with `bytes` left alone; a failed tellg (-1) and an oversized
    // file give false. The callers ignore the result and go by what `bytes` holds.
    if (size <= 0 || size > kLargestIndexFile) return size == 0;
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // Cut to what was really read, so a short read does not leave zero bytes that would enter the
    // checksum.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// "key:value" lines up to the first empty line or line without ':'; false when a value is
// not a number.
bool parsePreamble(const std::string& text, std::map<std::string, std::string>& texts,
                   std::map<std::string, uint64_t>& numbers) {
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        const std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
        const size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos) break;
        const std::string key = line.substr(0, colon);
        texts[key] = line.substr(colon + 1);
        // The version line has to pass this conversion too: for "1.0.0" stoull reads the leading 1
        // and stops at the dot. A version that does not start with a number would make the whole
        // preamble fail, which is why the full text is kept in `texts` as well.
        if (!toU64(texts[key], numbers[key])) return false;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return true;
}

// A missing field reads as 0, which then fails the comparison with the recording unless the
// expected value is 0 itself.
uint64_t numberOr0(const std::map<std::string, uint64_t>& numbers, const char* key) {
    const auto it = numbers.find(key);
    return it == numbers.end() ? 0 : it->second;
}

// Walks the declared record and trigger counts over `bytes` (the file without its CRC).
bool recordsFillFile(const std::vector<uint8_t>& bytes) {
    // The preamble is plain text without zero bytes, so the first zero byte is its terminator and
    // the record count follows directly.
    const auto terminator = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    if (terminator == bytes.end()) return false;
    size_t pos = static_cast<size_t>(terminator - bytes.begin()) + 1;
    // Cannot wrap: each advance of pos below is preceded by a check that this many bytes are left.
    auto remaining = [&] { return bytes.size() - pos; };
    if (remaining() < 8) return false;
    uint64_t records = readLe64(&bytes[pos]);
    pos += 8;
    for (; records > 0; --records) {
        if (remaining() < kIndexRecordBytes) return false;
        // The trigger count is the last field of the fixed part, at offset 37 - 8 = 29.
        const uint64_t triggers = readLe64(&bytes[pos + kIndexRecordBytes - 8]);
        pos += kIndexRecordBytes;
        // Dividing the space instead of multiplying the count keeps a huge count from overflowing.
        // With 30 bytes left, 30 / 12 = 2, so a declared count of 3 is refused.
        if (triggers > remaining() / kIndexTriggerBytes) return false;
        pos += static_cast<size_t>(triggers) * kIndexTriggerBytes;
    }
    // Bytes after the last record reject the file just as missing ones do.
    return remaining() == 0;
}

// One entry per byte value for the CRC-8 with polynomial 0x07, high bit first. For entry 1, seven
// shifts give 0x80, and the eighth shifts that bit out and applies the polynomial, so the entry is
// 0x07.
std::array<uint8_t, 256> makeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        table[i] = crc;
    }
    return table;
}

// ---- EVT3 words ---------------------------------------------------------------------------

unsigned wordType(const uint8_t* word) { return word[1] >> 4; }

// The address state of a decoder that has decoded nothing: row 0, vector base 0 with polarity 0
// (an ADDR_Y and a VECT_BASE_X word).
constexpr uint8_t kInitialAddressWords[] = {0x00, 0x00, 0x00, 0x30};

// Searches backwards because the last ADDR_Y word (type 0) decides the row. `begin` must lie on a
// word boundary; an odd byte at the end is ignored. The result points into the caller's buffer and
// is lost with the next readChunk.
const uint8_t* lastRowWord(const uint8_t* begin, const uint8_t* end) {
    for (size_t words = static_cast<size_t>(end - begin) / kEvt3WordBytes; words > 0; --words) {
        const uint8_t* w = begin + (words - 1) * kEvt3WordBytes;
        if (wordType(w) == 0x0) return w;
    }
    return nullptr;
}

// Whether the words of [begin, end) state the vector base of any vector words among them.
bool statesVectorBase(const uint8_t* begin, const uint8_t* end) {
    bool base = false, vector = false;
    for (const uint8_t* w = begin; w + kEvt3WordBytes <= end; w += kEvt3WordBytes) {
        const unsigned type = wordType(w);
        base = base || type == 0x3;
        vector = vector || type == 0x4 || type == 0x5;
    }
    // A range with no vector words needs no base, so a stretch of single events does not widen the
    // window. The order is not looked at: one base word in the range is enough to replace the
    // unknown earlier one.
    return base || !vector;
}

// Gives the first TIME_HIGH word itself (type 8), not the position after it, so the caller has to
// include it in what it decodes.
const uint8_t* findTimeHigh(const uint8_t* begin, const uint8_t* end) {
    for (const uint8_t* w = begin; w + kEvt3WordBytes <= end; w += kEvt3WordBytes) {
        if (wordType(w) == 0x8) return w;
    }
    return nullptr;
}

}  // namespace

// ---- construction, loading ----------------------------------------------------------------

RawFileReader::RawFileReader(std::string path)
    : decoder(DecoderFactory::createUniqueDecoder(RawEventStreamFormat("EVT3;height=720;width=1280"))),
      filePath(std::move(path)),
      decodedEvents(std::make_shared<std::vector<Event2D>>()),
      leftoverEvents(std::make_shared<std::vector<Event2D>>()),
      outputEvents(std::make_shared<std::vector<Event2D>>()) {}

RawFileReader::~RawFileReader() {
    if (fileStream.is_open()) fileStream.close();
}

// The steps depend on each other: the header gives the start of the data and the start time, the
// index needs both, and the first seek needs the index. The stream stays open when a step after
// opening fails, and a further call then returns false at once.
bool RawFileReader::loadFile() {
    if (fileStream.is_open()) return false;
    fileStream.open(filePath, std::ios::binary);
    const size_t raw = filePath.rfind(".raw");
    // "a.raw" becomes "a.ovmark.tmp" next to the recording. Without ".raw" in the path this stays
    // empty, and the index is built in memory on each load without being written.
    bookmarkPath = raw == std::string::npos ? "" : std::string(filePath).replace(raw, 4, ".ovmark.tmp");
    if (!fileStream.is_open()) return false;
    fileStream.seekg(0, std::ios::end);
    fileSize = fileStream.tellg();
    fileStream.seekg(0);
    if (fileSize < 0 || !readFileHeader(fileStream, fileInfo)) return false;
    // The first byte after the header. Word boundaries are counted from here, not from the start
    // of the file, since a header can have an odd length.
    dataStartPos = static_cast<uint64_t>(static_cast<std::streamoff>(fileStream.tellg()));
    ORVANE_LOG(2, "Loading raw file...");
    loadOrBuildBookmarks();
    auto decodedEventsAppender = [this](Event2D* begin, Event2D* end) {
        decodedEvents->insert(decodedEvents->end(), begin, end);
    };
    // Installed after the index is in place, because building it decodes the whole recording and
    // would otherwise pile all those events up in decodedEvents.
    decoder->eventCallback = decodedEventsAppender;
    // Building an index adds at least one bookmark even for an empty body, so this happens only
    // when an index file was used and gave no records.
    if (bookmarks.empty()) {
        ORVANE_LOG(4, "Loading raw file failed. There is no data in the file.");
        return false;
    }
    // The first key is the start of the recording and the last bookmark stands at the end of the
    // data, so its event count is the total. seekTime checks against these limits, so they are set
    // before it is called.
    startTimeStamp = bookmarks.begin()->first;
    endTimeStamp = bookmarks.rbegin()->first;
    maxEvents = bookmarks.rbegin()->second.eventCount;
    seekTime(startTimeStamp);
    ORVANE_LOG(2, "Loading raw file succeeded.");
    // Set after indexing and the first seek, so that triggers passed over in that work are not
    // reported to callbacks as if they had been read.
    auto triggerInRecorder = [this](EventTriggerIn trigger) {
        {
            std::lock_guard<std::mutex> lock(triggerListMutex);
            triggerList.push_back(trigger);
        }
        // The list's lock is released by now, so a callback may call getTriggerList or
        // clearTriggerList. It must not add or remove callbacks, because this mutex is held while
        // they run and is not recursive.
        std::lock_guard<std::mutex> lock(triggerInCallbackMutex);
        for (auto& entry : triggerInCallbacks) entry.second(trigger);
    };
    decoder->triggerInCallback = triggerInRecorder;
    return true;
}

// The index file is reused while its check passes; otherwise (or without one) it is built.
void RawFileReader::loadOrBuildBookmarks() {
    if (bookmarkPath.empty() || !std::filesystem::exists(bookmarkPath)) {
        initBookmark();
    } else if (checkBookmarksFromFile(bookmarkPath)) {
        loadBookmarksFromFile(bookmarkPath);
    } else {
        ORVANE_LOG(3, "Bookmark file check failed, re-initialize bookmarks.");
        initBookmark();
    }
}

bool RawFileReader::readFileHeader(std::ifstream& stream, DvsFileInfo& info) {
    std::string line;
    while (stream.peek() == '%') {
        std::getline(stream, line);
        // Ends the header explicitly, so that an event byte equal to '%' right after it is not
        // taken for another header line. Without this line the header ends at the first line that
        // does not start with '%'.
        if (line == "% end") break;
        // A rejected line leaves `info` as the lines before it set it.
        DvsFileInfo parsed = info;
        if (!parseHeaderLine(line, parsed)) return false;
        info = std::move(parsed);
    }
    stream.clear();  // a header that runs to the end of the file leaves the end-of-file flag
    return true;
}

// ---- getters, trigger callbacks -------------------------------------------------------------

bool RawFileReader::getStartTimeStamp(unsigned long& t) {
    t = startTimeStamp;
    return true;
}

bool RawFileReader::getEndTimeStamp(unsigned long& t) {
    t = endTimeStamp;
    return true;
}

bool RawFileReader::getMaxEvents(unsigned long& n) {
    n = maxEvents;
    return true;
}

// Strictly past the end: a position equal to endTimeStamp can still have events of that last
// microsecond to read. Failed seeks past the end set endTimeStamp + 1 to make this true.
bool RawFileReader::reachedEndOfEvents() { return endTimeStamp < currentPosTimeStamp; }

unsigned long RawFileReader::getCurrentPosTimeStamp() { return currentPosTimeStamp; }

unsigned long RawFileReader::getCurrentPosEventNum() { return currentPosEventNum; }

uint16_t RawFileReader::getWidth() const { return fileInfo.width; }

uint16_t RawFileReader::getHeight() const { return fileInfo.height; }

bool RawFileReader::getFileInfo(DvsFileInfo& info) {
    info.dvsStartTimestamp = fileInfo.dvsStartTimestamp;
    info.reserved1 = fileInfo.reserved1;
    info.apsStartTimestamp = fileInfo.apsStartTimestamp;
    info.reserved2 = fileInfo.reserved2;
    info.width = fileInfo.width;
    info.height = fileInfo.height;
    info.serialNumber = fileInfo.serialNumber;
    info.date = fileInfo.date;
    return true;
}

// Returns the id under which the callback was stored, for removeTriggerInCallback. The counter
// goes up with each call, and removing a callback does not give its id back.
unsigned int RawFileReader::addTriggerInCallback(std::function<void(EventTriggerIn)> callback) {
    std::lock_guard<std::mutex> lock(triggerInCallbackMutex);
    triggerInCallbacks[nextTriggerInCallbackId] = callback;
    return nextTriggerInCallbackId++;
}

bool RawFileReader::removeTriggerInCallback(unsigned int id) {
    std::lock_guard<std::mutex> lock(triggerInCallbackMutex);
    return triggerInCallbacks.erase(id) > 0;
}

// Returns a copy made under the lock, so the caller can go through it while a read on another
// thread appends triggers.
std::vector<EventTriggerIn> RawFileReader::getTriggerList() {
    std::lock_guard<std::mutex> lock(triggerListMutex);
    return triggerList;
}

void RawFileReader::clearTriggerList() {
    std::lock_guard<std::mutex> lock(triggerListMutex);
    triggerList.clear();
}

// ---- bookmark index: build ------------------------------------------------------------------

void RawFileReader::initBookmark() {
    // The second pass fills in counts for the bookmarks placed by the first, and the file is
    // written last so that it holds both.
    placeBookmarks();
    countBookmarkEvents();
    if (!bookmarkPath.empty()) writeBookmarkFile();
}

// Pass 1: positions, times and triggers, without decoding events. The first bookmark is the
// body's first byte at the recording's start time; a bookmark follows at the end of the first
// chunk that reaches kBookmarkSpacing past the previous one, and the last one is the end of
// the data at the time reached there.
void RawFileReader::placeBookmarks() {
    triggerList.clear();
    bookmarks.clear();
    eventCountIndex.clear();
    // A start time of 0 stands for a header that gave none; the first TIME_HIGH then supplies it
    // below.
    uint64_t lastTs = fileInfo.dvsStartTimestamp;
    bool haveStart = lastTs != 0;
    uint64_t posStart = dataStartPos;
    uint64_t posEnd = dataStartPos;
    positionDecoder(dataStartPos, lastTs);
    currentPosEventNum = 0;
    auto* evt3 = dynamic_cast<EVT3Decoder*>(decoder.get());
    auto scan = [&](const uint8_t* begin, const uint8_t* end) {
        if (evt3 != nullptr) {
            evt3->preprocessEventData(begin, end, triggerList);
        } else {
            decoder->decodeRange(begin, end);
        }
    };
    auto addBookmark = [this](uint64_t key, uint64_t position, const std::vector<EventTriggerIn>& triggers) {
        bookmarks.emplace(key, Bookmark{position, 0, key, 0, triggers});
    };
    for (size_t got; (got = readChunk(readChunkSize)) > 0;) {
        const uint8_t* begin = readBuffer.data();
        const uint8_t* end = begin + got;
        if (!haveStart) {
            // Without a start time in the header the recording starts at its first TIME_HIGH.
            if (const uint8_t* timeHigh = findTimeHigh(begin, end)) {
                // Decoding up to and including this word brings the decoder's time to the start
                // time; the rest of the chunk is scanned as usual. With the word at offset 6,
                // bytes 0 to 7 are scanned here and the scan below goes on from 8.
                scan(begin, timeHigh + kEvt3WordBytes);
                begin = timeHigh + kEvt3WordBytes;
                lastTs = decoder->getCurrentTimestamp();
                haveStart = true;
            }
        }
        scan(begin, end);
        posEnd += got;
        const uint64_t ts = decoder->getCurrentTimestamp();
        // The first comparison protects the unsigned subtraction when the decoder's time is still
        // before lastTs. With lastTs 10000, a chunk ending at 11500 adds nothing; the next one,
        // ending at 12300, closes the stretch: a bookmark with key 10000 covers both chunks and
        // lastTs becomes 12300.
        if (haveStart && ts >= lastTs && ts - lastTs >= kBookmarkSpacing) {
            // Keyed by the start of the stretch, so a bookmark carries the triggers found between
            // it and the next one.
            addBookmark(lastTs, posStart, triggerList);
            triggerList.clear();
            lastTs = ts;
            posStart = posEnd;
        }
    }
    // Closes the last stretch, which may be shorter than the spacing. For an empty body this is
    // the single bookmark.
    addBookmark(lastTs, posStart, triggerList);
    if (posEnd > posStart && lastTs < std::numeric_limits<uint64_t>::max()) {
        // Keys are times: a final stretch without time progress still needs a key of its own.
        const uint64_t endTs = decoder->getCurrentTimestamp();
        // When lastTs is 12300 and the decoder still stands at 12300, the end bookmark gets key
        // 12301; with 12300 the emplace would find the key taken and add nothing. The test above
        // keeps the + 1 from wrapping.
        addBookmark(endTs > lastTs ? endTs : lastTs + 1, posEnd, {});
    }
}

// Pass 2: the events before every bookmark, in one decode from the first bookmark on, chunk by
// chunk: each stretch goes on from the decoder state the one before it left.
void RawFileReader::countBookmarkEvents() {
    if (bookmarks.empty()) return;
    positionDecoder(bookmarks.begin()->second.filePosition, bookmarks.begin()->second.timestamp);
    uint64_t position = bookmarks.begin()->second.filePosition;
    uint32_t total = 0;
    for (auto to = std::next(bookmarks.begin()); to != bookmarks.end(); ++to) {
        // The count is cumulative: stretches of 500 and 300 events give the bookmarks 0, 500 and
        // 800. The first bookmark keeps the 0 it was created with.
        total += static_cast<uint32_t>(countEvents(position, to->second.filePosition));
        // countEvents reads nothing when the next bookmark is not further on; the maximum then
        // keeps `position` equal to where the stream really stands.
        position = std::max(position, to->second.filePosition);
        to->second.eventCount = total;
        eventCountIndex.emplace(total, to->first);
    }
    // Count 0 for the first bookmark, which the loop does not visit because it starts at the
    // second.
    eventCountIndex.emplace(bookmarks.begin()->second.eventCount, bookmarks.begin()->first);
}

// Decodes the stream from `position`, where it stands, up to `endPosition`.
uint64_t RawFileReader::countEvents(uint64_t position, uint64_t endPosition) {
    uint64_t count = 0;
    while (position < endPosition) {
        // Limited to the distance left, so the decode stops exactly at the bookmark and the next
        // stretch starts there. With chunks of 1000 bytes, a stretch of 2500 is read as 1000, 1000
        // and 500.
        const size_t got = readChunk(std::min(readChunkSize, endPosition - position));
        // A file that ends before the bookmark stops the count here; without this the loop would
        // not end.
        if (got == 0) break;
        count += decoder->decodeRangeCount(readBuffer.data(), readBuffer.data() + got);
        position += got;
    }
    return count;
}

// ---- bookmark index: file -------------------------------------------------------------------

void RawFileReader::writeBookmarkFile() {
    // The records are written first, read back, and written again with the checksum at the end, so
    // the checksum covers the bytes as they were stored.
    serializeBookmarkMap(bookmarks, bookmarkPath);
    std::vector<uint8_t> bytes;
    std::ifstream in(bookmarkPath, std::ios::binary);
    if (in.is_open()) {
        readWholeFile(in, bytes);
    } else {
        ORVANE_LOG(4, "Failed to open file");
    }
    in.close();
    // The checksum is computed before the byte is appended and so does not include itself;
    // checkBookmarksFromFile takes the last byte off in the same way.
    bytes.push_back(crc8(bytes));
    std::ofstream out(bookmarkPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        ORVANE_LOG(4, "Failed to open file for writing");
        return;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Layout: text preamble, a zero byte, the record count, then for each bookmark its fixed fields
// followed by its triggers, all little-endian. loadBookmarksFromFile reads the fields in this
// order and recordsFillFile relies on their sizes, so the three have to change together.
void RawFileReader::serializeBookmarkMap(const std::map<uint64_t, Bookmark>& map, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        ORVANE_LOG(4, "Failed to open file for writing");
        return;
    }
    // The size of the recording and its resolution tie the index to this file; when one of them
    // differs on the next load, the index is built again.
    const std::string preamble = std::string("version:") + kIndexVersion + "\n" +
                                 "max_byte:" + std::to_string(static_cast<std::streamoff>(fileSize)) + "\n" +
                                 "sensor_width:" + std::to_string(fileInfo.width) + "\n" +
                                 "sensor_height:" + std::to_string(fileInfo.height) + "\n";
    std::vector<uint8_t> bytes(preamble.begin(), preamble.end());
    bytes.push_back(0x00);
    putLe<uint64_t>(bytes, map.size());
    for (const auto& [key, bookmark] : map) {
        putLe<uint64_t>(bytes, key);
        putLe<uint64_t>(bytes, bookmark.filePosition);
        // A reserved byte: the loader reads it to stay in step and drops it.
        putLe<uint8_t>(bytes, 0);
        putLe<uint64_t>(bytes, bookmark.timestamp);
        putLe<uint32_t>(bytes, bookmark.eventCount);
        putLe<uint64_t>(bytes, bookmark.triggers.size());
        for (const EventTriggerIn& trigger : bookmark.triggers) {
            putLe<uint16_t>(bytes, trigger.id);
            putLe<uint16_t>(bytes, trigger.polarity);
            putLe<uint64_t>(bytes, trigger.timestamp);
        }
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Changes no member, so after a false the caller can build the index from a clean start. The
// checksum is tested before the contents are parsed, and the record counts last.
bool RawFileReader::checkBookmarksFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        ORVANE_LOG(4, "Error opening file for reading!");
        return false;
    }
    in.seekg(0, std::ios::end);
    // Tested before anything is read, so an oversized file does not get loaded into memory.
    if (in.tellg() > kLargestIndexFile) {
        ORVANE_LOG(3, "The tmp file is too large!");
        return false;
    }
    std::vector<uint8_t> bytes;
    readWholeFile(in, bytes);
    if (bytes.empty()) {
        ORVANE_LOG(3, "The file content is insufficient to perform CRC validation!");
        return false;
    }
    const uint8_t stored = bytes.back();
    // Off before both uses below: the checksum does not cover itself, and recordsFillFile expects
    // the records to end where `bytes` ends.
    bytes.pop_back();
    if (crc8(bytes) != stored) {
        ORVANE_LOG(3, "The file has changed");
        return false;
    }
    std::ifstream again(path, std::ios::binary);
    if (!again.is_open()) {
        ORVANE_LOG(3, "Error opening file for mark file reading!!");
        std::cerr << std::endl;
        return false;
    }
    std::string preamble;
    std::getline(again, preamble, '\0');
    std::map<std::string, std::string> texts;
    std::map<std::string, uint64_t> numbers;
    if (!parsePreamble(preamble, texts, numbers)) return false;
    const auto version = texts.find("version");
    if (version == texts.end()) {
        ORVANE_LOG(3, "Bookmark file has no version information, need to regenerate");
        return false;
    }
    // Compared as text, since as numbers "1.0.0" and "1.1.0" would both read as 1.
    if (version->second != kIndexVersion) {
        ORVANE_LOG(3, "Bookmark file version mismatch: expected %s, got %s", kIndexVersion, version->second.c_str());
        return false;
    }
    if (numberOr0(numbers, "max_byte") != static_cast<uint64_t>(static_cast<std::streamoff>(fileSize))) {
        ORVANE_LOG(3, "The file has changed");
        return false;
    }
    if (numberOr0(numbers, "sensor_width") != fileInfo.width ||
        numberOr0(numbers, "sensor_height") != fileInfo.height) {
        ORVANE_LOG(3, "The sensor resolution has been changed ");
        return false;
    }
    // A damaged file can match its CRC by chance: its records must fill it exactly.
    if (!recordsFillFile(bytes)) {
        ORVANE_LOG(3, "The file has changed");
        return false;
    }
    return true;
}

// Meant to run after checkBookmarksFromFile has passed. Besides the bookmarks it rebuilds
// eventCountIndex and gathers the triggers of all records in triggerList, in file order.
void RawFileReader::loadBookmarksFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        ORVANE_LOG(4, "Error opening file for reading!");
        return;
    }
    std::string preamble;
    std::getline(in, preamble, '\0');
    uint64_t records = 0;
    getLe(in, records);
    triggerList.clear();
    eventCountIndex.clear();
    std::map<uint64_t, Bookmark> loaded;
    // Reads stop at the end of the file whatever the counts declare; nothing is reserved.
    for (uint64_t i = 0; i < records; ++i) {
        uint64_t key = 0, triggers = 0;
        uint8_t reserved = 0;
        Bookmark bookmark;
        if (!(getLe(in, key) && getLe(in, bookmark.filePosition) && getLe(in, reserved) &&
              getLe(in, bookmark.timestamp) && getLe(in, bookmark.eventCount) && getLe(in, triggers))) {
            break;
        }
        for (uint64_t j = 0; j < triggers; ++j) {
            EventTriggerIn trigger{};
            // Leaves only the trigger loop: the record is kept with the triggers read so far, and
            // the next record's first read then fails and ends the outer loop.
            if (!(getLe(in, trigger.id) && getLe(in, trigger.polarity) && getLe(in, trigger.timestamp))) break;
            bookmark.triggers.push_back(trigger);
            triggerList.push_back(trigger);
        }
        // The stored time is later looked up as a key of `bookmarks`; that works because
        // placeBookmarks gives each bookmark the same value as key and as timestamp.
        eventCountIndex.emplace(bookmark.eventCount, bookmark.timestamp);
        loaded[key] = std::move(bookmark);
    }
    // Replaced in one step at the end, so the loop above works on a separate map and the old
    // bookmarks stay whole until then.
    bookmarks = std::move(loaded);
}

// Starts from 0, so no bytes give 0 and the single byte 0x01 gives table entry 1, 0x07. The table
// is made on the first call and kept.
uint8_t RawFileReader::crc8(const std::vector<uint8_t>& bytes) {
    static const std::array<uint8_t, 256> table = makeCrc8Table();
    uint8_t crc = 0;
    for (const uint8_t byte : bytes) crc = table[crc ^ byte];
    return crc;
}

// ---- bookmark index: lookups ----------------------------------------------------------------

namespace {

void copyBookmark(const RawFileReader::Bookmark& from, RawFileReader::Bookmark& out) {
    out.filePosition = from.filePosition;
    out.timestamp = from.timestamp;
    out.eventCount = from.eventCount;
    out.triggers = from.triggers;
}

}  // namespace

// Finds the last bookmark at or before t. With keys 10000, 12300 and 14500, t = 13000 stops at
// 14500 and steps back to 12300, while t = 12300 matches directly. Times before the first key or
// after the last give false and leave `out` alone.
bool RawFileReader::getRawFileBookmark(unsigned long t, Bookmark& out) {
    auto it = bookmarks.lower_bound(t);
    if (it == bookmarks.end()) return false;
    if (it->first != t) {
        if (it == bookmarks.begin()) return false;
        --it;
    }
    copyBookmark(it->second, out);
    return true;
}

// For n above 0 this gives a bookmark with fewer than n events before it, even when another has
// exactly n. With counts 0, 500 and 800, n = 600 gives the one at 500, and n = 500 gives the one
// at 0, from which the seek scans forward. More than 800 gives false.
bool RawFileReader::getRawFileBookmarkByNEvents(unsigned long n, Bookmark& out) {
    auto entry = eventCountIndex.lower_bound(n);
    if (entry == eventCountIndex.end()) return false;
    if (n == 0) {
        copyBookmark(bookmarks.begin()->second, out);
        return true;
    }
    if (entry == eventCountIndex.begin()) return false;
    --entry;
    const auto bookmark = bookmarks.find(entry->second);
    if (bookmark == bookmarks.end()) return false;
    copyBookmark(bookmark->second, out);
    return true;
}

// Needs the exact key of a bookmark; a time between two bookmarks gives an empty list, unlike
// getRawFileBookmark.
std::vector<EventTriggerIn> RawFileReader::getTriggerListForBookmark(unsigned long t) {
    const auto it = bookmarks.find(t);
    return it == bookmarks.end() ? std::vector<EventTriggerIn>{} : it->second.triggers;
}

// ---- decoder positioning ----------------------------------------------------------------------

void RawFileReader::positionDecoder(uint64_t position, uint64_t timestamp) {
    // Has to come first: it reads earlier parts of the file and so moves the stream, and the time
    // and position set below must be the ones that stay.
    restoreAddressState(position);
    decoder->setCurrentTimestamp(timestamp);
    // A read that hit the end of the file leaves the fail bit set, and seekg does nothing while it
    // is set.
    fileStream.clear();
    fileStream.seekg(static_cast<std::streamoff>(position));
}

// The row and vector base in force at `position` are those the words before it left; a
// window of them is read back, wider while it does not state them. A row stated further back
// than the widest window is looked for on its own.
void RawFileReader::restoreAddressState(uint64_t position) {
    auto* evt3 = dynamic_cast<EVT3Decoder*>(decoder.get());
    if (evt3 == nullptr) return;
    const uint64_t dataEnd = static_cast<uint64_t>(static_cast<std::streamoff>(fileSize));
    // Kept between the start of the data and the end of the file, so the subtraction below cannot
    // wrap and the windows stay inside the event data.
    const uint64_t end = std::min(std::max(position, dataStartPos), std::max(dataEnd, dataStartPos));
    // Rounded down to whole words counted from dataStartPos: with data from byte 101 and a
    // position of 108, 7 bytes become 6.
    const uint64_t wordBytes = (end - dataStartPos) & ~(kEvt3WordBytes - 1);
    for (uint64_t window = kRestoreWindow;; window *= 2) {
        // For a position 10000 bytes into the data the windows are the 4096 bytes before it, then
        // 8192, then all 10000, which reaches the start and ends the search.
        const uint64_t length = std::min(window, wordBytes);
        const uint64_t windowStart = dataStartPos + wordBytes - length;
        fileStream.clear();
        fileStream.seekg(static_cast<std::streamoff>(windowStart));
        const size_t got = readChunk(length) & ~(kEvt3WordBytes - 1);
        const uint8_t* begin = readBuffer.data();
        const bool fromStart = length == wordBytes;
        const bool row = lastRowWord(begin, begin + got) != nullptr;
        // Stops at a short read, at the start of the data, at the widest window, or once the
        // window states both the row and the base.
        if (got < length || fromStart || window >= kWidestRestoreWindow ||
            (row && statesVectorBase(begin, begin + got))) {
            // With the whole data before the position in hand, the state is fully known: it begins
            // at row 0 and base 0, and the words that follow are applied on top.
            if (fromStart) evt3->restoreAddressState(std::begin(kInitialAddressWords), std::end(kInitialAddressWords));
            evt3->restoreAddressState(begin, begin + got);
            // Comes after the window has been applied because it reuses readBuffer, which `begin`
            // points into. The window holds no row word, so the row found further back is still
            // the one in force.
            if (!fromStart && !row) restoreRowBefore(windowStart);
            return;
        }
    }
}

// Adopts the last row stated before `position`, row 0 when none is.
void RawFileReader::restoreRowBefore(uint64_t position) {
    // The plain cast holds because restoreAddressState, the caller, has already checked the
    // decoder's type.
    auto* evt3 = static_cast<EVT3Decoder*>(decoder.get());
    for (uint64_t end = position; end > dataStartPos;) {
        // Goes backwards block by block, so the first hit is the nearest row. `end` stays on a
        // word boundary only while readChunkSize is a multiple of the word size.
        const uint64_t length = std::min(readChunkSize, end - dataStartPos);
        fileStream.clear();
        fileStream.seekg(static_cast<std::streamoff>(end - length));
        if (readChunk(length) < length) break;
        if (const uint8_t* row = lastRowWord(readBuffer.data(), readBuffer.data() + length)) {
            evt3->restoreAddressState(row, row + kEvt3WordBytes);
            return;
        }
        end -= length;
    }
    // Passes only the first of the two initial words, the row, so the vector base just restored
    // from the window is not reset.
    evt3->restoreAddressState(kInitialAddressWords, kInitialAddressWords + kEvt3WordBytes);
}

// Returns the bytes really read and shrinks readBuffer to them. Fewer than asked for means the end
// of the file or an error, and the stream then needs clear() before the next seek. Pointers into
// the buffer from an earlier call are no longer valid.
size_t RawFileReader::readChunk(uint64_t size) {
    readBuffer.resize(size);
    fileStream.read(reinterpret_cast<char*>(readBuffer.data()), static_cast<std::streamsize>(size));
    const size_t got = static_cast<size_t>(fileStream.gcount());
    readBuffer.resize(got);
    return got;
}

// ---- seeking ----------------------------------------------------------------------------------

bool RawFileReader::seekTime(unsigned long t) {
    // Out of range, the stream, decoder and leftover are not touched; only the reported position
    // moves just outside the recording. With an end of 20000 it becomes 20001, so
    // reachedEndOfEvents turns true.
    if (t > endTimeStamp) {
        currentPosTimeStamp = endTimeStamp + 1;
        return false;
    }
    if (t < startTimeStamp) {
        // Cannot wrap: t is unsigned and below startTimeStamp, so startTimeStamp is at least 1.
        currentPosTimeStamp = startTimeStamp - 1;
        return false;
    }
    Bookmark bookmark;
    if (!getRawFileBookmark(t, bookmark)) return false;
    // Guards the stream and decoder for the rest of the seek. readAndDecodeEvents takes the same
    // non-recursive mutex, so it must not be called from here.
    std::lock_guard<std::mutex> lock(streamMutex);
    SeekTarget found{bookmark.filePosition, t, bookmark.eventCount};
    // The target is the first word after which the decoder's time reaches t.
    auto reachesTime = [this, t](uint64_t, uint64_t, bool atEnd) {
        return !atEnd && decoder->getCurrentTimestamp() >= t;
    };
    // A time that is itself a bookmark's needs no scan, as `found` already describes that
    // bookmark.
    if (bookmark.timestamp != t && !scanForTarget(bookmark, reachesTime, found)) return false;
    finishSeek(found);
    currentPosEventNum = found.eventCount;
    // The requested time, not the decoder's time at the target, so a following getNTimeEvents(dt)
    // covers t up to t + dt.
    currentPosTimeStamp = t;
    return true;
}

bool RawFileReader::seekNEvents(unsigned long n) {
    if (n > maxEvents) {
        currentPosEventNum = maxEvents + 1;
        currentPosTimeStamp = endTimeStamp + 1;
        return false;
    }
    Bookmark bookmark;
    if (!getRawFileBookmarkByNEvents(n, bookmark)) return false;
    std::lock_guard<std::mutex> lock(streamMutex);
    SeekTarget found{bookmark.filePosition, bookmark.timestamp, bookmark.eventCount};
    // The target is the word holding event n, or the end of the data after the last event.
    auto holdsEvent = [n](uint64_t before, uint64_t inWord, bool atEnd) {
        // One vector word can hold several events. With 499 events before a word of 4 and n = 500,
        // 499 + 4 > 500 makes it the target. At the end of the data n may equal the total, which
        // places the reader after the last event.
        return atEnd ? before >= n : before + inWord > n;
    };
    if (bookmark.eventCount != n && !scanForTarget(bookmark, holdsEvent, found)) return false;
    finishSeek(found);
    // The number of the word's first event, since reading can start only at a whole word. In the
    // case of 499 events before the word and n = 500, the position is 499 and the next read begins
    // with event 499.
    currentPosEventNum = found.eventCount;
    currentPosTimeStamp = found.timestamp;
    return true;
}

// Decodes word by word from the bookmark; `found` gets the start of the target word, the
// decoder's time after it and the events before it.
bool RawFileReader::scanForTarget(const Bookmark& from, const ScanTarget& isTarget, SeekTarget& found) {
    positionDecoder(from.filePosition, from.timestamp);
    const uint32_t word = decoder->getWordSize();
    uint64_t chunkStart = from.filePosition;
    uint64_t before = from.eventCount;
    // Uses `before` as it stands, so it has to run before the current word's events are added.
    auto hit = [&](uint64_t position) {
        found = SeekTarget{position, decoder->getCurrentTimestamp(), static_cast<uint32_t>(before)};
        return true;
    };
    for (;;) {
        const size_t got = readChunk(readChunkSize);
        const uint8_t* chunk = readBuffer.data();
        // A last byte that does not fill a word is not decoded.
        for (size_t offset = 0; offset + word <= got; offset += word) {
            const uint64_t inWord = decoder->decodeRangeCount(chunk + offset, chunk + offset + word);
            if (isTarget(before, inWord, false)) return hit(chunkStart + offset);
            before += inWord;
        }
        chunkStart += got;
        // A chunk shorter than asked for is the end of the data; the condition is asked once more
        // with atEnd set. When the file ends exactly on a chunk boundary, the next read gets 0
        // bytes and ends here too.
        if (got < readChunkSize) return isTarget(before, 0, true) && hit(chunkStart);
    }
}

void RawFileReader::finishSeek(const SeekTarget& target) {
    // The scan has already decoded the target word, so decoder and stream are set back to its
    // start.
    positionDecoder(target.position, target.timestamp);
    // Both buffers hold events from before the seek, and a read would hand out the leftover first.
    clearLeftoverEvents();
    decodedEvents->clear();
}

// ---- reading ----------------------------------------------------------------------------------

bool RawFileReader::readAndDecodeEvents(std::function<bool()> collector) {
    readBuffer.resize(readChunkSize);
    std::lock_guard<std::mutex> lock(streamMutex);
    // A failed read ends the loop like the end of the file.
    while (fileStream.good()) {
        readChunk(readChunkSize);
        // The decoder's callback appends the chunk's events to decodedEvents; the collector then
        // moves them on and returns true once the request is met.
        decoder->decodeBuffer(readBuffer);
        if (collector()) return true;
    }
    // Running out of file still counts as success when some events were gathered, so the last read
    // can return fewer than asked for.
    return !outputEvents->empty();
}

bool RawFileReader::collectNEvents(uint64_t n) {
    const size_t have = outputEvents->size();
    // With n = 1000, 300 collected and 500 decoded, everything is moved and more is asked for.
    // When the next chunk brings 400, the 800 collected need 200 more; the other 200 become the
    // leftover. The collected count must not exceed n, or the subtraction below would wrap.
    if (have + decodedEvents->size() < n) {
        if (have == 0) {
            // Exchanges the contents instead of copying them; outputEvents is empty here, so
            // nothing is lost.
            outputEvents->swap(*decodedEvents);
        } else {
            outputEvents->insert(outputEvents->end(), decodedEvents->begin(), decodedEvents->end());
        }
        decodedEvents->clear();
        return false;
    }
    const auto split = decodedEvents->begin() + static_cast<std::ptrdiff_t>(n - have);
    outputEvents->insert(outputEvents->end(), decodedEvents->begin(), split);
    clearLeftoverEvents();
    leftoverEvents->assign(split, decodedEvents->end());
    decodedEvents->clear();
    return true;
}

bool RawFileReader::collectUntil(uint64_t end) {
    // A chunk may hold no finished event, and back() needs at least one.
    if (decodedEvents->empty()) return false;
    // Looks only at the last event, which relies on ascending times. Once an event at or after
    // `end` has been decoded, no later chunk is needed; the events from the split on stay for the
    // next read.
    if (decodedEvents->back().timestamp >= end) {
        Event2D* begin = decodedEvents->data();
        Event2D* split = binarySearchTimestamp(end, begin, begin + decodedEvents->size());
        outputEvents->insert(outputEvents->end(), begin, split);
        clearLeftoverEvents();
        leftoverEvents->insert(leftoverEvents->end(), split, begin + decodedEvents->size());
        decodedEvents->clear();
        return true;
    }
    outputEvents->insert(outputEvents->end(), decodedEvents->begin(), decodedEvents->end());
    decodedEvents->clear();
    return false;
}

size_t RawFileReader::leftoverCount() const { return leftoverEvents->size() - leftoverBegin; }

// Returned events stay in front of leftoverBegin until the leftover is refilled, so that a
// read costs what it returns, not what is left.
void RawFileReader::takeLeftoverEvents(size_t n) {
    n = std::min(n, leftoverCount());
    // n can equal the full size only while leftoverBegin is 0, so the whole vector can be
    // exchanged without a copy.
    if (n == leftoverEvents->size() && outputEvents->empty()) {
        outputEvents->swap(*leftoverEvents);
    } else {
        const auto begin = leftoverEvents->begin() + static_cast<std::ptrdiff_t>(leftoverBegin);
        outputEvents->insert(outputEvents->end(), begin, begin + static_cast<std::ptrdiff_t>(n));
        // With 1000 left and 300 taken, the vector keeps its size, leftoverBegin becomes 300 and
        // leftoverCount 700.
        leftoverBegin += n;
    }
    if (leftoverCount() == 0) clearLeftoverEvents();
}

void RawFileReader::clearLeftoverEvents() {
    leftoverEvents->clear();
    leftoverBegin = 0;
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNEvents(unsigned long n) {
    // seekNEvents can leave the position at maxEvents + 1, where a plain subtraction would wrap to
    // a huge number.
    const uint64_t remaining = currentPosEventNum < maxEvents ? maxEvents - currentPosEventNum : 0;
    if (currentPosEventNum > maxEvents || n > remaining) {
        ORVANE_LOG(3, "Requested number of events exceeds total number of events.");
        n = remaining;
    }
    // The returned pointer is this same vector, so the next read overwrites what the caller got
    // before; events needed longer have to be copied.
    outputEvents->clear();
    bool read = true;
    if (leftoverCount() > 0 && n < leftoverCount()) {
        takeLeftoverEvents(n);
    } else {
        // Also taken when n equals the leftover: the collector then adds nothing and keeps the
        // newly decoded chunk as the next leftover. Taking no more than n here is what
        // collectNEvents relies on.
        takeLeftoverEvents(leftoverCount());
        auto nEventsCollector = [this, n] { return collectNEvents(n); };
        read = readAndDecodeEvents(nEventsCollector);
    }
    if (read && !outputEvents->empty()) {
        // One past the last event returned, so a following time-based read starts after it.
        currentPosTimeStamp = outputEvents->back().timestamp + 1;
        currentPosEventNum += outputEvents->size();
    }
    return outputEvents;
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNTimeEvents(unsigned long dt) {
    // Stops at the largest value instead of wrapping, so a very large dt means everything up to
    // the end.
    const uint64_t end = dt > std::numeric_limits<uint64_t>::max() - currentPosTimeStamp
                             ? std::numeric_limits<uint64_t>::max()
                             : currentPosTimeStamp + dt;
    // The interval lies wholly before the recording: the position still moves to its end, so
    // repeated calls come to the first events.
    if (end < startTimeStamp) {
        ORVANE_LOG(3, "Requested interval is before start timestamp.");
        currentPosEventNum = 0;
        currentPosTimeStamp = end;
        return std::make_shared<std::vector<Event2D>>();
    }
    if (endTimeStamp < currentPosTimeStamp) {
        ORVANE_LOG(3, "Current read pos exceeds end timestamp.");
        currentPosEventNum = maxEvents;
        return std::make_shared<std::vector<Event2D>>();
    }
    uint64_t cut = end;
    if (endTimeStamp < end) {
        ORVANE_LOG(3, "Requested interval exceeds end timestamp.");
        // `cut` is exclusive, so one past the end still takes in events at endTimeStamp itself.
        cut = endTimeStamp + 1;
    }
    // Moves by the full interval even past the end. At 19500 with dt 1000 and an end of 20000, the
    // cut is 20001 but the position becomes 20500, which reachedEndOfEvents reports as the end.
    currentPosTimeStamp = end;
    outputEvents->clear();
    if (leftoverCount() > 0) {
        // An event at or after the cut in the leftover means the whole interval is already
        // decoded, and the file is not read.
        if (leftoverEvents->back().timestamp >= cut) {
            Event2D* begin = leftoverEvents->data() + leftoverBegin;
            const size_t n = static_cast<size_t>(binarySearchTimestamp(cut, begin, begin + leftoverCount()) - begin);
            takeLeftoverEvents(n);
            currentPosEventNum += n;
            return outputEvents;
        }
        takeLeftoverEvents(leftoverCount());
    }
    auto timeIntervalCollector = [this, &cut] { return collectUntil(cut); };
    if (readAndDecodeEvents(timeIntervalCollector)) currentPosEventNum += outputEvents->size();
    return outputEvents;
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNEventsGivenStartTimeStamp(unsigned long t, unsigned long n) {
    // On failure the caller gets a new empty vector, not outputEvents, while the position stays
    // where the failed seek put it.
    if (!seekTime(t)) return std::make_shared<std::vector<Event2D>>();
    return getNEvents(n);
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNEventsGivenStartEvent(unsigned long k, unsigned long n) {
    if (!seekNEvents(k)) return std::make_shared<std::vector<Event2D>>();
    return getNEvents(n);
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNTimeEventsGivenStartTimeStamp(unsigned long t,
                                                                                       unsigned long dt) {
    if (!seekTime(t)) return std::make_shared<std::vector<Event2D>>();
    return getNTimeEvents(dt);
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNTimeEventsGivenStartEvent(unsigned long k, unsigned long dt) {
    if (!seekNEvents(k)) return std::make_shared<std::vector<Event2D>>();
    return getNTimeEvents(dt);
}

// ---- cutting and export -------------------------------------------------------------------------

bool RawFileReader::extractEventData(unsigned long startTime, unsigned long endTime, std::string path) {
    // The end is looked up first and the start second, so that stream and decoder are left at the
    // start. seekTime leaves the stream on the first byte of its target word, so tellg gives the
    // cut points.
    if (!seekTime(endTime)) {
        ORVANE_LOG(4, "No end timestamp found.");
        return false;
    }
    const uint64_t endPosition = static_cast<uint64_t>(static_cast<std::streamoff>(fileStream.tellg()));
    if (!seekTime(startTime)) {
        ORVANE_LOG(4, "No start timestamp found.");
        return false;
    }
    const uint64_t startPosition = static_cast<uint64_t>(static_cast<std::streamoff>(fileStream.tellg()));
    ORVANE_LOG(2, "extract event start time: %lu, end time: %lu", startTime, endTime);
    if (startPosition > endPosition) {
        ORVANE_LOG(4, "Start time must be less than or equal to end time.");
        return false;
    }
    readBuffer.clear();
    if (startPosition == endPosition) {
        ORVANE_LOG(4, "There is no data in the interval.");
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        ORVANE_LOG(4, "Failed to open output file: %s.", path.c_str());
        return false;
    }
    DvsFileInfo header = fileInfo;
    // The cut can begin between two TIME_HIGH words; with a start time in its header, loading it
    // does not have to wait for the first of them. Everything else in the header is kept.
    header.dvsStartTimestamp = startTime;
    out << generateDvsFileHeader(header);
    // Copies the words as they are. The end is exclusive, so the word with which the time reaches
    // endTime is not included.
    copyFileRange(startPosition, endPosition, out);
    out.close();
    // The copy moved only the stream: reading goes on where seekTime(startTime) put the decoder.
    fileStream.clear();
    fileStream.seekg(static_cast<std::streamoff>(startPosition));
    return true;
}

bool RawFileReader::exportEventDataToVideo(unsigned long startTime, unsigned long endTime, std::string path) {
    ORVANE_LOG(2, "Exporting event data to video...");
    const int width = fileInfo.width;
    const int height = fileInfo.height;
    videoConverter = std::make_shared<DataToVideoConverter>();
    videoConverter->setConverterFrameSize(height, width, height, width);
    videoConverter->setConverterFmt(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    if (videoConverter->initVideoConverter() < 0) {
        ORVANE_LOG(4, "Video converter initialization failed, please confirm that the input file is correct.");
        videoConverter.reset();
        return false;
    }
    videoConverter->setOutputFile(path);
    seekTime(startTime);
    std::vector<uint8_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    // Event time per picture in microseconds: 30 pictures a second give 33333, the fraction being
    // dropped.
    const uint64_t period = 1000000 / exportFps;
    // Windows past the end of the file hold no events: the export stops there.
    for (uint64_t t = startTime; t < endTime && !reachedEndOfEvents();
         t = endTime - t > period ? t + period : endTime) {
        // Each call goes on from where the last one ended, starting at the seek above; `t` only
        // counts the windows and is not passed in.
        const auto events = getNTimeEvents(period);
        // A window without events adds no picture to the video.
        if (events->empty()) continue;
        eventsToRgbData(events, picture);
        videoConverter->rgbToVideo(picture.data(), -1);
    }
    videoConverter->flushAndCloseVideo();
    return true;
}

void RawFileReader::copyFileRange(uint64_t begin, uint64_t end, std::ofstream& out) {
    fileStream.clear();
    fileStream.seekg(static_cast<std::streamoff>(begin));
    for (uint64_t remaining = end - begin; remaining > 0;) {
        // For 2500000 bytes the blocks are 1048576, 1048576 and 402848.
        const uint64_t n = std::min(remaining, kCopyBlock);
        // A short read throws instead of ending the loop, and extractEventData does not catch it,
        // so its caller has to expect a runtime_error and a partly written output file.
        if (readChunk(n) < n)
            throw std::runtime_error("Failed to read the expected number of bytes from the input file.");
        out.write(reinterpret_cast<const char*>(readBuffer.data()), static_cast<std::streamsize>(n));
        if (!out.good()) throw std::runtime_error("Failed to write the expected number of bytes to the output file.");
        remaining -= n;
    }
}

void RawFileReader::eventsToRgbData(std::shared_ptr<std::vector<Event2D>> events, std::vector<uint8_t>& rgb) {
    if (!events || events->empty()) return;
    const size_t width = fileInfo.width;
    const size_t height = fileInfo.height;
    // Each picture starts from plain grey, so nothing of the previous window stays visible.
    rgb.assign(width * height * 3, 112);
    for (const Event2D& event : *events) {
        // Keeps the offset below inside the picture when an event lies outside the resolution
        // given in the header.
        if (event.x >= width || event.y >= height) continue;
        const uint8_t value = event.polarity != 0 ? 255 : 0;
        // Three bytes per pixel, row by row: x = 5, y = 2 at width 1280 starts at (2 * 1280 + 5) *
        // 3 = 7695. All three get the same value, white or black by polarity, and a later event at
        // the same pixel replaces an earlier one.
        std::fill_n(rgb.begin() + static_cast<std::ptrdiff_t>((event.y * width + event.x) * 3), 3, value);
    }
}

}  // namespace orvane
