// Codabar (start/stop characters A-D of its own table, no check character) and
// Code 11 (check characters C and K verified on request).
#include <algorithm>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// A character's index here is its value, and kCodabarMasks follows the same order. The four
// start/stop characters come first, so values 0 to 3 are guards and data begins at value 4 with
// "0".
const char kCodabarChars[] = "ABCD0123456789-$:/.+";
// Wide elements (bit 6 - i for element i), ANSI/AIM BC3.
const int kCodabarMasks[20] = {0x1A, 0x29, 0x0B, 0x0E, 0x03, 0x06, 0x09, 0x60, 0x12, 0x42,
                               0x21, 0x24, 0x30, 0x48, 0x0C, 0x18, 0x45, 0x51, 0x54, 0x15};

struct CodabarTables {
    int32_t patterns[20][7];
    // Indexed by mask / 3. The 16 data masks are multiples of three and the largest is 96, so 33
    // entries reach index 32; -1 marks an index without a character.
    int32_t maskToData[33];
    OnedSymbologyDescriptor descriptor;
    CodabarTables() {
        std::fill(maskToData, maskToData + 33, -1);
        for (int v = 0; v < 20; ++v) {
            // Element 0 is the highest of the seven bits, and wide counts as three modules. The
            // mask 0x03 of "0" becomes 1, 1, 1, 1, 1, 3, 3.
            for (int i = 0; i < 7; ++i) patterns[v][i] = (kCodabarMasks[v] >> (6 - i)) & 1 ? 3 : 1;
            // The four guards are left out, so a lookup by mask can't return a start/stop
            // character. For "3", value 7 with mask 96, entry 32 receives 3.
            if (v >= 4) maskToData[kCodabarMasks[v] / 3] = v - 4;
        }
        descriptor.patterns = &patterns[0][0];
        descriptor.characterCount = 20;
        descriptor.elementsPerCharacter = 7;
        descriptor.formatBits = kCodabar;
        descriptor.auxTables[2] = maskToData;
    }
};

// Built on the first call and kept in place. The descriptor points into this same object, so a
// copy of the tables would still refer to the arrays here.
const CodabarTables& Codabar() {
    static const CodabarTables t;
    return t;
}

// Holds no fields: what a read changes lives in the context and the output arguments, which lets
// one shared const instance serve all callers.
class QTXCodaBarFragmentDecoder : public QTXIFragmentDecoder {
public:
    // Unless end patterns are configured, all four start/stop rows are tried and the request is
    // ignored. Matches are appended to out.
    bool MatchStartStopPattern(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, int start,
                               OnedPattern& request, std::vector<OnedPattern>& out, int direction,
                               bool forward) const override {
        if (ctx->useConfiguredEndPatterns)
            return QTXIFragmentDecoder::MatchStartStopPattern(ctx, widths, edgeWidths, count, start, request, out,
                                                              direction, forward);
        // Marks where this call's own matches begin, so the result reports new matches even when
        // out already held some.
        const size_t from = out.size();
        for (int row = 0; row < 4; ++row) {
            OnedPattern r;
            r.reference = Codabar().patterns[row];
            r.elementCount = 7;
            r.value = row;
            ScanElementGroups(ctx, widths, edgeWidths, count, start, r, out, 2, direction, true);
        }
        SortPatternsByScore(out, from);
        return out.size() > from;
    }

