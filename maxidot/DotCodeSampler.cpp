#include "maxidot/DotCodeSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/LineIntersection.h"
#include "geometry/ProbeLine.h"
#include "imaging/DarkComponents.h"
#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

namespace {

// Directions of VL_LineSegmentEnhanced::Shift.
enum { kUp = 4, kDown = 5, kLeft = 6, kRight = 7 };

// Largest grid the sampler accepts: per side and in modules.
const int kMaxSide = 6848;
const int kMaxModules = 200000;

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

bool Inside(const VLPoint_<int>& p, int width, int height) {
    return p.x >= 0 && p.x <= width - 1 && p.y >= 0 && p.y <= height - 1;
}

// Cuts a border line found by ProbeDotRow to the two side lines a and b; the crossing with a must
// have its checked coordinate within [lo, hi].
bool ClipToSides(VL_LineSegmentEnhanced& line, const VL_LineSegment& a, const VL_LineSegment& b, bool checkY, int lo,
                 int hi) {
    VLPoint_<int> pa, pb;
    if (!CalcLineIntersection(line, a, pa) || !CalcLineIntersection(line, b, pb)) return false;
    const int v = checkY ? pa.y : pa.x;
    if (v < lo || v > hi) return false;
    line.SetEndPoints(pa, pb);
    line.ResetCache();
    return true;
}

}  // namespace

bool ResolveDotCodeCounts(const VLPoint_<int> p[4], float m, int& columns, int& rows) {
    if (columns <= 4 || rows <= 4) rows = columns;
    // Columns plus rows of a DotCode symbol are odd; otherwise the corners decide.
    if ((columns - rows) % 2 == 0) {
        if (!(m > 0.0f)) return false;
        rows = RoundHalfAway(static_cast<float>(RoundHalfAway(Distance(p[0], p[3]))) / m);
        columns = RoundHalfAway(static_cast<float>(RoundHalfAway(Distance(p[0], p[1]))) / m);
        if (rows < 5 || columns < 5 || (columns - rows) % 2 == 0) return false;
    }
    return columns <= kMaxSide && rows <= kMaxSide && static_cast<int64_t>(columns) * rows <= kMaxModules;
}

DotCodeSmapler::DotCodeSmapler(const VLRef<VLMatrix>& bin, const VLRef<VLMatrix>& grey, void* settingsPointer)
    : QTXBarocdeModuleSampler(bin, grey, settingsPointer),
      imageWidth(bin ? bin->Cols() : 0),
      imageHeight(bin ? bin->Rows() : 0),
      dotWidthSum(0.0f),
      dotHeightSum(0.0f),
      dotLengthSum(0),
      dotCount(0),
      settings(settingsPointer) {}

DotCodeSmapler::~DotCodeSmapler() {}

bool DotCodeSmapler::IsDark(int x, int y) const { return binImage->Ptr<uint8_t>(y)[x] != 255; }

VLRef<VLMatrix> DotCodeSmapler::BuildTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                               const zxing::ResultPoint* bottomLeft,
                                               const zxing::ResultPoint* bottomRight, int columns, int rows) {
    VLRef<VLMatrix> transform;
    if (!topLeft || !topRight || !bottomLeft || !bottomRight) return transform;
    const float c = static_cast<float>(columns), r = static_cast<float>(rows);
    const std::vector<VLPoint_<float>> grid = {VLPoint_<float>(0, 0), VLPoint_<float>(c, 0), VLPoint_<float>(0, r),
                                               VLPoint_<float>(c, r)};
    const std::vector<VLPoint_<float>> pixels = {
        VLPoint_<float>(topLeft->GetX(), topLeft->GetY()), VLPoint_<float>(topRight->GetX(), topRight->GetY()),
        VLPoint_<float>(bottomLeft->GetX(), bottomLeft->GetY()),
        VLPoint_<float>(bottomRight->GetX(), bottomRight->GetY())};
    GetPerspectiveTransform(&transform, grid, pixels);
    return transform;
}

VLRef<QTXSamplerResult> DotCodeSmapler::FailureResult(float moduleSize) const {
    VLRef<QTXSamplerResult> result(new QTXSamplerResult(fallbackBits, cornerPoints));
    result->moduleSize = moduleSize;
    result->SetConfidence(80);
    result->SetModuleCounts(-1, -1);
    return result;
}

