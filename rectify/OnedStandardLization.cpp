/*
 * Turns a located linear code into an upright strip whose bars stand vertical, and finds a code's
 * extent in a binary image. RectifyByBarEnds does the main work: crop, rotate, normalise the size,
 * chain the bar ends, fit a line through the top and bottom ends, then straighten twice, first by
 * the cuts beside the code and then by the tilt of its outer bars. Points pass through the same
 * steps as the pixels, so each coordinate belongs to one stage and needs that stage's matrix or
 * divisor. When a check fails, Standardize falls back to a plain crop of the middle rows.
 */
#include "rectify/OnedStandardLization.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "contour/QuadWarp.h"
#include "imaging/Contours.h"
#include "imaging/GeometricTransforms.h"
#include "oned/ProfileEdges.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

namespace {

typedef VLPoint_<int> P;

const double kDeg = 3.14159265358979323846 / 180.0;
// Largest frame area in pixels that WarpWholeImage accepts; it keeps a nearly degenerate
// perspective from asking for a huge image.
const double kWarpLimit = 50000000.0;

struct DPoint {
    double x, y;
};

// Applies a 2x3 affine or a 3x3 perspective matrix to one point. Only the 3x3 form divides by W; a
// point with W near zero maps to the origin instead of to infinity.
DPoint Map(const cv::Mat& m, double x, double y) {
    const double X = m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2);
    const double Y = m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2);
    if (m.rows == 2) return {X, Y};
    const double W = m.at<double>(2, 0) * x + m.at<double>(2, 1) * y + m.at<double>(2, 2);
    if (std::fabs(W) < 1e-12) return {0.0, 0.0};
    return {X / W, Y / W};
}

// The translation is multiplied from the left, so it acts on points that m has already mapped.
cv::Mat Shifted(const cv::Mat& m, double dx, double dy) {
    cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
    t.at<double>(0, 2) = dx;
    t.at<double>(1, 2) = dy;
    return t * m;
}

// Warps src through m moved to start at the origin of the mapped frame. False when the mapped
// frame is not finite or its extents' product passes the limit (truncated extents when
// truncatedLimit).
bool WarpWholeImage(const VLMatrix& src, cv::Mat& m, VLMatrix& out, bool truncatedLimit) {
    const double w = src.Cols(), h = src.Rows();
    const DPoint frame[4] = {Map(m, 0, 0), Map(m, 0, h), Map(m, w, 0), Map(m, w, h)};
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    for (const DPoint& p : frame) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double ex = maxX - minX, ey = maxY - minY;
    // Written as a negated "less than" so that an unordered value is refused as well, and checked
    // before the extents are turned into int.
    if (!(ex < 1e9 && ey < 1e9)) return false;
    const double area = truncatedLimit ? std::trunc(ex) * std::trunc(ey) : ex * ey;
    if (area > kWarpLimit) return false;
    const int ow = static_cast<int>(std::floor(ex + 0.5)), oh = static_cast<int>(std::floor(ey + 0.5));
    if (ow <= 0 || oh <= 0) return false;
    // m is changed for the caller too: later points must go through the shifted matrix to land on
    // the pixels of out. If the frame starts at (-12, 5), mapped points move by +12 and -5.
    m = Shifted(m, -minX, -minY);
    VLMatrix mv;
    mv.Mat() = m;
    VLWarpPerspective(&src, &out, &mv, ow, oh, 1, 0);
    return !out.IsEmpty();
}

// Line a x + b y + c = 0.
struct Line {
    double a, b, c;
};

// y of the line at x, as the cut positions take it; false where the line runs (nearly) along y.
bool LineY(const Line& l, double x, int& y) {
    if (std::fabs(l.b) < 1e-6) return false;
    // The small addition keeps a value such as 119.999999 from being truncated to 119.
    const double v = 0.00001 - (l.a * x + l.c) / l.b;
    if (!(std::fabs(v) < 1e9)) return false;
    y = static_cast<int>(v);
    return true;
}

int Round(double v) { return static_cast<int>(v + 0.5); }

// Sum of the tilted column projections of one window and their spread; false when nothing
// was summed.
struct Window {
    int first, last;  // columns, inclusive
    double cx, cy;
    int threshold;    // coarse search: only samples below it count
};

// Needs a full 2x2 neighbourhood, so points in the last row or column count as outside and the
// caller decides what they are worth.
double Bilinear(const cv::Mat& g, double x, double y, bool& inside) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    if (x < 0 || y < 0 || x0 + 1 >= g.cols || y0 + 1 >= g.rows) {
        inside = false;
        return 0.0;
    }
    inside = true;
    const double fx = x - x0, fy = y - y0;
    const double a = g.at<uint8_t>(y0, x0), b = g.at<uint8_t>(y0, x0 + 1);
    const double c = g.at<uint8_t>(y0 + 1, x0), d = g.at<uint8_t>(y0 + 1, x0 + 1);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// Measures how well the tilt t matches the bar: the columns of the window are turned by t degrees
// about its centre and the darkness along each is summed. With the right tilt the darkness gathers
// in few columns and the spread is small.
bool ProjectionSpread(const cv::Mat& g, const Window& w, int rowFrom, int rowTo, int rowStep, double t, bool fine,
                      double& spread) {
    const double ct = std::cos(t * kDeg), st = std::sin(t * kDeg);
    std::vector<double> sums;
    sums.reserve(static_cast<size_t>(w.last - w.first + 1));
    for (int c = w.first; c <= w.last; ++c) {
        double s = 0.0;
        for (int r = rowFrom; r < rowTo; r += rowStep) {
            const double x = ct * (c - w.cx) - st * (r - w.cy) + w.cx;
            const double y = ct * (r - w.cy) + st * (c - w.cx) + w.cy;
            bool inside = false;
            const double v = Bilinear(g, x, y, inside);
            // Samples outside the image get a middle darkness, so a tilted column that leaves the
            // image counts neither as white nor as black.
            if (!inside)
                s += 120.0;
            else if (fine || v < w.threshold)
                s += 255.0 - v;
        }
        // The constant keeps the total above zero in the fine search, so a pure white window still
        // yields a spread.
        sums.push_back(fine ? s + 10.0 : s);
    }
    double total = 0.0;
    for (double s : sums) total += s;
    if (!(total > 0.0)) return false;
    std::sort(sums.begin(), sums.end(), [](double a, double b) { return a > b; });
    spread = 0.0;
    // Sums are sorted from dark to light and weighted by the square of their rank. Sums 90, 10, 0
    // give 0.1; the flatter 40, 30, 30 give 0.3 + 1.2 = 1.5.
    for (size_t j = 1; j < sums.size(); ++j) spread += sums[j] / total * static_cast<double>(j * j);
    return true;
}

