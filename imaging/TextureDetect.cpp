/*
 * Decides whether a two-level image shows texture by sampling a few lines and measuring how
 * tightly their run lengths cluster. Each line, or each supplied run list, fills one light and one
 * dark histogram, which are scored from 0 to 100 and turned into a vote by the sensitivity's
 * threshold. The histograms are shared scratch space, so they are cleared before each line. Votes
 * and widths add up across lines, and the count of failed votes gives the answer.
 */
#include "imaging/TextureDetect.h"

#include <algorithm>
#include <functional>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

// Indexed by sensitivity. Scores lie in 0..100, so 101 rejects each line and -2 accepts each one.
const int kSensitivityThreshold[10] = {101, 90, 85, 80, 75, 70, 65, 60, 55, -2};

// Bin i counts runs of length i + 1; both arrays hold n bins and belong to the caller.
struct LineScorer {
    int n;
    int* light;
    int* dark;

    void Clear() {
        std::fill(light, light + n, 0);
        std::fill(dark, dark + n, 0);
    }
    void Count(int value, int length) {
        if (length > n) return;
        if (value == 255) ++light[length - 1];
        else if (value == 0) ++dark[length - 1];
    }
    // Runs of equal values along count pixels, step bytes apart.
    void CountLine(const uint8_t* p, int count, size_t step) {
        Clear();
        int runValue = p[0], runLength = 1;
        for (int i = 1; i < count; ++i) {
            const int v = p[i * step];
            if (v == runValue) {
                ++runLength;
            } else {
                Count(runValue, runLength);
                runValue = v;
                runLength = 1;
            }
        }
        // The loop counts a run when the value changes, so the last one is still open here.
        Count(runValue, runLength);
    }
    // Score of the line along an image side of length D; both peak lengths come back.
    int Score(int D, int* peakLight, int* peakDark) const {
        const int e = D <= 600 ? 90 : 135;
        // A side of 600 gives 600 / 90 = 6 pixels, one of 640 gives 640 / 135 = 4.
        const int expected = std::max(1, D / e);
        const int a = ScoreRunLengthHistogram(light, peakLight, n, expected, e);
        const int b = ScoreRunLengthHistogram(dark, peakDark, n, expected, e);
        return std::max(a, b);
    }
};

