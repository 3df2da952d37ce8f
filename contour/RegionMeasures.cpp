/*
 * Rates regions of an image by three independent measures: how round an outline is, how far sample
 * squares split into two populations, and where a straight edge crosses a rectangle. The roundness
 * score compares the outline's point count with an ideal one, retries on a smoothed length if that
 * fails, and then compares radii. The edge search stores at most one gradient maximum per scan
 * line and, once 15 are held, lets SettleRecords decide whether they agree on a direction.
 * Rejected input scores 0, or leaves the edge search's output segment untouched.
 */
#include "contour/RegionMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/LineSegment.h"
#include "imaging/CircularHistogram.h"
#include "imaging/ProfileAnalyzer.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

const float kSmoothedRequired = 90.0f;
const int kSmoothingHalfWidth = 3;

// Symmetric closeness in 0..1: 50 against 55 and 55 against 50 both give about 0.91. expected must
// be positive, which the caller checks beforehand.
float LengthRatio(float length, float expected) { return length > expected ? expected / length : length / expected; }

// Chain length (points an 8-connected trace of the same curve would have) of the outline after a
// moving average over 2 * kSmoothingHalfWidth + 1 points.
float SmoothedChainLength(const std::vector<VLPoint_<int>>& points) {
    const int n = static_cast<int>(points.size());
    const int w = 2 * kSmoothingHalfWidth + 1;
    if (n < w) return static_cast<float>(n);
    long long sx = 0, sy = 0;
    for (int j = -kSmoothingHalfWidth; j <= kSmoothingHalfWidth; ++j) {
        const VLPoint_<int>& p = points[static_cast<size_t>((j + n) % n)];
        sx += p.x;
        sy += p.y;
    }
    // Kept so that the last step, from point n - 1 back to point 0, closes the loop exactly on the
    // starting sums.
    const long long firstX = sx, firstY = sy;
    float length = 0.0f;
    for (int i = 0; i < n; ++i) {
        // Window sums of point i + 1 from those of point i.
        const VLPoint_<int>& in = points[static_cast<size_t>((i + kSmoothingHalfWidth + 1) % n)];
        const VLPoint_<int>& out = points[static_cast<size_t>((i - kSmoothingHalfWidth + n) % n)];
        const long long nx = i + 1 < n ? sx + in.x - out.x : firstX, ny = i + 1 < n ? sy + in.y - out.y : firstY;
        // The average shifts by the displacement over seven steps divided by 7, measured as the
        // larger of dx and dy. A straight run adds 7/7 = 1 per point, while a stair alternating
        // one step right and one down moves by 4 and 3 and adds only 4/7, so its surplus points
        // stop counting.
        length += static_cast<float>(std::max(std::llabs(nx - sx), std::llabs(ny - sy))) / w;
        sx = nx;
        sy = ny;
    }
    return length;
}

}  // namespace

