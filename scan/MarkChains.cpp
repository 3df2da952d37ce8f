// Dots that ran together into short bars, replaced by virtual marks one pitch apart.
#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "imaging/Contours.h"
#include "scan/CodeAreaCrop.h"
#include "scan/StatisticMarksLocator.h"

namespace velorin {
namespace qtx {

namespace {

constexpr double kPi = 3.141592653;

// length runs between the centres of the first and last dot: a 25 by 5 bar has 20. angle points
// from end along the bar.
struct Chain {
    VLPoint_<int> end;
    int angle;
    int length;
};

// Line directions repeat after 180 degrees, so 178 against 2 counts as aligned.
bool Aligned(float angle, int direction) {
    const int d = static_cast<int>(std::fabs(angle - static_cast<float>(direction)));
    return d < 6 || d > 174;
}

}  // namespace

// Mean distance from the nearest multiple of period, in percent of it: 19 and 21 with period 10
// are each 1 off and score 10. Real scores end at 50, so the 100 for unusable input loses against
// each of them.
int PeriodDeviationScore(const std::vector<int>& values, int period) {
    if (values.empty() || period <= 0) return 100;
    double sum = 0;
    for (int v : values) {
        const int r = ((v % period) + period) % period;
        sum += std::min(r, period - r);
    }
    return static_cast<int>(sum * 100.0 / period / static_cast<double>(values.size()) + 0.5);
}

// Searches downward from period + 5 and stops at the first score of 9 or less. From 9, the lengths
// 20, 20, 30, 20, 30 score 31 at 14, 22 at 11 and 0 at 10, so the period becomes 10. It stays put
// for fewer than 5 or more than 10 lengths, and when the start already scores under 10.
void FitPeriod(int& period, const std::vector<int>& lengths, int minPeriod) {
    if (lengths.size() < 5 || lengths.size() > 10) return;
    const int p0 = period;
    int i = p0 + 5;
    int best = PeriodDeviationScore(lengths, i);
    int result = p0;
    const int low = std::max((p0 >> 1) + 1, minPeriod);
    if (best >= 10) {
        for (;;) {
            if (i < low || i < 2) break;
            --i;
            const int e = PeriodDeviationScore(lengths, i);
            if (e < best) result = i;
            if (e <= best) best = e;
            if (e <= 9) break;
        }
    }
    period = result;
}

// Starts half a mark in from the end, on the first dot's centre. End (100, 50), angle 0, length
// 20, pitch 10 and mark size 5 give (102, 50), (112, 50) and (122, 50); a remainder of length /
// pitch is dropped.
void ChainPoints(std::vector<VLPoint_<int>>& out, const VLPoint_<int>& end, int angleDegrees, int length, int pitch,
                 int markSize) {
    if (pitch <= 0) return;
    const double a = angleDegrees * kPi / 180.0;
    const double s = std::sin(a), c = std::cos(a);
    const int half = markSize / 2;
    const int x0 = static_cast<int>(half * c + (end.x + 0.5));
    const int y0 = static_cast<int>(half * s + (end.y + 0.5));
    for (int j = 0; j <= length / pitch; ++j)
        out.emplace_back(static_cast<int>(c * j * pitch + x0 + 0.5), static_cast<int>(s * j * pitch + y0 + 0.5));
}

// Adds the virtual marks' share of the enlarged block: 60 with 10 added to 90 becomes 70. From
// half the block count on, such as 45 for 90, the score stays.
int RaiseScoreForVirtualMarks(int score, int added, int blockCount) {
    if (added <= 0 || 2 * added >= blockCount) return score;
    return std::min(100, score + added * 100 / (blockCount + added));
}

// Finds bars along either lattice direction among the block's contours and turns them into virtual
// marks. The group's list, blockMarks and the index grow together, and FitPeriod may change the
// pitches in info.
int QTXStatisticMarksLocator::SplitMarkChains(const MarkBlock& block, std::vector<int>& blockMarks,
                                              QTX_CodeArea& info, int g) {
    const int* ms = info.markSize;  // width mode, height mode, width low, high, height low, high
    auto sc = [](int deg, float& s, float& c) {
        s = static_cast<float>(std::fabs(std::sin(deg * kPi / 180.0)));
        c = static_cast<float>(std::fabs(std::cos(deg * kPi / 180.0)));
    };
    float s1, c1, s2, c2;
    sc(info.direction1, s1, c1);
    sc(info.direction2, s2, c2);
    // Thickness allowed for a bar: the height range of a mark at 0 degrees, the width range at 90,
    // a blend between.
    const float upper[2] = {c1 * ms[5] + s1 * ms[3], c2 * ms[5] + s2 * ms[3]};
    const float lower[2] = {std::max(1.0f, c1 * ms[4] + s1 * ms[2] - 1), std::max(1.0f, c2 * ms[4] + s2 * ms[2] - 1)};
    const int M = std::max(1, std::max(ms[0], ms[1]));
    int* pitch[2] = {&info.pitch1, &info.pitch2};
    const int dirs[2] = {info.direction1, info.direction2};

    const std::vector<ContourPoints>& set = GetContourSet(false);
    std::vector<Chain> chains[2];
    for (int col = block.firstColumn; col <= block.lastColumn; ++col)
        for (int row = block.firstRow; row <= block.lastRow; ++row) {
            if (!markIndex->IsInside(0, row, col)) continue;
            for (int32_t ci : markIndex->Cell(0, row, col).listA) {
                if (ci < 0 || static_cast<size_t>(ci) >= set.size()) continue;
                const ContourPoints& pts = set[static_cast<size_t>(ci)];
                const int64_t count = static_cast<int64_t>(pts.size());
                if (count < 4LL * M || count > 512LL * M) continue;
                std::vector<cv::Point> cvPts;
                cvPts.reserve(pts.size());
                for (const VLPoint_<int>& p : pts) cvPts.emplace_back(p.x, p.y);
                const cv::RotatedRect rect = cv::minAreaRect(cvPts);
                VLPoint_<int> corners[4];
                GetRotatedRectCorners(rect, corners);
                const float w = rect.size.width, h = rect.size.height;
                const float mn = std::min(w, h), mx = std::max(w, h);
                if (2 * mn > mx) continue;
                const float turned = h > w ? rect.angle + 90 : rect.angle + 180;
                int k = -1;
                for (int d = 0; d < 2 && k < 0; ++d)
                    if (Aligned(turned, dirs[d]) && lower[d] <= mn && mn <= upper[d]) k = d;
                if (k < 0) continue;
                const float minLength = k == 0 ? mn + info.pitch1 : mn + info.pitch2 - 1;
                if (mx < minLength || mx > 10.0f * info.pitch2 || *pitch[k] <= 0) continue;
                const float m = (mx - mn) / static_cast<float>(*pitch[k]);
                // The contour must cover 95 percent of the discs the bar would hold: 25 by 5 at
                // pitch 10 means 3 discs, 58.9 in all, so an area below about 56 is refused.
                const double discs = static_cast<int>(m + 1) * kPi * mn * mn * 0.25;
                if (discs <= 0 || ContourArea(pts, false) / discs < 0.95) continue;
                Chain chain;
                const VLPoint_<int>& a = corners[1];
                const VLPoint_<int>& b = w > h ? corners[0] : corners[2];
                chain.end = VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
                chain.angle = w > h ? static_cast<int>(rect.angle) : static_cast<int>(rect.angle + 90);
                chain.length = static_cast<int>(mx - mn);
                chains[k].push_back(chain);
            }
        }

    const int before = static_cast<int>(blockMarks.size());
    int added = 0;
    const int x0 = block.firstColumn * 32, x1 = (block.lastColumn + 1) * 32;
    const int y0 = block.firstRow * 32, y1 = (block.lastRow + 1) * 32;
    std::vector<VLPoint_<int>>& list = groupMarks[static_cast<size_t>(g)];
    for (int k = 0; k < 2; ++k) {
        if (chains[k].empty() || chains[k].size() > 29) continue;
        std::vector<int> lengths;
        for (const Chain& c : chains[k]) lengths.push_back(c.length);
        FitPeriod(*pitch[k], lengths, M);
        for (const Chain& c : chains[k]) {
            std::vector<VLPoint_<int>> points;
            ChainPoints(points, c.end, c.angle, c.length, *pitch[k], M);
            for (const VLPoint_<int>& p : points) {
                // Keeps virtual marks in the cells that BuildCandidateAreas clears at the end.
                if (p.x < x0 || p.x >= x1 || p.y < y0 || p.y >= y1) continue;
                // The mark's position in the group's list, by which blockMarks and the index refer
                // to it; read it before the push.
                const int number = static_cast<int>(list.size());
                list.push_back(p);
                blockMarks.push_back(number);
                markIndex->InsertMark(number, p);
                ++added;
            }
        }
    }
    info.latticeScore = RaiseScoreForVirtualMarks(info.latticeScore, added, before);
    return added;
}

}  // namespace qtx
}  // namespace velorin