inline int RoundHalfUp(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

// The share is the part of all runs within two bins of the peak, and ties go to the longer run.
// For {0, 6, 3, 0, 1} the peak is 2, the total 10 and the share 9 / 10.
void PeakConcentration(const int* h, int* peak, int* total, float* share, int n) {
    int t = 0, p = n - 1, best = -1;
    for (int i = 0; i < n; ++i) {
        t += h[i];
        if (h[i] >= best) {
            best = h[i];
            p = i;
        }
    }
    if (n > 0 && best == 0) p = n - 1;
    float s = 0.0f;
    if (n > 0 && t > 0) {
        const int lo = std::max(0, p - 2), hi = std::min(n - 1, p + 2);
        int w = 0;
        for (int i = lo; i <= hi; ++i) w += h[i];
        s = static_cast<float>(w) / static_cast<float>(t);
    }
    if (peak) *peak = p + 1;
    if (total) *total = t;
    if (share) *share = s;
}

// Peaks wider than expected and thin histograms scale the share down. Peak 9 against 6 expected
// gives 0.5, 45 runs against 90 give 0.5, so a share of 1 scores 25. A peak beyond twice the
// expected width goes negative and is clamped to 0.
int ScoreRunLengthHistogram(const int* h, int* peak, int n, int expected, int minimum) {
    int p = 0, t = 0;
    float r = 0.0f;
    PeakConcentration(h, &p, &t, &r, n);
    if (peak) *peak = p;
    float widthFactor = 1.0f, countFactor = 1.0f;
    if (expected > 0 && p > expected) widthFactor = 1.0f - static_cast<float>(p - expected) / expected;
    if (minimum > 0 && t < minimum) countFactor = 1.0f - static_cast<float>(minimum - t) / minimum;
    const int score = static_cast<int>(widthFactor * r * countFactor * 100.0f);
    return std::max(0, score);
}

bool DetectTextureByRunWidths(const VLMatrix& image, int* meanWidth, int sensitivity,
                              const std::vector<VLRunRecordList>* runLists) {
    if (meanWidth) *meanWidth = 0;
    const cv::Mat& m = image.Mat();
    const int M = kSensitivityThreshold[std::min(std::max(sensitivity, 0), 9)];
    const int rows = m.rows, cols = m.cols;
    const int n = std::max(rows, cols) >> 4;
    if (rows < 15 || cols < 15 || n <= 0 || m.type() != CV_8UC1) return false;

    VLRef<VLArray<int>> counts(new VLArray<int>(4 * n));
    LineScorer scorer{n, counts->Data(), counts->Data() + n};
    int textureVotes = 0, otherVotes = 0, widthSum = 0;
    auto mean = [&]() { return textureVotes > 0 ? RoundHalfUp(static_cast<double>(widthSum) / textureVotes) : 0; };

    if (runLists) {
        for (const VLRunRecordList& list : *runLists) {
            scorer.Clear();  // each list is scored on its own runs
            for (size_t i = 0; i < list.size(); ++i) {
                const int length = list[i].second;
                if (length < 1 || length > n) continue;
                // Runs alternate in colour, so the parity of the index, not of the filtered count,
                // picks the histogram.
                ++(i % 2 == 0 ? scorer.light : scorer.dark)[length - 1];
            }
            int pl = 0, pd = 0;
            if (scorer.Score(cols, &pl, &pd) >= M) {
                ++textureVotes;
                widthSum += pl + pd;
            } else {
                ++otherVotes;
            }
        }
        if (meanWidth) *meanWidth = mean();
        return otherVotes < 4;
    }

    auto scoreRow = [&](int y, int* pl, int* pd) {
        scorer.CountLine(m.ptr<uint8_t>(y), cols, 1);
        return scorer.Score(cols, pl, pd);
    };
    auto scoreCol = [&](int x, int* pl, int* pd) {
        scorer.CountLine(m.ptr<uint8_t>(0) + x, rows, m.step[0]);
        return scorer.Score(rows, pl, pd);
    };
    auto pass = [&](int extent, const std::function<int(int, int*, int*)>& score) {
        const int g = static_cast<int>(0.2 * extent), start = g / 2;
        const int lines[4] = {start, extent - start, static_cast<int>(1.5 * g), static_cast<int>(3.5 * g)};
        for (int line : lines) {
            if (line < 0 || line >= extent) continue;
            int pl = 0, pd = 0;
            if (score(line, &pl, &pd) < M) {
                ++otherVotes;
                continue;
            }
            ++textureVotes;
            // Added before the neighbours are scored, because those calls overwrite pl and pd.
            widthSum += pl + pd;
            const int before = line - 15;
            if (before < 1 || before > extent - 1) continue;
            // A line that passed is checked 15 pixels to either side at 80% of the threshold; a
            // failure there adds an opposing vote beside the one already given.
            if (score(before, &pl, &pd) < 0.8 * M) {
                ++otherVotes;
                continue;
            }
            const int after = line + 15;
            if (after < extent && score(after, &pl, &pd) < 0.8 * M) ++otherVotes;
        }
    };

    pass(rows, scoreRow);
    // Clear rows settle it without the columns; otherwise their votes carry over into the limit of
    // 7.
    if (otherVotes < 3) {
        if (meanWidth) *meanWidth = sensitivity >= 9 ? 0 : mean();
        return true;
    }
    pass(cols, scoreCol);
    if (meanWidth) *meanWidth = mean();
    return otherVotes < 7;
}

}  // namespace velorin