VLRef<QTXSamplerResult> DotCodeSmapler::Sample(const QTX_CodeArea* area) {
    VLRef<QTXSamplerResult> none;
    if (!area || !binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return none;
    const float m = area->moduleSize;
    if (!(m > 0.0f)) return none;
    int counts[2] = {0, 0};
    const VLPoint_<int>* quad = area->corners;
    VLPoint_<int> refined[4], found[4];
    refined[0].x = -1;
    found[0].x = -1;
    RefineCorners(quad, refined, m);
    VLPoint_<int> rect[4];
    if (refined[0].x < 0) {
        ScanDotGrid(quad, found, 0, counts, m);
    } else {
        const VLPoint_<int>* q = refined;
        const int W = static_cast<int>(std::max(Distance(q[0], q[1]), Distance(q[3], q[2])));
        const int H = static_cast<int>(std::max(Distance(q[0], q[3]), Distance(q[1], q[2])));
        const int x0 = q[0].x, y0 = q[0].y;
        rect[0] = VLPoint_<int>(x0, y0);
        rect[1] = VLPoint_<int>(x0 + W, y0);
        rect[2] = VLPoint_<int>(x0 + W, y0 + H);
        rect[3] = VLPoint_<int>(x0, y0 + H);
        std::vector<VLPoint_<float>> from, to;
        for (int i = 0; i < 4; ++i) {
            from.emplace_back(static_cast<float>(q[i].x), static_cast<float>(q[i].y));
            to.emplace_back(static_cast<float>(rect[i].x), static_cast<float>(rect[i].y));
        }
        VLRef<VLMatrix> transform;
        GetPerspectiveTransform(&transform, from, to);
        if (transform && W > 0 && H > 0) {
            // Into a new matrix: the caller's binary image may share its pixels with the region's.
            const bool sameGrey = grayImage.Get() == binImage.Get();
            const VLRef<VLMatrix> original = binImage, originalGrey = grayImage;
            VLRef<VLMatrix> warped(new VLMatrix());
            VLWarpPerspective(binImage.Get(), warped.Get(), transform.Get(), 2 * x0 + W, 2 * y0 + H, 0, 0);
            // The module grey values are read where the binary image is sampled.
            if (!sameGrey && grayImage && !grayImage->IsEmpty() && grayImage->Cols() == binImage->Cols() &&
                grayImage->Rows() == binImage->Rows()) {
                VLRef<VLMatrix> greyWarped(new VLMatrix());
                VLWarpPerspective(grayImage.Get(), greyWarped.Get(), transform.Get(), 2 * x0 + W, 2 * y0 + H, 0, 0);
                grayImage = greyWarped;
            } else if (!sameGrey) {
                grayImage = VLRef<VLMatrix>();
            }
            binImage = warped;
            if (sameGrey) grayImage = warped;
            imageWidth = binImage->Cols();
            imageHeight = binImage->Rows();
            VLMatrix::Invert(transform.Get());
            rectification = transform;
            ScanDotGrid(rect, found, 0, counts, m);
            int columns = counts[0], rows = counts[1];
            if (found[0].x < 0 || !ResolveDotCodeCounts(found, m, columns, rows)) {
                // Refined corners that the scan cannot confirm (a sparse outer row can tilt a
                // border line): the area is scanned as located instead.
                binImage = original;
                grayImage = originalGrey;
                imageWidth = binImage->Cols();
                imageHeight = binImage->Rows();
                rectification = VLRef<VLMatrix>();
                counts[0] = counts[1] = 0;
                fallbackBits = VLRef<zxing::BitMatrix>();
                ScanDotGrid(quad, found, 0, counts, m);
            }
        }
    }

    VLPoint_<int> p[4];
    bool cornersFound = true;
    if (rectification) {
        for (int i = 0; i < 4; ++i) p[i] = found[0].x >= 0 ? found[i] : rect[i];
    } else if (found[0].x >= 0) {
        for (int i = 0; i < 4; ++i) p[i] = found[i];
    } else {
        for (int i = 0; i < 4; ++i) p[i] = quad[i];
        cornersFound = false;
    }
    cornerPoints.clear();
    for (int i = 0; i < 4; ++i)
        cornerPoints.push_back(
            VLRef<zxing::ResultPoint>(new zxing::ResultPoint(static_cast<float>(p[i].x), static_cast<float>(p[i].y))));
    if (!cornersFound) return FailureResult(m);

    int columns = counts[0], rows = counts[1];
    if (!ResolveDotCodeCounts(p, m, columns, rows)) return FailureResult(m);
    VLRef<VLMatrix> transform =
        BuildTransform(cornerPoints[0].Get(), cornerPoints[1].Get(), cornerPoints[3].Get(), cornerPoints[2].Get(),
                       columns, rows);
    VLRef<QTXSamplerResult> result(new QTXSamplerResult(cornerPoints, transform, RoundHalfAway(Distance(p[0], p[1])),
                                                        RoundHalfAway(Distance(p[0], p[3])), false, m));
    result->SetModuleCounts(columns, rows);
    return result;
}

bool DotCodeSmapler::SampleBits(const VLRef<QTXSamplerResult>& result, VLRef<VLMatrix>& moduleGrayMatrix) {
    if (!result || result->GetModuleCountX() <= 0 || result->GetModuleCountY() <= 0) return false;
    int confidence = 0;
    VLRef<zxing::BitMatrix> given;
    const VLRef<VLMatrix> transform = result->GetTransform();
    VLRef<zxing::BitMatrix> bits =
        SampleModuleGrid(this, binImage, moduleGrayMatrix, result->GetModuleCountX(), result->GetModuleCountY(),
                         transform.Get(), confidence, false, false, result->allowOutsideModules, 0, 0, given, false);
    if (bits) {
        result->SetBitMatrix(bits);
        result->SetConfidence(confidence);
        return true;
    }
    result->SetBitMatrix(fallbackBits);
    result->SetConfidence(90);
    return false;
}

void DotCodeSmapler::RefineCorners(const VLPoint_<int> q[4], VLPoint_<int> out[4], float m) {
    if (!binImage || binImage->IsEmpty() || !(m > 0.0f)) return;
    const float h = 0.5f * m;
    const int hi = static_cast<int>(h);
    const int step = static_cast<int>(std::max(h, 1.0f));
    const int top = std::min(q[0].y, q[1].y), bottom = std::max(q[2].y, q[3].y);
    const int left = std::min(q[0].x, q[3].x), right = std::max(q[1].x, q[2].x);
    const VL_LineSegment leftSide(q[0], q[3]), rightSide(q[1], q[2]), topSide(q[0], q[1]), bottomSide(q[3], q[2]);

    // Sweeps the line from where it starts in direction `dir` until a row of dots is probed.
    auto sweep = [&](VL_LineSegmentEnhanced& line, int dir, bool alongY, int limit, bool increasing) {
        while (increasing ? (alongY ? line.start.y : line.start.x) < limit
                          : (alongY ? line.start.y : line.start.x) > limit) {
            if (ProbeDotRow(line, true, m)) return true;
            line.Shift(dir, step);
        }
        return false;
    };

    VL_LineSegmentEnhanced border[4];
    VL_LineSegmentEnhanced line(q[0], q[1]);
    line.Shift(kUp, hi);
    if (!sweep(line, kDown, true, bottom, true) || !ClipToSides(line, leftSide, rightSide, true, top, bottom)) return;
    border[0] = line;

    // Every border is sought from its own side moved outward, so that a slanted side (perspective)
    // meets its row of dots along its whole length.
    line = VL_LineSegmentEnhanced(q[3], q[2]);
    line.Shift(kDown, hi);
    if (!sweep(line, kUp, true, top, false) || !ClipToSides(line, leftSide, rightSide, true, top, bottom)) return;
    border[1] = line;

    line = VL_LineSegmentEnhanced(q[0], q[3]);
    line.Shift(kLeft, hi);
    if (!sweep(line, kRight, false, right, true) || !ClipToSides(line, topSide, bottomSide, false, left, right)) return;
    border[2] = line;

    line = VL_LineSegmentEnhanced(q[1], q[2]);
    line.Shift(kRight, hi);
    if (!sweep(line, kLeft, false, left, false) || !ClipToSides(line, topSide, bottomSide, false, left, right)) return;
    border[3] = line;

    const int push = RoundHalfAway(h);
    border[0].Shift(kUp, push);
    border[1].Shift(kDown, push);
    border[2].Shift(kLeft, push);
    border[3].Shift(kRight, push);
    VLPoint_<int> c[4];
    const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 3}, {1, 2}};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const int r = VL_LineSegmentEnhanced::GetIntersection(border[pairs[i][0]], border[pairs[i][1]], c[i]);
        if (r == 4 || r == 5) ok = false;
    }
    dotWidthSum *= 0.25f;
    dotHeightSum *= 0.25f;
    for (int i = 0; i < 4; ++i) ok = ok && Inside(c[i], imageWidth, imageHeight);
    for (int i = 0; i < 4; ++i) out[i] = c[i];
    if (!ok) out[0].x = -1;
}

