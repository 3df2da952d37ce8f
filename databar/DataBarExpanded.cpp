/*
 * Turns the element widths of a GS1 DataBar Expanded row into finders and characters, and the
 * characters' bits into GS1 element strings. DecodeRowSequence locates the outermost finders,
 * walks the units between them and leaves their ids in unitSequence. ValidateUnitSequence checks
 * that layout and writes in the finder values by which BuildText weights the checksum, so
 * FinishCode's row reader runs it straight after the row is read. BuildText then joins the
 * character bits, and DecodeEncodationMethod splits them into compressed fields and general
 * purpose data. Units and sequence live in the decoder object, and each row read replaces the
 * sequence before it.
 */
#include "databar/DataBarExpanded.h"

#include <algorithm>
#include <cmath>

#include "databar/GS1ElementStrings.h"
#include "geometry/LineSegment.h"
#include "locate/ElementWidthScoring.h"
#include "matrix/DecoderResult.h"
#include "oned/ElementMatching.h"
#include "oned/OnedFormats.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Each pattern totals 15 modules, and every odd row mirrors the row before it. The row index is
// the finder value that selects checksum weights and appears in kFinderSequences, so the order
// must not change.
const int kExpandedFinders[12][5] = {{1, 8, 4, 1, 1}, {1, 1, 4, 8, 1}, {3, 6, 4, 1, 1}, {1, 1, 4, 6, 3},
                                     {3, 4, 6, 1, 1}, {1, 1, 6, 4, 3}, {3, 2, 8, 1, 1}, {1, 1, 8, 2, 3},
                                     {2, 6, 5, 1, 1}, {1, 1, 5, 6, 2}, {2, 2, 9, 1, 1}, {1, 1, 9, 2, 2}};
// The even rows of the table above, leaving out their mirror images.
const int kForwardFinders[6][5] = {{1, 8, 4, 1, 1}, {3, 6, 4, 1, 1}, {3, 4, 6, 1, 1},
                                   {3, 2, 8, 1, 1}, {2, 6, 5, 1, 1}, {2, 2, 9, 1, 1}};

// A character's value is base + odd value * multiplier + even value; the modules in its first,
// third, fifth and seventh elements pick the group. With an odd sum of 10, odd value 3 and even
// value 7 give 348 + 3 * 20 + 7 = 415.
struct ExpandedGroup {
    int oddSum, group, oddWidest, evenWidest, multiplier, base;
};
const ExpandedGroup kExpandedGroups[5] = {
    {12, 0, 7, 2, 4, 0}, {10, 1, 5, 4, 20, 348}, {8, 2, 4, 5, 52, 1388}, {6, 3, 3, 6, 104, 2948}, {4, 4, 1, 8, 204, 3988}};

const ExpandedGroup* FindGroup(int oddSum) {
    for (const ExpandedGroup& g : kExpandedGroups)
        if (g.oddSum == oddSum) return &g;
    return nullptr;
}

// Must accept no sum that kExpandedGroups lacks: DecodeDataCharacterValue uses the pointer from
// FindGroup unchecked once this has passed.
bool ValidOddSum(int o) { return o == 4 || o == 6 || o == 8 || o == 10 || o == 12; }

// Below two pixels a module the binarised edges fall on whole pixels, so one element may read a
// module short and its neighbour a module long while their sum (edge to similar edge) holds.
constexpr float kFineModulePixels = 2.0f;

// Whether m width units of the row being read make less than kFineModulePixels pixels.
bool IsFineModule(const FragmentDecodeContext* ctx, float m) {
    if (!ctx || !ctx->runs) return false;
    long samples = 0, units = 0;
    for (const ProbeLineRun& r : *ctx->runs) {
        samples += std::max(0, r.length);
        units += std::max(0, r.width);
    }
    // Compares m * samples / units with the limit without dividing. With 300 samples over 6000
    // units, m = 30 is 1.5 pixels and so fine; a row with no width at all is not.
    return units > 0 && m * static_cast<float>(samples) < kFineModulePixels * static_cast<float>(units);
}

// Finder sequences by number of finders (2..11), finder indexes A1 = 0 ... F2 = 11.
const std::vector<int> kFinderSequences[10] = {
    {0, 1},
    {0, 3, 2},
    {0, 5, 2, 7},
    {0, 9, 2, 7, 4},
    {0, 9, 2, 7, 6, 11},
    {0, 9, 2, 7, 8, 11, 10},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 2, 3, 4, 5, 6, 9, 8},
    {0, 1, 2, 3, 4, 5, 6, 9, 10, 11},
    {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10},
};

