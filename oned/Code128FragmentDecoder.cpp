// Code 128: six-element characters matched on edge-to-edge sums, a coarse
// width hint selecting a bucket of candidate values, code sets A, B and C with
// Shift, FNC1 and FNC4, and the modulo-103 check character.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "matrix/CharacterSetText.h"
#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

// ISO/IEC 15417 bar/space module widths of values 0..102.
const int32_t kPatterns[103][6] = {
    {2, 1, 2, 2, 2, 2}, {2, 2, 2, 1, 2, 2}, {2, 2, 2, 2, 2, 1}, {1, 2, 1, 2, 2, 3}, {1, 2, 1, 3, 2, 2},
    {1, 3, 1, 2, 2, 2}, {1, 2, 2, 2, 1, 3}, {1, 2, 2, 3, 1, 2}, {1, 3, 2, 2, 1, 2}, {2, 2, 1, 2, 1, 3},
    {2, 2, 1, 3, 1, 2}, {2, 3, 1, 2, 1, 2}, {1, 1, 2, 2, 3, 2}, {1, 2, 2, 1, 3, 2}, {1, 2, 2, 2, 3, 1},
    {1, 1, 3, 2, 2, 2}, {1, 2, 3, 1, 2, 2}, {1, 2, 3, 2, 2, 1}, {2, 2, 3, 2, 1, 1}, {2, 2, 1, 1, 3, 2},
    {2, 2, 1, 2, 3, 1}, {2, 1, 3, 2, 1, 2}, {2, 2, 3, 1, 1, 2}, {3, 1, 2, 1, 3, 1}, {3, 1, 1, 2, 2, 2},
    {3, 2, 1, 1, 2, 2}, {3, 2, 1, 2, 2, 1}, {3, 1, 2, 2, 1, 2}, {3, 2, 2, 1, 1, 2}, {3, 2, 2, 2, 1, 1},
    {2, 1, 2, 1, 2, 3}, {2, 1, 2, 3, 2, 1}, {2, 3, 2, 1, 2, 1}, {1, 1, 1, 3, 2, 3}, {1, 3, 1, 1, 2, 3},
    {1, 3, 1, 3, 2, 1}, {1, 1, 2, 3, 1, 3}, {1, 3, 2, 1, 1, 3}, {1, 3, 2, 3, 1, 1}, {2, 1, 1, 3, 1, 3},
    {2, 3, 1, 1, 1, 3}, {2, 3, 1, 3, 1, 1}, {1, 1, 2, 1, 3, 3}, {1, 1, 2, 3, 3, 1}, {1, 3, 2, 1, 3, 1},
    {1, 1, 3, 1, 2, 3}, {1, 1, 3, 3, 2, 1}, {1, 3, 3, 1, 2, 1}, {3, 1, 3, 1, 2, 1}, {2, 1, 1, 3, 3, 1},
    {2, 3, 1, 1, 3, 1}, {2, 1, 3, 1, 1, 3}, {2, 1, 3, 3, 1, 1}, {2, 1, 3, 1, 3, 1}, {3, 1, 1, 1, 2, 3},
    {3, 1, 1, 3, 2, 1}, {3, 3, 1, 1, 2, 1}, {3, 1, 2, 1, 1, 3}, {3, 1, 2, 3, 1, 1}, {3, 3, 2, 1, 1, 1},
    {3, 1, 4, 1, 1, 1}, {2, 2, 1, 4, 1, 1}, {4, 3, 1, 1, 1, 1}, {1, 1, 1, 2, 2, 4}, {1, 1, 1, 4, 2, 2},
    {1, 2, 1, 1, 2, 4}, {1, 2, 1, 4, 2, 1}, {1, 4, 1, 1, 2, 2}, {1, 4, 1, 2, 2, 1}, {1, 1, 2, 2, 1, 4},
    {1, 1, 2, 4, 1, 2}, {1, 2, 2, 1, 1, 4}, {1, 2, 2, 4, 1, 1}, {1, 4, 2, 1, 1, 2}, {1, 4, 2, 2, 1, 1},
    {2, 4, 1, 2, 1, 1}, {2, 2, 1, 1, 1, 4}, {4, 1, 3, 1, 1, 1}, {2, 4, 1, 1, 1, 2}, {1, 3, 4, 1, 1, 1},
    {1, 1, 1, 2, 4, 2}, {1, 2, 1, 1, 4, 2}, {1, 2, 1, 2, 4, 1}, {1, 1, 4, 2, 1, 2}, {1, 2, 4, 1, 1, 2},
    {1, 2, 4, 2, 1, 1}, {4, 1, 1, 2, 1, 2}, {4, 2, 1, 1, 1, 2}, {4, 2, 1, 2, 1, 1}, {2, 1, 2, 1, 4, 1},
    {2, 1, 4, 1, 2, 1}, {4, 1, 2, 1, 2, 1}, {1, 1, 1, 1, 4, 3}, {1, 1, 1, 3, 4, 1}, {1, 3, 1, 1, 4, 1},
    {1, 1, 4, 1, 1, 3}, {1, 1, 4, 3, 1, 1}, {4, 1, 1, 1, 1, 3}, {4, 1, 1, 3, 1, 1}, {1, 1, 3, 1, 4, 1},
    {1, 1, 4, 1, 3, 1}, {3, 1, 1, 1, 4, 1}, {4, 1, 1, 1, 3, 1},
};

