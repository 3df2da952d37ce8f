/*
 * Finds the start and stop patterns of a 1D symbol in a row of runs and turns a decoded unit
 * sequence into text, module counts and a confidence. DecodeFragment matches patterns through
 * MatchStartStopPattern, while FindGuardPatterns scores short windows of equal elements through
 * ScoreGuardWindows and stores them with AddGuardUnit. Both put units into the decoder and hand
 * back their ids, so later steps reach them through the decoder's unit sequence. BuildText and
 * BuildCheckedText walk that sequence, which must begin with the start unit and end with the stop
 * unit. FragmentDecoderForFormat picks the decoder object for a format.
 */
#include "oned/FragmentDecoder.h"

#include <algorithm>
#include <cmath>

#include "databar/DataBarExpanded.h"
#include "databar/DataBarLimited.h"
#include "oned/ElementMatching.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

bool IsTwoWidth(int64_t format) { return (format & kTwoWidthMask) != 0; }

}  // namespace

// Reports the ids of the start units (forward) or stop units found between firstRun and lastRun.
// The range is trimmed to its outer bars, the widths are corrected for bar growth, and the matches
// on those widths are mapped back to run indices of the row. The shared state's format,
// localModuleWidth and unitsPerSample are overwritten on the way, even when nothing is found.
bool QTXIFragmentDecoder::DecodeFragment(FragmentDecodeContext* ctx, int firstRun, int lastRun,
                                         std::vector<int>& outIds, std::vector<int>& /*outStopIds*/, bool forward,
                                         bool edgesReversed) const {
    if (!ctx || !ctx->runs || !ctx->descriptor || !ctx->state || !ctx->decoder) return false;
    const std::vector<ProbeLineRun>& runs = *ctx->runs;
    const int runCount = static_cast<int>(runs.size());
    if (firstRun < 0 || firstRun >= runCount || lastRun >= runCount || lastRun <= 0) return false;
    int s = firstRun;
    while (s <= lastRun && runs[s].colour != 0) ++s;
    int e = lastRun;
    while (e >= 1 && runs[e].colour != 0) --e;
    if (s > lastRun || e < 1 || e < s) return false;
    // n is the distance between the outer bars, not the number of runs: s = 4 and e = 10 give 6
    // edge spans but 7 runs. That is why the width loop below runs to n inclusive and its buffers
    // hold n + 1 values.
    const int n = e - s;
    QTXOnedDecoderBase& dec = *ctx->decoder;
    FragmentDecodeState& st = *ctx->state;
    st.format = dec.formatBits;
    st.localModuleWidth = true;
    st.unitsPerSample = 0;
    // The first run with a non-zero length supplies the scale between samples and width units;
    // skipping zero lengths avoids a division by zero. The scale stays 0 if there is none, and the
    // growth correction is then 0 too.
    for (int r = s; r <= e; ++r)
        if (runs[r].length != 0) {
            st.unitsPerSample = runs[r].width / runs[r].length;
            break;
        }
    if (IsTwoWidth(st.format)) {
        // -1 in either width stops the search, whereas a narrow width of 0 passes: it marks a row
        // read without measured widths.
        if (st.narrowWidth == -1 || st.wideWidth == -1) return false;
        st.twoWidthMode = 1;
    }

    if (dec.retryPass) {
        OnedSymbologyDescriptor primary;
        GetSymbologyDescriptor(primary, false);
        // The context is copied because primary lives on this stack frame: storing its address in
        // the caller's context would leave a dangling pointer. The copy still points to the same
        // state and decoder, so units and state changes reach the caller.
        FragmentDecodeContext local = *ctx;
        local.descriptor = &primary;
        std::vector<int> produced;
        const bool ok = DecodeContinuousCharacters(this, &local, edgesReversed, firstRun, lastRun, produced,
                                                   forward ? 1 : -1, 1, false);
        if (ok && !produced.empty()) {
            // The unit was produced as a character, so it is relabelled as a start or stop.
            // Further produced units are not reported, and an empty result can still return true
            // with outIds unchanged.
            dec.Unit(produced[0]).kind = forward ? kUnitStart : kUnitStop;
            outIds.push_back(produced[0]);
        }
        return ok;
    }

    std::vector<int>& edgeWidths = dec.scratchInts[0];
    std::vector<int>& kept = dec.scratchInts[1];
    std::vector<int>& keptPos = dec.scratchInts[2];
    edgeWidths.clear();
    if (ctx->HasEdges()) {
        const std::vector<SubpixelEdge>& edges = *ctx->edges;
        const int N = static_cast<int>(edges.size());
        edgeWidths.resize(static_cast<size_t>(n));
        int* spans = edgeWidths.data();
        for (int i = 0; i < n; ++i) {
            float span = 0.0f;
            if (!edgesReversed) {
                if (s + i + 1 < N) span = edges[s + i + 1].end - edges[s + i].start;
            } else if (N - 2 - s - i >= 0) {
                // With reversed edges the list is read from its far end. For N = 20, s = 2 and i =
                // 0 the span runs from the start of edge 16 to the end of edge 17. Spans that
                // would leave the list stay 0.
                span = edges[N - 1 - s - i].end - edges[N - 2 - s - i].start;
            }
            spans[i] = static_cast<int>(10.0f * span);
        }
    }
    const float growth = forward ? st.forwardGrowth : st.backwardGrowth;
    // Growth is given in samples and converted to width units, truncated toward zero. With 10
    // units per sample and a growth of 0.25 the correction is 2: a bar of 30 becomes 32 and a
    // space of 30 becomes 28.
    const int corr = static_cast<int>(st.unitsPerSample * growth);
    // Written through pointers (one pass over the whole end range), trimmed after.
    kept.resize(static_cast<size_t>(n) + 1);
    // Holds, for each kept width, its offset from s. Dropped runs make positions in kept differ
    // from positions on the row, so matches need this table to find their runs again.
    keptPos.resize(static_cast<size_t>(n) + 1);
    int* keptW = kept.data();
    int* keptAt = keptPos.data();
    int m = 0;
    for (int i = 0; i <= n; ++i) {
        const ProbeLineRun& r = runs[s + i];
        const int w = r.colour == 0 ? r.width + corr : (r.colour == 255 ? r.width - corr : 0);
        // A run corrected down to nothing, or of a colour other than 0 and 255, is left out, which
        // closes up its neighbours in kept.
        if (w < 1) continue;
        keptW[m] = w;
        keptAt[m++] = i;
    }
    kept.resize(static_cast<size_t>(m));
    keptPos.resize(static_cast<size_t>(m));
    if (m == 0) return false;

    OnedPattern request;
    request.reference = forward ? GuardPatternTable::kStart[0] : GuardPatternTable::kStop[0];
    // Sets up the request before matching; MatchStartStopPattern then takes the template from
    // request.value or from the configured end patterns, replacing the reference set above.
    SelectStartStopPattern(ctx, request, forward);
    std::vector<OnedPattern>& found = dec.scratchPatterns[2];
    found.clear();
    if (!MatchStartStopPattern(ctx, kept.data(), edgeWidths.empty() ? nullptr : edgeWidths.data(), m,
                               forward ? 0 : m - 1, request, found, forward ? 1 : -1, forward))
        return false;
    const bool interSpace = (st.format & kInterCharacterSpaceMask) != 0;
    bool made = false;
    for (const OnedPattern& cand : found) {
        int lastKept = cand.lastRun;
        // A start character in these formats is followed by a separating space that belongs to its
        // unit, so the unit ends one kept run after the pattern. Stop units need no such
        // extension.
        if (interSpace && forward) ++lastKept;
        if (cand.firstRun < 0 || cand.lastRun >= m) continue;
        int lastRunOfUnit;
        if (lastKept < m) {
            lastRunOfUnit = s + keptPos[lastKept];
        } else if (interSpace && forward && lastKept == m && e + 1 < runCount && runs[e + 1].colour == 255) {
            // The space after a start character that ends the searched range lies just beyond it.
            lastRunOfUnit = e + 1;
        } else {
            continue;
        }
        // Match positions become row positions here: with s = 4 and kept offsets 0, 1, 3, a match
        // beginning at kept position 2 begins at run 7.
        const int firstRunOfUnit = s + keptPos[cand.firstRun];
        const int id = dec.AddOnedUnit();
        OnedUnit& u = dec.Unit(id);
        u.kind = forward ? kUnitStart : kUnitStop;
        u.firstRun = firstRunOfUnit;
        u.lastRun = lastRunOfUnit;
        u.score = cand.rawScore;
        // Copied once, straight into the unit, with its runs on the row.
        u.candidates[0] = cand;
        u.candidates[0].firstRun = firstRunOfUnit;
        u.candidates[0].lastRun = lastRunOfUnit;
        outIds.push_back(id);
        made = true;
    }
    return made;
}

