/*
 * Makes an MP4 reader for paths ending in exactly ".mp4"; other paths, ".MP4" included, give a
 * null pointer.
 */
#include "orvane/ApsFileReader.h"

#include "FileReader/Mp4FileReader.h"

namespace orvane {

std::unique_ptr<ApsFileReader> ApsFileReader::createFileReader(std::string path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.compare(dot, std::string::npos, ".mp4") != 0) return nullptr;
    return std::make_unique<Mp4FileReader>(std::move(path));
}

}  // namespace orvane
