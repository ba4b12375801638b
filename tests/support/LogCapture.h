#pragma once
// Captures every log record while it lives (installs a sink on the process-wide logger).

#include <mutex>
#include <string>
#include <vector>

#include "orvane/base/Logger.h"

namespace orvane::testing {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Records whose message equals `message` exactly.
    size_t count(const std::string& message) const;
    // Records with this level and message.
    size_t count(int level, const std::string& message) const;
    bool contains(const std::string& message) const { return count(message) > 0; }
    // Messages in order, for readable failure output.
    std::vector<std::string> messages() const;
    // Messages of the records with this level, in order.
    std::vector<std::string> messages(int level) const;
    void clear();

    // A source path without its extension, e.g. "src/camera/DvsCamera".
    static std::string stem(const std::string& source);

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace orvane::testing
