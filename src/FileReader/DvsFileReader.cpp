/*
 * Makes a raw event reader for paths ending in exactly ".raw"; other paths, empty or ".RAW"
 * included, give a null pointer.
 */
#include "orvane/DvsFileReader.h"

#include "FileReader/RawFileReader.h"

namespace orvane {

std::unique_ptr<DvsFileReader> DvsFileReader::createFileReader(std::string path) {
    const auto dot = path.rfind('.');
    if (path.empty() || dot == std::string::npos || path.compare(dot, std::string::npos, ".raw") != 0) {
        return nullptr;
    }
    return std::make_unique<RawFileReader>(std::move(path));
}

}  // namespace orvane
