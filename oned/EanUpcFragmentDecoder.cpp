// EAN-13, EAN-8, UPC-A and UPC-E: four-element digits of the left-hand (odd
// and even parity) and right-hand sets, the parity-coded first digit and the
// modulo-10 check digit.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// Number set A (odd parity) digits 0..9, then set B (even parity), from the
// character's first element (ISO/IEC 15420).
const int32_t kLeftPatterns[20][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2}, {1, 2, 3, 1}, {1, 1, 1, 4},
    {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2}, {1, 1, 2, 3}, {1, 2, 2, 2}, {2, 2, 1, 2}, {1, 1, 4, 1},
    {2, 3, 1, 1}, {1, 3, 2, 1}, {4, 1, 1, 1}, {2, 1, 3, 1}, {3, 1, 2, 1}, {2, 1, 1, 3},
};
// EAN-13 first digit and UPC-E check digit (number system 0) parity patterns;
// bit 5 is the first left digit, a set bit is number set B.
const int kEan13Parity[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};
// For check digit 0 the pattern is 0x38, binary 111000: the first three digits come from set B and
// the last three from set A.
const int kUpcEParity[10] = {0x38, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25};

// Sets bit i where element i is one module wide: {3, 2, 1, 1} gives 4 + 8 = 12.
int OneModuleMask(const int32_t* p) {
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (p[i] == 1) mask |= 1 << i;
    return mask;
}

// Index from a one-module mask to the digit patterns that have it, built once from kLeftPatterns.
// A mask leads to a bucket holding a count and up to two values; -1 means no pattern has that
// mask. Set 0 covers all 20 left-hand patterns, set 1 just the first ten, which also serve the
// right half because its digits have the widths of set A with the colours exchanged.
struct EanTables {
    int32_t maskToBucket[2][16];
    int32_t buckets[2][16][3];
    OnedSymbologyDescriptor left, right;
    EanTables() {
        for (int set = 0; set < 2; ++set) {
            std::fill(maskToBucket[set], maskToBucket[set] + 16, -1);
            int count = 0;
            const int values = set == 0 ? 20 : 10;
            for (int mask = 0; mask < 16; ++mask) {
                int members[2], m = 0;
                for (int v = 0; v < values && m < 2; ++v)
                    if (OneModuleMask(kLeftPatterns[v]) == mask) members[m++] = v;
                // Set A 9 is also looked for where set B 6 lies.
                if (set == 0 && mask == OneModuleMask(kLeftPatterns[16]) && m < 2) members[m++] = 9;
                if (m == 0) continue;
                // Values are kept ascending. Here it matters for mask 14, where 16 is found first
                // and 9 is added after it.
                if (set == 0 && m == 2 && members[0] > members[1]) std::swap(members[0], members[1]);
                maskToBucket[set][mask] = count;
                buckets[set][count][0] = m;
                buckets[set][count][1] = members[0];
                buckets[set][count][2] = m > 1 ? members[1] : 0;
                ++count;
            }
        }
        // The descriptors point into this object's own arrays, so a copy would still refer to the
        // original's tables.
        for (int set = 0; set < 2; ++set) {
            OnedSymbologyDescriptor& d = set == 0 ? left : right;
            d.patterns = &kLeftPatterns[0][0];
            d.characterCount = set == 0 ? 20 : 10;
            d.elementsPerCharacter = 4;
            d.formatBits = kEanUpcMask;
            d.auxTables[1] = maskToBucket[set];
            d.auxTables[2] = &buckets[set][0][0];
        }
    }
};

// Built on first use and kept for the rest of the program, which keeps the pointers in copied
// descriptors valid.
const EanTables& Tables() {
    static const EanTables t;
    return t;
}

}  // namespace

// Weights run from the right, 1 for the check digit, then 3, 1, 3 and so on, so one routine serves
// the different lengths. "96385074" gives 4 + 21 + 0 + 15 + 8 + 9 + 6 + 27 = 90 and passes. An
// empty string or a character that is no digit fails.
bool CheckEanUpcMod10(const std::string& digits) {
    if (digits.empty()) return false;
    int total = 0;
    const int size = static_cast<int>(digits.size());
    for (int i = 0; i < size; ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9') return false;
        const int fromRight = size - 1 - i;  // 0 is the check digit
        total += (fromRight % 2 == 1) ? 3 * (c - '0') : (c - '0');
    }
    return total % 10 == 0;
}

