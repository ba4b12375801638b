#pragma once
// Whole files beside a recording (its index) read and written without trusting what the path
// holds: only regular files are read, never through a link and never waiting on a FIFO, and a
// file is replaced by renaming a new one over it, so no reader sees it half written and a link
// at the path is replaced, not followed.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// What a path names, without following a link there; an error other than absence throws
// std::filesystem::filesystem_error.
enum class PathKind { Missing, Regular, Link, Other };
PathKind pathKind(const std::string& path);

enum class ReadResult { Read, CannotOpen, TooLarge };
// The bytes of the regular file at `path`; TooLarge (nothing read) past `limit` bytes.
ReadResult readRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes);

// Writes `bytes` to a new file in the same folder and renames it to `path`; false (and nothing
// left behind) when it cannot.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace orvane
