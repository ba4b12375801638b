#pragma once
// Whole files in and out, byte for byte.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::string& path);
std::string readText(const std::string& path);
// Replaces the file's contents.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);

}  // namespace orvane::testing
