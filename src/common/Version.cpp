/*
 * Returns the library version as a literal that callers must not free.
 */
#include "orvane/Version.h"

namespace orvane {

const char* version() { return "0.1.0"; }

}  // namespace orvane
