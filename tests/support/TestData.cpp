/*
 * Resolves paths under the shared data folder set at build time and tells whether a regular file
 * is there.
 */
#include "TestData.h"

#include <filesystem>

namespace orvane::testing {

std::string sharedDataPath(const std::string& relative) {
    return std::string(ORVANE_SHARED_DATA_DIR) + "/" + relative;
}

bool sharedDataAvailable(const std::string& relative) {
    std::error_code ec;
    return std::filesystem::is_regular_file(sharedDataPath(relative), ec);
}

}  // namespace orvane::testing
