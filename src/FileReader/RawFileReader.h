#pragma once
// Reader of raw event files: a '%' text header followed by the EVT3 words of the stream,
// with a bookmark index (kept beside the file, CRC-checked) for seeking.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileReader/Bookmark.h"
#include "orvane/DvsFileReader.h"
#include "orvane/base/Decoder.h"
#include "orvane/base/EVT3Decoder.h"
#include "orvane/base/Types.h"

namespace orvane {

class DataToVideoConverter;

// Wires the header parser (RawFileHeader.h), the bookmark index and its file (Bookmark.h,
// BookmarkFile.h) and the EVT3 word scans to a file stream and a decoder.
class RawFileReader : public DvsFileReader {
public:
    using Bookmark = orvane::Bookmark;

    explicit RawFileReader(std::string path);
    ~RawFileReader() override;
    RawFileReader(const RawFileReader&) = delete;
    RawFileReader& operator=(const RawFileReader&) = delete;

    // A second call (the file already open) returns false and changes nothing.
    bool loadFile() override;
    bool getStartTimeStamp(unsigned long& t) override;
    bool getEndTimeStamp(unsigned long& t) override;
    bool getMaxEvents(unsigned long& n) override;
    bool reachedEndOfEvents() override;
    bool seekTime(unsigned long t) override;
    // Positions at the word holding event n (the end of the data for n = maxEvents); the
    // event number becomes the count of events before that word.
    bool seekNEvents(unsigned long n) override;
    unsigned long getCurrentPosTimeStamp() override;
    unsigned long getCurrentPosEventNum() override;
    std::shared_ptr<std::vector<Event2D>> getNEvents(unsigned long n) override;
    std::shared_ptr<std::vector<Event2D>> getNEventsGivenStartTimeStamp(unsigned long t, unsigned long n) override;
    std::shared_ptr<std::vector<Event2D>> getNEventsGivenStartEvent(unsigned long k, unsigned long n) override;
    std::shared_ptr<std::vector<Event2D>> getNTimeEvents(unsigned long dt) override;
    std::shared_ptr<std::vector<Event2D>> getNTimeEventsGivenStartTimeStamp(unsigned long t, unsigned long dt) override;
    std::shared_ptr<std::vector<Event2D>> getNTimeEventsGivenStartEvent(unsigned long k, unsigned long dt) override;
    bool extractEventData(unsigned long startTime, unsigned long endTime, std::string path) override;
    bool exportEventDataToVideo(unsigned long startTime, unsigned long endTime, std::string path) override;
    unsigned int addTriggerInCallback(std::function<void(EventTriggerIn)> callback) override;
    bool removeTriggerInCallback(unsigned int id) override;
    uint16_t getWidth() const override;
    uint16_t getHeight() const override;
    bool getFileInfo(DvsFileInfo& info) override;
    std::vector<EventTriggerIn> getTriggerList() override;
    void clearTriggerList();

private:
    RawFileReader(std::string path, std::unique_ptr<EVT3Decoder>&& made);

    // Where a seek ends: decoding resumes at position with the decoder's time at timestamp.
    struct SeekTarget {
        uint64_t position = 0;
        uint64_t timestamp = 0;
        uint64_t eventCount = 0;  // events of the body before position
    };
    // Asked for each word of a seek scan (after the decoder took it), with the events before it
    // and in it; a null word asks about the end of the data.
    using ScanTarget = std::function<bool(const uint8_t* word, uint64_t eventsBefore, uint64_t wordEvents)>;

    bool readFileHeader(std::ifstream& stream, DvsFileInfo& info);
    void loadOrBuildBookmarks();

    void initBookmark();
    void placeBookmarks();
    void countBookmarkEvents();
    uint64_t countEvents(uint64_t position, uint64_t endPosition);
    void serializeBookmarkMap(const std::map<uint64_t, Bookmark>& map, const std::string& path);
    // Reads the index file into `bytes` and checks it against this raw file.
    bool checkBookmarksFromFile(const std::string& path, std::vector<uint8_t>& bytes);
    void loadBookmarksFromFile(const std::vector<uint8_t>& bytes);
    bool getRawFileBookmark(unsigned long t, Bookmark& out);
    bool getRawFileBookmarkByNEvents(unsigned long n, Bookmark& out);
    std::vector<EventTriggerIn> getTriggerListForBookmark(unsigned long t);

    // The one way the decoder is put at a file position: its row and vector state are
    // restored from the words before the position and its time is set.
    void positionDecoder(uint64_t position, uint64_t timestamp);
    void restoreAddressState(uint64_t position);
    void restoreRowBefore(uint64_t position);
    size_t readChunk(uint64_t size);
    bool scanForTarget(const Bookmark& from, const ScanTarget& isTarget, SeekTarget& found);
    void finishSeek(const SeekTarget& target);

    // What a read decodes towards: this many events in outputEvents, or this time.
    struct ReadTarget {
        uint64_t events;
        uint64_t endTime;
    };
    bool readAndDecodeEvents(std::function<bool()> collector, const ReadTarget& target);
    bool collectNEvents(uint64_t n);
    bool collectUntil(uint64_t end, size_t& checked);
    size_t leftoverCount() const;
    void takeLeftoverEvents(size_t n);
    void clearLeftoverEvents();

    void copyFileRange(uint64_t begin, uint64_t end, std::ofstream& out);
    void eventsToRgbData(std::shared_ptr<std::vector<Event2D>> events, std::vector<uint8_t>& rgb);

    std::unique_ptr<Decoder> decoder;
    std::string filePath;
    std::string bookmarkPath;
    std::ifstream fileStream;
    std::mutex streamMutex;
    uint64_t readChunkSize = 131072;
    std::vector<uint8_t> readBuffer;
    uint64_t dataStartPos = 0;
    std::shared_ptr<std::vector<Event2D>> decodedEvents;  // stays empty: reads decode into outputEvents
    std::shared_ptr<std::vector<Event2D>> leftoverEvents;
    std::shared_ptr<std::vector<Event2D>> outputEvents;
    uint64_t currentPosEventNum = 0;
    uint64_t currentPosTimeStamp = 0;
    uint64_t startTimeStamp = 0;
    uint64_t endTimeStamp = 0;
    uint64_t maxEvents = 0;
    DvsFileInfo fileInfo;
    std::streampos fileSize = 0;
    std::unordered_map<unsigned int, std::function<void(EventTriggerIn)>> triggerInCallbacks;
    uint32_t nextTriggerInCallbackId = 0;
    std::mutex triggerInCallbackMutex;
    std::vector<EventTriggerIn> triggerList;
    std::mutex triggerListMutex;
    std::shared_ptr<DataToVideoConverter> videoConverter;
    int32_t exportFps = 30;
    std::map<uint64_t, Bookmark> bookmarks;
    std::map<uint64_t, uint64_t> eventCountIndex;
    // leftoverEvents before this index have been returned already.
    size_t leftoverBegin = 0;
    // readBuffer from this index on is read but not yet decoded: a read decodes no further than
    // it needs and the next one goes on there (only reads leave bytes undecoded).
    size_t undecodedBegin = 0;
    // `decoder` by its type: the index build, the positioning and the reads use its EVT3 operations.
    EVT3Decoder& evt3Decoder;
};

}  // namespace orvane