// 3^n mod 211 for the checksum weights (n below 192); a table, as every text built sums them.
int Weight(int n) {
    struct Powers {
        int v[192];
        Powers() {
            v[0] = 1;
            for (int i = 1; i < 192; ++i) v[i] = v[i - 1] * 3 % 211;
        }
    };
    static const Powers powers;
    // The highest exponent GetChecksumPortion asks for is 16 * 11 + 7 = 183, so the table covers
    // every finder index it lets through.
    return n >= 0 && n < 192 ? powers.v[n] : 0;
}

// Only ever lengthens: a value with more digits than asked for is returned whole, so callers check
// the range first where the field could exceed it.
std::string Padded(long long value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return s;
}

}  // namespace

// ---- fragment decoder ----

const FinderRow* QTXDatabarExpandedFragmentDecoder::GetFinderPatternTable(int* rows) const {
    if (rows) *rows = 6;
    return kForwardFinders;
}

int QTXDatabarExpandedFragmentDecoder::ComputeCharacterValue(int group, int evenValue, int oddValue, int) const {
    for (const ExpandedGroup& g : kExpandedGroups)
        if (g.group == group) return g.base + oddValue * g.multiplier + evenValue;
    return 0;
}

// The weighted sum of one character's eight module widths, not yet reduced modulo 211; BuildText
// does that once over all characters. Returns -1 when the finder index is outside 0..11.
int QTXDatabarExpandedFragmentDecoder::GetChecksumPortion(const int* q, int position, int finderIndex) {
    if (finderIndex < 0 || finderIndex > 11) return -1;
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        int w;
        // Each finder owns two runs of eight exponents, the left one just below the right one:
        // finder 1 uses 8..15 on its left and 16..23 on its right. Left of finder 0 stands the
        // check character, which has no weight; its exponents would be negative.
        if (position == kDbxLeftCharacter) w = finderIndex == 0 ? 0 : Weight(8 * (2 * finderIndex - 1) + i);
        else w = Weight(16 * finderIndex + i);
        sum += q[i] * w;
    }
    return sum;
}

std::string QTXDatabarExpandedFragmentDecoder::GetFinderPatternName(int finderIndex) {
    static const char* const kNames[12] = {"{FPA1}", "{FPA2}", "{FPB1}", "{FPB2}", "{FPC1}", "{FPC2}",
                                           "{FPD1}", "{FPD2}", "{FPE1}", "{FPE2}", "{FPF1}", "{FPF2}"};
    return finderIndex >= 0 && finderIndex < 12 ? kNames[finderIndex] : std::string();
}

// Scores the proposed module widths q against the measured widths and, from a score of 20 up,
// computes the value. The pattern is written only on success. For a right character both arrays
// are already in mirrored order.
bool QTXDatabarExpandedFragmentDecoder::DecodeDataCharacterValue(FragmentDecodeContext* ctx, int* measured,
                                                                 const int* odd, const int* even, const int* q,
                                                                 int position, int oddSum, OnedPattern& pattern) {
    if (!ValidOddSum(oddSum)) return false;
    const int s = MatchElementsToPattern(ctx, measured, 8, q);
    if (s < 20) return false;
    const ExpandedGroup* g = FindGroup(oddSum);
    const int oddValue = GetWidthsValue(odd, 4, g->oddWidest, false);
    const int evenValue = GetWidthsValue(even, 4, g->evenWidest, true);
    pattern = OnedPattern();
    pattern.value = DataBarExpandedFragmentDecoder().ComputeCharacterValue(g->group, evenValue, oddValue, position);
    pattern.score = pattern.rawScore = s;
    pattern.elementCount = 8;
    std::copy(q, q + 8, pattern.moduleWidths);
    return true;
}