// UPC-E ends in a guard of six elements; the other guards handled here have three. Windows must be
// scored and stored with the same count.
int GuardElementCount(const QTXOnedDecoderBase& decoder, bool forward) {
    return (decoder.formatBits == kUpcE && !forward) ? 6 : 3;
}

// Moves both ends inward in place until each lies on a bar. False for an invalid range or one
// without a bar; in the latter case the indices have already crossed and must not be used.
bool TrimToGuardBars(const std::vector<ProbeLineRun>& runs, int& firstRun, int& lastRun) {
    if (firstRun < 0 || lastRun >= static_cast<int>(runs.size()) || lastRun < firstRun) return false;
    // Guards end in bars: windows are counted from the range's outer bars.
    while (firstRun <= lastRun && runs[firstRun].colour != 0) ++firstRun;
    while (lastRun >= firstRun && runs[lastRun].colour != 0) --lastRun;
    return lastRun >= firstRun;
}

// Appends three values per accepted window: its first run, its score capped at 100 and a score
// weighted by distance from the searched end. Returns false, with out unchanged, when no window
// scores above 0. onlyFrom, if given, is indexed by run and must reach every window start; a zero
// entry skips that window.
bool ScoreGuardWindows(const std::vector<ProbeLineRun>& runs, const QTXOnedDecoderBase& decoder, int firstRun,
                       int lastRun, bool forward, std::vector<int>& out, const std::vector<int>* onlyFrom) {
    if (!TrimToGuardBars(runs, firstRun, lastRun)) return false;
    const int n = GuardElementCount(decoder, forward);
    static const int kOnes[6] = {1, 1, 1, 1, 1, 1};
    const int c = lastRun - firstRun + 1;
    bool found = false;
    int window[6];
    // Steps of two keep the outer element of each window on a bar. Forward windows are counted
    // from their first run, backward ones from their last, so a six-element stop window begins on
    // a space and ends on a bar. A range shorter than n gives no window.
    for (int k = 0; k <= c - n; k += 2) {
        const int from = forward ? firstRun + k : lastRun - k - n + 1;
        if (onlyFrom && !(*onlyFrom)[from]) continue;
        int sum = 0;
        for (int i = 0; i < n; ++i) {
            window[i] = runs[from + i].width;
            sum += window[i];
        }
        // Widths are normally scaled to 10 units per module. On the alternative image the module
        // width comes from the window itself: widths 33, 27 and 30 give 90 / 3 = 30.
        const int mw = decoder.useAlternativeImage ? sum / n : 10;
        int s = CalcPatternMatchScore(mw, window, n, kOnes, true, nullptr, nullptr, 0);
        if (s <= 0) continue;
        s = std::min(s, 100);
        out.push_back(from);
        out.push_back(s);
        // Windows farther from the searched end weigh less, but a tenth of the score is exempt
        // from the penalty. For s = 80, k = 4 and c = 20 the reduction is 16, so the result is 64
        // * 0.9 + 80 * 0.1 = 65.6, stored as 65.
        out.push_back(static_cast<int>((s - k * s / c) * 0.9f + s * 0.1f));
        found = true;
    }
    return found;
}

