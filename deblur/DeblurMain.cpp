// The re-fit of one blurred code: module width, drift along the code, counts per element and
// the decode sequence with its uncertain elements.
#include <algorithm>
#include <cmath>

#include "deblur/OnedDebluring.h"
#include "deblur/OnedDeblurMemo.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

namespace {

// The end pixel belongs to the element, so start 10 and end 12 give a width of 3.
int W(const std::vector<DeblurElement>& e, int k) { return e[k].end + 1 - e[k].start; }
// Pixels from the start of element a to the end of element b, both included. Neither helper checks
// its indices, so callers test the element count first.
int Span(const std::vector<DeblurElement>& e, int a, int b) { return e[b].end + 1 - e[a].start; }

}  // namespace

// Returns 1 for forward, -1 for backward and 0 for a tie or no usable record. For format 2 the
// first record of that format decides, however few votes it holds. For formats 4 and 1 a record
// counts only when one side has more than 20 votes; a weaker one is passed over and the search
// goes on.
int OneD_Debluring::VoteDirection() {
    if (!directionVotes) return 0;
    for (const DirectionVote& v : *directionVotes) {
        if (v.format != format) continue;
        if (format == 2) return v.forwardVotes > v.backwardVotes ? 1 : v.forwardVotes < v.backwardVotes ? -1 : 0;
        if (format == 4 || format == 1) {
            if (v.forwardVotes > 20 || v.backwardVotes > 20) {
                patternFlag = false;
                return v.forwardVotes > v.backwardVotes ? 1 : v.forwardVotes < v.backwardVotes ? -1 : 0;
            }
        }
    }
    return 0;
}

// Gets the module width from the patterns at the ends of the code, whose module totals are fixed,
// and sets barSpaceBias where bars and spaces can be compared. The last element closes the list
// and is not measured, which is why the tests use n = N - 1. For example, 26 elements of format 2
// give n = 25 and 25 % 6 = 1, which fits. Returns -1 when there is no estimate.
float OneD_Debluring::EstimateModuleFromPatterns(std::vector<DeblurElement>& e) {
    const int N = static_cast<int>(e.size()), n = N - 1;
    bool fits = false;
    switch (format) {
    case 2:
    case 4: fits = N > 14 && n % 6 == 1; break;
    case 160: fits = n == 59; break;
    case 1: fits = N > 19 && N % 10 == 0; break;
    case 256: fits = n == 33; break;
    default: return -1;
    }
    // A count that does not fit clears the format for good: the field stays 0 after Refit has
    // returned -1.
    if (!fits) {
        format = 0;
        return -1;
    }
    // Each end pattern has five bars and four spaces and counts as 15 modules, 9 in bars and 6 in
    // spaces, hence 18, 12 and 30 for both ends. Two ends of 60 pixels give 120 / 30 = 4. The bias
    // is the space width per module minus the bar width per module.
    if (format == 1) {
        float spaces = 0, bars = 0;
        for (int k : {1, 3, 5, 7}) spaces += W(e, k);
        for (int k : {9, 7, 5, 3}) spaces += W(e, N - k);
        for (int k : {0, 2, 4, 6, 8}) bars += W(e, k);
        for (int k : {10, 8, 6, 4, 2}) bars += W(e, N - k);
        barSpaceBias = spaces / 12 - bars / 18;
        return static_cast<float>(Span(e, 0, 8) + Span(e, N - 10, N - 2)) / 30;
    }
    // One end has six elements over 11 modules, the other seven over 13, and the direction tells
    // which end is which. A wrong direction would divide by the wrong totals.
    if (format == 2) {
        const int dir = VoteDirection();
        float g, h;
        if (dir > 0) {
            g = static_cast<float>(Span(e, 0, 5) / 11.0);
            h = static_cast<float>(Span(e, N - 8, N - 2) / 13.0);
            // The bias compares the seven bars with the six spaces of both end patterns, each set
            // counted as 12 modules.
            float m = 0, l = 0;
            for (int k : {0, 2, 4}) m += W(e, k);
            for (int k : {8, 6, 4, 2}) m += W(e, N - k);
            for (int k : {1, 3, 5}) l += W(e, k);
            for (int k : {7, 5, 3}) l += W(e, N - k);
            m /= 12;
            l /= 12;
            barSpaceBias = 0;
            if (g > 0 && h > 0) barSpaceBias = l - m;
        } else if (dir < 0) {
            g = static_cast<float>(Span(e, 0, 6) / 13.0);
            h = static_cast<float>(Span(e, N - 7, N - 2) / 11.0);
            barSpaceBias = 0;
        } else {
            // With no direction, the outer six elements at both ends are taken as 11 modules. Ends
            // that differ more than twofold cannot both be right, so the estimate is refused.
            g = static_cast<float>(Span(e, 0, 5) / 11.0);
            h = static_cast<float>(Span(e, N - 7, N - 2) / 11.0);
            if (h > 2 * g || g > 2 * h) return -1;
            barSpaceBias = 0;
        }
        return g > 0 && h > 0 ? (g + h) / 2 : -1;
    }
    // Here the ends are 9 modules in six elements and 10 in seven. This branch reads the direction
    // field, so Refit must have voted before it calls the estimate.
    if (format == 4) {
        float h, l;
        if (direction > 0) {
            h = static_cast<float>(Span(e, 0, 5) / 9.0);
            l = static_cast<float>(Span(e, N - 8, N - 2) / 10.0);
        } else if (direction < 0) {
            h = static_cast<float>(Span(e, 0, 6) / 10.0);
            l = static_cast<float>(Span(e, N - 7, N - 2) / 9.0);
        } else {
            return -1;
        }
        return h > 0 && l > 0 ? (h + l) / 2 : -1;
    }
    // The three guards hold eleven single-module elements, six bars and five spaces, so their
    // total width over 11 is the module. Averages that differ more than threefold say nothing
    // useful about bias, which is then 0.
    if (format == 160) {
        float t = 0, v = 0;
        for (int k : {0, 2, 28, 30, 56, 58}) t += W(e, k);
        for (int k : {1, 27, 29, 31, 57}) v += W(e, k);
        t /= 6;
        v /= 5;
        barSpaceBias = (3 * v < t || 3 * t < v) ? 0 : v - t;
        return static_cast<float>(Span(e, 0, 2) + Span(e, 27, 31) + Span(e, 56, 58)) / 11;
    }
    return -1;  // UPC-E has no pattern estimate
}