bool DotCodeSmapler::ProbeDotRow(VL_LineSegmentEnhanced& line, bool topLevel, float m) {
    BinaryProbeLineParams params;
    params.image = binImage.Get();
    params.start = line.start;
    params.end = line.end;
    params.runMode = m >= 6.0f ? 1 : 0;
    params.startColour = 0;
    VL_BinaryImageProbeLine probe(params, 0);
    if (probe.runs.empty()) return false;
    const bool vertical = std::abs(line.end.x - line.start.x) < std::abs(line.end.y - line.start.y);
    std::vector<VLPoint_<int>> centres;
    float sumW = 0.0f, sumH = 0.0f;
    for (size_t i = 0; i < probe.runs.size(); i += 2) {
        const ProbeLineRun& r = probe.runs[i];
        VLPoint_<int> seed((r.firstX + r.lastX) / 2, (r.firstY + r.lastY) / 2);
        float extents[2] = {m, m};
        if (!CentreDot(seed, vertical, extents)) continue;
        centres.push_back(seed);
        sumW += extents[0];
        sumH += extents[1];
    }
    if (centres.empty()) return false;
    const float span = Distance(centres.front(), centres.back());
    size_t v = centres.size();
    if (span < 0.6f * line.GetLength()) {
        if (!topLevel) return false;
        v = 1;
    }
    if (v == 1 && topLevel) {
        // One dot of a tilted row: turn the line about it and look for the rest of the row.
        const VLPoint_<int> first = centres.front();
        const bool farIsEnd = Distance(first, line.end) >= Distance(first, line.start);
        const VLPoint_<int> far = farIsEnd ? line.end : line.start;
        const bool moveY = std::abs(line.end.x - line.start.x) >= std::abs(line.end.y - line.start.y);
        const float base = static_cast<float>(moveY ? far.y : far.x);
        // Level first: a sparse row's dots may span too little of the whole side, while a turned
        // line would pick up the dots of the next row.
        for (int l = 0; l <= 6; ++l) {
            const int c = static_cast<int>(base - l * 0.5f * m);
            const int tries[2] = {c, static_cast<int>(c + l * m)};
            for (int t : tries) {
                if (l == 0 && t != tries[0]) break;
                VLPoint_<int> end = far;
                (moveY ? end.y : end.x) = t;
                VL_LineSegmentEnhanced trial(first, end);
                if (ProbeDotRow(trial, false, m) && trial.GetLength() > 0.0f) {
                    if (!farIsEnd) trial.Reverse();
                    line = trial;
                    return true;
                }
            }
        }
        return true;
    }
    if (v >= 2 && !(centres.front() == centres.back())) {
        line.SetEndPoints(centres.front(), centres.back());
        line.ResetCache();
        dotWidthSum += sumW / static_cast<float>(centres.size());
        dotHeightSum += sumH / static_cast<float>(centres.size());
        return true;
    }
    return false;
}