// window points at one triple written by ScoreGuardWindows, and elements must be the count it was
// scored with. The triple's start is already a row index, so no mapping is needed.
int AddGuardUnit(QTXOnedDecoderBase& decoder, const int* window, int elements, bool forward) {
    const int from = window[0], s = window[1];
    const int id = decoder.AddOnedUnit();
    OnedUnit& u = decoder.Unit(id);
    u.kind = forward ? kUnitStart : kUnitStop;
    u.firstRun = from;
    u.lastRun = from + elements - 1;
    u.score = s;
    // Filled in place: a new unit's candidates hold the empty pattern.
    OnedPattern& p = u.candidates[0];
    std::fill(p.moduleWidths, p.moduleWidths + elements, 1);
    p.rawScore = s;
    p.score = window[2];
    p.firstRun = from;
    p.lastRun = from + elements - 1;
    p.elementCount = elements;
    p.value = 0;
    return id;
}

bool QTXIFragmentDecoder::FindGuardPatterns(const std::vector<ProbeLineRun>& runs, QTXOnedDecoderBase* decoder,
                                            int firstRun, int lastRun, std::vector<int>& outIds, bool forward) const {
    if (!decoder) return false;
    std::vector<int> windows;
    if (!ScoreGuardWindows(runs, *decoder, firstRun, lastRun, forward, windows)) return false;
    const int n = GuardElementCount(*decoder, forward);
    for (size_t i = 0; i < windows.size(); i += 3) outIds.push_back(AddGuardUnit(*decoder, &windows[i], n, forward));
    return true;
}