// Tilt of the bar in the window, in degrees (90 vertical).
double EdgeAngle(const cv::Mat& g, Window w) {
    // Works in two passes, whole degrees first and fifths of a degree around the best one. The
    // window is a copy, so setting its threshold does not reach the caller.
    const int rows = g.rows;
    // Dark threshold from the middle rows of the window.
    std::vector<int> v;
    const int r0 = rows < 4 ? 0 : rows / 2 - 2, r1 = std::min(rows, rows / 2 + 2);
    for (int r = r0; r < r1; ++r)
        for (int c = w.first; c <= w.last; ++c) v.push_back(g.at<uint8_t>(r, c));
    std::sort(v.begin(), v.end());
    // A threshold of 256 lets every sample count. Only in a window of low contrast, where the 95th
    // and 5th percentile differ by at most 79, are the lighter samples shut out.
    w.threshold = 256;
    if (!v.empty()) {
        const size_t n = v.size();
        auto p = [&](double f) { return v[std::min(n - 1, static_cast<size_t>(f * n))]; };
        if (p(0.95) - p(0.05) <= 79) w.threshold = p(0.6) + 1;
    }
    int from, to;
    // The outer rows are left out, a tenth on each side up to 80 rows and 15 % above: 80 rows use
    // 8 to 71, 100 rows use 15 to 84.
    if (rows <= 80) {
        from = static_cast<int>(0.1 * rows);
        to = static_cast<int>(0.9 * rows);
    } else {
        from = static_cast<int>(0.15 * rows);
        to = static_cast<int>(0.85 * rows);
    }
    // Long bars are sampled more thinly: every row below 200 rows, every second one from 200 on.
    const int step = rows / 200 + 1;

    double best = 0.0, bestSpread = DBL_MAX;
    for (int t = 30; t >= -30; --t) {
        double s;
        // A tilt at which nothing was summed is passed over; when all are, best stays 0.
        if (ProjectionSpread(g, w, from, to, step, t, false, s) && s < bestSpread) {
            bestSpread = s;
            best = t;
        }
    }
    std::vector<double> spreads;
    // 21 tilts from best + 2 down to best - 2 in steps of 0.2.
    for (int i = 0; i < 21; ++i) {
        double s = 0.0;
        ProjectionSpread(g, w, from, to, step, best + 2.0 - 0.2 * i, true, s);
        spreads.push_back(s);
    }
    int k = 0, u = 0;
    double least = DBL_MAX;
    for (size_t i = 0; i + 2 < spreads.size(); ++i) {
        // Three neighbouring spreads are judged together, so one lucky tilt does not win by noise.
        const double sum = spreads[i] + spreads[i + 1] + spreads[i + 2];
        if (sum < least) {
            least = sum;
            k = u = static_cast<int>(i);
        } else if (sum == least) {
            u = static_cast<int>(i);
        }
    }
    // Index i stands for the middle tilt of its triple, best + 1.8 - 0.2 i, and k and u are the
    // first and last index of the least sum. With best 3 and k = u = 9 the result is 3 + 1.8 - 1.8
    // + 90 = 93.
    return best + 1.8 - (k + u) / 10.0 + 90.0;
}

}  // namespace

// Collects the segments that cross the code's centre line nearly at right angles and appends their
// ends in a fixed order. The last member of the area is the reference bar. The "all" lists take
// every accepted bar, the "regular" ones leave out those of 1.5 times the reference length or
// more.
void OneD_StandardLization::CollectCrossingBars(int width, int height, const OnedSegmentArray& segments,
                                                const QTX_CodeArea& area, std::vector<P>& regularStarts,
                                                std::vector<P>& regularEnds, std::vector<P>& allStarts,
                                                std::vector<P>& allEnds) const {
    if (area.memberList.empty()) return;
    const int refIndex = area.memberList.back();
    if (refIndex < 0 || static_cast<size_t>(refIndex) >= segments.size()) return;
    const float refLength = segments[static_cast<size_t>(refIndex)].GetLength();
    const int d = area.angle == INT_MIN ? 0 : area.angle;
    cv::RotatedRect box;
    InitRotatedBoxFromQuad(box, area.corners, d);
    const double cx = box.center.x, cy = box.center.y, lb = box.size.width;

    const P* c = area.corners;
    // The centre line joins the middles of the sides between corners 0 and 3 and corners 1 and 2.
    const VL_LineSegment centre(P((c[0].x + c[3].x) / 2, (c[0].y + c[3].y) / 2),
                                P((c[1].x + c[2].x) / 2, (c[1].y + c[2].y) / 2));
    // Half the box width projected on x and y gives the range where a crossing may lie; x gets 24
    // more pixels on both sides, y gets none.
    const double u = std::fabs(std::cos(d * kDeg)) * lb * 0.5, v = std::fabs(std::sin(d * kDeg)) * lb * 0.5;
    const double xLo = std::max(0.0, cx - u - 24) - 0.1;
    const double xHi = (width <= cx + u + 24 ? width - 1 : cx + u + 24) + 0.1;
    const double yLo = std::max(0.0, cy - v) - 0.1;
    const double yHi = (height <= cy + v ? height - 1 : cy + v) + 0.1;

    for (const VL_ContourLine& s : segments) {
        const float len = s.GetLength();
        const int dir = s.GetDirectionAngle();
        int w = dir % 180;
        if (w > 90) w -= 180;
        // w is the direction folded to at most 90 degrees. The bar must be longer than half the
        // reference and within 30 degrees of perpendicular: with d = 10 and w = -85 the difference
        // is 95, which is 5 off and passes; w = 50 is 50 off and fails.
        if (!(len > 0.5f * refLength) || std::abs(std::abs(w - d) - 90) >= 30) continue;
        VLPoint_<float> x;
        if (!VL_LineSegment::GetCrossPointInRange(s, centre, &x, -1, -1, 0.0f)) continue;
        if (x.x < xLo || x.x > xHi || x.y < yLo || x.y > yHi) continue;
        // The crossing must also lie on the bar itself, with 0.1 pixel of play for vertical and
        // horizontal segments whose box has no width or height.
        if (x.x < std::min(s.start.x, s.end.x) - 0.1 || x.x > std::max(s.start.x, s.end.x) + 0.1 ||
            x.y < std::min(s.start.y, s.end.y) - 0.1 || x.y > std::max(s.start.y, s.end.y) + 0.1)
            continue;
        // Bars run top to bottom; nearly flat ones right to left.
        P a = s.start, b = s.end;
        int dirNow = dir % 360;
        // Uniform order matters because the starts and the ends are later chained as two separate
        // rows of points.
        if (dirNow >= 180) {
            std::swap(a, b);
            dirNow -= 180;
        }
        if (std::min(dirNow, 180 - dirNow) < 10 && a.x < b.x) std::swap(a, b);
        allStarts.push_back(a);
        allEnds.push_back(b);
        // For a reference of 40, bars longer than 20 enter the full lists and those below 60 the
        // regular ones, so a long frame line cannot bend the fitted lines.
        if (len < 1.5f * refLength) {
            regularStarts.push_back(a);
            regularEnds.push_back(b);
        }
    }
}

