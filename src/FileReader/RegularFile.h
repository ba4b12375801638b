#pragma once
// Whole files beside a recording (its index) read without trusting what the path holds: only
// regular files are read, never through a link and never waiting on a FIFO.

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

}  // namespace orvane
