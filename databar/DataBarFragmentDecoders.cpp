/*
 * Turns the run widths of a DataBar symbol into finder and character units and then into GTIN
 * digits. The base DecodeFragment slides a five-run window in from one end, compares it with the
 * table a subclass supplies, and adds a finder unit to the decoder. DecodeCharacter takes eight
 * widths and the unit's position code, which sets reading direction and module total, and stores
 * one candidate. BuildText needs six such units in symbol order, joins the four character values
 * and checks them against the finder pair. The module width in the shared state is overwritten
 * with each window or character tried.
 */
#include "databar/DataBarFragmentDecoders.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"
#include "locate/ElementWidthScoring.h"
#include "oned/ElementMatching.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Sized for GetWidthsValue, which accepts sums up to 19 and at most 7 elements: the largest
// arguments it passes are 19 - 1 - 1 = 17 and 7 - 0 - 2 = 5. Raising either limit there means
// enlarging this table.
constexpr int kCombinationRows = 18;
constexpr int kCombinationCols = 6;

struct CombinationTable {
    int c[kCombinationRows][kCombinationCols];
    CombinationTable() {
        for (int n = 0; n < kCombinationRows; ++n)
            for (int r = 0; r < kCombinationCols; ++r) c[n][r] = QTXDatabarFragmentDecoder::Combinations(n, r);
    }
};

// The table is filled on the first call. Arguments outside it, negative ones included, count as
// zero combinations, so the counting loops need no bounds checks of their own.
int TableCombinations(int n, int r) {
    static const CombinationTable table;
    if (n < 0 || r < 0 || n >= kCombinationRows || r >= kCombinationCols) return 0;
    return table.c[n][r];
}

// Each row adds up to 15 modules and ends in two single modules. The second and third widths
// together make 10 to 12, which is why FinderRatioScore expects a ratio between 5 and 6.
const int kOmniFinders[9][5] = {{3, 8, 2, 1, 1}, {3, 5, 5, 1, 1}, {3, 3, 7, 1, 1}, {3, 1, 9, 1, 1}, {2, 7, 4, 1, 1},
                                {2, 5, 6, 1, 1}, {2, 3, 8, 1, 1}, {1, 5, 7, 1, 1}, {1, 3, 9, 1, 1}};

// One way of splitting a character's modules between its odd and even elements. The widest fields
// limit an element in each half, multiplier is the number of values the lower-order half can take,
// and base is the first character value of the group.
struct OmniGroup {
    int modules, oddSum, group, oddWidest, evenWidest, multiplier, base;
};
// Each base is the previous base plus that group's size, restarting at 0 for the 15-module rows.
// The rows must agree with the sums OddSumFits accepts.
const OmniGroup kOmniGroups[9] = {
    {16, 12, 0, 8, 1, 1, 0},     {16, 10, 1, 6, 3, 10, 161},  {16, 8, 2, 4, 5, 34, 961},
    {16, 6, 3, 3, 6, 70, 2015},  {16, 4, 4, 1, 8, 126, 2715}, {15, 5, 0, 2, 7, 4, 0},
    {15, 7, 1, 4, 5, 20, 336},   {15, 9, 2, 6, 3, 48, 1036},  {15, 11, 3, 8, 1, 81, 1516},
};

const OmniGroup* FindOmniGroup(int modules, int oddSum) {
    for (const OmniGroup& g : kOmniGroups)
        if (g.modules == modules && g.oddSum == oddSum) return &g;
    return nullptr;
}

// Indexed by place in the six-unit sequence. Rows 1 and 4 are zero because finders sit there and
// add nothing to the sum. Within each half row a weight is three times the one before it, modulo
// 79: 27 follows 9, and 29 follows 36.
const int kOmniWeights[6][8] = {{1, 3, 9, 27, 2, 6, 18, 54},   {0, 0, 0, 0, 0, 0, 0, 0},
                                {4, 12, 36, 29, 8, 24, 72, 58}, {64, 34, 23, 69, 49, 68, 46, 59},
                                {0, 0, 0, 0, 0, 0, 0, 0},       {16, 48, 65, 37, 32, 17, 51, 74}};

