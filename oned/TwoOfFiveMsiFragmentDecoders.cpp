// Interleaved 2 of 5 and Industrial 2 of 5 (one digit table, no check digit)
// and MSI (check digits as the format's settings ask).
#include <algorithm>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Wide elements (bit 4 - i for element i) of the digits 0..9, ISO/IEC 16390.
const int kTwoOfFiveMasks[10] = {0x06, 0x11, 0x09, 0x18, 0x05, 0x14, 0x0C, 0x03, 0x12, 0x0A};

// Lookup tables shared by both 2 of 5 formats. The descriptors point into this same object, so a
// copy of it would still refer to the original's arrays; it is meant to be reached through
// TwoOfFive().
struct TwoOfFiveTables {
    int32_t patterns[10][5];
    int32_t maskToDigit[33];
    OnedSymbologyDescriptor interleaved;
    OnedSymbologyDescriptor industrial;
    TwoOfFiveTables() {
        std::fill(maskToDigit, maskToDigit + 33, -1);
        for (int v = 0; v < 10; ++v) {
            // The highest of the five bits belongs to element 0. Digit 1 has mask 0x11, binary
            // 10001, and becomes the widths 3 1 1 1 3.
            for (int i = 0; i < 5; ++i) patterns[v][i] = (kTwoOfFiveMasks[v] >> (4 - i)) & 1 ? 3 : 1;
            maskToDigit[kTwoOfFiveMasks[v]] = v;
        }
        interleaved.patterns = &patterns[0][0];
        interleaved.characterCount = 10;
        interleaved.elementsPerCharacter = 5;
        interleaved.auxTables[2] = maskToDigit;
        // The copy is taken before formatBits is set, so the two descriptors share their tables
        // and differ in the format alone.
        industrial = interleaved;
        interleaved.formatBits = kItf;
        industrial.formatBits = kIndustrial25;
    }
};

const TwoOfFiveTables& TwoOfFive() {
    static const TwoOfFiveTables t;
    return t;
}

// Positions 0..4 ordered widest first (ties keep position order).
void OrderFive(const int* w, int* order) {
    for (int i = 0; i < 5; ++i) order[i] = i;
    // The widths 2 6 2 6 2 give the order 1 3 0 2 4: the first two entries are the likeliest wide
    // elements.
    std::stable_sort(order, order + 5, [w](int a, int b) { return w[a] > w[b]; });
}

// Serves Interleaved and Industrial 2 of 5, choosing by the format in the context's state. It has
// no fields of its own; scratch lists and widths live in the context and its decoder.
class QTXItfIndustrialFragmentDecoder : public QTXIFragmentDecoder {
public:
    // Finds Industrial 2 of 5 guards by comparing bars alone, then translates the matches from bar
    // indexes back to run indexes. Other formats go to the base class.
    bool MatchStartStopPattern(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, int start,
                               OnedPattern& request, std::vector<OnedPattern>& out, int direction,
                               bool forward) const override {
        if (!ctx->state || ctx->state->format != kIndustrial25)
            return QTXIFragmentDecoder::MatchStartStopPattern(ctx, widths, edgeWidths, count, start, request, out,
                                                              direction, forward);
        // Bars only; a space wider than two wide widths starts the list again.
        std::vector<int>& bars = ctx->decoder->scratchInts[3];
        bars.clear();
        int restart = -1;
        for (int i = 0; i < count; ++i) {
            // Even runs are bars. A wide gap at an odd run drops the bars before it, so what
            // remains is the stretch after the last such gap.
            if (i % 2 == 0) {
                bars.push_back(widths[i]);
            } else if (widths[i] > 2 * ctx->state->wideWidth) {
                bars.clear();
                restart = i;
            }
        }
        const int nb = static_cast<int>(bars.size());
        if (nb <= 2) return false;
        // Works on a copy, so the caller's request keeps its own reference and element count.
        OnedPattern t = request;
        const VLArray<int>* configured = forward ? ctx->headPattern : ctx->tailPattern;
        if (ctx->useConfiguredEndPatterns && configured && configured->Length() > 0 &&
            configured->Length() <= kMaxPatternElements) {
            t.reference = configured->Data();
            t.elementCount = configured->Length();
        } else {
            if (t.value < 0 || t.value > 10) return false;
            t.reference = forward ? GuardPatternTable::kStart[t.value] : GuardPatternTable::kStop[t.value];
            t.elementCount = forward ? GuardPatternTable::kStartCounts[t.value] : GuardPatternTable::kStopCounts[t.value];
        }
        // out may already hold matches from earlier calls; the entries added from here on are the
        // ones to translate.
        const size_t from = out.size();
        if (!ScanElementGroups(ctx, bars.data(), nullptr, nb, forward ? 0 : nb - 1, t, out, 1, forward ? 1 : -1, true))
            return false;
        for (size_t i = from; i < out.size(); ++i) {
            // firstRun is still an index into bars here. With restart at run 3, bar 0 is run 4 and
            // bar 1 is run 3 + 1 + 2 = 6. The last run is inclusive: a start covers six runs and
            // ends on a space, a stop covers five and ends on a bar.
            const int k = out[i].firstRun;
            const int first = restart < 0 ? 2 * k : restart + 1 + 2 * k;
            out[i].firstRun = first;
            out[i].lastRun = first + (forward ? 5 : 4);
        }
        return true;
    }

