// A raw pixel buffer through DecodeBuffer with fuzzed width, height, stride,
// pixel format and orientation. The buffer is exactly height x stride bytes
// when the sizes make sense (what a caller hands in), else a few bytes that
// the reader must refuse to read past; it is filled with the input's tail.
//
// Input: width (int16), height (int16), stride (int16; with bit 0 of the
// flags byte it is added to the row length instead), format byte (low 4 bits), flags byte
// (bits 1-2 pick 0/90/180/270 degrees, bit 3 the raw orientation byte that
// follows), then the pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzReader.h"

namespace {

const int64_t kMaxBufferBytes = int64_t(4) << 20;
const int64_t kMaxPixels = int64_t(1) << 20;

int BitsOf(int format) {
    static const int kBits[] = {1, 1, 8, 8, 16, 16, 24, 32, 48, 64, 32, 64, 24};
    return format >= 0 && format < int(sizeof(kBits) / sizeof(kBits[0])) ? kBits[format] : 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int width = in.I16();
    const int height = in.I16();
    const int strideField = in.I16();
    // 13 to 15 are no layout; anything above would be outside the enumeration's range.
    const int format = in.Byte() & 15;
    const uint8_t flags = in.Byte();
    int orientation = ((flags >> 1) & 3) * 90;
    if (flags & 8) orientation = static_cast<int8_t>(in.Byte());

    const int64_t rowBytes = (int64_t(width > 0 ? width : 0) * BitsOf(format) + 7) / 8;
    const int64_t stride = (flags & 1) ? rowBytes + strideField : strideField;
    if (stride > INT32_MAX || stride < INT32_MIN) return -1;
    const bool sensible = width > 0 && height > 0 && stride >= rowBytes;
    if (sensible && (int64_t(width) * height > kMaxPixels || stride * height > kMaxBufferBytes)) return -1;

    std::vector<uint8_t> pixels(sensible && stride * height > 0 ? size_t(stride * height) : 16);
    const uint8_t* tail = in.Rest();
    const size_t tailSize = in.RestSize();
    for (size_t i = 0; tailSize && i < pixels.size(); i += tailSize)
        std::memcpy(pixels.data() + i, tail, pixels.size() - i < tailSize ? pixels.size() - i : tailSize);

    velorin::qtx::CBarcodeReader& reader = korvath_fuzz::DecodingReader();
    reader.DecodeBuffer(pixels.data(), width, height, static_cast<int>(stride),
                        static_cast<ImagePixelFormat>(format), orientation);
    korvath_fuzz::DrainResults(reader);
    return 0;
}