// The code set in force is named by the value that switches to it from another set. BuildText
// tracks it under these names and CharacterIndexToText chooses its branch by them.
constexpr int kCodeA = 101, kCodeB = 100, kCodeC = 99;

// Sums up a character's shape in four differences, two over the bars and two over the spaces, each
// put into a bin that sets one bit. Bars take five bins each (bits 13 to 17 and 8 to 12), spaces
// four each (bits 4 to 7 and 0 to 3), so the parts can be added without overlap.
int Hint(const int* w, int m) {
    const float fm = static_cast<float>(m);
    const float t0 = (w[0] + w[2] - w[4]) / fm, t1 = (w[0] + w[4] - w[2]) / fm;
    const float t2 = (w[1] + w[3] - w[5]) / fm, t3 = (w[1] + w[5] - w[3]) / fm;
    // The bars of a character add up to an even number of modules, so an exact difference is even
    // and falls in the middle of its bin: 2 becomes 2.5 and bin 2. The clamp keeps the bin between
    // 0 and 4.
    auto bar = [](float t) { return static_cast<int>((std::min(std::max(t, -2.0f), 6.0f) + 3.0f) * 0.5f); };
    // The spaces add up to an odd number, so the offset differs by one to centre odd differences:
    // 1 becomes 1.5 and bin 1. The clamp keeps the bin between 0 and 3.
    auto space = [](float t) { return static_cast<int>((std::min(std::max(t, -1.0f), 5.0f) + 2.0f) * 0.5f); };
    // For value 0, widths 2 1 2 2 2 2, the bins are 2, 2, 1 and 1, giving 32768 + 1024 + 32 + 2 =
    // 33826.
    return (1 << bar(t0)) * 8192 + (1 << bar(t1)) * 256 + (1 << space(t2)) * 16 + (1 << space(t3));
}

// Folds the 18 hint bits into 9, one for each pair of neighbouring bits. 33826 has bits 15, 10, 5
// and 1 set, which lie in pairs 7, 5, 2 and 0, so it becomes 128 + 32 + 4 + 1 = 165.
int CompressHint(int hint) {
    int c = 0;
    for (int j = 0; j <= 8; ++j)
        if (hint & (3 << (2 * j))) c |= 1 << j;
    return c;
}

// Built once from kPatterns. A compressed hint leads to a bucket, and the bucket lists the values
// sharing that hint together with their full hints, so a lookup tests a few rows instead of 103.
struct Code128Tables {
    int32_t rank[103][12];
    int32_t hintToBucket[299];
    // Slot 0 of a row is the number of members and the members follow from slot 1. bucketHints has
    // the same layout, slot for slot.
    int32_t bucketValues[21][16];
    int32_t bucketHints[21][16];
    int32_t bucketCount = 0;
    OnedSymbologyDescriptor descriptor;

    Code128Tables() {
        // -1 means that no value has this compressed hint; DecodeCharacterByPattern tests for it
        // before using the bucket number.
        std::fill(&hintToBucket[0], &hintToBucket[0] + 299, -1);
        for (auto& row : bucketValues) std::fill(row, row + 16, 0);
        for (auto& row : bucketHints) std::fill(row, row + 16, 0);
        int full[103], compressed[103];
        for (int v = 0; v < 103; ++v) {
            BuildRankConstraints(kPatterns[v], rank[v]);
            // The table widths are already in modules, so the module width is 1.
            full[v] = Hint(kPatterns[v], 1);
            compressed[v] = CompressHint(full[v]);
        }
        // Buckets in increasing order of compressed hint; members in increasing value.
        for (int c = 0; c < 299; ++c) {
            int members = 0;
            for (int v = 0; v < 103; ++v) {
                if (compressed[v] != c) continue;
                if (members == 0) {
                    // The bucket arrays have 21 rows; this keeps a change to the patterns or the
                    // hint from writing past them.
                    if (bucketCount >= 21) break;
                    hintToBucket[c] = bucketCount++;
                }
                const int b = hintToBucket[c];
                // With the count in slot 0, a row of 16 has room for 15 members.
                if (members < 15) {
                    bucketValues[b][1 + members] = v;
                    bucketHints[b][1 + members] = full[v];
                    ++members;
                    bucketValues[b][0] = bucketHints[b][0] = members;
                }
            }
        }
        // These pointers lead into this object and kPatterns, so the tables must stay where they
        // were built, as the static in Tables() does.
        descriptor.patterns = &kPatterns[0][0];
        descriptor.characterCount = 103;
        descriptor.elementsPerCharacter = 6;
        descriptor.formatBits = kCode128;
        descriptor.auxTables[0] = &rank[0][0];
        descriptor.auxTables[1] = hintToBucket;
        descriptor.auxTables[2] = &bucketValues[0][0];
        descriptor.auxTables[3] = &bucketHints[0][0];
    }
};

