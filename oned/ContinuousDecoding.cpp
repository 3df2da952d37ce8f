/*
 * Turns a stretch of a run-length row into character units. The driver lays a window of one
 * character's runs at one end of the stretch, corrects the widths for bar growth, adds the widths
 * measured from subpixel edges if there are any, and has the fragment decoder fill a unit that the
 * decoder object owns. It then steps to the next window until one fails or leaves the stretch. For
 * Code 128 and the EAN/UPC formats with edges, a second sweep compares the candidates with the
 * listed run widths and replaces those that disagree. Format, module width and edge direction
 * travel in the shared decode state.
 */
#include <algorithm>
#include <cmath>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Compares for equality, so a mask with several format bits set gives false and gets neither the
// alternatives nor the re-check.
bool EdgeCheckedFormat(int64_t f) { return f == kCode128 || f == kEan13 || f == kEan8 || f == kUpcA || f == kUpcE; }

// Maps a position in reading order to an index in the edge list: with 10 edges read in reverse, 2
// becomes 7. The result can fall outside the list, so callers test it before use.
int EdgeIndex(int k, int count, bool reversed) { return reversed ? count - 1 - k : k; }

// Module count of a run of a row built from a width list: its width is in tenths of a module
// whatever its sample length (a list may be laid out at ten samples a module).
int ListedModules(const ProbeLineRun& run) { return (run.width + 5) / 10; }

// Five adjacent-pair spans over runs first..last in modules (eleven per character).
void NormalisedPairSpans(const std::vector<SubpixelEdge>& edges, int first, int last, bool reversed, float* spans) {
    // Spans are in modules: a character 22 samples wide gives 2 samples a module, and a pair 6
    // samples wide then reads 3.0. A pair that falls outside the edge list keeps 0.
    const int N = static_cast<int>(edges.size());
    std::fill(spans, spans + 5, 0.0f);
    const int a = EdgeIndex(first, N, reversed), b = EdgeIndex(last, N, reversed);
    if (a < 0 || a >= N || b < 0 || b >= N) return;
    const float whole = std::fabs(edges[b].end - edges[a].start) / 11.0f;
    if (whole <= 0.0f) return;
    for (int k = 0; k < 5; ++k) {
        const int i0 = EdgeIndex(first + k, N, reversed), i1 = EdgeIndex(first + k + 1, N, reversed);
        if (i0 < 0 || i0 >= N || i1 < 0 || i1 >= N) continue;
        // In reverse the next element lies at the lower index, so the pair runs from that one's
        // start to this one's end and stays positive.
        spans[k] = (reversed ? edges[i0].end - edges[i1].start : edges[i1].end - edges[i0].start) / whole;
    }
}

// Expects the list best first: entries 0 to 2 become the candidates, 3 to 5 the pair candidates,
// and the rest are dropped. The slots are cleared beforehand, so a short or empty list leaves
// blanks and not old results.
void FillUnitFromPatterns(OnedUnit& unit, std::vector<OnedPattern>& list) {
    for (OnedPattern& c : unit.candidates) c = OnedPattern();
    for (OnedPattern& c : unit.pairCandidates) c = OnedPattern();
    for (size_t i = 0; i < list.size() && i < 6; ++i) {
        if (i < 3) unit.candidates[i] = list[i];
        else unit.pairCandidates[i - 3] = list[i];
    }
}

}  // namespace

// Fills out with n widths at ten times the edge distance, truncated, so 2.37 becomes 23. Code 128
// gets spans over two neighbouring elements, other formats single elements. A width that is not
// positive is skipped and the later ones move down a slot.
void WindowEdgeWidths(const std::vector<SubpixelEdge>& edges, int first, int last, int n, bool code128,
                      bool reversed, int* out, int* charWidthTenths) {
    const int edgeCount = static_cast<int>(edges.size());
    int e = 0;
    if (code128) {
        // Stops before last because a span takes k and k + 1: six runs give five spans, and the
        // sixth slot is zeroed at the end.
        for (int k = first; k < last && e < n; ++k) {
            const int i0 = EdgeIndex(k, edgeCount, reversed), i1 = EdgeIndex(k + 1, edgeCount, reversed);
            if (i0 < 0 || i0 >= edgeCount || i1 < 0 || i1 >= edgeCount) continue;
            const float span = reversed ? edges[i0].end - edges[i1].start : edges[i1].end - edges[i0].start;
            const int v = static_cast<int>(10.0f * span);
            if (v > 0) out[e++] = v;
        }
        // A Code 128 character is 11 modules wide, so 22 samples give 20 tenths of a sample per
        // module. If either end lies outside the list, the caller's earlier value stays.
        const int a = EdgeIndex(first, edgeCount, reversed), b = EdgeIndex(last, edgeCount, reversed);
        if (a >= 0 && a < edgeCount && b >= 0 && b < edgeCount)
            *charWidthTenths = static_cast<int>(10.0f * std::fabs(edges[b].end - edges[a].start) / 11.0f);
    } else {
        for (int k = first; k <= last && e < n; ++k) {
            const int i = EdgeIndex(k, edgeCount, reversed);
            if (i < 0 || i >= edgeCount) continue;
            const int v = static_cast<int>(10.0f * (edges[i].end - edges[i].start));
            if (v > 0) out[e++] = v;
        }
    }
    // A skipped width leaves the window's tail unset: it reads 0, not what the
    // previous window (or nothing) left there.
    std::fill(out + e, out + n, 0);
}

