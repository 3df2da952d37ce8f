// Probing rows and segments of a postal area into runs, and matching a bar of one probe line
// against the runs of another.
#include <algorithm>
#include <cmath>

#include "postal/PostalDecoderBase.h"

namespace velorin {
namespace qtx {

void QTXMultiStateBarcodeDecoderBase::RunProbe(const VLPoint_<int>& p, const VLPoint_<int>& q,
                                               PostalRunList& out) const {
    out.clear();
    if (!image || image->IsEmpty()) return;
    BinaryProbeLineParams params;
    params.image = image.Get();
    params.start = p;
    params.end = q;
    params.runReserve = 20;
    const float moduleSize = AreaModuleSize();
    if (moduleSize > 0.1f)
        params.runReserve = std::min(512, static_cast<int>(static_cast<float>(image->Cols()) / moduleSize * 0.5f));
    VL_BinaryImageProbeLine line(params, 0);
    out = std::move(line.runs);
}

void QTXMultiStateBarcodeDecoderBase::Renormalise(PostalRunList& runs, int x0, int x1) const {
    int d = std::abs(x0 - x1) + 1;
    if (!runs.empty()) {
        const int e = runs.back().startSample + runs.back().length;
        // A rotated row covers more samples than columns; a run list shorter than the row by
        // less than two modules is taken as the whole row.
        if (d < e || 2.0f * AreaModuleSize() > static_cast<float>(std::abs(d - e))) d = e;
    }
    if (d <= 0) d = 1;
    const float fd = static_cast<float>(d);
    for (size_t i = 0; i < runs.size(); ++i) {
        ProbeLineRun& r = runs[i];
        if (i == 0)
            r.start = RoundHalfAway(static_cast<float>(r.startSample) * 10000.0f / fd);
        else
            r.start = runs[i - 1].start + runs[i - 1].width;
        r.width = RoundHalfAway(static_cast<float>(r.length) * 10000.0f / fd);
    }
}

void QTXMultiStateBarcodeDecoderBase::ProbeRow(int y, PostalRunList& out) const {
    out.clear();
    const int cols = ImageCols();
    if (cols <= 0) return;
    const int a = AreaOrientation();
    VL_LineSegmentEnhanced segment(VLPoint_<int>(0, y), VLPoint_<int>(cols - 1, y));
    // A slightly tilted symbol is probed along its own slope, always from its left end.
    if (a >= 177 && a <= 183 && a != 180) {
        segment.SetEndPoints(VLPoint_<int>(cols - 1, y), VLPoint_<int>(0, y));
        segment.RotateAroundPoint(segment.GetMidPoint(), a);
    } else if (a < 4 || a > 356) {
        segment.RotateAroundPoint(segment.GetMidPoint(), a);
    }
    RunProbe(segment.start, segment.end, out);
    Renormalise(out, segment.start.x, segment.end.x);
}

void QTXMultiStateBarcodeDecoderBase::ProbeSegment(const VLPoint_<int>& p, const VLPoint_<int>& q, PostalRunList& out,
                                                   bool renormalise) const {
    RunProbe(p, q, out);
    if (renormalise) Renormalise(out, p.x, q.x);
}

bool QTXMultiStateBarcodeDecoderBase::MatchBarInLine(int a, int b, const PostalRunList& line, int& cursor,
                                                     int& score) {
    const int n = static_cast<int>(line.size());
    if (cursor < 0) cursor = 0;
    while (cursor < n && line[static_cast<size_t>(cursor)].start + line[static_cast<size_t>(cursor)].width < a)
        ++cursor;
    if (cursor >= n) return false;
    const int D = b - a;
    const float fD = static_cast<float>(D);
    const ProbeLineRun& run = line[static_cast<size_t>(cursor)];
    const int s = run.start, w = run.width;
    bool matched = false;
    if (s <= a && s + w >= b && run.colour == 0) {
        score = w > 0 ? static_cast<int>(fD / static_cast<float>(w) * 100.0f) : 0;
        matched = true;
    }
    if (s > a || s + w > b) return matched;
    // The run starts at or before the bar and ends inside it.
    if (D <= 0) return false;
    const int q = D >> 2;
    auto ratio = [fD](int width) {
        const float fw = static_cast<float>(width);
        return width > fD ? fD / fw : fw / fD;
    };
    if (run.colour != 0) {
        if (cursor + 1 >= n) return false;
        const ProbeLineRun& next = line[static_cast<size_t>(cursor) + 1];
        if (next.width <= q) return false;
        if (next.start + next.width <= b) {
            score = static_cast<int>(static_cast<float>(next.width) / fD * 100.0f);
        } else {
            const int overlap = b - next.start;
            if (overlap <= q) return false;
            score = static_cast<int>((static_cast<float>(overlap) / fD + ratio(next.width)) * 100.0f) / 2;
        }
    } else {
        const int overlap = s + w - a;
        if (w <= q || overlap <= q) return false;
        score = static_cast<int>((static_cast<float>(overlap) / fD + ratio(w)) * 100.0f) / 2;
    }
    return true;
}

void QTXMultiStateBarcodeDecoderBase::DropStrayEndBars(const PostalRunList& runs, BarStateList& bars,
                                                       int referenceWidth) {
    const int n = static_cast<int>(runs.size());
    const float T = 2.5f * static_cast<float>(referenceWidth);
    // A bar cut off from the others by a gap wider than any space of the code is not part of it.
    if (n >= 2) {
        int c = 0;
        for (int k = 1; k <= n / 2; ++k)
            if (runs[static_cast<size_t>(k - 1)].colour == 0 && static_cast<float>(runs[static_cast<size_t>(k)].width) > T)
                ++c;
        if (c >= 1 && c - 1 < static_cast<int>(bars.size())) bars.erase(bars.begin() + (c - 1));
    }
    int c = 0;
    for (int k = n - 1; k >= n / 2 + 1; --k)
        if (runs[static_cast<size_t>(k)].colour == 0 && static_cast<float>(runs[static_cast<size_t>(k - 1)].width) > T) ++c;
    const int index = static_cast<int>(bars.size()) - c;
    if (c >= 1 && index >= 0 && index < static_cast<int>(bars.size())) bars.erase(bars.begin() + index);
}

}  // namespace qtx
}  // namespace velorin
