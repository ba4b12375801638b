#pragma once
// The body of a raw event file in chunks, with the EVT3 time each chunk reaches. Reads the
// file chunk by chunk; never the whole file.

#include <fstream>
#include <string>

#include "BufferSource.h"

namespace orvane::sim {

class ReplaySource : public BufferSource {
public:
    ReplaySource(const std::string& path, size_t chunkBytes, bool loop);

    // False when the file could not be opened.
    bool isOpen() const { return open_; }
    bool next(GeneratedBuffer& out) override;

private:
    void findBody();
    void restart();
    // Follows the chunk's last TIME_HIGH and TIME_LOW words.
    void trackTime(const std::vector<uint8_t>& bytes);

    std::ifstream file_;
    bool open_ = false;
    std::streamoff bodyStart_ = 0;
    size_t chunkBytes_;
    bool loop_;
    bool haveHigh_ = false;
    uint64_t high_ = 0;   // bits 23..12 of the last TIME_HIGH
    uint64_t low_ = 0;    // bits 11..0 of the last TIME_LOW
    uint64_t wraps_ = 0;  // 2^24 µs periods passed
};

}  // namespace orvane::sim
