#include "FileReader/RawFileReader.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "FileReader/BookmarkFile.h"
#include "FileReader/RawFileHeader.h"
#include "FileReader/RegularFile.h"
#include "orvane/DataToVideoConverter.h"
#include "orvane/base/EventUtils.h"
#include "orvane/base/Evt3WordScans.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

constexpr uint64_t kBookmarkSpacing = 2000;  // microseconds of event time
constexpr uint64_t kCopyBlock = 1048576;
constexpr uint64_t kWordBytes = evt3::kWordBytes;
constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
// Real streams restate the row and the vector base every few dozen words; the window read
// back before a position widens only while it does not state them.
constexpr uint64_t kRestoreWindow = 4096;
constexpr uint64_t kWidestRestoreWindow = 262144;

// What ties the index file to this raw file.
BookmarkFileFacts factsOf(std::streampos fileSize, const DvsFileInfo& info) {
    return BookmarkFileFacts{static_cast<uint64_t>(static_cast<std::streamoff>(fileSize)), info.width, info.height};
}

}  // namespace

// The decoder the factory makes for "EVT3;height=720;width=1280", kept whatever sizes the
// file's header gives.
RawFileReader::RawFileReader(std::string path)
    : RawFileReader(std::move(path), std::make_unique<EVT3Decoder>(1280, 720)) {}

// `made` stays the owner until the body hands it to `decoder`.
RawFileReader::RawFileReader(std::string path, std::unique_ptr<EVT3Decoder>&& made)
    : filePath(std::move(path)),
      decodedEvents(std::make_shared<std::vector<Event2D>>()),
      leftoverEvents(std::make_shared<std::vector<Event2D>>()),
      outputEvents(std::make_shared<std::vector<Event2D>>()),
      evt3Decoder(*made) {
    decoder = std::move(made);
}

RawFileReader::~RawFileReader() {
    if (fileStream.is_open()) fileStream.close();
}

bool RawFileReader::loadFile() {
    if (fileStream.is_open()) return false;
    const size_t raw = filePath.rfind(".raw");
    bookmarkPath = raw == std::string::npos ? "" : std::string(filePath).replace(raw, 4, ".ovmark.tmp");
    // Only a regular file is a recording: a directory read as an empty one, and opening a FIFO
    // waits for a writer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(filePath, error)) return false;
    fileStream.open(filePath, std::ios::binary);
    if (!fileStream.is_open()) return false;
    fileStream.seekg(0, std::ios::end);
    fileSize = fileStream.tellg();
    fileStream.seekg(0);
    if (fileSize < 0 || !readFileHeader(fileStream, fileInfo)) return false;
    dataStartPos = static_cast<uint64_t>(static_cast<std::streamoff>(fileStream.tellg()));
    ORVANE_LOG(2, "Loading raw file...");
    loadOrBuildBookmarks();
    // The decoder's events go straight into the result: one copy from the decoder's buffer.
    auto decodedEventsAppender = [this](Event2D* begin, Event2D* end) {
        outputEvents->insert(outputEvents->end(), begin, end);
    };
    decoder->eventCallback = decodedEventsAppender;
    if (bookmarks.empty()) {
        ORVANE_LOG(4, "Loading raw file failed. There is no data in the file.");
        return false;
    }
    startTimeStamp = bookmarks.begin()->first;
    endTimeStamp = bookmarks.rbegin()->first;
    maxEvents = bookmarks.rbegin()->second.eventCount;
    seekTime(startTimeStamp);
    ORVANE_LOG(2, "Loading raw file succeeded.");
    auto triggerInRecorder = [this](EventTriggerIn trigger) {
        {
            std::lock_guard<std::mutex> lock(triggerListMutex);
            triggerList.push_back(trigger);
        }
        std::lock_guard<std::mutex> lock(triggerInCallbackMutex);
        for (auto& entry : triggerInCallbacks) entry.second(trigger);
    };
    decoder->triggerInCallback = triggerInRecorder;
    return true;
}

