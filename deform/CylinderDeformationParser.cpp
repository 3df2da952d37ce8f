/*
 * Flattens a code region with curved sides into a square image. The constructor thresholds the
 * input and brings the corners into its coordinates; Parse then finds edge points along the sides,
 * fits quadratic curves to them, intersects these into new corners and warps the image in two
 * passes, first along the top curve and then between the two side curves. The steps pass their
 * results on through members such as curves, corners, extents and the grids, so their order is
 * fixed. Corners are tracked by pointer and moved along with the pixels, and the code area
 * receives them only when the whole chain succeeds.
 */
#include "deform/CylinderDeformationParser.h"

#include <algorithm>
#include <cmath>

#include "deform/LeastSquaresFits.h"
#include "deform/RectWarp.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/Threshold.h"

namespace velorin {
namespace qtx {

namespace {

// Truncation and rounding that saturate instead of overflowing on far or undefined values.
int Trunc(double v) {
    // Only NaN differs from itself. Half of INT_MIN still fails the range tests of the callers,
    // and leaves room for small additions without overflow.
    if (!(v == v)) return INT_MIN / 2;
    return static_cast<int>(std::max(-1e9, std::min(1e9, v)));
}
// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(double v) { return Trunc(v < 0 ? v - 0.5 : v + 0.5); }

// Reads the pixel without a bounds check, so callers must clamp or test x and y first.
bool IsDark(const VLMatrix& m, int x, int y) { return m.Mat().ptr<uint8_t>(y)[x] == 0; }

// A quadratic has three coefficients; the fourth anchor makes each trial in FitSide a
// least-squares fit and not an exact one.
const int kAnchorsNeeded = 4;
const size_t kEdgePointsNeeded = 20;

// Returns false when the mapped point is not finite. Callers must then ignore u and v, although
// both have been written.
bool MapPoint(const VLMatrix& T, double x, double y, double& u, double& v) {
    const VLPoint_<double> p = ApplyTransform(T, x, y);
    u = p.x;
    v = p.y;
    return std::isfinite(u) && std::isfinite(v);
}

}  // namespace

// Mode is a pair of bits: 1 fits curves to top and bottom, 2 to left and right, and 0 is taken as
// both. The generator starts from a fixed seed, so equal input gives equal trials. The image and
// area pointers are kept and must outlive the parser; affine and offset are read only here.
CylinderDeformationParser::CylinderDeformationParser(const VLMatrix* image, QTX_CodeArea* codeArea,
                                                     const double* affine, const int* offset, int scaleIn, int modeIn)
    : usable(false),
      input(image),
      area(codeArea),
      group(0),
      scale(scaleIn),
      workingSize(0),
      mode(modeIn == 0 ? 3 : modeIn),
      extents{0, 0, 0, 0},
      lineSlopes{0, 0, 0, 0},
      lineIntercepts{0, 0, 0, 0},
      curves{},
      gridRowCount(0),
      minimumStep(3),
      unrolledHeight(0),
      random(0x5eed) {
    // Each early return leaves usable false, which makes Parse fail without touching anything.
    if (!image || image->IsEmpty() || image->Mat().type() != CV_8UC1 || !area) return;
    workingSize = static_cast<float>(scale) * area->moduleSize;
    // Written as a negated comparison so that a NaN size is rejected as well.
    if (!(workingSize >= 4.0f) || workingSize > 1e5f) return;
    group = area->formatContainer.locatedFormatGroup;
    // These points belong to the caller's area and are moved in place during unrolling.
    if (group == 16)
        for (VLPoint_<int>& p : area->aztecCorners) tracked.push_back(&p);
    const int block = Trunc(4 * workingSize);
    AdaptiveThresholdMatrix(image, &binary, 0, 0, block, block, 255, 10, 0);
    if (binary.Rows() != image->Rows() || binary.Cols() != image->Cols() || binary.Mat().type() != CV_8UC1) return;
    const int W = image->Cols(), H = image->Rows();
    for (int i = 0; i < 4; ++i) {
        double x = area->corners[i].x, y = area->corners[i].y;
        if (affine) {
            const double a = affine[0], b = affine[1], c = affine[2], d = affine[3], e = affine[4], f = affine[5];
            // Solves a*x + b*y = p and d*x + e*y = q by Cramer's rule, so the affine record is
            // applied backwards, from scaled area coordinates to image coordinates. A determinant
            // near zero has no usable inverse.
            const double det = a * e - b * d;
            if (std::fabs(det) < 1e-12) return;
            const double p = scale * x - c, q = scale * y - f;
            x = (p * e - b * q) / det;
            y = (a * q - p * d) / det;
        }
        if (offset) {
            x -= offset[0];
            y -= offset[1];
        }
        // Clamping keeps the corners valid as pixel positions even if the area reaches beyond the
        // image.
        corners[i] = VLPoint_<int>(std::min(std::max(Trunc(x), 0), W - 1), std::min(std::max(Trunc(y), 0), H - 1));
        // The list points into this object, so a copied parser would still move the corners of the
        // original.
        tracked.push_back(&corners[i]);
    }
    minimumStep = std::max(3, static_cast<int>(workingSize / 3));
    usable = true;
}

CylinderDeformationParser::~CylinderDeformationParser() {}

// Meant for a single run: unrolling moves corners into result coordinates while the thresholded
// image stays as it was, so a second call would start from positions that no longer fit it.
bool CylinderDeformationParser::Parse() {
    if (!usable || !SampleEdges()) return false;
    area->SetCorners(corners);
    return true;
}

// Describes each side as a straight line, which gives the edge search its starting positions. The
// extents count both end pixels here; ComputeRectifyingTransform later replaces them with plain
// differences of the fitted corners.
void CylinderDeformationParser::ComputeSideLines() {
    const VLPoint_<int>* c = corners;
    extents[kTop] = c[1].x - c[0].x + 1;
    extents[kBottom] = c[2].x - c[3].x + 1;
    extents[kLeft] = c[3].y - c[0].y + 1;
    extents[kRight] = c[2].y - c[1].y + 1;
    // Top 0 -> 1 and bottom 3 -> 2 as y of x; left 0 -> 3 and right 1 -> 2 as x of y.
    const int ends[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
    for (int s = 0; s < 4; ++s) {
        const VLPoint_<int>& a = c[ends[s][0]];
        const VLPoint_<int>& b = c[ends[s][1]];
        const bool horizontal = s < 2;
        const int da = horizontal ? b.x - a.x : b.y - a.y, dc = horizontal ? b.y - a.y : b.x - a.x;
        const int across = horizontal ? a.y : a.x, along = horizontal ? a.x : a.y;
        // Covers level sides and also avoids dividing by zero when both ends share the same
        // position along the side. For a top side from (10, 20) to (110, 30) the other branch
        // gives slope 0.1 and intercept 19.
        if (dc == 0 || da == 0) {
            lineSlopes[s] = 0;
            lineIntercepts[s] = static_cast<float>(across);
        } else {
            lineSlopes[s] = static_cast<float>(dc) / static_cast<float>(da);
            lineIntercepts[s] = static_cast<float>(across) - lineSlopes[s] * static_cast<float>(along);
        }
    }
}

// Collects edge points and then drives the rest of the chain. With a working size of 12 it probes
// every 4 pixels along a side and searches up to 60 pixels inward.
bool CylinderDeformationParser::SampleEdges() {
    ComputeSideLines();
    const int W = binary.Cols(), H = binary.Rows();
    const float z = workingSize;
    const int b = std::max(1, static_cast<int>(z / 3));
    const int r = static_cast<int>(5 * z);
    // Sides that the mode leaves out still need a curve, because the intersection and the
    // unrolling evaluate all four. Here left and right take their straight lines; in mode 3 the
    // fits overwrite them.
    if (mode & 1)
        for (int s : {kLeft, kRight}) {
            curves[s][0] = lineIntercepts[s];
            curves[s][1] = lineSlopes[s];
            curves[s][2] = 0;
        }
    // Without a fit, top and bottom are level lines through the outermost corner, so the code lies
    // between them.
    if (mode & 2) {
        curves[kTop][0] = std::min(corners[0].y, corners[1].y);
        curves[kBottom][0] = std::max(corners[2].y, corners[3].y);
        curves[kTop][1] = curves[kTop][2] = curves[kBottom][1] = curves[kBottom][2] = 0;
    }
    // One side: along runs from..to, the straight line gives the start across, g steps inward.
    auto sample = [&](int side, int from, int to, int g) {
        const bool horizontal = side < 2;
        const int alongSize = horizontal ? W : H, acrossSize = horizontal ? H : W;
        std::vector<VLPoint_<int>>& outer = edgePoints[side];
        std::vector<VLPoint_<int>>& inner = innerPoints[side];
        outer.clear();
        inner.clear();
        // Each position that meets dark adds one outer point and one inner entry, so both lists
        // match by index until FitSide drops outer points. Positions that meet no dark pixel add
        // nothing.
        for (int a = from; a <= to; a += b) {
            if (a < 0 || a >= alongSize) continue;
            int c = lineSlopes[side] == 0 ? static_cast<int>(lineIntercepts[side])
                                           : Round(lineSlopes[side] * static_cast<float>(a) + lineIntercepts[side]);
            // The full search distance must fit into the image on the inward side, otherwise the
            // whole side is given up.
            if (g > 0 ? c + r >= acrossSize : c < r) return false;
            c = std::min(std::max(c, 0), acrossSize - 1);
            auto dark = [&](int across) { return horizontal ? IsDark(binary, a, across) : IsDark(binary, across, a); };
            auto point = [&](int across) { return horizontal ? VLPoint_<int>(a, across) : VLPoint_<int>(across, a); };
            // Out of the code first, then back in.
            while (c - g >= 0 && c - g < acrossSize && dark(c)) c -= g;
            bool found = false;
            // The first dark pixel on the way in is the outer edge, and the next light one ends
            // the dark run. The search stops after r steps or at the image border.
            for (int k = 0; k < r; ++k, c += g) {
                if (c < 0 || c >= acrossSize) break;
                if (!found) {
                    if (dark(c)) {
                        outer.push_back(point(c));
                        found = true;
                    }
                } else if (!dark(c)) {
                    inner.push_back(point(c));
                    found = false;
                    break;
                }
            }
            // The dark run did not end within reach; -1 marks this and keeps the lists equally
            // long.
            if (found) inner.push_back(horizontal ? VLPoint_<int>(a, -1) : VLPoint_<int>(-1, a));
        }
        // Too few points would let a handful of stray pixels shape the curve.
        return outer.size() >= kEdgePointsNeeded;
    };
    if (mode & 1) {
        if (!sample(kTop, corners[0].x, corners[1].x, 1)) return false;
        if (!sample(kBottom, corners[3].x, corners[2].x, -1)) return false;
    }
    if (mode & 2) {
        if (!sample(kLeft, corners[0].y, corners[3].y, 1)) return false;
        if (!sample(kRight, corners[1].y, corners[2].y, -1)) return false;
    }
    // Each step needs the results of the one before, and the first failure stops the chain. The
    // comma expression lets the void step take part.
    return FitSideCurves() && IntersectSideCurves() && (ComputeRectifyingTransform(), true) &&
           PlanUnrollGrid(10, 10) && UnrollImage();
}

// Fits a quadratic to the anchors, removes the worst one and repeats until the rest agree. Anchors
// hold the position along the side in x and the position across it in y, for vertical sides too.
// The curve stays in curves[side].
bool CylinderDeformationParser::RefitWithoutOutliers(std::vector<VLPoint_<int>>& anchors, int side, bool retry) {
    const int g = side == kTop || side == kLeft ? 1 : -1;
    const float z = workingSize;
    // Only mode 3 samples all four sides, so only there do the neighbours have edge points. Two
    // anchors are needed because an end is compared with the one next to it.
    if (mode == 3 && anchors.size() >= 2) {
        // The end anchors are held near the neighbouring sides' first edge points.
        const int before = side < 2 ? kLeft : kTop, after = side < 2 ? kRight : kBottom;
        const bool horizontal = side < 2;
        for (int end = 0; end < 2; ++end) {
            const std::vector<VLPoint_<int>>& other = edgePoints[end == 0 ? before : after];
            if (other.empty()) continue;
            const int e = horizontal ? other.front().y : other.front().x;
            VLPoint_<int>& anchor = end == 0 ? anchors.front() : anchors.back();
            const VLPoint_<int>& next = end == 0 ? anchors[1] : anchors[anchors.size() - 2];
            const int r = g * (e - next.y) > 0 ? next.y : e - g;
            if (static_cast<float>(g * (anchor.y - r)) > z / 3) anchor.y = r;
        }
    }
    // The first pass compares squared distances, the retry signed ones, hence the different
    // limits.
    const double T = retry ? 2.0 : 9.0;
    for (;;) {
        double c[3] = {0, 0, 0};
        if (!FitPolynomial(anchors, static_cast<int>(anchors.size()), 3, c)) return false;
        // CurveAt reads the member, so the new coefficients must be stored before the distances
        // are taken.
        std::copy(c, c + 3, curves[side]);
        double sum = 0, largest = 0;
        int worst = -1;
        for (size_t i = 0; i < anchors.size(); ++i) {
            const float d = static_cast<float>(anchors[i].y - CurveAt(side, anchors[i].x));
            // In the retry, inward is positive, so only an anchor on the inner side of the curve
            // can become the worst one.
            const double t = retry ? g * d : static_cast<double>(d) * d;
            sum += std::fabs(t);
            if (t > largest) {
                largest = t;
                worst = static_cast<int>(i);
            }
        }
        const double mean = sum / static_cast<double>(anchors.size());
        // Accepts when the largest value is below 3, or when the mean is below T and no value
        // stands out from it. With a mean of 4, a largest value of 11 passes, while 13 exceeds
        // three times the mean and costs that anchor.
        if ((mean < T && largest < 3) || (mean < T && largest < 3 * mean) || (mean >= T && largest < 3)) return true;
        // Removal stops at four anchors, which also ends the loop. Shorter lists are accepted here
        // and turned down by the count test in FitSide.
        if (anchors.size() < 5 || worst < 0) return true;
        anchors.erase(anchors.begin() + worst);
    }
}

// Picks anchors from the edge points, cleans them, then tries ten curves through random sets of
// four and keeps the one that best separates light outside from dark inside. A poor best score
// leads to one more round with the signed outlier test.
bool CylinderDeformationParser::FitSide(int side, bool retry, std::vector<VLPoint_<int>>& anchors) {
    const bool horizontal = side < 2;
    const int g = side == kTop || side == kLeft ? 1 : -1;
    const float z = workingSize;
    std::vector<VLPoint_<int>>& points = edgePoints[side];
    auto along = [&](const VLPoint_<int>& p) { return horizontal ? p.x : p.y; };
    auto across = [&](const VLPoint_<int>& p) { return horizontal ? p.y : p.x; };
    if (!retry) {
        // A removed point's successor moves into its place and is stepped over untested.
        for (size_t i = 1; i < points.size(); ++i)
            if (static_cast<float>(g * (across(points[i]) - across(points[i - 1]))) > z / 3)
                points.erase(points.begin() + static_cast<long>(i));
    }
    const int n = static_cast<int>(points.size());
    const bool dataMatrix = group == 4;
    // For group 4, three points are left out at the upper right corner, where the right side
    // begins and the top side ends. The other sides skip just their first point.
    const int first = dataMatrix && side == kRight ? 3 : 1;
    const int count = dataMatrix && side == kTop ? n - 3 : n;
    if (!retry) {
        anchors.clear();
        if (first >= count) return false;
        const int w = static_cast<int>(z);
        // Swaps the coordinates of vertical sides, so the code below can treat all sides as across
        // over along.
        auto stored = [&](const VLPoint_<int>& p) { return VLPoint_<int>(along(p), across(p)); };
        VLPoint_<int> last = stored(points[static_cast<size_t>(first)]);
        anchors.push_back(last);
        VLPoint_<int> reference = last;
        for (int i = first + 1; i < count; ++i) {
            const VLPoint_<int> p = stored(points[static_cast<size_t>(i)]);
            // Anchors are about one working size apart, measured from the last candidate, even if
            // that one was rejected.
            if (std::abs(p.x - reference.x) < w) continue;
            VLPoint_<int> chosen = p;
            int used = i;
            const VLPoint_<int> before = stored(points[static_cast<size_t>(i - 1)]);
            // A neighbour within half a working size that lies further out is preferred, because
            // an edge point set too far in may come from a gap in the border.
            if (g * (p.y - before.y) > 0 && static_cast<float>(std::abs(p.x - before.x)) < z / 2) {
                chosen = before;
            } else if (i + 1 < count) {
                const VLPoint_<int> next = stored(points[static_cast<size_t>(i + 1)]);
                if (g * (p.y - next.y) > 0 && static_cast<float>(std::abs(p.x - next.x)) < z / 2) {
                    chosen = next;
                    used = i + 1;
                }
            }
            reference = chosen;
            // Rejects a jump inward of more than half a working size from the last accepted
            // anchor. With z = 12 on the top side, going from y = 40 to 47 is refused, while moves
            // outward have no limit.
            if (static_cast<float>(g * (chosen.y - last.y)) <= z / 2) {
                anchors.push_back(chosen);
                last = chosen;
            }
            // If the following point was taken, the loop steps over it.
            i = used;
        }
    }
    if (!RefitWithoutOutliers(anchors, side, retry) || static_cast<int>(anchors.size()) < kAnchorsNeeded) return false;
    const int nn = static_cast<int>(anchors.size());
    const int extent = extents[side];
    // Minimum distance between the four sampled anchors, a twentieth of the side held between z
    // and 2.5 * z. With z = 10, an extent of 300 gives 15 and one of 600 gives 25.
    const int spacing = static_cast<int>(std::max(z, std::min(2.5f * z, static_cast<float>(extent / 20))));
    // Evenly spread fallback for trials that find no four anchors far enough apart: 0, 3, 6 and 9
    // out of ten.
    const int q[4] = {0, static_cast<int>(1.0f * (nn - 1) / 3), static_cast<int>(2.0f * (nn - 1) / 3),
                      static_cast<int>(3.0f * (nn - 1) / 3)};
    const int bound = (horizontal ? binary.Rows() : binary.Cols()) - 1;
    double best[3] = {0, 0, 0};
    int bestScore = INT_MIN;
    for (int trial = 0; trial < 10; ++trial) {
        std::vector<int> chosen;
        auto draw = [&]() {
            // Scales 31 random bits to the range from 0 up to but not including 1, so k stays
            // within 0..nn - 1.
            const double u = static_cast<double>(random() & 0x7fffffffu) / 2147483648.0;
            const int k = static_cast<int>(std::floor(u * (nn - 1) + 0.5));
            for (int j : chosen)
                if (std::abs(anchors[static_cast<size_t>(j)].x - anchors[static_cast<size_t>(k)].x) < spacing) return;
            chosen.push_back(k);
        };
        for (int d = 0; d < 20 && chosen.size() < 4; ++d) draw();
        if (chosen.size() < 4) {
            // The chosen set is replaced right after, so this draw only advances the generator.
            // Removing it would change the later trials.
            draw();
            chosen.assign(q, q + 4);
        }
        std::vector<VLPoint_<int>> sample;
        for (int k : chosen) sample.push_back(anchors[static_cast<size_t>(k)]);
        double c[3] = {0, 0, 0};
        if (!FitPolynomial(sample, 4, 3, c)) continue;
        int score = 0;
        for (int i = 0; i < count && i < n; ++i) {
            const VLPoint_<int>& p = points[static_cast<size_t>(i)];
            const double a = along(p);
            const float v = static_cast<float>(c[0] + c[1] * a + c[2] * a * a) + 0.5f;
            // The negated test also catches NaN. A curve that leaves the image is punished harder
            // than any wrong pixel pair.
            if (!(v >= 0) || v > static_cast<float>(bound)) {
                score -= 10;
                continue;
            }
            // Compares the pixels just outside and just inside the curve. Light then dark is the
            // wanted edge and earns 2; dark then light costs 3, both light 1 and both dark 2. With
            // 40 good points, 30 all light and 30 all dark, the score is 80 - 30 - 60 = -10.
            const int outside = std::min(std::max(Trunc(v - static_cast<float>(g)), 0), bound);
            const int inside = std::min(std::max(Trunc(v + static_cast<float>(g)), 0), bound);
            const bool outDark = horizontal ? IsDark(binary, along(p), outside) : IsDark(binary, outside, along(p));
            const bool inDark = horizontal ? IsDark(binary, along(p), inside) : IsDark(binary, inside, along(p));
            if (!outDark && inDark) score += 2;
            else if (outDark != inDark) score -= 3;
            else if (!outDark) score -= 1;
            else score -= 2;
        }
        if (score > bestScore) {
            bestScore = score;
            std::copy(c, c + 3, best);
        }
    }
    // No trial produced a fit, so there is no curve to keep.
    if (bestScore == INT_MIN) return false;
    // The best sampled curve replaces the one from the outlier pass. A retry is accepted whatever
    // its score, which limits the recursion to one level.
    if (bestScore >= -30 || retry) {
        std::copy(best, best + 3, curves[side]);
        return true;
    }
    return FitSide(side, true, anchors);
}

// The anchors list is scratch space that FitSide empties at the start of each side and reuses only
// for its own retry.
bool CylinderDeformationParser::FitSideCurves() {
    std::vector<VLPoint_<int>> anchors;
    if (mode & 1)
        for (int side : {kTop, kBottom})
            if (!FitSide(side, false, anchors)) return false;
    if (mode & 2)
        for (int side : {kLeft, kRight})
            if (!FitSide(side, false, anchors)) return false;
    return true;
}

// Finds each corner by stepping x one pixel at a time and passing it through both curves: the
// horizontal side gives y, and the vertical side gives the x at that y. Where this x meets or
// crosses the walking one, the curves intersect. Fractional positions go to fittedCorners,
// truncated ones to corners.
bool CylinderDeformationParser::IntersectSideCurves() {
    const int W = binary.Cols(), H = binary.Rows();
    for (int i = 0; i < 4; ++i) {
        const int horizontal = i < 2 ? kTop : kBottom;
        const int vertical = i == 0 || i == 3 ? kLeft : kRight;
        // An unfinished walk leaves the corner outside the image.
        fittedCorners[i] = VLPoint_<double>(-1, -1);
        int x = corners[i].x;
        double y = CurveAt(horizontal, x + 0.5);
        double xv = CurveAt(vertical, y + 0.5);
        if (!std::isfinite(y) || !std::isfinite(xv)) return false;
        if (xv == x) {
            fittedCorners[i] = VLPoint_<double>(xv, y);
        } else if (xv < x) {
            // Starting at x = 50 with the side curve near 47.6, the walk visits 49, 48 and 47 and
            // stops there, because 47.6 is no longer to the left.
            while (x > 0) {
                --x;
                y = CurveAt(horizontal, x + 0.5);
                xv = CurveAt(vertical, y + 0.5);
                if (xv >= x) {
                    fittedCorners[i] = VLPoint_<double>(xv, y);
                    break;
                }
            }
        } else {
            while (x < W) {
                ++x;
                y = CurveAt(horizontal, x + 0.5);
                xv = CurveAt(vertical, y + 0.5);
                if (xv <= x) {
                    fittedCorners[i] = VLPoint_<double>(xv, y);
                    break;
                }
            }
        }
        const int cx = Trunc(fittedCorners[i].x), cy = Trunc(fittedCorners[i].y);
        // The fractional x is tested as well, because truncation would turn -0.4 into a valid 0.
        if (fittedCorners[i].x < 0 || cx < 0 || cy < 0 || cx >= W || cy >= H) return false;
        corners[i] = VLPoint_<int>(cx, cy);
    }
    return true;
}

// Must run before PlanUnrollGrid, which takes its strip height and column width from the extents
// renewed here.
void CylinderDeformationParser::ComputeRectifyingTransform() {
    const VLPoint_<int>* c = corners;
    const float W = static_cast<float>(std::max(c[1].x, c[2].x) - std::min(c[3].x, c[0].x));
    const float H = static_cast<float>(std::max(c[2].y, c[3].y) - std::min(c[1].y, c[0].y));
    const VLPoint_<float> from[4] = {VLPoint_<float>(c[0].x, c[0].y), VLPoint_<float>(c[1].x, c[1].y),
                                     VLPoint_<float>(c[2].x, c[2].y), VLPoint_<float>(c[3].x, c[3].y)};
    const VLPoint_<float> to[4] = {VLPoint_<float>(0, 0), VLPoint_<float>(W, 0), VLPoint_<float>(W, H),
                                   VLPoint_<float>(0, H)};
    rectifyingTransform = QuadTransform(from, to);
    extents[kTop] = c[1].x - c[0].x;
    extents[kBottom] = c[2].x - c[3].x;
    extents[kLeft] = c[3].y - c[0].y;
    extents[kRight] = c[2].y - c[1].y;
}

// Lays out the strip into which the code is unrolled: column borders along the top curve, rows
// down its height, and the length of curve each column covers. C and R set roughly how many
// columns and rows there are.
bool CylinderDeformationParser::PlanUnrollGrid(int C, int R) {
    const int W = binary.Cols(), H = binary.Rows();
    // The 20 extra pixels leave a margin of 10 above and 10 below the code.
    const int h = std::min(H - 1, std::max(extents[kLeft], extents[kRight]) + 20);
    if (h <= 0) return false;
    // A side curve can bulge beyond its two corners. If its turning point lies between them, its x
    // counts toward the strip's border; otherwise the given value is too large or too small to win
    // the comparison. A zero c2 means a straight side and would divide by zero.
    auto vertexValue = [&](int side, int a, int b, double outside) {
        const double c1 = curves[side][1], c2 = curves[side][2];
        const double yv = c2 == 0 ? 0 : -c1 / (2 * c2);
        const double lo = std::min(fittedCorners[a].y, fittedCorners[b].y), hi = std::max(fittedCorners[a].y, fittedCorners[b].y);
        return yv > lo && yv < hi ? CurveAt(side, yv) : outside;
    };
    const int t = Round(vertexValue(kLeft, 0, 3, 99999));
    const int left = std::max(0, std::min({t, corners[0].x, corners[3].x}) - 10);
    const int rv = Round(vertexValue(kRight, 1, 2, 0));
    const int right = std::min(W - 1, std::max({rv, corners[1].x, corners[2].x}) + 10);
    if (right <= left) return false;
    const int J = std::max(1, std::max(extents[kTop], extents[kBottom]) / C);
    const double c1 = curves[kTop][1], c2 = curves[kTop][2];
    breakpoints.assign(1, 0);
    int s = left;
    double sum = 0;
    for (int x = left; x < right - 1; ++x) {
        sum += std::fabs(2 * c2 * (x + 1));
        // Closes a column when it grows wider than J, when the top curve is nearly level, or when
        // the summed term passes its limit. A column closed early is still stretched to J: with
        // left = 40 and J = 30, a level top gives breakpoints 0, 30, 60 and so on.
        if (!(x - s > J || std::fabs(2 * c2 * x + c1) < 0.001 || sum > 0.05)) continue;
        int end = x;
        if (x - s < J) end = std::min(right, s + J);
        // Avoids a sliver under 10 pixels by moving the previous breakpoint to its end. The -1
        // tells the code after the loop that no closing column is needed.
        if (end - s < 10) {
            breakpoints.back() = end - left;
            s = -1;
            break;
        }
        breakpoints.push_back(end - left);
        s = end;
        x = end;
        sum = 0;
    }
    if (s >= 0 && right - s > J) breakpoints.push_back(right - left);
    const int L = std::max(1, h / R);
    std::vector<int> rowsY;
    // Lets the last row pass h so that the remainder is covered too; it is cut back to h below.
    // With h = 105 and L = 10, the rows run to 110, which becomes 105.
    for (int y = 0; y <= h || y - h <= L - 2; y += L) rowsY.push_back(y);
    gridRowCount = static_cast<int>(rowsY.size());
    destinationGrid.clear();
    sourceGrid.clear();
    // For now the source grid holds offsets within the strip. UnrollImage reads them and replaces
    // them with image positions.
    for (int y : rowsY)
        for (int b : breakpoints) sourceGrid.emplace_back(b, Trunc(std::min(y + 0.5, static_cast<double>(h))));
    arcLengths.clear();
    double A = 0;
    for (size_t k = 1; k < breakpoints.size(); ++k) {
        const double x0 = left + breakpoints[k - 1], x1 = left + breakpoints[k];
        // The straight distance between two points of the top curve stands for the arc between
        // them: 30 across and 40 down give 50. This restores the width that the bend hides.
        const double len = std::hypot(x1 - x0, CurveAt(kTop, x1) - CurveAt(kTop, x0));
        arcLengths.push_back(static_cast<float>(len));
        A += static_cast<float>(len);
    }
    // An unrolled strip far longer than the image says the top curve ran away.
    if (!(A + 1 <= 4.0 * (W + H))) return false;
    unrolledHeight = h;
    const double zero = 0;
    unrolled = VLMatrix(h, Trunc(A) + 1, CV_8UC1, &zero, true);
    return true;
}

// Warps the input into the strip column by column, then straightens the strip's left and right
// borders into a square result. Needs the plan of PlanUnrollGrid and uses it up, as the source
// grid is overwritten.
bool CylinderDeformationParser::UnrollImage() {
    const int H = binary.Rows();
    const int h = unrolledHeight;
    const int columns = static_cast<int>(breakpoints.size()), rowCount = gridRowCount;
    if (columns < 1 || rowCount < 2 || h <= 0) return false;
    const int leftPrime = std::max(0, std::min(corners[0].x, corners[3].x) - 10);
    std::vector<int> tops(static_cast<size_t>(columns)), bottoms(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const double x = leftPrime + breakpoints[static_cast<size_t>(c)];
        // The 10 pixel margins follow the curves and are cut at the image border.
        tops[static_cast<size_t>(c)] = std::max(0, Trunc(CurveAt(kTop, x) - 10));
        bottoms[static_cast<size_t>(c)] = std::min(H - 1, Trunc(CurveAt(kBottom, x) + 10));
    }
    destinationGrid.assign(sourceGrid.size(), VLPoint_<int>(0, 0));
    for (int r = 0; r < rowCount; ++r) {
        double x = 0;
        for (int c = 0; c < columns; ++c) {
            const size_t i = static_cast<size_t>(r * columns + c);
            const int y = sourceGrid[i].y;
            // Truncating at every column puts the borders on whole pixels, so neighbours meet
            // without gaps. Two lengths of 30.7 end at 30 and 60.
            if (c > 0) x = Trunc(x + arcLengths[static_cast<size_t>(c - 1)]);
            destinationGrid[i] = VLPoint_<int>(Trunc(x), y);
            const int top = tops[static_cast<size_t>(c)], bottom = bottoms[static_cast<size_t>(c)];
            // Spreads the rows evenly between the column's own top and bottom: for 20 and 220 with
            // h = 200, row 100 reads image row 120.
            sourceGrid[i] = VLPoint_<int>(leftPrime + breakpoints[static_cast<size_t>(c)],
                                          Trunc(top + static_cast<double>(y) * (bottom - top) / h + 0.5));
        }
    }
    auto at = [&](const std::vector<VLPoint_<int>>& grid, int r, int c) {
        const VLPoint_<int>& p = grid[static_cast<size_t>(r * columns + c)];
        return VLPoint_<float>(static_cast<float>(p.x), static_cast<float>(p.y));
    };
    // Tracked points change coordinates in place. The flag keeps a point already moved from being
    // tested again as if it were still a source position.
    std::vector<bool> moved(tracked.size(), false);
    std::vector<VLPoint_<int>> leftList, rightList;
    for (int r = 1; r < rowCount; ++r)
        for (int k = 1; k < columns; ++k) {
            // Both quads list their points from the upper left around to the lower left; the order
            // must agree, or the cell would be twisted.
            const VLPoint_<float> from[4] = {at(sourceGrid, r - 1, k - 1), at(sourceGrid, r - 1, k),
                                             at(sourceGrid, r, k), at(sourceGrid, r, k - 1)};
            const VLPoint_<float> to[4] = {at(destinationGrid, r - 1, k - 1), at(destinationGrid, r - 1, k),
                                           at(destinationGrid, r, k), at(destinationGrid, r, k - 1)};
            VLRef<VLMatrix> T = QuadTransform(from, to);
            if (!T) continue;
            const int bx0 = static_cast<int>(std::min(to[0].x, to[3].x)), by0 = static_cast<int>(std::min(to[0].y, to[1].y));
            int bx1 = static_cast<int>(std::max(to[1].x, to[2].x)), by1 = static_cast<int>(std::max(to[2].y, to[3].y));
            for (size_t i = 0; i < tracked.size(); ++i) {
                double u, v;
                if (moved[i] || !MapPoint(*T, tracked[i]->x, tracked[i]->y, u, v)) continue;
                // The half-open box gives a point on a shared border to one cell only.
                if (u >= bx0 && u < bx1 && v >= by0 && v < by1) {
                    *tracked[i] = VLPoint_<int>(Trunc(u), Trunc(v));
                    moved[i] = true;
                }
            }
            if (k == 1) {
                const double sy = from[3].y;
                double u, v;
                // Stored as (v, u), because the fit below needs the border's x as a function of y.
                if (MapPoint(*T, CurveAt(kLeft, sy), sy, u, v)) leftList.emplace_back(Trunc(v), Trunc(u));
            } else if (k == columns - 1) {
                const double sy = from[2].y;
                double u, v;
                if (MapPoint(*T, CurveAt(kRight, sy), sy, u, v)) rightList.emplace_back(Trunc(v), Trunc(u));
                // The strip is one pixel wider than the truncated length, so the last column
                // reaches one further.
                ++bx1;
            }
            // Pixels come from the original input; the thresholded image served only to find the
            // edges.
            WarpRectNearest(*input, unrolled, *T, bx0, by0, bx1, by1);
        }
    // Skipped cells can leave the lists unequal, and with a single column of cells the right list
    // stays empty. Three points are the least a quadratic needs.
    if (leftList.size() != rightList.size() || leftList.size() < 3) return false;
    double lf[3], rf[3];
    if (!FitPolynomial(leftList, static_cast<int>(leftList.size()), 3, lf) ||
        !FitPolynomial(rightList, static_cast<int>(rightList.size()), 3, rf))
        return false;
    const int uw = unrolled.Cols(), uh = unrolled.Rows();
    std::vector<VLPoint_<float>> lefts, rights;
    for (int r = 0; r < rowCount; ++r) {
        const double y = destinationGrid[static_cast<size_t>(r * columns)].y;
        // Evaluates the fitted border at each row and adds 10 pixels of margin outward, kept
        // within the strip.
        lefts.emplace_back(static_cast<float>(std::max(0.0, lf[0] + lf[1] * y + lf[2] * y * y + 0.5 - 10)),
                           static_cast<float>(y));
        rights.emplace_back(static_cast<float>(std::min(static_cast<double>(uw), rf[0] + rf[1] * y + rf[2] * y * y + 0.5 + 10)),
                            static_cast<float>(y));
    }
    // The result is a square with the strip's longer side. For a strip 400 wide and 200 high, g is
    // 400 and u is 2, so strip row 50 lands on row 100.
    const int g = std::max(uw, uh);
    const double zero = 0;
    result = VLRef<VLMatrix>(new VLMatrix(g, g, CV_8UC1, &zero, true));
    const float u = static_cast<float>(g) / static_cast<float>(uh);
    // The second warp moves the tracked points once more, now from strip to result coordinates.
    std::fill(moved.begin(), moved.end(), false);
    for (int r = 1; r < rowCount; ++r) {
        const float G = static_cast<float>(g);
        const VLPoint_<float> from[4] = {lefts[r - 1], rights[r - 1], rights[r], lefts[r]};
        const VLPoint_<float> to[4] = {VLPoint_<float>(0, lefts[r - 1].y * u), VLPoint_<float>(G, rights[r - 1].y * u),
                                       VLPoint_<float>(G, rights[r].y * u), VLPoint_<float>(0, lefts[r].y * u)};
        VLRef<VLMatrix> T = QuadTransform(from, to);
        if (!T) continue;
        // Both bounds are rounded alike, so one band ends where the next begins.
        const int y0 = Trunc(lefts[r - 1].y * u + 0.5f), y1 = Trunc(std::min(lefts[r].y * u + 0.5f, G));
        for (size_t i = 0; i < tracked.size(); ++i) {
            double px, py;
            if (moved[i] || !MapPoint(*T, tracked[i]->x, tracked[i]->y, px, py)) continue;
            if (px >= 0 && px <= g && py >= y0 && py < y1) {
                *tracked[i] = VLPoint_<int>(Trunc(px), Trunc(py));
                moved[i] = true;
            }
        }
        WarpRectNearest(unrolled, *result, *T, 0, y0, g, y1);
    }
    return true;
}

// The void pointers are cast without a check: areaRecord must be a QTX_CodeArea, affineRecord six
// doubles or null, and offset two ints or null. Unsuitable input still yields an object, whose
// Parse then returns false.
void CreateCylinderDeformationParser(ModuleObjectRef* out, VLMatrix* image, void* areaRecord, void* affineRecord,
                                     int* offset, int scale, int mode) {
    if (!out) return;
    *out = ModuleObjectRef(new CylinderDeformationParser(image, static_cast<QTX_CodeArea*>(areaRecord),
                                                         static_cast<const double*>(affineRecord), offset, scale, mode));
}

// An empty reference or an object of another type gives false instead of a crash.
bool RunCylinderDeformationParser(ModuleObjectRef parser) {
    CylinderDeformationParser* p = dynamic_cast<CylinderDeformationParser*>(parser.Get());
    return p && p->Parse();
}

void GetCylinderDeformationResult(ModuleObjectRef parser, ModuleObjectRef* out) {
    CylinderDeformationParser* p = dynamic_cast<CylinderDeformationParser*>(parser.Get());
    // The result image is created after the last step that can fail, so it exists only after a
    // successful run. Otherwise the caller gets an empty reference.
    if (out) *out = p && p->result ? ModuleObjectRef(p->result.Get()) : ModuleObjectRef();
}

}  // namespace qtx
}  // namespace velorin