// Reads one unit, as a finder or a character according to unit.dataBarCode, and fills its
// candidates. It may reverse w in place, so callers pass a copy of the widths.
bool QTXDatabarExpandedFragmentDecoder::DecodeCharacter(FragmentDecodeContext* ctx, int* w, OnedUnit& unit) const {
    const int P = unit.dataBarCode;
    if (P == kDbxFinder) {
        const int sum = w[0] + w[1] + w[2] + w[3] + w[4];
        // Integer division after subtracting one: a sum of 15 gives 0 and is refused below, 16
        // gives 1. The state receives the width even when the finder is then rejected.
        const int mw = (sum - 1) / 15;
        if (ctx && ctx->state) ctx->state->moduleWidth = mw;
        if (mw <= 0) return false;
        int best = -1, bestScore = 0;
        for (int i = 0; i < 12; ++i) {
            const int s = MatchElementsToPattern(ctx, w, 5, kExpandedFinders[i]);
            // The strict comparison leaves a tie with the lower finder index.
            if (s > bestScore) bestScore = s, best = i;
        }
        if (best < 0 || bestScore < 35) return false;
        OnedPattern p;
        std::copy(kExpandedFinders[best], kExpandedFinders[best] + 5, p.moduleWidths);
        p.score = p.rawScore = bestScore;
        p.elementCount = 5;
        p.value = p.finderValue = best;
        p.firstRun = unit.firstRun;
        p.lastRun = unit.lastRun;
        databar::SetOnlyCandidate(unit, p);
        return true;
    }
    if (P != kDbxRightCharacter && P != kDbxLeftCharacter) return false;
    // Characters to the right of a finder are read from their far end, so that both sides share
    // one table and one weight order. BuildText turns the widths back for the module counts.
    if (P == kDbxRightCharacter) std::reverse(w, w + 8);
    long sum = 0;
    for (int i = 0; i < 8; ++i) sum += w[i];
    const float m = static_cast<float>(sum) / 17.0f;
    if (ctx && ctx->state) ctx->state->moduleWidth = static_cast<int>(m);
    // Stops a character of zero total width before anything is divided by m.
    if (!(m > 0.0f)) return false;

    std::vector<OnedPattern> found;
    int lastScore = 0;
    auto tryReading = [&](const int* q, int O) {
        const int odd[4] = {q[0], q[2], q[4], q[6]}, even[4] = {q[1], q[3], q[5], q[7]};
        OnedPattern p;
        if (!DecodeDataCharacterValue(ctx, w, odd, even, q, P, O, p)) return false;
        found.push_back(p);
        lastScore = p.rawScore;
        return true;
    };
    int q[8], T = 0, O = 0;
    auto measure = [&]() {
        T = O = 0;
        for (int i = 0; i < 8; ++i) {
            // An element is at least one module wide, however thin it was measured; this floor can
            // push the total above 17.
            q[i] = std::max(1, RoundHalfAway(w[i] / m));
            T += q[i];
            if (i % 2 == 0) O += q[i];
        }
    };
    // The rounded widths, repaired by a module when they total 16 or 18; true when they leave
    // the character to its pair sums.
    auto readRounded = [&]() {
        measure();
        // A total of 17 is settled here if the reading is accepted; if not, the pair sums get
        // their turn.
        if (T == 17) return !tryReading(q, O);
        if (T != 16 && T != 18) return true;
        const int g = T == 16 ? 1 : -1;
        // If the odd sum is already valid, the module in error must be in an even element,
        // otherwise in an odd one. With T = 16 and O = 9, one odd element grows and O becomes the
        // valid 10.
        const int from = ValidOddSum(O) ? 1 : 0;
        int best = 0;
        std::vector<int> chosen;
        for (int i = from; i < 8; i += 2) {
            // A one-module element cannot give up its module.
            if (q[i] + g == 0) continue;
            q[i] += g;
            const int s = MatchElementsToPattern(ctx, w, 8, q);
            q[i] -= g;
            // A better score restarts the list, while later elements that score no better are
            // appended. Scores 30, 50, 40, 45 keep the second, third and fourth, so the best
            // repair is first and becomes the first candidate if accepted.
            if (s > best) {
                chosen.assign(1, i);
                best = s;
            } else if (best != 0) {
                chosen.push_back(i);
            }
        }
        for (int i : chosen) {
            q[i] += g;
            tryReading(q, O + (i % 2 == 0 ? g : 0));
            q[i] -= g;
        }
        // Totals of 16 and 18 end here even when no repair was accepted, so at ordinary module
        // sizes they never reach the pair sums.
        return false;
    };
    // Edge-to-similar-edge: element widths from the sums of neighbouring pairs, nudging the sums
    // that lie near half a module; false when a sum is no pair of elements.
    auto readPairSums = [&]() {
        std::vector<std::pair<int, int>> adjustments;
        int e[6];
        for (int k = 0; k < 6; ++k) {
            const double v = static_cast<double>(static_cast<float>(w[k] + w[k + 1]) / m);
            const double f = v - std::trunc(v);
            // Notes the other rounding of a sum close to the half: 4.55 rounds to 5 with a step of
            // -1 in reserve, 4.45 rounds to 4 with a step of +1.
            if (f - 0.5 >= 0.0 && f - 0.5 <= 0.08) adjustments.emplace_back(k, -1);
            if (std::trunc(v) + 0.5 - v >= 0.0 && std::trunc(v) + 0.5 - v <= 0.08) adjustments.emplace_back(k, 1);
            e[k] = RoundHalfAway(v);
            // Two elements have at least one module each, and in every group the widest odd and
            // widest even element add up to 9.
            if (e[k] < 2 || e[k] > 9) return false;
        }
        size_t applied = 0;
        int mw[8];
        bool accepted = false;
        for (;;) {
            ReconstructElementWidths(e, mw, 17, 4);
            // Raises an empty element to one module and shifts those after it by -1, +1 in turn,
            // which keeps the neighbouring sums: 0, 3, 2 becomes 1, 2, 3. The last element is left
            // alone, so the total may change and is tested again below.
            for (int c = 0; c < 7; ++c) {
                if (mw[c] != 0) continue;
                mw[c] = 1;
                int sign = -1;
                for (int j = c + 1; j < 7; ++j, sign = -sign) mw[j] += sign;
            }
            int t = 0, o = 0;
            for (int i = 0; i < 8; ++i) t += mw[i], o += i % 2 == 0 ? mw[i] : 0;
            accepted = t == 17 && ValidOddSum(o) && MatchElementsToPattern(ctx, w, 8, mw) > 15;
            const bool pending = applied < adjustments.size();
            if (!accepted && !pending) break;
            // The steps in reserve add up and are not taken back: with two of them the loop tries
            // none, then the first, then both, but never the second alone.
            if (pending) {
                e[adjustments[applied].first] += adjustments[applied].second;
                ++applied;
            }
            if (accepted) break;
        }
        if (accepted) {
            std::copy(mw, mw + 8, q);
            O = q[0] + q[2] + q[4] + q[6];
        } else {
            // No set of sums was accepted, so the rounded widths are used after all, with at most
            // one element repaired. Unlike readRounded this tries a single repair, and a tie goes
            // to the later element.
            measure();
            if (T == 16 || T == 18) {
                const int g = T == 16 ? 1 : -1;
                const int from = ValidOddSum(O) ? 1 : 0;
                int bestElement = from, bestScore = -1;
                for (int i = from; i < 8; i += 2) {
                    q[i] += g;
                    const int s = MatchElementsToPattern(ctx, w, 8, q);
                    q[i] -= g;
                    if (s >= bestScore) bestScore = s, bestElement = i;
                }
                q[bestElement] += g;
                if (bestElement % 2 == 0) O += g;
            }
        }
        // The outcome shows only in found. The true returned below means that the sums were
        // possible, not that a reading was accepted.
        tryReading(q, O);
        return true;
    };
    if (IsFineModule(ctx, m)) {
        // Below two pixels a module the rounded widths may total 17 and still read wrong: the
        // pair sums go first, the rounded widths only when they give nothing.
        if (!readPairSums() || found.empty()) readRounded();
    } else if (readRounded() && !readPairSums()) {
        return false;
    }
    if (found.empty()) return false;
    // At most three readings are kept. Unused slots get a blank pattern, but still carry the
    // unit's run numbers.
    for (int i = 0; i < 3; ++i) {
        unit.candidates[i] = i < static_cast<int>(found.size()) ? found[static_cast<size_t>(i)] : OnedPattern();
        unit.candidates[i].firstRun = unit.firstRun;
        unit.candidates[i].lastRun = unit.lastRun;
    }
    unit.kind = kUnitCharacter;
    unit.score = lastScore;
    return true;
}

