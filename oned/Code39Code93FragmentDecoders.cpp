// Code 39 (with its Full ASCII reading, Code 39 Extended) and Code 93 (with its
// C and K check characters and shift characters).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// A character's position here is its value and its row in kCode39Widths, so the two lists must
// keep the same order. The start and stop character "*" has no place in either.
const char kCode39Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
// Wide (w) and narrow (n) elements, bar first, ISO/IEC 16388.
const char* const kCode39Widths[43] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn", "nnnwnnwnw",
    "wnnwnnwnn", "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw", "wnnnwwnnn", "nnwnwwnnn",
    "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww", "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww",
    "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww", "wnnnnnwwn", "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw",
    "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn", "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn",
    "nwnwnnnwn", "nwnnnwnwn", "nnnwnwnwn",
};

// Both forms of kCode39Widths: patterns gives module widths per value for matching, and
// maskToValue goes back from the set of wide elements to the value. The descriptor points into
// this object, so a copy would still refer to the first one's arrays.
struct Code39Tables {
    int32_t patterns[43][9];
    // Indexed by a nine-bit mask with the first bar in bit 8. The largest mask in the table is
    // that of W, "wwwnnnnnn", 256 + 128 + 64 = 448, hence 449 entries.
    int32_t maskToValue[449];
    OnedSymbologyDescriptor descriptor;
    Code39Tables() {
        // Masks that belong to no character stay at -1, which DecodeCharacterByPattern takes as no
        // match.
        std::fill(maskToValue, maskToValue + 449, -1);
        for (int v = 0; v < 43; ++v) {
            int mask = 0;
            for (int i = 0; i < 9; ++i) {
                const bool wide = kCode39Widths[v][i] == 'w';
                patterns[v][i] = wide ? 3 : 1;
                // For "0", "nnnwwnwnn", elements 3, 4 and 6 are wide, so the mask is 32 + 16 + 4 =
                // 52 and maskToValue[52] is 0.
                if (wide) mask |= 1 << (8 - i);
            }
            maskToValue[mask] = v;
        }
        descriptor.patterns = &patterns[0][0];
        descriptor.characterCount = 43;
        descriptor.elementsPerCharacter = 9;
        descriptor.formatBits = kCode39;
        descriptor.auxTables[2] = maskToValue;
    }
};

// Built on the first call and then shared; the initialisation of a local static is thread-safe,
// and later calls only read it.
const Code39Tables& C39() {
    static const Code39Tables t;
    return t;
}

bool IsShiftCharacter(char c) { return c == '$' || c == '%' || c == '+' || c == '/'; }

// Full ASCII value of plain character p after shift q; p itself when the pair means nothing.
int FullAscii(char q, char p) {
    // Only letters form pairs. No real pair yields its own letter, so a result equal to p tells
    // BuildText that the pair means nothing. Examples: "+" with A gives 97, "a"; "%" with H gives
    // 59 + 2 = 61, "=".
    if (p >= 'A' && p <= 'Z') {
        const int i = p - 'A';
        switch (q) {
            case '$': return 1 + i;
            case '+': return 'a' + i;
            case '/':
                if (p <= 'O') return 33 + i;
                if (p == 'Z') return 58;
                return p;
            case '%':
                if (p <= 'E') return 27 + i;
                if (p <= 'J') return 59 + (p - 'F');
                if (p <= 'O') return 91 + (p - 'K');
                if (p <= 'T') return 123 + (p - 'P');
                if (p == 'U') return 0;
                if (p == 'V') return 64;
                if (p == 'W') return 96;
                // X, Y and Z all give 127, the value T already has through 123 + 4.
                return 127;
            default: return p;
        }
    }
    return p;
}

// Which reading the Code 39 text building applies.
enum class FullAsciiMode { Plain, Unvalidated, Validated };

