/*
 * Sets up candidate barcode areas with markers for values not yet known, copies them, and answers
 * geometric questions about their quadrilateral. Later stages write most fields directly, so a
 * marker such as -1 or INT_MIN tells a reader that nothing has been filled in yet. Corners and
 * edges describe the same shape twice: edges i and i - 1 meet at corner i, and whoever moves one
 * set has to bring the other in line. The longest edge is worked out on demand and kept until the
 * shape changes.
 */
#include "geometry/CodeArea.h"
#include "geometry/LineIntersection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace velorin {
namespace qtx {

namespace {

// Located format group bits read by the distortion test.
const int32_t kGroupOned = 1;
// These are tested directly against locatedFormatGroup, so they must keep the values of the
// LocatedFormatGroup bits.
const int32_t kGroupPdf417 = 2;
const int32_t kGroupDataBar = 32;
const int32_t kGroupMaxiCode = 64;
const int32_t kGroupQr = 8;
const int32_t kGroupMicroQr = 256;
const int32_t kGroupPostal = 512;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Zero is a valid coordinate, so an unset point is (-1, -1) and not the origin.
void ResetOnedInfoCell(OnedInfoCell& c) {
    c.positions = 0;
    c.lastPosition = 0;
    c.widestElement = 255;
    c.startPoint = VLPoint_<int>(-1, -1);
    c.endPoint = VLPoint_<int>(-1, -1);
    c.samples = 0;
}

// Neither 1D struct has default member values, so a new record is indeterminate until this has
// run. It clears all 11 groups with their 11 cells, not just the ones counted as used.
void ResetOnedInfoRecord(OnedInfoRecord& r) {
    r.dataBarConfirmed = 0;
    r.stacked = 0;
    r.dataBarClassified = 0;
    r.stackedFound = 0;
    r.hasRecordA = 0;
    ResetOnedInfoCell(r.recordA);
    r.hasRecordB = 0;
    ResetOnedInfoCell(r.recordB);
    r.foundOnRetry = 0;
    r.rowHeight = -1;
    for (OnedInfoGroup& g : r.groups) {
        g.range = 0;
        for (OnedInfoCell& c : g.cells) ResetOnedInfoCell(c);
        g.cellCount = 0;
    }
    r.rowCount = 0;
    r.score = 0;
    r.format = -1;
    r.dataBarScore = -1.0f;
    r.sequenceFlags = 0;
}

// ---------------------------------------------------------------------------
// QTX_CodeArea

QTX_CodeArea::QTX_CodeArea(int width, int height)
    : barOrientation(0),
      evidenceMode(2),
      elementKind(0),
      elementCount(-1),
      formatFeatureFound(false),
      onedRecheckAllowed(true),
      reservedFlag(false),
      maxiCodeCount(2),
      reservedFlagPair{false, false},
      startPatternFound(false),
      stopPatternFound(false),
      startCodewordWidth(-1.0f),
      stopCodewordWidth(-1.0f),
      pdf417Reversed(false),
      IsCompositeComponent(false),
      IsCompositeLinear(false),
      compositeColumnCount(-1),
      pdf417CheckScore(0),
      bullsEyeCentre{0, 0},
      bullsEyeSize(0),
      bullsEyeRadius(0.0f),
      sourceCentre{0, 0},
      sourceScale(0),
      sourceImage(),
      postalKind(0),
      sideBordersKnown(false),
      sideBorderScores{0, 0, 0, 0},
      edgeFoundFlags{true, true, true, true},
      moduleCounts{0, 0},
      ecc000To140Enabled(false),
      ecc000To140Size(false),
      aztecModuleSize(-1.0f),
      aztecCentreX(0),
      aztecCentreY(0),
      aztecScore(-1),
      aztecKind(2),
      id(0),
      markSize{},
      direction1(0),
      direction2(0),
      pitch1(0),
      pitch2(0),
      latticeScore(0),
      sizeInMarks(0),
      leftoverPercent(0),
      reservedWords{0, 0},
      locationState(1),
      reservedStateFlag(false),
      markSides{},
      needsEdgeRefinement(false),
      reservedStateWords{0, 0},
      onedReferencePoint{0, 0},
      localisationMode(-1),
      barcodeColourMode(1),
      lowConfidenceClass(0),
      moduleEstimate(-1.0f),
      retriedAsDataBar(false),
      barSideMarker(0),
      linearConfidence(0),
      pdf417ColumnStructure(false),
      pdf417ColumnConfidence(0),
      lightReflection(1),
      sideGoodFlags{true, true, true, true},
      sideStates{},
      sideScores{},
      imageWidth(width),
      imageHeight(height),
      moduleSize(-1.0f),
      angle(INT_MIN),
      maxEdgeLength(INT_MIN) {
    // The x of -1 in the first point is the not-found marker; the zeros of the second point carry
    // no information.
    startPatternSegment[0] = stopPatternSegment[0] = VLPoint_<int>(-1, 0);
    startPatternSegment[1] = stopPatternSegment[1] = VLPoint_<int>(0, 0);
    for (int i = 0; i < 4; ++i) {
        maxiCodeCorners[i] = aztecCorners[i] = dpmCorners[i] = VLPoint_<int>(0, 0);
    }
    ResetOnedInfoRecord(onedInfo);
}

VLRef<QTX_CodeArea> QTX_CodeArea::Clone() const {
    // The constructor only needs some size here; the assignment that follows overwrites every
    // field, the base quadrilateral included.
    VLRef<QTX_CodeArea> copy(new QTX_CodeArea(imageWidth, imageHeight));
    *copy = *this;
    return copy;
}

bool QTX_CodeArea::IsInsideImage() const {
    for (const auto& c : corners)
        if (c.x < 0 || c.x >= imageWidth || c.y < 0 || c.y >= imageHeight) return false;
    return true;
}

int QTX_CodeArea::GetMaxEdgeLength() const {
    // The cache is mutable, so this const method can fill it. Any negative value means not
    // computed.
    if (maxEdgeLength < 0) {
        double longest = 0.0;
        for (const auto& e : edges) {
            // Widening before the subtraction keeps far-apart coordinates from overflowing int.
            const double dx = static_cast<double>(e.end.x) - e.start.x, dy = static_cast<double>(e.end.y) - e.start.y;
            longest = std::max(longest, std::sqrt(dx * dx + dy * dy));
        }
        // Rounds to the nearest pixel, 7.6 to 8, and caps the value so that the conversion stays
        // within int32_t.
        maxEdgeLength = static_cast<int32_t>(std::min(longest + 0.5, 2147483647.0));
    }
    return maxEdgeLength;
}

// Without this reset GetMaxEdgeLength would go on returning the length of the old shape.
void QTX_CodeArea::OnChanged() { maxEdgeLength = INT_MIN; }

void QTX_CodeArea::UpdateCornersFromEdges() {
    for (int i = 0; i < 4; ++i) {
        VLPoint_<int>& c = corners[i];
        // Corner 0 comes from edges 0 and 3, corner 1 from edges 1 and 0. In an image 100 pixels
        // wide, x is then held to 1..98.
        CalcLineIntersection(edges[i], edges[(i + 3) % 4], c);
        if (c.x <= 0) c.x = 1;
        if (c.x > imageWidth - 2) c.x = imageWidth - 2;
        if (c.y <= 0) c.y = 1;
        if (c.y > imageHeight - 2) c.y = imageHeight - 2;
    }
    // Rebuilding has to wait for the loop to end, because each intersection needs two edges in
    // their old position. Clamping can also pull a corner off its lines, and this makes the edges
    // agree with it again.
    BuildEdges();
}

std::string QTX_CodeArea::ToString() const {
    std::ostringstream s;
    s << "(" << corners[0].x << "," << corners[0].y << ") (" << corners[1].x << "," << corners[1].y << ") ("
      << corners[2].x << "," << corners[2].y << ") (" << corners[3].x << "," << corners[3].y << "), " << std::fixed
      << std::setprecision(2) << moduleSize << ", format " << formatContainer.locatedFormatGroup;
    return s.str();
}

// Starts from suspicion and looks for reasons to clear the shape: two neighbouring right angles,
// the QR and Micro QR rules, then similar opposite sides. Only a shape that none of these clears,
// and whose format is not excluded at the end, counts as distorted.
bool QTX_CodeArea::IsDistortedQuad() const {
    const int32_t* a = GetCornerAngles();
    const int32_t g = formatContainer.locatedFormatGroup;
    float L[4];
    for (int i = 0; i < 4; ++i) {
        const float dx = static_cast<float>(corners[(i + 1) % 4].x - corners[i].x);
        const float dy = static_cast<float>(corners[(i + 1) % 4].y - corners[i].y);
        L[i] = std::sqrt(dx * dx + dy * dy);
    }
    int m = 0;
    // Largest deviation of any corner from a right angle, in degrees.
    for (int i = 0; i < 4; ++i) m = std::max(m, std::abs(a[i] - 90));

    bool d = true;
    for (int i = 0; i < 4; ++i)
        if (InRange(a[i], 88, 92) && !(g & kGroupOned) && !(g & kGroupPdf417) && InRange(a[(i + 1) % 4], 88, 92))
            d = false;
    if (g & kGroupQr) {
        const bool allFlags = sideGoodFlags[0] && sideGoodFlags[1] && sideGoodFlags[2] &&
                              sideGoodFlags[3];
        // Sides 0 and 3 meet at corner 0; with a module of 4 pixels they may differ by 20. An
        // unknown moduleSize of -1 makes the limit negative, so the length test then always holds.
        // The last alternative sends a shape with four good borders on to the side comparison
        // below.
        if (std::fabs(L[0] - L[3]) > 5 * moduleSize || !InRange(a[0], 88, 92) || (!d && allFlags)) d = true;
    } else if ((g & kGroupMicroQr) && InRange(a[0], 89, 91)) {
        d = false;
    }
    if (!d) return false;

    // Sides are compared only while the corners are off by at most 10 degrees with the 1D bit set,
    // or 3 without it. Opposite sides of 100 and 120 give 0.2 and clear the shape; 100 and 130
    // give 0.3 and do not. A side of zero length skips the division and leaves the shape
    // suspected.
    if (!((m >= 11 && (g & kGroupOned)) || (!(g & kGroupOned) && m > 3))) {
        const float m02 = std::min(L[0], L[2]), m13 = std::min(L[1], L[3]);
        if (m02 > 0.0f && m13 > 0.0f) {
            const float r = std::max(std::fabs(L[0] - L[2]) / m02, std::fabs(L[1] - L[3]) / m13);
            if (r <= 0.25f) return false;
        }
    }
    // DataBar is compared for equality, so DataBar together with 1D (33) can still be distorted,
    // while a postal or MaxiCode bit excludes the area whatever else is set.
    return !(g == kGroupDataBar || (g & kGroupPostal) || (g & kGroupMaxiCode));
}

bool IsPointInAnyQuad(const VLPoint_<int>& p, const std::vector<VL_Quad*>& quads) {
    // Null entries are skipped, and 5 is the LocatePoint result that counts as outside.
    for (const VL_Quad* q : quads)
        if (q && q->LocatePoint(p, 1) != 5) return true;
    return false;
}

std::string FormatRectText(int a, int b, int c, int d) {
    char buf[64];
    // Four ints take at most 44 characters, plus three commas and the terminator: 48 bytes, so
    // nothing is cut off.
    std::snprintf(buf, sizeof(buf), "%d,%d,%d,%d", a, b, c, d);
    return buf;
}

// ---------------------------------------------------------------------------

QTXCodeAreaUnit::QTXCodeAreaUnit(const VLRef<QTX_CodeArea>& a, int count)
    : area(a), flags(0), binarizationCount(count) {}

QTXCodeAreaUnit::QTXCodeAreaUnit(int width, int height, int count)
    : area(new QTX_CodeArea(width, height)), flags(0), binarizationCount(count) {}

}  // namespace qtx
}  // namespace velorin
