// Corners and orientation of a decoded 1D code: the outermost rows that still
// show the code, snapped to the area's long edges where the area is tight.
#include <algorithm>
#include <climits>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

struct Line {
    double x1, y1, x2, y2;
};

bool Intersect(const Line& a, const Line& b, double* x, double* y) {
    const double dax = a.x2 - a.x1, day = a.y2 - a.y1, dbx = b.x2 - b.x1, dby = b.y2 - b.y1;
    const double den = dax * dby - day * dbx;
    if (std::fabs(den) < 1e-9) return false;
    const double s = ((b.x1 - a.x1) * dby - (b.y1 - a.y1) * dbx) / den;
    *x = a.x1 + s * dax;
    *y = a.y1 + s * day;
    return std::isfinite(*x) && std::isfinite(*y);
}

struct RowEnds {
    int number = INT_MIN;
    int y = 0;
    int startX = -1;
    int endX = -1;
};

}  // namespace

void QTXOnedDecoderBase::LocateCodeCorners(bool reversed, bool /*refined*/, int corners[4][2]) {
    const QTX_CodeArea* area = codeArea;
    if (area && nonStandardConfigured) {
        for (int k = 0; k < 4; ++k) corners[k][0] = area->corners[k].x, corners[k][1] = area->corners[k].y;
        return;
    }
    if (useAlternativeImage && deblurRecord) {
        LocateCornersAlongRecord(reversed, corners);
        return;
    }
    VLMatrix* image = GetBinaryImage();
    const int width = image ? image->Cols() : 0;
    auto qualifies = [&](const QTXOnedRowDecoder& r) {
        if (r.startUnit < 0 && r.stopUnit < 0 && !r.stopMatched) return false;
        return !((formatBits == kEan13 || formatBits == kUpcA) && r.RunCount() <= 49);
    };
    long both = 0, all = 0;
    int bothCount = 0, allCount = 0;
    for (const VLRef<QTXOnedRowDecoder>& r : workingRows) {
        if (!qualifies(*r)) continue;
        all += r->RunCount();
        ++allCount;
        if (r->startUnit >= 0 && r->stopUnit >= 0) both += r->RunCount(), ++bothCount;
    }
    const int avgRuns = bothCount > 0 ? static_cast<int>(both / bothCount) : allCount > 0 ? static_cast<int>(all / allCount) : 0;
    const int low = static_cast<int>(std::lround(((formatBits & kEanUpcMask) ? 0.9 : 0.7) * avgRuns));
    const int high = static_cast<int>(std::lround(1.3 * avgRuns));

    // The outermost plausible rows; their ends are those of their decodable stretch.
    RowEnds top, bottom;
    top.number = INT_MAX;
    for (const VLRef<QTXOnedRowDecoder>& rowRef : rows) {
        const QTXOnedRowDecoder& r = *rowRef;
        if (r.startUnit < 0 && r.stopUnit < 0) continue;
        if (!(r.RunCount() > low && r.RunCount() < high)) continue;
        RowEnds e;
        e.number = r.GetRowIndex();
        e.y = (r.startPoint[1] + r.endPoint[1]) / 2;
        const size_t n = r.runs.size();
        const int first = IsUnitId(r.startUnit) ? Unit(r.startUnit).firstRun : -1;
        const int last = IsUnitId(r.stopUnit) ? Unit(r.stopUnit).lastRun : -1;
        e.startX = first >= 0 && static_cast<size_t>(first) < n ? r.runs[static_cast<size_t>(first)].firstX : r.startPoint[0];
        e.endX = last >= 0 && static_cast<size_t>(last) < n ? r.runs[static_cast<size_t>(last)].lastX : r.endPoint[0];
        if (e.number <= top.number) top = e;
        if (e.number >= bottom.number) bottom = e;
    }
    const bool haveRows = top.number != INT_MAX && bottom.number != INT_MIN;
    if (!haveRows) {
        if (area) {
            for (int k = 0; k < 4; ++k) corners[k][0] = area->corners[k].x, corners[k][1] = area->corners[k].y;
        } else {
            for (int k = 0; k < 4; ++k) corners[k][0] = corners[k][1] = 0;
        }
        return;
    }
    // Rows read backwards run from right to left: their start is on the right.
    if (reversed) {
        std::swap(top.startX, top.endX);
        std::swap(bottom.startX, bottom.endX);
    }
    if (std::abs(top.startX - bottom.startX) > 20) top.startX = bottom.startX = std::max(top.startX, bottom.startX);
    if (std::abs(top.endX - bottom.endX) > 20) top.endX = bottom.endX = std::min(top.endX, bottom.endX);
    auto fallBack = [&](RowEnds& e) {
        if (e.startX < e.endX || !area) return;
        const int a = (area->corners[1].x + area->corners[2].x) / 2, b = (area->corners[3].x + area->corners[0].x) / 2;
        e.startX = std::min(a, b);
        e.endX = std::max(a, b);
    };
    fallBack(top);
    fallBack(bottom);
    (void)width;

    Line lines[4] = {
        {double(top.startX), double(top.y), double(top.endX), double(top.y)},
        {double(top.endX), double(top.y), double(bottom.endX), double(bottom.y)},
        {double(bottom.endX), double(bottom.y), double(bottom.startX), double(bottom.y)},
        {double(bottom.startX), double(bottom.y), double(top.startX), double(top.y)},
    };
    if (area) {
        auto mid = [&](int edge, double* x, double* y) {
            const VLPoint_<int>& a = area->corners[edge];
            const VLPoint_<int>& b = area->corners[(edge + 1) % 4];
            *x = (a.x + b.x) / 2.0;
            *y = (a.y + b.y) / 2.0;
        };
        auto edgeLine = [&](int edge) {
            const VLPoint_<int>& a = area->corners[edge];
            const VLPoint_<int>& b = area->corners[(edge + 1) % 4];
            return Line{double(a.x), double(a.y), double(b.x), double(b.y)};
        };
        auto length = [&](int edge) {
            const VLPoint_<int>& a = area->corners[edge];
            const VLPoint_<int>& b = area->corners[(edge + 1) % 4];
            return std::hypot(double(a.x - b.x), double(a.y - b.y));
        };
        double m0x, m0y, m2x, m2y;
        mid(0, &m0x, &m0y);
        mid(2, &m2x, &m2y);
        const int areaHeight = static_cast<int>((length(1) + length(3)) / 2);
        const double spread = std::max({std::fabs(top.y - m0y), std::fabs(top.y - m2y), std::fabs(bottom.y - m0y),
                                        std::fabs(bottom.y - m2y)});
        const double fraction = (formatBits & kEanUpcMask) ? 0.12 : 0.15;
        const double snap = std::lround(std::fabs(m0y - m2y) * fraction);
        if (areaHeight > 50 && spread < areaHeight) {
            const bool topNearEdge0 = std::fabs(top.y - m0y) <= std::fabs(bottom.y - m0y);
            Line& nearLine = topNearEdge0 ? lines[0] : lines[2];
            Line& farLine = topNearEdge0 ? lines[2] : lines[0];
            const bool nearIsTop = topNearEdge0;
            if (std::fabs(nearLine.y1 - m0y) <= snap) {
                const Line e = edgeLine(0);
                nearLine = nearIsTop ? e : Line{e.x2, e.y2, e.x1, e.y1};
            }
            if (std::fabs(farLine.y1 - m2y) <= snap) {
                const Line e = edgeLine(2);
                farLine = nearIsTop ? e : Line{e.x2, e.y2, e.x1, e.y1};
            }
        }
    }
    // Quiet zone left inside the rows before the start or after the stop guard.
    if (!unitSequence.empty()) {
        const OnedUnit& first = Unit(unitSequence.front());
        const OnedUnit& last = Unit(unitSequence.back());
        auto shorten = [](Line& l, double fromStart, double fromEnd) {
            const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
            const Line o = l;
            l.x1 = o.x1 + dx * fromStart;
            l.y1 = o.y1 + dy * fromStart;
            l.x2 = o.x2 - dx * fromEnd;
            l.y2 = o.y2 - dy * fromEnd;
        };
        const double head = (first.kind == kUnitStart && first.firstRun > 1000) ? first.firstRun / 10000.0 : 0.0;
        const double tail = (last.kind == kUnitStop && last.lastRun <= 8999) ? (10000 - last.lastRun) / 10000.0 : 0.0;
        if (head > 0.0 || tail > 0.0) {
            const double a = reversed ? tail : head, b = reversed ? head : tail;
            shorten(lines[0], a, b);
            shorten(lines[2], b, a);
            lines[3] = {lines[2].x2, lines[2].y2, lines[0].x1, lines[0].y1};
            lines[1] = {lines[0].x2, lines[0].y2, lines[2].x1, lines[2].y1};
        }
    }
    int out[4][2];
    for (int k = 0; k < 4; ++k) {
        double x = 0.0, y = 0.0;
        const Line& a = lines[(k + 3) % 4];
        const Line& b = lines[k];
        if (!Intersect(a, b, &x, &y)) x = b.x1, y = b.y1;
        out[k][0] = static_cast<int>(std::lround(x));
        out[k][1] = static_cast<int>(std::lround(y));
    }
    for (int k = 0; k < 4; ++k) {
        const int from = reversed ? (k + 2) % 4 : k;
        corners[k][0] = out[from][0];
        corners[k][1] = out[from][1];
    }
}

int QTXOnedDecoderBase::GetResultAngle(bool reversed) const {
    if (imageParameters && imageParameters->GetUseLineAngles()) return reversed ? 180 : 0;
    const QTX_CodeArea* area = useAlternativeImage && deblurRecord ? deblurRecord : codeArea;
    const int b = area && area->angle != INT_MIN ? area->angle : 0;
    if (std::abs(180 - std::abs(b)) <= 3) return reversed ? b : (b + 180) % 360;
    return reversed ? (b + 180) % 360 : b;
}

}  // namespace qtx
}  // namespace velorin
