/*
 * Decodes a blurred linear code by undoing the blur in several modes and running the row decoders
 * on the idealised widths that result. OnedDeblurDecode walks a plan of attempts; Deblur fills a
 * sequence of fixed widths and candidate groups, DecodeDeblurredWidths expands them into width
 * lists, and DecodeWidthList turns a list into synthetic runs for the decoders. Texts that decode
 * are then measured against the blurred evidence: ScoreDeblurredResult compares element centres,
 * CountMisfitEdgePairs compares edges in the strip itself. The last direction vote record also
 * carries the element range from DecodeWidthList back to the driver. SetStripCorners has to run
 * before the edge check, which takes its columns from the result points.
 */
#include "decode/OnedDeblurDecode.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImgBase.h"
#include "databar/DataBarRowDecoders.h"
#include "imaging/Enumerators.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"
#include "oned/OnedFormats.h"
#include "oned/ElementMatching.h"

namespace velorin {
namespace qtx {

// Builds the set of formats worth trying: a base set by code kind, cut to what the caller allows
// in mask1, then to the guessed format if there is one. The result can be 0, which the caller
// takes as nothing to try.
int32_t DeblurFormatMask(bool twoWidthCode, int format, size_t widthCount, int32_t mask1) {
    int32_t m;
    if (twoWidthCode)
        m = (mask1 & 0x1) ? ((mask1 & 0x400) ? 0x619 : 0x219) : ((mask1 & 0x400) | 0x218);
    else
        m = widthCount < 50 ? 0x299E6 : 0x298A6;
    m &= mask1;
    // Guess 2 widens to the pair 0x2 and 0x4, and guess 1 to 0x1 and 0x400; another positive guess
    // stands for its own bit. Zero or below leaves the set as it is.
    if (format > 0) m &= format == 2 ? 6 : format == 1 ? 0x401 : format;
    return m;
}

namespace {

// The order decides ties: a later format replaces an earlier result only with a strictly higher
// confidence.
const int64_t kTryOrder[] = {oned::kCode128, oned::kCode93,  oned::kEan13,  oned::kUpcA,
                             oned::kEan8,    oned::kUpcE,    oned::kCode39, oned::kItf,
                             oned::kCodabar, oned::kIndustrial25, oned::kDataBarOmni, oned::kDataBarExpanded,
                             oned::kDataBarLimited};

// Ten-module quiet zones around the list, ten units a module.
std::vector<ProbeLineRun> WidthsToRuns(const std::vector<int>& widths, bool reversed, int* length) {
    std::vector<ProbeLineRun> runs;
    runs.reserve(widths.size() + 2);
    int x = 0, units = 0;
    auto add = [&](int modules, int colour) {
        ProbeLineRun r{};
        r.runIndex = static_cast<int>(runs.size());
        r.length = modules * 10;
        r.width = modules * 10;
        r.startSample = x;
        r.start = units;
        r.firstX = x;
        // lastX is inclusive, so the next run starts at lastX + 1 and the runs leave no gap.
        r.lastX = x + r.length - 1;
        r.lastSample = r.lastX;
        r.colour = colour;
        x += r.length;
        units += r.width;
        runs.push_back(r);
    };
    add(10, 255);
    for (size_t i = 0; i < widths.size(); ++i)
        add(std::max(1, widths[reversed ? widths.size() - 1 - i : i]), i % 2 == 0 ? 0 : 255);
    // The closing zone takes the colour opposite to the last element; it is light for an odd
    // count.
    add(10, widths.size() % 2 == 0 ? 0 : 255);
    *length = x;
    return runs;
}

}  // namespace

// Tries the allowed formats on one width list, forwards and backwards, and keeps the most
// confident text. A positive direction limits it to forwards, a negative one to backwards, and 0
// allows both.
VLRef<zxing::Result> DecodeWidthList(const std::vector<int>& widths, CImageParameters* settings,
                                     VLContourImgBase* stop, std::vector<DirectionVote>& votes, int direction,
                                     int32_t mask) {
    VLRef<zxing::Result> best;
    // A code begins and ends with a bar, so its element count is odd; a list of even length is
    // turned down.
    if (widths.size() < 3 || widths.size() % 2 == 0) return best;
    int bestFirst = 0, bestLast = 0;
    int64_t bestFormat = 0;
    for (int64_t f : kTryOrder) {
        if (!(mask & f) || !SelectFragmentDecoderByFormat(f)) continue;
        for (int way = 0; way < 2; ++way) {
            const bool reversed = way == 1;
            if ((reversed && direction > 0) || (!reversed && direction < 0)) continue;
            // An exit request returns the best text so far, without adding votes or writing the
            // element range.
            if (stop && VLContourImgBase::IsNeedExiting(stop)) return best;
            int length = 0;
            const std::vector<ProbeLineRun> runs = WidthsToRuns(widths, reversed, &length);
            int64_t format = f;
            VLRef<QTXOnedDecoder> dataBar = MakeDataBarRowDecoder(f, stop, settings, &format);
            QTXOnedDecoderBase generic(stop, settings, nullptr);
            QTXOnedDecoderBase& decoder = dataBar ? static_cast<QTXOnedDecoderBase&>(*dataBar) : generic;
            OnedLineResult line;
            OnedRegionRecord region;
            if (!decoder.DecodeRegion(line, runs, {}, false, length, format, 0, &region, true, 10)) continue;
            if (line.text.empty()) continue;
            if (best && best->GetConfidence() >= line.confidence) continue;
            best = MakeResultFromLine(line, reversed);
            // Run 0 is the added quiet zone, so run 1 is element 0. The indices count in reading
            // order, which for a backward read is from the far end of the list.
            bestFirst = std::max(0, region.firstRun - 1);
            bestLast = std::min(static_cast<int>(widths.size()) - 1, std::max(bestFirst, region.lastRun - 1));
            bestFormat = f;
        }
    }
    if (best) {
        for (DirectionVote& v : votes) {
            // Only a vote record of the winning format gains 25, on the side that was read; other
            // formats leave the counts alone.
            if (v.format != bestFormat) continue;
            (best->IsReversed() ? v.backwardVotes : v.forwardVotes) += 25;
        }
        // The last record takes the element range whatever its own format is, because the caller
        // reads the range from there.
        if (!votes.empty()) {
            votes.back().firstElement = bestFirst;
            votes.back().lastElement = bestLast;
        }
    }
    return best;
}

// Tries up to ten combinations of the group candidates as full width lists and returns the most
// confident text. A sequence entry with a negative groupIndex is a fixed width; other entries
// point to a group whose chosen candidate supplies several widths.
VLRef<zxing::Result> DecodeDeblurredWidths(const std::vector<DeblurSequenceEntry>& sequence,
                                           const std::vector<DeblurCandidateGroup>& groups, bool twoWidthCode,
                                           CImageParameters* settings, VLContourImgBase* stop,
                                           std::vector<DirectionVote>& votes, int direction, int format,
                                           const int32_t masks[2]) {
    // One option set per referenced group with candidates: its candidate indices, keyed by the
    // group's highest score.
    std::vector<int> options;  // group index per option set
    std::vector<VLCandidateGroup> sets;
    int most = 0;
    for (const DeblurSequenceEntry& e : sequence) {
        if (e.groupIndex < 0 || e.groupIndex >= static_cast<int>(groups.size())) continue;
        const DeblurCandidateGroup& g = groups[e.groupIndex];
        // numCandidates is capped by the real vector size, so the candidate indices stay in range.
        const int n = std::min(g.numCandidates, static_cast<int32_t>(g.candidates.size()));
        if (n < 1) continue;
        VLCandidateGroup set;
        set.key = -1;
        for (int k = 0; k < n; ++k) {
            set.candidates.push_back(k);
            set.key = std::max(set.key, g.candidates[k].score);
        }
        set.slot = static_cast<int>(sets.size());
        sets.push_back(set);
        options.push_back(e.groupIndex);
        most = std::max(most, n);
    }
    VLCandidateGroupEnumerator enumerator;
    if (!sets.empty()) enumerator.Init(most, &sets, true, false);
    VLRef<zxing::Result> best;
    int32_t mask = 0;
    // Without option sets there is only one possible list, so one pass is enough.
    for (int pass = 0; pass < (sets.empty() ? 1 : 10); ++pass) {
        std::vector<int> widths;
        size_t o = 0;
        for (const DeblurSequenceEntry& e : sequence) {
            if (e.groupIndex < 0) {
                widths.push_back(e.value);
                continue;
            }
            // Options were pushed in sequence order, so o advances only when a group with
            // candidates is met. Both loops have to skip the same entries, or values[o] would pick
            // a candidate for the wrong group.
            if (o >= options.size() || options[o] != e.groupIndex) continue;  // a group without candidates
            const DeblurCandidate& c = groups[e.groupIndex].candidates[enumerator.values.empty() ? 0 : enumerator.values[o]];
            ++o;
            widths.insert(widths.end(), c.counts.begin(), c.counts.end());
        }
        if (pass == 0) {
            // The format mask is worked out once, from the width count of the first combination,
            // and kept for the later ones.
            mask = DeblurFormatMask(twoWidthCode, format, widths.size(), masks[0]);
            if (mask == 0) return best;
        }
        VLRef<zxing::Result> r = DecodeWidthList(widths, settings, stop, votes, direction, mask);
        if (r && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
        // A confidence above 60 ends the search early; otherwise it goes on until the combinations
        // or the ten passes run out.
        if (best && best->GetConfidence() > 60) break;
        if (sets.empty() || !enumerator.Next()) break;
    }
    return best;
}

namespace {

struct CharacterGeometry {
    int start, stop, size;  // elements of the start pattern, the stop pattern and one character
};

// Gives the element layout used to cut a result into start, characters and stop. It returns false
// for an unlisted format, which ScoreDeblurredResult then scores 0.
bool GeometryOf(int64_t format, CharacterGeometry& g) {
    switch (format) {
    case 0x1: case 0x400: case 0x401: g = {9, 9, 10}; return true;
    case 0x2: case 0x4: g = {6, 7, 6}; return true;
    case 0x8: g = {8, 8, 7}; return true;
    case 0x10: g = {4, 3, 5}; return true;
    case 0x20: case 0x40: case 0x80: g = {3, 3, 4}; return true;
    case 0x100: g = {3, 6, 4}; return true;
    case 0x200: g = {3, 3, 10}; return true;
    case 0x100000: g = {2, 3, 8}; return true;
    default: return false;
    }
}

// Module width of a window of measured gaps against ideal gaps (ΣD / ΣI), optionally only over
// the measured gaps above 0.
int WindowModule(const int* D, const int* I, int n, bool positiveOnly) {
    int sd = 0, si = 0;
    for (int k = 0; k < n; ++k) {
        if (positiveOnly && D[k] <= 0) continue;
        sd += D[k];
        si += I[k];
    }
    return si > 0 ? sd / si : 0;
}

// A deblurred EAN/UPC, Code 93 or Code 128 text comes from idealised widths: every character
// matches its pattern and only the check characters stand between a poor fit and a wrong text. A
// strip is decoded in many modes and width combinations, so a chance pass is no rarity: a poor fit
// gives no text.
constexpr int kMinDeblurredCheckedScore = 45;
// An element of a sharp strip reaches this share of the way from the edge level to the level of
// its colour's extreme.
constexpr double kSharpElementReach = 0.4;
// A pair of elements further off its module count than this (in modules) is a misfit.
constexpr double kMisfitModules = 0.7;
// The modulo-10 check catches every single wrong digit, so a deblurred EAN/UPC text that passes
// it and is wrong has an edge misplaced inside a character, which shows in two pairs: a sharp
// strip that measures this many misfits refutes the text.
constexpr int kRefutingMisfits = 2;

// The minimum score binds only the formats listed here; other formats pass with any score, even 0.
bool FitsWellEnough(const zxing::Result& r, int score) {
    const int64_t f = r.GetBarcodeFormat();
    const bool checkedOnly = f == 0x20 || f == 0x40 || f == 0x80 || f == 0x100 || f == 0x4 || f == 0x2;
    return !checkedOnly || score >= kMinDeblurredCheckedScore;
}

// Applies to the EAN/UPC formats only. A strip that can't be measured counts as -1 misfits, stays
// below the limit and so refutes nothing.
bool RefutedByStripEdges(const VLMatrix& strip, const zxing::Result& r) {
    const int64_t f = r.GetBarcodeFormat();
    if (f != 0x20 && f != 0x40 && f != 0x80 && f != 0x100) return false;
    return CountMisfitEdgePairs(strip, r) >= kRefutingMisfits;
}

// Returns 0 for a window that is empty, too long or without a module width, and the caller later
// counts a 0 as 5.
int MatchGaps(int w, int* D, int n, const int* I) {
    if (n < 1 || n > kMaxPatternElements || w <= 0) return 0;
    return CalcPatternMatchScore(w, D, n, I, true, nullptr, nullptr, 0);
}

}  // namespace

// Rates how well the measured element centres fit the decoded widths. Centre distances are used
// since even blur on both sides of an element moves its edges but leaves its centre in place. Each
// record (start, characters, stop) is scored by itself, and the weakest ones set the result, which
// can fall below zero.
int ScoreDeblurredResult(std::vector<DeblurElement> elements, const zxing::Result& result, int F, int L) {
    const int64_t format = result.GetBarcodeFormat();
    CharacterGeometry g;
    if (!GeometryOf(format, g)) return 0;
    const bool eanFamily = format == 0x20 || format == 0x40 || format == 0x80 || format == 0x100;
    const bool code128 = format == 0x2;
    const std::vector<int32_t>& W = result.elementWidths;
    const int records = static_cast<int>(elements.size());
    // The result's widths are in reading order, so a backward read needs the elements turned
    // round. The last record is an end record and keeps its place.
    if (result.IsReversed() && records > 2) std::reverse(elements.begin(), elements.end() - 1);
    // The range is cut to the number of decoded widths, so W[i + 1] below stays in bounds; fewer
    // than three elements give 0.
    L = std::min(L, F + static_cast<int>(W.size()) - 1);
    if (F < 0 || L >= records - 1 || L - F < 2) return 0;
    // Counts the records with start and stop. An EAN-13 with 59 widths gives (59 - 3 - 3) / 4 + 2
    // = 15, where the centre guard takes the place of one character.
    const int K = (static_cast<int>(W.size()) - g.start - g.stop) / g.size + 2;
    const int gaps = L - F;
    std::vector<int> D(static_cast<size_t>(gaps)), I(static_cast<size_t>(gaps));
    for (int i = 0; i < gaps; ++i) {
        D[i] = static_cast<int>(std::fabs(elements[F + i + 1].centre - elements[F + i].centre) * 1000);
        // The ideal centre distance of two neighbours is half their joint width, in tenths of a
        // module: widths 1 and 2 give 15.
        I[i] = static_cast<int>((W[i] + W[i + 1]) * 0.5 * 10);
    }
    std::vector<int> scores(static_cast<size_t>(std::max(K, 0)), 0);
    int window[kMaxPatternElements], ideal[kMaxPatternElements];
    auto load = [&](int from, int n) {
        for (int k = 0; k < n; ++k) {
            window[k] = D[from + k];
            ideal[k] = I[from + k];
        }
    };
    for (int j = 0; j < K; ++j) {
        if (j == 0 || j == K - 1) {
            const int n = j == 0 ? g.start - 1 : g.stop;
            const int from = j == 0 ? 0 : gaps - g.stop;
            if (n < 1 || from < 0 || from + n > gaps) continue;
            load(from, n);
            scores[j] = MatchGaps(WindowModule(window, ideal, n, false), window, n, ideal);
            continue;
        }
        // A character's window begins with the gap that leads into it from the element before. For
        // 59 EAN widths record 7 covers gaps 26 to 29 of the five-element centre guard; the extra
        // 1 skips the fifth, so record 8 starts at 31 rather than 30.
        const int from = (g.start - 1) + (j - 1) * g.size + (eanFamily && j > 7 ? 1 : 0);
        const int n = g.size;
        if (from < 0 || from + n > gaps) continue;
        load(from, n);
        const int w = WindowModule(window, ideal, n, true);
        if (w <= 0) continue;
        if (!eanFamily) {
            // An outer gap shorter than one module takes its shortfall off the gap beside it: with
            // w = 300 and a gap of 2500, the neighbour loses 500.
            if (window[0] < 10 * w) window[1] += window[0] - 10 * w;
            if (window[n - 1] < 10 * w) window[n - 2] += window[n - 1] - 10 * w;
            int s = MatchGaps(w, window, n, ideal);
            if (s <= 49) {
                // The darkest bar of a weak character should be its widest one.
                int darkest = -1, widest = -1;
                float darkLevel = -1e30f;
                int most = -1;
                for (int k = 0; k < n && from + k < static_cast<int>(W.size()); k += 2) {
                    const DeblurElement& e = elements[F + from + k];
                    if (e.level >= darkLevel) {
                        darkLevel = e.level;
                        darkest = k;
                    }
                    const int c = W[from + k];
                    if (c > most || (c == most && e.level >= darkLevel)) {
                        most = c;
                        widest = k;
                    }
                }
                if (darkest != widest) s /= 2;
            }
            scores[j] = s;
            continue;
        }
        const int I1 = ideal[1], I2 = ideal[2], I3 = ideal[3];
        const bool hasNext = from + n < gaps;
        // Some EAN digits have equal inner gaps: widths 2 1 2 2 and 1 2 1 3 both give 15, 15, 20.
        // Only the gaps to the elements outside the digit tell them apart, so the gap that follows
        // is added to the match.
        if (((I1 == 15 && I2 == 15 && I3 == 20) || (I1 == 20 && I2 == 20 && I3 == 15)) && hasNext) {
            window[n] = D[from + n];
            ideal[n] = I[from + n];
            const int s1 = MatchGaps(w, window, n + 1, ideal);
            // The second match uses just the two outer gaps, which carry the difference between
            // the twin digits; a fit below 45 there costs 5 points.
            window[1] = window[n];
            ideal[1] = ideal[n];
            const int s2 = MatchGaps(w, window, 2, ideal);
            scores[j] = s2 < 45 ? s1 - 5 : s1;
        } else {
            const int D1 = window[1], D2 = window[2], D3 = window[3];
            // The sums of neighbouring gaps join the match as two more entries, so an error that
            // shifts a single centre and cancels out in the sum weighs less than a real change of
            // width.
            window[n] = D1 + D2;
            ideal[n] = I1 + I2;
            window[n + 1] = D2 + D3;
            ideal[n + 1] = I2 + I3;
            int s = MatchGaps(w, window, n + 2, ideal);
            const bool suspect = (I1 == 10 && I2 == 20 && I3 == 25) || (I1 == 15 && I2 == 20 && I3 == 20) ||
                                 (I1 == 15 && I2 == 25 && I3 == 20);
            if (suspect) {
                // Both sides are in tenths of a module, so 4 means 0.4 of a module. With w = 300,
                // a middle gap of 4500 measures 15 against an ideal of 20; the 5 missing cut a
                // score of 80 to 64.
                const bool nextLong = hasNext && D[from + n] / w - I[from + n] > 4;
                if (nextLong || I2 - D2 / w > 4) s = static_cast<int>(s * 0.8);
            }
            scores[j] = s;
        }
    }
    // Code 128 counts its start and stop records too; the other formats are judged by the records
    // between them.
    const int firstConsidered = code128 ? 0 : 1, lastConsidered = code128 ? K - 1 : K - 2;
    const int M = lastConsidered - firstConsidered + 1;
    if (M < 1) return 0;
    int lowest = 1000, lowestAt = -1, second = 1000, secondAt = -1, weak = 0;
    for (int j = firstConsidered; j <= lastConsidered; ++j) {
        int s = scores[j];
        if (s == 0) s = 5;
        // Keeps the two lowest scores and where they stand. Scores 70, 30, 55 end with lowest 30
        // and second 55.
        if (s < lowest) {
            second = lowest;
            secondAt = lowestAt;
            lowest = s;
            lowestAt = j;
        } else if (s <= second) {
            if (s < second) secondAt = j;
            second = s;
        }
        if (s < (code128 ? 40 : 60)) ++weak;
    }
    // Second is still unset when just one record was considered, so the lowest stands in for it.
    if (second == 1000) {
        second = lowest;
        secondAt = lowestAt;
    }
    int score;
    if (code128 || format == 0x4 || eanFamily) {
        // The second lowest score is the base, so one bad character doesn't sink the result by
        // itself, but the worse the lowest is, the more is taken off. Lowest 30 and second 55 give
        // 55 - 10 = 45.
        score = second - (lowest <= 5 ? 20 : lowest <= 15 ? 15 : lowest <= 29 ? 13 : 10);
    } else {
        // Here the lowest score counts directly and shrinks with the share of weak records: lowest
        // 50 with 2 of 8 weak gives 50 - 0.4 * 50 * 2 / 8 = 45.
        score = static_cast<int>(lowest - 0.4 * lowest * weak / M);
    }
    if (format == 0x100) score = static_cast<int>(score - 0.4 * score * weak / M);
    if (code128 || format == 0x4 || eanFamily) {
        // K - 2 is the last record before the stop pattern.
        if (lowest < 15 && lowestAt == K - 2) score -= 15;
        if ((format == 0x20 || format == 0x80) && !result.IsReversed()) {
            // The first and last three elements are guards of equal width in these codes, so a
            // start more than 1.5 times as wide as the end points to a misplaced range.
            if (elements[F + 2].centre - elements[F].centre > 1.5 * (elements[L].centre - elements[L - 2].centre))
                score -= 10;
            if (secondAt == K - 2) score -= 10;
        }
    }
    // A weak record between two weak neighbours costs 10 more, as it suggests a bad stretch rather
    // than a single poor character.
    if (secondAt > 0 && secondAt < K - 1 && second <= 50) {
        const int before = scores[secondAt - 1] == 0 ? 5 : scores[secondAt - 1];
        const int after = scores[secondAt + 1] == 0 ? 5 : scores[secondAt + 1];
        if (before <= 50 && after <= 50) score -= 10;
    }
    return score;
}

// Measures the element edges in the strip and counts neighbouring pairs that miss their decoded
// width. It returns -1 whenever the strip gives no clear edge for every element, so callers must
// tell -1 from a true 0.
int CountMisfitEdgePairs(const VLMatrix& strip, const zxing::Result& result) {
    const std::vector<int32_t>& W = result.elementWidths;
    const zxing::ResultPointList& points = result.GetResultPoints();
    const int n = static_cast<int>(W.size());
    if (n < 3 || points.size() < 2 || !points[0] || !points[1] || strip.Type() != CV_8UC1 || strip.Rows() < 1)
        return -1;
    int modules = 0;
    for (int32_t w : W) modules += w;
    // The first two result points give the left and right end of the code in strip columns, in
    // either order; both are held inside the strip.
    const double xa = std::max(0.0, static_cast<double>(std::min(points[0]->GetX(), points[1]->GetX())));
    const double xb = std::min(static_cast<double>(strip.Cols()),
                               static_cast<double>(std::max(points[0]->GetX(), points[1]->GetX())));
    if (modules <= 0 || !std::isfinite(xa) || !std::isfinite(xb) || !(xb > xa)) return -1;
    const double m = (xb - xa) / modules;
    // Two modules of margin on both sides let the outer edges show as crossings.
    const int lo = std::max(0, static_cast<int>(xa - 2 * m));
    const int hi = std::min(strip.Cols() - 1, static_cast<int>(xb + 2 * m) + 1);
    if (hi - lo < n) return -1;
    std::vector<double> profile(static_cast<size_t>(hi - lo + 1), 0.0);
    for (int y = 0; y < strip.Rows(); ++y) {
        const unsigned char* row = strip.Ptr(y);
        for (int x = lo; x <= hi; ++x) profile[static_cast<size_t>(x - lo)] += row[x];
    }
    double low = 1e30, high = -1e30;
    for (double& v : profile) {
        v /= strip.Rows();
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (high - low < 1.0) return -1;
    // Edges where the column profile crosses the level halfway between its darkest and
    // lightest columns, in profile coordinates; the first must lead into a bar.
    const double t = 0.5 * (low + high);
    std::vector<double> edges;
    for (size_t x = 0; x + 1 < profile.size(); ++x) {
        const bool a = profile[x] < t, b = profile[x + 1] < t;
        if (a == b) continue;
        if (edges.empty() && !b) return -1;
        // The crossing is placed between the columns by linear interpolation: 200 followed by 100
        // with t = 130 gives x + 0.7.
        edges.push_back(x + (profile[x] - t) / (profile[x] - profile[x + 1]));
    }
    // n elements have n + 1 edges; one more or fewer means that elements merged or noise split
    // one, and the edges can't be matched to the widths.
    if (static_cast<int>(edges.size()) != n + 1) return -1;
    // Only a sharp strip shows its edges where they are: every element, the narrow ones too,
    // reaches most of the way to its full level. Blur thins narrow elements at that level.
    std::vector<double> e(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const bool bar = k % 2 == 0;
        double extreme = t;
        for (size_t x = static_cast<size_t>(std::ceil(edges[k])); x <= static_cast<size_t>(edges[k + 1]); ++x)
            extreme = bar ? std::min(extreme, profile[x]) : std::max(extreme, profile[x]);
        // With t = 130 and low = 40 a bar has to go down to 94 or darker, as 0.4 * 90 = 36. An
        // element too narrow to hold a whole column keeps extreme at t and fails here.
        if ((bar ? t - extreme : extreme - t) < kSharpElementReach * (bar ? t - low : high - t)) return -1;
        e[k] = edges[k + 1] - edges[k];
    }
    // The widths are in reading order while the edges run from left to right, so a backward read
    // turns the measured list round.
    if (result.IsReversed()) std::reverse(e.begin(), e.end());
    // A bar and the space beside it keep their joint width whatever the ink spread. Each pair
    // is measured in the module of the eight elements around it, which follows a slanted label.
    int misfits = 0;
    for (int i = 0; i + 1 < n; ++i) {
        double measured = 0.0;
        int counted = 0;
        for (int k = std::max(0, i - 3); k <= std::min(n - 1, i + 4); ++k) {
            measured += e[k];
            counted += W[k];
        }
        if (counted <= 0 || measured <= 0.0) return -1;
        // Scales the pair by the local modules per pixel: 9.6 pixels in a window of 40 pixels and
        // 16 modules measure 3.84 modules, a misfit against 3. An edge shifted between two
        // elements leaves their own sum alone but changes the pairs on both sides of it, hence two
        // misfits.
        const double pair = (e[i] + e[i + 1]) * counted / measured;
        if (std::fabs(pair - (W[i] + W[i + 1])) > kMisfitModules) ++misfits;
    }
    return misfits;
}

namespace {

struct PlanStep {
    int retryKind;
    std::vector<int> modes;
};

// Sets the four corners of the code in strip coordinates, starting where reading starts. J and K
// are element indices in reading order, s is the element scale per strip column and H the strip
// height. With fewer than two records or no scale the points stay untouched.
void SetStripCorners(zxing::Result& r, const std::vector<DeblurElement>& e, int J, int K, float s, int H) {
    const int N = static_cast<int>(e.size());
    if (N < 2 || s <= 0) return;
    // The last usable element is N - 2, because the final record is an end record.
    J = std::min(std::max(J, 0), N - 2);
    K = std::min(std::max(K, 0), N - 2);
    float x1, x2;
    zxing::ResultPointList& points = r.GetResultPoints();
    points.clear();
    if (!r.IsReversed()) {
        x1 = static_cast<float>(static_cast<int>(e[J].start / s));
        x2 = static_cast<float>(static_cast<int>(e[K].end / s));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, static_cast<float>(H))));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, static_cast<float>(H))));
    } else {
        // For a backward read index J counts from the right, so element N - 2 - J is meant and its
        // right edge begins the code. The corners are the forward ones turned by 180 degrees.
        x1 = static_cast<float>(static_cast<int>(e[N - 2 - J].end / s));
        x2 = static_cast<float>(static_cast<int>(e[N - 2 - K].start / s));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, static_cast<float>(H))));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, static_cast<float>(H))));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, 0.0f)));
    }
}

}  // namespace