// Maps the points into the rotated crop, sorts them by x and groups the regular ones into chains
// of nearly equal height. Both input vectors are overwritten, and the caller goes on using them
// mapped and sorted.
void OneD_StandardLization::ChainBarEnds(std::vector<P>& regular, std::vector<P>& all, int originX, int originY,
                                         const cv::Mat& rotation, int scale, float referenceLength,
                                         BarEndChains& out) const {
    auto mapAll = [&](std::vector<P>& pts) {
        for (P& p : pts) {
            // Same path as the pixels: scale up, subtract the crop origin, then rotate.
            const double qx = static_cast<double>(scale) * p.x - originX, qy = static_cast<double>(scale) * p.y - originY;
            const double X = rotation.at<double>(0, 0) * qx + rotation.at<double>(0, 1) * qy + rotation.at<double>(0, 2);
            const double Y = rotation.at<double>(1, 0) * qx + rotation.at<double>(1, 1) * qy + rotation.at<double>(1, 2);
            p = P(static_cast<int>(X + 0.5), static_cast<int>(Y + 0.5));
        }
        std::stable_sort(pts.begin(), pts.end(), [](const P& a, const P& b) { return a.x < b.x; });
    };
    mapAll(regular);
    mapAll(all);
    out.chains.clear();
    out.longest = -1;
    if (regular.empty()) return;
    // The tolerance is 5 % of the scaled reference length plus 2, and 2 more while it is below 5:
    // length 40 at scale 1 gives 4, then 6; length 100 gives 7.
    double tol = scale * referenceLength * 0.05 + 2.0;
    if (tol < 5.0) tol += 2.0;
    out.chains.push_back({regular[0]});
    for (size_t i = 1; i < regular.size(); ++i) {
        const P& p = regular[i];
        auto dist = [&](const P& q) { return std::abs(p.y - q.y) + 0.1 * std::abs(p.x - q.x); };
        size_t win = 0;
        double least = DBL_MAX;
        for (size_t k = 0; k < out.chains.size(); ++k) {
            const std::vector<P>& ch = out.chains[k];
            double dk = dist(ch.back());
            // The last three points are asked, so a single outlier at the end of a chain does not
            // cut off the points that follow.
            if (ch.size() >= 3) dk = std::min({dk, dist(ch[ch.size() - 2]), dist(ch[ch.size() - 3])});
            if (dk < least) {
                least = dk;
                win = k;
            }
        }
        // When the last point is the nearest, the x part cancels and the height difference alone
        // must stay below tol. With tol 6 and a gap of 40, a height difference of 5 gives 9 < 10
        // and joins; 7 gives 11 and starts a new chain.
        if (least < 0.1 * std::abs(p.x - out.chains[win].back().x) + tol)
            out.chains[win].push_back(p);
        else
            out.chains.push_back({p});
    }
    out.longest = 0;
    // On equal length the earlier chain stays the longest.
    for (size_t k = 1; k < out.chains.size(); ++k)
        if (out.chains[k].size() > out.chains[static_cast<size_t>(out.longest)].size()) out.longest = static_cast<int>(k);
}

// Takes the profile's edge positions, puts a window around one bar near each end of the code and
// measures its tilt. Both centres lie on the band's middle row.
bool OneD_StandardLization::EstimateCodeEdges(const VLMatrix& band, CodeEdgeRecord& out, int column) const {
    if (band.IsEmpty() || band.Mat().type() != CV_8UC1) return false;
    std::vector<int32_t> e;
    // Ten edges at least keep the indices used from the front, up to 4, apart from those used from
    // the back, down to n - 5.
    if (!EstimateProfileEdges(&band, e, band.Cols(), column) || e.size() < 10) return false;
    const size_t n = e.size();
    const int rows = band.Rows(), last = band.Cols() - 1;
    const int I = e[3] - e[2] < e[2] - e[1] ? 2 * e[2] - e[3] : e[1];
    const int H = e[3] - e[2] < e[4] - e[3] ? 2 * e[3] - e[2] : e[4];
    const int d = e[n - 3] - e[n - 4];
    // D and J do the same for the stripe from e[n-4] to e[n-3] at the other end.
    const int D = d < e[n - 4] - e[n - 5] ? 2 * e[n - 4] - e[n - 3] : e[n - 5];
    const int J = d < e[n - 2] - e[n - 3] ? 2 * e[n - 3] - e[n - 4] : e[n - 2];
    const int y = static_cast<int>(std::floor(rows * 0.5 + 0.5));
    out.left = P(static_cast<int>(std::floor((H - I + 1) * 0.5 + I + 0.5)), y);
    out.right = P(static_cast<int>(std::floor((J - D + 1) * 0.5 + D + 0.5)), y);
    auto window = [&](int a, int b, const P& centre) {
        Window w;
        // Mirrored window limits may pass the border, so both are put in order and clamped to the
        // columns of the band.
        w.first = std::min(std::max(std::min(a, b), 0), last);
        w.last = std::min(std::max(std::max(a, b), 0), last);
        w.cx = centre.x;
        w.cy = centre.y;
        w.threshold = 256;
        return w;
    };
    out.leftAngle = EdgeAngle(band.Mat(), window(I, H, out.left));
    out.rightAngle = EdgeAngle(band.Mat(), window(D, J, out.right));
    return true;
}

// Builds the perspective that sends the two segments to the vertical sides of a rectangle with its
// corner at (x0, y0). The height is the length of the first segment, the width the distance
// between the midpoints.
cv::Mat OneD_StandardLization::GetStraighteningTransform(const VL_LineSegment& a, const VL_LineSegment& b, double x0,
                                                         double y0) {
    P a1 = a.start, a2 = a.end, b1 = b.start, b2 = b.end;
    // The end with the smaller x + y comes first. Both segments are turned together, so their ends
    // keep facing each other.
    if (a1.x + a1.y > a2.x + a2.y) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    // The segment nearer to the origin becomes the left side of the rectangle.
    if (a1.x + a1.y > b1.x + b1.y) {
        std::swap(a1, b1);
        std::swap(a2, b2);
    }
    const int la = static_cast<int>(std::hypot(a2.x - a1.x, a2.y - a1.y));
    const int dm = static_cast<int>(std::hypot((b1.x + b2.x) * 0.5 - (a1.x + a2.x) * 0.5,
                                               (b1.y + b2.y) * 0.5 - (a1.y + a2.y) * 0.5));
    auto f = [](const P& p) { return VLPoint_<float>(static_cast<float>(p.x), static_cast<float>(p.y)); };
    const float X = static_cast<float>(x0), Y = static_cast<float>(y0);
    const std::vector<VLPoint_<float>> from = {f(a1), f(a2), f(b1), f(b2)};
    // Segments (10,0)-(10,50) and (210,0)-(210,50) give la = 50 and dm = 200, so (210,50) goes to
    // (200,50).
    const std::vector<VLPoint_<float>> to = {VLPoint_<float>(X, Y), VLPoint_<float>(X, Y + la),
                                             VLPoint_<float>(X + dm, Y), VLPoint_<float>(X + dm, Y + la)};
    VLRef<VLMatrix> m;
    GetPerspectiveTransform(&m, from, to);
    // The zero matrix sends every point to the origin, and WarpWholeImage then refuses the frame
    // because it has no size.
    if (!m || m->Rows() != 3 || m->Cols() != 3) return cv::Mat::zeros(3, 3, CV_64F);
    return m->Mat().clone();
}

