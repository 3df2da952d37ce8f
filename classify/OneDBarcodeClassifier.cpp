/*
 * Decides whether an area holds linear bars by sampling it along five parallel probe lines.
 * Neighbouring lines crossing the same bars should give matching runs, so pair scores supply the
 * evidence for a linear code, and a histogram check on run widths can overturn it. ComputeFeatures
 * builds one feature record, or two when the bar direction is unknown and the first direction
 * fails. ApplyVerdict then turns the last record into format bits, angle and module size, so it
 * has to run after ComputeFeatures. Both share featureRecords and probeAlongEdge0.
 */
#include "classify/OneDBarcodeClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"

namespace velorin {
namespace qtx {

namespace {

const float kMinBlackRatio = 0.1304f;
const float kMaxBlackRatio = 0.9091f;

// Both bounds are inclusive. A line that is almost all white or almost all black has too little
// contrast to say anything about bars.
bool BlackRatioUsable(VL_BinaryImageProbeLine& line) {
    const float r = line.GetBlackRatio();
    return r >= kMinBlackRatio && r <= kMaxBlackRatio;
}

BinaryProbeLineParams LineParams(const VLMatrix* image, const VLPoint_<int>& s, const VLPoint_<int>& e,
                                 int runMode) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = s;
    p.end = e;
    p.step = 1;
    p.runMode = runMode;
    p.build = true;
    p.runLimit = 200;
    p.runReserve = -1;
    p.startColour = 2;
    p.dropOpenRun = false;
    p.startFraction = 0;
    p.endFraction = 10000;
    p.extend = false;
    p.voteRule = 0;
    p.voteNeighbours = 1;
    return p;
}

// Interpolates in float and rounds once per coordinate, so t = 0 gives a and t = 1 gives b.
VLPoint_<int> Lerp(const VLPoint_<int>& a, const VLPoint_<int>& b, float t) {
    return VLPoint_<int>(RoundHalfAway((1.0f - t) * static_cast<float>(a.x) + t * static_cast<float>(b.x)),
                         RoundHalfAway((1.0f - t) * static_cast<float>(a.y) + t * static_cast<float>(b.y)));
}

// Line across the quad at fraction t of the way from edge 0 to edge 2.
VL_BinaryImageProbeLine ProbeAcross(const VLMatrix* image, const VL_Quad& q, float t, int runMode, int flag) {
    // Runs from the side joining corners 0 and 3 to the side joining corners 1 and 2. Lines for
    // different t therefore share one direction, and their runs can be compared in order.
    return VL_BinaryImageProbeLine(
        LineParams(image, Lerp(q.corners[0], q.corners[3], t), Lerp(q.corners[1], q.corners[2], t), runMode), flag);
}

// Runs longest first, ties by the lower run index.
std::vector<ProbeLineRun> SortedByLength(const std::vector<ProbeLineRun>& runs) {
    std::vector<ProbeLineRun> s = runs;
    std::stable_sort(s.begin(), s.end(),
                     [](const ProbeLineRun& a, const ProbeLineRun& b) { return a.length > b.length; });
    return s;
}

int PairScore(const VL_BinaryImageProbeLine& a, const VL_BinaryImageProbeLine& b, bool endGood, bool startGood,
              float positionTolerance, float widthTolerance) {
    // The scorer gets a's runs twice, in line order and longest first. The two side flags collapse
    // into one, so it only learns that one end is good, not which.
    return VL_BinaryImageProbeLine::GetRunMatchScore(a.runs, b.runs, SortedByLength(a.runs), 2,
                                                     endGood || startGood, positionTolerance, widthTolerance);
}

int CountBlackRuns(const VL_BinaryImageProbeLine& l) {
    int n = 0;
    for (const ProbeLineRun& r : l.runs) n += r.colour == 0;
    return n;
}

struct ShareResult {
    float share = 0.0f;
    float mean = 0.0f;
};

// Share and mean width of the entries from lo to hi, both inclusive. The share is taken over
// elementCount, which also counts widths too large for the table, so such widths lower it. An
// empty histogram gives 0 for both.
ShareResult ShareInWindow(const ElementWidthHistogram& h, int lo, int hi) {
    ShareResult r;
    if (h.elementCount <= 0) return r;
    int64_t count = 0, weighted = 0;
    for (int w = std::max(lo, h.baseWidth); w <= hi; ++w) {
        const int o = w - h.baseWidth;
        if (o < 0 || o > 255) continue;
        count += h.counts[o];
        weighted += static_cast<int64_t>(h.counts[o]) * w;
    }
    r.share = static_cast<float>(count) / static_cast<float>(h.elementCount);
    r.mean = count > 0 ? static_cast<float>(weighted) / static_cast<float>(count) : 0.0f;
    return r;
}

// Share of widths near the mode m. With keep set, a small mode counts only its exact width;
// otherwise the window is 25 percent either way but at least one pixel. For m = 8 it is 6 to 10,
// for m = 3 it is 2 to 4.
ShareResult ShareAroundMode(const ElementWidthHistogram& h, int m, bool keep, bool withRecord) {
    if (keep && m <= (withRecord ? 2 : 3)) return ShareInWindow(h, m, m);
    const int lo = std::min(RoundHalfAway(0.75f * static_cast<float>(m)), m - 1);
    const int hi = std::max(RoundHalfAway(1.25f * static_cast<float>(m)), m + 1);
    return ShareInWindow(h, lo, hi);
}

// Fixed windows for small modes. m indexes five-entry tables, so callers must pass 0 to 4; for
// example m = 4 covers widths 2 to 6.
ShareResult FixedModeShare(const ElementWidthHistogram& h, int m) {
    static const int kLo[5] = {0, 1, 1, 2, 2};
    static const int kHi[5] = {0, 3, 3, 4, 6};
    return ShareInWindow(h, kLo[m], kHi[m]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Width histogram

void ElementWidthHistogram::Add(int width) {
    // Widths outside the 256 slots above baseWidth are dropped without notice. elementCount is
    // left alone here, so the caller has to count the element itself.
    const int o = width - baseWidth;
    if (o < 0 || o > 255) return;
    if (counts[o] == 0 && distinctCount < 256) distinctWidths[distinctCount++] = o;
    ++counts[o];
}

void ElementWidthHistogram::Remove(int width) {
    const int o = width - baseWidth;
    // The zero check keeps a count from going negative when a width is removed that was not
    // recorded.
    if (o < 0 || o > 255 || counts[o] == 0) return;
    --counts[o];
}

int ElementWidthHistogram::Mode() const {
    int best = -1, bestCount = 0;
    for (int o = 0; o < 256; ++o) {
        // The strict comparison makes the smallest width win a tie. An empty histogram yields 0,
        // which callers must accept as a mode.
        if (counts[o] > bestCount) {
            bestCount = counts[o];
            best = o;
        }
    }
    return best < 0 ? 0 : best + baseWidth;
}

// ---------------------------------------------------------------------------

OneDBarcodeClassifier::OneDBarcodeClassifier(QtxImgROI* roi, const QTX_CodeArea* source, CImageParameters* params)
    : SingleFormatClassifier(roi, source, params),
      linearBitTrusted((area.formatContainer.locatedFormatGroup & LFG_ONED) && area.localisationMode != 4),
      orientationKnown(area.barOrientation == 1 || area.barOrientation == 2),
      probeAlongEdge0(area.barOrientation != 2) {}

void OneDBarcodeClassifier::InitFeatureRecord(OneDFeatureRecord& record, const VLMatrix* image, const VL_Quad& quad,
                                              CImageParameters* params, bool trusted, const uint8_t sideGood[4]) {
    // Assigning a fresh record first drops leftovers of an earlier probe, so fields not set below
    // start at their defaults.
    record = OneDFeatureRecord();
    record.image = image;
    record.quad = quad;
    for (int k = 0; k < 4; ++k) record.sideGoodFlags[k] = sideGood[k];
    record.linearBitTrusted = trusted;
    record.imageParameters = params;
}

void OneDBarcodeClassifier::ProbeFiveLines(OneDFeatureRecord& r) {
    r.probeLines.clear();
    r.probeLines.reserve(5);
    // The lines lie at fractions 0.1, 0.3, 0.5, 0.7 and 0.9, which keeps them off the quad's own
    // edges. Only the middle one uses run mode 2.
    for (int i = 0; i < 5; ++i)
        r.probeLines.push_back(ProbeAcross(r.image, r.quad, (static_cast<float>(i) + 0.5f) / 5.0f, i == 2 ? 2 : 1, 0));

    const int sum02 = static_cast<int>(r.quad.edges[0].GetLength()) + static_cast<int>(r.quad.edges[2].GetLength());
    // 40 percent of the mean length of edges 0 and 2. On large quads (sum of at least 2000) a line
    // whose first three runs exceed it is bad, since a few huge runs fill too much of it. With a
    // sum of 2400 the limit is 480.
    const float T = 0.4f * static_cast<float>(sum02 / 2);
    int bad = 0;
    for (VL_BinaryImageProbeLine& l : r.probeLines) {
        if (!BlackRatioUsable(l)) {
            ++bad;
        } else if (sum02 >= 2000 && l.runs.size() > 2 &&
                   static_cast<float>(l.runs[0].length + l.runs[1].length + l.runs[2].length) > T) {
            ++bad;
        }
    }
    r.badLineCount = bad;
}

// Mean width of the runs around the lower quartile of all run lengths, as an estimate of the
// narrow elements. Returns -1 for fewer than 30 runs, too few for percentiles.
float OneDBarcodeClassifier::EstimateNarrowWidth(const std::vector<VL_BinaryImageProbeLine>& lines) {
    std::vector<int> counts;
    int total = 0;
    for (const VL_BinaryImageProbeLine& l : lines) {
        for (const ProbeLineRun& r : l.runs) {
            const int w = std::max(0, r.length);
            if (static_cast<size_t>(w) >= counts.size()) counts.resize(static_cast<size_t>(w) + 1, 0);
            ++counts[static_cast<size_t>(w)];
            ++total;
        }
    }
    if (total < 30) return -1.0f;
    std::vector<int> P(counts.size());
    int cum = 0;
    for (size_t w = 0; w < counts.size(); ++w) {
        cum += counts[w];
        // Cumulative percentage of runs up to width w. The 64-bit product avoids overflow before
        // the division.
        P[w] = static_cast<int>(static_cast<int64_t>(cum) * 100 / total);
    }
    std::vector<char> selected(counts.size(), 0);
    int64_t sumW = 0, sumN = 0;
    // Widens the band around the 25th percentile until at least 11 runs are taken: 15 to 35, then
    // 10 to 40, then 5 to 45 percent. With 20 runs of width 2, 12 of width 4 and 8 of width 6, P
    // is 50, 80 and 100, so only width 2 is selected and the result is 2.0.
    for (int t = 10; t <= 20 && sumN < 11; t += 5) {
        for (size_t w = 0; w < counts.size(); ++w) {
            if (selected[w] || counts[w] == 0) continue;
            if (P[w] >= 25 - t && (w == 0 || P[w - 1] <= 25 + t)) {
                selected[w] = 1;
                sumW += static_cast<int64_t>(w) * counts[w];
                sumN += counts[w];
            }
        }
    }
    return sumN > 0 ? static_cast<float>(sumW) / static_cast<float>(sumN) : -1.0f;
}

// Adds one line's runs to the two histograms. elementCount grows by one per run, even when a white
// run is split into several width entries. skipWhiteEnds leaves out white runs at either end,
// which may be margin rather than spaces.
void OneDBarcodeClassifier::CollectElementWidths(const VL_BinaryImageProbeLine& line, ElementWidthHistogram& black,
                                                 ElementWidthHistogram& white, bool skipWhiteEnds) {
    const size_t n = line.runs.size();
    const VLMatrix* img = line.binImage;
    const auto isBlack = [&](int x, int y) {
        return img && img->IsInside(x, y) && img->Ptr<uint8_t>(y)[x] == 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const ProbeLineRun& r = line.runs[i];
        if (r.colour == 0) {
            ++black.elementCount;
            black.Add(r.length);
            continue;
        }
        if (skipWhiteEnds && (i == 0 || i + 1 == n)) continue;
        ++white.elementCount;
        // A diagonal step between two black side pixels splits the space.
        const int first = r.startSample - line.startOffset, last = r.lastSample - line.startOffset;
        // Without a valid sample range there are no points to walk, so the run is entered whole.
        if (first < 0 || last < first || static_cast<size_t>(last) >= line.probePoints.size()) {
            white.Add(r.length);
            continue;
        }
        int pieceStart = first;
        for (int k = first; k < last; ++k) {
            const VLPoint_<int>& p = line.probePoints[static_cast<size_t>(k)];
            const VLPoint_<int>& q = line.probePoints[static_cast<size_t>(k) + 1];
            const int dx = q.x - p.x, dy = q.y - p.y;
            // The white path passes here only through a corner between two black pixels, so the
            // space is cut. A run of ten points with such a step after the fourth is entered as
            // widths 4 and 6.
            if (std::abs(dx) == 1 && std::abs(dy) == 1 && isBlack(p.x + dx, p.y) && isBlack(p.x, p.y + dy)) {
                white.Add(k - pieceStart + 1);
                pieceStart = k + 1;
            }
        }
        white.Add(last - pieceStart + 1);
    }
}

// Tests whether black and white widths each crowd around one size, which speaks against linear
// bars. Returns 0 for no finding and 1 for a finding against linear. It returns 2 when a later
// stage finds crowding but evidenceMode is 0, so strong pair scores stand. Stages run from strict
// to loose and stop at the first 1.
int OneDBarcodeClassifier::JudgeElementWidths(const ElementWidthHistogram& HB, const ElementWidthHistogram& HW, int n,
                                              OneDFeatureRecord* record, float* outValue, bool skipFirstStage,
                                              float h, float theta) {
    // From 20 to 39 elements the test runs without a record, or with one whose evidenceMode is 0.
    // An early return leaves moduleSize and outValue unwritten.
    if (n < 40) {
        if (record) {
            if (n < 20 || record->evidenceMode != 0) return 0;
        } else if (n < 20) {
            return 0;
        }
    }
    const bool withRecord = record != nullptr;
    const int mB = HB.Mode(), mW = HW.Mode();
    ShareResult W = ShareAroundMode(HW, mW, true, withRecord);
    // Becomes false when white widths agree strongly at 3 or more while the black mode is at most
    // 2. The black window then gets one pixel of tolerance instead of the exact width.
    const bool keep = !(W.share >= 0.8f && mW >= 3 && mB <= 2);
    ShareResult B = ShareAroundMode(HB, mB, keep, withRecord);

    float T;
    if (record) {
        // The threshold is lowest, 0.6, near 100 elements and rises on both sides up to 0.8. For n
        // = 80, d is 4 and T is 0.68; for n = 200, d is 20 and T is capped at 0.8.
        const int d = std::abs(n / 5 - 20);
        T = std::min(0.8f, static_cast<float>(std::pow(static_cast<double>(d), 1.5)) * (n > 99 ? 0.005f : 0.01f) +
                               0.6f);
    } else {
        T = theta;
    }
    // Doubled because it is compared with the sum of the white and black shares, so one strong
    // share can make up for a weaker one.
    T *= 2.0f;

    const bool bothWide = mW > 3 && mB > 3;
    const bool manyWide = n > 400 && keep;
    // The colour with the larger mode is used to look for multiples of the base width; a tie takes
    // black.
    const ElementWidthHistogram& Hs = mB < mW ? HW : HB;
    const int M = Hs.Mode();

    int result = 0;
    for (int stage = 0; stage < 3; ++stage) {
        if (stage == 0 && skipFirstStage) continue;
        if (stage == 1) {
            if (bothWide || M < 2) continue;
            // Windows reach a quarter of M either side of each multiple. For M = 4 they are 11 to
            // 13 around 12 and 15 to 17 around 16.
            const float w = static_cast<float>(M) / 4.0f;
            const auto sumOver = [&](int kFirst) {
                float s = 0.0f;
                int prevEnd = INT32_MIN / 2;
                for (int k = kFirst; k <= 4; ++k) {
                    const float c = static_cast<float>(k * M);
                    // Starting after the previous window keeps a width from being counted twice.
                    // For M = 2 the window around 6 ends at 7, so the one around 8 starts at 8
                    // rather than 7.
                    const int lo = std::max(prevEnd + 1, static_cast<int>(c - w));
                    const int hi = static_cast<int>(std::ceil(c + w));
                    s += ShareInWindow(Hs, lo, hi).share;
                    prevEnd = hi;
                }
                return s;
            };
            bool wide = sumOver(3) > 0.2f;
            // With up to 450 elements double widths count as well, so the fixed windows below are
            // used only if multiples are rare by both sums.
            if (!wide && Hs.elementCount < 451) wide = sumOver(2) > 0.2f;
            if (!wide) {
                // Without a notable part of multiples, small modes are judged again with the fixed
                // windows. The mode limit of 5 also keeps the table index in range.
                if (mW < 5) W = FixedModeShare(HW, std::max(mW, 0));
                if (mB < 5) B = FixedModeShare(HB, std::max(mB, 0));
            }
        }
        if (stage == 2) {
            if (!manyWide) break;
            W = ShareAroundMode(HW, mW, false, withRecord);
            B = ShareAroundMode(HB, mB, false, withRecord);
        }
        // Written only in the first stage, so a caller passing skipFirstStage gets no value here.
        if (stage == 0 && outValue) *outValue = 1.0f - 0.5f * W.share * B.share;
        if (T <= W.share + B.share) {
            if (stage == 0) {
                result = 1;
                if (record) {
                    record->evidenceMode = 2;
                    record->isOned = false;
                }
            } else if (record && record->evidenceMode == 0) {
                result = 2;
            } else {
                result = 1;
            }
        }
        // Second route to 1: at least half the black widths agree and the spaces are far wider.
        // With h = 0 and a black mean of 2, the white mean must exceed the black one by more than
        // 4.
        if (stage < 2 && result != 1 && B.share >= 0.5f && W.mean - B.mean > 2.0f * std::max(h, B.mean)) {
            result = 1;
            if (record) {
                record->evidenceMode = 2;
                record->isOned = false;
            }
        }
        if (result == 1) break;
    }
    // A module size passed in as h wins; otherwise the two modes are averaged, so modes 3 and 4
    // give 3.5.
    if (record) record->moduleSize = h > 0.0f ? h : static_cast<float>(mW + mB) / 2.0f;
    return result;
}

// Turns the four pair scores into a verdict. Confidence, best and bestIndex come from the first
// scores, even when the rescored ones replace them for the verdict. If the total is too low,
// isOned and evidenceMode stay as they were.
void OneDBarcodeClassifier::JudgePairScores(OneDFeatureRecord& r, const int first[4], const int* rescored, int& best,
                                            int& bestIndex) {
    int S = 0;
    best = -1;
    bestIndex = 0;
    for (int k = 0; k < 4; ++k) {
        r.pairScores[k] = first[k];
        S += first[k];
        if (first[k] > best) {
            best = first[k];
            bestIndex = k;
        }
    }
    r.confidence = static_cast<float>(S) / 4.0f;
    // The earlier linear finding matters only while the plain scores are weak. A mean above 45
    // clears the flag, and the scores must then stand on their own.
    r.linearBitTrusted = r.linearBitTrusted && r.confidence <= 45.0f;
    if (r.linearBitTrusted && rescored) {
        S = 0;
        for (int k = 0; k < 4; ++k) {
            r.pairScores[k] = rescored[k];
            S += rescored[k];
        }
    }
    int high = 0;
    for (int k = 0; k < 4; ++k) high += r.pairScores[k] > 79;
    // Means an average of at least 80, or three of the four pairs at 80 or more, so one damaged
    // stretch does not spoil the result.
    if (S >= 320 || high > 2) {
        r.isOned = true;
        // A verdict that leans on the earlier linear finding gets 1, because mode 0 lets
        // ApplyVerdict rule out other formats.
        r.evidenceMode = r.linearBitTrusted ? 1 : 0;
    } else if (S >= 210) {
        r.isOned = true;
        r.evidenceMode = 1;
    }
}

void OneDBarcodeClassifier::AnalyseLinearFeatures(OneDFeatureRecord& r, bool elementAnalysis) {
    std::vector<VL_BinaryImageProbeLine>& lines = r.probeLines;
    if (lines.size() != 5) return;
    const VL_Quad& q = r.quad;

    // 1. Thin bars or a narrow area: sample again, finer.
    float v = EstimateNarrowWidth(lines);
    bool resample = static_cast<int>(q.edges[1].GetLength()) + static_cast<int>(q.edges[3].GetLength()) < 82 ||
                    (v > 0.0f && v < 2.5f);
    if (!resample && r.image) {
        const VL_BinaryImageProbeLine& mid = lines[2];
        const int t = static_cast<int>(mid.runs.size());
        const int nChanges = std::max(0, t - 1);
        // Needs at least 11 runs on the middle line. With 11 there are 10 changes, and 7 of them
        // must start on a thin pixel cluster to force resampling.
        if (nChanges + t > 20 && nChanges > 2 && static_cast<float>(nChanges) > 0.05f * static_cast<float>(t)) {
            int thin = 0;
            for (int i = 1; i < t; ++i) {
                const ProbeLineRun& run = mid.runs[static_cast<size_t>(i)];
                thin += IsThinPixelCluster(*r.image, VLPoint_<int>(run.firstX, run.firstY));
            }
            resample = thin >= static_cast<int>(std::ceil(0.7 * nChanges));
        }
    }
    if (resample) {
        r.resampled = true;
        for (VL_BinaryImageProbeLine& l : lines) l = VL_BinaryImageProbeLine(LineParams(r.image, l.start, l.end, 0), 1);
        v = EstimateNarrowWidth(lines);
    }

    // 2.-7. Pair scores.
    for (VL_BinaryImageProbeLine& l : lines) l.NormalizeRuns(false);
    // Each flag is set only when exactly one of sides 1 and 3 is good; with both or neither good,
    // both are false.
    const bool endGood = r.sideGoodFlags[1] && !r.sideGoodFlags[3];
    const bool startGood = r.sideGoodFlags[3] && !r.sideGoodFlags[1];
    int first[4], second[4];
    int S1 = 0;
    for (int k = 0; k < 4; ++k) {
        first[k] = PairScore(lines[k], lines[k + 1], endGood, startGood, 0.25f, 0.2f);
        S1 += first[k];
    }
    // Same test as in JudgePairScores, so second is filled in exactly the cases where it is read.
    // The rescoring allows a larger position tolerance, 1.0 instead of 0.25.
    const bool stillTrusted = r.linearBitTrusted && static_cast<float>(S1) / 4.0f <= 45.0f;
    if (stillTrusted)
        for (int k = 0; k < 4; ++k) second[k] = PairScore(lines[k], lines[k + 1], false, false, 1.0f, 0.2f);
    int best = -1, bestIndex = 0;
    JudgePairScores(r, first, stillTrusted ? second : nullptr, best, bestIndex);

    // 8. Weak agreement: one more chance on the busiest lines or next to the best pair.
    if (!r.isOned) {
        if (best < 60) {
            int a = 0;
            for (int k = 1; k < 5; ++k)
                if (lines[k].runs.size() > lines[a].runs.size()) a = k;
            // Starts b on a line other than a, so the search cannot end up comparing a line with
            // itself.
            int b = a == 0 ? 1 : 0;
            for (int k = 0; k < 5; ++k)
                if (k != a && lines[k].runs.size() > lines[b].runs.size()) b = k;
            // Passing the lower index first keeps the order used for neighbouring pairs.
            if (PairScore(lines[std::min(a, b)], lines[std::max(a, b)], false, false, 0.25f, 0.2f) >= 70) {
                r.isOned = true;
                r.evidenceMode = 1;
            }
        } else {
            // This line lies midway between the two lines of the best pair. For bestIndex 1 they
            // are at 0.3 and 0.5, and the extra one is at 0.4.
            VL_BinaryImageProbeLine extra =
                ProbeAcross(r.image, q, static_cast<float>(bestIndex + 1) / 5.0f, 0, 0);
            extra.NormalizeRuns(true);
            const float pt = r.linearBitTrusted ? 1.0f : 0.25f;
            if (PairScore(extra, lines[static_cast<size_t>(bestIndex)], false, false, pt, 0.2f) >= 60) {
                r.isOned = true;
                r.evidenceMode = 1;
            }
        }
    }

    // 9. Element widths.
    if (elementAnalysis) {
        std::vector<int> taking;
        int R = 0, rmaxLine = -1, Rmax = 0;
        for (int k = 0; k < 5; ++k) {
            if (!BlackRatioUsable(lines[static_cast<size_t>(k)])) continue;
            taking.push_back(k);
            const int c = static_cast<int>(lines[static_cast<size_t>(k)].runs.size());
            R += c;
            if (c > Rmax) {
                Rmax = c;
                rmaxLine = k;
            }
        }
        if (!taking.empty()) {
            // Ordinary run counts go into one pair of histograms. Very dense areas are judged
            // piece by piece instead, so a part with uniform widths is not averaged away.
            if (R < 501 || Rmax < 151) {
                ElementWidthHistogram HB, HW;
                for (int k : taking) CollectElementWidths(lines[static_cast<size_t>(k)], HB, HW, true);
                const int n = HB.elementCount + HW.elementCount;
                r.elementKind = JudgeElementWidths(HB, HW, n, &r);
            } else {
                const VL_BinaryImageProbeLine& L = lines[static_cast<size_t>(rmaxLine)];
                // About one piece per 100 runs of the longest line, each spanning 99 run steps.
                // With 253 runs and white at both ends, the pieces are runs 1 to 100, 100 to 199
                // and 199 to 251.
                const int K = RoundHalfAway(static_cast<float>(Rmax) / 100.0f);
                const int shift = L.runs.front().colour == 255 ? 1 : 0;
                int lastIndex = Rmax - 1;
                if (L.runs.back().colour == 255) --lastIndex;
                for (int u = 0; u < K; ++u) {
                    int endIndex = u + 1 == K ? lastIndex : 99 * (u + 1) + shift;
                    endIndex = std::min(endIndex, Rmax - 1);
                    const int startIndex = std::max(0, std::min(endIndex, 99 * (u + 1) + shift - 99));
                    const ProbeLineRun& sRun = L.runs[static_cast<size_t>(startIndex)];
                    const ProbeLineRun& eRun = L.runs[static_cast<size_t>(endIndex)];
                    const int from = sRun.startSample, to = eRun.lastSample;
                    ElementWidthHistogram HB, HW;
                    for (int k : taking) {
                        // The longest line only sets the sample range; widths come from the other
                        // usable lines. Runs crossing a piece's border are dropped, as their part
                        // inside would give a false width.
                        if (k == rmaxLine) continue;
                        VL_BinaryImageProbeLine part = lines[static_cast<size_t>(k)];
                        std::vector<ProbeLineRun> kept;
                        for (const ProbeLineRun& run : part.runs)
                            if (run.startSample >= from && run.lastSample <= to) kept.push_back(run);
                        part.runs.swap(kept);
                        CollectElementWidths(part, HB, HW, false);
                    }
                    const int n = HB.elementCount + HW.elementCount;
                    // One piece speaking against linear decides for the whole area. Other results
                    // are not stored in elementKind.
                    if (JudgeElementWidths(HB, HW, n, &r) == 1) {
                        r.elementKind = 1;
                        r.isOned = false;
                        break;
                    }
                }
            }
        }
        // Needed because the later stages of JudgeElementWidths can return 1 without clearing
        // isOned themselves.
        if (r.elementKind == 1) r.isOned = false;
        const VL_BinaryImageProbeLine& a = lines[static_cast<size_t>(bestIndex)];
        const VL_BinaryImageProbeLine& b = lines[static_cast<size_t>(bestIndex) + 1];
        // Averaged over the best matching pair, the lines least likely to be disturbed. bestIndex
        // is at most 3, so the second line exists.
        r.elementCount = static_cast<int32_t>((a.runs.size() + b.runs.size()) / 2);
        r.barCount = (CountBlackRuns(a) + CountBlackRuns(b)) / 2;
    }
}

void OneDBarcodeClassifier::ComputeFeatures() {
    uint8_t sideGood[4];
    for (int k = 0; k < 4; ++k) sideGood[k] = area.sideStates[k] == 1;
    featureRecords.clear();
    // At most two records are added, so the reserve keeps references handed out by probe valid.
    featureRecords.reserve(2);

    const auto probe = [&](const VL_Quad& quad) -> OneDFeatureRecord& {
        featureRecords.emplace_back();
        OneDFeatureRecord& r = featureRecords.back();
        InitFeatureRecord(r, binaryImage, quad, imageParameters, linearBitTrusted, sideGood);
        ProbeFiveLines(r);
        return r;
    };

    OneDFeatureRecord* kept = nullptr;
    if (orientationKnown) {
        OneDFeatureRecord& r = probeAlongEdge0 ? probe(area) : probe(VL_Quad(area, 3));
        // With four or five bad lines the record keeps its default verdict but stays in the list,
        // where ApplyVerdict reads it.
        if (r.badLineCount > 3) return;
        kept = &r;
    } else {
        OneDFeatureRecord* r = &probe(area);
        if (r->badLineCount > 3) {
            // Stays false even if the second direction fails too, so ApplyVerdict then reports
            // orientation 2.
            probeAlongEdge0 = false;
            r = &probe(VL_Quad(area, 3));
            if (r->badLineCount > 3) return;
        }
        kept = r;
    }
    int few = 0;
    for (const VL_BinaryImageProbeLine& l : kept->probeLines) few += l.runs.size() <= 4;
    kept->fewRunLineCount = few;
    // With three or more lines of at most four runs there is too little to compare, so the record
    // stays unjudged and its elementCount at its default.
    if (few <= 2) AnalyseLinearFeatures(*kept, true);
}

// Writes the last record's findings into the target and returns whether it is linear. Orientation,
// evidence mode and element count are written either way; angle, module size and elementKind only
// on success.
bool OneDBarcodeClassifier::ApplyVerdict(QTX_CodeArea& target) {
    OneDFeatureRecord empty;
    const OneDFeatureRecord& R = featureRecords.empty() ? empty : featureRecords.back();
    int32_t& group = target.formatContainer.locatedFormatGroup;
    target.barOrientation = probeAlongEdge0 ? 1 : 2;
    target.evidenceMode = R.evidenceMode;
    target.elementCount = R.elementCount;
    group &= ~LFG_LINEAR_UNCONFIRMED;
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "OneDBarcodeClassifier isOned %d", R.isOned ? 1 : 0);

    if (R.isOned) {
        group |= LFG_ONED;
        // Clamped before the cast, as a value outside 0 to 100 would not be a valid percentage and
        // could wrap in a byte.
        target.formatContainer.formatConfidence[0] =
            static_cast<uint8_t>(std::max(0, std::min(100, static_cast<int>(R.confidence))));
        target.elementKind = R.elementKind;
        if (R.evidenceMode == 0) {
            // Only strong evidence removes the two-dimensional formats. PDF417 is also built from
            // bars, so it goes only with at least 11 elements and 6 bars.
            if (R.elementCount >= 11 && R.barCount >= 6) group &= ~LFG_PDF417;
            group &= ~(LFG_DATAMATRIX | LFG_QR | LFG_MICRO_PDF417);
        }
        target.moduleSize = R.moduleSize;
        // The angle follows the probe direction, from side 3 to side 1 or from side 0 to side 2,
        // and so runs across the bars.
        const VLPoint_<int> a = probeAlongEdge0 ? target.edges[3].GetMidPoint() : target.edges[0].GetMidPoint();
        const VLPoint_<int> b = probeAlongEdge0 ? target.edges[1].GetMidPoint() : target.edges[2].GetMidPoint();
        target.angle = VL_LineSegmentEnhanced(a, b).GetDirectionAngle() % 360;
        return true;
    }
    if (R.elementKind == 1) {
        group |= LFG_LINEAR_UNCONFIRMED;
        // With fewer than 10 elements the width finding is too thin to exclude linear codes, so
        // LFG_ONED keeps its state next to the unconfirmed bit.
        if (R.elementCount >= 10) group &= ~LFG_ONED;
    } else {
        group &= ~LFG_ONED;
        // GS1 DataBar is ruled out only when enough elements were seen. An area whose analysis was
        // skipped keeps that bit.
        if (R.elementCount >= 10) group &= ~(LFG_ONED | LFG_GS1_DATABAR);
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