bool QTXIFragmentDecoder::MatchStartStopPattern(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths,
                                                int count, int start, OnedPattern& request,
                                                std::vector<OnedPattern>& out, int direction, bool forward) const {
    const VLArray<int>* configured = forward ? ctx->headPattern : ctx->tailPattern;
    const bool anyConfigured = (ctx->headPattern && ctx->headPattern->Length() > 0) ||
                               (ctx->tailPattern && ctx->tailPattern->Length() > 0);
    if (ctx->useConfiguredEndPatterns && anyConfigured) {
        // Once either end has a configured pattern, an end without one fails instead of falling
        // back to the standard table. Patterns longer than kMaxPatternElements are refused as
        // well.
        if (!configured || configured->Length() <= 0 || configured->Length() > kMaxPatternElements) return false;
        request.reference = configured->Data();
        request.elementCount = configured->Length();
    } else {
        if (request.value < 0 || request.value > 10) return false;
        request.reference = forward ? GuardPatternTable::kStart[request.value] : GuardPatternTable::kStop[request.value];
        request.elementCount =
            forward ? GuardPatternTable::kStartCounts[request.value] : GuardPatternTable::kStopCounts[request.value];
    }
    return ScanElementGroups(ctx, widths, edgeWidths, count, start, request, out, 2, direction, true);
}

// Checks just the outer two units; the characters between them are not examined. A sequence of one
// unit fails because that unit cannot be both start and stop.
bool QTXIFragmentDecoder::IsUnitListComplete(const QTXOnedDecoderBase& decoder) const {
    const std::vector<int32_t>& seq = decoder.unitSequence;
    if (seq.empty()) return false;
    return decoder.Unit(seq.front()).kind == kUnitStart && decoder.Unit(seq.back()).kind == kUnitStop;
}

void QTXIFragmentDecoder::EnumerateAlternativeCharacters(std::vector<OnedPattern>&, FragmentDecodeContext*,
                                                         const int*, int, int, const int*, const float*,
                                                         bool) const {}

// Writes the last decimal digit of the value, so 13 gives '3'. A negative value leaves the text
// untouched.
void QTXIFragmentDecoder::CharacterIndexToText(OnedPattern& pattern, int, int, int) const {
    if (pattern.value >= 0) pattern.text[0] = static_cast<char>('0' + pattern.value % 10);
}