// The retry pass decides from the configured format parameters, the normal pass from the requested
// format mask. Unvalidated applies shift pairs as they come; Validated makes BuildText try all
// pairs first and perhaps fall back to Plain. The call can also change dec.code39Extended.
FullAsciiMode ChooseFullAsciiMode(QTXOnedDecoderBase& dec) {
    if (dec.retryPass) {
        const CFormatParameters* c39 = dec.imageParameters ? dec.imageParameters->FindFormatParameters(1) : nullptr;
        const CFormatParameters* ext = dec.imageParameters ? dec.imageParameters->FindFormatParameters(0x400) : nullptr;
        if (c39 && ext) {
            if (ext->GetRequireStartStopChars()) {
                dec.code39Extended = false;
                return FullAsciiMode::Plain;
            }
            return c39->GetRequireStartStopChars() ? FullAsciiMode::Unvalidated : FullAsciiMode::Validated;
        }
        if (ext) return FullAsciiMode::Unvalidated;
        dec.code39Extended = false;
        return FullAsciiMode::Plain;
    }
    const int64_t m = dec.RequestedFormatMask();
    if ((m & kCode39) && (m & kCode39Extended)) {
        // BuildText clears this flag when a text turns out to be plain, so it is set anew here for
        // each text.
        dec.code39Extended = true;
        return FullAsciiMode::Validated;
    }
    if (m & kCode39Extended) return FullAsciiMode::Unvalidated;
    // Only a request for Code 39 and nothing else forces the plain reading. A mask that adds
    // further formats, but not the extended one, falls through to the decoder's own flag.
    if (m == kCode39) return FullAsciiMode::Plain;
    return dec.code39Extended ? FullAsciiMode::Unvalidated : FullAsciiMode::Plain;
}