// Takes number system, six digits and check digit, and returns the 12 digits, or an empty string
// for another length. The sixth digit tells where the zeros go: "01234565" ends its six digits in
// 6, so four zeros are put before the 6, giving "012345000065".
std::string ExpandUpcEToUpcA(const std::string& t) {
    if (t.size() != 8) return std::string();
    const char d1 = t[1], d2 = t[2], d3 = t[3], d4 = t[4], d5 = t[5], d6 = t[6];
    std::string out(1, t[0]);
    switch (d6) {
        case '0':
        case '1':
        case '2': out += {d1, d2, d6, '0', '0', '0', '0', d3, d4, d5}; break;
        case '3': out += {d1, d2, d3, '0', '0', '0', '0', '0', d4, d5}; break;
        case '4': out += {d1, d2, d3, d4, '0', '0', '0', '0', '0', d5}; break;
        default: out += {d1, d2, d3, d4, d5, '0', '0', '0', '0', d6}; break;
    }
    out.push_back(t[7]);
    return out;
}

// The first digit of EAN-13 has no bars of its own and is read from the parity of the left half:
// 0x0B gives 1. Text is left unchanged if the parity is not in the table.
bool PrependEan13FirstDigit(std::string& text, int parity) {
    for (int d = 0; d < 10; ++d)
        if (kEan13Parity[d] == parity) {
            text.insert(text.begin(), static_cast<char>('0' + d));
            return true;
        }
    return false;
}

// Makes six digits into eight by adding number system 0 in front and the check digit told by the
// parity behind: "123456" with parity 0x26 becomes "01234565". Text is unchanged if there is no
// match.
bool CompleteUpcEText(std::string& text, int parity) {
    for (int d = 0; d < 10; ++d)
        if (kUpcEParity[d] == parity) {
            text.insert(text.begin(), '0');
            text.push_back(static_cast<char>('0' + d));
            return true;
        }
    return false;
}

// Takes pattern values, not digits: 0 to 9 are set A and 10 to 19 set B, so 13 is an even-parity
// 3. A count of 6 means UPC-E, 8 means EAN-8 and 12 means EAN-13 without its first digit. textOut
// is written just on success and then holds the completed text.
bool EanUpcValuesPassChecks(const int* values, int count, std::string* textOut) {
    if (count != 6 && count != 8 && count != 12) return false;
    std::string text;
    int parity = 0;
    for (int i = 0; i < count; ++i) {
        const int v = values[i];
        if (v < 0 || v >= 20) return false;
        // Even parity only in a left half that carries a parity pattern.
        if (v >= 10) {
            if (count == 8 || (count == 12 && i >= 6)) return false;
            // The first digit goes to bit 5, the order the parity tables use.
            parity |= 1 << (5 - i);
        }
        text.push_back(static_cast<char>('0' + v % 10));
    }
    bool passes;
    // The first digit has to be added before the sum is checked, because the check digit covers it
    // too.
    if (count == 12) passes = PrependEan13FirstDigit(text, parity) && CheckEanUpcMod10(text);
    else if (count == 6) passes = CompleteUpcEText(text, parity) && CheckEanUpcMod10(ExpandUpcEToUpcA(text));
    else passes = CheckEanUpcMod10(text);
    if (passes && textOut) *textOut = text;
    return passes;
}