const Code128Tables& Tables() {
    static const Code128Tables tables;
    return tables;
}

// Has no per-object state: the memo lives in the decoder and the running widths in the context, so
// the single shared instance can be const.
class QTXCode128FragmentDecoder : public QTXIFragmentDecoder {
public:
    // Going forward, the start rows 3, 4 and 5 are tried together unless a head pattern is
    // configured; going backward, the base class looks for the row in the request. New matches
    // then get a module width of their own.
    bool MatchStartStopPattern(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, int start,
                               OnedPattern& request, std::vector<OnedPattern>& out, int direction,
                               bool forward) const override {
        const size_t from = out.size();
        bool found = false;
        if (forward) {
            if (ctx->useConfiguredEndPatterns && ctx->headPattern && ctx->headPattern->Length() > 0) {
                // With a configured head pattern the start row is already settled by the context,
                // so one row is searched instead of three.
                request.value = ctx->code128StartRow;
                found = QTXIFragmentDecoder::MatchStartStopPattern(ctx, widths, edgeWidths, count, start, request, out,
                                                                   direction, forward);
            } else {
                // The row number is kept as the pattern's value, and BuildText later reads it as
                // the first code set: 3 for A, 4 for B, 5 for C.
                OnedPattern rows[3];
                for (int row = 3; row <= 5; ++row) {
                    rows[row - 3].reference = GuardPatternTable::kStart[row];
                    rows[row - 3].elementCount = 6;
                    rows[row - 3].value = row;
                }
                found = ScanElementGroupsOfRequests(ctx, widths, edgeWidths, count, start, rows, 3, out, 2, direction,
                                                    true);
            }
        } else {
            found = QTXIFragmentDecoder::MatchStartStopPattern(ctx, widths, edgeWidths, count, start, request, out,
                                                               direction, forward);
        }
        if (found) {
            // A start character is six elements over 11 modules, the stop seven elements over 13.
            // A start measuring 68 units gives a module width of 6, as the division rounds down.
            const int k = forward ? 6 : 7;
            int sum = 0;
            for (int i = 0; i < k && i < count; ++i) sum += widths[i];
            const int mw = sum / (forward ? 11 : 13);
            // Starts at from, so patterns that were in out before this call keep their own module
            // width.
            for (size_t i = from; i < out.size(); ++i) out[i].moduleWidth = mw;
        }
        return found;
    }

    // Answers from the memo if this character was already read from the same state, and otherwise
    // reads it and stores the outcome. Both ways must leave the state, the unit, the flag and the
    // counter alike, or the second pass over a row would differ from the first.
    bool DecodeCharacter(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool*, bool* moduleComputed,
                         int* counter, OnedUnit& unit, OnedUnit&) const override {
        if (!ctx || !ctx->state) return false;
        // A row's start is chosen by reading on from its candidates and the row
        // is then read from the chosen one: the second read of a character is
        // the first one's result. Edge spans are not part of the key.
        const bool memoUsable = !edgeWidths && ctx->decoder && ctx->runs && ctx->descriptor &&
                                ctx->decoder->fragmentDecoder == this;
        if (memoUsable) {
            const CharacterMemoEntry* found = FindMemo(*ctx->decoder, ctx, w);
            if (found) {
                ReplayMemo(*found, ctx, moduleComputed, unit);
                // A replayed character counts like a freshly read one, so the caller's limit is
                // reached at the same place.
                if (found->decoded && counter) ++*counter;
                return found->decoded;
            }
        }
        // Widths and state are copied before the read because it receives both in changeable form,
        // and the memo key must be what the caller passed in.
        int widths[6];
        std::copy(w, w + 6, widths);
        const FragmentDecodeState before = *ctx->state;
        // A flag of its own shows whether this very read computed the module width; the caller's
        // may be null or already set by an earlier character.
        bool computed = false;
        const bool decoded = DecodeCharacterFresh(ctx, edgeWidths, w, &computed, unit);
        if (computed && moduleComputed) *moduleComputed = true;
        // An entry is stored only while the memo still belongs to this row. Once it is full, later
        // characters are read normally and not kept; nothing is evicted.
        if (memoUsable && ctx->decoder->characterMemoRow == ctx->runs &&
            ctx->decoder->characterMemo.size() < kMemoEntries) {
            std::vector<CharacterMemoEntry>& memo = ctx->decoder->characterMemo;
            memo.emplace_back();
            CharacterMemoEntry& e = memo.back();
            std::copy(widths, widths + 6, e.widths);
            e.patterns = ctx->descriptor->patterns;
            e.before = before;
            // Stored for failed reads too, since a failed read may also have changed the state and
            // its replay must do the same.
            e.after = *ctx->state;
            e.decoded = decoded;
            e.moduleComputed = computed;
            e.score = unit.score;
            e.kind = unit.kind;
            // A replay reads the candidates of a read that decoded, and of
            // those only the present ones (the new entry's are empty).
            if (decoded)
                for (int k = 0; k < 3; ++k)
                    if (unit.candidates[k].score > 0) e.candidates[k] = unit.candidates[k];
        }
        if (decoded && counter) ++*counter;  // characters read, against the caller's limit
        return decoded;
    }