// Holds no state of its own: the methods are const and work on the context, the units and the
// decoder passed in, which is why one shared instance is enough.
class QTXCode39FragmentDecoder : public QTXIFragmentDecoder {
public:
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool*, bool*, int*,
                         OnedUnit& unit, OnedUnit&) const override {
        int order[9];
        // The five bars fill order[0] to order[4] and the four spaces order[5] to order[8], widest
        // first within each group. The entries are element positions, and DecodeCharacterByPattern
        // relies on this layout.
        OrderElementsByWidth(w, 5, 4, order);
        return DecodeCharacterByTable(ctx, edgeWidths, w, 9, unit, order, 0);
    }

    // Finds the three wide elements from the width ranking alone, turns them into a mask and looks
    // up the one possible value, so a single table row is matched instead of 43. A character has
    // either two wide bars and one wide space, or, for $ / + %, three wide spaces. Unclear widths
    // return true without adding a candidate; false means fewer than nine elements.
    bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                  std::vector<OnedPattern>& scratch, OnedPattern&, int* w,
                                  const int* edgeWidths, int count, const int* o, int, bool*) const override {
        if (count < 9) return false;
        const bool small = !ctx->state || ctx->state->narrowWidth <= 1;
        // Tolerance of a comparison: half the width when narrow elements are at most one unit wide
        // or no state is known, else a quarter. A width of 8 allows 4 or 2.
        auto t = [small](int x) { return small ? x >> 1 : x >> 2; };
        const int B1 = w[o[0]], B2 = w[o[1]], B3 = w[o[2]];
        const int S1 = w[o[5]], S2 = w[o[6]], S3 = w[o[7]], S4 = w[o[8]];
        bool barCase = false, spaceCase = false;
        // With ideal widths the two widest bars sum to 6 modules against 2 for the second and
        // third spaces in the bar case, and to 2 against 6 in the space case. Equal sums are
        // settled by comparing the widest members, then the next; a full tie leaves both flags
        // false and yields no candidate.
        if (B1 + B2 > S2 + S3) {
            barCase = S2 - B1 <= t(S2);
        } else if (B1 + B2 < S2 + S3) {
            spaceCase = B1 - S2 <= t(B1);
        } else if (B1 < S2 || (B1 == S2 && B2 < S3)) {
            spaceCase = true;
        } else if (B1 > S2 || (B1 == S2 && B2 > S3)) {
            barCase = true;
        }
        int wide[3];
        if (barCase) {
            // The second bar must stand clear of the third, and the widest space clear of the
            // second, or the wide set is not certain. The other two tests reject a narrow element
            // that is much wider than a wide one of the other colour.
            if (B2 - B3 < t(B3) || S2 - B2 > t(S2) || B3 - S1 > t(B3) || S1 - S2 < t(S2)) return true;
            wide[0] = o[0], wide[1] = o[1], wide[2] = o[5];
        } else if (spaceCase) {
            // Here the gap must lie between the third and fourth spaces, and no bar may be much
            // wider than the narrowest wide space.
            if (S3 - S4 < t(S4) || B1 - S3 > t(B1)) return true;
            wide[0] = o[5], wide[1] = o[6], wide[2] = o[7];
        } else {
            return true;
        }
        int mask = 0;
        // Only positions count, so the order within wide does not matter. For "$" the wide spaces
        // 1, 3 and 5 give 128 + 32 + 8 = 168.
        for (int e : wide) mask |= 1 << (8 - e);
        // Three different elements reach 448 at most, the last index of maskToValue; the test
        // keeps the lookup inside the table.
        if (mask > 448) return true;
        const int v = C39().maskToValue[mask];
        // The start and stop character has elements 1, 4 and 6 wide, mask 148, which no row uses,
        // so it is never reported as data.
        if (v < 0) return true;
        MatchCharacterRow(ctx, w, edgeWidths, count, C39().patterns[v], 9, v, scratch, out);
        return true;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const override { out = C39().descriptor; }

    // Writes two readings: text[1] is the plain character and text[0] the Full ASCII one, with
    // previous as the shift before it. Without fullAscii both are the same. A value outside the
    // table leaves the pattern's text as it was.
    void CharacterIndexToText(OnedPattern& pattern, int fullAscii, int previous, int) const override {
        if (pattern.value < 0 || pattern.value >= 43) return;
        const char p = kCode39Chars[pattern.value];
        pattern.text[1] = p;
        pattern.text[0] = fullAscii ? static_cast<char>(FullAscii(static_cast<char>(previous), p)) : p;
    }

    std::pair<int, int> GetEndSearchRange(const std::vector<ProbeLineRun>& runs, int first, int last, bool fromStart,
                                          int64_t format, int divisor) const override {
        std::pair<int, int> r = QTXIFragmentDecoder::GetEndSearchRange(runs, first, last, fromStart, format, divisor);
        // A pair of -1 passes through unchanged, since widening it would turn it into a range that
        // looks usable.
        if (r.first == -1 && r.second == -1) return r;
        // The range is only ever widened. With first = 4, an end below 14 is raised to 14; when
        // searching from the other side, the beginning is lowered to last - 8 at most.
        if (fromStart) r.second = std::max(r.second, first + 10);
        else r.first = std::min(r.first, last - 8);
        return r;
    }

    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern& request, bool forward) const override {
        request.value = forward ? 7 : 5;
    }

    // Text of a start or stop unit: a data character when its widths are one, else "*".
    void SetEndText(OnedPattern& p) const {
        if (p.elementCount == 9) {
            for (int v = 0; v < 43; ++v)
                if (std::equal(p.moduleWidths, p.moduleWidths + 9, C39().patterns[v])) {
                    p.value = v;
                    // A blank is no shift character, so FullAscii returns the character itself and
                    // both texts hold the plain reading.
                    CharacterIndexToText(p, 1, ' ', 0);
                    return;
                }
        }
        p.text[0] = p.text[1] = '*';
    }

    // Builds the text from the unit sequence, whose first and last entries are the start and stop
    // units. In Validated mode the data is walked twice: once to see whether the shift pairs make
    // sense, once to write the output. raw receives the plain characters, shifts included, while
    // text receives the converted reading.
    bool BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw, const std::vector<int>* choices,
                   std::vector<int>& moduleCounts, bool*, int* confidence, int* average) const override {
        text.clear();
        raw.clear();
        moduleCounts.clear();
        const std::vector<int32_t>& seq = dec.unitSequence;
        const int n = static_cast<int>(seq.size());
        if (n < 3) return false;  // nothing to average over
        FullAsciiMode mode = ChooseFullAsciiMode(dec);
        OnedUnit& start = dec.Unit(seq.front());
        OnedUnit& stop = dec.Unit(seq.back());
        SetEndText(start.candidates[0]);
        SetEndText(stop.candidates[0]);
        const char startText = start.candidates[0].text[0];
        // A start unit that reads as a shift character applies to the first data character, so
        // both walks below begin with it.
        const char initialShift = IsShiftCharacter(startText) ? startText : 0;

        // A position without any candidate fails the code.
        for (int j = 1; j <= n - 2; ++j)
            if (dec.Unit(seq[j]).CandidateCount() == 0) return false;

        if (mode == FullAsciiMode::Validated) {
            char shift = initialShift;
            size_t next = 0;
            bool anyPair = false;
            for (int j = 1; j <= n - 2; ++j) {
                const OnedUnit& u = dec.Unit(seq[j]);
                // A copy is taken because CharacterIndexToText writes into it; the candidates
                // stored in the unit stay as they are.
                OnedPattern c = ChooseCandidate(u, u.CandidateCount(), choices, &next);
                CharacterIndexToText(c, 1, shift, 0);
                // One shift followed by a character it cannot pair with makes the whole text plain
                // Code 39, even if valid pairs came before it.
                if (shift && c.text[0] == c.text[1]) {
                    anyPair = false;
                    break;
                }
                if (shift) anyPair = true;
                shift = IsShiftCharacter(c.text[1]) ? c.text[0] : 0;
            }
            // A text without a single Full ASCII pair reads the same either way: it is plain
            // Code 39 (and keeps a trailing shift character, which Full ASCII would drop).
            if (!anyPair) {
                dec.code39Extended = false;
                mode = FullAsciiMode::Plain;
            }
        }
        const bool fullAscii = mode != FullAsciiMode::Plain;
        int conf = std::min(start.candidates[0].score, stop.candidates[0].score);
        for (int i = 0; i < 9; ++i) moduleCounts.push_back(start.candidates[0].moduleWidths[i]);
        // One narrow module stands for the gap between characters. It follows the start and each
        // data character but not the stop, so n units give 10 * n - 1 entries, 49 for n = 5.
        moduleCounts.push_back(1);
        int sum = 0, low = 0;
        char shift = initialShift;
        // Starts from zero again so that this walk picks the same candidates as the trial walk
        // did.
        size_t next = 0;
        for (int j = 1; j <= n - 2; ++j) {
            const OnedUnit& u = dec.Unit(seq[j]);
            OnedPattern c = ChooseCandidate(u, u.CandidateCount(), choices, &next);
            conf = std::min(conf, c.score);
            sum += c.score;
            if (c.score < 50) ++low;
            for (int i = 0; i < 9; ++i) moduleCounts.push_back(c.moduleWidths[i]);
            moduleCounts.push_back(1);
            if (fullAscii) {
                CharacterIndexToText(c, 1, shift, 0);
                // The shift before this character formed no pair, so it is data after all and is
                // written late: "+" then "1" gives "+1", while "+" then A gives only "a". At j ==
                // 1 the shift can only come from the start unit, which is not part of the text.
                if (shift && j != 1 && c.text[0] == c.text[1]) text.push_back(shift);
                // A shift character goes into raw at once, but into text only if the next
                // character fails to pair with it.
                if (IsShiftCharacter(c.text[1])) {
                    raw.push_back(c.text[1]);
                    shift = c.text[1];
                    continue;
                }
                shift = 0;
                if (!c.HasText()) continue;
                raw.push_back(c.text[1]);
                text.push_back(c.text[0]);
            } else {
                CharacterIndexToText(c, 0, 0, 0);
                if (!c.HasText()) continue;
                raw.push_back(c.text[0]);
                text.push_back(c.text[0]);
            }
        }
        if (!VerifyCheckDigits(dec, text, 0)) {
            moduleCounts.clear();
            return false;
        }
        for (int i = 0; i < 9; ++i) moduleCounts.push_back(stop.candidates[0].moduleWidths[i]);
        const int avg = sum / (n - 2);
        const int c = static_cast<int>(0.3 * avg + 0.7 * conf);
        // Up to half the confidence is lost in proportion to the characters scoring below 50. With
        // four data scores averaging 70, a lowest score of 30 and one below 50, c = 21 + 21 = 42
        // and the result is 42 - 0.5 * 42 * 1/5 = 37.8, cut to 37.
        conf = static_cast<int>(c - 0.5f * c * (static_cast<float>(low) / static_cast<float>(n - 1)));
        if (confidence) *confidence = conf;
        if (average) *average = avg;
        return !text.empty();
    }
};

