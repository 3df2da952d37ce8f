/*
 * Two lists serve as caches, searched from front to back and keyed by the strip's contents, not
 * its address. A hit returns a copy of the stored result. A miss computes the result, stores
 * clones of the strip and of the result, and hands the fresh object to the caller, so later
 * changes to it do not reach the entry.
 */
#include "deblur/DeblurStripShare.h"

#include <cstring>

#include "contour/QuadWarp.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/SamePixels.h"

namespace velorin {
namespace qtx {

namespace {

bool SameStrip(const VLMatrix& a, const VLMatrix& b) {
    return a.IsBinary() == b.IsBinary() && SamePixels(a.Mat(), b.Mat());
}

VLRef<VLArray<double>> CopyOf(const VLArray<double>& a) {
    VLRef<VLArray<double>> c(new VLArray<double>(a.Length()));
    std::memcpy(c->Data(), a.Data(), static_cast<size_t>(a.Length()) * sizeof(double));
    return c;
}

}  // namespace

VLRef<VLArray<double>> DeblurStripShare::Profile(const VLMatrix& strip) {
    for (const Entry& e : profiles)
        if (SameStrip(*e.pixels, strip)) return CopyOf(*e.profile);
    VLRef<VLArray<double>> profile = ComputeColumnDarknessProfile(&strip, 0, strip.Cols() - 1, 0, strip.Rows() - 1, true);
    // A null profile is returned but not stored, as CopyOf reads through its argument; the same
    // strip is computed again next time.
    if (profile) {
        Entry e;
        e.pixels = VLMatrix::Clone(strip);
        e.profile = CopyOf(*profile);
        profiles.push_back(std::move(e));
    }
    return profile;
}

VLRef<VLMatrix> DeblurStripShare::Rescaled(const VLMatrix& strip, double fx, double fy) {
    for (const Entry& e : rescales)
        if (e.fx == fx && e.fy == fy && SameStrip(*e.pixels, strip)) return VLMatrix::Clone(*e.rescaled);
    VLRef<VLMatrix> scaled(new VLMatrix());
    scale(&strip, scaled.Get(), strip.IsBinary() ? 0 : 1, fx, fy);
    Entry e;
    e.pixels = VLMatrix::Clone(strip);
    e.fx = fx, e.fy = fy;
    e.rescaled = VLMatrix::Clone(*scaled);
    rescales.push_back(std::move(e));
    return scaled;
}

}  // namespace qtx
}  // namespace velorin
