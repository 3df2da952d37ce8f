// The rescaled strips and darkness profiles of the row measures of one DataBar strip. A band is
// measured more than once (with one row length, then with the other): each measure starts from
// the same pixels and mostly rescales them by the same factor, so their profiles are the same.
// Each is worked out once and handed out as a copy; any difference in the pixels, the binary
// flag or the factors is a miss.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

class DeblurStripShare {
public:
    // ComputeColumnDarknessProfile over the whole strip, trimmed.
    VLRef<VLArray<double>> Profile(const VLMatrix& strip);
    // The strip scaled by fx, fy as the deblur rescales it (nearest for a binary strip).
    VLRef<VLMatrix> Rescaled(const VLMatrix& strip, double fx, double fy);

private:
    struct Entry {
        VLRef<VLMatrix> pixels;
        double fx = 0, fy = 0;
        VLRef<VLMatrix> rescaled;
        VLRef<VLArray<double>> profile;
    };
    std::vector<Entry> profiles, rescales;
};

}  // namespace qtx
}  // namespace velorin
