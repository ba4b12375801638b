#pragma once
// Reading recorded event files: by count or time window, seeking by time or event number,
// cutting intervals into new raw files and exporting them as MP4 video.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/base/Types.h"

namespace orvane {

class DvsFileReader {
public:
    // A reader for a path ending in ".raw" (constructed, not loaded); empty otherwise.
    static std::unique_ptr<DvsFileReader> createFileReader(std::string path);

    virtual ~DvsFileReader() = default;

    // Opens the file, parses its header, builds or reloads the bookmark index and seeks to
    // the start. Called once per reader.
    virtual bool loadFile() = 0;
    virtual bool getStartTimeStamp(unsigned long& t) = 0;
    virtual bool getEndTimeStamp(unsigned long& t) = 0;
    virtual bool getMaxEvents(unsigned long& n) = 0;
    virtual bool reachedEndOfEvents() = 0;
    virtual bool seekTime(unsigned long t) = 0;
    virtual bool seekNEvents(unsigned long n) = 0;
    virtual unsigned long getCurrentPosTimeStamp() = 0;
    virtual unsigned long getCurrentPosEventNum() = 0;
    // The read operations return the reader's one result vector: valid until the next read.
    virtual std::shared_ptr<std::vector<Event2D>> getNEvents(unsigned long n) = 0;
    virtual std::shared_ptr<std::vector<Event2D>> getNEventsGivenStartTimeStamp(unsigned long t, unsigned long n) = 0;
    virtual std::shared_ptr<std::vector<Event2D>> getNEventsGivenStartEvent(unsigned long k, unsigned long n) = 0;
    virtual std::shared_ptr<std::vector<Event2D>> getNTimeEvents(unsigned long dt) = 0;
    virtual std::shared_ptr<std::vector<Event2D>> getNTimeEventsGivenStartTimeStamp(unsigned long t,
                                                                                    unsigned long dt) = 0;
    virtual std::shared_ptr<std::vector<Event2D>> getNTimeEventsGivenStartEvent(unsigned long k, unsigned long dt) = 0;
    virtual bool extractEventData(unsigned long start, unsigned long end, std::string path) = 0;
    virtual bool exportEventDataToVideo(unsigned long start, unsigned long end, std::string path) = 0;
    virtual unsigned int addTriggerInCallback(std::function<void(EventTriggerIn)> callback) = 0;
    virtual bool removeTriggerInCallback(unsigned int id) = 0;
    virtual uint16_t getWidth() const = 0;
    virtual uint16_t getHeight() const = 0;
    virtual bool getFileInfo(DvsFileInfo& info) = 0;
    virtual std::vector<EventTriggerIn> getTriggerList() = 0;
};

}  // namespace orvane