    // The read itself: order the three bars and three spaces by width, settle the module width
    // over 11 modules, and let the hint narrow down the rows.
    bool DecodeCharacterFresh(FragmentDecodeContext* ctx, const int* edgeWidths, int* w, bool* moduleComputed,
                              OnedUnit& unit) const {
        int order[6];
        OrderElementsByWidth(w, 3, 3, order);
        FragmentDecodeState& st = *ctx->state;
        const int m = CharacterModuleWidth(st, w, 6, 11, moduleComputed);
        // Hint divides by m, so a width of zero has to stop here.
        if (m <= 0) return false;
        if (!DecodeCharacterByTable(ctx, edgeWidths, w, 6, unit, order, Hint(w, m))) return false;
        // Candidates are filled from the front, so the first with score 0 ends the list. The
        // module width is taken from the state as it stands after the table decode.
        for (OnedPattern& c : unit.candidates) {
            if (c.score == 0) break;
            c.moduleWidth = st.moduleWidth;
        }
        return true;
    }

    static constexpr size_t kMemoEntries = 48;  // a row of 40 characters read twice, with room to spare

    // Decides whether a stored read may stand in for a new one. A field missing here would let a
    // result from a different state be replayed.
    static bool SameState(const FragmentDecodeState& a, const FragmentDecodeState& b) {
        // The assertion sees only the size of the struct, so a field exchanged for another of
        // equal size has to be carried over to the comparison by hand.
        static_assert(sizeof(FragmentDecodeState) == 72, "a new state field belongs in this comparison");
        // The narrow and wide widths are read by two-width matching alone.
        const bool widthsMatter = a.twoWidthMode == 1 || b.twoWidthMode == 1;
        return a.twoWidthMode == b.twoWidthMode && a.format == b.format && a.decodeMode == b.decodeMode &&
               a.localModuleWidth == b.localModuleWidth && a.moduleWidth == b.moduleWidth &&
               a.charWidthTenths == b.charWidthTenths &&
               (!widthsMatter || (a.narrowWidth == b.narrowWidth && a.wideWidth == b.wideWidth)) &&
               a.spaceAdjust == b.spaceAdjust && a.barAdjust == b.barAdjust && a.unitsPerSample == b.unitsPerSample &&
               a.forwardGrowth == b.forwardGrowth && a.backwardGrowth == b.backwardGrowth &&
               a.normalisedWidths == b.normalisedWidths && a.allowOneSmallMiss == b.allowOneSmallMiss &&
               a.leftHalfSet == b.leftHalfSet && a.edgesReversed == b.edgesReversed && a.relaxOnce == b.relaxOnce;
    }

    // The entry read with these widths and this state on the context's row, or null.
    static const CharacterMemoEntry* FindMemo(QTXOnedDecoderBase& dec, const FragmentDecodeContext* ctx,
                                              const int* w) {
        std::vector<CharacterMemoEntry>& memo = dec.characterMemo;
        // A row is recognised by the address of its runs. Another address empties the memo, as
        // results from one row mean nothing on the next.
        if (dec.characterMemoRow != ctx->runs) {
            memo.clear();
            // Together with the size limit in DecodeCharacter this keeps the vector from moving
            // its entries while a row is being read.
            memo.reserve(kMemoEntries);
            dec.characterMemoRow = ctx->runs;
            dec.characterMemoNext = 0;
        }
        // From the entry after the last one found, round to it: two plain
        // ranges instead of a remainder per step.
        const size_t n = memo.size();
        // After a hit on the last entry the stored position equals n, and the remainder takes it
        // back to 0. An empty memo must not reach the division.
        const size_t next = n > 0 ? dec.characterMemoNext % n : 0;
        const int32_t* patterns = ctx->descriptor->patterns;
        const FragmentDecodeState& state = *ctx->state;
        auto search = [&](size_t from, size_t to) -> const CharacterMemoEntry* {
            for (size_t at = from; at < to; ++at) {
                const CharacterMemoEntry& e = memo[at];
                // The first width is compared alone, which dismisses most entries before the
                // longer comparison.
                if (e.widths[0] != w[0] || !std::equal(w + 1, w + 6, e.widths + 1)) continue;
                // The address of the pattern table stands for the descriptor the entry was read
                // with.
                if (e.patterns != patterns || !SameState(e.before, state)) continue;
                // A second pass meets the characters in the same order as the first, so the entry
                // after this one is the likeliest next hit.
                dec.characterMemoNext = at + 1;
                return &e;
            }
            return nullptr;
        };
        // The two ranges together visit each entry at most once.
        const CharacterMemoEntry* found = search(next, n);
        return found ? found : search(0, next);
    }