bool QTXDatabarExpandedFragmentDecoder::IsUnitListComplete(const QTXOnedDecoderBase& decoder) const {
    return decoder.unitSequence.size() > 5;
}

// The code is the method's bits written as a decimal number without the leading zero, so 0100
// arrives as 100 and 0111101 as 111101. Text is appended step by step and may be partly filled
// when this returns false; BuildText clears it then.
bool QTXDatabarExpandedFragmentDecoder::DecodeCompressedFields(std::string& text, const std::string& c, int code) {
    if (code == 0) return true;
    std::string bits = c;
    std::string prefix = "9";
    if (code == 1) {
        const long long v = BitFieldValue(bits, 0, 4);
        // Only 0..9 name an indicator digit.
        if (v > 9) return false;
        prefix = std::to_string(v);
        bits.erase(0, 4);
    }
    std::string digits = prefix;
    for (int g = 0; g < 4; ++g) {
        // Ten bits can hold up to 1023, but three digits only 999; a larger group means a misread.
        // Four groups after the leading digit make 13 digits, and the check digit completes the
        // GTIN.
        const long long v = BitFieldValue(bits, 10 * g, 10);
        if (v > 999) return false;
        digits += Padded(v, 3);
    }
    databar::AppendGtinCheckDigit(digits);
    text += "01" + digits;
    switch (code) {
        case 1: break;
        case 100: text += "3103" + Padded(BitFieldValue(bits, 40, 15), 6); break;
        case 101: {
            const long long v = BitFieldValue(bits, 40, 15);
            // The field's range selects the number of decimals: 9999 gives 3202009999, while 12345
            // gives 3203002345.
            text += v < 10000 ? "3202" + Padded(v, 6) : "3203" + Padded(v - 10000, 6);
            break;
        }
        // Only the decimals digit is compressed here; the amount follows in the general purpose
        // data.
        case 1100: text += "392" + std::to_string(BitFieldValue(bits, 40, 2)); break;
        case 1101: {
            // A currency code has three digits.
            const int currency = BitFieldValue(bits, 42, 10);
            if (currency > 999) return false;
            text += "393" + std::to_string(BitFieldValue(bits, 40, 2)) + Padded(currency, 3);
            break;
        }
        default: {
            if (code < 111000 || code > 111111) return false;
            const int xyz = code - 111000;
            const char* weightAi = xyz % 10 == 0 ? "310" : "320";
            static const char* const kDateAis[4] = {"11", "13", "15", "17"};
            // The first two of the three option digits pick the date and the last one the weight
            // unit. For xyz = 101 the index is 1 * 2 + 0 = 2, so the date is 15 and the weight
            // 320.
            const char* dateAi = kDateAis[(xyz / 100) * 2 + (xyz / 10) % 10];
            // The decimals digit and a five-digit weight.
            const int weightField = BitFieldValue(bits, 40, 20);
            if (weightField > 999999) return false;
            std::string weight = Padded(weightField, 6);
            // The leading digit completes the four-digit identifier, and the zero widens the
            // weight to six digits: 201234 becomes 2001234, read as 3102 with 001234.
            weight.insert(1, "0");
            const long long d = BitFieldValue(bits, 60, 16);
            text += weightAi + weight;
            // Values with 100 in the year's place, 100 * 384 up to 100 * 384 + 383, mean that no
            // date is given, and the weight stands alone. A normal date such as 9295 splits into
            // 24, 79 / 32 + 1 = 3 and 79 % 32 = 15, giving 240315.
            if (d >= 38400 && d <= 38783) break;
            const long long yy = d / 384;
            if (yy > 99) return false;
            text += dateAi + Padded(yy, 2) + Padded((d % 384) / 32 + 1, 2) + Padded(d % 32, 2);
            break;
        }
    }
    return true;
}

