/*
 * Judges a rectangle of a binary image by counting black pixels and runs in sampled columns and
 * rows. The columns narrow it from left and right, the rows then yield a band of dense lines, and
 * four tests on that band add points to five class scores. IsCodeClassAccepted turns the scores
 * into yes or no. For a yes the band is widened into the output rectangle, and the histogram of
 * run lengths gives the scale hint for large areas. Nothing is kept between calls.
 */
#include "region/CodeRangeJudgement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velorin {
namespace qtx {

namespace {

// Measures of one sampled row between xLeft and xRight. The run lengths of all rows share one
// list, and runBegin to runEnd (exclusive) is this row's part of it.
struct RowStats {
    int transitions = 0;
    int blackSum = 0;
    int longest = 0;
    int density = 0;
    int runBegin = 0;  // index of the row's first run in the shared run list
    int runEnd = 0;
};

}  // namespace

// Equal scores go to the lower class, so a tie between classes 2 and 3 counts as 2 and can still
// pass. A score of exactly 120 fails. classIndex may be null.
bool IsCodeClassAccepted(const int scores[5], int* classIndex) {
    int best = 0;
    for (int i = 1; i < 5; ++i)
        if (scores[i] > scores[best]) best = i;
    if (classIndex) *classIndex = best;
    return best <= 2 && scores[best] > 120;
}

bool JudgeCodeRange(const VLMatrix& binaryImage, const VLRect& rect, VLRect& outRect, int& moreScaleLevel,
                    bool simpleBand) {
    outRect = rect;
    moreScaleLevel = 1;
    const int W = binaryImage.Cols();
    const int H = binaryImage.Rows();
    if (W <= 0 || H <= 0 || binaryImage.Mat().type() != CV_8UC1) return false;
    const int x = std::max(0, rect.x);  // callers start inside the image; clamp anyway
    const int y = rect.y, w = rect.width, h = rect.height;
    const int xEnd = std::min(W - 1, rect.x + w - 1);
    const int yStart = std::min(H - 1, std::max(0, y));
    // A rectangle wholly above or below the image shrinks to a single row here, which yields no
    // row statistics and so a no.
    const int yEnd = std::max(0, std::min(H - 1, y + h - 1));
    if (xEnd < x) return false;

    // Column pass: the black pixels of every fourth column, counted row by row.
    std::vector<int> columns(static_cast<size_t>((xEnd - x) / 4 + 1), 0);
    const int n = static_cast<int>(columns.size());
    for (int r = yStart; r <= yEnd; ++r) {
        const uint8_t* p = binaryImage.Ptr<uint8_t>(r) + x;
        for (int i = 0; i < n; ++i) columns[static_cast<size_t>(i)] += p[4 * i] == 0;
    }

    int xLeft = x, xRight = xEnd;
    // This is the row count plus 16, which gives one bin more than the full sixteens. With 100
    // rows there are 7 bins, and a fully black column of 100 lands in bin 6.
    const int span = yEnd - yStart + 17;
    if (span > 15) {
        std::vector<int> bins(span / 16, 0);
        for (int v : columns)
            if (v > 0 && v / 16 < static_cast<int>(bins.size())) ++bins[v / 16];
        // The fullest bin shows how much black a typical column holds. Empty columns are ignored,
        // and the lower bin wins a tie.
        int mode = -1;
        for (size_t b = 0; b < bins.size(); ++b)
            if (bins[b] > 0 && (mode < 0 || bins[b] > bins[mode])) mode = static_cast<int>(b);
        double modeMean = 0;
        if (mode >= 0) {
            long sum = 0;
            int cnt = 0;
            for (int v : columns)
                if (v > 0 && v / 16 == mode) sum += v, ++cnt;
            if (cnt > 0) modeMean = static_cast<double>(sum) / cnt;
        }
        // A column belongs to the content from a tenth of the typical count, so a mean of 84 asks
        // for 8 black pixels; the minimum of 1 keeps empty columns out.
        const int thr = std::max(1, static_cast<int>(modeMean * 0.1));
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i)
            if (columns[i] >= thr) {
                if (first < 0) first = i;
                last = i;
            }
        int left, right;
        if (first < 0) {
            // Without any content the borders are crossed on purpose: the row loop below then sees
            // no pixels, no dense band appears and the answer is no.
            left = n - 1;
            right = 0;
        } else {
            // One sampled column, 4 pixels, is kept on either side, as the true edge may lie
            // between two samples.
            left = first == 0 ? 0 : first - 1;
            right = last == n - 1 ? n - 1 : last + 1;
        }
        xLeft = x + 4 * left;
        xRight = x + 4 * right;
    }

    const int width = xRight - xLeft + 1;
    const int rows = yEnd - yStart + 1;
    // Tall rectangles are sampled more thinly. From here on band positions are sample indices and
    // need rowStep to become pixel rows.
    const int rowStep = rows < 50 ? 1 : (rows < 100 ? 2 : 4);