// Goes through these coordinate stages: the segments, the crop C, its rotated form R, the resized
// Rp, the first warp W1 and the second warp in out. A false return may leave out and scaleFactor
// changed, but the guard restores the area's angle.
bool OneD_StandardLization::RectifyByBarEnds(const VLMatrix& image, VLMatrix& out, const OnedSegmentArray& segments,
                                             QTX_CodeArea& area, int scale, double& scaleFactor) const {
    // The angle is reduced for the bar analysis; a failure hands it back as it came.
    struct AngleGuard {
        QTX_CodeArea& area;
        int entry;
        bool keep = false;
        ~AngleGuard() {
            if (!keep) area.angle = entry;
        }
    } guard{area, area.angle};

    if (area.memberList.empty() || image.IsEmpty() || scale <= 0) return false;
    const int refIndex = area.memberList.back();
    if (refIndex < 0 || static_cast<size_t>(refIndex) >= segments.size()) return false;
    const float refLength = segments[static_cast<size_t>(refIndex)].GetLength();

    // Crop 10 % larger than the corner box.
    VLRect rect{0, 0, 0, 0};
    ComputePointsBoundingRect(area.corners, 4, rect);
    // Segments and corners are in unscaled units and the crop is in image pixels. At scale 2 a box
    // with x = 100 and width 200 starts at (100 - 10) * 2 = 180 and is 440 wide.
    int x0 = static_cast<int>((rect.x - rect.width / 20) * static_cast<double>(scale));
    int y0 = static_cast<int>((rect.y - rect.height / 20) * static_cast<double>(scale));
    int cw = static_cast<int>(rect.width * 1.1 * scale), ch = static_cast<int>(rect.height * 1.1 * scale);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (x0 + cw - 1 >= image.Cols()) cw = image.Cols() - x0 - 1;
    if (y0 + ch - 1 >= image.Rows()) ch = image.Rows() - y0 - 1;
    const VLMatrix C(image, x0, y0, cw, ch);
    if (C.IsEmpty()) return false;

    // Rotation so that the code runs along x.
    const int entryAngle = area.angle == INT_MIN ? 0 : area.angle;
    int a = entryAngle;
    VLMatrix R;
    cv::Mat M1 = cv::Mat::eye(2, 3, CV_64F);
    if (a != 0 && std::abs(a) != 180) {
        // Keeps the turn at 90 degrees or less: 170 becomes -10. The reduced angle is written to
        // the area for the time of the analysis.
        if (a >= 91) {
            a -= 180;
            area.angle = a;
        }
        VLMatrix used;
        RotateImage(&C, &R, C.IsBinary() ? 0 : 1, &used, 0, 0, a, nullptr);
        if (R.IsEmpty()) return false;
        int rw = 0, rh = 0;
        // M1 takes points of the crop to the rotated canvas; without a rotation it stays the
        // identity, so later code can use it in both cases.
        GetRotationCanvas(C.Cols(), C.Rows(), a, &rw, &rh, &M1);
    } else {
        R = C;
    }

    // Size normalisation.
    const int64_t A = static_cast<int64_t>(scale) * scale * rect.width * rect.height;
    // E divides a coordinate of R to give one of Rp: x = 300 becomes 600 when the image was
    // doubled (0.5) and 150 when it was halved (2.0).
    double E = 1.0;
    VLMatrix Rp;
    // The area of the corner box in image pixels decides: 300 by 200 is 60000 and gets doubled.
    if (A <= 119999) {
        E = 0.5;
        velorin::scale(&R, &Rp, 1, 2.0, 2.0);
    } else if (A >= 480001) {
        E = 2.0;
        velorin::scale(&R, &Rp, 1, 0.5, 0.5);
    } else {
        Rp = R;
    }
    scaleFactor = E;
    if (Rp.IsEmpty()) return false;
    const int W = Rp.Cols(), H = Rp.Rows();

    // Bar ends and their chains.
    std::vector<P> rs, re, as, ae;
    CollectCrossingBars(image.Cols(), image.Rows(), segments, area, rs, re, as, ae);
    // Fewer regular bars than this are no ground for the line fits and the frame search below.
    if (rs.size() < 10 || re.size() < 10) return false;
    BarEndChains startChains, endChains;
    ChainBarEnds(rs, as, x0, y0, M1, scale, refLength, startChains);
    ChainBarEnds(re, ae, x0, y0, M1, scale, refLength, endChains);
    if (startChains.longest < 0 || endChains.longest < 0) return false;
    const std::vector<P>& sc = startChains.chains[static_cast<size_t>(startChains.longest)];
    const std::vector<P>& ec = endChains.chains[static_cast<size_t>(endChains.longest)];
    if (sc.size() < 4 || ec.size() < 4) return false;

    // Reference point in R'.
    const P& sm = sc[sc.size() / 2];
    const P& em = ec[ec.size() / 2];
    // The x comes from the middle of the chain with the smaller x span, the y from halfway between
    // both chains, so the point lies inside the code.
    const int refX = (sc.back().x - sc.front().x <= ec.back().x - ec.front().x) ? sm.x : em.x;
    const int refY = (sm.y + em.y) / 2;
    const double refPx = static_cast<int>(refX / E), refPy = static_cast<int>(refY / E);

    // Edge lines through the chains, in R'.
    Line lines[2];
    const std::vector<P>* chains[2] = {&sc, &ec};
    for (int k = 0; k < 2; ++k) {
        double f[4];
        if (!FitLineToPoints(*chains[k], f, 6, 0, 0.01, 0.01)) return false;
        // f holds a direction and a point of the fitted line. The points are in R, and dividing
        // only c by E moves the line to Rp: y = 100 with E = 0.5 becomes y = 200.
        lines[k] = {-f[1], f[0], (f[1] * f[2] - f[0] * f[3]) / E};
    }
    if (lines[0].b != 0.0 && lines[1].b != 0.0) {
        int y[4];
        if (!LineY(lines[0], 0, y[0]) || !LineY(lines[1], 0, y[1]) || !LineY(lines[0], W - 1, y[2]) ||
            !LineY(lines[1], W - 1, y[3]))
            return false;
        // The lines must keep the same order at both image borders. Distances of 40 and -5 have a
        // product below zero, so the lines cross inside the image and enclose no band.
        if (static_cast<int64_t>(y[0] - y[1]) * (y[2] - y[3]) <= 0) return false;
    }

    // Cut positions left and right of the code.
    const int lo = static_cast<int>(std::min(sc.front().x, ec.front().x) / E);
    const int hi = static_cast<int>(std::max(sc.back().x, ec.back().x) / E);
    // Ten unscaled pixels of margin in the units of Rp: 20 pixels at scale 1 when the image was
    // doubled.
    const double m = 10.0 * scale / E;
    int xl = static_cast<int>(lo - m), xr = static_cast<int>(hi + m);
    if (xl <= 0) xl = 0;
    if (xr >= W) xr = W - 1;
    int yl[2], yr[2];
    for (int k = 0; k < 2; ++k)
        if (!LineY(lines[k], xl, yl[k]) || !LineY(lines[k], xr, yr[k])) return false;
    const int lTop = std::min(yl[0], yl[1]), lBottom = std::max(yl[0], yl[1]);
    const int rTop = std::min(yr[0], yr[1]), rBottom = std::max(yr[0], yr[1]);
    if (xr <= xl) return false;
    // Each cut needs a height of its own, and the rows of the two cuts must overlap.
    if (std::min({lBottom - lTop, rBottom - rTop, lBottom - rTop, rBottom - lTop}) <= 0) return false;
    for (int v : {lTop, lBottom, rTop, rBottom})
        if (v < 0 || v >= H) return false;

    // First straightening: the cuts become vertical.
    const VL_LineSegment leftCut(P(xl, lTop), P(xl, lBottom)), rightCut(P(xr, rTop), P(xr, rBottom));
    cv::Mat M3 = GetStraighteningTransform(leftCut, rightCut, 0, 0);
    VLMatrix W1;
    // M3 comes back shifted to the origin of W1, so from here on it maps points of Rp straight to
    // pixels of W1.
    if (!WarpWholeImage(Rp, M3, W1, false)) return false;

    // The band between the fitted lines.
    const DPoint b0 = Map(M3, xl, lTop), b1 = Map(M3, xr, rBottom);
    // The band's corners must be in order and its start inside W1; a NaN fails these comparisons
    // as well.
    if (!(b0.x < b1.x && b0.y < b1.y && b0.x >= 0 && b0.y >= 0 && b0.x < W1.Cols() && b0.y < W1.Rows())) return false;
    const int bandX = static_cast<int>(b0.x), bandY = static_cast<int>(b0.y);
    // The far corner may map past the warped image; the cut stops at its border anyway.
    const double farX = std::min(b1.x, static_cast<double>(W1.Cols())), farY = std::min(b1.y, static_cast<double>(W1.Rows()));
    VLMatrix band(W1, bandX, bandY, static_cast<int>(farX - b0.x + 1), static_cast<int>(farY - b0.y + 1));
    if (band.IsEmpty()) return false;
    // Low bands are stretched to at least 60 rows for the tilt search: 25 rows give ceil(2.4) = 3
    // and become 75.
    const int h = band.Rows() > 59 ? 1 : static_cast<int>(std::ceil(60.0 / band.Rows()));
    VLMatrix stretched;
    if (h > 1)
        velorin::scale(&band, &stretched, 1, 1.0, h);
    else
        stretched = band;

    // Directions of the first and last bar.
    const DPoint refW1 = Map(M3, refPx, refPy);
    if (!std::isfinite(refW1.x)) return false;
    // The reference column is moved into the band and clamped, since the mapped point may fall
    // just beside it.
    const int col = static_cast<int>(std::min(std::max(refW1.x - bandX + 0.5, 0.0), band.Cols() - 1.0));
    CodeEdgeRecord edges;
    if (!EstimateCodeEdges(stretched, edges, col)) return false;
    if (h > 1) {
        // Stretching by h made the tilt look smaller, so its tangent is multiplied by h. With h =
        // 3, 95 degrees measured are tan 5 * 3 = 0.262, about 104.7 degrees in the band itself.
        edges.leftAngle = std::atan(std::tan((edges.leftAngle - 90.0) * kDeg) * h) / kDeg + 90.0;
        edges.rightAngle = std::atan(std::tan((edges.rightAngle - 90.0) * kDeg) * h) / kDeg + 90.0;
        edges.left.y /= h;
        edges.right.y /= h;
    }
    // From band coordinates back to those of W1, where the second transform is applied.
    edges.left = P(edges.left.x + bandX, edges.left.y + bandY);
    edges.right = P(edges.right.x + bandX, edges.right.y + bandY);

    // Second straightening: the code's own edges become vertical.
    auto edgeSegment = [&](const P& p, double angle) {
        const double ca = std::cos(angle * kDeg), sa = std::sin(angle * kDeg);
        // Follows the edge up to the band's top row; a nearly horizontal edge keeps its x, because
        // the division would run away.
        const double xt = std::fabs(sa) < 1e-9 ? p.x : p.x + (b0.y - p.y) * ca / sa;
        const P top(Round(xt), Round(b0.y));
        const int bottomY = Round(b1.y);
        // Horizontal way of the edge over the band's height: 95 degrees over 101 rows give 8.8, so
        // the bottom lies 9 pixels left of the top.
        const int r = RoundHalfAway(std::tan((angle - 90.0) * kDeg) * (bottomY - top.y + 1));
        return VL_LineSegment(top, P(top.x - r, bottomY));
    };
    const VL_LineSegment leftEdge = edgeSegment(edges.left, edges.leftAngle);
    const VL_LineSegment rightEdge = edgeSegment(edges.right, edges.rightAngle);
    cv::Mat M4 = GetStraighteningTransform(leftEdge, rightEdge, 0, 0);
    // M4 too is shifted here, and so the product M4 * M3 below leads from Rp directly to pixels of
    // out.
    if (!WarpWholeImage(W1, M4, out, true)) return false;

    // Code ends from the area's box.
    cv::RotatedRect box;
    InitRotatedBoxFromQuad(box, area.corners, entryAngle);
    // The box centre is taken through scale, crop origin and rotation into R, where the code runs
    // along x and its ends lie half a box width to either side.
    const DPoint pc = Map(M1, box.center.x * scale - x0, box.center.y * scale - y0);
    const cv::Mat M34 = M4 * M3;
    auto codeEnd = [&](double x) {
        // The division by E carries the point from R to Rp before the joined matrix is applied.
        return Map(M34, static_cast<int>(Round(x) / E), static_cast<int>(Round(pc.y) / E));
    };
    const double half = box.size.width * 0.5 * scale;
    const DPoint leftEnd = codeEnd(pc.x - half), rightEnd = codeEnd(pc.x + half);
    const DPoint ref = Map(M34, refPx, refPy);
    for (const DPoint& p : {leftEnd, rightEnd, ref})
        if (!(std::fabs(p.x) < 1e8 && std::fabs(p.y) < 1e8)) return false;
    int L = RoundHalfAway(leftEnd.x), Rt = RoundHalfAway(rightEnd.x);
    // One percent of the width plus 2, at most 15: a code of 400 pixels gets 6, one of 2000 gets
    // 15.
    const int margin = std::min(15, static_cast<int>((Rt - L) * 0.01 + 2));
    L -= margin;
    Rt += margin;

    // Band height from the left edge.
    const DPoint lt = Map(M4, leftEdge.start.x, leftEdge.start.y), lb = Map(M4, leftEdge.end.x, leftEdge.end.y);
    if (!(std::fabs(lt.y) < 1e8 && std::fabs(lb.y) < 1e8)) return false;
    // Height of the strip: the mapped left edge from top to bottom.
    const int T = static_cast<int>(std::fabs(lb.y - lt.y));

    // A long straight frame line beside the code bounds the cut.
    const size_t n = rs.size();
    // The regular starts are sorted by x, so with 50 bars indices 5 and 44 bound the middle part.
    // Only bars outside it can be frame lines.
    const int leftLimit = rs[static_cast<size_t>(0.1 * n)].x;
    const int rightLimit = rs[n - static_cast<size_t>(0.1 * n) - 1].x;
    std::vector<VL_LineSegmentEnhanced> leftBars, rightBars;
    for (size_t i = 0; i < as.size() && i < ae.size(); ++i) {
        const bool isLeft = as[i].x < leftLimit, isRight = as[i].x > rightLimit;
        if (!isLeft && !isRight) continue;
        // The bar ends are still in R and take the same way to out as the code ends.
        const DPoint s = Map(M34, static_cast<int>(as[i].x / E), static_cast<int>(as[i].y / E));
        const DPoint e = Map(M34, static_cast<int>(ae[i].x / E), static_cast<int>(ae[i].y / E));
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(e.x) || !std::isfinite(e.y)) continue;
        if (std::fabs(s.x) > 1e8 || std::fabs(s.y) > 1e8 || std::fabs(e.x) > 1e8 || std::fabs(e.y) > 1e8) continue;
        const VL_LineSegmentEnhanced seg(P(RoundHalfAway(s.x), RoundHalfAway(s.y)), P(RoundHalfAway(e.x), RoundHalfAway(e.y)));
        (isLeft ? leftBars : rightBars).push_back(seg);
    }
    auto xAt = [](const VL_LineSegmentEnhanced& s, double y, int& x) {
        const int dy = s.end.y - s.start.y;
        if (dy == 0) return false;
        x = static_cast<int>(s.start.x + (y - s.start.y) * (s.end.x - s.start.x) / dy);
        return true;
    };
    // Searched from the inside outward, so the frame line nearest to the code is taken.
    for (size_t i = leftBars.size(); i-- > 0;) {
        const VL_LineSegmentEnhanced& s = leftBars[i];
        const int dir = s.GetDirectionAngle() % 180;
        int x;
        // Only an almost vertical bar of more than twice the strip height counts, and only if it
        // lies right of L - 10; the cut then starts 2 pixels inside it.
        if (dir >= 89 && dir <= 91 && s.GetLength() > 2.0f * T && xAt(s, leftEnd.y, x) && x > L - 10) {
            L = x + 2;
            break;
        }
    }
    // The right bars are already ordered from the inside outward. The direction may be off by 2
    // degrees here, against 1 on the left.
    for (const VL_LineSegmentEnhanced& s : rightBars) {
        const int dir = s.GetDirectionAngle() % 180;
        int x;
        if (dir >= 88 && dir <= 92 && s.GetLength() > 2.0f * T && xAt(s, rightEnd.y, x) && x < Rt + 10) {
            Rt = x - 2;
            break;
        }
    }

    // Final cut.
    if (T <= 0 || out.Rows() < T) return false;
    L = std::max(L, 0);
    if (Rt >= out.Cols()) Rt = out.Cols() - 1;
    if (Rt <= L) return false;
    int top = static_cast<int>(std::min(lt.y, lb.y) + 0.5);
    top = std::max(top, 0);
    // A strip that would pass the bottom is moved up and not shortened; the check above made sure
    // that T rows fit.
    if (top + T > out.Rows()) top = out.Rows() - T;
    VLMatrix cut(out, L, top, Rt - L + 1, T);
    if (cut.IsEmpty()) return false;
    out = cut;

    // The reference point is stored relative to the final cut, as the strip is all that the caller
    // receives.
    area.onedReferencePoint[0] = static_cast<int>(ref.x - L + 0.5);
    area.onedReferencePoint[1] = static_cast<int>(ref.y - top + 0.5);
    // Undoes the reduction for negative angles: 170 went in, was worked on as -10 and comes out as
    // 170.
    if (area.angle < 0 && area.angle != INT_MIN) area.angle += 180;
    guard.keep = true;
    return true;
}