bool QTXDatabarExpandedFragmentDecoder::DecodeEncodationMethod(std::string& text, const std::string& bits) {
    // Past the end this yields a null character, which equals neither digit, so a bit string cut
    // off inside the method ends in a false return.
    auto bit = [&](size_t i) { return i < bits.size() ? bits[i] : '\0'; };
    int code, start, length, general = -1;
    // Bit 0 is the composite flag that BuildText reads, so the method starts at bit 1. A general
    // of -1 marks a method whose compressed fields are the whole message; otherwise it is where
    // those fields end, such as 4 + 44 = 48.
    if (bit(1) == '1') {
        code = 1, start = 4, length = 44, general = 48;
    } else if (bit(1) != '0') {
        return false;
    } else if (bit(2) == '0') {
        code = 0, start = 5, length = 0, general = 5;
    } else if (bit(3) == '0') {
        if (bit(4) == '\0') return false;
        code = bit(4) == '0' ? 100 : 101, start = 5, length = 55;
    } else if (bit(4) == '0') {
        if (bit(5) == '\0') return false;
        code = bit(5) == '0' ? 1100 : 1101;
        start = 8, length = code == 1100 ? 42 : 52, general = code == 1100 ? 50 : 60;
    } else {
        if (bit(7) == '\0') return false;
        code = 111000 + (bit(5) - '0') * 100 + (bit(6) - '0') * 10 + (bit(7) - '0');
        start = 8, length = 76;
    }
    // The field reads in DecodeCompressedFields rely on this length having been checked.
    if (bits.size() < static_cast<size_t>(start + length)) return false;
    if (!DecodeCompressedFields(text, bits.substr(static_cast<size_t>(start), static_cast<size_t>(length)), code))
        return false;
    if (general >= 0 && static_cast<size_t>(general) < bits.size())
        DecodeGeneralPurposeData(text, bits.substr(static_cast<size_t>(general)), 0, kGpNumeric, false, nullptr);
    return true;
}