    // A character has four bars and three spaces. The ordering puts the bars first and the spaces
    // after them, each group from widest to narrowest, which DecodeCharacterByPattern relies on
    // for its fixed positions in o.
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool*, bool*, int*,
                         OnedUnit& unit, OnedUnit&) const override {
        if (!ctx || !ctx->state) return false;
        const CharacterWidthsWhenUnmeasured local(*ctx->state, w, 7);
        if (!local.ok) return false;
        int order[7];
        OrderElementsByWidth(w, 4, 3, order);
        return DecodeCharacterByTable(ctx, edgeWidths, w, 7, unit, order, 0);
    }

    // Works out the mask from the width order alone, then matches just the one row it names. Bars
    // sit at o[0] to o[3] and spaces at o[4] to o[6]. A true result means that a row was named,
    // not that it matched well.
    bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                  std::vector<OnedPattern>& scratch, OnedPattern&, int* w, const int* edgeWidths,
                                  int count, const int* o, int, bool*) const override {
        if (count < 7 || !ctx->state) return false;
        // The gap that must separate the narrowest wide element from the widest narrow one, half a
        // narrow width rounded down: 5 gives 2.
        const int h = static_cast<int>(0.5 * ctx->state->narrowWidth);
        int mask;
        // Compares the second and third widest bars with the widest space. With narrow 10 and wide
        // 30, one wide bar and one wide space give 20 < 60, while three wide bars give 60 against
        // 20.
        if (w[o[1]] + w[o[2]] < 2 * w[o[4]]) {
            // One wide bar and one wide space.
            if (!(w[o[4]] - w[o[5]] > h && w[o[0]] - w[o[1]] > h)) return false;
            // Element i owns bit 6 - i, as in kCodabarMasks. A wide space at element 5 and a wide
            // bar at element 6 give 2 + 1 = 3, the mask of "0".
            mask = (1 << (6 - o[4])) | (1 << (6 - o[0]));
        } else {
            // Three wide bars.
            if (!(w[o[2]] - w[o[3]] > h)) return false;
            mask = (1 << (6 - o[0])) | (1 << (6 - o[1])) | (1 << (6 - o[2]));
        }
        // 96 / 3 is 32, the last index of maskToData; a larger mask would read past it.
        if (mask > 96) return false;
        // The division loses nothing: a bar's bit leaves remainder 1 by three and a space's bit 2,
        // so one of each, or three bars, add up to a multiple of three. The 12 bar and space pairs
        // and the 4 bar triples are exactly the 16 data characters.
        const int entry = Codabar().maskToData[mask / 3];
        if (entry < 0) return false;
        // maskToData counts data characters from 0, so 4 is added back to reach the row and the
        // value.
        MatchCharacterRow(ctx, w, edgeWidths, count, Codabar().patterns[entry + 4], 7, entry + 4, scratch, out);
        return true;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const override { out = Codabar().descriptor; }

    void CharacterIndexToText(OnedPattern& p, int, int, int) const override {
        if (p.value >= 0 && p.value < 20) p.text[0] = kCodabarChars[p.value];
    }

    // Leaves the request alone, because any of the four characters may open or close a symbol and
    // MatchStartStopPattern goes through them itself.
    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern&, bool) const override {}

    // Widens the base class's range to reach at least ten runs inward from the end being searched.
    // With first = 4, a base range of 4 to 9 becomes 4 to 14.
    std::pair<int, int> GetEndSearchRange(const std::vector<ProbeLineRun>& runs, int first, int last, bool fromStart,
                                          int64_t format, int divisor) const override {
        std::pair<int, int> r = QTXIFragmentDecoder::GetEndSearchRange(runs, first, last, fromStart, format, divisor);
        // A pair of -1 is handed on as it is; widening it would turn it into what looks like a
        // real range.
        if (r.first == -1 && r.second == -1) return r;
        if (fromStart) r.second = std::max(r.second, first + 10);
        else r.first = std::min(r.first, last - 10);
        return r;
    }

    // Scores the first seven and the last seven runs against the four start/stop rows and stores
    // the mean of the two best scores: 80 and 61 give 70. With fewer than seven runs the region
    // keeps its old score.
    void ScoreStartStopPatterns(const std::vector<ProbeLineRun>& runs, OnedRegionRecord* region, int64_t,
                                bool) const override {
        if (!region || runs.size() < 7) return;
        const size_t n = runs.size();
        int best[2] = {0, 0};
        int group[7];
        for (int side = 0; side < 2; ++side) {
            const size_t from = side == 0 ? 0 : n - 7;
            for (int row = 0; row < 4; ++row) {
                for (int i = 0; i < 7; ++i) group[i] = runs[from + i].width;
                const int s = CalcPatternMatchScore(10, group, 7, Codabar().patterns[row], true, nullptr, nullptr, 0);
                if (s >= best[side]) best[side] = s;  // a later row wins a tie
            }
        }
        region->endScore = (best[0] + best[1]) >> 1;
    }
};

