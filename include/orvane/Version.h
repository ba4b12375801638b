#pragma once

namespace orvane {

// The library's version text, "major.minor.patch".
const char* version();

}  // namespace orvane