// Builds the text from unitSequence if the checksum holds. Text and rawText are empty after a
// failure, and lowestScore is only ever lowered, so the caller sets its starting value.
bool QTXDatabarExpandedFragmentDecoder::BuildText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                                                  const std::vector<int>* choices, std::vector<int>& moduleCounts,
                                                  bool* composite, int* lowestScore, int*) const {
    text.clear();
    rawText.clear();
    decoder.confidenceFactor = 2.0f;
    std::vector<int> characters, finders;
    // Sorts by element count, so the pseudo finder that ValidateUnitSequence puts in a gap, with a
    // count of 0, still lands among the finders and keeps the pairing by index right.
    for (int id : decoder.unitSequence) {
        if (!decoder.IsUnitId(id)) return false;
        (decoder.Unit(id).candidates[0].elementCount == 8 ? characters : finders).push_back(id);
    }
    int check = -1;
    long sum = 0;
    std::string bits;
    size_t next = 0;
    for (size_t j = 0; j < characters.size(); ++j) {
        const OnedUnit& u = decoder.Unit(characters[j]);
        const int pick = databar::ChooseAlternative(u, choices, &next);
        if (pick < 0) continue;
        const OnedPattern& p = u.candidates[pick];
        if (lowestScore) *lowestScore = std::min(*lowestScore, p.rawScore);
        // The first character carries the checksum itself and adds neither weight nor data bits.
        if (j == 0) {
            check = p.value;
            continue;
        }
        // Characters 0 and 1 stand around finder 0, 2 and 3 around finder 1, and so on.
        const size_t f = j / 2;
        if (f >= finders.size()) return false;
        const int portion = GetChecksumPortion(p.moduleWidths, u.dataBarCode, decoder.Unit(finders[f]).candidates[0].finderValue);
        if (portion < 0) return false;
        sum += portion;
        if (p.elementCount == 8) {
            // The groups reach up to 3988 + 203 = 4191, more than the twelve bits a data character
            // contributes.
            if (p.value < 0 || p.value > 4095) return false;
            for (int b = 11; b >= 0; --b) bits += ((p.value >> b) & 1) ? '1' : '0';
        }
    }
    const long n = static_cast<long>(characters.size());
    // The check value is 211 * (n - 4) + sum % 211, with n counting the check character too. For
    // six characters and a sum of 1000 that is 422 + 156 = 578.
    if (211 * n + sum % 211 - 844 != check) return false;
    if (composite) *composite = !bits.empty() && bits[0] == '1';
    moduleCounts.clear();
    moduleCounts.reserve(7 * decoder.unitSequence.size());
    // Module counts come from each unit's first candidate, whichever alternative was picked for
    // the text, with right characters turned back into row order.
    for (int id : decoder.unitSequence) {
        const OnedUnit& u = decoder.Unit(id);
        const OnedPattern& p = u.candidates[0];
        const int count = p.elementCount == 8 ? 8 : 5;
        const bool reverse = p.elementCount == 8 && u.dataBarCode == kDbxRightCharacter;
        for (int i = 0; i < count; ++i) moduleCounts.push_back(p.moduleWidths[reverse ? count - 1 - i : i]);
    }
    // A symbol always carries an element string; an empty one is a misread.
    if (!DecodeEncodationMethod(text, bits) || text.empty()) {
        text.clear();
        return false;
    }
    rawText = text;
    return true;
}

// Gives an empty sequence, not an error, for a finder count outside 2..11.
const std::vector<int>& ExpandedFinderSequence(int finders) {
    static const std::vector<int> kNone;
    return finders >= 2 && finders <= 11 ? kFinderSequences[finders - 2] : kNone;
}

const QTXDatabarExpandedFragmentDecoder& DataBarExpandedFragmentDecoder() {
    static const QTXDatabarExpandedFragmentDecoder instance;
    return instance;
}

// ---- row decoder ----

QTXDatabarExpandedDecoder::QTXDatabarExpandedDecoder(VLContourImgBase* context, CImageParameters* parameters)
    : QTXOnedDecoder(context, parameters) {
    spanStart = 300;
    spanEnd = 9700;
}

QTXDatabarExpandedDecoder::QTXDatabarExpandedDecoder(VLContourImgBase* context, QTX_CodeArea* area,
                                                     CImageParameters* parameters)
    : QTXOnedDecoder(context, area, parameters) {
    spanStart = 300;
    spanEnd = 9700;
}

