// Fuzzes the raw-file header parser with arbitrary file beginnings.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "FileReader/RawFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        std::cerr.setstate(std::ios::failbit);  // the parser's rejection messages
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream stream(text);
    orvane::DvsFileInfo info;
    if (orvane::parseRawFileHeader(stream, info)) {
        // Accepted: the body starts within the input, after lines that all begin with '%'.
        const std::streamoff body = stream.tellg();
        if (body < 0 || static_cast<size_t>(body) > size) std::abort();
        for (size_t line = 0; line < static_cast<size_t>(body); line = text.find('\n', line) + 1) {
            if (text[line] != '%') std::abort();
            if (text.find('\n', line) == std::string::npos) break;
        }
    }
    return 0;
}