// Tries the bar ends first and falls back to a crop. Returns an empty matrix, not a null
// reference, when both fail.
VLRef<VLMatrix> OneD_StandardLization::Standardize(const VLMatrix& image, const OnedSegmentArray& segments,
                                                   QTX_CodeArea& area, int scale, double& scaleFactor) const {
    VLRef<VLMatrix> out(new VLMatrix());
    scaleFactor = 1.0;
    if (RectifyByBarEnds(image, *out, segments, area, scale, scaleFactor)) return out;

    // The failed attempt may have left its own factor here, and the fallback does not resize.
    scaleFactor = 1.0;
    VLMatrix crop;
    if (!CropCodeAreaImage(&image, &area, scale, &crop, -1, 0, nullptr, nullptr, 1, false) || crop.IsEmpty())
        return VLRef<VLMatrix>(new VLMatrix());
    VLRect rect{0, 0, 0, 0};
    ComputePointsBoundingRect(area.corners, 4, rect);
    cv::RotatedRect box;
    InitRotatedBoxFromQuad(box, area.corners, area.angle == INT_MIN ? 0 : area.angle);
    // The box centre relative to the corner box, in scaled pixels.
    area.onedReferencePoint[0] = static_cast<int>((box.center.x - rect.x) * scale);
    area.onedReferencePoint[1] = static_cast<int>((box.center.y - rect.y) * scale);
    // A third of the code height, ending at the middle row.
    const int h3 = static_cast<int>(scale * box.size.height) / 3;
    // With a code height of 90 at scale 1 and a crop of 100 rows, h3 is 30 and the strip takes
    // rows 20 to 49.
    return VLRef<VLMatrix>(new VLMatrix(crop, 0, std::max(0, crop.Rows() / 2 - h3), crop.Cols(), h3));
}