// The index file is reused while its check passes; otherwise (or without one) it is built. Only a
// regular file there is read: a link is not followed (the build replaces it), and a directory,
// FIFO or device is neither read nor written over (the build stays in memory).
void RawFileReader::loadOrBuildBookmarks() {
    std::vector<uint8_t> bytes;
    if (bookmarkPath.empty() || pathKind(bookmarkPath) != PathKind::Regular) {
        initBookmark();
    } else if (checkBookmarksFromFile(bookmarkPath, bytes)) {
        loadBookmarksFromFile(bytes);
    } else {
        ORVANE_LOG(3, "Bookmark file check failed, re-initialize bookmarks.");
        initBookmark();
    }
}

bool RawFileReader::readFileHeader(std::ifstream& stream, DvsFileInfo& info) {
    return parseRawFileHeader(stream, info);
}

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

void RawFileReader::initBookmark() {
    placeBookmarks();
    countBookmarkEvents();
    if (!bookmarkPath.empty()) serializeBookmarkMap(bookmarks, bookmarkPath);
}

// Pass 1: positions, times and triggers, without decoding events. The first bookmark is the
// body's first byte at the recording's start time; a bookmark follows at the end of the first
// chunk that reaches kBookmarkSpacing past the previous one, and the last one is the end of
// the data at the time reached there.
void RawFileReader::placeBookmarks() {
    triggerList.clear();
    bookmarks.clear();
    eventCountIndex.clear();
    uint64_t lastTs = fileInfo.dvsStartTimestamp;
    bool haveStart = lastTs != 0;
    uint64_t posStart = dataStartPos;
    uint64_t posEnd = dataStartPos;
    positionDecoder(dataStartPos, lastTs);
    currentPosEventNum = 0;
    auto scan = [&](const uint8_t* begin, const uint8_t* end) {
        evt3Decoder.preprocessEventData(begin, end, triggerList);
    };
    auto addBookmark = [this](uint64_t key, uint64_t position, const std::vector<EventTriggerIn>& triggers) {
        bookmarks.emplace(key, Bookmark{position, 0, key, 0, triggers});
    };
    for (size_t got; (got = readChunk(readChunkSize)) > 0;) {
        const uint8_t* begin = readBuffer.data();
        const uint8_t* end = begin + got;
        if (!haveStart) {
            // Without a start time in the header the recording starts at its first TIME_HIGH.
            if (const uint8_t* timeHigh = evt3::firstTimeHighWord(begin, end)) {
                scan(begin, timeHigh + kWordBytes);
                begin = timeHigh + kWordBytes;
                lastTs = decoder->getCurrentTimestamp();
                haveStart = true;
            }
        }
        scan(begin, end);
        posEnd += got;
        const uint64_t ts = decoder->getCurrentTimestamp();
        if (haveStart && ts >= lastTs && ts - lastTs >= kBookmarkSpacing) {
            addBookmark(lastTs, posStart, triggerList);
            triggerList.clear();
            lastTs = ts;
            posStart = posEnd;
        }
    }
    addBookmark(lastTs, posStart, triggerList);
    if (posEnd > posStart && lastTs < std::numeric_limits<uint64_t>::max()) {
        // Keys are times: a final stretch without time progress still needs a key of its own.
        const uint64_t endTs = decoder->getCurrentTimestamp();
        addBookmark(endTs > lastTs ? endTs : lastTs + 1, posEnd, {});
    }
}