namespace {

// Holds no fields: state lives in the context and the decoder object, which lets one instance
// serve all callers. Characters pass from DecodeCharacter through the table lookup to
// DecodeCharacterByPattern, and BuildText later joins the finished units into checked text.
class QTXEanUpcFragmentDecoder : public QTXIFragmentDecoder {
public:
    // Finds which elements are one module wide, looks up the patterns with that mask, and tries a
    // second mask if one element was near the limit. It returns true if either lookup found
    // something.
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool* flagged,
                         bool* moduleComputed, int* counter, OnedUnit& unit, OnedUnit&) const override {
        if (!ctx || !ctx->state || !ctx->descriptor || !ctx->decoder) return false;
        FragmentDecodeState& st = *ctx->state;
        // The table of 20 patterns is the left-hand one. The flag makes the caller mark the unit
        // as left half.
        if (ctx->descriptor->characterCount == 20) {
            st.leftHalfSet = true;
            if (flagged) *flagged = true;
        }
        int m;
        // A digit is seven modules wide, so without a stored width the module is a seventh of the
        // total: 31 + 20 + 10 + 11 = 72 gives 10.
        if (st.normalisedWidths && st.moduleWidth > 0) {
            m = st.moduleWidth;
        } else {
            const int previous = st.moduleWidth;
            // Rounded: at a tenth-of-a-module scale truncation favours wider patterns.
            m = (w[0] + w[1] + w[2] + w[3] + 3) / 7;
            st.moduleWidth = m;
            if (moduleComputed) *moduleComputed = true;
            // Refuses a sudden jump in scale: after a module of 10, 25 still passes and 26 does
            // not.
            if (previous > 0 && m > 2.5 * previous) return false;
        }
        if (m <= 0) return false;
        int mask = 0, borderline = -1;
        int largest = static_cast<int>(3.8 * m);
        for (int i = 3; i >= 0; --i) {
            // The character's total less twice this element: 5 modules for a one-module element, 3
            // for a two-module one, so 3.9 separates them. Widths 30 20 10 10 with module 10 give
            // 10, 30, 50 and 50, hence mask 12.
            const int s = (w[0] + w[1] + w[2] + w[3] - w[i]) - w[i];
            if (s > 3.9 * m) {
                mask |= 1 << i;
            } else {
                // Remembers the element that came closest without passing, between 3.8 and 3.9
                // modules. With module 10, a value of 39 is borderline. On equal values the later
                // element is kept, since the loop runs downwards.
                if (s > largest) borderline = i;
                if (s >= largest) largest = s;
            }
        }
        const bool found = DecodeCharacterByTable(ctx, edgeWidths, w, 4, unit, nullptr, mask);
        bool retried = false;
        // A second lookup counts the borderline element as one module wide. It is limited to
        // modules of at most 3, with widths that were not normalised.
        if (borderline >= 0 && !st.normalisedWidths && ctx->decoder->MeanModuleWidth(-1) <= 3.0f) {
            // A separate unit keeps the first lookup's candidates intact for the merge.
            OnedUnit& retry = ctx->decoder->scratchUnit;
            if (DecodeCharacterByTable(ctx, edgeWidths, w, 4, retry, nullptr, mask | (1 << borderline))) {
                // Both lookups' candidates, best first (ties keep their order), three kept.
                OnedPattern list[6];
                int count = 0;
                // If the first lookup failed, whatever it left in the unit is ignored.
                if (found)
                    for (const OnedPattern& c : unit.candidates)
                        if (c.score != 0) list[count++] = c;
                for (const OnedPattern& c : retry.candidates)
                    if (c.score != 0) list[count++] = c;
                for (int i = 1; i < count; ++i)
                    for (int j = i; j > 0 && list[j].score > list[j - 1].score; --j) std::swap(list[j], list[j - 1]);
                for (int i = 0; i < 3; ++i) unit.candidates[i] = i < count ? list[i] : OnedPattern();
                unit.kind = kUnitCharacter;
                unit.score = list[0].score;
                retried = true;
            }
        }
        // Counts lookups, including failed ones; the early returns above do not reach it.
        if (counter) ++*counter;
        return found || retried;
    }

