/*
 * Turns two mutually exclusive options into one optional byte vector: define() binds their text to
 * members, parsing fills them, and check() then converts the one given or returns a message.
 */
#include "tools/zlhub/DataArea.h"

#include "tools/zlhub/ValueParser.h"

#include <fmt/format.h>

namespace zlhub {

namespace {

// Larger areas than this are a typing error rather than anything an item exchanges.
constexpr uint32_t maximumDataSize = 0x100000;

} // namespace

void DataArea::define(CLI::App &command)
{
    // Parsing writes through references to these members, so the object must stay in place until
    // it is done.
    hex_ = command.add_option("--data", hexText_, "initial bytes of the data area, as hex pairs");
    size_ = command.add_option("--data-size", sizeText_, "size of a zeroed data area in bytes");
    hex_->excludes(size_);
}

std::string DataArea::check()
{
    if (!hexText_.empty()) {
        area_ = ValueParser::parseHexBytes(hexText_);
        if (!area_)
            return fmt::format("malformed data \"{}\": expected hex byte pairs, optionally separated by "
                               "spaces or colons",
                               hexText_);
        // Counts decoded bytes, not typed characters; exactly 1048576 (0x100000) still passes.
        if (area_->size() > maximumDataSize)
            return fmt::format("data too long: got {} bytes but expected at most {}", area_->size(),
                               maximumDataSize);
    } else if (!sizeText_.empty()) {
        auto size = ValueParser::parseUnsigned(sizeText_, maximumDataSize);
        if (!size)
            return fmt::format("malformed data size \"{}\": expected a number of bytes from 0 to {}",
                               sizeText_, maximumDataSize);
        // A size of 0 gives an area that is present but empty, distinct from null.
        area_ = std::vector<uint8_t>(*size, 0);
    }
    return {};
}

} // namespace zlhub
