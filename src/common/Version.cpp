/*
 * Returns the version string fixed when the library is built.
 */
#include "orvane/Version.h"

namespace orvane {

const char* version() { return ORVANE_VERSION_STRING; }

}  // namespace orvane
