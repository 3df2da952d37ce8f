// QR finder patterns in a grey image whose blur has closed the thin rings, so that the
// binary image shows no nested finder contour.
#pragma once

#include <vector>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

struct BlurredFinder {
    float x = 0.0f;
    float y = 0.0f;
    float moduleSize = 0.0f;       // the finder's width over 7, from edges at the level halfway to the light
    float innerModuleSize = 0.0f;  // the same from edges at the mid grey, which lie inside the true ones
};

// The largest grey step between neighbouring pixels on every fourth row, over the grey range of
// those rows: near 1 for a sharp edge, under 0.35 once a step has blurred over 2 px. 1 as soon as
// a step passes 90 grey levels, and for an image too small or too flat to tell.
float RowEdgeSharpness(const VLMatrix& grey);

// Row steps of a sharp image reach half its grey range; a step spread over 2 px or more stays under this.
constexpr float kBlurredEdgeSharpness = 0.35f;

// The grey range of an 8-bit image without its darkest and lightest fiftieth; false when it
// spans less than 48 levels (nothing a blurred symbol could be told from).
bool GreyRangeWithoutTails(const VLMatrix& grey, int& lo, int& hi);

// Dark cores with a square of equal width and height around them whose outer edge crosses the
// mid grey: a finder whose rings the blur has merged into one grey band.
std::vector<BlurredFinder> FindBlurredFinders(const VLMatrix& grey);

// QR areas from finder triples at the corners of an isosceles right triangle with legs of at
// least 12 modules, each finder used once; corners clockwise from the corner finder, evidence in
// slots 0, 1 and 3. One area per module count the finder measures allow (at most two, the
// likelier first), each with its own module size.
std::vector<QTX_CodeArea> AreasFromBlurredFinders(const std::vector<BlurredFinder>& finders, int width,
                                                  int height);

}  // namespace qtx
}  // namespace velorin