bool DotCodeSmapler::CentreDot(VLPoint_<int>& p, bool vertical, float extents[2]) {
    const float s = extents[0];
    const int minRun = std::max(1, RoundHalfAway(0.6f * s));
    const int maxRun = std::max(4, RoundHalfAway(1.4f * s));
    if (!Inside(p, imageWidth, imageHeight) || !binImage || binImage->Cols() != imageWidth ||
        binImage->Rows() != imageHeight)
        return false;
    // Dark pixels through p along one axis: backward from p itself, forward from the next one.
    auto run = [&](bool alongX, int& back, int& forward) {
        const int size = alongX ? imageWidth : imageHeight;
        const int c = alongX ? p.x : p.y;
        back = forward = 0;
        for (int k = c; k >= 1; --k) {
            if (!(alongX ? IsDark(k, p.y) : IsDark(p.x, k))) break;
            ++back;
        }
        for (int k = c + 1; k <= size - 2; ++k) {
            if (!(alongX ? IsDark(k, p.y) : IsDark(p.x, k))) break;
            ++forward;
        }
        return back + forward;
    };
    const bool firstAlongX = vertical;
    int back = 0, forward = 0;
    int length = run(firstAlongX, back, forward);
    if (length < minRun || length > maxRun) return false;
    (firstAlongX ? p.x : p.y) += (forward - back) / 2;
    length = run(!firstAlongX, back, forward);
    if (length < minRun || length > maxRun) return false;
    (firstAlongX ? p.y : p.x) += (forward - back) / 2;
    const int second = length;
    length = run(firstAlongX, back, forward);
    if (length < minRun || length > maxRun) return false;
    extents[0] = static_cast<float>(firstAlongX ? length : second);
    extents[1] = static_cast<float>(firstAlongX ? second : length);
    return true;
}

