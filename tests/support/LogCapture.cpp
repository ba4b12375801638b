/*
 * Collects log records through a sink on the process-wide logger. The sink and the accessors take
 * the same mutex, so records may arrive from other threads while a test reads; the accessors
 * return copies that later logging does not change.
 */
#include "LogCapture.h"

namespace orvane::testing {

LogCapture::LogCapture() {
    // The sink holds this object's address, which is why the class cannot be copied.
    Logger::Instance().setSink([this](const LogRecord& record) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
    });
}

// Runs before the members are destroyed, so the sink is replaced while the mutex and the records
// still exist.
LogCapture::~LogCapture() { Logger::Instance().setSink({}); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t LogCapture::count(const std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& r : records_) n += r.message == message;
    return n;
}

size_t LogCapture::count(int level, const std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& r : records_) n += r.level == level && r.message == message;
    return n;
}

std::vector<std::string> LogCapture::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) out.push_back(r.message);
    return out;
}

std::vector<std::string> LogCapture::messages(int level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) {
        if (r.level == level) out.push_back(r.message);
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

std::string LogCapture::stem(const std::string& source) {
    const auto slash = source.find_last_of('/');
    const auto dot = source.find_last_of('.');
    // A dot before the last slash belongs to a folder: "build.d/Makefile" comes back whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return source;
    return source.substr(0, dot);
}

}  // namespace orvane::testing
