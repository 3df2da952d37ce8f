// Corners of a code read from element-width lists: the line record's long
// edges, shortened by the rows' margins and moved outward while they still
// cross the same bars.
#include <algorithm>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

namespace {

int Nearest(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

std::vector<ProbeLineRun> ProbeAlong(const VLMatrix* image, const VL_LineSegmentEnhanced& line) {
    BinaryProbeLineParams params;
    params.image = image;
    params.start = line.start;
    params.end = line.end;
    VL_BinaryImageProbeLine probe(params, 0);
    return probe.runs;
}

// Cuts a pixels from the start end and b pixels from the other end of the segment.
void Shorten(VL_LineSegmentEnhanced& line, double a, double b) {
    const double length = line.GetLength();
    if (length <= 0.0) return;
    const double ux = (line.end.x - line.start.x) / length, uy = (line.end.y - line.start.y) / length;
    const VLPoint_<int> s(Nearest(line.start.x + ux * a), Nearest(line.start.y + uy * a));
    const VLPoint_<int> e(Nearest(line.end.x - ux * b), Nearest(line.end.y - uy * b));
    line = VL_LineSegmentEnhanced(s, e);
}

}  // namespace

void QTXOnedDecoderBase::LocateCornersAlongRecord(bool reversed, int corners[4][2]) {
    const QTX_CodeArea& area = *deblurRecord;
    // Margins: the mean pixel length left before the start unit and after the stop unit.
    double left = 0.0, right = 0.0;
    int leftRows = 0, rightRows = 0;
    for (const VLRef<QTXOnedRowDecoder>& ref : workingRows) {
        const QTXOnedRowDecoder& r = *ref;
        const int n = static_cast<int>(r.runs.size());
        if (r.startMatched && IsUnitId(r.startUnit)) {
            long sum = 0;
            for (int i = 0; i < std::min(Unit(r.startUnit).firstRun, n); ++i) sum += r.runs[static_cast<size_t>(i)].length;
            left += static_cast<double>(sum);
            ++leftRows;
        }
        if (r.stopMatched && IsUnitId(r.stopUnit)) {
            long sum = 0;
            for (int i = std::max(Unit(r.stopUnit).lastRun + 1, 0); i < n; ++i) sum += r.runs[static_cast<size_t>(i)].length;
            right += static_cast<double>(sum);
            ++rightRows;
        }
    }
    if (leftRows > 0) left /= leftRows;
    if (rightRows > 0) right /= rightRows;
    VL_LineSegmentEnhanced edge0(area.corners[0], area.corners[1]);
    VL_LineSegmentEnhanced edge2(area.corners[2], area.corners[3]);
    // Edge 0 runs start to stop, edge 2 stop to start; reversed swaps the sides.
    const double startCut = reversed ? right : left, stopCut = reversed ? left : right;
    Shorten(edge0, startCut, stopCut);
    Shorten(edge2, stopCut, startCut);
    const int h = Nearest(std::fabs(edge0.GetSignedDistance(edge2.GetMidPoint())));
    const int s = Nearest(0.05 * h);
    const int minimumStep = std::min(s, 2);
    int out[4][2];
    if (s == 0) {
        const VLPoint_<int> xs[4] = {edge0.start, edge0.end, edge2.start, edge2.end};
        for (int k = 0; k < 4; ++k) out[k][0] = xs[k].x, out[k][1] = area.corners[k].y;
    } else {
        const VLMatrix* image = alternativeImage ? alternativeImage : GetBinaryImage();
        for (VL_LineSegmentEnhanced* edge : {&edge0, &edge2}) {
            if (!image || image->IsEmpty()) break;
            const std::vector<ProbeLineRun> reference = ProbeAlong(image, *edge);
            int step = Nearest(0.4 * h);
            // Each halving ends the search at the latest when the step reaches 0.
            while (step >= minimumStep && step > 0) {
                if (IsStopRequested()) break;
                edge->Shift(3, step);
                const std::vector<ProbeLineRun> moved = ProbeAlong(image, *edge);
                if (VL_BinaryImageProbeLine::GetRunMatchScore(reference, moved, reference, 2, false, 0.25f, 0.2f) <= 74) {
                    edge->Shift(3, -step);
                    step /= 2;
                }
            }
        }
        const VLPoint_<int> ends[4] = {edge0.start, edge0.end, edge2.start, edge2.end};
        for (int k = 0; k < 4; ++k) out[k][0] = ends[k].x, out[k][1] = ends[k].y;
    }
    for (int k = 0; k < 4; ++k) {
        const int from = reversed ? (k + 2) % 4 : k;
        corners[k][0] = out[from][0];
        corners[k][1] = out[from][1];
    }
}

}  // namespace qtx
}  // namespace velorin