// Runs the plan of retries and modes over the strip until a text reaches confidence 71, then
// checks it against the measured elements; failing that, it picks the best of the weaker texts.
// Returns an empty reference when nothing fits.
VLRef<zxing::Result> OnedDeblurDecode(VLContourImgBase* stop, const VLRef<VLMatrix>& strip, QTX_CodeArea* area,
                                      CImageParameters* settings, int* moduleSize, const int32_t masks[2],
                                      bool equalised, OnedDeblurMemo* memo) {
    VLRef<zxing::Result> held;
    if (!strip || strip->Cols() < 8 || strip->Rows() < 1 || !masks) return held;
    VLRef<OneD_Debluring> deblur(new OneD_Debluring(stop, settings, strip));
    deblur->equalisedStrip = equalised;
    deblur->memo = memo;
    std::vector<DirectionVote> votes(2);
    votes[0].format = 2;
    votes[1].format = 4;
    // Deblur and DecodeWidthList share this one vector, so the votes of earlier attempts remain
    // there for later ones.
    deblur->directionVotes = &votes;
    const uint32_t maskWords[2] = {static_cast<uint32_t>(masks[0]), static_cast<uint32_t>(masks[1])};

    // Each step is a retry kind with its modes in the order they are tried. The element counts
    // below let later steps notice that they would only repeat an earlier one.
    const PlanStep plan[] = {{0, {0, 3}}, {1, {1, 4, 3}}, {2, {6, 4, 3}}, {3, {3, 4}}};
    int countKind0 = -1, countMode1 = -1, countMode6 = -1;
    struct Kept {
        VLRef<zxing::Result> result;
        std::vector<DeblurElement> elements;  // as they were when the result was decoded
        int first, last;
    };
    std::vector<Kept> kept;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> records;
    const int H = strip->Rows();

    for (const PlanStep& step : plan) {
        if (held) break;
        deblur->retryKind = step.retryKind;
        deblur->PrepareElements(step.retryKind == 1 || step.retryKind == 2);
        const int count = static_cast<int>(deblur->elements.size());
        if (step.retryKind == 0) countKind0 = count;
        // The last retry is skipped when its preparation yields as many elements as an earlier
        // attempt did.
        if (step.retryKind == 3 && (count == countMode6 || count == countKind0 || count == countMode1)) continue;
        for (size_t mi = 0; mi < step.modes.size() && !held; ++mi) {
            const int mode = step.modes[mi];
            deblur->mode = mode;
            if (mode == 3 && (step.retryKind == 1 || step.retryKind == 2) && deblur->patternFlag) continue;
            std::vector<int> formats;
            if (mode == 0 || mode == 3 || mode == 4) {
                // The end record is left out of the count. Without a guess, mode 3 is skipped,
                // while modes 0 and 4 go on with format 0, which means no particular format.
                GuessDeblurFormats(formats, static_cast<int>(deblur->elements.size()) - 1);
                if (formats.empty()) {
                    if (mode == 3) continue;
                    formats.push_back(0);
                }
            } else {
                formats.push_back(0);
            }
            for (size_t fi = 0; fi < formats.size() && !held; ++fi) {
                deblur->format = formats[fi];
                deblur->direction = 0;
                // The first attempt of a step uses the elements prepared above; every later one
                // prepares them afresh, since the attempt before has worked on them.
                if (fi != 0 || mi != 0) deblur->PrepareElements(true);
                int twoWidthCode = 0, size = 0;
                const int rc = deblur->Deblur(area, &twoWidthCode, sequence, groups, records, &size, maskWords, 0);
                if (mode == 6) {
                    const int after = static_cast<int>(deblur->elements.size());
                    // Mode 6 that ends with the element count of mode 1 is dropped before its
                    // result is decoded.
                    if (after == countMode1) break;
                    countMode6 = after;
                }
                if (rc != 0) continue;
                VLRef<zxing::Result> r =
                    DecodeDeblurredWidths(sequence, groups, twoWidthCode != 0, settings, stop, votes,
                                          formats[fi] > 0 ? deblur->direction : 0, formats[fi], masks);
                if (!r) continue;
                SetStripCorners(*r, deblur->elements, votes.back().firstElement, votes.back().lastElement,
                                deblur->stripScale, H);
                if (moduleSize) *moduleSize = size;
                const int c = r->GetConfidence();
                // Confidence up to 34 is dropped, 35 to 70 is kept for the comparison at the end,
                // and from 71 the search stops.
                if (c <= 34) continue;
                kept.push_back({r, deblur->elements, votes.back().firstElement, votes.back().lastElement});
                if (c >= 71) held = r;
            }
            if (mode == 1) countMode1 = static_cast<int>(deblur->elements.size());
        }
    }
    if (held) {
        // Setting held ends all the loops at once, so the last kept entry is the one that belongs
        // to it.
        const Kept& k = kept.back();
        int s = ScoreDeblurredResult(k.elements, *held, k.first, k.last);
        if (held->GetConfidence() > 80) s += 10;
        // A confident text that fails a check ends the call with no result; the weaker kept ones
        // don't take its place.
        if (!FitsWellEnough(*held, s) || RefutedByStripEdges(*strip, *held)) return VLRef<zxing::Result>();
        // From here on the confidence is the fit score and no longer the decoder's own value.
        held->SetConfidence(s);
        held->samplingConfidence = std::min(s, 100);
        return held;
    }
    // Without a confident result the best kept one by its fit; codes that cover little of the
    // strip lose.
    VLRef<zxing::Result> best;
    for (Kept& k : kept) {
        int s = ScoreDeblurredResult(k.elements, *k.result, k.first, k.last);
        const std::vector<DeblurElement>& e = k.elements;
        if (e.size() >= 2) {
            const double first = e.front().centre, last = e[e.size() - 2].centre;
            // Centres are in scaled units, so the strip width is scaled to match: 200 columns at
            // scale 2 need a span of at least 240, otherwise 15 points go, down to 0 at the least.
            if (0.6 * strip->Cols() * deblur->stripScale > last - first) s = std::max(s - 15, 0);
        }
        k.result->SetConfidence(s);
        if (!FitsWellEnough(*k.result, s) || RefutedByStripEdges(*strip, *k.result)) continue;
        // A score of 0 never wins, and on equal scores the text found first stays.
        if (s > 0 && (!best || s > best->GetConfidence())) best = k.result;
    }
    return best;
}

}  // namespace qtx
}  // namespace velorin
