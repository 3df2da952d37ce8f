// Contours of dark regions, dark-region labelling, flood fill and point-set fits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

// One hierarchy record per contour: next and previous contour at the same
// level, first child, parent; -1 where there is none.
typedef std::array<int32_t, 4> ContourHierarchyRecord;
enum ContourHierarchyField {
    kHierarchyNext = 0,
    kHierarchyPrevious = 1,
    kHierarchyFirstChild = 2,
    kHierarchyParent = 3,
};

typedef std::vector<VLPoint_<int>> ContourPoints;

// Point lists of a binary image's contours with their nesting records;
// record i belongs to point list i.
class ContourptsAndHierarchySet : public VLObjectBase {
public:
    ContourptsAndHierarchySet() {}
    ~ContourptsAndHierarchySet() override {}

    std::vector<ContourPoints> m_contours;
    std::vector<ContourHierarchyRecord> m_hierarchy;
};

// Asked during a contour scan; true ends the scan with what was traced so far.
typedef bool (*ContourStopCallback)(void* argument);

class VLContour {
public:
    // Retrieval modes and approximation methods use the library's numbering.
    enum { kRetrieveTree = 3 };
    enum { kApproxNone = 1, kApproxSimple = 2 };
    // The scan asks the stop callback before contour 1, 513, 1025, ... and after every
    // 65536 traced points; copying the traced points out asks before it starts and after
    // every 65536 copied points.
    enum { kStopCheckInterval = 512, kStopCheckPoints = 65536 };

    // Traces the boundaries of the dark (0) pixels of an 8-bit one-channel
    // image; the outermost rows and columns count as background. Returns
    // false with both outputs untouched when the image is null, not 8-bit
    // one-channel, has a side outside 1..99999, or an output/mode/method is
    // invalid. A stop by the callback returns true with the partial result
    // (a stop while copying: the contours copied so far).
    // When no contour is found contours becomes empty and hierarchy is left
    // as it was. The flag has no effect.
    static bool FindContours(const VLMatrix* image, int mode, int method, std::vector<ContourPoints>* contours,
                             std::vector<ContourHierarchyRecord>* hierarchy, bool flag, ContourStopCallback stop,
                             void* stopArgument);
    // Point lists only: no hierarchy, no stop callback.
    static bool FindContours(const VLMatrix* image, int mode, int method, std::vector<ContourPoints>* contours,
                             bool flag);
};

// Area of the closed polygon through the points (last joined to first);
// signed by direction when oriented, else its absolute value.
double ContourArea(const ContourPoints& points, bool oriented);

// dst becomes a 16-bit label image of src's size: 0 for pixels that are not
// 0, labels 1, 2, ... for the connected regions of 0-pixels, numbered by the
// region's first pixel in row-major order (8 or 4 neighbours). Returns the
// label count including 0, or 0 when an argument is null or src is not 8-bit
// one-channel. Labels above 65535 saturate at 65535 in dst.
int LabelDarkComponents(const VLMatrix* src, VLMatrix* dst, int connectivity);

// Flood fill from the seed with zero tolerances (only pixels equal to the
// seed's value join); connectivity and options from flags. Returns the number
// of pixels filled; 0 for a null argument, a seed outside the image or an
// image type the library refuses.
int FloodFillImage(VLMatrix* image, const VLPoint_<int>* seed, const double newValue[4], int flags);

// Robust line fit (distance types 1..7 of the library); line = (vx, vy, x0,
// y0). False with line untouched for fewer than 2 points.
bool FitLineToPoints(const ContourPoints& points, double line[4], int distanceType, double parameter,
                     double radiusAccuracy, double angleAccuracy);

// Least-squares polynomial y = c0 + c1 x + ... + cd x^d from power sums.
// False with coefficients empty for degree < 1 or fewer than 2 points; a
// singular system gives zero coefficients and true.
bool FitPolynomial(const ContourPoints& points, int degree, std::vector<double>& coefficients);

}  // namespace velorin