    // Reads ten runs from w, bars and spaces alternating. Interleaved puts the bars' digit in unit
    // and the spaces' digit in pairUnit, and both must decode; Industrial carries its digit in the
    // bars and leaves pairUnit alone.
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool*, bool*, int*,
                         OnedUnit& unit, OnedUnit& pairUnit) const override {
        if (!ctx || !ctx->state) return false;
        int bars[5], spaces[5], order[5];
        for (int i = 0; i < 5; ++i) {
            bars[i] = w[2 * i];
            spaces[i] = w[2 * i + 1];
        }
        if (ctx->state->format == kItf) {
            OrderFive(bars, order);
            if (!DecodeCharacterByTable(ctx, edgeWidths, bars, 5, unit, order, 0)) return false;
            OrderFive(spaces, order);
            return DecodeCharacterByTable(ctx, edgeWidths, spaces, 5, pairUnit, order, 0);
        }
        // A narrow width of 0 (a single line read without measured widths) is unknown.
        const int narrow = ctx->state->narrowWidth;
        // Industrial spaces hold no data and should be narrow. With a narrow width of 4, a space
        // of 10 passes and one of 11 refuses the character.
        for (int i = 0; i < 5 && narrow > 0; ++i)
            if (spaces[i] > 2.5 * narrow) return false;
        OrderFive(bars, order);
        return DecodeCharacterByTable(ctx, edgeWidths, bars, 5, unit, order, 0);
    }

    // Guesses the digit from the two widest elements and matches just that digit's row. o lists
    // the element positions widest first.
    bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                  std::vector<OnedPattern>& scratch, OnedPattern&, int* w, const int* edgeWidths,
                                  int count, const int* o, int, bool*) const override {
        if (count < 5 || !ctx->state) return false;
        const FragmentDecodeState& st = *ctx->state;
        const TwoOfFiveTables& t = TwoOfFive();
        auto tryPair = [&](int a, int b) {
            // Positions 0 and 4 give 16 + 1 = 17, which is digit 1. The ten digits use up all ten
            // pairs of five positions, so two different positions find a digit, while a repeated
            // one has a single bit and finds none.
            const int mask = (1 << (4 - a)) | (1 << (4 - b));
            if (mask > 32 || t.maskToDigit[mask] < 0) return false;
            const int digit = t.maskToDigit[mask];
            MatchCharacterRow(ctx, w, edgeWidths, count, t.patterns[digit], 5, digit, scratch, out);
            return true;
        };
        // The second widest must stand out from the third by more than half the wide to narrow
        // difference. With wide 9 and narrow 3 the limit is 3, so sorted widths 9 8 3 are clear,
        // since 8 - 3 = 5.
        if (st.wideWidth > 2 && w[o[1]] - w[o[2]] > (st.wideWidth - st.narrowWidth) / 2) return tryPair(o[0], o[1]);
        // No clear pair of wide elements: the three likeliest pairs.
        static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const int* p : kPairs) {
            // scratch is emptied for each pair, while out collects the candidates of all three.
            scratch.clear();
            if (!tryPair(o[p[0]], o[p[1]])) return false;
        }
        return true;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool alternative) const override {
        out = alternative ? TwoOfFive().interleaved : TwoOfFive().industrial;
    }

    // The value is the row of GuardPatternTable that MatchStartStopPattern reads for Industrial
    // when no configured pattern applies. A missing context or state counts as Industrial.
    void SelectStartStopPattern(FragmentDecodeContext* ctx, OnedPattern& request, bool forward) const override {
        if (ctx && ctx->state && ctx->state->format == kItf) request.value = forward ? 6 : 4;
        else request.value = forward ? 8 : 6;
    }
};