// Joins the chosen candidate of each character into text and lists the module widths from start to
// stop. A character without candidates ends the build at once, leaving the outputs partly filled,
// so callers must check the return value. confidence and average may be null and are written only
// after the check digits pass.
bool QTXIFragmentDecoder::BuildText(QTXOnedDecoderBase& dec, std::string& text, std::string& /*rawText*/,
                                    const std::vector<int>* choices, std::vector<int>& moduleCounts, bool*,
                                    int* confidence, int* average) const {
    const std::vector<int32_t>& seq = dec.unitSequence;
    text.clear();
    moduleCounts.clear();
    const int n = static_cast<int>(seq.size());
    if (n < 3) return false;  // no character unit: nothing to average
    const int64_t f = dec.formatBits;
    const OnedUnit& start = dec.Unit(seq.front());
    const OnedUnit& stop = dec.Unit(seq.back());
    const int startScore = start.candidates[0].score, stopScore = stop.candidates[0].score;
    int conf = std::min(startScore, stopScore);
    // Number of elements in the start pattern. Codabar also gets a 1 after the start and after
    // each character for the separating space.
    const int k = f == kCodabar ? 7 : (f == kItf ? 4 : 3);
    for (int i = 0; i < k; ++i) moduleCounts.push_back(start.candidates[0].moduleWidths[i]);
    if (f == kCodabar) moduleCounts.push_back(1);
    int sum = 0, low = 0;
    size_t next = 0;
    size_t pairBase = 0;
    for (int j = 1; j < n - 1; ++j) {
        const OnedUnit& u = dec.Unit(seq[j]);
        const int count = u.CandidateCount();
        if (count == 0) return false;
        const OnedPattern& c = ChooseCandidate(u, count, choices, &next);
        conf = std::min(conf, c.score);
        if (c.score < 50) ++low;
        if (f == kItf) {
            // Interleaved 2 of 5 carries one digit in five bars and the next in the spaces between
            // them. The first digit of a pair writes its widths with zeros as gaps, and the second
            // fills those gaps. After a four-element start the first digit takes slots 4, 6, 8, 10
            // and 12, the second 5, 7, 9, 11 and 13.
            if ((j - 1) % 2 == 0) {
                pairBase = moduleCounts.size();
                for (int e = 0; e < c.elementCount; ++e) {
                    moduleCounts.push_back(c.moduleWidths[e]);
                    moduleCounts.push_back(0);
                }
            } else {
                for (int e = 0; e < c.elementCount && pairBase + 2 * e + 1 < moduleCounts.size(); ++e)
                    moduleCounts[pairBase + 2 * e + 1] = c.moduleWidths[e];
            }
        } else {
            for (int e = 0; e < c.elementCount; ++e) moduleCounts.push_back(c.moduleWidths[e]);
            if (f == kCodabar) moduleCounts.push_back(1);
        }
        if (c.HasText()) text.push_back(c.text[0]);
        sum += c.score;
    }
    // Interleaved 2 of 5 holds its digits in pairs: an odd count lost half of a pair.
    if ((f == kItf && text.size() % 2 != 0) || !VerifyCheckDigits(dec, text, 0)) {
        moduleCounts.clear();
        return false;
    }
    const int chars = n - 2;
    const int avg = sum / chars;
    int v;
    // The weakest score dominates here and the guard scores count only through that minimum; the
    // other formats also weigh the mean of both guards.
    if (f == kItf || f == kIndustrial25)
        v = static_cast<int>(0.2 * avg + 0.8 * conf);
    else
        v = static_cast<int>(0.3 * ((startScore + stopScore) >> 1) + 0.3 * avg + 0.4 * conf);
    const float r = static_cast<float>(low) / static_cast<float>(chars);
    // Characters scoring below 50 cost up to half the confidence. Guards of 90 and 80 with
    // characters of 90, 80, 70 and 40 give an average of 70, a minimum of 40 and v = 62; one weak
    // character in four then takes off 7.75, leaving 54.
    conf = static_cast<int>(v - 0.5f * v * r);
    if (confidence) *confidence = conf;
    if (average) *average = avg;
    const int tail = f == kCodabar ? 7 : 3;
    for (int i = 0; i < tail; ++i) moduleCounts.push_back(stop.candidates[0].moduleWidths[i]);
    return !text.empty();
}

