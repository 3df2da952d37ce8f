/*
 * Reads a DataBar Limited row from run widths and turns it into a 14-digit GTIN. ReadLimitedRow
 * drives the row stage: DecodeFragment slides a 42-run window until the outer characters fit,
 * DecodeDataCharacter reads those two, and DecodeCharacter then reads the 14 runs between them.
 * The results are kept as units in the decoder, with their ids in unitSequence in the order left,
 * check, right. BuildText works from that sequence alone, so it must run after it is filled; the
 * modulo-89 check happens there, not while the row is read.
 */
#include "databar/DataBarLimited.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineSegment.h"
#include "oned/ElementMatching.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// One range of data character values, selected by how many of the 26 modules the odd elements
// take.
struct LimitedGroup {
    int oddSum, group, oddWidest, evenWidest, multiplier, base;
};
// The odd sums all differ, so a sum selects at most one row. In each row the two widest limits add
// up to 9, which is the upper bound DecodeDataCharacter puts on a pair sum. The last base plus its
// multiplier, 1996939 + 16632, gives 2013571, the factor BuildText uses for the left character.
const LimitedGroup kLimitedGroups[7] = {{17, 0, 6, 3, 28, 0},          {13, 1, 5, 4, 728, 183064},
                                        {9, 2, 3, 6, 6454, 820064},    {15, 3, 5, 4, 203, 1000776},
                                        {11, 4, 4, 5, 2408, 1491021},  {19, 5, 8, 1, 1, 1979845},
                                        {7, 6, 1, 8, 16632, 1996939}};

// Successive powers of 3 modulo 89, running on from the first row into the second: 66 * 3 = 198,
// which leaves 20. Changing one entry breaks the match with the check character.
const int kLimitedWeights[2][14] = {{1, 3, 9, 27, 81, 65, 17, 51, 64, 14, 42, 37, 22, 66},
                                    {20, 60, 2, 6, 18, 54, 73, 41, 34, 13, 39, 28, 84, 74}};

constexpr int kCheckOddValues = 17;
constexpr int kCheckEvenValues = 21;

// Check values by (odd value, even value) of the check character's two width sets.
struct CheckTable {
    // Row-major by odd value: the pair (2, 3) sits at 2 * 21 + 3 = 45 and holds 44.
    int v[kCheckOddValues * kCheckEvenValues] = {};
    // Fills a stretch of even values, both ends included, with consecutive check values starting
    // at first. The calls below hand out 0 to 88 without a gap, one for each remainder modulo 89.
    void Run(int odd, int evenFrom, int evenTo, int first) {
        for (int e = evenFrom; e <= evenTo; ++e) v[odd * kCheckEvenValues + e] = first++;
    }
    CheckTable() {
        Run(0, 0, 20, 0);
        Run(1, 0, 20, 21);
        Run(2, 0, 1, 42), Run(2, 3, 3, 44), Run(2, 10, 10, 45), Run(2, 15, 15, 46);
        Run(3, 0, 3, 47), Run(3, 10, 16, 51), Run(3, 19, 19, 58);
        Run(6, 0, 4, 59), Run(6, 6, 6, 64), Run(6, 15, 20, 65);
        Run(10, 0, 7, 71), Run(10, 10, 10, 79);
        Run(15, 1, 5, 80), Run(15, 7, 8, 85), Run(15, 11, 11, 87);
        Run(16, 1, 1, 88);
    }
};

int SpanOf(const std::vector<ProbeLineRun>& runs, int first, int last) {
    int s = 0;
    for (int i = first; i <= last; ++i) s += runs[static_cast<size_t>(i)].width;
    return s;
}

// The three characters span 26, 18 and 26 modules. Seen at a slant the module grows from
// one end of the row to the other, so besides one module for the whole symbol the outer
// characters may each take their own, close to each other, when the check character between
// them spans 18 of their mean within a quarter module: an outer character one module off in an
// even row misses that by a third.
bool SpansFitLimited(int left, int check, int right, float module) {
    // The strict case: with spans 52, 36 and 52 and a module of 2, the quotients are exactly 26,
    // 18 and 26.
    if (RoundHalfAway(right / module) == 26 && RoundHalfAway(left / module) == 26 &&
        RoundHalfAway(check / module) == 18)
        return true;
    // The slanted case: spans 52, 38 and 57 have a mean module of 2.1, so the outer ones round to
    // 25 and 27 and fail above. Their own modules are 2.0 and about 2.19, and 38 over their mean
    // is about 18.13, which passes.
    const double l = left / 26.0, r = right / 26.0;
    if (!(l > 0.0) || !(r > 0.0) || std::max(l, r) > 1.2 * std::min(l, r)) return false;
    return std::fabs(check / ((l + r) / 2.0) - 18.0) <= 0.25;
}

}  // namespace