namespace {

// The four corners where the four longest sides of a convex hull meet: a symbol with an empty
// corner has that corner cut off its hull. Sides that run on within a few degrees are one side.
bool SidesOfHull(const std::vector<cv::Point2f>& hull, float module, std::vector<cv::Point2f>& corners) {
    std::vector<cv::Point2f> poly;
    cv::approxPolyDP(hull, poly, std::max(1.0f, 0.5f * module), true);
    const int n = static_cast<int>(poly.size());
    if (n < 4) return false;
    const auto direction = [&](int i) {
        const cv::Point2f d = poly[(i + 1) % n] - poly[i];
        return std::atan2(d.y, d.x);
    };
    const auto bend = [&](int i) {  // turn from side i - 1 to side i
        float t = std::fabs(direction(i) - direction((i + n - 1) % n));
        return std::min(t, 2.0f * 3.14159265f - t);
    };
    const float straight = 12.0f * 3.14159265f / 180.0f;
    int start = -1;
    for (int i = 0; i < n && start < 0; ++i)
        if (bend(i) >= straight) start = i;
    if (start < 0) return false;
    struct Side { cv::Point2f a, b; float length; };
    std::vector<Side> sides;
    for (int k = 0; k < n;) {
        const int i = (start + k) % n;
        int j = k + 1;
        while (j < n && bend((start + j) % n) < straight) ++j;
        const cv::Point2f a = poly[i], b = poly[(start + j) % n];
        sides.push_back({a, b, static_cast<float>(cv::norm(b - a))});
        k = j;
    }
    if (sides.size() < 4) return false;
    std::vector<int> order(sides.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return sides[x].length > sides[y].length; });
    order.resize(4);
    std::sort(order.begin(), order.end());
    corners.clear();
    for (int k = 0; k < 4; ++k) {
        const Side& u = sides[order[k]];
        const Side& v = sides[order[(k + 1) % 4]];
        const cv::Point2f du = u.b - u.a, dv = v.b - v.a;
        const float det = du.x * dv.y - du.y * dv.x;
        if (std::fabs(det) < 1e-3f * u.length * v.length) return false;
        const cv::Point2f w = v.a - u.a;
        const float t = (w.x * dv.y - w.y * dv.x) / det;
        corners.push_back(u.a + t * du);
    }
    // A meeting point far beyond the hull means two nearly parallel sides were taken.
    const cv::Rect2f bound = cv::boundingRect(hull);
    const float reach = std::max(bound.width, bound.height);
    for (const cv::Point2f& c : corners)
        if (c.x < bound.x - reach || c.x > bound.x + 2 * reach || c.y < bound.y - reach || c.y > bound.y + 2 * reach)
            return false;
    return true;
}