    // What the read of the entry did to the unit, the state and the flag.
    static void ReplayMemo(const CharacterMemoEntry& e, FragmentDecodeContext* ctx, bool* moduleComputed,
                           OnedUnit& unit) {
        FragmentDecodeState& st = *ctx->state;
        // Outside two-width mode SameState accepts entries whose narrow and wide widths differ
        // from the caller's, so the caller's own are put back after the state is overwritten.
        const int narrow = st.narrowWidth, wide = st.wideWidth;
        st = e.after;
        st.narrowWidth = narrow;
        st.wideWidth = wide;
        if (e.moduleComputed && moduleComputed) *moduleComputed = true;
        if (!e.decoded) return;  // a failed read leaves the unit as it was
        unit.score = e.score;
        unit.kind = e.kind;
        // One blank shared by all replays, used to wipe slots.
        static const OnedPattern kNoCandidate;
        for (int k = 0; k < 3; ++k) {
            // A stored candidate replaces the slot, and a leftover from an earlier read is wiped.
            // A slot with score 0 and value -1 is blank already and is spared the copy.
            if (e.candidates[k].score > 0) unit.candidates[k] = e.candidates[k];
            else if (unit.candidates[k].score != 0 || unit.candidates[k].value != -1) unit.candidates[k] = kNoCandidate;
        }
    }