// Appends the ids of the new units to outIds and returns true if at least one character was read.
// A positive direction starts with the window at startRun, otherwise with the one that ends at
// endRun. Both bounds are inclusive run indices.
bool DecodeContinuousCharacters(const QTXIFragmentDecoder* fd, FragmentDecodeContext* ctx, bool edgesReversed,
                                int startRun, int endRun, std::vector<int>& outIds, int direction,
                                int characterLimit, bool continueDecoding) {
    if (!fd || !ctx || !ctx->runs || !ctx->descriptor || !ctx->state || !ctx->decoder) return false;
    const std::vector<ProbeLineRun>& runs = *ctx->runs;
    const int runCount = static_cast<int>(runs.size());
    if (startRun < 0 || startRun >= runCount || endRun <= 0 || endRun >= runCount) return false;
    // The two-width branch divides by this length.
    if (runs[startRun].length == 0) return false;
    QTXOnedDecoderBase& dec = *ctx->decoder;
    FragmentDecodeState& st = *ctx->state;
    st.format = dec.formatBits;
    int n = ctx->descriptor->elementsPerCharacter;
    if (n <= 0 || n > kMaxPatternElements) return false;
    const bool twoWidth = (st.format & kTwoWidthMask) != 0;
    if (twoWidth) {
        // The narrow and wide widths must have been measured before this call; -1 marks one that
        // is not.
        if (st.narrowWidth == -1 || st.wideWidth == -1) return false;
        st.twoWidthMode = 1;
        st.unitsPerSample = runs[startRun].width / runs[startRun].length;
        // A window here spans twice the descriptor's element count, so 5 would become 10. For ITF
        // it holds two digits, one in the bars and one in the spaces.
        if (st.format & (kItf | kIndustrial25)) n *= 2;
    }
    if (n > 2 * kMaxPatternElements) return false;
    // The fragment decoder may overwrite the module width with its own estimate. The value from
    // entry is put back after a character is accepted, so one character's estimate does not become
    // the yardstick for the next.
    const int savedModuleWidth = st.moduleWidth;
    // Read only where a negative bar correction is applied (the correction stays fixed here).
    const float T = st.barAdjust < 0 ? dec.MeanModuleWidth(-1) : 0.0f;
    const bool interSpace = (st.format & kInterCharacterSpaceMask) != 0;
    const bool itf = st.format == kItf;
    const bool edges = ctx->HasEdges();
    if (edges) st.edgesReversed = edgesReversed;

    // Backwards, the first window must end at endRun. With 4 elements and endRun 20 it covers 17
    // to 20; with 9 elements and a gap after each character, endRun 30 gives 21 to 29 and leaves
    // run 30 for the gap.
    int first = direction > 0 ? startRun : (interSpace ? endRun - n : endRun - n + 1);
    const int step = (n + (interSpace ? 1 : 0)) * (direction > 0 ? 1 : -1);
    int widths[2 * kMaxPatternElements];
    int edgeWidths[2 * kMaxPatternElements];
    // A perfect predecessor is assumed, so the first character takes no penalty.
    int previous = 100;
    int counter = 0;
    // The caller's list may already hold ids; the re-check must touch just those added from here
    // on.
    size_t producedFrom = outIds.size();
    std::vector<int> viaAlternatives;
    bool any = false;

    for (;;) {
        const int last = first + n - 1;
        if (last > endRun || first < startRun || first < 0) break;
        int kept = 0;
        if (st.spaceAdjust == 0 && st.barAdjust == 0) {
            // No growth correction (the usual case): the widths as they are.
            for (int r = first; r <= last; ++r) {
                const int w = runs[r].width;
                if (w > 0) widths[kept++] = w;
            }
        } else {
            for (int r = first; r <= last; ++r) {
                const ProbeLineRun& run = runs[r];
                int w;
                // Colour 255 is a space. Spaces lose spaceAdjust and bars gain barAdjust, so with
                // both at 2 a space of 12 becomes 10 and a bar of 10 becomes 12.
                if (run.colour == 255) {
                    w = run.width - st.spaceAdjust;
                } else {
                    w = run.width;
                    // A negative correction is withheld from bars shorter than the mean module,
                    // which it could otherwise shrink to nothing.
                    if (!(st.barAdjust < 0 && run.length < T)) w += st.barAdjust;
                }
                if (w > 0) widths[kept++] = w;
            }
        }
        // A run whose width fell to zero or below was not stored. The remaining widths would then
        // be matched against the wrong elements, so reading ends here.
        if (kept < n) break;
        const int* edgeArg = nullptr;
        if (edges) {
            WindowEdgeWidths(*ctx->edges, first, last, n, st.format == kCode128, st.edgesReversed, edgeWidths,
                             &st.charWidthTenths);
            edgeArg = edgeWidths;
        }

        // The character is decoded straight into new units (ITF: the pair's
        // second as well), taken back when the position gives none.
        const int id = dec.AddOnedUnit();
        const int pairId = itf ? dec.AddOnedUnit() : -1;
        // Takes units off the tail, so it is valid just while the units of this window are the
        // last ones added. unitCount has to shrink with the list.
        auto dropUnits = [&dec, itf] {
            const int count = itf ? 2 : 1;
            dec.units.resize(dec.units.size() - count);
            dec.unitCount -= count;
        };
        // References are taken after both units have been added, since growing the list could move
        // its elements.
        OnedUnit& unit = dec.Unit(id);
        OnedUnit& pairUnit = itf ? dec.Unit(pairId) : dec.scratchPairUnit;
        if (!itf) {
            // The scratch unit is shared between windows, so its old scores are wiped before the
            // decoder sees it.
            pairUnit.score = 0;
            pairUnit.kind = kUnitGap;
            for (int k = 0; k < 3; ++k) pairUnit.candidates[k].score = pairUnit.pairCandidates[k].score = 0;
        }
        bool flagged = false, moduleComputed = false, alternative = false;
        if (!fd->DecodeCharacter(ctx, edgeArg, widths, &flagged, &moduleComputed, &counter, unit, pairUnit)) {
            if (!(EdgeCheckedFormat(st.format) && edges)) {
                dropUnits();
                break;
            }
            // The re-check below uses this same scratch list, so nothing may hold on to its
            // contents beyond this window.
            std::vector<OnedPattern>& alts = dec.scratchPatterns[3];
            alts.clear();
            float spans[5] = {0, 0, 0, 0, 0};
            if (st.format == kCode128) NormalisedPairSpans(*ctx->edges, first, last, st.edgesReversed, spans);
            const int excluded[3] = {-1, -1, -1};
            // Nothing is excluded, and 30 is the score handed over for patterns found this way, as
            // there is no candidate to take one from.
            fd->EnumerateAlternativeCharacters(alts, ctx, widths, n, 30, excluded, spans, st.edgesReversed);
            if (alts.empty()) {
                dropUnits();
                break;
            }
            for (OnedPattern& p : alts) {
                p.firstRun = first;
                p.lastRun = last;
            }
            SortPatternsByScore(alts);
            FillUnitFromPatterns(unit, alts);
            unit.score = alts[0].score;
            unit.kind = kUnitCharacter;
            alternative = true;
        }
        if (moduleComputed) st.moduleWidth = savedModuleWidth;
        int unitLast = last;
        // The gap after the character belongs to the unit. A character whose gap would lie past
        // endRun is given up.
        if (interSpace) {
            ++unitLast;
            if (unitLast > endRun) {
                dropUnits();
                break;
            }
        }
        unit.firstRun = first;
        unit.lastRun = unitLast;
        for (OnedPattern& c : unit.candidates)
            if (c.score > 0) {
                c.firstRun = first;
                c.lastRun = unitLast;
            }
        if (!itf) {
            // A tenth of what the previous character lacked to 100 is taken off: 90 after an 80
            // becomes 88. The reduced score is carried on, so weakness fades over several
            // characters. A negative result marks the unit as a gap.
            const int score = static_cast<int>(unit.score - 0.1 * (100 - previous));
            unit.score = score;
            unit.kind = score < 0 ? kUnitGap : (flagged ? kUnitLeftHalf : kUnitCharacter);
            outIds.push_back(id);
            previous = score;
            if (alternative) viaAlternatives.push_back(id);
        } else {
            pairUnit.firstRun = first;
            pairUnit.lastRun = unitLast;
            // Both digits of a pair share one score: 90 and 80 average 85, and after a previous 70
            // both get 82. The unreduced 85 is what the next pair is measured against.
            const int L = (pairUnit.score + unit.score) / 2;
            const int p = static_cast<int>(0.1 * (100 - previous));
            unit.score = pairUnit.score = L - p;
            unit.kind = unit.score < 0 ? kUnitGap : kUnitItfBar;
            pairUnit.kind = pairUnit.score < 0 ? kUnitGap : kUnitItfSpace;
            outIds.push_back(id);
            outIds.push_back(pairId);
            previous = L;
        }
        any = true;
        // The fragment decoder advances the counter. The test is for equality, so a negative limit
        // does not stop the loop.
        if (!continueDecoding || counter == characterLimit) break;
        first += step;
    }

    // Re-check against the sample lengths the candidates cover.
    if (any && edges && EdgeCheckedFormat(st.format)) {
        const size_t produced = outIds.size() - producedFrom;
        for (size_t i = producedFrom; i < outIds.size(); ++i) {
            const int id = outIds[i];
            OnedUnit& u = dec.Unit(id);
            if (u.kind == kUnitMiddleGuard) continue;
            if (produced == 13 && (st.format == kEan13 || st.format == kUpcA) && i - producedFrom < 7) continue;
            // These units were already chosen by comparing widths with the patterns, so they are
            // not searched again.
            if (std::find(viaAlternatives.begin(), viaAlternatives.end(), id) != viaAlternatives.end()) continue;
            int total = 0;
            for (OnedPattern& c : u.candidates) {
                if (c.score <= 0) continue;
                for (int e = 0; e < c.elementCount && c.firstRun + e < runCount; ++e)
                    total += std::abs(c.moduleWidths[e] - ListedModules(runs[c.firstRun + e]));
                if (total > 1) c.score = 0;
            }
            const OnedPattern& best = u.candidates[0];
            bool exact = best.elementCount > 0;
            for (int e = 0; e < best.elementCount && exact; ++e)
                exact = best.firstRun + e < runCount && best.moduleWidths[e] == ListedModules(runs[best.firstRun + e]);
            // Six widths are copied below, so the best candidate needs six runs from its first
            // one: first run 20 in a row of 25 is skipped.
            if (exact || best.firstRun + 6 > runCount) continue;
            std::vector<OnedPattern>& list = dec.scratchPatterns[3];
            list.clear();
            int excluded[3] = {-1, -1, -1};
            int ex = 0;
            for (OnedPattern& c : u.candidates) {
                if (c.score <= 0) continue;
                // Surviving candidates start level at 50 and are excluded from the search, which
                // then adds other values beside them instead of duplicates.
                c.score = c.rawScore = 50;
                if (ex < 3) excluded[ex++] = c.value;
                list.push_back(c);
            }
            int six[6];
            for (int e = 0; e < 6; ++e) six[e] = runs[best.firstRun + e].width;
            float spans[5];
            NormalisedPairSpans(*ctx->edges, best.firstRun, best.firstRun + 5, st.edgesReversed, spans);
            fd->EnumerateAlternativeCharacters(list, ctx, six, n, best.score, excluded, spans, st.edgesReversed);
            SortPatternsByScore(list);
            for (size_t k = 0; k < list.size(); ++k) {
                // A six-element pattern that fits to the tenth beats the whole list: widths 20 10
                // 20 20 20 20 match modules 2 1 2 2 2 2.
                bool equal = list[k].elementCount == 6;
                for (int e = 0; e < 6 && equal; ++e) equal = 10 * list[k].moduleWidths[e] == six[e];
                if (equal) {
                    // Copied first, because assign replaces the storage that list[k] lives in.
                    const OnedPattern keep = list[k];
                    list.assign(1, keep);
                    break;
                }
            }
            // With no survivor and no alternative the list is empty, and the unit is left with
            // blank candidates.
            FillUnitFromPatterns(u, list);
        }
    }
    return any;
}

}  // namespace qtx
}  // namespace velorin