// The quadrilateral around the dots joined to those whose centres lie in q; seeds and members
// receive how many dots lay in q and how many were joined in all.
bool GrowFromDotsIn(const VLMatrix& binImage, const VLPoint_<int> q[4], VLPoint_<int> out[4], float& moduleSize,
                    size_t& seedCount, size_t& memberCount) {
    if (binImage.IsEmpty() || binImage.Type() != CV_8UC1) return false;
    int x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, q[i].x), x1 = std::max(x1, q[i].x);
        y0 = std::min(y0, q[i].y), y1 = std::max(y1, q[i].y);
    }
    // The symbol may reach beyond the area by as much as the area itself.
    const int span = std::max(x1 - x0, y1 - y0);
    const cv::Rect window = cv::Rect(x0 - span, y0 - span, x1 - x0 + 2 * span + 1, y1 - y0 + 2 * span + 1) &
                            cv::Rect(0, 0, binImage.Cols(), binImage.Rows());
    if (window.area() <= 0) return false;
    VLMatrix part;
    part.Mat() = binImage.Mat()(window);
    // Every pixel short of white is dark.
    const std::vector<DarkComponent> blobs = FindDarkComponents(part, 254, 8);
    const int n = static_cast<int>(blobs.size());
    if (n < 1) return false;
    const auto centroid = [&](int i) {
        const DarkComponent& d = blobs[static_cast<size_t>(i)];
        return cv::Point2f(static_cast<float>(static_cast<double>(d.sumX) / d.area),
                           static_cast<float>(static_cast<double>(d.sumY) / d.area));
    };

    std::vector<cv::Point> quad;
    for (int i = 0; i < 4; ++i) quad.emplace_back(q[i].x - window.x, q[i].y - window.y);
    std::vector<int> seeds, extents;
    for (int i = 0; i < n; ++i) {
        if (cv::pointPolygonTest(quad, centroid(i), false) < 0) continue;
        seeds.push_back(i);
        extents.push_back(std::max(blobs[static_cast<size_t>(i)].width, blobs[static_cast<size_t>(i)].height));
    }
    // Too few dots to measure, or too many to be a symbol's (a noisy page).
    if (seeds.size() < 8 || seeds.size() > 1500) return false;
    std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
    const float e = static_cast<float>(extents[extents.size() / 2]);

    // Dots: components of about the seeds' size (bars and text are not).
    std::vector<cv::Point2f> centre(n);
    std::vector<char> dot(n, 0);
    for (int i = 0; i < n; ++i) {
        const DarkComponent& d = blobs[static_cast<size_t>(i)];
        dot[i] = std::max(d.width, d.height) <= 2.5f * e && d.area >= std::max(1.0f, 0.15f * e * e);
        centre[i] = centroid(i);
    }
    const auto gap = [&](int a, int b) { return std::hypot(centre[a].x - centre[b].x, centre[a].y - centre[b].y); };
    std::vector<float> nearest;
    for (int a : seeds) {
        if (!dot[a]) continue;
        float best = 1e9f;
        for (int b : seeds)
            if (b != a && dot[b]) best = std::min(best, gap(a, b));
        if (best < 1e9f) nearest.push_back(best);
    }
    if (nearest.size() < 8) return false;
    std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
    // Neighbouring dots of a DotCode symbol lie a diagonal or two modules apart; empty stretches
    // between them are bridged by the dots around.
    float link = 2.5f * std::max(1.0f, nearest[nearest.size() / 2]);

    std::vector<char> joined(n, 0);
    std::vector<int> members;
    for (int s : seeds)
        if (dot[s] && !joined[s]) joined[s] = 1, members.push_back(s);
    // Dots joined to the members through chains of links, found through buckets of the link's size.
    int bw = 0, bh = 0;
    std::vector<std::vector<int>> buckets;
    const auto bucket = [&](const cv::Point2f& p, int& bx, int& by) {
        bx = std::min(bw - 1, static_cast<int>(p.x / link));
        by = std::min(bh - 1, static_cast<int>(p.y / link));
    };
    const auto within = [&](int a, bool onlyJoined, float& best) {  // nearest dot of a within the link
        int bx, by;
        bucket(centre[a], bx, by);
        for (int y = std::max(0, by - 1); y <= std::min(bh - 1, by + 1); ++y)
            for (int x = std::max(0, bx - 1); x <= std::min(bw - 1, bx + 1); ++x)
                for (int b : buckets[static_cast<size_t>(y) * bw + x]) {
                    if (b == a || (onlyJoined && !joined[b])) continue;
                    const float g = gap(a, b);
                    if (!onlyJoined && !joined[b] && g <= link) joined[b] = 1, members.push_back(b);
                    best = std::min(best, g);
                }
    };
    std::vector<float> spacing;
    for (int round = 0; round < 2; ++round) {
        bw = static_cast<int>(window.width / link) + 1;
        bh = static_cast<int>(window.height / link) + 1;
        buckets.assign(static_cast<size_t>(bw) * bh, std::vector<int>());
        for (int i = 0; i < n; ++i) {
            if (!dot[i]) continue;
            int bx, by;
            bucket(centre[i], bx, by);
            buckets[static_cast<size_t>(by) * bw + bx].push_back(i);
        }
        for (size_t k = 0; k < members.size(); ++k) {
            float best = 1e9f;
            within(members[k], false, best);
        }
        spacing.clear();
        for (int a : members) {
            float best = 1e9f;
            within(a, true, best);
            if (best < 1e9f) spacing.push_back(best);
        }
        if (spacing.size() < 8) return false;
        std::nth_element(spacing.begin(), spacing.begin() + spacing.size() * 3 / 4, spacing.end());
        // The seeds may lie where a slant packs the dots closest: the wider spacing elsewhere
        // links again.
        const float wider = 2.5f * spacing[spacing.size() * 3 / 4];
        if (wider <= link * 1.1f) break;
        link = wider;
    }
    // The module from the spacing of the wider-spaced dots: a rectified perspective takes the
    // scale of its longest side.
    const float m = spacing[spacing.size() * 3 / 4] / std::sqrt(2.0f);
    if (!(m >= 1.0f)) return false;

    std::vector<cv::Point2f> points, hull, corners;
    for (int a : members) points.push_back(centre[a]);
    cv::convexHull(points, hull);
    if (!SidesOfHull(hull, m, corners)) {
        cv::Point2f box[4];
        cv::minAreaRect(points).points(box);
        corners.assign(box, box + 4);
    }
    // Clockwise on screen, from the corner nearest the top-left.
    const float turn = (corners[1].x - corners[0].x) * (corners[2].y - corners[1].y) -
                       (corners[1].y - corners[0].y) * (corners[2].x - corners[1].x);
    if (turn < 0) std::swap(corners[1], corners[3]);
    int first = 0;
    for (int i = 1; i < 4; ++i)
        if (corners[i].x + corners[i].y < corners[first].x + corners[first].y) first = i;
    const cv::Point2f mid = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    for (int i = 0; i < 4; ++i) {
        // From the outer dot centres to beyond the dots' edges.
        const cv::Point2f c = corners[(first + i) % 4], d = c - mid;
        const float len = std::max(1.0f, std::hypot(d.x, d.y));
        const float x = c.x + m * d.x / len + window.x, y = c.y + m * d.y / len + window.y;
        out[i] = VLPoint_<int>(std::min(std::max(0, static_cast<int>(x)), binImage.Cols() - 1),
                               std::min(std::max(0, static_cast<int>(y)), binImage.Rows() - 1));
    }
    moduleSize = m;
    seedCount = seeds.size();
    memberCount = members.size();
    return true;
}

}  // namespace