// Fills the module width at the left, middle and right guard for the drift step in Refit. Entries
// stay as the caller set them when the format or the element count does not match.
void OneD_Debluring::MeasureGuardWidths(std::vector<DeblurElement>& e, float guards[3]) {
    const int N = static_cast<int>(e.size());
    if (format == 160 && N >= 59) {
        guards[0] = static_cast<float>(Span(e, 0, 2) / 3.0);
        guards[1] = static_cast<float>(Span(e, 27, 31) / 5.0);
        guards[2] = static_cast<float>(Span(e, 56, 58) / 3.0);
        // The two bars of the left guard should be about equal. Widths 3 and 6 give a = 2 and b =
        // 5, and 5 > 4 sets the guard to -1, which turns the drift correction off.
        const int a = W(e, 0) - 1, b = W(e, 2) - 1;
        if (2 * b < a || b > 2 * a) guards[0] = -1;
    } else if (format == 256 && N >= 33) {
        // This format has no middle guard to measure, so the mean of the two ends stands in for
        // it.
        guards[0] = static_cast<float>(Span(e, 0, 2) / 3.0);
        guards[2] = static_cast<float>(Span(e, 30, 32) / 3.0);
        guards[1] = (guards[0] + guards[2]) * 0.5f;
    }
}

// Clears the three output lists, then runs Refit directly or through the memo. Without a strip or
// profile it returns -1 before clearing, so the lists keep what they held.
int OneD_Debluring::Deblur(QTX_CodeArea* areaRecord, int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
                           std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
                           int* moduleSizeOut, const uint32_t* formatMasks, int dataBar) {
    if (!greyStrip || !profile) return -1;
    sequenceOut.clear();
    groupsOut.clear();
    elementsOut.clear();
    if (formatMasks && (formatMasks[0] & 0x3F800u)) {
        maxBarModules = maxSpaceModules = 8;
        dataBarValue = dataBar;
        dataBarContext = areaRecord;
    }
    if (memo) return memo->Refit(*this, twoWidthOut, sequenceOut, groupsOut, elementsOut, moduleSizeOut);
    return Refit(twoWidthOut, sequenceOut, groupsOut, elementsOut, moduleSizeOut);
}

