#include "pdf417/GS1CompositeSeams.h"

namespace zxing {
namespace pdf417 {

bool DecodeCompositeBits(std::string& text) {
    text.clear();
    return false;
}

bool DecodeCompositeFieldBits(int, const std::string&, std::string&) { return false; }

}  // namespace pdf417
}  // namespace zxing