// Pass 2: the events before every bookmark, in one decode from the first bookmark on, chunk by
// chunk: each stretch goes on from the decoder state the one before it left.
void RawFileReader::countBookmarkEvents() {
    if (bookmarks.empty()) return;
    positionDecoder(bookmarks.begin()->second.filePosition, bookmarks.begin()->second.timestamp);
    uint64_t position = bookmarks.begin()->second.filePosition;
    uint64_t total = 0;
    for (auto to = std::next(bookmarks.begin()); to != bookmarks.end(); ++to) {
        total += countEvents(position, to->second.filePosition);
        position = std::max(position, to->second.filePosition);
        to->second.eventCount = total;
        eventCountIndex.emplace(total, to->first);
    }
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

// A new file renamed into place: no reader sees half an index, and a link at the path is replaced,
// not followed.
void RawFileReader::serializeBookmarkMap(const std::map<uint64_t, Bookmark>& map, const std::string& path) {
    if (pathKind(path) == PathKind::Other) return;
    if (!replaceFile(path, encodeBookmarkFile(map, factsOf(fileSize, fileInfo)))) {
        ORVANE_LOG(4, "Failed to open file for writing");
    }
}

bool RawFileReader::checkBookmarksFromFile(const std::string& path, std::vector<uint8_t>& bytes) {
    switch (readRegularFile(path, kLargestBookmarkFile, bytes)) {
        case ReadResult::CannotOpen:
            ORVANE_LOG(4, "Error opening file for reading!");
            return false;
        case ReadResult::TooLarge:
            ORVANE_LOG(3, "The tmp file is too large!");
            return false;
        case ReadResult::Read:
            break;
    }
    const BookmarkFileCheck check = checkBookmarkFile(bytes, factsOf(fileSize, fileInfo));
    if (!check.passed && !check.warning.empty()) ORVANE_LOG(3, "%s", check.warning.c_str());
    return check.passed;
}

void RawFileReader::loadBookmarksFromFile(const std::vector<uint8_t>& bytes) {
    BookmarkFileContents contents;
    decodeBookmarkFile(bytes, contents);
    bookmarks = std::move(contents.bookmarks);
    eventCountIndex = std::move(contents.eventCounts);
    triggerList = std::move(contents.triggers);
}

bool RawFileReader::getRawFileBookmark(unsigned long t, Bookmark& out) { return findBookmarkByTime(bookmarks, t, out); }

bool RawFileReader::getRawFileBookmarkByNEvents(unsigned long n, Bookmark& out) {
    return findBookmarkByEvents(bookmarks, eventCountIndex, n, out);
}

// Needs the exact key of a bookmark; a time between two bookmarks gives an empty list, unlike
// getRawFileBookmark.
std::vector<EventTriggerIn> RawFileReader::getTriggerListForBookmark(unsigned long t) {
    const auto it = bookmarks.find(t);
    return it == bookmarks.end() ? std::vector<EventTriggerIn>{} : it->second.triggers;
}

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
    const uint64_t dataEnd = static_cast<uint64_t>(static_cast<std::streamoff>(fileSize));
    const uint64_t end = std::min(std::max(position, dataStartPos), std::max(dataEnd, dataStartPos));
    const uint64_t wordBytes = (end - dataStartPos) & ~(kWordBytes - 1);
    for (uint64_t window = kRestoreWindow;; window *= 2) {
        const uint64_t length = std::min(window, wordBytes);
        const uint64_t windowStart = dataStartPos + wordBytes - length;
        fileStream.clear();
        fileStream.seekg(static_cast<std::streamoff>(windowStart));
        const size_t got = readChunk(length) & ~(kWordBytes - 1);
        const uint8_t* begin = readBuffer.data();
        const bool fromStart = length == wordBytes;
        const bool row = evt3::lastRowWord(begin, begin + got) != nullptr;
        if (got < length || fromStart || window >= kWidestRestoreWindow ||
            (row && evt3::statesVectorBase(begin, begin + got))) {
            if (fromStart) {
                evt3Decoder.restoreAddressState(std::begin(evt3::kInitialAddressWords),
                                                std::end(evt3::kInitialAddressWords));
            }
            evt3Decoder.restoreAddressState(begin, begin + got);
            if (!fromStart && !row) restoreRowBefore(windowStart);
            return;
        }
    }
}

// Adopts the last row stated before `position`, row 0 when none is.
void RawFileReader::restoreRowBefore(uint64_t position) {
    for (uint64_t end = position; end > dataStartPos;) {
        const uint64_t length = std::min(readChunkSize, end - dataStartPos);
        fileStream.clear();
        fileStream.seekg(static_cast<std::streamoff>(end - length));
        if (readChunk(length) < length) break;
        if (const uint8_t* row = evt3::lastRowWord(readBuffer.data(), readBuffer.data() + length)) {
            evt3Decoder.restoreAddressState(row, row + kWordBytes);
            return;
        }
        end -= length;
    }
    evt3Decoder.restoreAddressState(evt3::kInitialAddressWords, evt3::kInitialAddressWords + kWordBytes);
}

