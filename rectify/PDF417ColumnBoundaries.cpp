// Codeword column boundaries of an upright PDF417 symbol: one step of a codeword width at a
// time, the boundary on the steepest rise of darkness where a codeword's first bar begins.
#include <algorithm>
#include <cmath>

#include "core/VLLogger.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Picks a start, an end and a walking direction from whichever symbol edges and patterns are
// known, derives a pitch, then walks across the image snapping each step to grey values averaged
// over the symbol's height. leftBoundary, rightBoundary, codewordWidth, columns and indicatorSides
// must be set beforehand, and boundaries must arrive empty because its size steers the walk. On
// success the boundaries run left to right; on false the vector may hold a partial walk.
bool PDF417_Deblur::AnalyseGrayHistogram(const VLMatrix& image, const VLPoint_<float> corners[4],
                                         const PDF417PatternRecord& pattern, std::vector<int>& boundaries) {
    if (image.IsEmpty()) return false;
    const VLPoint_<float>& tl = corners[0];
    const VLPoint_<float>& tr = corners[1];
    const VLPoint_<float>& br = corners[2];
    const VLPoint_<float>& bl = corners[3];
    const float W = std::fabs(tl.x - tr.x), H = std::fabs(tr.y - br.y);
    const float cx = (tr.x + bl.x) / 2.0f, cy = (tr.y + bl.y) / 2.0f;
    // The band reaches a tenth of the height past both ends: cy 100 and H 100 give rows 40 to 160.
    const int top = std::max(0, static_cast<int>(cy - H / 2.0f - static_cast<int>(H / 10.0f) + 0.5f));
    const int bottom = std::min(image.Rows() - 1, static_cast<int>(cy + H / 2.0f + static_cast<int>(H / 10.0f) + 0.5f));
    if (bottom <= top) return false;
    const float L = leftBoundary, R = rightBoundary, cw = codewordWidth;
    const int C = columns;
    const float pw = (pattern.startWidth + pattern.stopWidth) / 2.0f;
    const bool S = pattern.startFound != 0, T = pattern.stopFound != 0;
    const int width = image.Cols();
    float start, end;
    bool forwards = true;
    if (L >= 0.0f && R >= 0.0f) {
        start = L;
        end = R;
    } else if (L >= 0.0f) {
        start = L;
        end = T ? cx + W / 2.0f - pw : (S ? cx + W / 2.0f : L + (C + 0.5f) * cw);
    } else if (R >= 0.0f) {
        // Only the right edge is known, so the walk goes leftwards from it and the list is
        // reversed at the end.
        forwards = false;
        start = R;
        end = S ? cx - W / 2.0f + pw : (T ? std::fabs(cx - W / 2.0f) : std::max(0.0f, R - (C + 0.5f) * cw));
    } else if (S && T) {
        start = cx - W / 2.0f + pw;
        end = cx + W / 2.0f - pw;
    } else if (S) {
        start = cx - W / 2.0f + pw;
        end = cx + W / 2.0f;
    } else if (T) {
        forwards = false;
        start = cx + W / 2.0f - pw;
        end = std::fabs(cx - W / 2.0f);
    } else {
        start = 0.0f;
        // Half a codeword of slack lets the walk reach boundary C even when the steps drift.
        end = -1.0f + (C + 0.5f) * cw;
    }
    auto fix = [&](float& v) {
        if (v < 0.0f) v = 0.0f;
        if (v >= static_cast<float>(width)) v = static_cast<float>(width - 1);
    };
    fix(start);
    fix(end);
    float e;
    // With both sides known the pitch is the span shared over C columns; otherwise it is the
    // pattern width, or the voted codeword width when both pattern widths are still -1.
    if (indicatorSides == 3)
        e = C != 0 ? (end - start + 1.0f) / static_cast<float>(C) : 0.0f;
    else
        e = pw < 0.0f ? cw : pw;
    // A codeword has 17 modules, so this demands more than one pixel a module; it also rejects the
    // 0 given for C = 0.
    if (e <= 17.0f) return false;
    // A tenth of the pitch either way: e = 100 gives r = 10, a window of 21 samples.
    const int r = static_cast<int>(0.2f * e * 0.5f + 0.5f);
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "grayHistLength %d, codeWidth %d, max_segement_skew %d, ExtendAccurateRatio %d",
                                    2 * r + 1, r, 200, static_cast<int>(e));
    if (e > static_cast<float>(width)) return false;
    const bool early = C > 0 && !S && !T && indicatorSides < 3;
    const float step = forwards ? e : -e;
    std::vector<float> values(2 * r + 1, 0.0f);
    const float rows = static_cast<float>(bottom - top + 1);
    float x = start;
    // One step: the boundary on the steepest rise of the window around x.
    auto place = [&]() -> int {
        if (CheapStop()) return -1;
        std::fill(values.begin(), values.end(), 0.0f);
        const int p0 = std::max(0, static_cast<int>(x - r));
        // Samples beyond the right border stay 0, which can never look like a rise.
        for (int p = p0; p - x <= r && p < width && p - p0 < 2 * r + 1; ++p) {
            int sum = 0;
            for (int y = top; y <= bottom; ++y) sum += image.Mat().ptr<uint8_t>(y)[p];
            values[p - p0] = 255.0f - static_cast<float>(sum) / rows;
        }
        // A window without any rise keeps k = r, so the boundary falls on x itself.
        int k = r;
        float best = 0.0f;
        for (int i = 1; i <= 2 * r; ++i)
            if (values[i] - values[i - 1] > best) {
                best = values[i] - values[i - 1];
                k = i;
            }
        const float b = std::min(std::max(x - r + k, 0.0f), static_cast<float>(width - 1));
        boundaries.push_back(static_cast<int>(b));
        if (boundaries.size() >= 66) return -1;
        if (boundaries.size() >= 2) {
            const int n = static_cast<int>(boundaries.size());
            const int gap = forwards ? boundaries[n - 1] - boundaries[n - 2] : boundaries[n - 2] - boundaries[n - 1];
            profileLength = std::max(profileLength, gap);
        }
        if (early && static_cast<int>(boundaries.size()) >= C + 1) return 1;
        // Stepping from the snapped edge keeps pitch errors from adding up: x 200, r 10, k 13
        // gives 203, then 303 at pitch 100.
        x = b + step;
        return 0;
    };
    bool finished = false;
    while (forwards ? x <= end + r : x >= end - r) {
        const int s = place();
        if (s < 0) return false;
        if (s > 0) {
            finished = true;
            break;
        }
    }
    // C columns need C + 1 boundaries. With a widest gap of 100, a last boundary at 400 and end at
    // 460, the 60 px left exceed 50, so one more is placed.
    if (!finished && C > 0 && static_cast<int>(boundaries.size()) == C && !boundaries.empty() &&
        std::fabs(static_cast<float>(boundaries.back()) - end) > profileLength / 2.0f) {
        if (place() < 0) return false;
    }
    if (!forwards) std::reverse(boundaries.begin(), boundaries.end());
    return true;
}

}  // namespace qtx
}  // namespace velorin
