// The engine-wide bound on the size of an image taken from outside: image
// files, their pages and raw pixel buffers. A few header bytes can declare
// billions of pixels; every reader checks the declared size against this
// bound before it allocates anything for the pixels.
#pragma once

#include <cstdint>

namespace velorin {

#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// 2^28 pixels: 16384 x 16384, a 1 GB colour bitmap.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
#else
// The fuzz build (KORVATH_FUZZ) runs pixel loops some fifty times slower;
// 2^21 pixels keep one input far below the fuzzers' 10 s time-out.
constexpr int64_t kMaxImagePixels = int64_t(1) << 21;
#endif

// True when a width x height image (either side may be negative, as in a
// bottom-up bitmap) holds more pixels than the engine takes.
inline bool ExceedsImagePixelLimit(int64_t width, int64_t height) {
    const int64_t w = width < 0 ? -width : width;
    const int64_t h = height < 0 ? -height : height;
    return w != 0 && h > kMaxImagePixels / w;
}

}  // namespace velorin
