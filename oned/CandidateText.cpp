// Text of a complete unit sequence: keep the clear candidates, enumerate the
// alternatives of the doubtful ones until the symbology accepts a text.
#include <algorithm>
#include <cstdlib>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

// Gives each candidate its text before texts are compared or joined. Outside Codabar, guards carry
// no data: start and middle are passed over and the stop ends the walk. Codabar's start and stop
// are characters themselves, so they get text too.
void QTXOnedDecoderBase::FillCandidateTexts() {
    if (!fragmentDecoder || (formatBits & (kCode39 | kCode128 | kCode93))) return;
    for (int id : unitSequence) {
        OnedUnit& u = Unit(id);
        if ((u.kind == kUnitMiddleGuard || u.kind == kUnitStart) && formatBits != kCodabar) continue;
        if (u.kind == kUnitStop && formatBits != kCodabar) break;
        for (OnedPattern& p : u.candidates) {
            // A zero score marks the end of the filled entries.
            if (p.score == 0) break;
            fragmentDecoder->CharacterIndexToText(p, 0, 0, 32);
        }
        for (OnedPattern& p : u.pairCandidates) {
            if (p.score == 0) break;
            fragmentDecoder->CharacterIndexToText(p, 0, 0, 32);
        }
    }
}

// Sorts the units into clear ones, cut down to their first candidate, and doubtful ones, which
// become groups for EnumerateTextCombinations. It changes the stored units, so the dropped
// alternatives are gone for later calls as well.
bool QTXOnedDecoderBase::DecodeTextFromCandidates(std::string& text, std::string& byteText,
                                                  std::vector<int>& moduleCounts,
                                                  const std::vector<SubpixelEdge>& edges, bool /*reversed*/,
                                                  int* confidence, bool* composite, bool code128EdgeCheck,
                                                  const std::vector<ProbeLineRun>& runs) {
    if (!fragmentDecoder || !fragmentDecoder->IsUnitListComplete(*this)) return false;
    // Ambiguous positions, one group of candidate indices each.
    const int threshold = (formatBits == kCode128 || formatBits == kCode93) ? 72 : 60;
    std::vector<VLCandidateGroup> positions;
    int maxCandidates = 0;
    for (int id : unitSequence) {
        OnedUnit& u = Unit(id);
        if (u.kind == kUnitStart || u.kind == kUnitStop) continue;
        if ((formatBits & 0x18000) && u.candidates[0].elementCount == 5) continue;
        // Both lists share one numbering: indices 0 to 2 are the unit's own candidates, 3 and up
        // its pair candidates.
        const int j = u.CandidateCount() + u.PairCandidateCount();
        maxCandidates = std::max(maxCandidates, j);
        if (j <= 1) continue;
        const int f = u.candidates[0].score;
        bool ambiguous = false, mark = false, special = false;
        if (formatBits & kEanUpcMask) {
            bool seen[10] = {};
            for (int i = 0; i < j; ++i) {
                const OnedPattern& p = i < 3 ? u.candidates[i] : u.pairCandidates[i - 3];
                const char c = p.text[0];
                if (c >= '0' && c <= '9') seen[c - '0'] = true;
            }
            const char first = u.candidates[0].text[0];
            special = first == '1' || first == '7' || first == '2' || first == '8';
            // In EAN and UPC the digits 1 and 7, and 2 and 8, share the same edge-to-similar-edge
            // distances and differ only in bar widths. A unit offering both of a pair is doubtful
            // even with a high score.
            mark = (seen[1] && seen[7]) || (seen[2] && seen[8]);
            ambiguous = mark;
        }
        if (!ambiguous && f < threshold) ambiguous = true;
        if (ambiguous) {
            VLCandidateGroup g;
            for (int i = 0; i < j; ++i) g.candidates.push_back(i);
            // A lower score gives a larger key, at least 1. A leading 1 with score 90 beside a 7
            // gets 10 + 100 = 110, while an unmarked unit with score 55 gets 45, so marked units
            // outrank unmarked ones.
            int w = 100 - f;
            if (w <= 0) w = 1;
            if (mark && special) w += 100;
            g.key = w;
            g.slot = static_cast<int>(positions.size());
            positions.push_back(g);
        } else {
            // Only the first candidate stays; the others keep just their finder value.
            static const OnedPattern kNoCandidate;
            // The edge check spends one choice on each unit with two or more candidates, so spare
            // candidates left on a clear unit would shift the choices of those after it.
            for (int i = 1; i < 3; ++i) {
                const int finder = u.candidates[i].finderValue;
                u.candidates[i] = kNoCandidate;
                u.candidates[i].finderValue = finder;
            }
        }
    }
    return EnumerateTextCombinations(positions, text, byteText, moduleCounts, edges, maxCandidates, confidence,
                                     composite, code128EdgeCheck, runs);
}