// Returns the plain weighted sum; BuildText adds both sides before reducing modulo 89. Any side
// other than 0 takes the second row of weights.
int QTXDatabarLimitedFragmentDecoder::GetChecksumPortion(const int* q, int side) {
    const int* w = kLimitedWeights[side == 0 ? 0 : 1];
    int sum = 0;
    for (int i = 0; i < 14; ++i) sum += q[i] * w[i];
    return sum;
}

// Works from sums of neighbouring elements, because a uniform spread of bars into spaces cancels
// out in them. The pattern is written only on success, so a refused character leaves the caller's
// pattern untouched.
bool QTXDatabarLimitedFragmentDecoder::DecodeDataCharacter(FragmentDecodeContext* ctx, OnedPattern& pattern,
                                                           const int* w, int span) {
    if (span <= 0) return false;
    int p[12];
    for (int i = 0; i < 12; ++i) {
        // Scales a pair to modules: widths 4 and 2 in a span of 52 give 6 * 26 / 52 = 3. Two
        // elements of at least one module cannot sum to less than 2.
        p[i] = RoundHalfAway(static_cast<double>(w[i] + w[i + 1]) * 26.0 / span);
        if (p[i] < 2 || p[i] > 9) return false;
    }
    int q[14];
    ElementWidthsFromPairSums(p, q, 26, 7);
    int measured[14];
    std::copy(w, w + 14, measured);
    // Rounded sums can yield a width set even from a poor reading, so the result is scored against
    // the measured widths before it is used.
    const int score = MatchElementsToPattern(ctx, measured, 14, q);
    if (score < 50) return false;
    int odd[7], even[7], O = 0;
    for (int i = 0; i < 7; ++i) odd[i] = q[2 * i], even[i] = q[2 * i + 1], O += odd[i];
    const LimitedGroup* g = nullptr;
    for (const LimitedGroup& c : kLimitedGroups)
        if (c.oddSum == O) g = &c;
    if (!g) return false;
    const int oddValue = GetWidthsValue(odd, 7, g->oddWidest, true);
    const int evenValue = GetWidthsValue(even, 7, g->evenWidest, false);
    pattern = OnedPattern();
    std::copy(q, q + 14, pattern.moduleWidths);
    // The multiplier keeps odd and even values apart: in group 3, odd value 3 and even value 10
    // give 1000776 + 3 * 203 + 10 = 1001395.
    pattern.value = g->base + oddValue * g->multiplier + evenValue;
    pattern.score = pattern.rawScore = score;
    pattern.elementCount = 14;
    return true;
}