// ---- Code 93 ----

const char kCode93Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd";
// The row is the character value, in the order of kCode93Chars; the letters a to d there stand for
// the four shift characters, values 43 to 46. Widths are bar first, and each row adds up to 9
// modules.
const int32_t kCode93Patterns[47][6] = {
    {1, 3, 1, 1, 1, 2}, {1, 1, 1, 2, 1, 3}, {1, 1, 1, 3, 1, 2}, {1, 1, 1, 4, 1, 1}, {1, 2, 1, 1, 1, 3},
    {1, 2, 1, 2, 1, 2}, {1, 2, 1, 3, 1, 1}, {1, 1, 1, 1, 1, 4}, {1, 3, 1, 2, 1, 1}, {1, 4, 1, 1, 1, 1},
    {2, 1, 1, 1, 1, 3}, {2, 1, 1, 2, 1, 2}, {2, 1, 1, 3, 1, 1}, {2, 2, 1, 1, 1, 2}, {2, 2, 1, 2, 1, 1},
    {2, 3, 1, 1, 1, 1}, {1, 1, 2, 1, 1, 3}, {1, 1, 2, 2, 1, 2}, {1, 1, 2, 3, 1, 1}, {1, 2, 2, 1, 1, 2},
    {1, 3, 2, 1, 1, 1}, {1, 1, 1, 1, 2, 3}, {1, 1, 1, 2, 2, 2}, {1, 1, 1, 3, 2, 1}, {1, 2, 1, 1, 2, 2},
    {1, 3, 1, 1, 2, 1}, {2, 1, 2, 1, 1, 2}, {2, 1, 2, 2, 1, 1}, {2, 1, 1, 1, 2, 2}, {2, 1, 1, 2, 2, 1},
    {2, 2, 1, 1, 2, 1}, {2, 2, 2, 1, 1, 1}, {1, 1, 2, 1, 2, 2}, {1, 1, 2, 2, 2, 1}, {1, 2, 2, 1, 2, 1},
    {1, 2, 3, 1, 1, 1}, {1, 2, 1, 1, 3, 1}, {3, 1, 1, 1, 1, 2}, {3, 1, 1, 2, 1, 1}, {3, 2, 1, 1, 1, 1},
    {1, 1, 2, 1, 3, 1}, {1, 1, 3, 1, 2, 1}, {2, 1, 1, 1, 3, 1}, {1, 2, 1, 2, 2, 1}, {3, 1, 2, 1, 1, 1},
    {3, 1, 1, 1, 2, 1}, {1, 2, 2, 2, 1, 1},
};

