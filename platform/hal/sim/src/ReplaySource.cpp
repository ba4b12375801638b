/*
 * Reads a recording in chunks of little-endian 16-bit words and works out the event time each
 * chunk reaches. Leading lines that begin with '%' are skipped once, and the position after them
 * is kept so that a loop can return there. The time's wraps, high and low parts carry over from
 * chunk to chunk until a restart.
 */
#include "ReplaySource.h"

#include <algorithm>

namespace orvane::sim {

namespace {

constexpr unsigned kTimeLow = 0x6;
constexpr unsigned kTimeHigh = 0x8;
constexpr uint64_t kHalfHighRange = 2048;

uint16_t wordAt(const std::vector<uint8_t>& bytes, size_t word) {
    return static_cast<uint16_t>(bytes[2 * word] | (bytes[2 * word + 1] << 8));
}

}  // namespace

// The chunk size is made even and at least 2, so 4097 becomes 4096 and no word is split between
// two chunks.
ReplaySource::ReplaySource(const std::string& path, size_t chunkBytes, bool loop)
    : file_(path, std::ios::binary), chunkBytes_(std::max<size_t>(chunkBytes & ~size_t{1}, 2)), loop_(loop) {
    open_ = file_.is_open();
    if (open_) {
        findBody();
    }
}

bool ReplaySource::next(GeneratedBuffer& out) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(chunkBytes_);
    file_.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(chunkBytes_));
    size_t got = static_cast<size_t>(file_.gcount());
    // Only a read that yields nothing starts over, so a short last chunk still goes out; an empty
    // body yields nothing twice and ends the data.
    if (got == 0 && loop_) {
        restart();
        file_.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(chunkBytes_));
        got = static_cast<size_t>(file_.gcount());
    }
    if (got == 0) {
        return false;
    }
    bytes->resize(got);
    trackTime(*bytes);
    out.bytes = std::move(bytes);
    out.endTime = (wraps_ << 24) | (high_ << 12) | low_;
    return true;
}

void ReplaySource::findBody() {
    std::streamoff at = 0;
    std::string line;
    while (file_.peek() == '%' && std::getline(file_, line)) {
        // Counts the newline that getline drops, unless the file ended without one, and any '\r'
        // before it is stripped.
        at += static_cast<std::streamoff>(line.size()) + (file_.eof() ? 0 : 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == "% end") {
            break;
        }
    }
    bodyStart_ = at;
    restart();
}

void ReplaySource::restart() {
    // A read that ran into the end leaves the stream failed, and seekg would then not move it.
    file_.clear();
    file_.seekg(bodyStart_);
    haveHigh_ = false;
    high_ = low_ = wraps_ = 0;
}

void ReplaySource::trackTime(const std::vector<uint8_t>& bytes) {
    bool foundHigh = false;
    bool foundLow = false;
    uint64_t high = high_;
    // Walks backwards, so the first word found of each kind is the chunk's latest.
    for (size_t word = bytes.size() / 2; word-- > 0 && !(foundHigh && foundLow);) {
        const uint16_t w = wordAt(bytes, word);
        const unsigned type = w >> 12;
        if (type == kTimeHigh && !foundHigh) {
            foundHigh = true;
            high = w & 0xFFF;
        } else if (type == kTimeLow && !foundLow) {
            foundLow = true;
            low_ = w & 0xFFF;
        }
    }
    if (foundHigh) {
        // A fall from 4095 to 0 counts as a wrap; one from 100 to 98 is below half the range and
        // does not.
        if (haveHigh_ && high < high_ && high_ - high >= kHalfHighRange) {
            ++wraps_;
        }
        haveHigh_ = true;
        high_ = high;
    }
}

}  // namespace orvane::sim
