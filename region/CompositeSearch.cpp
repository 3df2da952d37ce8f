// The geometric search for the other component of a GS1 Composite symbol: a line walked away
// from the decoded symbol over the binary image finds the light gap and the partner's two
// borders; the partner is then confirmed by the lines or the gap beside it.
#include <algorithm>
#include <cmath>

#include "geometry/ContourLine.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "geometry/Quad.h"
#include "locate/ProbeLineRunStats.h"
#include "oned/OnedFormats.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int32_t kEan13 = 0x20, kEan8 = 0x40, kUpcA = 0x80, kUpcE = 0x100, kMicroPdf417 = 0x80000;

bool InsideImage(const VLMatrix& image, const VLPoint_<int>& p) {
    return p.x >= 0 && p.y >= 0 && p.x < image.Cols() && p.y < image.Rows();
}

// Modules across an EAN/UPC symbol, guards included.
int LinearModuleCount(int32_t format) {
    switch (format) {
        case kEan13:
        case kUpcA:
            return 95;
        case kEan8:
            return 67;
        case kUpcE:
            return 51;
        default:
            return 0;
    }
}

VLPoint_<int> Between(const VLPoint_<int>& a, const VLPoint_<int>& b, double t) {
    return VLPoint_<int>(RoundHalfAway(a.x + t * (b.x - a.x)), RoundHalfAway(a.y + t * (b.y - a.y)));
}

// Share of the points along s where the pixel on s or one of its two neighbours across s is
// dark. A thresholded bar two modules wide has ragged edges: no single line of pixels along it
// stays dark, while the band three pixels wide does.
float DarkBandRatio(const VLMatrix& image, const VL_LineSegmentEnhanced& s) {
    std::vector<VLPoint_<int>> points;
    s.GetPixelPoints(points, 0, 1, -1);
    if (points.empty()) return 0.0f;
    const float length = std::max(1.0f, s.GetLength());
    const int nx = RoundHalfAway(-(s.end.y - s.start.y) / length), ny = RoundHalfAway((s.end.x - s.start.x) / length);
    int dark = 0;
    for (const VLPoint_<int>& p : points) {
        for (int k = -1; k <= 1; ++k) {
            const VLPoint_<int> q(p.x + k * nx, p.y + k * ny);
            if (InsideImage(image, q) && image.Ptr(q.y)[q.x] == 0) {
                ++dark;
                break;
            }
        }
    }
    return static_cast<float>(dark) / static_cast<float>(points.size());
}

}  // namespace

VL_BinaryImageProbeLine CompositeProbeLine(const VLMatrix* image, const VLPoint_<int>& a, const VLPoint_<int>& b,
                                           int runLimit) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = a;
    p.end = b;
    p.runLimit = runLimit;
    return VL_BinaryImageProbeLine(p, 0);
}

bool QtxImgROI::WalkToComponent(const VL_Quad& q, VL_Quad& out, bool above, int step) {
    const VLMatrix* image = m_binaryImage.Get();
    if (!image || step < 1) return false;
    VL_LineSegmentEnhanced s = above ? q.edges[0] : q.edges[2];
    s.Extend(0, static_cast<float>(step), false);
    s.Extend(1, static_cast<float>(step), false);
    int c = step, moves = 0;
    bool gap = false, started = false, reduced = false, haveNear = false;
    VL_LineSegmentEnhanced nearBorder;
    while (moves < 20) {
        const VL_LineSegmentEnhanced before = s;
        s.Shift(3, c);
        if (!InsideImage(*image, s.start) || !InsideImage(*image, s.end)) {
            bool inside = false;
            if (c - step > 0) {
                s.Shift(1, c - step);
                inside = InsideImage(*image, s.start) && InsideImage(*image, s.end);
            }
            if (!inside) {
                // A component printed up to the image's edge has no far border inside the image:
                // once its near border is known, the last line inside stands for the far one.
                if (!haveNear) return false;
                const VLPoint_<int> corners[4] = {before.start, before.end, nearBorder.end, nearBorder.start};
                out = VL_Quad(corners);
                return true;
            }
            reduced = true;
            c = step;
        }
        const float x = GetLinePixelValueRatio(*image, s, 0, false, 0);
        ++moves;
        if (x > 0.01f && x < 0.1f) {
            gap = true;
            if (!reduced && !started && c < 3 * step) c += step;
            continue;
        }
        if (!gap) continue;
        const bool nearKnown = haveNear;
        if (x > 0.35f && !nearKnown) {
            if (!started) {
                started = true;
                s = before;
                c = step;
            } else {
                nearBorder = s;
                haveNear = true;
                if (!reduced) c = 3 * step;
                moves = 0;
                started = false;
            }
        }
        if (x < 0.15f && nearKnown) {
            if (!started) {
                started = true;
                s = before;
                c = step;
            } else {
                const VLPoint_<int> corners[4] = {before.start, before.end, nearBorder.end, nearBorder.start};
                out = VL_Quad(corners);
                return true;
            }
        }
    }
    return false;
}