// The bytes it reads replace what readBuffer held: none of them is left for a read to decode.
size_t RawFileReader::readChunk(uint64_t size) {
    readBuffer.resize(size);
    fileStream.read(reinterpret_cast<char*>(readBuffer.data()), static_cast<std::streamsize>(size));
    const size_t got = static_cast<size_t>(fileStream.gcount());
    readBuffer.resize(got);
    undecodedBegin = got;
    return got;
}

bool RawFileReader::seekTime(unsigned long t) {
    if (t > endTimeStamp) {
        currentPosTimeStamp = endTimeStamp + 1;
        return false;
    }
    if (t < startTimeStamp) {
        currentPosTimeStamp = startTimeStamp - 1;
        return false;
    }
    // A chunk boundary can fall inside a run of events of one time: a bookmark keyed t may have
    // events at t before it, so the scan starts from the bookmark before; at the start time
    // nothing lies before the first one.
    const bool atStart = t == startTimeStamp;
    Bookmark bookmark;
    if (!getRawFileBookmark(atStart ? t : t - 1, bookmark)) return false;
    std::lock_guard<std::mutex> lock(streamMutex);
    SeekTarget found{bookmark.filePosition, t, bookmark.eventCount};
    // The target is the first word that reaches t (the end of the data when none does): every
    // event before it is earlier than t.
    uint64_t reached = bookmark.timestamp;
    auto reachesTime = [this, t, &reached](const uint8_t* word, uint64_t, uint64_t inWord) {
        if (word == nullptr) return true;
        reached = evt3::timeReachedAfter(word, decoder->getCurrentTimestamp(), inWord > 0, reached);
        return reached >= t;
    };
    if (!atStart && !scanForTarget(bookmark, reachesTime, found)) return false;
    finishSeek(found);
    currentPosEventNum = found.eventCount;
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
    auto holdsEvent = [n](const uint8_t* word, uint64_t before, uint64_t inWord) {
        return word == nullptr ? before >= n : before + inWord > n;
    };
    if (bookmark.eventCount != n && !scanForTarget(bookmark, holdsEvent, found)) return false;
    finishSeek(found);
    currentPosEventNum = found.eventCount;
    currentPosTimeStamp = found.timestamp;
    return true;
}