// Returns 0 when all outputs are filled and -1 otherwise. The last failure test comes after the
// candidate groups are built, so on -1 the sequence and groups may already hold entries; callers
// must go by the return value.
int OneD_Debluring::Refit(int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
                          std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
                          int* moduleSizeOut) {
    twoWidth = false;
    if (twoWidthOut) *twoWidthOut = 0;
    if (moduleSizeOut) *moduleSizeOut = 0;
    float guards[3] = {-1, -1, -1};
    if (format >= 1) {
        direction = VoteDirection();
        if (format == 4 && direction == 0) return -1;
        if (format == 2) maxBarModules = maxSpaceModules = 4;
    }
    if (elements.empty() || StopTest()) return -1;
    ComputeElementLevels();

    // Module width (from the format's patterns when asked), refined from single modules in mode 1.
    auto estimate = [&](bool fromPatterns) -> float {
        float m = fromPatterns ? EstimateModuleFromPatterns(elements)
                               : EstimateModuleWidth(elements, false, false, -1.0f, -1.0f);
        // Guards are measured with each estimate, so after a cut they describe the remaining
        // elements.
        if (format == 256 || format == 160) MeasureGuardWidths(elements, guards);
        if (!(m > 0)) return -1;
        if (mode == 1) {
            const float refined = RefineModuleWidth(elements, m);
            if (refined > 0) m = refined;
        }
        return m;
    };
    float module = estimate(mode == 3);
    if (!(module > 0)) return -1;
    if (mode == 3) patternFlag = true;
    // The first module width may include elements beyond the gap, so it is estimated again once
    // the cut has removed some. Mode 5 uses the patterns only on this second estimate.
    const size_t beforeCut = elements.size();
    CutAtWideGap(module);
    if (elements.size() != beforeCut) {
        module = estimate(mode == 3 || mode == 5);
        if (!(module > 0)) return -1;
    }

    // Drift along EAN-13/UPC-A and UPC-E: module widths interpolated between the guards.
    const int N0 = static_cast<int>(elements.size());
    std::vector<double> moduleWidths(static_cast<size_t>(N0), module);
    const double left = guards[0], middle = guards[1], right = guards[2];
    // Drift matters only when the outer guards differ by more than a tenth of the smaller: 4.0 and
    // 4.3 keep one width, 4.0 and 4.5 do not.
    if (left > 0 && std::fabs(left - right) > 0.1 * std::min(left, right)) {
        int L = 0, M = 0, R = 0;
        if (format == 256 && N0 >= 33) {
            L = (elements[0].start + elements[2].end) >> 1;
            M = (elements[0].start + elements[32].end) >> 1;
            R = (elements[30].start + elements[32].end) >> 1;
        } else if (format == 160 && N0 >= 59) {
            L = (elements[0].start + elements[2].end) >> 1;
            M = (elements[27].start + elements[31].end) >> 1;
            R = (elements[56].start + elements[58].end) >> 1;
        }
        double slope1 = 0, slope2 = 0;
        // Equal guard centres would divide by zero; they count as no drift.
        if (L != 0 && M != 0 && R != 0 && M != L && R != M) {
            // Change of module width per pixel in each half: guards of 4.0 and 4.4 whose centres
            // lie 200 pixels apart give 0.002.
            slope1 = (middle - left) / (M - L);
            slope2 = (right - middle) / (R - M);
        } else {
            // With zero slopes, elements up to index 29 take the left guard's width and later ones
            // the middle guard's.
            L = M = 0;
        }
        for (int i = 0; i < N0; ++i) {
            const int c = (elements[i].start + elements[i].end) >> 1;
            moduleWidths[i] = i <= 29 ? (c - L) * slope1 + left : (c - M) * slope2 + middle;
            // A width from a far extrapolation that is not positive falls back to the plain one.
            if (!(moduleWidths[i] > 0)) moduleWidths[i] = module;
        }
    }
    if (format == 0) WidenNarrowElements(elements);
    if (StopTest()) return -1;
    if (format == 16 || format == 1) twoWidth = true;

    std::vector<int> settled;
    // Another pass is made only when the refit at the end first finds a two-width code; the counts
    // are then placed afresh under that rule. Mode 0 and mode 4 leave during the first pass.
    for (int pass = 0; pass < 4; ++pass) {
        if (StopTest()) return -1;
        const int N = static_cast<int>(elements.size());
        for (int i = 0; i < N; ++i) {
            DeblurElement& e = elements[i];
            // The element list can be longer than the width table, and elements past its end take
            // the plain module width.
            e.moduleWidth = i < static_cast<int>(moduleWidths.size()) ? moduleWidths[i] : module;
            e.count = e.altCount = e.fitCount = 0;
            e.altWidth = 0;
            e.dirty = true;
        }
        if (mode != 0 && mode != 3 && mode != 5) barSpaceBias = 0;
        PlaceElements(twoWidth, true);
        if (pass == 0 && !twoWidth) {
            twoWidth = IsTwoWidthCode(false);
            if (twoWidth) PlaceElements(true, true);
        }
        if (mode == 4) {
            FitMode4();
            FixStartStopPatterns();
            break;
        }
        if (mode == 3) {
            if (format != 2 && format != 4) CheckCharacters(elements, direction, settled, format);
            MarkWideElements();
            AdjustElementCounts();
        } else if (mode == 5) {
            // Mode 5 skips the character check and the count adjustment in this pass, then carries
            // on as mode 3, also in a later pass.
            mode = 3;
        } else {
            MarkWideElements();
            AdjustElementCounts();
        }
        if (format > 0) {
            if (direction == 0 && mode == 0) direction = GuessCode39Direction(format);
            FixStartStopPatterns();
            ApplyFormatRules(elements, format);
        } else {
            EstimateBiasFromNarrowElements(elements, false);
            PlaceElements(twoWidth, true);
        }
        const int n = static_cast<int>(elements.size()) - 1;
        for (int i = 0; i < n; ++i) {
            DeblurElement& e = elements[i];
            // Half the bias goes to each bar and comes off each space. Bars of 3 pixels per module
            // and spaces of 5 give a bias of 2, and both become 4.
            const float h = i % 2 == 0 ? barSpaceBias / 2 : -barSpaceBias / 2;
            e.count = e.fitCount;
            e.width = (e.end + 1 - e.start) + h;
        }
        if (format == 2) {
            CheckCharacters(elements, direction, settled, 2);
        } else {
            for (int i = 0; i < n; ++i) {
                DeblurElement& e = elements[i];
                if (e.fixed || e.excluded) continue;
                e.altCount = 0;
                e.altWidth = 0;
                if (twoWidth) continue;
                const float h = i % 2 == 0 ? barSpaceBias / 2 : -barSpaceBias / 2;
                const double d = static_cast<double>((e.end + 1 - e.start) + h) - e.fitCount * e.moduleWidth;
                // A width more than 0.4 module off its count gets the neighbouring count as an
                // alternative. With a module of 4, a width of 10 counted as 2 leaves 2 > 1.6, so 3
                // is offered. Zero and counts above the element's limit are not offered.
                if (std::fabs(d) > 0.4 * e.moduleWidth) {
                    const int c = e.fitCount + (d > 0 ? 1 : -1);
                    if (c > 0 && c <= MaxModulesAt(elements, i)) {
                        e.altCount = c;
                        e.altWidth = static_cast<float>(e.end + 1 - e.start);
                    }
                }
            }
        }
        if (mode == 0) break;
        ShiftElementsByContrast(elements);
        JoinNeighbourEdges(elements);
        RefitElementCounts(twoWidth);
        if (twoWidth) break;
        twoWidth = IsTwoWidthCode(true);
        if (!twoWidth) break;
    }
    if (StopTest()) return -1;

    // Characters whose counts miss the format's module sum.
    const int N = static_cast<int>(elements.size());
    // For formats 1 and 2 the start and stop patterns are left out: 40 elements of format 1 give
    // 41 / 10 - 2 = 2, and 26 of format 2 give 26 / 6 - 2 = 2. Apart from format 160, an unknown
    // direction leaves nothing to refit.
    int characters = 0;
    bool sampledWidths = false, useAlternatives = true, strict = true;
    switch (format) {
    case 1: characters = direction != 0 ? (N + 1) / 10 - 2 : 0; break;
    case 2: characters = direction != 0 ? N / 6 - 2 : 0; break;
    case 4: characters = direction != 0 ? N / 6 - 1 : 0; break;
    case 256: characters = direction != 0 ? 6 : 0; break;
    case 160:
        characters = 12;
        sampledWidths = mode == 0 || mode == 4;
        useAlternatives = strict = false;
        break;
    default: break;
    }
    bool changed = false;
    // The call stands before "|| changed" so that each character is refitted; the other way round,
    // the first change would skip the rest.
    for (int k = 0; k < characters; ++k)
        changed = RefitCharacter(elements, format, direction, k, sampledWidths, useAlternatives, strict) == 1 || changed;
    if (changed) {
        if (format == 160)
            CheckEanCharacters(elements, direction, settled);
        else
            CheckCharacters(elements, direction, settled, format);
    }
    if (!twoWidth && mode != 0 && direction != 0) PromoteDarkTwoModuleBars();
    BuildCandidateGroups(twoWidth, sequenceOut, groupsOut);
    if (twoWidthOut) *twoWidthOut = twoWidth ? 1 : 0;
    if (elements.size() < 2 || StopTest()) return -1;
    float reported = module;
    // The width is measured in the enlarged strip, so it is scaled back first: 7 at scale 2 is 3.5
    // and is reported as 4.
    if (stripScaleInt >= 2) reported /= stripScaleInt;
    if (moduleSizeOut) *moduleSizeOut = static_cast<int>(std::round(reported));
    // The closing element is not reported, so the output has one entry fewer than the list.
    for (size_t k = 0; k + 1 < elements.size(); ++k) {
        const DeblurElement& e = elements[k];
        elementsOut.push_back({e.count, e.altCount, static_cast<float>(e.fitStart), static_cast<float>(e.fitEnd)});
    }
    return 0;
}

}  // namespace qtx
}  // namespace velorin
