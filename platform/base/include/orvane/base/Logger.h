#pragma once
// The process-wide logger. Lines go to standard error from a level threshold;
// tests install a sink that receives every formatted record instead.

#include <functional>
#include <mutex>
#include <string>

namespace orvane {

// Levels: 1 detail, 2 information, 3 warning, 4 error.
struct LogRecord {
    int level;
    std::string source;  // repository-relative path of the reporting file, e.g. src/camera/DvsCamera.cpp
    int line;
    std::string message;
};

class Logger {
public:
    using Sink = std::function<void(const LogRecord&)>;

    // Made on first use, destroyed at exit.
    static Logger& Instance();

    // printf-style; formats only when the level passes the threshold or a sink is installed.
    void log_(int level, const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // Lines below the threshold are not printed (default 2, information).
    void setLevel(int threshold);
    int level() const;

    // A sink receives every record, whatever the threshold, and nothing is printed
    // while it is installed. An empty function removes it.
    void setSink(Sink sink);

private:
    Logger() = default;
    mutable std::mutex mutex_;
    int threshold_ = 2;
    Sink sink_;
    bool hasSink_ = false;
};

}  // namespace orvane

// Logs through the process-wide logger with the calling file's repository-relative
// path (the build maps the source directory prefix away) and line.
#define ORVANE_LOG(level, ...) ::orvane::Logger::Instance().log_((level), __FILE__, __LINE__, __VA_ARGS__)
