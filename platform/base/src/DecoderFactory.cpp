/*
 * Makes an EVT3 decoder of the format's size; callers must check for null, returned for any other
 * encoding.
 */
#include "orvane/base/Decoder.h"
#include "orvane/base/EVT3Decoder.h"

namespace orvane {

std::unique_ptr<Decoder> DecoderFactory::createUniqueDecoder(const RawEventStreamFormat& format) {
    if (format.encoding() != RawEventStreamFormat::Evt3) return nullptr;
    return std::make_unique<EVT3Decoder>(format.width(), format.height());
}

}  // namespace orvane