// ---- Code 11 ----

const int32_t kCode11Patterns[11][5] = {
    {1, 1, 1, 1, 3}, {3, 1, 1, 1, 3}, {1, 3, 1, 1, 3}, {3, 3, 1, 1, 1}, {1, 1, 3, 1, 3}, {3, 1, 3, 1, 1},
    {1, 3, 3, 1, 1}, {1, 1, 1, 3, 3}, {3, 1, 1, 3, 1}, {3, 1, 1, 1, 1}, {1, 1, 3, 1, 1},
};

// Maps "-" to 10 and returns -1 for a character outside Code 11, which Code11Values uses to refuse
// the text.
int Code11Value(char c) { return c == '-' ? 10 : (c >= '0' && c <= '9' ? c - '0' : -1); }

class QTXCode11FragmentDecoder : public QTXIFragmentDecoder {
public:
    // Compares the widths with all eleven rows directly, so no width order or mask is needed.
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int*, int* w, bool*, bool*, int*, OnedUnit& unit,
                         OnedUnit&) const override {
        if (!ctx || !ctx->decoder || !ctx->state) return false;
        FragmentDecodeState& st = *ctx->state;
        const CharacterWidthsWhenUnmeasured local(st, w, 5);
        if (!local.ok) return false;
        std::vector<OnedPattern>& list = ctx->decoder->scratchPatterns[0];
        // The list belongs to the decoder and is reused, so candidates left from an earlier
        // character must go before the emptiness test below can mean anything.
        list.clear();
        for (int v = 0; v < 11; ++v) AddRowCandidate(ctx, w, 5, kCode11Patterns[v], v, 55, list);
        if (list.empty()) {
            // Retry with the wide width taken as three narrow widths, for "0" and then "-" only.
            st.wideWidth = 3 * st.narrowWidth;
            if (!AddRowCandidate(ctx, w, 5, kCode11Patterns[0], 0, 0, list))
                AddRowCandidate(ctx, w, 5, kCode11Patterns[10], 10, 0, list);
        }
        return FillUnitFromBestHalf(unit, list);
    }

    // Not needed here, since DecodeCharacter goes through the rows itself.
    bool DecodeCharacterByPattern(FragmentDecodeContext*, std::vector<OnedPattern>&, std::vector<OnedPattern>&,
                                  OnedPattern&, int*, const int*, int, const int*, int, bool*) const override {
        return false;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const override {
        // Resets whatever out held before, so no auxiliary table of another symbology remains in
        // it.
        out = OnedSymbologyDescriptor();
        out.patterns = &kCode11Patterns[0][0];
        out.characterCount = 11;
        out.elementsPerCharacter = 5;
        out.formatBits = kCode93;
    }

    void CharacterIndexToText(OnedPattern& p, int, int, int) const override {
        if (p.value >= 0 && p.value <= 10) p.text[0] = p.value == 10 ? '-' : static_cast<char>('0' + p.value);
    }

    bool BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw, const std::vector<int>* choices,
                   std::vector<int>& moduleCounts, bool*, int* confidence, int* average) const override {
        CheckedTextState s;
        if (!BuildCheckedText(dec, text, raw, choices, moduleCounts, 5, 5, s)) return false;
        // Unverified, a text rests on its characters alone, and an element read at the wrong
        // width often still makes a valid character ("5" read as "-"), scoring 50 to 70. A text
        // with a character below 70 passes only when it ends in check characters: a C and a K,
        // or one C when no character scored below 50 (one C holds by chance for one text in
        // eleven). Alternatives to the voted characters are tried only because the voted text
        // failed this; they would find check characters by chance, so they are refused. The
        // single-line reads of an area's rows stay as they are: they only vote.
        if (!ChecksVerified(dec) && !ReadsOneAreaRow(dec)) {
            // From 12 characters on, VerifyCode11CheckCharacters asks for C and K as well, so the
            // second test admits more only for shorter texts.
            const bool endsInChecks = EndsInCode11CAndK(text) || (s.low == 0 && VerifyCode11CheckCharacters(text));
            if (s.lowest < 70 && (BuiltFromAlternatives(choices) || !endsInChecks)) {
                moduleCounts.clear();
                text.clear();
                raw.clear();
                return false;
            }
        }
        const int n = static_cast<int>(dec.unitSequence.size());
        // The sequence includes the start and stop units, so the sum is shared by n - 2
        // characters.
        const int avg = s.sum / (n - 2);
        if (average) *average = avg;
        // The blend leans on the checked text's own confidence: an average of 80 and a confidence
        // of 65 give 24 + 45.5, cut to 69.
        if (confidence) *confidence = static_cast<int>(0.3 * avg + 0.7 * s.confidence);
        return !text.empty();
    }

    // Passes when the parameters don't ask for verification.
    bool VerifyCheckDigits(QTXOnedDecoderBase& dec, const std::string& text, int) const override {
        return !ChecksVerified(dec) || VerifyCode11CheckCharacters(text);
    }