int ScoreCircularContour(const VLRect& rect, const std::vector<VLPoint_<int>>& points, int centre[2],
                         float* radiusOut) {
    const float a = std::min(rect.width, rect.height) / 2.0f;
    const float b = std::max(rect.width, rect.height) / 2.0f;
    if (b <= 0.0f) return 0;
    const float aspect = a / b * 100.0f;
    if (aspect < 45.0f) return 0;
    // Ideal outline: a circle across the short side plus straight stretches for the excess of the
    // long side, scaled by 0.87 for comparison with a point count. A 20 x 20 box gives 62.8 * 0.87
    // = 54.7, so 50 points yield a ratio of 0.91.
    const float perimeter = ((b - a) * 4.0f + a * 6.283185306f) * 0.87f;
    const float n = static_cast<float>(points.size());
    if (points.size() < 8 || perimeter <= 0.0f) return 0;
    float ratio = LengthRatio(n, perimeter);
    float required = 80.0f;
    if (aspect < 60.0f) required = 92.0f;
    else if (aspect < 70.0f) required = 89.0f;
    else if (aspect < 80.0f) required = 86.0f;
    else if (aspect < 90.0f) required = 83.0f;
    if (ratio * 100.0f < required) {
        // A ring drawn in pixel steps (a low-resolution rendering scaled up) has a stair outline
        // with far more points than a circle; measured on the smoothed outline it is round again.
        // The stricter bar keeps ragged blobs out.
        ratio = LengthRatio(SmoothedChainLength(points), perimeter);
        if (ratio * 100.0f < std::max(required, kSmoothedRequired)) return 0;
    }

    const int cx = rect.x + (rect.width >> 1), cy = rect.y + (rect.height >> 1);
    if (centre) {
        centre[0] = cx;
        centre[1] = cy;
    }
    float radii[8];
    for (int i = 0; i < 8; ++i) {
        // Samples are spread by position in the list, not by angle: 20 points give indices 0, 2,
        // 5, 7, 10, 12, 15 and 17. The minimum of eight points above keeps the indices distinct.
        const VLPoint_<int>& p = points[static_cast<size_t>(i * 0.125 * points.size())];
        const long long dx = p.x - cx, dy = p.y - cy;
        radii[i] = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    }
    std::sort(radii, radii + 8);
    if (radii[7] <= 0.0f) return 0;
    // Smallest over largest radius, so a single sampled point close to the box centre is enough to
    // bring the result to 0.
    const float roundness = radii[0] / radii[7] * 100.0f;
    if (roundness < 45.0f) return 0;
    if (radiusOut) *radiusOut = radii[4];
    // The weights add up to 1 and 0.5 rounds: roundness 90, ratio 0.9 and aspect 100 give 63 + 18
    // + 10 = 91.
    return static_cast<int>(0.7f * roundness + 0.2f * ratio * 100.0f + 0.1f * aspect + 0.5f);
}

int ScoreRegionBimodality(const VLMatrix& image, const VLRect& rect) {
    const cv::Mat& img = image.Mat();
    const int m = std::min(rect.width, rect.height);
    if (m < 16 || img.empty() || img.depth() != CV_8U) return 0;
    const int ch = img.channels();
    if (ch != 1 && ch != 3) return 0;
    const int s = std::max(16, m / 4), h = s / 2;
    const int corners[5][2] = {
        {rect.x + rect.width / 2 - h, rect.y + rect.height / 2 - h},
        {rect.x + rect.width / 4 - h, rect.y + rect.height / 4 - h},
        {static_cast<int>(rect.x + 0.75 * rect.width - h), rect.y + rect.height / 4 - h},
        {static_cast<int>(rect.x + 0.75 * rect.width - h), static_cast<int>(rect.y + 0.75 * rect.height - h)},
        {rect.x + rect.width / 4 - h, static_cast<int>(rect.y + 0.75 * rect.height - h)},
    };
    const int step = std::max(1, s / 16);
    // Room for three channels of 512 counters: the raw histogram in the first 256, its smoothed
    // copy in the second.
    std::vector<int> hist(256 * 6);
    int total = 0;
    for (const auto& c : corners) {
        if (c[0] < 0 || c[1] < 0 || c[0] + s > img.cols || c[1] + s > img.rows) continue;
        std::fill(hist.begin(), hist.end(), 0);
        for (int y = c[1]; y < c[1] + s; y += step) {
            const uint8_t* p = img.ptr<uint8_t>(y) + static_cast<size_t>(c[0]) * ch;
            for (int x = 0; x < s; ++x)
                for (int j = 0; j < ch; ++j) ++hist[512 * j + p[x * ch + j]];
        }
        for (int j = 0; j < ch; ++j) {
            int* block = hist.data() + 512 * j;
            for (int k = 0; k < 256; ++k) {
                int sum = 0;
                // Sum over eleven levels, mirrored at both ends: level -3 reads 3 and level 258
                // reads 252. It goes to the second half because the raw counts are still needed
                // for the next k.
                for (int d = -5; d <= 5; ++d) {
                    int lv = k + d;
                    if (lv < 0) lv = -lv;
                    if (lv > 255) lv = 510 - lv;
                    sum += block[lv];
                }
                block[256 + k] = sum;
            }
        }
        int score;
        if (ch == 3) {
            signed char scratch = 0;
            score = FindDominantColour(hist.data(), &scratch, 6, nullptr);
        } else {
            score = FindDominantHistogramValue(hist.data() + 256, nullptr, 2, 6, nullptr);
        }
        total += static_cast<signed char>(score);
    }
    return total;
}