    std::vector<RowStats> stats;
    std::vector<int> runs;
    if (yEnd > yStart) {
        // Scales the black count so that 60 means 30 percent of the width. At a width of 200 the
        // factor is about 1, so 70 black pixels give a density of about 70.
        const double factor = width > 0 ? 60.0 / (width * 0.3) : 0.0;
        for (int r = yStart; r < yEnd; r += rowStep) {
            RowStats s;
            s.runBegin = static_cast<int>(runs.size());
            const uint8_t* p = binaryImage.Ptr<uint8_t>(r);
            int runStart = -1;
            for (int c = xLeft; c < xRight; ++c) {
                const uint8_t v = p[c];
                // The first pixel counts as well, so a plain row has 1 and a real change starts at
                // 2.
                if (c == xLeft || v != p[c - 1]) ++s.transitions;
                if (v == 0) {
                    if (runStart < 0) runStart = c;
                } else if (runStart >= 0) {
                    const int len = c - runStart;
                    runs.push_back(len);
                    s.blackSum += len;
                    s.longest = std::max(s.longest, len);
                    runStart = -1;
                }
            }
            s.runEnd = static_cast<int>(runs.size());
            s.density = static_cast<int>(s.blackSum * factor);
            stats.push_back(s);
        }
    }
    const int count = static_cast<int>(stats.size());

    // Dense band: four consecutive sampled rows above 60.
    int s0 = -1;
    // Four neighbouring samples must agree, so that a single dark line does not start a band. The
    // first such place anchors the band, which also makes it at least four samples high.
    for (int i = 0; i + 3 < count; ++i)
        if (stats[i].density > 60 && stats[i + 1].density > 60 && stats[i + 2].density > 60 &&
            stats[i + 3].density > 60) {
            s0 = i;
            break;
        }
    if (s0 < 0) return false;

    int top, bottom;
    if (simpleBand) {
        top = bottom = s0;
        for (int i = 0; i < count; ++i)
            if (stats[i].density > 30) {
                top = i;
                break;
            }
        for (int i = count - 1; i >= 0; --i)
            if (stats[i].density > 30) {
                bottom = i;
                break;
            }
    } else {
        // Spreads the four probes further apart in tall rectangles. 400 rows sampled every 4 give
        // a step of 4, so a row is kept if it, or the sample 4, 8 or 12 further out, is above
        // density 30.
        const int step = std::max(1, ((yEnd - yStart) / 20) / rowStep);
        auto up = [&](int i) {
            for (int k = 0; k < 4; ++k) {
                const int j = i - k * step;
                if (j >= 0 && stats[j].density > 30) return true;
            }
            return false;
        };
        auto down = [&](int i) {
            for (int k = 0; k < 4; ++k) {
                const int j = i + k * step;
                if (j < count && stats[j].density > 30) return true;
            }
            return false;
        };
        top = s0;
        while (top > 0 && up(top - 1)) --top;
        bottom = s0;
        while (bottom + 1 < count && down(bottom + 1)) ++bottom;
    }
    const int bandRows = bottom - top + 1;

    int maxRun = 0;
    int bandRuns = 0;
    for (int i = top; i <= bottom; ++i) {
        maxRun = std::max(maxRun, stats[i].longest);
        bandRuns += stats[i].runEnd - stats[i].runBegin;
    }

