#include "FileReader/BookmarkFile.h"

#include <algorithm>
#include <array>
#include <map>

#include "FileReader/DecimalText.h"

namespace orvane {

namespace {

constexpr size_t kRecordBytes = 37;  // a bookmark record without its triggers
constexpr size_t kTriggerBytes = 12;

template <typename T>
void putLe(std::vector<uint8_t>& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// Little-endian numbers from a byte range that never reads past its end.
class Cursor {
public:
    Cursor(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}

    template <typename T>
    bool take(T& value) {
        if (remaining() < sizeof(T)) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(p_[i]) << (8 * i);
        value = static_cast<T>(v);
        p_ += sizeof(T);
        return true;
    }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Calls `record(key, bookmark)` for each record declared after the preamble of [begin, end);
// true when they fill the range exactly. Counts are checked against the bytes left before
// anything is read, so a damaged count never makes it allocate or read far.
template <typename Record>
bool forEachRecord(const uint8_t* begin, const uint8_t* end, Record record) {
    const uint8_t* terminator = std::find(begin, end, uint8_t{0});
    if (terminator == end) return false;
    Cursor in(terminator + 1, end);
    uint64_t records = 0;
    if (!in.take(records) || records > in.remaining() / kRecordBytes) return false;
    for (; records > 0; --records) {
        uint64_t key = 0, triggers = 0;
        uint32_t count = 0;
        uint8_t reserved = 0;
        Bookmark bookmark;
        if (!(in.take(key) && in.take(bookmark.filePosition) && in.take(reserved) && in.take(bookmark.timestamp) &&
              in.take(count) && in.take(triggers)) ||
            triggers > in.remaining() / kTriggerBytes) {
            return false;
        }
        bookmark.eventCount = count;
        bookmark.triggers.resize(static_cast<size_t>(triggers));
        for (EventTriggerIn& trigger : bookmark.triggers) {
            in.take(trigger.id);
            in.take(trigger.polarity);
            in.take(trigger.timestamp);
        }
        record(key, std::move(bookmark));
    }
    return in.remaining() == 0;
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
        if (!decimalToU64(texts[key], numbers[key])) return false;
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return true;
}

uint64_t numberOr0(const std::map<std::string, uint64_t>& numbers, const char* key) {
    const auto it = numbers.find(key);
    return it == numbers.end() ? 0 : it->second;
}

std::array<uint8_t, 256> makeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        table[i] = crc;
    }
    return table;
}

BookmarkFileCheck refused(std::string warning) { return BookmarkFileCheck{false, std::move(warning)}; }

}  // namespace

uint8_t crc8(const uint8_t* data, size_t size) {
    static const std::array<uint8_t, 256> table = makeCrc8Table();
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = table[crc ^ data[i]];
    return crc;
}

std::vector<uint8_t> encodeBookmarkFile(const BookmarkMap& bookmarks, const BookmarkFileFacts& facts) {
    const std::string preamble =
        std::string("version:") + kBookmarkFileVersion + "\n" + "max_byte:" + std::to_string(facts.rawFileSize) + "\n" +
        "sensor_width:" + std::to_string(facts.width) + "\n" + "sensor_height:" + std::to_string(facts.height) + "\n";
    std::vector<uint8_t> bytes(preamble.begin(), preamble.end());
    bytes.push_back(0x00);
    putLe<uint64_t>(bytes, bookmarks.size());
    for (const auto& [key, bookmark] : bookmarks) {
        putLe<uint64_t>(bytes, key);
        putLe<uint64_t>(bytes, bookmark.filePosition);
        putLe<uint8_t>(bytes, 0);
        putLe<uint64_t>(bytes, bookmark.timestamp);
        putLe<uint32_t>(bytes, static_cast<uint32_t>(bookmark.eventCount));
        putLe<uint64_t>(bytes, bookmark.triggers.size());
        for (const EventTriggerIn& trigger : bookmark.triggers) {
            putLe<uint16_t>(bytes, trigger.id);
            putLe<uint16_t>(bytes, trigger.polarity);
            putLe<uint64_t>(bytes, trigger.timestamp);
        }
    }
    bytes.push_back(crc8(bytes.data(), bytes.size()));
    return bytes;
}

BookmarkFileCheck checkBookmarkFile(const std::vector<uint8_t>& bytes, const BookmarkFileFacts& facts) {
    if (bytes.empty()) return refused("The file content is insufficient to perform CRC validation!");
    const size_t body = bytes.size() - 1;
    if (crc8(bytes.data(), body) != bytes.back()) return refused("The file has changed");
    // The preamble runs to the first 0x00 of the file, its CRC byte included.
    const auto terminator = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    std::map<std::string, std::string> texts;
    std::map<std::string, uint64_t> numbers;
    if (!parsePreamble(std::string(bytes.begin(), terminator), texts, numbers)) return refused("");
    const auto version = texts.find("version");
    if (version == texts.end()) return refused("Bookmark file has no version information, need to regenerate");
    if (version->second != kBookmarkFileVersion) {
        return refused(std::string("Bookmark file version mismatch: expected ") + kBookmarkFileVersion + ", got " +
                       version->second);
    }
    if (numberOr0(numbers, "max_byte") != facts.rawFileSize) return refused("The file has changed");
    if (numberOr0(numbers, "sensor_width") != facts.width || numberOr0(numbers, "sensor_height") != facts.height) {
        return refused("The sensor resolution has been changed ");
    }
    // A damaged file can match its CRC by chance: its records must fill it exactly.
    if (!forEachRecord(bytes.data(), bytes.data() + body, [](uint64_t, Bookmark&&) {})) {
        return refused("The file has changed");
    }
    return BookmarkFileCheck{true, ""};
}

bool decodeBookmarkFile(const std::vector<uint8_t>& bytes, BookmarkFileContents& contents) {
    if (bytes.empty()) return false;
    BookmarkFileContents decoded;
    auto record = [&decoded](uint64_t key, Bookmark&& bookmark) {
        decoded.triggers.insert(decoded.triggers.end(), bookmark.triggers.begin(), bookmark.triggers.end());
        decoded.bookmarks[key] = std::move(bookmark);
    };
    if (!forEachRecord(bytes.data(), bytes.data() + bytes.size() - 1, record)) return false;
    // The file keeps 32 bits of each count. A bookmark's count is at least the previous one's,
    // by fewer than 2^32 (no stretch between two bookmarks holds that many events), so the
    // counts of a longer recording are what the wrapped differences add up to.
    uint64_t total = 0;
    for (auto& [key, bookmark] : decoded.bookmarks) {
        total += static_cast<uint32_t>(static_cast<uint32_t>(bookmark.eventCount) - static_cast<uint32_t>(total));
        bookmark.eventCount = total;
        decoded.eventCounts.emplace(total, bookmark.timestamp);
    }
    contents = std::move(decoded);
    return true;
}

}  // namespace orvane