int Code93Value(char c) {
    const char* p = std::strchr(kCode93Chars, c);
    // strchr also finds the closing zero of the string, so a zero character has to be refused
    // separately or it would get the value 47.
    return (p && c != 0) ? static_cast<int>(p - kCode93Chars) : -1;
}

// Sorts the 47 characters into eight buckets by the coarse shape that DecodeCharacter computes as
// a hint, so only a few rows are tried per character. The descriptor points into this object, as
// in Code39Tables.
struct Code93Tables {
    int32_t rank[47][12];
    int32_t hintToBucket[37];
    // The first entry of a bucket is its count, followed by that many values; the largest bucket
    // has 12 members, hence 13 entries.
    int32_t buckets[8][13];
    OnedSymbologyDescriptor descriptor;
    Code93Tables() {
        for (int v = 0; v < 47; ++v) BuildRankConstraints(kCode93Patterns[v], rank[v]);
        std::fill(hintToBucket, hintToBucket + 37, -1);
        // The hint at an index belongs to the member string at the same index below. The
        // characters 6 and 9 are listed in two buckets each, so they are tried for either hint.
        static const int kHints[8] = {9, 10, 12, 17, 18, 20, 34, 36};
        static const char* const kMembers[8] = {"QRUVYZ. $+bc", "9DEFJKPd", "089", "STWX-/%", "ABCGHIOa", "456", "LMN", "12367"};
        for (int b = 0; b < 8; ++b) {
            hintToBucket[kHints[b]] = b;
            std::fill(buckets[b], buckets[b] + 13, 0);
            const int count = static_cast<int>(std::strlen(kMembers[b]));
            buckets[b][0] = count;
            for (int i = 0; i < count; ++i) buckets[b][1 + i] = Code93Value(kMembers[b][i]);
        }
        descriptor.patterns = &kCode93Patterns[0][0];
        descriptor.characterCount = 47;
        descriptor.elementsPerCharacter = 6;
        descriptor.formatBits = kCode93;
        descriptor.auxTables[0] = &rank[0][0];
        descriptor.auxTables[1] = hintToBucket;
        descriptor.auxTables[2] = &buckets[0][0];
    }
};