// Checks only the inner units for gaps; ValidateUnitSequence also tests the ends.
bool QTXDatabarExpandedDecoder::IsSequenceComplete() const {
    if (unitSequence.size() < 2) return false;
    for (size_t i = 1; i + 1 < unitSequence.size(); ++i)
        if (!IsUnitId(unitSequence[i]) || Unit(unitSequence[i]).kind == kUnitGap) return false;
    return true;
}

// Accepts a sequence laid out as character, finder, character, then character, finder, character
// again, with finders at positions 1, 4, 7 and so on. Only an inner finder may be a gap. It
// changes the finder units, so it has to run before their values are used.
bool QTXDatabarExpandedDecoder::ValidateUnitSequence() {
    const size_t size = unitSequence.size();
    if (size < 4) return false;
    for (int id : unitSequence)
        if (!IsUnitId(id)) return false;
    auto decoded = [&](size_t p) { return Unit(unitSequence[p]).kind != kUnitGap; };
    if (!decoded(0) || !decoded(1) || !decoded(size - 1) || !decoded(size - 2)) return false;
    if (Unit(unitSequence[0]).candidates[0].elementCount != 8 || Unit(unitSequence[1]).candidates[0].elementCount != 5)
        return false;
    // Counts the characters, starting with the one at position 0.
    int j = 1;
    for (size_t p = 2; p < size; ++p) {
        if ((p - 1) % 3 == 0) continue;
        if (!decoded(p)) return false;
        ++j;
    }
    if (j < 4 || j > 22) return false;
    // The character count fixes the number of finders: 4 gives 2 and the first sequence, 5 gives
    // 3, and 22 gives 11 and the last one.
    const std::vector<int>& finders = kFinderSequences[(j + 1) / 2 - 2];
    size_t f = 0;
    for (size_t p = 1; p < size && f < finders.size(); p += 3, ++f) {
        OnedUnit& u = Unit(unitSequence[p]);
        if (u.kind != kUnitGap) {
            // The expected finder replaces the measured one without being compared with it; a
            // mismatch has to show up in the checksum.
            u.candidates[0].finderValue = finders[f];
            continue;
        }
        // The missing finder's identity follows from the symbol's length, so the gap can be filled
        // with a pattern that holds only that value and a score.
        u.kind = kUnitCharacter;
        u.score = 60;
        OnedPattern pseudo;
        pseudo.score = pseudo.rawScore = 60;
        pseudo.value = -1;
        pseudo.elementCount = 0;
        pseudo.finderValue = finders[f];
        u.candidates[0] = pseudo;
    }
    return true;
}

// Reads one unit starting at the given run and stores it in the decoder, returning its id, or -1
// when it does not fit in the row or does not decode.
int QTXDatabarExpandedDecoder::DecodeUnitAt(FragmentDecodeContext& ctx, const std::vector<ProbeLineRun>& runs,
                                            int first, int position) {
    const int elements = position == kDbxFinder ? 5 : 8;
    if (first < 0 || first + elements > static_cast<int>(runs.size()) || !fragmentDecoder) return -1;
    int widths[8];
    for (int i = 0; i < elements; ++i) widths[i] = runs[static_cast<size_t>(first + i)].width;
    OnedUnit unit;
    unit.firstRun = first;
    unit.lastRun = first + elements - 1;
    unit.dataBarCode = position;
    if (!static_cast<const QTXDatabarFragmentDecoder*>(fragmentDecoder)->DecodeCharacter(&ctx, widths, unit)) return -1;
    return AddOnedUnit(unit);
}

