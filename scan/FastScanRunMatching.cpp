// A barcode shows nearly the same bar and space widths on every line across it: width sequences
// are compared (also after merging bars that noise split off), windows of one line are found
// again on another, and a seed is confirmed on rows above and below its scan line.
#include <algorithm>
#include <cmath>

#include "scan/FastScanLocator.h"

namespace velorin {
namespace qtx {

namespace {

// Decides whether two sequences of run widths show the same bars, finds a run window again on
// another line and tests a seed on neighbouring rows. CompareRunWidths scores equally long
// sequences after taking out their common scale; CompareMergedRunWidths first folds tiny dark runs
// into their neighbours. FindMatchingRunWindow and VerifySeedAcrossRows hold these scores against
// kMatchScore, and the latter turns to the merged comparison when the plain one fails or a row has
// too few runs. Only VerifySeedAcrossRows touches the locator's state: it binarizes rows into
// matrix A before reading their runs.
constexpr float kMatchScore = 0.64f;

// startsTested says whether the first entry is still a dark run, which a fold at the front
// changes; changed says whether anything was folded at all.
struct MergedWidths {
    std::vector<int> values;
    bool startsTested = false;
    bool changed = false;
};

// Tested entries are the dark runs: even positions when the first entry's colour is 0.
MergedWidths MergeTinyBars(const std::vector<int>& seq, int colour) {
    MergedWidths m;
    const int n = static_cast<int>(seq.size());
    // Positions are those of the input. A fold inside the sequence consumes two entries, so the
    // parity stays right for the rest and the output still alternates between dark and light.
    auto tested = [colour](int i) { return colour == 0 ? (i % 2 == 0) : (i % 2 == 1); };
    int M = 0;
    for (int i = 0; i < n; ++i)
        if (tested(i)) M = std::max(M, seq[static_cast<size_t>(i)]);
    m.startsTested = n > 0 && tested(0);
    for (int i = 0; i < n;) {
        const int b = seq[static_cast<size_t>(i)];
        // With a widest dark run of 16, dark runs of 1 and 2 are folded and 3 stays (8 * 3 > 16).
        // The second condition also folds single pixels once the widest is 6 or 7.
        if (tested(i) && (8 * b <= M || (b == 1 && M >= 6))) {
            m.changed = true;
            if (i == n - 1) {
                if (m.values.empty()) m.values.push_back(b);
                else m.values.back() += b;
                ++i;
            } else if (m.values.empty()) {
                // No light run stands before a tiny first bar, so it joins the one after it and
                // the list then starts light.
                m.values.push_back(b + seq[static_cast<size_t>(i + 1)]);
                m.startsTested = false;
                i += 2;
            } else {
                // The light runs on both sides and the speck between them become one: 5 8 1 3 6
                // with dark first turns into 5 12 6.
                m.values.back() += b + seq[static_cast<size_t>(i + 1)];
                i += 2;
            }
        } else {
            m.values.push_back(b);
            ++i;
        }
    }
    return m;
}

std::vector<int> Lengths(const std::vector<ProbeLineRun>& runs, int first, int count) {
    std::vector<int> out;
    for (int i = first; i < first + count && i < static_cast<int>(runs.size()); ++i)
        out.push_back(runs[static_cast<size_t>(i)].length);
    return out;
}

}  // namespace

// Returns the mean ratio of smaller to larger width after scaling the reference by s. Inner widths
// 2 4 against 3 3 give s = 1 and (0.67 + 0.75) / 2 = 0.71. At most 16 runs are compared, and fewer
// than 3 score 0.
std::pair<float, float> CompareRunWidths(const int* reference, const int* candidate, int start, bool noScaleCheck,
                                         int count) {
    count = std::min(count, 16);
    if (count < 3) return {0.0f, 0.0f};
    int cand[16];
    // The candidate is read as a ring from start, and the double modulo keeps a negative start in
    // range.
    for (int i = 0; i < count; ++i) cand[i] = candidate[((start + i) % count + count) % count];
    long R = 0, C = 0;
    // The first and last run are left out of both scale and score, as they may be cut by the
    // line's ends or be part of a margin.
    for (int i = 1; i <= count - 2; ++i) {
        R += reference[i];
        C += cand[i];
    }
    if (R <= 0) return {0.0f, 0.0f};
    const float s = static_cast<float>(C) / static_cast<float>(R);
    if (!noScaleCheck && (s < 0.93f || s > 1.07f)) return {0.0f, s};
    float sum = 0.0f;
    for (int i = 1; i <= count - 2; ++i) {
        const float e = static_cast<float>(reference[i]) * s;
        const float w = static_cast<float>(cand[i]);
        if (e > 0.0f && w > 0.0f) sum += std::min(w / e, e / w);
    }
    return {sum / static_cast<float>(count - 2), s};
}

float CompareMergedRunWidths(const int* reference, int referenceCount, const int* candidate, int candidateCount,
                             int start, int referenceColour, int candidateColour) {
    if (referenceCount <= 0 || candidateCount <= 0) return 0.0f;
    std::vector<int> ref(reference, reference + referenceCount), cand;
    for (int i = 0; i < candidateCount; ++i)
        cand.push_back(candidate[((start + i) % candidateCount + candidateCount) % candidateCount]);
    const MergedWidths a = MergeTinyBars(ref, referenceColour), b = MergeTinyBars(cand, candidateColour);
    // Without a fold the plain comparison already says all there is, so 0 leaves the decision to
    // it.
    if (!a.changed && !b.changed) return 0.0f;
    const int ka = static_cast<int>(a.values.size()), kb = static_cast<int>(b.values.size());
    if (ka == kb) {
        if (a.startsTested != b.startsTested) return 0.0f;
        return CompareRunWidths(a.values.data(), b.values.data(), 0, true, ka).first;
    }
    const bool refShorter = ka < kb;
    const std::vector<int>& shorter = refShorter ? a.values : b.values;
    const std::vector<int>& longer = refShorter ? b.values : a.values;
    const int k = static_cast<int>(shorter.size());
    // Offsets of this parity set dark runs against dark ones; any other offset would compare bars
    // with spaces.
    const int parity = a.startsTested == b.startsTested ? 0 : 1;
    float score = 0.0f;
    for (int o = 0; o <= static_cast<int>(longer.size()) - k; ++o) {
        if (o % 2 != parity) continue;
        score = refShorter ? CompareRunWidths(shorter.data(), longer.data() + o, 0, true, k).first
                           : CompareRunWidths(longer.data() + o, shorter.data(), 0, true, k).first;
        // The first offset above the threshold decides. Otherwise the last score tried is
        // returned, so the result is meant to be held against kMatchScore, not read as the best
        // fit.
        if (score > kMatchScore) break;
    }
    return score;
}

// Returns the index in target where the eight reference runs from a are found again, or -1.
// Position, colour and the widest run are checked before the full width comparison.
int FindMatchingRunWindow(const std::vector<ProbeLineRun>& target, const std::vector<ProbeLineRun>& reference,
                          int a, bool noScaleCheck, bool explicitRow, float slope, int rowDifference) {
    if (a < 0 || static_cast<int>(reference.size()) < a + 8 || target.empty()) return -1;
    int lengths[8];
    int w = 0;
    for (int i = 0; i < 8; ++i) {
        lengths[i] = reference[static_cast<size_t>(a + i)].length;
        if (lengths[i] > lengths[w]) w = i;
    }
    const float g = static_cast<float>(lengths[w]);
    const ProbeLineRun& first = reference[static_cast<size_t>(a)];
    const int c = first.firstX, e = reference[static_cast<size_t>(a + 7)].lastX;
    const int b = explicitRow ? rowDifference : target.front().firstY - first.firstY;
    // The slope counts pixels to the right per row upwards, so a target row 10 rows below with
    // slope 0.5 moves an expected start of 100 to 95. The whole shifted window must lie inside the
    // target's runs.
    const int m = static_cast<int>(static_cast<float>(c) - static_cast<float>(b) * slope);
    const float e2 = static_cast<float>(e) - static_cast<float>(b) * slope;
    if (m < target.front().firstX || static_cast<float>(target.back().lastX) < e2) return -1;
    const int n = static_cast<int>(target.size());
    int i0 = -1;
    for (int i = 0; i < n; ++i)
        if (target[static_cast<size_t>(i)].firstX >= m) {
            i0 = i;
            break;
        }
    if (i0 < 0 || g <= 0.0f) return -1;
    int best = -1;
    float bestScore = 0.0f;
    // Seven starts are tried, from four runs before the first run at or right of m to two runs
    // after it; the colour test then passes over those of the other colour.
    for (int i = 0; i < 7; ++i) {
        const int s = i0 - 4 + i;
        if (s < 0 || s + 8 > n) continue;
        if (target[static_cast<size_t>(s)].colour != first.colour) continue;
        const float r = static_cast<float>(target[static_cast<size_t>(s + w)].length) / g;
        if (!(r > 0.6f && r < 1.4f)) continue;
        int window[8];
        for (int j = 0; j < 8; ++j) window[j] = target[static_cast<size_t>(s + j)].length;
        const float score = CompareRunWidths(lengths, window, 0, noScaleCheck, 8).first;
        if (score < kMatchScore) continue;
        const int dx = target[static_cast<size_t>(s)].firstX - m;
        // Nearness outweighs likeness: a score of 0.7 exactly at m counts 1.4, while 0.9 two
        // pixels away counts 0.45.
        const float weighted = score * (dx == 0 ? 2.0f : 1.0f / static_cast<float>(std::abs(dx)));
        if (weighted > bestScore) {
            bestScore = weighted;
            best = s;
        }
    }
    return best;
}

// Takes the 16 runs around k as a signature and looks for it on up to three rows below and three
// above. The area's corners are set only on success. The seed needs eight runs before k and seven
// after it.
bool FastScanLocator::VerifySeedAcrossRows(const std::vector<ProbeLineRun>& seedRuns, int k, QTX_CodeArea& area) {
    const int runCount = static_cast<int>(seedRuns.size());
    if (k - 8 < 0 || k + 7 >= runCount) return false;
    const std::vector<int> signature = Lengths(seedRuns, k - 8, 16);
    const int K = seedRuns[static_cast<size_t>(k)].colour;
    const ProbeLineRun& r0 = seedRuns[static_cast<size_t>(k - 8)];
    const ProbeLineRun& r15 = seedRuns[static_cast<size_t>(k + 7)];
    const int x0 = r0.firstX, x1 = r15.lastX, y0 = r0.firstY;
    // The mean run width serves as row step and as side margin: a signature from 40 to 103 gives
    // 64 / 16 = 4, hence rows 4, 8 and 12 away before alignment.
    const int B = std::max((x1 - x0 + 1) >> 4, 1);
    int widest = 0;
    for (int i = 1; i < 16; ++i)
        if (signature[static_cast<size_t>(i)] > signature[static_cast<size_t>(widest)]) widest = i;
    const float Wmax = static_cast<float>(signature[static_cast<size_t>(widest)]);
    // Corners run upper left, upper right, lower right, lower left, on the inner edges of the two
    // outer runs. All start on the seed row, and matches pull the upper or lower pair away from
    // it.
    VLPoint_<int> q[4] = {VLPoint_<int>(r0.lastX, y0), VLPoint_<int>(r15.firstX, y0), VLPoint_<int>(r15.firstX, y0),
                          VLPoint_<int>(r0.lastX, y0)};
    const int spanFirst = std::max(x0 - B, 0), spanEnd = std::min(x1 + B, m_width);

    // Matches one row; narrows the working span and, for a first-pass match, moves the corners.
    auto matchRow = [&](int row, bool down, int& first, int& end) {
        FastScanLineRef line;
        line.row = row;
        line.first = first;
        line.end = end;
        // ExtractLineRuns reads matrix A, so the span has to be binarized there first.
        BinarizeScanLine(line, m_matrixA.Get(), nullptr, 0);
        const std::vector<ProbeLineRun> runs = ExtractLineRuns(line);
        const int n = static_cast<int>(runs.size());
        if (n == 0) return false;
        // Too few runs for a full window: bars have closed up or dropped out here. Only the merged
        // comparison can match, and such a row counts without moving a corner.
        if (n < 16) {
            const int from = runs[0].colour == K ? 0 : 1;
            const std::vector<int> lengths = Lengths(runs, from, n - from);
            if (lengths.empty()) return false;
            if (CompareMergedRunWidths(signature.data(), 16, lengths.data(), static_cast<int>(lengths.size()), 0, K,
                                       K) <= kMatchScore)
                return false;
            first = std::max(runs.front().firstX, 0);
            end = std::min(runs.back().lastX, m_width);
            return true;
        }
        int best = -1;
        float bestScore = 0.0f;
        bool firstPass = true;
        for (int s = 0; s + 16 <= n; ++s) {
            if (runs[static_cast<size_t>(s)].colour != K) continue;
            const float r = static_cast<float>(runs[static_cast<size_t>(s + widest)].length) / Wmax;
            if (!(r > 0.6f && r < 1.4f)) continue;
            const std::vector<int> window = Lengths(runs, s, 16);
            const float score = CompareRunWidths(signature.data(), window.data(), 0, false, 16).first;
            if (score > bestScore) {
                bestScore = score;
                best = s;
            }
        }
        // The second pass forgives split bars and a change of scale. Its windows may start or end
        // at a speck, so they steer the span for the next row but not the corners.
        if (bestScore <= kMatchScore) {
            firstPass = false;
            best = -1;
            bestScore = 0.0f;
            for (int s = 0; s + 16 <= n; ++s) {
                if (runs[static_cast<size_t>(s)].colour != K) continue;
                const std::vector<int> window = Lengths(runs, s, 16);
                const float score = CompareMergedRunWidths(signature.data(), 16, window.data(), 16, 0, K, K);
                if (score > bestScore) {
                    bestScore = score;
                    best = s;
                }
            }
        }
        if (best < 0 || bestScore <= kMatchScore) return false;
        const ProbeLineRun& wf = runs[static_cast<size_t>(best)];
        const ProbeLineRun& wl = runs[static_cast<size_t>(best + 15)];
        // The next row is searched around this match only, which lets the span follow a leaning
        // code.
        first = std::max(wf.firstX - B, 0);
        end = std::min(wl.lastX + B, m_width);
        if (firstPass) {
            if (down) {
                q[2] = VLPoint_<int>(wl.firstX, row);
                q[3] = VLPoint_<int>(wf.lastX, row);
            } else {
                q[0] = VLPoint_<int>(wf.lastX, row);
                q[1] = VLPoint_<int>(wl.firstX, row);
            }
        }
        return true;
    };

    int matched = 0;
    int first = spanFirst, end = spanEnd;
    for (int j = 1; j <= 3; ++j) {
        const int row = AlignUp(y0 + j * B);
        if (row >= m_height) break;
        if (!matchRow(row, true, first, end)) break;
        ++matched;
    }
    // The upward walk starts again from the seed's own span, not from where the downward one
    // ended.
    first = spanFirst;
    end = spanEnd;
    for (int j = 1; j <= 3; ++j) {
        const int raw = y0 - j * B;
        if (raw < 0) break;
        if (!matchRow(AlignDown(raw), false, first, end)) break;
        ++matched;
    }
    // Three matches in total are enough, even all in one direction. The corner rows differ only if
    // some row matched in the first pass, so an area without height is refused.
    if (matched < 3 || q[0].y == q[3].y) return false;
    area.SetCorners(q);
    return true;
}

// Scores each run position by its mean deviation from the median of the three lines. Widths 4 5 6
// have median 5 and deviations 1 0 1, giving 1 - 2 / 3 / 5, about 87. Positions past the shortest
// line get no score.
std::vector<float> ComputeLineConsistencyScores(const std::vector<ProbeLineRun> lines[3]) {
    std::vector<float> scores;
    const size_t n = std::min(lines[0].size(), std::min(lines[1].size(), lines[2].size()));
    for (size_t i = 0; i < n; ++i) {
        int v[3] = {lines[0][i].length, lines[1][i].length, lines[2][i].length};
        int s[3] = {v[0], v[1], v[2]};
        std::sort(s, s + 3);
        const int md = s[1];
        float dev = 0.0f;
        for (int k = 0; k < 3; ++k) {
            int d = std::abs(v[k] - md);
            // On runs of up to 3 pixels one pixel is rounding, and would otherwise cost a large
            // share of the score.
            if (d == 1 && md <= 3) d = 0;
            dev += static_cast<float>(d);
        }
        const float score = md > 0 ? 1.0f - dev / 3.0f / static_cast<float>(md) : 0.0f;
        // The floor keeps each score at 10 or above, also where the median width is 0.
        scores.push_back(100.0f * std::max(score, 0.1f));
    }
    return scores;
}

}  // namespace qtx
}  // namespace velorin
