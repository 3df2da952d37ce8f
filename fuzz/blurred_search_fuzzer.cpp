// Bytes -> grey image -> the grey-level searches for blurred QR finders and Aztec bull's eyes and
// the areas built from them. Fields: a blur byte (Gaussian sigma byte / 64 px, 0 none), width and
// height (16 to 271), the grey pixels, repeated when short. Every area lies in the image; every
// bull's eye has a finite centre inside it and a module size the search allows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "FuzzGreyImage.h"
#include "FuzzInput.h"
#include "geometry/BarcodeFormatContainer.h"
#include "locate/BlurredBullseyeSearch.h"
#include "locate/BlurredFinderSearch.h"

using namespace velorin;
using namespace velorin::qtx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const float sigma = in.Byte() / 64.0f;
    const int width = 16 + in.Byte(), height = 16 + in.Byte();
    VLRef<VLMatrix> image = korvath_fuzz::GreyImageField(in, width, height, 1);
    if (sigma > 0) cv::GaussianBlur(image->Mat(), image->Mat(), cv::Size(0, 0), sigma);
    auto inside = [&](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height; };

    (void)RowEdgeSharpness(*image);
    for (const QTX_CodeArea& a : AreasFromBlurredFinders(FindBlurredFinders(*image), width, height))
        for (const VLPoint_<int>& p : a.corners)
            if (!inside(p)) std::abort();

    const std::vector<BlurredBullseye> eyes = FindBlurredBullseyes(*image);
    for (const BlurredBullseye& e : eyes)
        if (!(e.x >= 0 && e.y >= 0 && e.x <= width && e.y <= height) || !(e.moduleSize >= 1.5f) ||
            !(e.score > 0 && e.score <= 1.0001f))
            std::abort();
    for (const QTX_CodeArea& a : AreasFromBlurredBullseyes(eyes, width, height)) {
        if (a.formatContainer.locatedFormatGroup != LFG_AZTEC || (a.aztecKind != 0 && a.aztecKind != 1)) std::abort();
        for (int k = 0; k < 4; ++k)
            if (!inside(a.corners[k]) || !inside(a.aztecCorners[k])) std::abort();
    }
    return 0;
}