// Needs no segments: it crops around the four corners, turns them upright and takes the middle of
// the result as the reference point. The scale factor is always 1.
VLRef<VLMatrix> OneD_StandardLization::StandardizeByPoints(const VLMatrix& image, QTX_CodeArea& area, int scale,
                                                           double& scaleFactor) const {
    scaleFactor = 1.0;
    VLRef<VLMatrix> out(new VLMatrix());
    VLMatrix working;
    P c[4];
    CropAroundCorners(image, area, scale, working, c, nullptr);
    VLPoint_<float> corners[4], outCorners[4];
    for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<float>(static_cast<float>(c[i].x), static_cast<float>(c[i].y));
    BarcodeFormatContainer format;
    // The format group is fixed here for the rotation and does not come from the area.
    format.locatedFormatGroup = LFG_PDF417;
    RotateUpright(working, scale, format, corners, *out, outCorners, nullptr);
    area.onedReferencePoint[0] = out->Cols() / 2;
    area.onedReferencePoint[1] = out->Rows() / 2;
    return out;
}

// Crops a long box around two segments, along the line through their midpoints, and moves the
// segments and the optional points into the crop's coordinates.
void OneD_StandardLization::CropAroundSegmentPair(const VLMatrix& image, VLMatrix& out, VL_LineSegment pair[2],
                                                  std::vector<P>* points) const {
    const VL_LineSegmentEnhanced a(pair[0].start, pair[0].end), b(pair[1].start, pair[1].end);
    const P ma = a.GetMidPoint(), mb = b.GetMidPoint();
    const P centre((ma.x + mb.x) / 2, (ma.y + mb.y) / 2);
    const double angle = std::atan2(mb.y - ma.y, mb.x - ma.x) / kDeg;
    const int L = static_cast<int>(std::max(a.GetLength(), b.GetLength()));
    // The box is 20 times the longer segment long and twice as high: segments of 30 pixels give
    // 600 by 60. Its upright bounding box, clipped to the image, is what gets cut.
    const cv::RotatedRect box(cv::Point2f(static_cast<float>(centre.x), static_cast<float>(centre.y)),
                              cv::Size2f(20.0f * L, 2.0f * L), static_cast<float>(angle));
    const cv::Rect r = box.boundingRect() & cv::Rect(0, 0, image.Cols(), image.Rows());
    out = VLMatrix(image, r.x, r.y, r.width, r.height);
    for (int k = 0; k < 2; ++k)
        pair[k].SetEndPoints(pair[k].start.x - r.x, pair[k].start.y - r.y, pair[k].end.x - r.x, pair[k].end.y - r.y);
    if (points)
        for (P& p : *points) p = P(p.x - r.x, p.y - r.y);
}