    // Matches just the one or two patterns that share the mask; mask 12 tries values 0 and 14. If
    // none of them fits, tryAll asks the caller for a wider search, and the return value is still
    // true.
    bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                  std::vector<OnedPattern>& scratch, OnedPattern&, int* w,
                                  const int* edgeWidths, int count, const int*, int mask,
                                  bool* tryAll) const override {
        // A mask of 15 would make four elements of one module each, which cannot fill seven
        // modules.
        if (mask > 14 || mask < 0 || !ctx->descriptor) return false;
        const int set = ctx->descriptor->characterCount == 20 ? 0 : 1;
        const EanTables& tables = Tables();
        const int b = tables.maskToBucket[set][mask];
        if (b == -1) return false;
        const int32_t* bucket = tables.buckets[set][b];
        for (int i = 1; i <= bucket[0]; ++i)
            MatchCharacterRow(ctx, w, edgeWidths, count, kLeftPatterns[bucket[i]], 4, bucket[i], scratch, out);
        if (out.empty()) *tryAll = true;
        return true;
    }

    // The alternative is the ten-pattern right-hand set. DecodeCharacter and
    // DecodeCharacterByPattern recognise the set by its character count.
    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool alternative) const override {
        out = alternative ? Tables().right : Tables().left;
    }

    // Guards count as units. EAN-13 and UPC-A need start, 6 digits, middle guard, 6 digits and
    // stop, 15 in all with the guard at 7. EAN-8 needs 11 with the guard at 5, and UPC-E, which
    // has no middle guard, needs 8.
    bool IsUnitListComplete(const QTXOnedDecoderBase& dec) const override {
        if (!QTXIFragmentDecoder::IsUnitListComplete(dec)) return false;
        const std::vector<int32_t>& seq = dec.unitSequence;
        const int64_t f = dec.formatBits;
        if (f & (kEan13 | kUpcA))
            if (seq.size() != 15 || dec.Unit(seq[7]).kind != kUnitMiddleGuard) return false;
        if (f & kEan8)
            if (seq.size() != 11 || dec.Unit(seq[5]).kind != kUnitMiddleGuard) return false;
        if (f & kUpcE)
            if (seq.size() != 8) return false;
        return true;
    }

    void SelectStartStopPattern(FragmentDecodeContext* ctx, OnedPattern& request, bool) const override {
        request.value = (ctx && ctx->state && (ctx->state->format & kUpcE)) ? 1 : 0;
    }

    // Adds the patterns whose widths, in tenths of a module, differ from w by at most 10 in total.
    // Entries already in the list stay, and may lose score in the second loop.
    void EnumerateAlternativeCharacters(std::vector<OnedPattern>& out, FragmentDecodeContext* ctx, const int* w,
                                        int n, int defaultScore, const int excluded[3], const float*,
                                        bool) const override {
        if (!ctx || !ctx->descriptor) return;
        const OnedSymbologyDescriptor& d = *ctx->descriptor;
        const int k = std::min(n, 4);
        for (int v = 0; v < d.characterCount; ++v) {
            if (v == excluded[0] || v == excluded[1] || v == excluded[2]) continue;
            const int32_t* p = d.Row(v);
            if (n > 0) {
                int total = 0, previous = 0;
                bool rejected = false;
                for (int e = 0; e < k; ++e) {
                    const int f = w[e] - 10 * p[e];
                    // A deviation that exactly undoes the one before it is a shifted edge between
                    // two elements and is counted once. Widths 40 10 10 10 against {3, 2, 1, 1}
                    // differ by +10 and -10, so the total stays at 10 and the pattern is kept.
                    if (e > 0 && previous != 0 && f == -previous) {
                        previous = 0;
                        continue;
                    }
                    previous = f;
                    total += std::abs(f);
                    if (total > 10) {
                        rejected = true;
                        break;
                    }
                }
                if (rejected) continue;
            }
            OnedPattern pat;
            pat.value = v;
            pat.elementCount = k;
            std::copy(p, p + 4, pat.moduleWidths);
            // New entries copy the run range and score of the first one, so they rank level with
            // it until the deduction below.
            if (!out.empty()) {
                pat.firstRun = out[0].firstRun;
                pat.lastRun = out[0].lastRun;
                pat.score = out[0].score;
                pat.rawScore = out[0].rawScore;
            } else {
                pat.score = pat.rawScore = defaultScore;
            }
            out.push_back(pat);
        }
        for (OnedPattern& pat : out) {
            for (int e = 0; e + 1 < k; ++e) {
                // Looks for a neighbouring pair in which one element fits exactly and the other is
                // 1 module read as 2, or 2 read as 1. Such a pattern loses 2 points, once at most:
                // 50 becomes 48.
                const bool aExact = w[e] == 10 * pat.moduleWidths[e], bExact = w[e + 1] == 10 * pat.moduleWidths[e + 1];
                if (aExact == bExact) continue;
                const int o = aExact ? e + 1 : e;
                if ((pat.moduleWidths[o] == 1 && w[o] == 20) || (pat.moduleWidths[o] == 2 && w[o] == 10)) {
                    pat.score -= 2;
                    pat.rawScore -= 2;
                    break;
                }
            }
        }
    }

    // Walks the units between start and stop, takes one candidate from each, gathers digits and
    // parity, and accepts the text just if its check digit holds. The choices argument picks among
    // candidates where a unit has several. On success it also yields the element widths and two
    // scores.
    bool BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw, const std::vector<int>* choices,
                   std::vector<int>& moduleCounts, bool*, int* confidence, int* average) const override {
        text.clear();
        raw.clear();
        moduleCounts.clear();
        const std::vector<int32_t>& seq = dec.unitSequence;
        const int n = static_cast<int>(seq.size());
        if (n < 3) return false;
        moduleCounts.reserve(4 * static_cast<size_t>(n) + 3);
        const OnedUnit& start = dec.Unit(seq.front());
        const OnedUnit& stop = dec.Unit(seq.back());
        int conf = std::min(start.candidates[0].score, stop.candidates[0].score);
        // A high factor stands while the text is unproven and stays if this read fails; success
        // replaces it below. UPC-E keeps an earlier value of 1.2 or more.
        if (!(dec.formatBits == kUpcE && dec.confidenceFactor >= 1.2f)) dec.confidenceFactor = 1.7f;
        for (int i = 0; i < 3; ++i) moduleCounts.push_back(start.candidates[0].moduleWidths[i]);
        int sum = 0, low50 = 0, low36 = 0, lastScore = 0, parity = 0;
        size_t next = 0;
        bool failed = false;
        for (int i = 1; i <= n - 2 && !failed; ++i) {
            const OnedUnit& u = dec.Unit(seq[i]);
            const int count = CountAllCandidates(u);
            if (count == 0) return false;
            const OnedPattern& c = ChooseCandidate(u, count, choices, &next);
            conf = std::min(conf, c.score);
            sum += c.score;
            if (c.score < 50) ++low50;
            if (c.score < 36) ++low36;
            moduleCounts.insert(moduleCounts.end(), c.moduleWidths, c.moduleWidths + std::max(c.elementCount, 0));
            if (i == n - 2) lastScore = c.score;
            // A unit without a digit, such as a middle guard, still counts towards the widths and
            // scores.
            if (!c.HasText() || c.value < 0) continue;
            const char digit = static_cast<char>('0' + c.value % 10);
            const bool setB = c.value >= 10;
            // EAN-8 and UPC-A carry no parity pattern: their left half is all number set A.
            // An even-parity digit there is a misframed or reversed read, however its check digit comes out.
            if (dec.formatBits & kEan13) {
                // Under an EAN-13 request, 11 units are start, 4 digits, guard, 4 digits and stop,
                // which is an EAN-8 symbol. The rows are switched to that format.
                if (n < 11) return false;
                if (n == 11) {
                    dec.SetFormatOnRows(kEan8);
                    if (setB) failed = true;
                    text.push_back(digit);
                    continue;
                }
                // Index 0 is the start pattern, so the first digit is at 1 and goes to bit 5, as
                // in the parity table.
                if (i <= 6 && setB) parity |= 1 << (6 - i);
                // The right half is all number set C: an even-parity digit past the middle guard is a
                // left-set pattern matched out of place.
                if (i > 7 && setB) failed = true;
                text.push_back(digit);
                // Index 13 is the last digit, after the guard at 7. The parity is complete by now
                // and supplies the first digit, making 13.
                if (i == 13) {
                    if (!PrependEan13FirstDigit(text, parity)) failed = true;
                    break;
                }
            } else if (dec.formatBits == kUpcE) {
                if (i <= 6 && setB) parity |= 1 << (6 - i);
                text.push_back(digit);
                if (i == 6) {
                    if (!CompleteUpcEText(text, parity)) failed = true;
                    break;
                }
            } else {
                if (setB) failed = true;
                text.push_back(digit);
            }
        }
        if (failed || !VerifyCheckDigits(dec, text, 0)) {
            moduleCounts.clear();
            return false;
        }
        // Ranges from 1.0 to 1.5 with the last character's score: 80 gives 1.4.
        dec.confidenceFactor = 1.0f + 0.5f * (lastScore / 100.0f);
        raw = text;
        // The UPC-E end pattern has six elements, the other formats' stop guard three.
        const int stopCount = dec.formatBits == kUpcE ? 6 : 3;
        for (int i = 0; i < stopCount; ++i) moduleCounts.push_back(stop.candidates[0].moduleWidths[i]);
        const int avg = sum / (n - 2);
        // The weakest score counts for nine tenths and the average for one. Average 70 and weakest
        // 40 give 43, then 48 if fewer than two scores were under 36. Scores under 50 cost up to a
        // fifth: with 3 of them and n = 15, 48 drops to 45.
        int v = static_cast<int>(0.1 * avg + 0.9 * conf);
        if (low36 < 2) v += 5;
        conf = static_cast<int>(v - 0.2f * v * (static_cast<float>(low50) / static_cast<float>(n - 1)));
        if (confidence) *confidence = conf;
        if (average) *average = avg;
        return !text.empty();
    }

    // EAN-8 must have 8 digits, UPC-A 12 and EAN-13 13. UPC-E is checked on its expanded form,
    // because its check digit is computed over the UPC-A number.
    bool VerifyCheckDigits(QTXOnedDecoderBase& dec, const std::string& text, int) const override {
        const int64_t f = dec.formatBits;
        if (!(f & (kEan13 | kEan8 | kUpcA))) {
            if (f == kUpcE) return text.size() == 8 && CheckEanUpcMod10(ExpandUpcEToUpcA(text));
            return true;
        }
        const size_t length = (f & kEan8) ? 8 : (f & kUpcA) ? 12 : 13;
        return text.size() == length && CheckEanUpcMod10(text);
    }
};

}  // namespace