const Code93Tables& C93() {
    static const Code93Tables t;
    return t;
}

// Unlike FullAscii, a pair without meaning gives -1, so the caller can tell it from a converted
// character. The shifts a, b, c and d play the parts of $, %, / and + in Code 39.
int Code93FullAscii(char q, char p) {
    if (p < 'A' || p > 'Z') return -1;
    const int i = p - 'A';
    switch (q) {
        case 'a': return 1 + i;
        case 'b': {
            const int v = FullAscii('%', p);
            return v;
        }
        case 'c':
            if (p <= 'O') return 33 + i;
            if (p == 'Z') return 58;
            return -1;
        case 'd': return 'a' + i;
        default: return -1;
    }
}

// Works like the Code 39 decoder but needs a module width, because Code 93 elements are 1 to 4
// modules wide and not just narrow or wide.
class QTXCode93FragmentDecoder : public QTXIFragmentDecoder {
public:
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool*, bool* moduleComputed, int*,
                         OnedUnit& unit, OnedUnit&) const override {
        if (!ctx || !ctx->state) return false;
        int order[6];
        OrderElementsByWidth(w, 3, 3, order);
        FragmentDecodeState& st = *ctx->state;
        // Six elements span 9 modules. A width of zero or less is refused because it is the
        // divisor below.
        const int m = CharacterModuleWidth(st, w, 6, 9, moduleComputed);
        if (m <= 0) return false;
        // Both values are differences in modules: f0 is the first half of the character minus the
        // second, f1 the bars minus the spaces. As the total is 9, ideal widths give odd numbers.
        const float f0 = static_cast<float>(w[0] + w[1] + w[2] - w[3] - w[4] - w[5]) / m;
        const float f1 = static_cast<float>(w[0] + w[2] + w[4] - w[1] - w[3] - w[5]) / m;
        // Maps a difference to three classes: above 0 gives 0, above -2 up to 0 gives 1, and the
        // rest gives 2. Clamping keeps extreme widths within these classes.
        auto k = [](float f) { return static_cast<int>((1.0f - std::min(std::max(f, -3.0f), 1.0f) + 1.0f) * 0.5f); };
        // For A, widths 2 1 1 1 1 3, both differences are 4 - 5 = -1, class 1, so the hint is 2 *
        // 8 + 2 = 18, the bucket "ABCGHIOa". The largest hint is 4 * 8 + 4 = 36, the last index of
        // hintToBucket.
        const int hint = (1 << k(f0)) * 8 + (1 << k(f1));
        return DecodeCharacterByTable(ctx, edgeWidths, w, 6, unit, order, hint);
    }

    // Compares the widths only with the rows of the hinted bucket, dropping those whose width
    // ranking contradicts order before the costlier match. tryAll is set to true and cleared only
    // when a row matches.
    bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                  std::vector<OnedPattern>& scratch, OnedPattern&, int* w,
                                  const int* edgeWidths, int count, const int* order, int hint,
                                  bool* tryAll) const override {
        if (hint > 36 || hint < 0) return false;
        const Code93Tables& t = C93();
        const int b = t.hintToBucket[hint];
        *tryAll = true;
        if (b == -1) return true;
        const bool strict = ctx->state && ctx->state->moduleWidth < 3;
        for (int i = 1; i <= t.buckets[b][0]; ++i) {
            const int v = t.buckets[b][i];
            if (ViolatesRankConstraints(t.rank[v], order, kCode93Patterns[v], strict)) continue;
            if (MatchCharacterRow(ctx, w, edgeWidths, count, kCode93Patterns[v], 6, v, scratch, out)) *tryAll = false;
        }
        return true;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const override { out = C93().descriptor; }

    // The second argument is the preceding shift character here, not a flag as in the Code 39
    // decoder. After a shift that forms no pair the text is left unchanged, so the caller must
    // have filled it beforehand. Without a shift only text[0] is written.
    void CharacterIndexToText(OnedPattern& pattern, int previous, int, int) const override {
        if (pattern.value < 0 || pattern.value >= 47) return;
        const char p = kCode93Chars[pattern.value];
        const char q = static_cast<char>(previous);
        if (q >= 'a' && q <= 'd') {
            const int v = Code93FullAscii(q, p);
            if (v >= 0) {
                pattern.text[0] = static_cast<char>(v);
                pattern.text[1] = p;
            }
            return;
        }
        pattern.text[0] = p;
    }

    // The sequence is start, data, C, K, stop. The check characters are tested on the unconverted
    // characters, and only then are the shift pairs joined into the text.
    bool BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw, const std::vector<int>* choices,
                   std::vector<int>& moduleCounts, bool*, int* confidence, int* average) const override {
        text.clear();
        raw.clear();
        moduleCounts.clear();
        const std::vector<int32_t>& seq = dec.unitSequence;
        const int n = static_cast<int>(seq.size());
        if (n < 5) return false;  // C and K at least
        OnedUnit& start = dec.Unit(seq.front());
        OnedUnit& stop = dec.Unit(seq.back());
        int conf = std::min(start.candidates[0].score, stop.candidates[0].score);
        dec.confidenceFactor = 2.0f;
        start.candidates[0].text[0] = start.candidates[0].text[1] = '*';
        stop.candidates[0].text[0] = stop.candidates[0].text[1] = '*';
        for (int i = 0; i < 6; ++i) moduleCounts.push_back(start.candidates[0].moduleWidths[i]);
        std::vector<OnedPattern> data;
        data.reserve(static_cast<size_t>(n));
        int sum = 0, low = 0, kValue = -1;
        std::string checked;
        size_t next = 0;
        for (int i = 1; i <= n - 2; ++i) {
            const OnedUnit& u = dec.Unit(seq[i]);
            // A position without a candidate fails the code instead of being skipped.
            if (u.candidates[0].score == 0) return false;
            // Held by reference because the test below compares addresses; the address of a copy
            // would never equal that of the first candidate.
            const OnedPattern& chosen = ChooseCandidate(u, CountAllCandidates(u), choices, &next);
            // K is compared, never chosen: a K taken from its alternatives is fitted to the
            // text it should confirm, and with alternatives among the data both checks can then
            // pass on a wrong text.
            if (i == n - 2 && &chosen != &u.candidates[0]) {
                moduleCounts.clear();
                return false;
            }
            OnedPattern c = chosen;
            conf = std::min(conf, c.score);
            sum += c.score;
            if (c.score < 50) ++low;
            for (int e = 0; e < 6; ++e) moduleCounts.push_back(c.moduleWidths[e]);
            CharacterIndexToText(c, 0, 0, 0);
            // With n = 8 the data is at 1 to 4, C at 5 and K at 6. C still goes into checked,
            // because K covers it as well; K itself is only kept as a value.
            if (i < n - 3) data.push_back(c);
            if (i == n - 2) {
                kValue = c.value;
                continue;
            }
            checked.push_back(c.text[0]);
        }
        if (!VerifyCheckDigits(dec, checked, kValue)) {
            moduleCounts.clear();
            return false;
        }
        // The stop has a seventh element, the closing bar, so n units give 6 * n + 1 entries.
        for (int i = 0; i < 7; ++i) moduleCounts.push_back(stop.candidates[0].moduleWidths[i]);
        for (size_t i = 0; i < data.size(); ++i) {
            const char ch = kCode93Chars[data[i].value];
            if (ch >= 'a' && ch <= 'd' && i + 1 < data.size()) {
                OnedPattern combined = data[i + 1];
                // The plain character is set first, as CharacterIndexToText changes nothing for a
                // pair without meaning: d then A gives "a", d then 5 gives "5" and the shift is
                // dropped.
                combined.text[0] = kCode93Chars[combined.value];
                CharacterIndexToText(combined, ch, 0, 0);
                text.push_back(combined.text[0]);
                ++i;
            } else {
                text.push_back(ch);
            }
        }
        raw = text;
        const int avg = sum / (n - 2);
        const int startScore = start.candidates[0].score, stopScore = stop.candidates[0].score;
        // With end scores 90 and 80, an average of 80 and a lowest score of 70, this is 25.5 + 24
        // + 28 = 77.5, cut to 77.
        const int v = static_cast<int>(0.3 * ((startScore + stopScore) >> 1) + 0.3 * avg + 0.4 * conf);
        conf = static_cast<int>(v - 0.5f * v * (static_cast<float>(low) / static_cast<float>(n - 1)));
        if (confidence) *confidence = conf;
        if (average) *average = avg;
        return !text.empty();
    }

    // text: data characters and C; value: K.
    bool VerifyCheckDigits(QTXOnedDecoderBase&, const std::string& text, int kValue) const override {
        if (text.empty() || kValue < 0) return false;
        std::vector<int> values;
        values.reserve(text.size() + 1);
        for (char c : text) {
            const int v = Code93Value(c);
            if (v >= 0) values.push_back(v);
        }
        if (values.empty()) return false;
        const int cValue = values.back();
        long sumC = 0;
        const int dataCount = static_cast<int>(values.size()) - 1;
        // Weights rise from 1 at the last data character and start over after 20. For AB, values
        // 10 and 11, the sum is 11 * 1 + 10 * 2 = 31, so C must be V.
        for (int i = 0; i < dataCount; ++i) sumC += values[dataCount - 1 - i] * (i % 20 + 1);
        if (sumC % 47 != cValue) return false;
        long sumK = 0;
        // K includes C with weight 1, and its weights start over after 15. For AB with C = 31 the
        // sum is 31 + 22 + 30 = 83, and 83 % 47 = 36, the value of "-".
        for (int i = 0; i <= dataCount; ++i) sumK += values[dataCount - i] * (i % 15 + 1);
        return sumK % 47 == kValue;
    }

    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern& request, bool) const override {
        request.value = 2;
    }
};

}  // namespace

const QTXIFragmentDecoder& Code39FragmentDecoder() {
    // Allocated once and never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static const QTXCode39FragmentDecoder* instance = new QTXCode39FragmentDecoder();
    return *instance;
}

const QTXIFragmentDecoder& Code93FragmentDecoder() {
    static const QTXCode93FragmentDecoder* instance = new QTXCode93FragmentDecoder();
    return *instance;
}

// Gives code outside this namespace block a lookup in the pattern table; m must point to six
// module widths, which have to agree exactly with a row.
int FindCode93PatternIndex(const int* m) { return FindExactRow(&kCode93Patterns[0][0], 47, 6, m); }

}  // namespace qtx
}  // namespace velorin