bool GrowDotCodeArea(const VLMatrix& binImage, const QTX_CodeArea& area, VLPoint_<int> out[4], float& moduleSize) {
    size_t seeds = 0, members = 0;
    if (!GrowFromDotsIn(binImage, area.corners, out, moduleSize, seeds, members)) return false;
    // Nothing joined beyond the area: it held the whole symbol already.
    return members * 4 > seeds * 5;
}

bool LocateDotCluster(const VLMatrix& binImage, VLPoint_<int> out[4], float& moduleSize) {
    if (binImage.IsEmpty() || binImage.Type() != CV_8UC1) return false;
    // Every pixel short of white is dark.
    const std::vector<DarkComponent> blobs = FindDarkComponents(binImage, 254, 8);
    // Too few marks carry no code; a page of specks is no symbol.
    if (blobs.size() < 20 || blobs.size() > 19999) return false;
    std::vector<cv::Point2f> centre;
    std::vector<int> extent;
    for (const DarkComponent& d : blobs) {
        const int w = d.width, h = d.height, a = d.area;
        // Compact blobs only: strokes and bars are no dots.
        if (a < 3 || std::max(w, h) > 3 * std::min(w, h) || 10 * a < 3 * w * h) continue;
        centre.emplace_back(static_cast<float>(static_cast<double>(d.sumX) / a),
                            static_cast<float>(static_cast<double>(d.sumY) / a));
        extent.push_back(std::max(w, h));
    }
    if (centre.size() < 20) return false;
    std::vector<int> sorted = extent;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float e = static_cast<float>(sorted[sorted.size() / 2]);
    // A slant may halve the far dots: sizes within three times the median are one kind.
    std::vector<cv::Point2f> dots;
    for (size_t i = 0; i < centre.size(); ++i)
        if (extent[i] * 3 >= e && extent[i] <= 3 * e) dots.push_back(centre[i]);
    const int count = static_cast<int>(dots.size());
    if (count < 20) return false;

    // Dots bucketed by cells of at least the given size; fn(a, b, distance) for the pairs in
    // touching cells. Cells are never so small that a large image makes millions of them.
    const float fewest = std::sqrt(static_cast<float>(binImage.Cols()) * binImage.Rows() / (4.0f * count));
    const auto pairs = [&](float reach, auto fn) {
        const float cell = std::max(reach, fewest);
        const int bw = static_cast<int>(binImage.Cols() / cell) + 1, bh = static_cast<int>(binImage.Rows() / cell) + 1;
        std::vector<std::vector<int>> buckets(static_cast<size_t>(bw) * bh);
        std::vector<int> home(dots.size());
        for (int i = 0; i < count; ++i) {
            const int bx = std::min(bw - 1, static_cast<int>(dots[i].x / cell));
            const int by = std::min(bh - 1, static_cast<int>(dots[i].y / cell));
            home[i] = by * bw + bx;
            buckets[static_cast<size_t>(home[i])].push_back(i);
        }
        for (int i = 0; i < count; ++i) {
            const int bx = home[i] % bw, by = home[i] / bw;
            for (int y = std::max(0, by - 1); y <= std::min(bh - 1, by + 1); ++y)
                for (int x = std::max(0, bx - 1); x <= std::min(bw - 1, bx + 1); ++x)
                    for (int j : buckets[static_cast<size_t>(y) * bw + x])
                        if (j > i) fn(i, j, std::hypot(dots[i].x - dots[j].x, dots[i].y - dots[j].y));
        }
    };
    std::vector<float> nearest(dots.size(), 1e9f);
    pairs(4.0f * std::max(1.0f, e), [&](int a, int b, float d) {
        nearest[a] = std::min(nearest[a], d);
        nearest[b] = std::min(nearest[b], d);
    });
    std::vector<float> found;
    for (float d : nearest)
        if (d < 1e9f) found.push_back(d);
    if (found.size() < 20) return false;
    std::nth_element(found.begin(), found.begin() + found.size() / 2, found.end());
    const float link = 2.5f * std::max(1.0f, found[found.size() / 2]);

    // Clusters of dots joined through links; the largest is taken for the symbol.
    std::vector<int> parent(dots.size());
    for (int i = 0; i < count; ++i) parent[i] = i;
    const auto root = [&](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    pairs(link, [&](int a, int b, float d) {
        if (d <= link) parent[root(a)] = root(b);
    });
    std::vector<int> size(dots.size(), 0);
    int largest = 0;
    for (int i = 0; i < count; ++i)
        if (++size[root(i)] > size[largest]) largest = root(i);
    if (size[largest] < 20) return false;
    std::vector<cv::Point2f> cluster;
    for (int i = 0; i < count; ++i)
        if (root(i) == largest) cluster.push_back(dots[i]);

    // The cluster's bounding rectangle, two pixels out so that its outer dots lie inside, seeds the
    // growth that fits the symbol's sides.
    cv::Point2f box[4];
    cv::minAreaRect(cluster).points(box);
    const cv::Point2f mid = (box[0] + box[1] + box[2] + box[3]) * 0.25f;
    VLPoint_<int> probe[4];
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f d = box[i] - mid;
        const float len = std::max(1.0f, std::hypot(d.x, d.y));
        probe[i] = VLPoint_<int>(static_cast<int>(std::lround(box[i].x + 2.0f * d.x / len)),
                                 static_cast<int>(std::lround(box[i].y + 2.0f * d.y / len)));
    }
    size_t seeds = 0, members = 0;
    // A symbol's dots are at most a module wide; wider blobs as close as their size are glyphs,
    // bars or modules of another code.
    return GrowFromDotsIn(binImage, probe, out, moduleSize, seeds, members) && e <= 1.2f * moduleSize;
}

}  // namespace qtx
}  // namespace velorin