// Walks from the point along its row, run by run, and returns the number of pixels before the
// quiet zone or the border. The point's own pixel is counted. balanced tells whether the distance
// may be used.
int OneD_StandardLization::MeasureRowExtent(const VLMatrix& binary, const P& point, int direction, int size,
                                            bool& balanced) const {
    balanced = false;
    if (binary.IsEmpty() || !binary.IsInside(point.x, point.y) || direction == 0) return 0;
    const cv::Mat& m = binary.Mat();
    const int step = direction < 0 ? -1 : 1;
    // A run must pass two thirds of size to be the quiet zone. For size 60 that is 40: a run of 45
    // ends the walk after a longest run of 20, but not after one of 32, as 1.5 * 32 is 48.
    const double quiet = size * 2.0 / 3.0;
    int x = point.x, distance = 0, runs = 0, longest = 0;
    int64_t black = 0, white = 0;
    while (x >= 0 && x < m.cols) {
        const uint8_t colour = m.at<uint8_t>(point.y, x);
        int length = 0;
        while (x >= 0 && x < m.cols && m.at<uint8_t>(point.y, x) == colour) {
            ++length;
            x += step;
        }
        // The quiet zone: long in itself and against the runs before it.
        if (length > quiet && length > 1.5 * longest) break;
        (colour == 255 ? white : black) += length;
        distance += length;
        longest = std::max(longest, length);
        ++runs;
        // After four to six runs an extreme share of one colour means the row does not run through
        // bars; balanced is still false at this return.
        if (runs >= 4 && runs <= 6 && white > 0) {
            const double ratio = static_cast<double>(black) / white;
            if (ratio > 13.0 || ratio < 0.05) return 0;
        }
    }
    // Neither colour may exceed ten times the other, and both must occur.
    balanced = black > 0 && white > 0 && black <= 10 * white && white <= 10 * black;
    return distance;
}

// Finds the distance that most flagged rows agree on, for at most five values. Values join a group
// when they are within 3 of its smallest or largest member, and the result is the smallest member
// of the biggest group.
int OneD_StandardLization::ConsensusDistance(const int* values, const bool* flags, int count) {
    count = std::max(0, std::min(count, 5));
    std::vector<std::vector<int>> groups;
    int unflagged = 0;
    for (int i = 0; i < count; ++i) {
        if (!flags[i]) {
            ++unflagged;
            continue;
        }
        const int v = values[i];
        bool joined = false;
        for (std::vector<int>& g : groups)
            if (std::abs(v - g.front()) < 4 || std::abs(v - g.back()) <= 3) {
                // Inserted in order, so front and back remain the group's least and greatest
                // value.
                g.insert(std::upper_bound(g.begin(), g.end(), v), v);
                joined = true;
                break;
            }
        if (!joined) {
            groups.push_back({v});
            std::sort(groups.begin(), groups.end());
        }
    }
    // With five values, three unflagged ones give 0. If 100, 102, 150 and 101 are flagged, the
    // groups are {100, 101, 102} and {150}, and the result is 100.
    if (2 * unflagged > count || groups.empty()) return 0;
    size_t best = 0;
    for (size_t k = 1; k < groups.size(); ++k)
        if (groups[k].size() > groups[best].size()) best = k;
    return groups[best].front();
}

// White pixels divided by the others between two columns, which are clamped to the image. 0 means
// that one colour is missing or the row lies outside.
double OneD_StandardLization::RowWhiteBlackRatio(const VLMatrix& binary, int x1, int x2, int row) {
    if (binary.IsEmpty() || row < 0 || row >= binary.Rows()) return 0.0;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, binary.Cols() - 1);
    int white = 0, other = 0;
    for (int x = x1; x <= x2; ++x) (binary.Mat().at<uint8_t>(row, x) == 255 ? white : other)++;
    return white == 0 || other == 0 ? 0.0 : static_cast<double>(white) / other;
}

