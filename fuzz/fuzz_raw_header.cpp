// Fuzzes the raw-file header parser with arbitrary file beginnings.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "FileReader/RawFileReader.h"

namespace orvane {

struct RawFileReaderInspector {
    static bool readFileHeader(RawFileReader& reader, std::ifstream& stream, DvsFileInfo& info) {
        return reader.readFileHeader(stream, info);
    }
};

}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane::RawFileReader reader("fuzz.raw");
    static const bool quiet = [] {
        std::cerr.setstate(std::ios::failbit);  // the parser's rejection messages
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::stringbuf buffer(text, std::ios::in);
    std::ifstream stream;
    static_cast<std::istream&>(stream).rdbuf(&buffer);  // the parser reads through any stream buffer
    orvane::DvsFileInfo info;
    if (orvane::RawFileReaderInspector::readFileHeader(reader, stream, info)) {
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