// Takes the first window that fits and adds both outer characters in one go, which is why a
// backward call returns false. Ids are appended only on success, one to each list.
bool QTXDatabarLimitedFragmentDecoder::DecodeFragment(FragmentDecodeContext* ctx, int s, int e,
                                                      std::vector<int>& startIds, std::vector<int>& stopIds,
                                                      bool forward, bool) const {
    if (!forward || s < 0 || !ctx || !ctx->runs || !ctx->decoder || !ctx->state) return false;
    const std::vector<ProbeLineRun>& runs = *ctx->runs;
    const int last = static_cast<int>(runs.size()) - 1;
    if (e > last || e <= 0) return false;
    int F = s;
    while (F <= e && runs[static_cast<size_t>(F)].colour != 0) ++F;
    if (F > e) return false;
    int L = e;
    while (L >= 1 && runs[static_cast<size_t>(L)].colour != 0) --L;
    if (L < 1 || F > L) return false;
    // Starting at 1 leaves a run before the left character, and k + 41 keeps the last of the 42
    // elements inside the row.
    for (int k = 1; k < L && k + 41 <= last; ++k) {
        const int b = SpanOf(runs, k, k + 13), c = SpanOf(runs, k + 14, k + 27), en = SpanOf(runs, k + 28, k + 41);
        // The whole window is 26 + 18 + 26 = 70 modules wide.
        const float x = static_cast<float>(b + c + en) / 70.0f;
        ctx->state->moduleWidth = static_cast<int>(x);
        if (!(x > 0.0f)) continue;
        if (!SpansFitLimited(b, c, en, x)) continue;
        if (runs[static_cast<size_t>(k + 14)].colour == 0) continue;
        int w[14];
        OnedPattern left, right;
        for (int i = 0; i < 14; ++i) w[i] = runs[static_cast<size_t>(k + i)].width;
        const bool leftOk = DecodeDataCharacter(ctx, left, w, b);
        for (int i = 0; i < 14; ++i) w[i] = runs[static_cast<size_t>(k + 28 + i)].width;
        const bool rightOk = DecodeDataCharacter(ctx, right, w, en);
        // One well-read outer character is enough to accept the window. The other is still added,
        // with a blank pattern and score 0 if it was refused, so the unit layout stays the same.
        if (!((leftOk && left.score > 50) || (rightOk && right.score > 50))) continue;
        auto add = [&](const OnedPattern& p, bool ok, int first, int kind) {
            const int id = ctx->decoder->AddOnedUnit();
            OnedUnit& u = ctx->decoder->Unit(id);
            u.kind = kind;
            u.score = ok ? p.rawScore : 0;
            u.firstRun = first;
            u.lastRun = first + 13;
            u.candidates[0] = ok ? p : OnedPattern();
            u.candidates[0].firstRun = first;
            u.candidates[0].lastRun = first + 13;
            u.candidates[1] = u.candidates[2] = OnedPattern();
            return id;
        };
        startIds.push_back(add(left, leftOk, k, kUnitStart));
        stopIds.push_back(add(right, rightOk, k + 28, kUnitStop));
        return true;
    }
    return false;
}

// Uses the same pair-sum method on twelve elements spanning 16 modules; ten sums and the total
// determine the widths. The unit is changed only on success.
bool QTXDatabarLimitedFragmentDecoder::DecodeCharacter(FragmentDecodeContext* ctx, int* w, OnedUnit& unit) const {
    int g = 0;
    for (int i = 0; i < 12; ++i) g += w[i];
    if (ctx && ctx->state) ctx->state->moduleWidth = g >> 4;
    if (g <= 0) return false;
    int p[10];
    for (int i = 0; i < 10; ++i) {
        // With elements of one to three modules a pair lies in 2 to 6. For a span of 32, widths 4
        // and 2 give 6 * 16 / 32 = 3.
        p[i] = RoundHalfAway(static_cast<double>(w[i] + w[i + 1]) * 16.0 / g);
        if (p[i] < 2 || p[i] > 6) return false;
    }
    int q[12];
    ElementWidthsFromPairSums(p, q, 16, 6);
    for (int v : q)
        if (v < 1 || v > 3) return false;
    const int odd[6] = {q[0], q[2], q[4], q[6], q[8], q[10]}, even[6] = {q[1], q[3], q[5], q[7], q[9], q[11]};
    const int oddValue = GetWidthsValue(odd, 6, 3, true), evenValue = GetWidthsValue(even, 6, 3, true);
    // Keeps the index inside the 17 by 21 table.
    if (oddValue < 0 || oddValue >= kCheckOddValues || evenValue < 0 || evenValue >= kCheckEvenValues) return false;
    static const CheckTable table;
    const int score = MatchElementsToPattern(ctx, w, 12, q);
    if (score < 30) return false;
    OnedPattern p14;
    std::copy(q, q + 12, p14.moduleWidths);
    // The last two elements are not measured here but set to one module each, bringing the
    // character to 18 modules and to the 14 elements BuildText copies per unit.
    p14.moduleWidths[12] = p14.moduleWidths[13] = 1;
    p14.value = table.v[oddValue * kCheckEvenValues + evenValue];
    p14.score = p14.rawScore = score;
    p14.elementCount = 14;
    p14.firstRun = unit.firstRun;
    p14.lastRun = unit.lastRun;
    databar::SetOnlyCandidate(unit, p14);
    return true;
}

void QTXDatabarLimitedFragmentDecoder::GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const {
    out.elementsPerCharacter = 14;
    out.formatBits = kDataBarLimited;
}

// Only counts units; whether they agree is decided in BuildText.
bool QTXDatabarLimitedFragmentDecoder::IsUnitListComplete(const QTXOnedDecoderBase& decoder) const {
    return decoder.unitSequence.size() == 3;
}

