#pragma once
// Fixtures shared by the recorder tests: file sizes, byte patterns, a settable camera clock and a
// log sink that can hold a thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "FileContents.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"
#include "orvane/base/Types.h"

namespace orvane::recordertest {

using Bytes = std::vector<unsigned char>;

constexpr size_t kMiB = 1048576;

using testing::readText;
using testing::TempDir;
using testing::waitUntil;

inline uintmax_t fileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Bytes that differ from one seed to the next, so a misplaced or repeated block shows.
inline Bytes pattern(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (unsigned char& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state);
    }
    return bytes;
}

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string concat(std::initializer_list<const Bytes*> parts) {
    std::string out;
    for (const Bytes* part : parts) out += text(*part);
    return out;
}

inline DvsFileInfo makeInfo() {
    DvsFileInfo info;
    info.dvsStartTimestamp = 42;
    info.width = 1280;
    info.height = 720;
    info.serialNumber = "SN1";
    info.date = 1700000000;  // fixed, so the expected header does not depend on the clock
    return info;
}

inline std::string headerAt(DvsFileInfo info, uint64_t dvsStartTimestamp) {
    info.dvsStartTimestamp = dvsStartTimestamp;
    return generateDvsFileHeader(info);
}

// The camera's clock as a test sets it; counts how often the recorder read it.
struct TestClock {
    std::atomic<uint64_t> now{0};
    std::atomic<size_t> calls{0};
    std::function<unsigned long()> provider() {
        return [this]() -> unsigned long {
            ++calls;
            return now.load();
        };
    }
};

// Records every log message, and can hold any thread that logs a message with a given prefix
// until released (a sink runs on the logging thread).
class RecordedLog {
public:
    RecordedLog() {
        Logger::Instance().setSink([this](const LogRecord& record) { onRecord(record); });
    }
    ~RecordedLog() {
        release();
        Logger::Instance().setSink({});
    }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    void hold(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        heldPrefix_ = prefix;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        heldPrefix_.clear();
        condition_.notify_all();
    }
    // Until a thread is held.
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, std::chrono::seconds(20), [this] { return held_ > 0; });
    }
    size_t count(const std::string& message) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(std::count(messages_.begin(), messages_.end(), message));
    }
    // The messages that start with `prefix`, in order, with the prefix removed.
    std::vector<std::string> after(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& message : messages_) {
            if (message.rfind(prefix, 0) == 0) found.push_back(message.substr(prefix.size()));
        }
        return found;
    }
    std::vector<LogRecord> records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

private:
    void onRecord(const LogRecord& record) {
        std::unique_lock<std::mutex> lock(mutex_);
        records_.push_back(record);
        messages_.push_back(record.message);
        if (!heldPrefix_.empty() && record.message.rfind(heldPrefix_, 0) == 0) {
            ++held_;
            condition_.notify_all();
            condition_.wait(lock, [this] { return heldPrefix_.empty(); });
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<LogRecord> records_;
    std::vector<std::string> messages_;
    std::string heldPrefix_;
    int held_ = 0;
};

}  // namespace orvane::recordertest