// Outer characters have 16 modules and even odd-element sums; inner ones have 15 modules and odd
// sums. An odd sum of the wrong parity therefore shows which half holds a rounding error.
bool OddSumFits(int position, int oddSum) {
    if (position == kDbOuterLeft || position == kDbOuterRight)
        return oddSum == 4 || oddSum == 6 || oddSum == 8 || oddSum == 10 || oddSum == 12;
    return oddSum == 5 || oddSum == 7 || oddSum == 9 || oddSum == 11;
}

bool IsBar(const ProbeLineRun& r) { return r.colour == 0; }

// A run's width as the finder search measures it: bars grown and spaces shrunk by c.
int CorrectedWidth(const ProbeLineRun& r, int c) { return IsBar(r) ? r.width + c : r.width - c; }

}  // namespace

namespace databar {
// Clearing the other two slots matters because ChooseAlternative counts candidates up to the first
// zero score, and stale ones would look like alternatives.
void SetOnlyCandidate(OnedUnit& unit, const OnedPattern& p) {
    unit.candidates[0] = p;
    unit.candidates[1] = unit.candidates[2] = OnedPattern();
    unit.kind = kUnitCharacter;
    unit.score = p.score;
}


int RoundedModules(int width, float unit) {
    if (unit <= 0.0f) return 0;
    return RoundHalfAway(static_cast<double>(width) / unit);
}

// Weights run 3, 1, 3, 1 from the leftmost digit, over the first 13 digits only. For 0950110153000
// the sum is 47, so 3 is appended; the outer modulo turns a 10 into 0 when the sum ends in 0.
void AppendGtinCheckDigit(std::string& digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size() && i < 13; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
    digits += static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Returns the candidate to use, or -1 if the unit has none. An entry of choices is consumed only
// by a unit with two or more candidates, so the list must hold one entry per ambiguous unit in the
// order the caller visits them. An entry out of range falls back to candidate 0.
int ChooseAlternative(const OnedUnit& unit, const std::vector<int>* choices, size_t* next) {
    int count = 0;
    while (count < 3 && unit.candidates[count].score != 0) ++count;
    if (count == 0) return -1;
    int pick = 0;
    if (count >= 2 && choices && next && *next < choices->size()) {
        pick = (*choices)[(*next)++];
        if (pick < 0 || pick >= count) pick = 0;
    }
    return pick;
}

// The context points at this object's own state, so it must not be used after the object is gone.
MatchContext::MatchContext(int64_t format) {
    state.format = format;
    state.localModuleWidth = true;
    ctx.state = &state;
}

}  // namespace databar

// Binomial coefficient, 0 when r is outside 0..n. Dividing after each multiplication keeps the
// value small and exact, since every intermediate is itself a binomial: for 6 over 2 it goes 6,
// then 30 / 2 = 15.
int QTXDatabarFragmentDecoder::Combinations(int n, int r) {
    if (n < 0 || r < 0 || r > n) return 0;
    int minDenom, maxDenom;
    if (n - r > r) minDenom = r, maxDenom = n - r;
    else minDenom = n - r, maxDenom = r;
    long long val = 1;
    int j = 1;
    for (int i = n; i > maxDenom; --i) {
        val *= i;
        if (j <= minDenom) val /= j++;
    }
    for (; j <= minDenom; ++j) val /= j;
    return static_cast<int>(val);
}

// Ranks a set of widths among the permitted sets with the same sum and count, by counting those
// that come before it. With noNarrow false, sets without a one-module element are not counted. For
// {1, 2, 1, 1} with widest 2, only the second element adds anything: width 1 there leaves 3
// modules for two elements, 2 ways, so the value is 2.
int QTXDatabarFragmentDecoder::GetWidthsValue(const int* widths, int count, int widest, bool noNarrow) {
    if (count < 2 || count > 7) return 0;
    int n = 0;
    for (int i = 0; i < count; ++i) n += widths[i];
    if (n >= 20) return 0;
    int val = 0;
    unsigned narrowMask = 0;
    for (int bar = 0; bar < count - 1; ++bar) {
        int elmWidth = 1;
        // The bit for this element is set while the trial width is 1 and cleared once it grows, so
        // a zero mask means that no element so far is one module wide.
        for (narrowMask |= 1u << bar; elmWidth < widths[bar]; ++elmWidth, narrowMask &= ~(1u << bar)) {
            int subVal = TableCombinations(n - elmWidth - 1, count - bar - 2);
            // Takes away the sets in which the remaining elements are all at least two modules
            // wide, which would leave the whole set without a narrow element.
            if (!noNarrow && narrowMask == 0 && n - elmWidth - (count - bar - 1) >= count - bar - 1)
                subVal -= TableCombinations(n - elmWidth - (count - bar), count - bar - 2);
            // Takes away the sets in which a remaining element exceeds widest. The inner loop
            // counts them for one element at each excessive width, and the product covers each
            // element that could be the wide one.
            if (count - bar - 1 > 1) {
                int lessVal = 0;
                for (int mxw = n - elmWidth - (count - bar - 2); mxw > widest; --mxw)
                    lessVal += TableCombinations(n - elmWidth - mxw - 1, count - bar - 3);
                subVal -= lessVal * (count - 1 - bar);
            } else if (n - elmWidth > widest) {
                // A single element is left and must take all remaining modules, so there is just
                // one set to discard.
                --subVal;
            }
            val += subVal;
        }
        // The trial width has now reached this element's real width, so n becomes the sum left for
        // the elements after it.
        n -= elmWidth;
    }
    return val;
}

// Rebuilds widths from the sums of neighbouring elements, e[i] = w[i] + w[i + 1]. It assumes a
// first width of 1, then shifts modules between the two halves until the narrowest of the second,
// fourth and later widths is 1, which leaves the pair sums intact. With sums 4, 5 and 9 modules,
// {1, 3, 2, 3} becomes {3, 1, 4, 1}.
void QTXDatabarFragmentDecoder::ElementWidthsFromPairSums(const int* e, int* w, int totalModules, int pairCount) {
    const int n = 2 * pairCount;
    if (n < 2) return;
    w[0] = 1;
    int sumOdd = 1;
    for (int k = 1; k < n - 2; k += 2) {
        w[k] = e[k - 1] - w[k - 1];
        w[k + 1] = e[k] - w[k];
        sumOdd += e[k];
    }
    w[n - 1] = totalModules - sumOdd;
    int a = 10;
    for (int k = 1; k <= n - 3; k += 2) a = std::min(a, w[k]);
    a = std::min(a, w[n - 1]);
    if (a > 1 && pairCount > 0)
        for (int k = 0; k < n; k += 2) {
            w[k] += a - 1;
            w[k + 1] -= a - 1;
        }
}

// Full marks from 5 to 6, falling in a straight line to 0 at ratios 0 and 12 and below zero beyond
// that; a ratio of 9 gives 50.
float QTXDatabarFragmentDecoder::FinderRatioScore(int a, int b) {
    if (b == 0) return 0.0f;
    const float r = static_cast<float>(a) / static_cast<float>(b);
    if (r >= 5.0f && r <= 6.0f) return 100.0f;
    if (r < 5.0f) return 100.0f * r / 5.0f;
    return 100.0f * (12.0f - r) / 6.0f;
}

int QTXDatabarFragmentDecoder::ComputeCharacterValue(int, int, int, int) const { return 0; }

// With no table DecodeFragment returns false, so a subclass must supply one for its finders to be
// found.
const FinderRow* QTXDatabarFragmentDecoder::GetFinderPatternTable(int* rows) const {
    if (rows) *rows = 0;
    return nullptr;
}

bool QTXDatabarFragmentDecoder::DecodeCharacter(FragmentDecodeContext* ctx, const int*, int* widths, bool*, bool*,
                                                int*, OnedUnit& unit, OnedUnit&) const {
    return DecodeCharacter(ctx, widths, unit);
}

// Adds at most one finder unit, searching from the left when forward and from the right otherwise.
// The range is first trimmed to begin and end on a bar, and offsets count from there. On failure
// neither the decoder nor outIds gains an entry.
bool QTXDatabarFragmentDecoder::DecodeFragment(FragmentDecodeContext* ctx, int s, int e, std::vector<int>& outIds,
                                               std::vector<int>&, bool forward, bool) const {
    if (!ctx || !ctx->runs || !ctx->state || !ctx->decoder) return false;
    const std::vector<ProbeLineRun>& runs = *ctx->runs;
    const int last = static_cast<int>(runs.size()) - 1;
    if (s < 0 || e > last || e <= 0) return false;
    int F = s;
    while (F <= e && !IsBar(runs[static_cast<size_t>(F)])) ++F;
    if (F > e) return false;
    int L = e;
    while (L >= 1 && !IsBar(runs[static_cast<size_t>(L)])) --L;
    if (L < 1 || F > L) return false;
    const int64_t format = ctx->state->format;
    // A mask with any of these formats skips the first eight offsets, as many as a character has
    // elements, unless it is exactly one of the two Expanded formats, which start at the first
    // bar.
    const int o0 = ((format & (kDataBarOmni | kDataBarExpanded | kDataBarExpandedStacked)) &&
                    format != kDataBarExpanded && format != kDataBarExpandedStacked)
                       ? 8
                       : 0;
    int rows = 0;
    const int(*table)[5] = GetFinderPatternTable(&rows);
    if (!table || rows <= 0) return false;

    int acceptedOffset = -1, acceptedIndex = -1, acceptedScore = 0;
    int acceptedCodes[5] = {0, 0, 0, 0, 0};
    if (format == kDataBarOmni || format == kDataBarStackedOmni) {
        const int limit = format == kDataBarStackedOmni ? 11 : 15;
        for (int o = o0; o <= L - F - 4 && o <= limit; ++o) {
            // A stacked row's finder begins with a space read forward and ends with a bar read
            // backward. A window of the other colour is no finder: taken first, it would end the
            // search before the real one (a clean row's last character and guard read backward
            // match well enough), so it is passed over.
            if (format == kDataBarStackedOmni && IsBar(runs[static_cast<size_t>(forward ? F + o : L - o)]) != !forward)
                continue;
            // Widths are taken from the search end inward, so a right-hand finder is already
            // mirrored and fits the same table rows as a left-hand one.
            int w[5];
            for (int i = 0; i < 5; ++i)
                w[i] = runs[static_cast<size_t>(forward ? F + o + i : L - o - i)].width;
            const int mw = (w[0] + w[1] + w[2] + w[3] + w[4]) / 15;
            ctx->state->moduleWidth = mw;
            if (mw <= 0) continue;
            const float R = FinderRatioScore(w[1] + w[2], w[3] + w[4]);
            if (!(R > 50.0f)) continue;
            FinderPatternMatch match;
            const int index = FindBestPatternCandidate(table, rows, mw, w, &match);
            if (index < 0) continue;
            // Pattern match and ratio are weighed together: with a perfect ratio a match score of
            // 42 is enough, while a ratio score of 60 needs 69. The first window to pass ends the
            // search.
            if (static_cast<float>(0.6 * match.score + 0.4 * R) > 65.0f) {
                acceptedOffset = o;
                acceptedIndex = index;
                acceptedScore = match.score;
                std::copy(table[index], table[index] + 5, acceptedCodes);
                break;
            }
        }
    } else {
        const int c = static_cast<int>(ctx->decoder->GetWidthCorrections(true).second);
        const int S = std::abs(L - F);
        int fallbackOffset = -1, fallbackIndex = -1, fallbackScore = 0;
        for (int o = o0; o <= L && o <= 19; ++o) {
            const int a = forward ? F + o : L - o - 4;
            const int b = a + 4;
            // Larger offsets only move the window further past the end, so the search stops here.
            if (a < F || b > L) break;
            int w[5], sum = 0;
            for (int i = 0; i < 5; ++i) sum += (w[i] = CorrectedWidth(runs[static_cast<size_t>(a + i)], c));
            const int mw = sum / 15;
            ctx->state->moduleWidth = mw;
            if (S >= 13 && o >= 4 && o <= 7) continue;
            if (mw <= 0) continue;
            // A finder whose edge element is a bar is the mirror of its pattern.
            const bool spaceFirst = !IsBar(runs[static_cast<size_t>(a)]);
            int m[5];
            for (int i = 0; i < 5; ++i) m[i] = spaceFirst ? w[i] : w[4 - i];
            FinderPatternMatch match;
            const int k = FindBestPatternCandidate(table, rows, mw, m, &match);
            if (k < 0) continue;
            // The lowest bit records a mirrored finder and the rest is the table row: row 3
            // mirrored becomes 7. The codes are unpacked from this index below, in left-to-right
            // order.
            const int index = 2 * k + (spaceFirst ? 0 : 1);
            int t = match.score;
            // The first row unmirrored gets 15 extra points at the start of a forward search's
            // result, so a score of 66 is enough to be accepted at once.
            if (index == 0 && forward) t = std::min(t + 15, 100);
            if (t > 80) {
                acceptedOffset = o, acceptedIndex = index, acceptedScore = t;
                break;
            }
            // A score from 51 to 80 is only remembered, and used if no later window exceeds 80. On
            // equal scores the earlier window stays.
            if (t >= 51 && t > fallbackScore) fallbackOffset = o, fallbackIndex = index, fallbackScore = t;
        }
        if (acceptedOffset < 0 && fallbackOffset >= 0)
            acceptedOffset = fallbackOffset, acceptedIndex = fallbackIndex, acceptedScore = fallbackScore;
        if (acceptedOffset >= 0)
            for (int i = 0; i < 5; ++i)
                acceptedCodes[i] = (acceptedIndex & 1) ? table[acceptedIndex / 2][4 - i] : table[acceptedIndex / 2][i];
    }
    if (acceptedOffset < 0) return false;
    const int first = forward ? F + acceptedOffset : L - acceptedOffset - 4;
    const int lastElement = first + 4;
    const bool omniWord = format == kDataBarOmni || format == kDataBarStackedOmni;
    // A left finder must begin with a space and a right one must end with a bar. This is settled
    // before a unit is added, so a refusal leaves nothing behind in the decoder.
    if (omniWord) {
        if (forward && IsBar(runs[static_cast<size_t>(first)])) return false;
        if (!forward && !IsBar(runs[static_cast<size_t>(lastElement)])) return false;
    }
    const int id = ctx->decoder->AddOnedUnit();
    OnedUnit& unit = ctx->decoder->Unit(id);
    OnedPattern p;
    std::copy(acceptedCodes, acceptedCodes + 5, p.moduleWidths);
    p.elementCount = 5;
    p.score = p.rawScore = acceptedScore;
    p.value = acceptedIndex;
    p.finderValue = acceptedIndex;
    p.firstRun = first;
    p.lastRun = lastElement;
    p.moduleWidth = ctx->state->moduleWidth;
    databar::SetOnlyCandidate(unit, p);
    unit.firstRun = first;
    unit.lastRun = lastElement;
    unit.dataBarCode = omniWord ? (forward ? kDbLeftFinder : kDbRightFinder) : 0;
    outIds.push_back(id);
    return true;
}

// ---- Omnidirectional ----

const FinderRow* QTXDataBarOmnidirectionalFragmentDecoder::GetFinderPatternTable(int* rows) const {
    if (rows) *rows = 9;
    return kOmniFinders;
}

// Group numbers repeat between outer and inner characters, so the position picks the row. The odd
// half is the high-order part outside and the even half inside: outer group 1 with odd value 3 and
// even value 7 gives 161 + 3 * 10 + 7 = 198.
int QTXDataBarOmnidirectionalFragmentDecoder::ComputeCharacterValue(int group, int evenValue, int oddValue,
                                                                    int position) const {
    const bool outside = position == kDbOuterLeft || position == kDbOuterRight;
    for (const OmniGroup& g : kOmniGroups)
        if (g.group == group && (g.modules == 16) == outside)
            return outside ? g.base + oddValue * g.multiplier + evenValue : g.base + evenValue * g.multiplier + oddValue;
    return 0;
}

int QTXDataBarOmnidirectionalFragmentDecoder::GetChecksumPortion(const int* q, int position) {
    if (position < 0 || position > 5) return 0;
    int sum = 0;
    for (int i = 0; i < 8; ++i) sum += q[i] * kOmniWeights[position][i];
    return sum;
}

// Expects eight widths in left-to-right order and a position code already set on the unit. Widths
// are rounded to modules, corrected by one module if needed, and each half is ranked by
// GetWidthsValue.
bool QTXDataBarOmnidirectionalFragmentDecoder::DecodeCharacter(FragmentDecodeContext* ctx, int* widths,
                                                               OnedUnit& unit) const {
    const int P = unit.dataBarCode;
    if (P != kDbOuterLeft && P != kDbInnerLeft && P != kDbInnerRight && P != kDbOuterRight) return false;
    // These two characters are read from right to left. The reversal is done in the caller's
    // array, and the stored module widths keep this direction, which the checksum weights rely on.
    if (P == kDbInnerLeft || P == kDbOuterRight) std::reverse(widths, widths + 8);
    const int N = (P == kDbOuterLeft || P == kDbOuterRight) ? 16 : 15;
    long sum = 0;
    for (int i = 0; i < 8; ++i) sum += widths[i];
    if (sum <= 0) return false;
    const int m = N == 15 ? static_cast<int>(sum / 15) : static_cast<int>(sum >> 4);
    if (ctx && ctx->state) ctx->state->moduleWidth = m;
    if (m <= 0) return false;
    int q[8], total = 0, O = 0;
    for (int i = 0; i < 8; ++i) {
        q[i] = databar::RoundedModules(widths[i], static_cast<float>(m));
        total += q[i];
        if (i % 2 == 0) O += q[i];
    }
    // Rounding may leave the total one module off; anything more is refused. The correction goes
    // to the half that makes the odd sum valid: an outer character with total 15 and odd sum 7
    // gains a module in an odd element, giving 16 and 8. Within that half the best matching
    // element is changed, the later one on a tie.
    if (total != N) {
        if (std::abs(total - N) != 1) return false;
        const int g = total < N ? 1 : -1;
        const int startIndex = OddSumFits(P, O) ? 1 : 0;
        int bestElement = startIndex, bestScore = 0;
        for (int i = startIndex; i < 8; i += 2) {
            // An element may not shrink to zero modules.
            if (q[i] + g <= 0) continue;
            q[i] += g;
            const int s = MatchElementsToPattern(ctx, widths, 8, q);
            q[i] -= g;
            if (s > 0 && s >= bestScore) bestScore = s, bestElement = i;
        }
        q[bestElement] += g;
        if (bestElement % 2 == 0) O += g;
    }
    if (!OddSumFits(P, O)) return false;
    const OmniGroup* group = FindOmniGroup(N, O);
    if (!group) return false;
    const int s = MatchElementsToPattern(ctx, widths, 8, q);
    if (s <= 0) return false;
    const int odd[4] = {q[0], q[2], q[4], q[6]}, even[4] = {q[1], q[3], q[5], q[7]};
    const bool outside = N == 16;
    // Just one half of a character must contain a one-module element: the even half outside, the
    // odd half inside. The flags are therefore opposite.
    const int oddValue = GetWidthsValue(odd, 4, group->oddWidest, outside);
    const int evenValue = GetWidthsValue(even, 4, group->evenWidest, !outside);
    OnedPattern p;
    std::copy(q, q + 8, p.moduleWidths);
    p.score = p.rawScore = s;
    p.elementCount = 8;
    p.value = ComputeCharacterValue(group->group, evenValue, oddValue, P);
    p.moduleWidth = m;
    p.firstRun = unit.firstRun;
    p.lastRun = unit.lastRun;
    databar::SetOnlyCandidate(unit, p);
    return true;
}

std::pair<int, int> QTXDataBarOmnidirectionalFragmentDecoder::GetEndSearchRange(const std::vector<ProbeLineRun>& runs,
                                                                               int first, int last, bool fromStart,
                                                                               int64_t format, int) const {
    if (format == kDataBarOmni || format == (kDataBarOmni | kDataBarTruncated))
        return QTXIFragmentDecoder::GetEndSearchRange(runs, first, last, fromStart, format, 2);
    // Here fromStart plays no part: both ends are queried, and the result spans from the left
    // range's second value to the right range's first.
    const std::pair<int, int> left = QTXIFragmentDecoder::GetEndSearchRange(runs, first, last, true, format, 4);
    const std::pair<int, int> right = QTXIFragmentDecoder::GetEndSearchRange(runs, first, last, false, format, 4);
    return {left.second, right.first};
}

bool QTXDataBarOmnidirectionalFragmentDecoder::IsUnitListComplete(const QTXOnedDecoderBase& decoder) const {
    return decoder.unitSequence.size() == 6;
}

bool QTXDataBarOmnidirectionalFragmentDecoder::BuildGtinText(const int values[4], const int portions[4],
                                                             std::string& text, int finderCombination,
                                                             bool* composite) {
    // The checksum has 79 values but two finders make 81 combinations, so 8 and 72 are stepped
    // over: 9 stands for 8 and 80 for 78. Testing 72 first matters, since 73 must drop twice, to
    // 71.
    int k = finderCombination;
    if (k > 72) --k;
    if (k > 8) --k;
    const long long portionSum = static_cast<long long>(portions[0]) + portions[1] + portions[2] + portions[3];
    if (portionSum % 79 != k) return false;
    // Inner characters have 1597 values and outer ones 2841, and 4537077 is their product, the
    // number of values one half of the symbol can hold.
    const long long V = (static_cast<long long>(values[0]) * 1597 + values[1]) * 4537077LL +
                        (static_cast<long long>(values[2]) * 1597 + values[3]);
    const long long kLinkage = 10000000000000LL;
    // No symbol holds a value at or above twice the linkage offset.
    if (V < 0 || V >= 2 * kLinkage) return false;
    if (composite) *composite = V >= kLinkage;
    std::string digits = std::to_string(V);
    // A 14-digit value here starts with the 1 of the linkage offset, so dropping that digit
    // subtracts the offset. Padding then restores leading zeros before the check digit is added.
    if (digits.size() == 14) digits.erase(0, 1);
    if (digits.size() < 13) digits.insert(0, 13 - digits.size(), '0');
    databar::AppendGtinCheckDigit(digits);
    text = digits;
    return true;
}

std::string QTXDataBarOmnidirectionalFragmentDecoder::GetFinderPatternName(int finderValue) {
    if (finderValue < 0 || finderValue > 8) return std::string();
    return "{FP" + std::to_string(finderValue) + "}";
}

bool QTXDataBarOmnidirectionalFragmentDecoder::BuildText(QTXOnedDecoderBase& decoder, std::string& text,
                                                         std::string& rawText, const std::vector<int>* choices,
                                                         std::vector<int>& moduleCounts, bool* composite,
                                                         int* lowestScore, int*) const {
    text.clear();
    rawText.clear();
    decoder.confidenceFactor = 2.0f;
    const std::vector<int32_t>& seq = decoder.unitSequence;
    if (seq.size() != 6) return false;
    // Every unit was read for its own place in the symbol, which sets its value and checksum
    // weights; a sequence out of that order (one stacked row taken twice, rows swapped) is no
    // symbol, whatever the checksum says.
    for (size_t k = 0; k < seq.size(); ++k)
        if (!decoder.IsUnitId(seq[k]) || decoder.Unit(seq[k]).dataBarCode != static_cast<int>(k)) return false;
    const int finderCombination =
        9 * decoder.Unit(seq[1]).candidates[0].value + decoder.Unit(seq[4]).candidates[0].value;
    // Sequence positions of characters 1, 2, 3, 4 (DataBar positions 0, 2, 5, 3).
    const int order[4] = {0, 2, 5, 3};
    int values[4] = {0, 0, 0, 0}, portions[4] = {0, 0, 0, 0};
    size_t next = 0;
    // Characters are visited in sequence order, which is also the order in which choices are
    // consumed. The slot then puts each value in its numeric place, since the outer right
    // character ranks above the inner right one.
    for (int seqPos : {0, 2, 3, 5}) {
        const OnedUnit& u = decoder.Unit(seq[static_cast<size_t>(seqPos)]);
        const int pick = databar::ChooseAlternative(u, choices, &next);
        if (pick < 0) continue;
        const OnedPattern& p = u.candidates[pick];
        // Only ever lowered, and only by character scores, so the caller has to set a starting
        // value.
        if (lowestScore) *lowestScore = std::min(*lowestScore, p.rawScore);
        const int slot = static_cast<int>(std::find(order, order + 4, seqPos) - order);
        if (slot >= 4) continue;  // every position is in order; says so to the compiler
        values[slot] = p.value;
        portions[slot] = GetChecksumPortion(p.moduleWidths, seqPos);
    }
    bool linked = false;
    if (!BuildGtinText(values, portions, text, finderCombination, &linked)) {
        text.clear();
        return false;
    }
    if (composite) *composite = linked;
    rawText = text;
    moduleCounts.clear();
    moduleCounts.reserve(92);
    for (int seqPos = 0; seqPos < 6; ++seqPos) {
        const OnedPattern& p = decoder.Unit(seq[static_cast<size_t>(seqPos)]).candidates[0];
        const int n = p.elementCount;
        // These units hold their widths from right to left, so they are turned round to give one
        // left-to-right list for the whole symbol.
        const bool reverse = seqPos == 2 || seqPos == 4 || seqPos == 5;
        for (int i = 0; i < n; ++i) moduleCounts.push_back(p.moduleWidths[reverse ? n - 1 - i : i]);
    }
    return !text.empty();
}

const QTXDataBarOmnidirectionalFragmentDecoder& DataBarOmnidirectionalFragmentDecoder() {
    static const QTXDataBarOmnidirectionalFragmentDecoder instance;
    return instance;
}

}  // namespace qtx
}  // namespace velorin