    // Four tests each give a class about 100 points at most, so the limit of 120 cannot be met by
    // one test alone.
    int S[5] = {0, 0, 0, 0, 0};
    // Black share.
    {
        int c = 0;
        for (int i = top; i <= bottom; ++i)
            if (width > 0 && static_cast<float>(stats[i].blackSum) / static_cast<float>(width) > 0.3f) ++c;
        const float p = static_cast<float>(100.0 * c / bandRows);
        // The percentage of band rows with more than 30 percent black goes to classes 0 to 3, the
        // remainder to class 4.
        for (int k = 0; k < 4; ++k) S[k] += static_cast<int>(p);
        S[4] += static_cast<int>(100 - p);
    }
    // Transitions.
    {
        int rowsWith = 0, maxT = 0;
        long sum = 0;
        for (int i = top; i <= bottom; ++i)
            if (stats[i].transitions >= 2) {
                ++rowsWith;
                sum += stats[i].transitions;
                maxT = std::max(maxT, stats[i].transitions);
            }
        const int mean = rowsWith > 0 ? static_cast<int>(sum / rowsWith) : 0;
        // Too few changes per row speak for classes 3 and 4, which are never accepted.
        if (rowsWith == 0 || mean < 6) {
            S[3] += 100;
            S[4] += 100;
        } else {
            std::vector<int> hist(maxT, 0);
            for (int i = top; i <= bottom; ++i)
                if (stats[i].transitions >= 2) ++hist[stats[i].transitions - 1];
            int mode = 0;
            for (int t = 1; t < maxT; ++t)
                if (hist[t] > hist[mode]) mode = t;
            int near = 0;
            // Measures how alike the rows are: the share of band rows whose transitions lie within
            // 5 of the most common number. If 80 of 100 rows do, class 0 gets 80 and class 1 gets
            // 72.
            for (int t = std::max(0, mode - 5); t <= std::min(maxT - 1, mode + 5); ++t) near += hist[t];
            const int e = near * 100 / bandRows;
            S[0] += e;
            S[1] += static_cast<int>(0.9 * e);
            S[2] += static_cast<int>(0.8 * e);
            S[3] += static_cast<int>(0.7 * e);
            S[4] += static_cast<int>(0.6 * e);
        }
    }
    // Run lengths.
    std::vector<int> runHist(maxRun, 0);
    // Entry k counts runs of length k + 1, and maxRun was taken over the same band, so the index
    // always fits.
    for (int i = top; i <= bottom; ++i)
        for (int k = stats[i].runBegin; k < stats[i].runEnd; ++k) ++runHist[runs[k] - 1];
    if (maxRun > 0) {
        int mode = 0;
        for (int k = 1; k < maxRun; ++k)
            if (runHist[k] > runHist[mode]) mode = k;
        if (runHist[mode] > 0 && bandRuns > 0) {
            int near = 0;
            for (int k = std::max(0, mode - 2); k <= std::min(maxRun - 1, mode + 2); ++k) near += runHist[k];
            const float d = static_cast<float>(100.0 * near / bandRuns);
            S[0] += static_cast<int>(d);
            S[1] += static_cast<int>(0.95 * d);
            S[2] += static_cast<int>(0.9 * d);
            S[3] += static_cast<int>(0.8 * d);
            // Class 4 gains only when even the most common length occurs fewer than five times,
            // that is, when the lengths are scattered.
            if (runHist[mode] < 5) S[4] += static_cast<int>(1.2 * d);
        }
    }
    // Long runs.
    {
        int longRows = 0;
        // Rows with a run longer than 30 percent of the width look like solid areas. Their share
        // goes to class 3 and the rest to the other four classes.
        const int limit = static_cast<int>(width * 0.3);
        for (int i = top; i <= bottom; ++i)
            if (stats[i].longest > limit) ++longRows;
        const int q = longRows * 100 / bandRows;
        S[0] += 100 - q;
        S[1] += 100 - q;
        S[2] += 100 - q;
        S[4] += 100 - q;
        S[3] += q;
    }

    if (!IsCodeClassAccepted(S, nullptr)) return false;

    // The band grows by a quarter of its height at the top and bottom: 40 sample steps of 4 rows
    // add 40 rows on either side.
    const int ext = static_cast<int>((bottom - top) * rowStep * 0.25);
    const int y0 = std::max(y, yStart + top * rowStep - ext);
    const int y1 = std::min(y + h - 1, yStart + bottom * rowStep + ext);
    const int dx = static_cast<int>(width * 0.1);
    const int x0 = std::max(x, xLeft - dx);
    const int x1 = std::min(x + w - 1, xRight + dx);
    outRect = VLRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};

    const int minSide = std::min(outRect.width, outRect.height);
    const int maxSide = std::max(outRect.width, outRect.height);
    // The scale hint is worked out for large areas that are less than four times as long as wide;
    // others keep the value 1.
    if (minSide >= 501 && 4 * minSide > maxSide && maxRun > 0) {
        const int cells = std::min(maxRun, 100);
        std::vector<std::pair<int, int>> peaks;  // (count, cell)
        // A peak is an entry that no other within five places exceeds, so equal neighbours can
        // both be peaks. The stable sort then leaves the shorter length first among equal counts.
        for (int k = 0; k < cells; ++k) {
            bool peak = true;
            for (int j = std::max(0, k - 5); j <= std::min(maxRun - 1, k + 5) && peak; ++j)
                if (runHist[j] > runHist[k]) peak = false;
            if (peak) peaks.emplace_back(runHist[k], k);
        }
        std::stable_sort(peaks.begin(), peaks.end(),
                         [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; });
        int shortRuns = 0;
        for (int k = 0; k < std::min(10, maxRun); ++k) shortRuns += runHist[k];
        for (const auto& p : peaks)
            if (p.second > 10) {
                // The most frequent peak beyond entry 10 decides, provided that runs of up to 10
                // pixels make up less than half of all. Entry 26 gives 2.6, rounded to 3; the
                // break keeps weaker peaks from being tried.
                if (shortRuns * 2 < bandRuns) moreScaleLevel = static_cast<int>(p.second / 10.0 + 0.5);
                break;
            }
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