namespace {

struct EdgeRecord {
    int x, y, strength;
};

// Keeps the records whose strength lies near the median, then looks for a pivot from which
// most others lie in one direction. True when the kept records define the line.
bool SettleRecords(std::vector<EdgeRecord>& records) {
    std::sort(records.begin(), records.end(),
              [](const EdgeRecord& a, const EdgeRecord& b) { return a.strength > b.strength; });
    const int n = static_cast<int>(records.size());
    const int median = records[n / 2].strength;
    // A median of 40 gives a tolerance of 30 and keeps strengths from 10 to 70.
    const int tolerance = static_cast<int>(0.75 * median);
    int lo = n / 2, hi = n / 2;
    while (lo > 0 && std::abs(records[lo - 1].strength - median) <= tolerance) --lo;
    while (hi < n - 1 && std::abs(records[hi + 1].strength - median) <= tolerance) ++hi;
    // The cut is made in the caller's list and lasts even when the answer is false, so a shortened
    // list has to grow back to 15 records before the next attempt.
    records = std::vector<EdgeRecord>(records.begin() + lo, records.begin() + hi + 1);
    if (records.size() < 6) return false;

    struct Pair {
        int index, angle;
    };
    int bestPivot = -1, bestM = -1, bestDeviation = 0, bestLo = 0, bestHi = 0;
    std::vector<Pair> bestPairs;
    std::vector<Pair> pairs;
    for (size_t i = 0; i < records.size(); ++i) {
        pairs.clear();
        for (size_t j = 0; j < records.size(); ++j) {
            if (j == i) continue;
            VL_LineSegmentEnhanced seg(VLPoint_<int>(records[i].x, records[i].y),
                                       VLPoint_<int>(records[j].x, records[j].y));
            pairs.push_back({static_cast<int>(j), seg.GetDirectionAngle() % 180});
        }
        auto byAngle = [](const Pair& a, const Pair& b) { return a.angle > b.angle; };
        std::sort(pairs.begin(), pairs.end(), byAngle);
        const int K = static_cast<int>(pairs.size());
        int L0 = pairs[K / 2].angle;
        // Angles wrap at 180, so 178 and 1 look far apart although the lines differ by 3 degrees.
        // Near the wrap, angles from 160 on turn negative (178 becomes -2), and order and median
        // are taken again.
        if (L0 < 20 || L0 >= 160) {
            for (Pair& p : pairs)
                if (p.angle >= 160) p.angle -= 180;
            std::sort(pairs.begin(), pairs.end(), byAngle);
            L0 = pairs[K / 2].angle;
        }
        int a = K / 2, b = K / 2, deviation = 0;
        while (a > 0 && std::abs(pairs[a - 1].angle - L0) <= 4) deviation += std::abs(pairs[--a].angle - L0);
        while (b < K - 1 && std::abs(pairs[b + 1].angle - L0) <= 4) deviation += std::abs(pairs[++b].angle - L0);
        const int M = b - a + 1;
        const int span = pairs[a].angle - pairs[b].angle;
        // Of 14 pairs at least 9 must agree (0.6 * 14 = 8.4). Either side may lie 4 degrees from
        // the median, 8 together, hence the separate limit of 5 on the whole span.
        if (M < 0.6 * K || span > 5) continue;
        if (M == K) return true;  // every record agrees
        if (M > bestM || (M == bestM && deviation < bestDeviation)) {
            bestPivot = static_cast<int>(i);
            bestM = M;
            bestDeviation = deviation;
            bestPairs = pairs;
            bestLo = a;
            bestHi = b;
        }
    }
    if (bestPivot < 0 || bestM < 0.6 * static_cast<int>(bestPairs.size())) return false;
    std::vector<EdgeRecord> kept;
    // A pivot is not in its own pair list, so it is added by hand. The result is built aside
    // because the pair indices still refer to the old list.
    kept.push_back(records[bestPivot]);
    for (int k = bestLo; k <= bestHi; ++k) kept.push_back(records[bestPairs[k].index]);
    records.swap(kept);
    return true;
}

}  // namespace

