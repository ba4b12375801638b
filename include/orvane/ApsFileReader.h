#pragma once
// Reading frame files (MP4): the time of every frame, and BGR24 frames one after the other,
// at a time or by index. One reader serves one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvane/base/ApsFrame.h"

namespace orvane {

class ApsFileReader {
public:
    virtual ~ApsFileReader() = default;

    // Opens the file and lists its frame times; true when it has a video stream.
    virtual bool loadFile() = 0;
    // Positions the file at the frame at or before t (the first frame for a t before it);
    // false for a t at or after the last frame's time.
    virtual bool seekTime(unsigned long t) = 0;
    // The time of every frame in microseconds, in decoding order; always true.
    virtual bool getTimeStamps(std::vector<unsigned long>& timestamps) = 0;
    // Decodes the next packet of the file; false at the end, for a packet of another stream, or
    // for a packet that gave no frame.
    virtual bool getNextFrame(ApsFrame& frame) = 0;
    // The n-th frame of the list.
    virtual bool getNFrame(int n, ApsFrame& frame) = 0;
    // The last frame whose time is not above t; false for a t before the first frame.
    virtual bool getFrameGivenTimeStamp(unsigned long t, ApsFrame& frame) = 0;

    // A reader for a path ending in ".mp4" (exactly, case-sensitive); empty for any other path.
    static std::unique_ptr<ApsFileReader> createFileReader(std::string path);

    uint16_t width = 3840;  // of the frames, once a file is loaded
    uint16_t height = 2160;
};

}  // namespace orvane
