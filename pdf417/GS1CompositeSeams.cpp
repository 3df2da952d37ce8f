/*
 * Adapts the DataBar element-string decoders to two calls that judge success by the text produced,
 * one rewriting its argument in place and the other appending to it.
 */
#include "pdf417/GS1CompositeSeams.h"

#include "databar/GS1ElementStrings.h"

namespace zxing {
namespace pdf417 {

bool DecodeCompositeBits(std::string& text) {
    velorin::qtx::DecodeCompositeDataBytes(text);
    return !text.empty();
}

bool DecodeCompositeFieldBits(int method, const std::string& bits, std::string& out) {
    const size_t before = out.size();
    std::string part;
    // Any other method leaves part empty, so out is unchanged and the result false.
    if (method == 0) velorin::qtx::DecodeGeneralPurposeData(part, bits, 0, velorin::qtx::kGpNumeric, false, nullptr);
    else if (method == 10) velorin::qtx::DecodeCompositeMethod10(part, bits);
    else if (method == 11) velorin::qtx::DecodeCompositeMethod11(part, bits);
    out += part;
    return out.size() > before;
}

}  // namespace pdf417
}  // namespace zxing