    // Looks up the bucket for the hint and matches its members. If few match and the best fits
    // poorly, all 103 values are scored for close rivals. The result is false only for a hint
    // outside the table; tryAll stays true when no candidate was found.
    bool DecodeCharacterByPattern(FragmentDecodeContext* ctx, std::vector<OnedPattern>& out,
                                  std::vector<OnedPattern>& scratch, OnedPattern&, int* w,
                                  const int* edgeWidths, int count, const int* order, int hint,
                                  bool* tryAll) const override {
        const Code128Tables& t = Tables();
        const int c = CompressHint(hint);
        // Passing 298 takes bit 8 and bit 6 together, which exact widths reach only with a first
        // bar of five modules. No character has one, and the index would lie outside hintToBucket.
        if (c > 298) return false;
        const int b = t.hintToBucket[c];
        *tryAll = true;
        // No value has such a hint, so no row is tried and tryAll tells the caller so.
        if (b == -1) return true;
        const bool strict = ctx->state && ctx->state->moduleWidth < 3;
        for (int i = 1; i <= t.bucketValues[b][0]; ++i) {
            const int v = t.bucketValues[b][i];
            // Compressing puts neighbouring bins into one bucket; the full hint separates them
            // again, so only values with exactly this shape are matched.
            if (t.bucketHints[b][i] != hint) continue;
            if (ViolatesRankConstraints(t.rank[v], order, kPatterns[v], strict)) continue;
            if (MatchCharacterRow(ctx, w, edgeWidths, count, kPatterns[v], 6, v, scratch, out)) *tryAll = false;
        }
        FragmentDecodeState* st = ctx->state;
        // The search for rivals needs a match to compare with, and is skipped when the state uses
        // a local module width or three candidates are already there.
        if (st && !st->localModuleWidth && !out.empty()) {
            SortPatternsByScore(out);
            if (out.size() < 3) {
                // The best's fields read once the list grows are kept by value
                // (a push may move the list); its widths are read before any push.
                const OnedPattern& best = out[0];
                const int bestScore = best.score, bestFirstRun = best.firstRun, bestLastRun = best.lastRun;
                const int mw = st->moduleWidth;
                bool discrepancy = false;
                for (int i = 0; i <= count - 3; ++i) {
                    // Compares sums of two neighbouring elements, four of them for six elements.
                    // At module width 10, a pair of 3 modules should measure 30; 36 is off by 6,
                    // more than half a module, and opens the wider search.
                    const int d = std::abs((w[i] + w[i + 1]) - (best.moduleWidths[i] + best.moduleWidths[i + 1]) * mw);
                    if (d > 0.5f * mw) {
                        discrepancy = true;
                        break;
                    }
                }
                if (discrepancy) {
                    int copy[6];
                    EdgePairMatcher matcher(ctx, w, count, true);
                    int scores[103];
                    matcher.ScoreRows(kPatterns[0], 103, 6, scores);
                    for (int v = 0; v < 103; ++v) {
                        bool present = false;
                        // The rows matched above are in out already and must not be listed twice.
                        for (const OnedPattern& p : out) present |= p.value == v;
                        if (present) continue;
                        const int score = std::min(100, scores[v]);
                        // A rival has to score above four fifths of the best: against 90, 72 is
                        // dropped and 73 stays.
                        if (score <= 0.8f * bestScore) continue;
                        // A new copy for each value keeps whatever the matching does to the widths
                        // away from w and from the next value.
                        std::copy(w, w + 6, copy);
                        if (MatchElementsToPattern(ctx, copy, count, kPatterns[v]) <= 0) continue;
                        OnedPattern p;
                        std::copy(kPatterns[v], kPatterns[v] + 6, p.moduleWidths);
                        p.score = p.rawScore = score;
                        p.elementCount = count;
                        // The rival is another reading of the same runs, so it takes over the best
                        // match's position.
                        p.firstRun = bestFirstRun;
                        p.lastRun = bestLastRun;
                        p.value = v;
                        out.push_back(p);
                    }
                }
            }
        }
        if (!out.empty()) *tryAll = false;
        return true;
    }

    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool) const override { out = Tables().descriptor; }

    // Adds values whose widths lie within one module of the measured ones in total, then rescores
    // the whole list, including entries that were there before the call.
    void EnumerateAlternativeCharacters(std::vector<OnedPattern>& out, FragmentDecodeContext* ctx, const int* w,
                                        int n, int defaultScore, const int excluded[3], const float pairSpans[5],
                                        bool) const override {
        if (!ctx || !ctx->state || n < 6) return;
        const int m = ctx->state->moduleWidth;
        if (m <= 0) return;
        for (int v = 0; v < 103; ++v) {
            if (v == excluded[0] || v == excluded[1] || v == excluded[2]) continue;
            const int* p = kPatterns[v];
            int total = 0, prevE = 0;
            bool rejected = false;
            for (int k = 0; k < 6 && !rejected; ++k) {
                int e = w[k] - m * p[k];
                // An element two modules or more away rules the value out at once.
                if (std::abs(e) >= 2 * m) {
                    rejected = true;
                    break;
                }
                // Opposite errors on neighbours mean that the edge between them moved, so the
                // shift is counted once. At m = 10, widths 24 and 6 against 2 and 1 modules give
                // errors 4 and -4, and the total grows by 4 instead of 8.
                if (k > 0 && prevE != 0 && e == -prevE) {
                    if (std::abs(p[k] - p[k - 1]) == 2) {
                        rejected = true;
                        break;
                    }
                    // The true error is remembered before e is zeroed, so the next element can
                    // still be compared with it.
                    prevE = e;
                    e = 0;
                } else {
                    prevE = e;
                }
                total += std::abs(e);
                if (total > m) rejected = true;
            }
            if (rejected) continue;
            OnedPattern pat;
            pat.elementCount = 6;
            pat.value = v;
            std::copy(p, p + 6, pat.moduleWidths);
            // New entries inherit score and position from the first in the list. If the list was
            // empty, the first one added gets the default score, or 50, and those after it inherit
            // that.
            if (!out.empty()) {
                pat.firstRun = out[0].firstRun;
                pat.lastRun = out[0].lastRun;
                pat.score = out[0].score;
                pat.rawScore = out[0].rawScore;
            } else {
                pat.score = pat.rawScore = defaultScore != 0 ? defaultScore : 50;
            }
            out.push_back(pat);
        }
        for (OnedPattern& pat : out) {
            const int* p = pat.moduleWidths;
            for (int k = 0; k + 1 < n && k + 1 < 6; ++k) {
                const bool aExact = w[k] == 10 * p[k], bExact = w[k + 1] == 10 * p[k + 1];
                if (aExact == bExact) continue;
                const int o = aExact ? k + 1 : k;
                if ((p[o] == 1 && w[o] == 2 * m) || (p[o] == 2 && w[o] == m)) {
                    pat.score -= 2;
                    pat.rawScore -= 2;
                    break;
                }
            }
            // Adds up how far the five neighbouring pairs differ from the measured spans, in
            // modules. Agreement falls evenly to nothing at 6: a score of 80 with a difference of
            // 1.5 has agreement 60 and ends at 70.
            float s = 0.0f;
            for (int k = 0; k < 5; ++k) s += std::fabs(p[k] + p[k + 1] - pairSpans[k]);
            const float agreement = s > 6.0f ? 0.0f : pat.score * (1.0f - s / 6.0f);
            pat.score = pat.rawScore = static_cast<int>(0.5f * pat.score + 0.5f * agreement);
        }
    }

    // Turns a value into text or a control code, depending on the code set. Control codes are 0
    // for FNC1, 1 for FNC2, 2 for FNC3, 3 and 4 for FNC4 in sets A and B, 5 for Shift, and 6, 7
    // and 8 for a change to A, B and C. A negative value or unknown code set changes nothing.
    void CharacterIndexToText(OnedPattern& pattern, int codeSet, int upper, int) const override {
        const int v = pattern.value;
        if (v < 0) return;
        // One character: the second stays empty, which also tells a line feed from no text.
        auto setText = [&](int ch) {
            pattern.text[0] = static_cast<char>(ch);
            pattern.text[1] = 0;
        };
        if (codeSet == kCodeC) {
            if (v <= 99) {
                // Set C packs two digits into one value, with the leading zero kept: 7 becomes
                // "07".
                pattern.text[0] = static_cast<char>('0' + v / 10);
                pattern.text[1] = static_cast<char>('0' + v % 10);
            } else if (v == 100) {
                pattern.controlCode = 7;
            } else if (v == 101) {
                pattern.controlCode = 6;
            } else {
                pattern.controlCode = 0;
            }
        } else if (codeSet == kCodeB) {
            // Indexed by value - 96. Value 100 is FNC4 in this set and 101 changes to A; in set A
            // below, the two roles are exchanged.
            static const int kControl[7] = {2, 1, 5, 8, 4, 6, 0};
            // Upper adds 128: value 33 is "A" (65), or 193 after FNC4.
            if (v <= 95) setText(upper ? v + 160 : v + 32);
            else pattern.controlCode = kControl[v - 96];
        } else if (codeSet == kCodeA) {
            static const int kControl[7] = {2, 1, 5, 8, 7, 3, 0};
            if (v <= 63) setText(upper ? v + 160 : v + 32);
            else if (v <= 95) setText(upper ? v + 64 : v - 64);
            else pattern.controlCode = kControl[v - 96];
        }
    }

    // Walks the units between start and stop, carrying the code set, a pending Shift and the FNC4
    // state along, and sums the weighted values on the way. The text counts only if the check
    // character agrees; the confidence is worked out after that.
    bool BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw, const std::vector<int>* choices,
                   std::vector<int>& moduleCounts, bool* endsWithCodeSetChange, int* confidence,
                   int* average) const override {
        text.clear();
        raw.clear();
        moduleCounts.clear();
        const std::vector<int32_t>& seq = dec.unitSequence;
        const int n = static_cast<int>(seq.size());
        if (n < 3) return false;  // nothing between start and stop
        const OnedUnit& start = dec.Unit(seq.front());
        const OnedUnit& stop = dec.Unit(seq.back());
        int conf = std::min(start.candidates[0].score, stop.candidates[0].score);
        // Six counts for the start and for each character and seven for the stop: 6 * (n - 1) + 7
        // = 6 * n + 1.
        moduleCounts.reserve(static_cast<size_t>(6 * n + 1));
        for (int i = 0; i < 6; ++i) moduleCounts.push_back(start.candidates[0].moduleWidths[i]);
        if (start.kind != kUnitStart) return false;
        const int startRow = start.candidates[0].value;
        int codeSet = startRow == 3 ? kCodeA : startRow == 4 ? kCodeB : startRow == 5 ? kCodeC : -1;
        int shiftReturn = 0;  // code set to go back to after a shifted character
        bool gs1 = false, pendingFnc4 = false, latch = false;
        int sum = 0, scoreSum = 0, low71 = 0, low36 = 0, checkValue = -1;
        size_t next = 0;
        OnedPattern cand;  // the chosen candidate's value and its text; the rest read in place
        for (int j = 1; j <= n - 2; ++j) {
            const OnedUnit& u = dec.Unit(seq[j]);
            const int count = u.CandidateCount() + u.PairCandidateCount();
            if (count == 0) return false;
            // next moves through choices across the whole loop, so units have to be visited in
            // order.
            const OnedPattern& chosen = ChooseCandidate(u, count, choices, &next);
            cand.value = chosen.value;
            cand.score = chosen.score;
            conf = std::min(conf, cand.score);
            scoreSum += cand.score;
            if (cand.score < 71) ++low71;
            if (cand.score < 36) ++low36;
            for (int i = 0; i < 6; ++i) moduleCounts.push_back(chosen.moduleWidths[i]);
            // The check character counts toward scores and module counts but stays out of the sum
            // it is compared with.
            const bool check = j == n - 2;
            if (check) {
                checkValue = cand.value;
                continue;  // the check character never adds text
            }
            // Taken before a Shift is undone: the character after Shift is read in the shifted
            // set, while codeSet already returns to the earlier one for the character that
            // follows.
            const int usedSet = codeSet;
            if (shiftReturn) codeSet = shiftReturn, shiftReturn = 0;
            // A line feed in both places and control code 9 mean that nothing has been set yet;
            // CharacterIndexToText overwrites one or the other.
            cand.text[0] = cand.text[1] = '\n';
            cand.controlCode = 9;
            // A single FNC4 reverses the latch for one character: it gives an upper character
            // normally and a lower one while the latch is on.
            CharacterIndexToText(cand, usedSet, (pendingFnc4 != latch) ? 1 : 0, 0);
            const int f = cand.controlCode;
            if (f == 9 && cand.HasText()) {
                text.push_back(cand.text[0]);
                raw.push_back(cand.text[0]);
                if (usedSet == kCodeC && cand.text[1] != '\n') {
                    text.push_back(cand.text[1]);
                    raw.push_back(cand.text[1]);
                }
            }
            // FNC1 directly after the start marks the symbol as GS1. From then on each FNC1, this
            // first one included, adds a separator; in other symbols it adds nothing.
            if (j == 1 && f == 0) gs1 = true;
            if (gs1 && f == 0) {
                text += "{GS}";
                raw.push_back(29);
            }
            if (f == 5) {
                shiftReturn = usedSet;
                codeSet = usedSet == kCodeA ? kCodeB : kCodeA;
            } else if (f == 6 || f == 7 || f == 8) {
                codeSet = f == 6 ? kCodeA : f == 7 ? kCodeB : kCodeC;
                // Position n - 3 is the last one before the check character, so the code set
                // change has no character left to act on.
                if (j == n - 3 && endsWithCodeSetChange) *endsWithCodeSetChange = true;
            }
            // Two FNC4 in a row switch the latch; a lone one waits for the next value below 96. A
            // Shift in between is value 98, so it doesn't use up the FNC4.
            if (f == 3 || f == 4) {
                if (pendingFnc4) {
                    latch = !latch;
                    pendingFnc4 = false;
                } else {
                    pendingFnc4 = true;
                }
            } else if (cand.value < 96) {
                pendingFnc4 = false;
            }
            sum += cand.value * j;
        }
        // Start rows 3 to 5 stand for values 103 to 105, with weight 1 like the first character.
        // Start B followed by "A" gives 104 + 33 = 137, so the check value must be 34.
        sum += startRow + 100;
        if (checkValue < 0 || sum % 103 != checkValue) {
            moduleCounts.clear();
            return false;
        }
        const OnedPattern& checkCand = dec.Unit(seq[n - 2]).candidates[0];
        // Up to ten units, the check character's score raises the factor, by at most half: a score
        // of 80 gives 1.4.
        dec.confidenceFactor = n <= 10 ? 1.0f + 0.5f * (checkCand.score / 100.0f) : 1.0f;
        for (int i = 0; i < 7; ++i) moduleCounts.push_back(stop.candidates[0].moduleWidths[i]);
        const int avg = scoreSum / (n - 2);
        int c;
        // From 15 units on, the lowest score stands by itself. Shorter symbols blend it with the
        // average, and gain 20 if at most one character is below 36, at least one reaches 71 and
        // the lowest is 11 or more: average 80 and lowest 65 give 89.
        if (n >= 15) c = conf;
        else if (low36 >= 2) c = static_cast<int>(0.7 * conf + 0.3 * avg);
        else if (low71 < n - 2 && conf >= 11) c = static_cast<int>(0.3 * avg + 0.7 * conf + 20);
        else c = static_cast<int>(0.7 * conf + 0.3 * avg);
        // Takes off up to 40 percent according to the share of characters below 71. With 2 of them
        // and n = 9, 89 loses a tenth and ends at 80.
        c = static_cast<int>(c - 0.4f * c * (static_cast<float>(low71) / static_cast<float>(n - 1)));
        if (confidence) *confidence = c;
        if (average) *average = avg;
        // FNC4 characters are ISO-8859-1; the raw text keeps their bytes.
        text = zxing::common::ToUtf8(text, "ISO8859_1");
        return !text.empty();
    }

    // The sum has to arrive complete, with the start value included; only the remainder is taken
    // here.
    bool VerifyCheckDigits(QTXOnedDecoderBase& dec, const std::string&, int sum) const override {
        const std::vector<int32_t>& seq = dec.unitSequence;
        if (seq.size() < 2) return false;
        return sum % 103 == dec.Unit(seq[seq.size() - 2]).candidates[0].value;
    }

    // The backward search asks for row 3. Going forward the request is left alone, since
    // MatchStartStopPattern sets the start rows itself.
    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern& request, bool forward) const override {
        if (!forward) request.value = 3;
    }
};

}  // namespace