// The instance is never deleted, so the reference stays good even while other static objects are
// being destroyed.
const QTXIFragmentDecoder& EanUpcFragmentDecoder() {
    static const QTXEanUpcFragmentDecoder* instance = new QTXEanUpcFragmentDecoder();
    return *instance;
}

int FindEanPatternIndex(const int* m) { return FindExactRow(&kLeftPatterns[0][0], 20, 4, m); }

// Identifies a digit by the distances between like edges, w0 + w1 and w1 + w2, which stay the same
// when all bars grow evenly. Widths 30 20 10 10 give 5 and 3 modules, which is value 0. Returns 0
// to 19, or -1 for a negative width, a zero total or no clear match.
int SimilarEdgeEanCharacter(const int* w, bool firstIsBar) {
    const long total = static_cast<long>(w[0]) + w[1] + w[2] + w[3];
    if (total <= 0 || w[0] < 0 || w[1] < 0 || w[2] < 0 || w[3] < 0) return -1;
    // Each distance in whole modules, 7 * t / T rounded, 2..5; one halfway between two
    // (an edge a pixel off at 2 px a module) tells neither.
    auto modules = [total](long t) {
        // Integer test for a distance exactly between two module counts. With a total of 14 and a
        // distance of 5, that is 2.5 modules: 70 + 14 = 84 is a multiple of 28, so the character
        // is refused.
        if ((14 * t + total) % (2 * total) == 0) return -1;
        const long m = (14 * t + total) / (2 * total);
        return m >= 2 && m <= 5 ? static_cast<int>(m) : -1;
    };
    const int t1 = modules(static_cast<long>(w[0]) + w[1]), t2 = modules(static_cast<long>(w[1]) + w[2]);
    if (t1 < 0 || t2 < 0) return -1;
    // Every (T1, T2) names one table row but for 1/7 and 2/8 of either set, taken here as 1 and 2.
    int found[2], count = 0;
    for (int v = 0; v < 20 && count < 2; ++v) {
        const int32_t* p = kLeftPatterns[v];
        if (p[0] + p[1] == t1 && p[1] + p[2] == t2) found[count++] = v;
    }
    if (count == 0) return -1;
    if (count == 1) return found[0];
    // The two rows' bar widths differ by two modules: the nearer one is taken, a tie the first.
    const long bars = firstIsBar ? static_cast<long>(w[0]) + w[2] : static_cast<long>(w[1]) + w[3];
    auto barModules = [firstIsBar](int v) {
        const int32_t* p = kLeftPatterns[v];
        return firstIsBar ? p[0] + p[2] : p[1] + p[3];
    };
    // |7 * bars / T - b| compared for both, kept in integers.
    const long d0 = std::abs(7 * bars - barModules(found[0]) * total);
    const long d1 = std::abs(7 * bars - barModules(found[1]) * total);
    return d1 < d0 ? found[1] : found[0];
}

}  // namespace qtx
}  // namespace velorin