bool QtxImgROI::ReachComponentAbove(const VL_Quad& q, VL_Quad& out, int step) {
    const VLMatrix* image = m_binaryImage.Get();
    if (!image || step < 1) return false;
    const VL_LineSegmentEnhanced bottom = q.edges[0];
    VL_LineSegmentEnhanced s = bottom;
    // Past the separator row, then up the component's rows to the first light line.
    for (int moved = 0; moved < 200 * step; moved += step) {
        s.Shift(3, step);
        if (!InsideImage(*image, s.start) || !InsideImage(*image, s.end)) return false;
        const float x = GetLinePixelValueRatio(*image, s, 0, false, 0);
        if (x > 0.05f || moved < 2 * step) continue;
        if (moved < 4 * step) return false;
        const VLPoint_<int> corners[4] = {s.start, s.end, bottom.end, bottom.start};
        out = VL_Quad(corners);
        return true;
    }
    return false;
}

bool QtxImgROI::HasLineAlongSegment(const VL_LineSegmentEnhanced& s, float ratio) {
    const VLMatrix* image = m_binaryImage.Get();
    const bool lines = m_contourLines && m_contourLines->Size() > 0;
    if (!image || (!m_contoursClassified && !lines)) return false;
    if (!InsideImage(*image, s.start) || !InsideImage(*image, s.end)) return false;
    const float length = s.GetLength();
    if (length < 2.0f) return false;
    // A line of the region that starts near the segment's start and reaches along it past the
    // share of the segment the component takes.
    const float need = std::max(0.0f, 1.0f - std::min(ratio, 1.0f)) * length;
    if (lines) {
        for (size_t i = 0; i < m_contourLines->Size(); ++i) {
            const VL_ContourLine& l = (*m_contourLines)[i];
            if (std::fabs(s.GetSignedDistance(l.start)) > 3.0f || std::fabs(s.GetSignedDistance(l.end)) > 3.0f)
                continue;
            const float ux = static_cast<float>(s.end.x - s.start.x) / length,
                        uy = static_cast<float>(s.end.y - s.start.y) / length;
            const float a = (l.start.x - s.start.x) * ux + (l.start.y - s.start.y) * uy;
            const float b = (l.end.x - s.start.x) * ux + (l.end.y - s.start.y) * uy;
            if (std::min(a, b) <= 0.15f * length && std::max(a, b) >= need) return true;
        }
    }
    if (!m_contoursClassified) return false;
    // The bar edge itself: dark along most of the segment.
    if (DarkBandRatio(*image, s) >= 0.7f) return true;
    return HasContourAlongSegment(s, ratio);
}