// ---- MSI ----

struct MsiTables {
    // Four bits per digit, highest first: a one is bar 2 and space 1, a zero is bar 1 and space 2.
    // Digit 5 is 0101, hence 1 2 2 1 1 2 2 1. Each digit adds up to 12 modules.
    int32_t patterns[10][8];
    MsiTables() {
        for (int v = 0; v < 10; ++v)
            for (int b = 0; b < 4; ++b) {
                const bool one = (v >> (3 - b)) & 1;
                patterns[v][2 * b] = one ? 2 : 1;
                patterns[v][2 * b + 1] = one ? 1 : 2;
            }
    }
};

const MsiTables& Msi() {
    static const MsiTables t;
    return t;
}

class QTXMSICodeFragmentDecoder : public QTXIFragmentDecoder {
public:
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int*, int* w, bool*, bool*, int*, OnedUnit& unit,
                         OnedUnit&) const override {
        if (!ctx || !ctx->decoder || !ctx->state) return false;
        // Without normalised widths the module comes from this character itself: eight runs
        // totalling 50 give 50 / 12, truncated to 4.
        if (!ctx->state->normalisedWidths) {
            long sum = 0;
            for (int i = 0; i < 8; ++i) sum += w[i];
            ctx->state->moduleWidth = static_cast<int>(sum / 12);
        }
        std::vector<OnedPattern>& list = ctx->decoder->scratchPatterns[0];
        list.clear();
        // Each digit's row is offered as a candidate and the choice is left to
        // FillUnitFromBestHalf.
        for (int v = 0; v < 10; ++v) AddRowCandidate(ctx, w, 8, Msi().patterns[v], v, 0, list);
        return FillUnitFromBestHalf(unit, list);
    }

    bool DecodeCharacterByPattern(FragmentDecodeContext*, std::vector<OnedPattern>&, std::vector<OnedPattern>&,
                                  OnedPattern&, int*, const int*, int, const int*, int, bool*) const override {
        return false;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const override {
        out = OnedSymbologyDescriptor();
        out.patterns = &Msi().patterns[0][0];
        out.characterCount = 10;
        out.elementsPerCharacter = 8;
        out.formatBits = kCode93;
    }

    bool BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw, const std::vector<int>* choices,
                   std::vector<int>& moduleCounts, bool*, int* confidence, int*) const override {
        CheckedTextState s;
        if (!BuildCheckedText(dec, text, raw, choices, moduleCounts, 2, 3, s)) return false;
        const int n = static_cast<int>(dec.unitSequence.size());
        // The low count, as a share of the sequence, takes away up to half the confidence when the
        // share is at most 1. Confidence 80 with 2 low among 11 units gives a share of 0.2 and 80
        // - 8 = 72.
        const float lowShare = static_cast<float>(s.low) / static_cast<float>(n - 1);
        const double v = s.confidence - 0.5 * s.confidence * lowShare;
        int c = static_cast<int>(v);
        // Text made of zeros alone keeps half its confidence, so 72 becomes 36. Empty text passes
        // this test too, but then the method returns false.
        if (text.find_first_not_of('0') == std::string::npos) c = static_cast<int>(c * 0.5);
        if (confidence) *confidence = c;
        return !text.empty();
    }

    bool VerifyCheckDigits(QTXOnedDecoderBase& dec, const std::string& text, int) const override {
        const CFormatParameters* spec = dec.imageParameters ? dec.imageParameters->FindFormatParameters(kMsi) : nullptr;
        // Without parameters for MSI, setting 2 applies: one modulo 10 check digit.
        const int setting = spec ? spec->GetMSICodeCheckDigitCalculation() : 2;
        return VerifyMsiCheckDigits(setting, text);
    }

    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern& request, bool forward) const override {
        request.value = forward ? 9 : 7;
    }
};

}  // namespace

