// PDF417 from single scan rows: a start or stop pattern seen on one row is looked for again on
// rows above and below, the band of rows becomes an area around the pattern, and the wide bar
// beside it and the quiet zone beyond it are checked.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/ProbeLine.h"
#include "scan/BridgedRow.h"
#include "scan/DirectScanLocators.h"

namespace velorin {
namespace qtx {

namespace {

// Element widths in modules in scan order, rows for kinds 2..5.
const int kPatternModules[4][8] = {
    {8, 1, 1, 1, 1, 1, 1, 3},
    {7, 1, 1, 3, 1, 1, 1, 2},
    {3, 1, 1, 1, 1, 1, 1, 8},
    {2, 1, 1, 1, 3, 1, 1, 7},
};

constexpr float kWidestMin = 0.3567647f;
constexpr float kWidestMax = 0.5255882f;

bool IsStartKind(int kind) { return kind == kPdf417Start || kind == kPdf417StartReversed; }
bool IsReversedKind(int kind) { return kind == kPdf417StartReversed || kind == kPdf417StopReversed; }

struct RowWindow {
    int row = 0;
    int start = 0;
    int end = 0;
};

// Length of a first run from its first to its last pixel.
float FirstRunWidth(const ProbeLineRun& r) {
    return std::hypot(static_cast<float>(r.lastX - r.firstX), static_cast<float>(r.lastY - r.firstY)) + 1.0f;
}

}  // namespace

float QTXPDF417DirectScanLocator::ScoreStartStopPattern(const int ring[8], int sum, int first, int kind) {
    if (kind < kPdf417Start || kind > kPdf417StopReversed || sum <= 0) return 0.0f;
    const float module = sum / 17.0f;
    float total = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const float q = ring[(first + k) & 7] / (kPatternModules[kind - 2][k] * module);
        if (q > 0.0f) total += std::min(q, 1.0f / q);
    }
    return total / 8.0f;
}

void QTXPDF417DirectScanLocator::ClassifyStartStop(const int ring[8], int first, int sum, bool reversed,
                                                   float widestRatio, int& kind) {
    const int S = reversed ? kPdf417StartReversed : kPdf417Start;
    const int P = reversed ? kPdf417StopReversed : kPdf417Stop;
    const float Y = widestRatio;
    // The stop wins a tie: its wide bar is the one a start's wide bar is mistaken for.
    auto larger = [&](float start, float stop) {
        if (std::max(start, stop) >= 0.65f) kind = start > stop ? S : P;
    };
    if (std::fabs(Y - 7.0f / 17.0f) > std::fabs(Y - 8.0f / 17.0f)) {
        const float start = ScoreStartStopPattern(ring, sum, first, S);
        if (Y < 0.46676472f && start < 0.9f) {
            const float stop = ScoreStartStopPattern(ring, sum, first, P);
            if (stop >= 0.9f) kind = P;
            else larger(start, stop);
        } else if (start >= 0.65f) {
            kind = S;
        }
    } else {
        const float stop = ScoreStartStopPattern(ring, sum, first, P);
        if (Y > 0.41558823f && stop < 0.9f) {
            const float start = ScoreStartStopPattern(ring, sum, first, S);
            if (start >= 0.9f) kind = S;
            else larger(start, stop);
        } else if (stop >= 0.65f) {
            kind = P;
        }
    }
}

int QTXPDF417DirectScanLocator::FindPatternOnRow(int row, int left, int right, int window[2], int firstColour,
                                                 int wideWidth) const {
    const VLMatrix* image = Binary();
    if (!image || row < 0 || row >= image->Rows()) return kPdf417None;
    const int cols = image->Cols();
    const bool leftInside = left >= 0, rightInside = right <= cols - 1;
    left = std::max(left, 0);
    right = std::min(right, cols - 1);
    if (left > right) return kPdf417None;
    const uint8_t* p = image->Ptr<uint8_t>(row);
    const int kind = FindPatternInPixels(p, left, right, leftInside, rightInside, window, firstColour, wideWidth);
    if (kind != kPdf417None) return kind;
    // Noise flecks in the flat wide bar split it: the row is read again with them bridged.
    std::vector<uint8_t> bridged;
    if (!BridgeRowFlecks(*image, row, left, right, bridged)) return kPdf417None;
    return FindPatternInPixels(bridged.data(), left, right, leftInside, rightInside, window, firstColour, wideWidth);
}

int QTXPDF417DirectScanLocator::FindPatternInPixels(const uint8_t* p, int left, int right, bool leftInside,
                                                    bool rightInside, int window[2], int firstColour,
                                                    int wideWidth) {
    int x = left;
    // A run cut by the window's edge has no true width.
    if (leftInside) {
        const uint8_t c = p[x];
        ++x;
        while (x <= right && p[x] == c) ++x;
    }
    int end = right;
    if (rightInside) {
        const uint8_t c = p[end];
        while (end >= x && p[end] == c) --end;
    }
    while (x <= end && p[x] != firstColour) ++x;

    int ring[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int starts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int count = 0;
    while (x <= end) {
        const uint8_t c = p[x];
        const int s = x;
        while (x <= end && p[x] == c) ++x;
        const int slot = count & 7;
        ring[slot] = x - s;
        starts[slot] = s;
        ++count;
        if (count < 8) continue;
        const int first = count & 7;  // the oldest of the eight
        int total = 0, widest = 0;
        for (int k = 0; k < 8; ++k) {
            const int w = ring[(first + k) & 7];
            total += w;
            if (w >= ring[(first + widest) & 7]) widest = k;
        }
        if (widest != 0 && widest != 7) continue;
        const int n = ring[(first + widest) & 7];
        if (n < 0.8f * wideWidth || n > 1.2f * wideWidth) continue;
        const float ratio = static_cast<float>(n) / total;
        if (!(ratio > kWidestMin && ratio < kWidestMax)) continue;
        int kind = kPdf417None;
        ClassifyStartStop(ring, first, total, widest != 0, ratio, kind);
        if (kind == kPdf417None) continue;
        const int groupStart = starts[first], groupEnd = x - 1;
        window[0] = IsReversedKind(kind) ? groupStart : groupStart + ring[first];
        window[1] = IsReversedKind(kind) ? groupEnd - ring[(first + 7) & 7] : groupEnd;
        return kind;
    }
    return kPdf417None;
}

bool QTXPDF417DirectScanLocator::LocateFromHit(int kind, int row, int startX, int endX, int wideWidth) {
    if (kind < kPdf417Start || kind > kPdf417StopReversed || !Binary()) return false;
    const int t = endX - startX + 1;
    const int H = static_cast<int>(std::max(6.0f, 0.15f * t));
    const int R = static_cast<int>(0.4f * t);
    const int margin = static_cast<int>(std::max(0.2f * t, 2.0f));
    const int colour = IsReversedKind(kind) ? 255 : 0;

    // Every probe window reaches over the wide element and into the quiet zone beside it.
    auto stretch = [kind](RowWindow& w) {
        const int width = w.end - w.start + 1;
        switch (kind) {
            case kPdf417Start: w.start -= static_cast<int>(0.89f * width); break;
            case kPdf417Stop: w.start -= static_cast<int>(0.7f * width); break;
            case kPdf417StartReversed: w.end += static_cast<int>(0.89f * width); break;
            default: w.end += static_cast<int>(0.7f * width); break;
        }
    };
    // anyKind: band growth takes either pattern; the band's first rows must repeat the hit's.
    auto probe = [&](int y, int start, int end, bool widen, bool anyKind, RowWindow& found) {
        RowWindow w{y, start, end};
        stretch(w);
        if (widen) {
            w.start -= margin;
            w.end += margin;
        }
        int window[2] = {0, 0};
        const int k = FindPatternOnRow(y, w.start, w.end, window, colour, wideWidth);
        if (k == kPdf417None || (!anyKind && k != kind)) return false;
        found = RowWindow{y, window[0], window[1]};
        return true;
    };

    const RowWindow hit{row, startX, endX};
    RowWindow top, bottom, T, B;
    if (probe(row - H, startX - R, endX + R, false, false, T)) {
        RowWindow found;
        if (probe(row + H, 2 * startX - T.start, 2 * endX - T.end, true, false, found)) {
            top = T;
            bottom = found;
        } else if (probe(static_cast<int>(row - 1.5f * H), static_cast<int>(T.start + 0.5f * (T.start - startX)),
                         static_cast<int>(T.end + 0.5f * (T.end - endX)), true, false, found) ||
                   probe(static_cast<int>(row - 0.5f * H), (startX + T.start) >> 1, (endX + T.end) >> 1, true, false,
                         found)) {
            top = found;
            bottom = hit;
        } else {
            return false;
        }
    } else {
        if (!probe(row + H, startX - R, endX + R, false, false, B)) return false;
        RowWindow found;
        if (!probe(static_cast<int>(row + 1.5f * H), static_cast<int>(B.start - 0.5f * (startX - B.start)),
                   static_cast<int>(B.end - 0.5f * (endX - B.end)), true, false, found) &&
            !probe(static_cast<int>(row + 0.5f * H), (B.start + startX) >> 1, (B.end + endX) >> 1, true, false,
                   found))
            return false;
        top = hit;
        bottom = found;
    }

    const int span = bottom.row - top.row;
    if (span <= 0) return false;
    const int dStart = top.start - bottom.start, dEnd = top.end - bottom.end;
    for (int direction = -1; direction <= 1; direction += 2) {
        RowWindow& edge = direction < 0 ? top : bottom;
        RowWindow next;
        while (probe(edge.row + direction * span, edge.start - direction * dStart, edge.end - direction * dEnd, true,
                     true, next))
            edge = next;
    }

    m_currentArea = NewArea();
    QTX_CodeArea& area = *m_currentArea;
    const VLPoint_<int> corners[4] = {VLPoint_<int>(top.start - 1, top.row), VLPoint_<int>(top.end + 1, top.row),
                                      VLPoint_<int>(bottom.end + 1, bottom.row),
                                      VLPoint_<int>(bottom.start - 1, bottom.row)};
    area.SetCorners(corners);
    area.barOrientation = 1;
    area.localisationMode = 16;
    area.formatContainer.locatedFormatGroup |= LFG_PDF417;

    FitBarEndEdges(area, nullptr, std::max(4, (bottom.row - top.row) >> 2));
    if (!CheckSidePatterns(area, kind)) return false;
    area.moduleSize = (area.edges[0].GetLength() + area.edges[2].GetLength()) / 34.0f;
    area.angle = area.GetAcrossAngle();
    if (!CheckOuterSide(area, kind)) return false;
    return AcceptCurrentArea();
}

bool QTXPDF417DirectScanLocator::CheckSidePatterns(QTX_CodeArea& area, int kind) const {
    const float d = (area.edges[0].GetLength() + area.edges[2].GetLength()) / 2.0f;
    // Out of the area's left side.
    const int c = VL_LineSegmentEnhanced(area.edges[1].GetMidPoint(), area.edges[3].GetMidPoint()).GetDirectionAngle() %
                  360;
    const bool start = IsStartKind(kind), reversed = IsReversedKind(kind);
    const int side = reversed ? 1 : 3;
    const int angle = reversed ? c - 180 : c;
    // The wide bar: 8 of the 9 modules inside for a start pattern, 7 of 10 for a stop pattern.
    if (!SnapSideToWideBar(area, side, static_cast<int>((start ? 1.0f : 0.8f) * d + 0.5f), angle,
                           (start ? 0.89f : 0.7f) * d))
        return false;
    if (start) return true;
    // A stop pattern ends in a one-module bar on the other side.
    return SnapSideToWideBar(area, reversed ? 3 : 1, static_cast<int>(0.25f * d + 0.5f), reversed ? c : c - 180,
                             0.1f * d);
}

bool QTXPDF417DirectScanLocator::SnapSideToWideBar(QTX_CodeArea& area, int side, int distance, int angle,
                                                   float expectedWidth) const {
    const VLMatrix* image = Binary();
    if (!image || side < 0 || side > 3) return false;
    const VL_LineSegmentEnhanced edge(area.edges[side].start, area.edges[side].end);
    VL_LineSegmentEnhanced moved(edge);
    moved.TranslateByAngle(angle, distance);
    const int along = edge.GetDirectionAngle();
    const int g = static_cast<int>(0.25f * edge.GetLength() + 0.5f);

    // k 0 crosses the pattern a quarter in from the side's start, k 1 from its end.
    auto sample = [&](int k, int shift, int runMode, ProbeLineRun& firstRun) {
        VL_LineSegmentEnhanced line(k == 0 ? edge.start : edge.end, k == 0 ? moved.start : moved.end);
        line.TranslateByAngle(k == 0 ? along : along + 180, shift);
        std::vector<ProbeLineRun> runs;
        ProbeRuns(line, runs, runMode);
        // A side fitted a pixel off the bar starts in the space beside it: that sliver is
        // stepped over so the bar itself is measured.
        const bool offBar = runs.size() > 2 && runs[0].colour != 0 && FirstRunWidth(runs[0]) <= 0.25f * expectedWidth;
        const size_t bar = offBar ? 1 : 0;
        if (runs.size() < bar + 2) return -1;
        firstRun = runs[bar];
        const float w = FirstRunWidth(runs[bar]);
        return w > 0.5f * expectedWidth && w < 2.0f * expectedWidth ? 1 : 0;
    };
    ProbeLineRun first[2];
    auto measure = [&](int runMode) {
        int pass[2];
        for (int k = 0; k < 2; ++k) {
            pass[k] = sample(k, g, runMode, first[k]);
            if (pass[k] < 0) return false;
        }
        if (pass[0] == 0 && pass[1] == 0) return false;
        for (int k = 0; k < 2; ++k)
            if (pass[k] == 0 && sample(k, static_cast<int>(1.5f * g), runMode, first[k]) != 1) return false;
        return true;
    };
    // Noise flecks in a flat bar cut a short line's plain runs: bridge them before giving up.
    if (!measure(distance >= 40 ? 1 : 0) && (distance >= 40 || !measure(1))) return false;
    area.edges[side] = VL_LineSegmentEnhanced(VLPoint_<int>(first[0].lastX, first[0].lastY),
                                              VLPoint_<int>(first[1].lastX, first[1].lastY));
    area.Refresh();
    return true;
}

bool QTXPDF417DirectScanLocator::CheckOuterSide(const QTX_CodeArea& area, int kind) const {
    const int outer = kind == kPdf417Start || kind == kPdf417StopReversed ? 3 : 1;
    const VLPoint_<int> to = area.edges[outer].GetMidPoint();
    const VLPoint_<int> from = area.edges[outer ^ 2].GetMidPoint();
    VL_LineSegmentEnhanced lines[3];
    lines[0] = VL_LineSegmentEnhanced(to, VLPoint_<int>(2 * to.x - from.x, 2 * to.y - from.y));
    const int l = static_cast<int>((area.edges[1].GetLength() + area.edges[3].GetLength()) / 8.0f);
    lines[1] = lines[0];
    lines[1].Shift(1, l);
    lines[2] = lines[0];
    lines[2].Shift(3, l);
    auto looksLinear = [&](int runMode) {
        std::vector<ProbeLineRun> runs[3];
        ProbeRuns(lines[0], runs[0], runMode);
        if (runs[0].size() < 6) return false;
        ProbeRuns(lines[1], runs[1], runMode);
        ProbeRuns(lines[2], runs[2], runMode);
        static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const auto& pair : kPairs) {
            const std::vector<ProbeLineRun>& a = runs[pair[0]];
            const std::vector<ProbeLineRun>& b = runs[pair[1]];
            if (a.size() < 5 || b.size() < 5) return false;
            const size_t m = std::min(a.size(), b.size()) - 1;
            if (b[m].startSample <= 0) continue;
            const float s = static_cast<float>(a[m].startSample) / b[m].startSample;
            float sum = 0.0f;
            for (size_t k = 0; k < m; ++k) {
                const float q = a[k].length / (b[k].length * s);
                if (q > 0.0f) sum += std::min(q, 1.0f / q);
            }
            // Bars that repeat line after line beyond the pattern belong to a linear code.
            if (sum / m > 0.64f) return true;
        }
        return false;
    };
    // Flecks of noise in the quiet zone are short runs of nearly equal length on every line;
    // real bars survive the bridging of one-pixel flecks.
    return !looksLinear(0) || !looksLinear(1);
}

}  // namespace qtx
}  // namespace velorin