// Builds texts until one is accepted. Without doubtful positions there is a single attempt;
// without an edge check the first accepted text wins; with it, the measured widths must agree and
// the best score is kept.
bool QTXOnedDecoderBase::EnumerateTextCombinations(std::vector<VLCandidateGroup>& positions, std::string& text,
                                                   std::string& byteText, std::vector<int>& moduleCounts,
                                                   const std::vector<SubpixelEdge>& edges, int maxCandidates,
                                                   int* confidence, bool* composite, bool edgeCheck,
                                                   const std::vector<ProbeLineRun>& runs) {
    const bool eanUpc = formatBits == kEan13 || formatBits == kEan8 || formatBits == kUpcA || formatBits == kUpcE;
    const bool haveEdges = !edges.empty();
    int c = confidence ? *confidence : 100;
    int average = 0;
    if (positions.empty()) {
        const bool ok = fragmentDecoder->BuildText(*this, text, byteText, nullptr, moduleCounts, composite, &c, &average);
        // Equal parts of both values: 80 and an average of 60 give 70.
        if ((eanUpc || edgeCheck) && haveEdges) c = static_cast<int>(0.5 * c + 0.5 * average);
        if (confidence) *confidence = c;
        return ok;
    }
    if (eanUpc && haveEdges) edgeCheck = true;
    VLCandidateGroupEnumerator enumerator(maxCandidates, &positions);
    std::vector<int> choices = enumerator.values;
    if (!edgeCheck) {
        bool ok = false;
        for (int attempt = 0; attempt < 16; ++attempt) {
            // BuildText may change the format. A refused attempt must put it back on the decoder
            // and the rows before the next one, while an accepted attempt keeps it.
            const int64_t saved = formatBits;
            int attemptConfidence = c;
            ok = fragmentDecoder->BuildText(*this, text, byteText, &choices, moduleCounts, composite,
                                            &attemptConfidence, &average);
            if (ok) {
                if (confidence) *confidence = attemptConfidence;
                return true;
            }
            formatBits = saved;
            SetFormatOnRows(saved);
            if (!enumerator.Next()) break;
            choices = enumerator.values;
        }
        return ok;
    }
    // Edge-checked: combinations whose module counts disagree with the measured widths are refused.
    int L, K;
    // L limits the units whose widths deviate at all, K those with a one-for-two module mix-up.
    // EAN-13 tolerates three and two, a Code 128 sequence of four units one of each.
    if (formatBits == kCode128) L = K = unitSequence.size() < 5 ? 1 : 2;
    else if (formatBits == kEan13 || formatBits == kUpcA || formatBits == kUpcE) L = 3, K = 2;
    else L = K = 2;
    bool recorded = false;
    int bestScore = -1;
    std::string bestText, bestBytes;
    std::vector<int> bestCounts;
    int round = 0;
    for (;;) {
        if (round > 15) break;
        // Local results keep a refused combination from overwriting the caller's text.
        std::string t, bt;
        std::vector<int> mc;
        int attemptConfidence = c;
        const int64_t saved = formatBits;
        const bool ok = fragmentDecoder->BuildText(*this, t, bt, &choices, mc, composite, &attemptConfidence, &average);
        int g = 0;
        bool next = true;
        if (ok) {
            int deviating = 0, swaps = 0;
            size_t pick = 0;
            // The first and last units are the guards and are not compared.
            for (size_t i = 1; i + 1 < unitSequence.size(); ++i) {
                const OnedUnit& u = Unit(unitSequence[i]);
                const int k = u.CandidateCount() + u.PairCandidateCount();
                if (k <= 0) continue;
                int index = 0;
                // A choice is used up only by a unit that has alternatives; an index outside its
                // candidates falls back to the first.
                if (k >= 2 && pick < choices.size()) {
                    index = choices[pick++];
                    if (index < 0 || index >= k) index = 0;
                }
                const OnedPattern& cand = index < 3 ? u.candidates[index] : u.pairCandidates[index - 3];
                int deviation = 0;
                bool swap = false;
                for (int e = 0; e < cand.elementCount; ++e) {
                    const int r = cand.firstRun + e;
                    if (r < 0 || r >= static_cast<int>(runs.size())) break;
                    // Run widths are in tenths of a module here: a two-module element measured as
                    // 20 deviates by 0, a one-module element measured as 20 by 10.
                    const int d = std::abs(runs[r].width - 10 * cand.moduleWidths[e]);
                    deviation += d;
                    if (d != 0 && e + 1 < cand.elementCount && r + 1 < static_cast<int>(runs.size())) {
                        const bool nextExact = runs[r + 1].width == 10 * cand.moduleWidths[e + 1];
                        const bool oneAsTwo = cand.moduleWidths[e] == 1 && runs[r].width == 20;
                        const bool twoAsOne = cand.moduleWidths[e] == 2 && runs[r].width == 10;
                        // Expected widths 1, 3 measured as 20, 30 count as a mix-up, since the
                        // neighbour fits exactly. The unit then counts towards both limits, its
                        // deviation being positive already.
                        if (nextExact && (oneAsTwo || twoAsOne)) {
                            swap = true;
                            break;
                        }
                    }
                }
                if (swap) ++swaps;
                if (deviation > 0) ++deviating;
            }
            if (deviating > L || swaps > K) {
                ++round;
                formatBits = saved;
                SetFormatOnRows(saved);
                if (!enumerator.Next()) break;
                choices = enumerator.values;
                continue;
            }
            // An EAN-13 symbol has 59 elements: 3 + 24 + 5 + 24 + 3. For EAN-13 and UPC-A another
            // count passes only if it equals the number of edges; otherwise the search ends with
            // the best result so far.
            const bool countOk = (formatBits == kEan13 || formatBits == kUpcA) ? mc.size() == 59 : true;
            if (!countOk && mc.size() != edges.size()) break;
            g = std::max(0, static_cast<int>(0.5 * attemptConfidence + 0.5 * average));
            // A tie keeps the earlier combination.
            if (!recorded || g > bestScore) {
                recorded = true;
                bestScore = g;
                bestText = t;
                bestBytes = bt;
                bestCounts = mc;
            }
        }
        formatBits = saved;
        SetFormatOnRows(saved);
        // A failed build leaves g at 0 and uses up a round like any weak score, with 16 rounds at
        // most. A score of 61 or more ends the search at once.
        if (g < 61) ++round;
        if (g >= 61 || !next) break;
        if (!enumerator.Next()) break;
        choices = enumerator.values;
    }
    // The caller's text, counts and confidence are written only after some combination was
    // recorded.
    if (!recorded) return false;
    text = bestText;
    byteText = bestBytes;
    moduleCounts = bestCounts;
    if (confidence) *confidence = bestScore;
    return true;
}

}  // namespace qtx
}  // namespace velorin