// Fills unitSequence from one row; whenever it returns false the sequence is left empty. Every
// unit must start on the run right after the one before it.
bool QTXDatabarExpandedDecoder::DecodeRowSequence(const std::vector<ProbeLineRun>& runs, int* firstOut, int* lastOut) {
    unitSequence.clear();
    if (!fragmentDecoder || runs.size() < 2) return false;
    const auto* decoder = static_cast<const QTXDatabarFragmentDecoder*>(fragmentDecoder);
    databar::MatchContext mc(kDataBarExpanded);
    mc.ctx.decoder = this;
    mc.ctx.runs = &runs;
    const int n = static_cast<int>(runs.size());
    std::vector<int> left, right, unused;
    if (!decoder->DecodeFragment(&mc.ctx, 0, n - 1, left, unused, true, false) ||
        !decoder->DecodeFragment(&mc.ctx, 0, n - 1, right, unused, false, false))
        return false;
    const OnedUnitSpan S(Unit(left.back())), T(Unit(right.back()));
    // Both searches may land on the same finder; a row needs two separate ones.
    if (T.firstRun <= S.lastRun) return false;
    const int a = S.firstRun - 8 < 0 ? S.firstRun : S.firstRun - 8;
    const int b = T.lastRun + 8 > n - 1 ? T.lastRun : T.lastRun + 8;
    // The pixel span takes in the outer characters where the row has room for them, and is set
    // before they are decoded, so a row that fails later has changed it too.
    codeSpan = std::abs(runs[static_cast<size_t>(a)].firstX - runs[static_cast<size_t>(b)].lastX) + 1;
    std::vector<int> decoded;
    // The phase doubles as the position code, so this relies on the finder being 0, the character
    // after a finder 1 and the one before the next finder 2. Two neighbouring finders enclose 16
    // elements, read as phases 1 and 2.
    int f = S.lastRun + 1, phase = 1;
    while (f < T.firstRun) {
        const int id = DecodeUnitAt(mc.ctx, runs, f, phase);
        if (id < 0) return false;
        decoded.push_back(id);
        f += phase == 0 ? 5 : 8;
        phase = (phase + 1) % 3;
    }
    // The walk has to end exactly where the last finder begins; a unit running into it means that
    // the elements were miscounted.
    if (decoded.size() < 2 || Unit(decoded.back()).lastRun + 1 != T.firstRun) return false;
    unitSequence.push_back(left.back());
    unitSequence.insert(unitSequence.end(), decoded.begin(), decoded.end());
    unitSequence.push_back(right.back());
    int first = S.firstRun, last = T.lastRun;
    // With eight elements to spare, the check character must decode or the row is dropped. With
    // fewer it is left out, and ValidateUnitSequence then refuses the sequence for not starting
    // with a character.
    if (S.firstRun >= 8) {
        const int check = DecodeUnitAt(mc.ctx, runs, S.firstRun - 8, kDbxLeftCharacter);
        if (check < 0) {
            unitSequence.clear();
            return false;
        }
        unitSequence.insert(unitSequence.begin(), check);
        first = S.firstRun - 8;
    }
    // A symbol may end on its finder, but only if fewer than eight elements follow; otherwise
    // these must read as a character.
    if (T.lastRun + 8 <= n - 1) {
        const int id = DecodeUnitAt(mc.ctx, runs, T.lastRun + 1, kDbxRightCharacter);
        if (id < 0) {
            unitSequence.clear();
            return false;
        }
        unitSequence.push_back(id);
        last = T.lastRun + 8;
    }
    if (!IsSequenceComplete()) {
        unitSequence.clear();
        return false;
    }
    if (firstOut) *firstOut = first;
    if (lastOut) *lastOut = last;
    return true;
}

bool QTXDatabarExpandedDecoder::DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                                             const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber,
                                             int64_t format, int32_t, OnedRegionRecord* region, bool, int) {
    formatBits = format;
    LoadMinQuietZoneWidth(-1);
    // The row is recorded before any test, so rows also gains an entry for a row that fails or has
    // another format.
    VLRef<QTXOnedRowDecoder> row = CreateRow(rowNumber - 1, runs);
    row->SetRowIndex(rowNumber - 1);
    rows.push_back(row);
    if (format != kDataBarExpanded) return false;
    const std::vector<ProbeLineRun> measured = databar::RunsWithWidths(runs);
    int first = 0, last = 0;
    if (!DecodeRowSequence(measured, &first, &last) ||
        !databar::LineResultFromSequence(*this, measured, edges, reversed, rowNumber, kDataBarExpanded, result))
        return false;
    // The region is written only for a row that gave a text, with run numbers that include the
    // outer characters.
    if (region) {
        region->firstRun = first;
        region->lastRun = last;
        region->endScore = std::max(Unit(unitSequence.front()).score, Unit(unitSequence.back()).score);
    }
    return true;
}

VLRef<zxing::Result> QTXDatabarExpandedDecoder::FinishCode(bool reversed, bool keepRowEnds) {
    return databar::FinishFromRowReadings(*this, reversed, keepRowEnds, kDataBarExpanded,
                                          [this](const std::vector<ProbeLineRun>& runs, int* first, int* last) {
                                              // The order matters: validation works on the
                                              // sequence that the row reading has just filled, and
                                              // a row counts only if both succeed.
                                              return DecodeRowSequence(runs, first, last) && ValidateUnitSequence();
                                          });
}

}  // namespace qtx
}  // namespace velorin