void FindEdgeLineInRect(const VLMatrix& image, VLRect& rect, VL_LineSegmentEnhanced& out, bool scanRows,
                        bool darkToLight, signed char channel) {
    const cv::Mat& src = image.Mat();
    if (src.empty() || src.depth() != CV_8U || rect.width <= 0 || rect.height <= 0) return;
    if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > src.cols || rect.y + rect.height > src.rows) return;

    cv::Mat work = src;
    int offsetX = 0, offsetY = 0;
    if (channel >= 0) {
        if (src.channels() != 3 || channel > 2) return;
        // The one-channel type differs from the source's, so create allocates a new buffer and the
        // caller's pixels are not overwritten. mixChannels needs its destination allocated
        // beforehand.
        work.create(rect.height, rect.width, CV_8UC1);
        const int from[2] = {channel, 0};
        cv::Mat roi = src(cv::Rect(rect.x, rect.y, rect.width, rect.height));
        cv::mixChannels(&roi, 1, &work, 1, from, 1);
        offsetX = rect.x;
        offsetY = rect.y;
        rect.x = 0;
        rect.y = 0;
    } else if (src.channels() != 1) {
        return;
    }

    const int L = scanRows ? rect.width : rect.height;
    const int S = scanRows ? rect.height : rect.width;
    const int o = S >> 3;
    // Scan lines in eighths of the extent, spread out first and filled in later. S = 160 gives 40,
    // 120, 80, 60 and 100, and H = 5 shifts the later passes by -5, -10, -15, 5, 10 and 15.
    const int base[5] = {2 * o, 6 * o, 4 * o, 3 * o, 5 * o};
    const int H = o / 4;
    if (L < 2) return;

    std::vector<int> line(L), diff(L - 1), sums(L - 1);
    std::vector<EdgeRecord> records;
    bool found = false;
    const int shifts[7] = {0, -H, -2 * H, -3 * H, H, 2 * H, 3 * H};
    for (int pass = 0; pass < 7 && !found; ++pass) {
        for (int k = 0; k < 5 && !found; ++k) {
            const int P = base[k] + shifts[pass];
            if (P < 0 || P >= S) continue;
            for (int i = 0; i < L; ++i)
                line[i] = scanRows ? work.at<uint8_t>(rect.y + P, rect.x + i) : work.at<uint8_t>(rect.y + i, rect.x + P);
            // The sign makes the wanted transition positive, so one search for the maximum serves
            // both polarities and a line without such a step is skipped.
            for (int i = 0; i < L - 1; ++i) diff[i] = darkToLight ? line[i + 1] - line[i] : line[i] - line[i + 1];
            MovingWindowSum(diff.data(), sums.data(), L - 1, 1);
            int pos = 0;
            for (int i = 1; i < L - 1; ++i)
                if (sums[i] > sums[pos]) pos = i;
            if (sums[pos] <= 0) continue;
            if (scanRows) records.push_back({rect.x + pos, rect.y + P, sums[pos]});
            else records.push_back({rect.x + P, rect.y + pos, sums[pos]});
            if (records.size() >= 15) found = SettleRecords(records);
        }
    }
    if (!found) return;

    std::vector<VLPoint_<int>> points;
    for (const EdgeRecord& r : records) points.push_back(VLPoint_<int>(r.x, r.y));
    // The points are in the coordinates of work, so its size is passed here and the shift back to
    // the full image has to follow.
    VL_LineSegmentEnhanced segment(points, work.cols, work.rows);
    // Translate subtracts its offset; the negated offset moves the line back into the image.
    if (offsetX || offsetY) segment.Translate(VLPoint_<int>(-offsetX, -offsetY));
    out = segment;
}

}  // namespace velorin