// Joins the two data values into one number once the check character agrees. lowestScore is only
// ever lowered, so the caller must initialise it, and composite is written only on success.
bool QTXDatabarLimitedFragmentDecoder::BuildText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                                                 const std::vector<int>* choices, std::vector<int>& moduleCounts,
                                                 bool* composite, int* lowestScore, int*) const {
    text.clear();
    rawText.clear();
    decoder.confidenceFactor = 2.0f;
    const std::vector<int32_t>& seq = decoder.unitSequence;
    if (seq.size() != 3) return false;
    for (int id : seq)
        if (!decoder.IsUnitId(id)) return false;
    long long L = 0, R = 0;
    int l = 0, r = 0;
    size_t next = 0;
    for (size_t i = 0; i < 3; ++i) {
        const OnedUnit& u = decoder.Unit(seq[i]);
        const int pick = databar::ChooseAlternative(u, choices, &next);
        if (pick < 0) return false;
        const OnedPattern& p = u.candidates[pick];
        if (lowestScore) *lowestScore = std::min(*lowestScore, p.rawScore);
        if (i == 0) L = p.value, l = GetChecksumPortion(p.moduleWidths, 0);
        if (i == 2) R = p.value, r = GetChecksumPortion(p.moduleWidths, 2);
    }
    // 1000776 is the offset a left value carries when the symbol is linked to a composite
    // component. The constant subtracted below is 1000776 * 2013571, so it removes exactly that
    // offset from the left value.
    const bool linked = L >= 1000776;
    if ((l + r) % 89 != decoder.Unit(seq[1]).candidates[0].value) return false;
    // Right values stay below 2013571, so the two characters cannot overlap: left 1 and right 5
    // give 2013576, padded below to 0000002013576 before the check digit is added.
    long long value = L * 2013571LL + R - (linked ? 2015133531096LL : 0);
    if (value < 0 || value >= 20000000000000LL) return false;
    std::string digits = std::to_string(value);
    if (digits.size() == 14) digits.erase(0, 1);
    if (digits.size() < 13) digits.insert(0, 13 - digits.size(), '0');
    databar::AppendGtinCheckDigit(digits);
    text = digits;
    rawText = text;
    if (composite) *composite = linked;
    moduleCounts.clear();
    moduleCounts.reserve(42);
    for (int id : seq) {
        const OnedPattern& p = decoder.Unit(id).candidates[0];
        moduleCounts.insert(moduleCounts.end(), p.moduleWidths, p.moduleWidths + 14);
    }
    return true;
}

// Clears the sequence first and assigns it only at the end, so each failure leaves it empty,
// although outer units already added remain in the decoder.
bool ReadLimitedRow(QTXOnedDecoderBase& decoder, const std::vector<ProbeLineRun>& runs, int* first, int* last) {
    decoder.unitSequence.clear();
    const QTXDatabarLimitedFragmentDecoder& limited = DataBarLimitedFragmentDecoder();
    databar::MatchContext mc(kDataBarLimited);
    mc.ctx.decoder = &decoder;
    mc.ctx.runs = &runs;
    std::vector<int> left, right;
    const int n = static_cast<int>(runs.size());
    // 43 runs are the 42 elements plus the one run DecodeFragment skips in front.
    if (n < 43 || !limited.DecodeFragment(&mc.ctx, 0, n - 1, left, right, true, false)) return false;
    const OnedUnitSpan L(decoder.Unit(left.back())), R(decoder.Unit(right.back()));
    int widths[14];
    for (int i = 0; i < 14; ++i) widths[i] = runs[static_cast<size_t>(L.lastRun + 1 + i)].width;
    OnedUnit check;
    // The check character is built in a local unit and added to the decoder only once it has been
    // read.
    check.firstRun = L.lastRun + 1;
    check.lastRun = L.lastRun + 14;
    if (check.lastRun + 1 != R.firstRun || !limited.DecodeCharacter(&mc.ctx, widths, check)) return false;
    decoder.unitSequence = {left.back(), decoder.AddOnedUnit(check), right.back()};
    if (first) *first = L.firstRun;
    if (last) *last = R.lastRun;
    return true;
}

// Built on first use and shared by all callers; its methods are const and keep their working state
// in the context and the decoder.
const QTXDatabarLimitedFragmentDecoder& DataBarLimitedFragmentDecoder() {
    static const QTXDatabarLimitedFragmentDecoder instance;
    return instance;
}

}  // namespace qtx
}  // namespace velorin
