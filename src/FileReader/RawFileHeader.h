#pragma once
// The '%' text header of a raw event file: the lines before the EVT3 body that describe the
// recording.

#include <istream>

#include "orvane/base/Types.h"

namespace orvane {

// Reads the header from the stream's position into `info`: true when it is accepted, with the
// stream at the first byte of the body; false when a line rejects it (a format other than EVT3
// or a version other than 3.0, with a line on standard error, or a number that does not
// convert), leaving in `info` what the lines before it set. Fields without a line keep their
// values.
bool parseRawFileHeader(std::istream& stream, DvsFileInfo& info);

}  // namespace orvane