// Accepts any text, so with this version the check in BuildText and BuildCheckedText never rejects
// a symbol.
bool QTXIFragmentDecoder::VerifyCheckDigits(QTXOnedDecoderBase&, const std::string&, int) const { return true; }

// Variant of BuildText that leaves the final confidence to the caller: s receives the minimum,
// sum, low count and last score. The guard element counts are passed in, and no separators are put
// into moduleCounts. s is reset and confidenceFactor set only once the sequence is known to have a
// character unit.
bool QTXIFragmentDecoder::BuildCheckedText(QTXOnedDecoderBase& dec, std::string& text, std::string& raw,
                                           const std::vector<int>* choices, std::vector<int>& moduleCounts,
                                           int startElements, int stopElements, CheckedTextState& s) const {
    text.clear();
    raw.clear();
    moduleCounts.clear();
    const std::vector<int32_t>& seq = dec.unitSequence;
    const int n = static_cast<int>(seq.size());
    if (n < 3) return false;  // no character unit
    const OnedUnit& start = dec.Unit(seq.front());
    const OnedUnit& stop = dec.Unit(seq.back());
    s = CheckedTextState();
    s.confidence = std::min(start.candidates[0].score, stop.candidates[0].score);
    dec.confidenceFactor = 1.5f;
    for (int i = 0; i < startElements; ++i) moduleCounts.push_back(start.candidates[0].moduleWidths[i]);
    size_t next = 0;
    for (int j = 1; j <= n - 2; ++j) {
        const OnedUnit& u = dec.Unit(seq[j]);
        // A position without a candidate is skipped, not a reason to fail.
        if (u.candidates[0].score == 0) continue;
        const OnedPattern& c = ChooseCandidate(u, u.CandidateCount(), choices, &next);
        s.confidence = std::min(s.confidence, c.score);
        // A sum of 0 marks the first character counted, whose score starts the minimum;
        // s.confidence differs in that it also includes the guards.
        s.lowest = s.sum == 0 ? c.score : std::min(s.lowest, c.score);
        s.sum += c.score;
        if (c.score < 50) ++s.low;
        for (int e = 0; e < c.elementCount; ++e) moduleCounts.push_back(c.moduleWidths[e]);
        if (c.HasText()) text.push_back(c.text[0]);
        // Set only when the last position has a candidate; if that position was skipped, the value
        // from the reset remains.
        if (j == n - 2) s.lastScore = c.score;
    }
    if (s.confidence <= 14 || !VerifyCheckDigits(dec, text, 0)) {
        moduleCounts.clear();
        return false;
    }
    // The last character's score scales the factor: 100 gives 1.5 and 50 gives about 1.25. A
    // failed build leaves it at the 1.5 set above.
    dec.confidenceFactor = (0.33f * s.lastScore / 100.0f + 0.67f) * 1.5f;
    raw = text;
    for (int i = 0; i < stopElements; ++i) moduleCounts.push_back(stop.candidates[0].moduleWidths[i]);
    return true;
}

// Picks the runs in which to look for a start or stop pattern: about one d-th of the row, measured
// both by position and by number of runs, whichever reaches farther. Returns {-1, -1} for fewer
// than three runs, a non-positive d or indices outside the row.
std::pair<int, int> QTXIFragmentDecoder::GetEndSearchRange(const std::vector<ProbeLineRun>& runs, int first,
                                                           int last, bool fromStart, int64_t, int d) const {
    const int n = last - first + 1;
    if (n < 3 || d <= 0 || first < 0 || last >= static_cast<int>(runs.size())) return {-1, -1};
    // Run starts are compared on a scale of 0 to 10000. With d = 4 and 60 runs from run 0, r is
    // 2500 and q is 15: if run 20 is the first to start beyond 2500 the range is 0 to 20, if it is
    // run 10 the range is 0 to 15.
    const int r = static_cast<int>(std::lround(10000.0 / d));
    const int q = static_cast<int>(std::lround(static_cast<double>(n) / d));
    if (fromStart) {
        for (int i = first; i <= last; ++i)
            if (runs[i].start > r) return {first, std::max(i, first + q)};
        return {first, first + q};
    }
    for (int i = last; i >= first; --i)
        if (runs[i].start < 10000 - r) return {std::min(i, last - q), last};
    return {last - q, last};
}