bool QtxImgROI::HasContourAlongSegment(const VL_LineSegmentEnhanced& s, float ratio) {
    // A classified contour that runs from the segment's start into the cells its far part crosses
    // and fills most of the cells the segment crosses: a guard bar that thresholding thinned to a
    // pixel at the middle row sets the segment beside it, where no line of pixels stays dark.
    BuildContourSpatialIndex();
    if (!m_contourIndex || m_contourIndex->IsInvalid()) return false;
    std::vector<VLPoint_<int>> cells;
    m_contourIndex->GetCellsOnSegment(cells, s, 0);
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&](const VLPoint_<int>& c) { return !m_contourIndex->IsInside(0, c.y, c.x); }),
                cells.end());
    const int n = static_cast<int>(cells.size());
    if (n < 2) return false;
    const int k = std::max(0, static_cast<int>(n * ratio + 0.15f - 1.0f));
    const int f = n - 1 - k > 0 ? n - 1 - k : 1;
    if (n <= f) return false;
    const std::vector<int32_t>& first = m_contourIndex->Cell(cells[0].y, cells[0].x).items;
    std::vector<int32_t> shared;
    for (int i = n - 1; i >= f && shared.empty(); --i) {
        for (int32_t id : m_contourIndex->Cell(cells[static_cast<size_t>(i)].y, cells[static_cast<size_t>(i)].x).items)
            if (std::find(first.begin(), first.end(), id) != first.end() &&
                std::find(shared.begin(), shared.end(), id) == shared.end())
                shared.push_back(id);
    }
    int most = 0;
    for (int32_t id : shared) {
        int count = 0;
        for (const VLPoint_<int>& c : cells) {
            const std::vector<int32_t>& items = m_contourIndex->Cell(c.y, c.x).items;
            if (std::find(items.begin(), items.end(), id) != items.end()) ++count;
        }
        most = std::max(most, count);
    }
    return static_cast<float>(most) >= 0.7f * static_cast<float>(n);
}

bool QtxImgROI::CheckComponentGap(const VL_LineSegmentEnhanced& s1, const VL_LineSegmentEnhanced& s2,
                                  const VL_Quad& component, const VL_Quad& linear, int m) {
    VLPoint_<int> z[4];
    if (VL_LineSegmentEnhanced::GetIntersection(s2, component.edges[2], z[0]) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(s1, component.edges[2], z[1]) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(s1, linear.edges[0], z[2]) >= 4 ||
        VL_LineSegmentEnhanced::GetIntersection(s2, linear.edges[0], z[3]) >= 4)
        return false;
    VL_Quad gap(z);
    gap.ShiftEdge(1, true, m);
    gap.ShiftEdge(3, true, m);
    gap.Refresh();
    for (double g : {0.2, 0.8}) {
        const VL_BinaryImageProbeLine line =
            CompositeProbeLine(m_binaryImage.Get(), Between(gap.corners[0], gap.corners[3], g),
                               Between(gap.corners[1], gap.corners[2], g), INT32_MAX);
        int dark = 0;
        for (const ProbeLineRun& r : line.runs) {
            if (r.colour != 0) continue;
            if (++dark > 2 || r.length >= 3 * m) return false;
        }
        if (dark != 2) return false;
    }
    return true;
}

bool QtxImgROI::HasDistinctRows(const QTX_CodeArea& n) {
    const VLMatrix* image = m_binaryImage.Get();
    if (!image) return false;
    std::vector<VL_BinaryImageProbeLine> lines;
    for (double t : {0.25, 0.5, 0.75}) {
        lines.push_back(CompositeProbeLine(image, Between(n.corners[0], n.corners[3], t),
                                           Between(n.corners[1], n.corners[2], t), INT32_MAX));
        if (lines.back().runs.size() < 20) return false;
        lines.back().NormalizeRuns(false);
    }
    // A plain 1D code gives three alike lines. Only all three alike refuse the area: the rows of a
    // component a few modules high are only a few pixels high, two quarter lines can meet one row,
    // and neighbouring rows that share their row indicators are alike on their own.
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        const std::vector<ProbeLineRun>& a = lines[static_cast<size_t>(p[0])].runs;
        const std::vector<ProbeLineRun>& b = lines[static_cast<size_t>(p[1])].runs;
        std::vector<ProbeLineRun> sorted(a);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const ProbeLineRun& x, const ProbeLineRun& y) { return x.length > y.length; });
        if (VL_BinaryImageProbeLine::GetRunMatchScore(a, b, sorted, 2, false, 0.4f, 0.2f) <= 50) return true;
    }
    return false;
}

