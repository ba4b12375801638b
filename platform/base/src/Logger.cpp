/*
 * Formats printf-style messages and hands each one either to an installed sink or to stderr. One
 * mutex guards the sink, its flag and the threshold. It stays held while the sink runs, so a sink
 * must not call back into the logger.
 */
#include "orvane/base/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace orvane {

namespace {

char levelLetter(int level) {
    switch (level) {
        case 1: return 'D';
        case 2: return 'I';
        case 3: return 'W';
        case 4: return 'E';
        default: return '?';
    }
}

std::string formatMessage(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up the copy, leaving args intact for the second pass.
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) {
        return {};
    }
    // The length excludes the terminating NUL: 511 characters fit here, 512 need the heap buffer.
    if (static_cast<size_t>(needed) < sizeof small) {
        return std::string(small, static_cast<size_t>(needed));
    }
    std::vector<char> large(static_cast<size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<size_t>(needed));
}

}  // namespace

Logger& Logger::Instance() {
    static Logger instance;
    return instance;
}

void Logger::log_(int level, const char* sourcePath, int line, const char* format, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threshold filters stderr output only; a sink receives every level.
    if (!hasSink_ && level < threshold_) {
        return;
    }
    va_list args;
    va_start(args, format);
    LogRecord record{level, sourcePath ? sourcePath : "", line, formatMessage(format, args)};
    va_end(args);
    if (hasSink_) {
        sink_(record);
        return;
    }
    std::fprintf(stderr, "[orvane %c] %s:%d: %s\n", levelLetter(level), record.source.c_str(), line,
                 record.message.c_str());
}

void Logger::setLevel(int threshold) {
    std::lock_guard<std::mutex> lock(mutex_);
    threshold_ = threshold;
}

int Logger::level() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threshold_;
}

void Logger::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the move, which leaves the source unspecified. An empty sink switches output
    // back to stderr.
    hasSink_ = static_cast<bool>(sink);
    sink_ = std::move(sink);
}

}  // namespace orvane
