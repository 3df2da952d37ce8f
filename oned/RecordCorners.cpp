// Corners found by moving probe lines outward while they still cross the same
// bars: the line record's long edges for a code read from element-width lists,
// and the outermost rows that hold the code's finder values.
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
    // Positions and widths in ten-thousandths of the line, as the run match compares them.
    probe.NormalizeRuns(false);
    return std::move(probe.runs);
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

// Tilt of a nearly level or nearly upside-down area edge angle, and whether
// the code lies flipped.
void EdgeTilt(int a, int* tilt, bool* flipped) {
    *tilt = 0;
    *flipped = false;
    if (a >= 182 && a <= 184) {
        *tilt = a - 180;
        *flipped = true;
    } else if ((a >= 2 && a <= 5) || a == 185) {
        *tilt = a;
    } else if (a >= 356 && a <= 358) {
        *tilt = a - 360;
    } else if ((a >= 175 && a <= 178) || a == 355) {
        *tilt = a - 180;
        *flipped = true;
    }
}

// Moves the line by step in the direction while a probe along it matches a
// probe along the line where it started, halving the step on a mismatch; once
// the step is 1 or less a non-zero tilt turns the line once about its middle
// and the search goes on with four times the step.
void MoveWhileRunsMatch(const VLMatrix* image, VL_LineSegmentEnhanced& line, int direction, int firstStep, int tilt) {
    const std::vector<ProbeLineRun> reference = ProbeAlong(image, line);
    bool turned = false;
    int step = firstStep;
    for (int guard = 0; guard < 256; ++guard) {
        if (step <= 1) {
            if (tilt == 0 || turned) break;
            line.RotateAroundPoint(line.GetMidPoint(), tilt);
            turned = true;
            step *= 4;
            if (step <= 1) break;
        }
        line.Shift(direction, step);
        const std::vector<ProbeLineRun> moved = ProbeAlong(image, line);
        if (VL_BinaryImageProbeLine::GetRunMatchScore(reference, moved, reference, 2, false, 0.25f, 0.2f) <= 74) {
            line.Shift(direction, -step);
            step /= 2;
        }
    }
}

}  // namespace

void QTXOnedDecoderBase::LocateCodeCornersByEdgeRows(bool reversed, int corners[4][2]) {
    const QTX_CodeArea* area = useAlternativeImage && deblurRecord ? deblurRecord : codeArea;
    for (int k = 0; k < 4; ++k) {
        corners[k][0] = area ? area->corners[k].x : 0;
        corners[k][1] = area ? area->corners[k].y : 0;
    }
    if (!area) return;
    // The finder values the outermost rows must show at their ends.
    auto valueOf = [&](int id) { return Unit(id).candidates[0].value; };
    auto isFinder = [&](int id) { return Unit(id).candidates[0].elementCount == 5; };
    int first = -1, last = -1;
    if (unitSequence.size() == 3) {
        first = valueOf(unitSequence[0]);
        last = valueOf(unitSequence[2]);
    } else {
        for (int id : unitSequence)
            if (isFinder(id)) {
                first = valueOf(id);
                break;
            }
    }
    for (auto it = unitSequence.rbegin(); it != unitSequence.rend(); ++it)
        if (isFinder(*it)) {
            last = valueOf(*it);
            break;
        }
    const VL_LineSegmentEnhanced edge0(area->corners[0], area->corners[1]);
    int a = ((edge0.GetDirectionAngle() % 360) + 360) % 360;
    if (a == 0) a = ((VL_LineSegmentEnhanced(area->corners[3], area->corners[2]).GetDirectionAngle() % 360) + 360) % 360;
    int tilt = 0;
    bool flipped = false;
    EdgeTilt(a, &tilt, &flipped);
    const bool anyEnds = (formatBits & 0x16000) != 0;
    auto qualifies = [&](const QTXOnedRowDecoder& r) {
        if (!IsUnitId(r.startUnit) || !IsUnitId(r.stopUnit)) return false;
        return anyEnds || (valueOf(r.startUnit) == first && valueOf(r.stopUnit) == last);
    };
    const QTXOnedRowDecoder* top = nullptr;
    const QTXOnedRowDecoder* bottom = nullptr;
    for (const VLRef<QTXOnedRowDecoder>& r : rowsByPosition)
        if (qualifies(*r)) {
            if (!top) top = r.Get();
            bottom = r.Get();
        }
    if (!top) return;
    const VLMatrix* image = useAlternativeImage && alternativeImage ? alternativeImage : GetBinaryImage();
    if (!image || image->IsEmpty()) return;
    const VL_LineSegmentEnhanced edge3(area->corners[3], area->corners[0]);
    const int step = Nearest(0.4 * Nearest(std::fabs(edge0.GetSignedDistance(edge3.GetMidPoint()))));
    VL_LineSegmentEnhanced topLine(VLPoint_<int>(top->startPoint[0], top->startPoint[1]),
                                   VLPoint_<int>(top->endPoint[0], top->endPoint[1]));
    MoveWhileRunsMatch(image, topLine, reversed ? 1 : 3, step, tilt);
    const VL_LineSegmentEnhanced edge1(area->corners[1], area->corners[2]);
    VLPoint_<int> t1, t3;
    VL_LineSegmentEnhanced::GetIntersection(topLine, edge1, t1);
    VL_LineSegmentEnhanced::GetIntersection(topLine, edge3, t3);
    const bool straight = !flipped && (a < 179 || a > 181);
    // Slots of T1, T3, B1, B3 among the output corners.
    static const int kOrder[2][2][4] = {{{1, 0, 2, 3}, {0, 1, 3, 2}}, {{3, 2, 0, 1}, {2, 3, 1, 0}}};
    const int* order = kOrder[reversed ? 1 : 0][straight ? 0 : 1];
    auto put = [&](int slot, const VLPoint_<int>& p) {
        corners[slot][0] = p.x;
        corners[slot][1] = p.y;
    };
    put(order[0], t1);
    put(order[1], t3);
    const int n = bottom->RunCount();
    const int f = Unit(bottom->startUnit).firstRun, l = Unit(bottom->stopUnit).lastRun;
    if (f < 0 || f >= n || l < 0 || l >= n) return;
    const ProbeLineRun& fr = bottom->runs[static_cast<size_t>(f)];
    const ProbeLineRun& lr = bottom->runs[static_cast<size_t>(l)];
    VL_LineSegmentEnhanced bottomLine(VLPoint_<int>(fr.firstX, fr.firstY), VLPoint_<int>(lr.firstX, lr.firstY));
    MoveWhileRunsMatch(image, bottomLine, reversed ? 3 : 1, step, tilt);
    VLPoint_<int> b1, b3;
    VL_LineSegmentEnhanced::GetIntersection(bottomLine, edge1, b1);
    VL_LineSegmentEnhanced::GetIntersection(bottomLine, edge3, b3);
    put(order[2], b1);
    put(order[3], b3);
}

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