// Weighs digits from the right, doubling every other one starting with the rightmost and
// subtracting 9 from a double above 9. For 1234 the sum is 8 + 3 + 4 + 1 = 16, so check digit 4
// fits.
bool CheckMsiMod10(const std::string& digits, int c) {
    long sum = 0;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        const int d = digits[n - 1 - i] - '0';
        if (d < 0 || d > 9) return false;
        sum += i % 2 == 0 ? (d >= 5 ? 2 * d - 9 : 2 * d) : d;
    }
    return (c + sum) % 10 == 0;
}

// Weights run 2 to 7 from the right and then repeat. For 1234 the sum is 8 + 9 + 8 + 5 = 30, so
// check digit 3 fits.
bool CheckMsiMod11(const std::string& digits, int c) {
    long sum = 0;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        const int d = digits[n - 1 - i] - '0';
        if (d < 0 || d > 9) return false;
        sum += d * (2 + i % 6);
    }
    return (c + sum) % 11 == 0;
}

// Setting 1 asks for no check and accepts even empty text. The others need a digit besides the
// check digits, and an unknown setting refuses.
bool VerifyMsiCheckDigits(int setting, const std::string& text) {
    if (setting == 1) return true;
    const size_t L = text.size();
    if (L <= 1) return false;
    const int c1 = text[L - 1] - '0', c2 = text[L - 2] - '0';
    const std::string withoutC1 = text.substr(0, L - 1);
    switch (setting) {
        case 2: return CheckMsiMod10(withoutC1, c1);
        case 4: return CheckMsiMod11(withoutC1, c1);
        // With two check digits the inner one covers the data and the outer one covers the data
        // plus the inner one. For 1234 the modulo 11 digit is 3, and 12343 sums to 20 under modulo
        // 10, so the full text is 123430.
        case 8: return L >= 3 && CheckMsiMod11(text.substr(0, L - 2), c2) && CheckMsiMod10(withoutC1, c1);
        case 16: return L >= 3 && CheckMsiMod10(text.substr(0, L - 2), c2) && CheckMsiMod10(withoutC1, c1);
        default: return false;
    }
}

// One instance is created on first use and is not deleted, so the reference remains usable during
// program exit.
const QTXIFragmentDecoder& ItfIndustrialFragmentDecoder() {
    static const QTXItfIndustrialFragmentDecoder* instance = new QTXItfIndustrialFragmentDecoder();
    return *instance;
}

const QTXIFragmentDecoder& MsiFragmentDecoder() {
    static const QTXMSICodeFragmentDecoder* instance = new QTXMSICodeFragmentDecoder();
    return *instance;
}

}  // namespace qtx
}  // namespace velorin