// Rates how well the outermost runs of the row fit the format's start and stop patterns and stores
// the mean in region->endScore. Nothing is searched: the patterns must begin at the first run and
// end at the last. Formats without a branch below, and rows shorter than either pattern, leave
// endScore as it was.
void QTXIFragmentDecoder::ScoreStartStopPatterns(const std::vector<ProbeLineRun>& runs, OnedRegionRecord* region,
                                                 int64_t format, bool noGuards) const {
    if (!region || format == kDataBarLimited || noGuards) return;
    int startRow = -1, ns = 0, stopRow = -1, ne = 0;
    if (format == kCode39 || format == kCode39Extended || format == kCode39Group) {
        startRow = 7; ns = 9; stopRow = 5; ne = 9;
    } else if (format == kCode128) {
        startRow = 3; ns = 6; stopRow = 3; ne = 7;
    } else if (format == kCode93) {
        startRow = 2; ns = 6; stopRow = 2; ne = 7;
    } else if (format == kItf) {
        startRow = 6; ns = 4; stopRow = 4; ne = 3;
    } else if (format == kEan13 || format == kEan8 || format == kUpcA) {
        startRow = 0; ns = 3; stopRow = 0; ne = 3;
    } else if (format == kUpcE) {
        startRow = 1; ns = 3; stopRow = 1; ne = 6;
    } else if (format == kIndustrial25) {
        startRow = 8; ns = 3; stopRow = 6; ne = 3;
    } else if (format == kMsi) {
        startRow = 9; ns = 2; stopRow = 7; ne = 3;
    } else if (format == kCode11) {
        startRow = 10; ns = 5; stopRow = 8; ne = 5;
    } else {
        return;  // no guard rows: nothing to score
    }
    const int total = static_cast<int>(runs.size());
    if (total < ns || total < ne) return;
    int group[9];
    // The widths are copied for each call because the scorer may modify them. group has room for 9
    // elements, the longest pattern selected above.
    auto score = [&](const int* row, int from, int count) {
        for (int i = 0; i < count; ++i) group[i] = runs[from + i].width;
        return CalcPatternMatchScore(10, group, count, row, true, nullptr, nullptr, 0);
    };
    int startScore = 0;
    if (format == kCode128) {
        // Code 128 has three start characters, in rows 3 to 5; the best fit counts.
        for (int row = 3; row <= 5; ++row) startScore = std::max(startScore, score(GuardPatternTable::kStart[row], 0, ns));
    } else {
        startScore = score(GuardPatternTable::kStart[startRow], 0, ns);
    }
    const int stopScore = score(GuardPatternTable::kStop[stopRow], total - ne, ne);
    region->endScore = (startScore + stopScore) >> 1;
}

// Matches the whole value, not single bits: 1025 (1 + 1024) and 224 (32 + 64 + 128) are the
// combinations accepted, and any other mix gives nullptr, which callers must handle. The decoder
// returned is not the caller's to delete.
const QTXIFragmentDecoder* FragmentDecoderForFormat(int64_t format) {
    switch (format) {
        case 1:
        case 1024:
        case 1025: return &Code39FragmentDecoder();
        case 2: return &Code128FragmentDecoder();
        case 4: return &Code93FragmentDecoder();
        case 32:
        case 64:
        case 128:
        case 224:
        case 256: return &EanUpcFragmentDecoder();
        case 8: return &CodabarFragmentDecoder();
        case 16:
        case 512: return &ItfIndustrialFragmentDecoder();
        case 0x100000: return &MsiFragmentDecoder();
        case 0x200000: return &Code11FragmentDecoder();
        case 0x800:
        case 0x4000: return &DataBarOmnidirectionalFragmentDecoder();
        case 0x8000:
        case 0x10000: return &DataBarExpandedFragmentDecoder();
        case 0x20000: return &DataBarLimitedFragmentDecoder();
        default: return nullptr;
    }
}

}  // namespace qtx
}  // namespace velorin