// Share of columns in which both rows have the same value, from 0 to 1; 0 as well for a row
// outside the image or an empty range.
double OneD_StandardLization::RowSimilarity(const VLMatrix& binary, int row1, int row2, int x1, int x2) {
    if (binary.IsEmpty() || row1 < 0 || row2 < 0 || row1 >= binary.Rows() || row2 >= binary.Rows()) return 0.0;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, binary.Cols() - 1);
    if (x2 < x1) return 0.0;
    int same = 0;
    for (int x = x1; x <= x2; ++x) same += binary.Mat().at<uint8_t>(row1, x) == binary.Mat().at<uint8_t>(row2, x);
    return static_cast<double>(same) / (x2 - x1 + 1);
}

void OneD_StandardLization::ClipLineToImage(const VLMatrix& image, double a, double b, double c, VL_LineSegment& out) {
    const int w = image.Cols(), h = image.Rows();
    // Limits the value before the cast, since a very flat line can give results outside the int
    // range.
    auto clampInt = [](double v) { return static_cast<int>(std::max(-1e9, std::min(1e9, v))); };
    if (std::fabs(a) < 0.000001) {
        // No line at all when b is as small: nothing to cut.
        const int y = std::fabs(b) < 0.000001 ? 0 : clampInt(-c / b);
        out.SetEndPoints(0, y, w - 1, y);
    } else if (std::fabs(b) < 0.000001) {
        const int x = clampInt(-c / a);
        out.SetEndPoints(x, 0, x, h - 1);
    } else {
        // x0 is the line's column at the top row and x1 at the bottom row, both clamped to the
        // image; the rows are then computed again from them. For x - y = 0 in a 100 by 50 image
        // the ends are (0,0) and (49,49).
        const double x0 = std::min(std::max(-c / a, 0.0), w - 1.0);
        const double x1 = std::min(std::max(-(b * (h - 1) + c) / a, 0.0), w - 1.0);
        out.SetEndPoints(static_cast<int>(x0), clampInt(-(a * x0 + c) / b), static_cast<int>(x1),
                         clampInt(-(a * x1 + c) / b));
    }
}

// Finds the code's box around a point from five rows near it: the sides by agreement of the rows,
// the top and bottom by likeness to the middle row. s sets the size of the search steps and
// margins.
bool OneD_StandardLization::FindCodeExtentInBinary(const VLMatrix& binary, cv::Rect& out, const P& point,
                                                   int s) const {
    if (binary.IsEmpty() || s <= 0 || !binary.IsInside(point.x, point.y)) return false;
    const int rows = binary.Rows(), cols = binary.Cols();
    // For s = 60 the rows lie 0, 10 and 20 pixels above and below the point; they are clamped to
    // the image, so near a border some may repeat.
    const int offsets[5] = {0, -s / 6, -s / 3, s / 6, s / 3};
    int left[5], right[5];
    bool leftOk[5], rightOk[5];
    for (int i = 0; i < 5; ++i) {
        const P p(point.x, std::min(std::max(point.y + offsets[i], 0), rows - 1));
        left[i] = MeasureRowExtent(binary, p, -1, 2 * s / 3, leftOk[i]);
        right[i] = MeasureRowExtent(binary, p, 1, 2 * s / 3, rightOk[i]);
    }
    // The distance includes the point's own pixel: 30 from column 100 covers 71 to 100. Without
    // agreement it is 0 and the side collapses onto the point.
    const int x1 = std::max(0, point.x - ConsensusDistance(left, leftOk, 5) + 1);
    const int x2 = std::min(cols - 1, point.x + ConsensusDistance(right, rightOk, 5) - 1);
    if (x2 - x1 <= 9) return false;
    // The middle row is the measure for all others, so it has to look like bars itself.
    const double middle = RowWhiteBlackRatio(binary, x1, x2, point.y);
    if (middle < 0.15 || middle > 10.0) return false;

    // Rows like the middle one, above and below; a few blank or odd rows are passed over.
    auto extend = [&](int step) {
        int last = point.y, blank = 0, rejected = 0;
        for (int y = point.y + step; y >= 0 && y < rows; y += step) {
            const double ratio = RowWhiteBlackRatio(binary, x1, x2, y);
            // Up to five blank rows in each direction are passed over without being counted as
            // rejected; further ones fall to the test below.
            if (ratio < 0.05 && blank < 5) {
                ++blank;
                continue;
            }
            // A row belongs to the code when 65 % of its pixels agree with the middle row and its
            // ratio is within a factor of 2. It resets the rejected count, so only ten rejected
            // rows with no matching row between them end the search.
            if (RowSimilarity(binary, y, point.y, x1, x2) >= 0.65 && ratio >= middle / 2 && ratio <= middle * 2) {
                last = y;
                rejected = 0;
            } else if (++rejected > 9) {
                break;
            }
        }
        return last;
    };
    int top = extend(-1), bottom = extend(1);
    if (bottom - top < 5) return false;
    const int grow = 2 * s / 5;
    const int left2 = std::max(0, x1 - grow), right2 = std::min(cols - 1, x2 + grow);
    // The box grows sideways to take in quiet zone but shrinks in height to stay off the bar ends.
    // For s = 60 and 80 rows it gains up to 24 columns on each side and loses min(10, 8) = 8 rows
    // at top and bottom.
    const int shrink = std::min(s / 6, (bottom - top + 1) / 10);
    top += shrink;
    bottom -= shrink;
    out = cv::Rect(left2, top, right2 - left2 + 1, bottom - top + 1);
    return true;
}

// Pointer form of Standardize: a null argument gives a null reference, while a failed crop gives
// an empty matrix.
VLRef<VLMatrix> StandardizeOnedAreaEntry(VLMatrix* image, const std::vector<VL_ContourLine>* segments,
                                         QTX_CodeArea* area, int scale, double* scaleFactor) {
    if (!image || !segments || !area || !scaleFactor) return VLRef<VLMatrix>();
    return OneD_StandardLization().Standardize(*image, *segments, *area, scale, *scaleFactor);
}

// Pointer form of StandardizeByPoints with the same answer to null arguments.
VLRef<VLMatrix> StandardizeOnedAreaByPointsEntry(VLMatrix* image, QTX_CodeArea* area, int scale,
                                                 double* scaleFactor) {
    if (!image || !area || !scaleFactor) return VLRef<VLMatrix>();
    return OneD_StandardLization().StandardizeByPoints(*image, *area, scale, *scaleFactor);
}

}  // namespace qtx
}  // namespace velorin