// Decodes word by word from the bookmark; `found` gets the start of the target word, the
// decoder's time after it and the events before it.
bool RawFileReader::scanForTarget(const Bookmark& from, const ScanTarget& isTarget, SeekTarget& found) {
    positionDecoder(from.filePosition, from.timestamp);
    uint64_t chunkStart = from.filePosition;
    uint64_t before = from.eventCount;
    auto hit = [&](uint64_t position) {
        found = SeekTarget{position, decoder->getCurrentTimestamp(), before};
        return true;
    };
    for (;;) {
        const size_t got = readChunk(readChunkSize);
        const uint8_t* chunk = readBuffer.data();
        for (size_t offset = 0; offset + kWordBytes <= got; offset += kWordBytes) {
            const uint8_t* word = chunk + offset;
            const uint64_t inWord = decoder->decodeRangeCount(word, word + kWordBytes);
            if (isTarget(word, before, inWord)) return hit(chunkStart + offset);
            before += inWord;
        }
        chunkStart += got;
        if (got < readChunkSize) return isTarget(nullptr, before, 0) && hit(chunkStart);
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

// Decodes the chunk read last, reading the next once it is decoded, no further than the target:
// the events a request asks for reach outputEvents from the decoder's buffer directly, and only
// those of the words decoded last beyond it wait in leftoverEvents.
bool RawFileReader::readAndDecodeEvents(std::function<bool()> collector, const ReadTarget& target) {
    std::lock_guard<std::mutex> lock(streamMutex);
    for (;;) {
        if (undecodedBegin >= readBuffer.size()) {
            // A failed read ends the loop like the end of the file.
            if (!fileStream.good()) return !outputEvents->empty();
            readChunk(readChunkSize);
            undecodedBegin = 0;
        }
        const uint8_t* begin = readBuffer.data() + undecodedBegin;
        const uint64_t have = outputEvents->size();
        const uint64_t wanted = target.events == kAll ? kAll : target.events - std::min(have, target.events);
        const uint8_t* stop =
            evt3Decoder.decodeUntil(begin, readBuffer.data() + readBuffer.size(), wanted, target.endTime);
        undecodedBegin += static_cast<size_t>(stop - begin);
        if (collector()) return true;
    }
}

bool RawFileReader::collectNEvents(uint64_t n) {
    if (outputEvents->size() < n) return false;
    const auto split = outputEvents->begin() + static_cast<std::ptrdiff_t>(n);
    clearLeftoverEvents();
    leftoverEvents->assign(split, outputEvents->end());
    outputEvents->erase(split, outputEvents->end());
    return true;
}

// `checked`: the events of outputEvents known to lie before the end.
bool RawFileReader::collectUntil(uint64_t end, size_t& checked) {
    if (outputEvents->size() == checked) return false;
    Event2D* begin = outputEvents->data();
    Event2D* last = begin + outputEvents->size();
    if (last[-1].timestamp < end) {
        checked = outputEvents->size();
        return false;
    }
    Event2D* split = binarySearchTimestamp(end, begin + checked, last);
    clearLeftoverEvents();
    leftoverEvents->assign(split, last);
    outputEvents->resize(static_cast<size_t>(split - begin));
    return true;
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
    const uint64_t remaining = currentPosEventNum < maxEvents ? maxEvents - currentPosEventNum : 0;
    if (currentPosEventNum > maxEvents || n > remaining) {
        ORVANE_LOG(3, "Requested number of events exceeds total number of events.");
        n = remaining;
    }
    outputEvents->clear();
    bool read = true;
    if (leftoverCount() > 0 && n < leftoverCount()) {
        takeLeftoverEvents(n);
    } else {
        takeLeftoverEvents(leftoverCount());
        auto nEventsCollector = [this, n] { return collectNEvents(n); };
        read = readAndDecodeEvents(nEventsCollector, ReadTarget{n, kAll});
    }
    if (read && !outputEvents->empty()) {
        currentPosTimeStamp = outputEvents->back().timestamp + 1;
        currentPosEventNum += outputEvents->size();
    }
    return outputEvents;
}

std::shared_ptr<std::vector<Event2D>> RawFileReader::getNTimeEvents(unsigned long dt) {
    const uint64_t end = dt > std::numeric_limits<uint64_t>::max() - currentPosTimeStamp
                             ? std::numeric_limits<uint64_t>::max()
                             : currentPosTimeStamp + dt;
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
        cut = endTimeStamp + 1;
    }
    currentPosTimeStamp = end;
    outputEvents->clear();
    if (leftoverCount() > 0) {
        if (leftoverEvents->back().timestamp >= cut) {
            Event2D* begin = leftoverEvents->data() + leftoverBegin;
            const size_t n = static_cast<size_t>(binarySearchTimestamp(cut, begin, begin + leftoverCount()) - begin);
            takeLeftoverEvents(n);
            currentPosEventNum += n;
            return outputEvents;
        }
        takeLeftoverEvents(leftoverCount());
    }
    size_t checked = outputEvents->size();
    auto timeIntervalCollector = [this, &cut, &checked] { return collectUntil(cut, checked); };
    if (readAndDecodeEvents(timeIntervalCollector, ReadTarget{kAll, cut})) currentPosEventNum += outputEvents->size();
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

bool RawFileReader::extractEventData(unsigned long startTime, unsigned long endTime, std::string path) {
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
    undecodedBegin = 0;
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
    header.dvsStartTimestamp = startTime;
    out << generateDvsFileHeader(header);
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
    // The converter says why a file could not be made or finished.
    if (videoConverter->setOutputFile(path) < 0) return false;
    seekTime(startTime);
    std::vector<uint8_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    const uint64_t period = 1000000 / exportFps;
    // Windows past the end of the file hold no events: the export stops there.
    for (uint64_t t = startTime; t < endTime && !reachedEndOfEvents();
         t = endTime - t > period ? t + period : endTime) {
        const auto events = getNTimeEvents(period);
        if (events->empty()) continue;
        eventsToRgbData(events, picture);
        videoConverter->rgbToVideo(picture.data(), -1);
    }
    return videoConverter->flushAndCloseVideo() == 0;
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