bool QtxImgROI::FindCompositeComponentArea(const zxing::Result& r, QTX_CodeArea& n) {
    const int32_t format = r.GetBarcodeFormat();
    const bool upcEan = format == kEan13 || format == kEan8 || format == kUpcA || format == kUpcE;
    if (!upcEan && format != kMicroPdf417) return false;
    const bool lines = m_contourLines && m_contourLines->Size() > 0;
    if (!m_contoursClassified && !lines && format != kMicroPdf417 && m_localizationMode != 16) return false;
    const zxing::ResultPointList& points = r.GetResultPoints();
    if (points.size() < 4 || !m_binaryImage) return false;
    // The result's points are in the decoded image; the walk runs in the region's binary image.
    const int scale = std::max(1, m_scale);
    VLPoint_<int> p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = VLPoint_<int>(static_cast<int>(points[static_cast<size_t>(i)]->GetX()) / scale,
                             static_cast<int>(points[static_cast<size_t>(i)]->GetY()) / scale);
    const VL_Quad q(p);
    int m = std::max(1, r.GetModuleSize());
    // Noise eats into the spaces a line reader measures the module from; the walk would then step
    // too short to pass the bars' upper ends. The symbol's width holds a fixed count of modules.
    if (const int count = LinearModuleCount(format))
        m = std::max(m, RoundHalfAway(q.edges[0].GetLength() / count));
    VL_Quad out;
    if (format == kMicroPdf417) {
        if (!WalkToComponent(q, out, false, m)) return false;
        n.SetCorners(out.corners);
        n.formatContainer.locatedFormatGroup = 1;
        n.IsCompositeLinear = true;
        n.moduleSize = static_cast<float>(m);
        return true;
    }
    if (!WalkToComponent(q, out, true, m)) return false;
    // Light margins of the linear symbol along its middle row.
    const VL_BinaryImageProbeLine middle =
        CompositeProbeLine(m_binaryImage.Get(), q.edges[3].GetMidPoint(), q.edges[1].GetMidPoint(), 200);
    auto margin = [&](bool fromStart) {
        int sum = 0;
        const size_t k = middle.runs.size();
        for (size_t i = 0; i < k; ++i) {
            const ProbeLineRun& run = middle.runs[fromStart ? i : k - 1 - i];
            if (run.colour != 0) {
                sum += run.length;
                continue;
            }
            const int w = run.length;
            if (sum == 0 && w != 1) return w / 2;
            return sum + 1 + (w == 1 ? 1 : 0);
        }
        return sum;
    };
    const int left = margin(true), right = margin(false);
    VL_LineSegmentEnhanced s1(q.corners[2], q.corners[1]), s2(q.corners[3], q.corners[0]);
    s1.Shift(3, right);
    s2.Shift(1, left);
    const VL_LineSegmentEnhanced out0(out.corners[0], out.corners[1]);
    const VLPoint_<int> a = out0.GetMidPoint(), b = q.edges[0].GetMidPoint();
    const float e = std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
    for (VL_LineSegmentEnhanced* s : {&s1, &s2}) {
        s->Extend(0, -0.05f, true);
        s->Extend(1, e, false);
    }
    const float h = 0.5f * (out.edges[1].GetLength() + out.edges[3].GetLength());
    bool accepted = HasLineAlongSegment(s1, h / std::max(1.0f, s1.GetLength())) ||
                    HasLineAlongSegment(s2, h / std::max(1.0f, s2.GetLength()));
    if (!accepted)
        accepted = m_localizationMode == 16 && !m_contoursClassified && !lines && CheckComponentGap(s1, s2, out, q, m);
    if (!accepted) return false;
    n.SetCorners(out.corners);
    n.formatContainer.locatedFormatGroup = 128;
    n.pdf417Flag = 1;
    n.moduleSize = static_cast<float>(m);
    n.compositeColumnCount = CompositeComponentColumns(format);
    return true;
}

}  // namespace qtx
}  // namespace velorin