const QTXIFragmentDecoder& Code128FragmentDecoder() {
    static const QTXCode128FragmentDecoder* instance = new QTXCode128FragmentDecoder();
    return *instance;
}

// Rows are stored in order of value, so the index of a matching row is the character's value.
int FindCode128PatternIndex(const int* m) { return FindExactRow(&kPatterns[0][0], 103, 6, m); }

// Identifies a character from four sums of neighbouring elements. Each sum joins a bar and a
// space, so bars that grew evenly at the cost of the spaces leave it unchanged. Returns -1 when
// the widths fit no value clearly.
int SimilarEdgeCode128Character(const int* w) {
    long total = 0;
    for (int i = 0; i < 6; ++i) {
        if (w[i] < 0) return -1;
        total += w[i];
    }
    // The total is the divisor below, so an all-zero character has to leave here.
    if (total <= 0) return -1;
    int e[4];
    for (int i = 0; i < 4; ++i) {
        const long t = static_cast<long>(w[i]) + w[i + 1];
        // 11 * t / T rounded; exactly halfway tells neither.
        if ((22 * t + total) % (2 * total) == 0) return -1;
        // Rounds to the nearest module in whole numbers. With a total of 110, a sum of 34 gives
        // 858 / 220 = 3; a sum of 35 is exactly halfway and was refused above.
        const long m = (22 * t + total) / (2 * total);
        // Two neighbouring elements span at least 1 + 1 and at most 4 + 3 modules in the table.
        if (m < 2 || m > 7) return -1;
        e[i] = static_cast<int>(m);
    }
    // No two values share their four distances.
    for (int v = 0; v < 103; ++v) {
        const int32_t* p = kPatterns[v];
        if (p[0] + p[1] == e[0] && p[1] + p[2] == e[1] && p[2] + p[3] == e[2] && p[3] + p[4] == e[3]) return v;
    }
    // Each sum was plausible by itself, but no value has this combination.
    return -1;
}

}  // namespace qtx
}  // namespace velorin
