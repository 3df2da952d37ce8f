// Fields the image-and-area fuzz targets share: a module size and a grey image from the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "FuzzInput.h"
#include "imaging/VLMatrix.h"

namespace korvath_fuzz {

// 0, NaN, small, 1e6 or the next byte / divisor, by the next byte.
inline float ModuleSizeField(FuzzInput& in, float small, float divisor) {
    switch (in.Byte() % 6) {
        case 0: return 0.0f;
        case 1: return std::numeric_limits<float>::quiet_NaN();
        case 2: return small;
        case 3: return 1e6f;
        default: return in.Byte() / divisor;
    }
}

// A (width x scale) x (height x scale) grey image of the rest of the input, each input pixel
// scale x scale, repeated when short; white without pixels.
inline velorin::VLRef<velorin::VLMatrix> GreyImageField(FuzzInput& in, int width, int height, int scale) {
    const uint8_t* pixels = in.Rest();
    const size_t count = in.RestSize();
    velorin::VLRef<velorin::VLMatrix> image(new velorin::VLMatrix(height * scale, width * scale, CV_8UC1));
    for (int y = 0; y < image->Rows(); ++y)
        for (int x = 0; x < image->Cols(); ++x)
            image->Mat().at<uint8_t>(y, x) =
                count ? pixels[(static_cast<size_t>(y / scale) * width + x / scale) % count] : 255;
    return image;
}

}  // namespace korvath_fuzz