private:
    // Only the single-line reader of a sampled area row reads widths on a pixel scale.
    static bool ReadsOneAreaRow(const QTXOnedDecoderBase& dec) { return dec.runUnitsPerPixel > 0.0f; }

    // Choice 0 is the voted candidate, so any other number means that an alternative was used. No
    // choices at all counts as voted.
    static bool BuiltFromAlternatives(const std::vector<int>* choices) {
        return choices && std::any_of(choices->begin(), choices->end(), [](int c) { return c != 0; });
    }

    // Without parameters, or without an entry for Code 11, verification counts as not requested.
    static bool ChecksVerified(const QTXOnedDecoderBase& dec) {
        const CFormatParameters* spec = dec.imageParameters ? dec.imageParameters->FindFormatParameters(kCode11) : nullptr;
        return spec && spec->GetVerifyCheckDigit() != 0;
    }

    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern& request, bool forward) const override {
        request.value = forward ? 10 : 8;
    }
};

}  // namespace

namespace {

// C (weights 1..10) or K (weights 1..9) over the first n values, from the right.
int Code11Check(const std::vector<int>& v, int n, int cycle) {
    long sum = 0;
    // Weights start at 1 on the rightmost value and begin again after cycle values. For "12", C is
    // 2 * 1 + 1 * 2 = 4; K over "124" is 4 + 4 + 3 = 11, which gives 0, so the full text is
    // "1240".
    for (int i = 0; i < n; ++i) sum += v[n - 1 - i] * (i % cycle + 1);
    return static_cast<int>(sum % 11);
}

bool Code11Values(const std::string& text, std::vector<int>& v) {
    v.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if ((v[i] = Code11Value(text[i])) < 0) return false;
    return true;
}

}  // namespace

// The length decides how many check characters are expected: one C below 12 characters, C and K
// from 12 on. K also covers C, hence data + 1 values in the second sum.
bool VerifyCode11CheckCharacters(const std::string& text) {
    const int L = static_cast<int>(text.size());
    std::vector<int> v;
    if (L < 1 || !Code11Values(text, v)) return false;
    const int checks = L < 12 ? 1 : 2;
    const int data = L - checks;
    if (Code11Check(v, data, 10) != v[data]) return false;
    return checks == 1 || Code11Check(v, data + 1, 9) == v[L - 1];
}

// Demands both C and K whatever the length, and at least one data character before them. "1240"
// passes here, though by its length the function above would look for C alone.
bool EndsInCode11CAndK(const std::string& text) {
    const int L = static_cast<int>(text.size());
    std::vector<int> v;
    if (L < 3 || !Code11Values(text, v)) return false;
    return Code11Check(v, L - 2, 10) == v[L - 2] && Code11Check(v, L - 1, 9) == v[L - 1];
}

// The instance is never deleted, so the reference stays valid even while other static objects are
// being destroyed at exit.
const QTXIFragmentDecoder& CodabarFragmentDecoder() {
    static const QTXCodaBarFragmentDecoder* instance = new QTXCodaBarFragmentDecoder();
    return *instance;
}

const QTXIFragmentDecoder& Code11FragmentDecoder() {
    static const QTXCode11FragmentDecoder* instance = new QTXCode11FragmentDecoder();
    return *instance;
}

}  // namespace qtx
}  // namespace velorin
