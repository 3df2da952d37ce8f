// Decoding of one scan line's runs as a code of one format.
#include <algorithm>
#include <cmath>
#include <utility>

#include "oned/ElementMatching.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

int CharactersPerHalf(int64_t format) {
    if (format == kEan13 || format == kUpcA || format == kUpcE) return 6;
    if (format == kEan8) return 4;
    return -1;
}

bool HasMiddleGuard(int64_t format) { return format == kEan13 || format == kUpcA || format == kEan8; }

// EAN/UPC units of one line in proportion, the module being a seventh of the mean character
// width (bar edge to bar edge, so bar growth does not move it): neighbouring characters within
// half of each other, guards of 3 modules no wider than 5 (the UPC-E stop guard's 6 no wider
// than 9), the middle guard's 5 no wider than 8. Uniform postal or text bars otherwise pass
// for guards at any spacing.
bool EanUpcUnitsInProportion(const QTXOnedDecoderBase& dec, const std::vector<ProbeLineRun>& runs) {
    const std::vector<int32_t>& seq = dec.unitSequence;
    const int n = static_cast<int>(runs.size());
    // Each unit's width and kind read once (a unit record is large and the units lie
    // apart): an EAN/UPC line holds at most 15 units (31 with an add-on).
    constexpr size_t kMaxUnits = 40;
    const size_t count = seq.size();
    if (count == 0 || count > kMaxUnits) return false;
    long widths[kMaxUnits];
    int kinds[kMaxUnits];
    long characters = 0;
    int characterCount = 0;
    const ProbeLineRun* run = runs.data();
    for (size_t i = 0; i < count; ++i) {
        const OnedUnit& u = dec.Unit(seq[i]);
        const int first = u.firstRun, last = u.lastRun;
        if (first < 0 || last >= n || first > last) return false;
        // A unit spans a few runs: a plain loop beats a vectorised one here.
        long w = run[first].width;
        for (int r = first + 1; r <= last; ++r) w += run[r].width;
        widths[i] = w;
        kinds[i] = u.kind;
        if (u.kind & 1) {
            if (w <= 0) return false;
            characters += w;
            ++characterCount;
        }
    }
    if (characterCount == 0) return false;
    const double module = static_cast<double>(characters) / (7.0 * characterCount);
    long previous = -1;
    for (size_t i = 0; i < count; ++i) {
        const long w = widths[i];
        const int kind = kinds[i];
        if (kind & 1) {
            if (previous > 0 && std::abs(w - previous) > 0.5 * std::min(w, previous)) return false;
            previous = w;
            continue;
        }
        previous = -1;
        int limit = 0;
        if (kind == kUnitStart) limit = 5;
        else if (kind == kUnitStop) limit = dec.formatBits == kUpcE ? 9 : 5;
        else if (kind == kUnitMiddleGuard) limit = 8;
        if (limit > 0 && w > limit * module) return false;
    }
    return true;
}

// Below about 1.6 px a module whole-pixel edges move the similar-edge distances by more than
// the half module they may be off, and that reading no longer holds.
constexpr float kSimilarEdgeLeastModulePixels = 1.6f;

// EAN/UPC characters of the line whose similar-edge reading differs from the value their
// widths matched, counted where the similar-edge values form a second text that passes the
// parity pattern and check digit: scratches along the bars can turn two digits into others
// that pass the check digit together, and the two texts cannot both be right. None are
// counted where the module (the mean character width over seven, in run units) is below
// leastModule.
int SimilarEdgeDisagreements(const QTXOnedDecoderBase& dec, const std::vector<ProbeLineRun>& runs, bool forward,
                             int barAdjust, int spaceAdjust, float leastModule) {
    const int n = static_cast<int>(runs.size());
    auto isCharacter = [n](const OnedUnit& u) {
        return (u.kind & 1) && u.lastRun - u.firstRun == 3 && u.firstRun >= 0 && u.lastRun < n;
    };
    long total = 0;
    int count = 0;
    for (int id : dec.unitSequence) {
        const OnedUnit& u = dec.Unit(id);
        if (!isCharacter(u)) continue;
        for (int r = u.firstRun; r <= u.lastRun; ++r) total += runs[static_cast<size_t>(r)].width;
        ++count;
    }
    if (count == 0 || total < 7.0f * leastModule * count) return 0;
    int disagreements = 0;
    constexpr int kMostCharacters = 12;
    int read[kMostCharacters];
    int k = 0;
    for (int id : dec.unitSequence) {
        const OnedUnit& u = dec.Unit(id);
        if (!isCharacter(u)) continue;
        const int value = u.candidates[0].value;
        if (value < 0 || k == kMostCharacters) return 0;
        int w[4];
        for (int i = 0; i < 4; ++i) {
            const ProbeLineRun& r = runs[static_cast<size_t>(forward ? u.firstRun + i : u.lastRun - i)];
            w[i] = r.colour == 255 ? r.width - spaceAdjust : r.width + barAdjust;
        }
        const bool firstIsBar = runs[static_cast<size_t>(forward ? u.firstRun : u.lastRun)].colour != 255;
        read[k] = SimilarEdgeEanCharacter(w, firstIsBar);
        if (read[k++] != value) ++disagreements;
    }
    // Edges a pixel off at 2 px a module leave characters unread or read otherwise in rows
    // read right as well, whose similar-edge values then fail the checks.
    return EanUpcValuesPassChecks(read, k) ? disagreements : 0;
}

}  // namespace

bool QTXOnedDecoderBase::DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                                      const std::vector<SubpixelEdge>& edges, bool reversed, int lineLength,
                                      int64_t format, int32_t format2, OnedRegionRecord* region, bool rowFlag,
                                      int unitWidth) {
    return DecodeSingleLine(&result, runs, edges, reversed, lineLength, format, format2, region, rowFlag, unitWidth);
}

bool QTXOnedDecoderBase::DecodeElementRun(const std::vector<ProbeLineRun>& runs, int lineLength, int64_t format,
                                          int32_t format2, bool rowFlag, int unitWidth) {
    static const std::vector<SubpixelEdge> kNoEdges;
    return DecodeSingleLine(nullptr, runs, kNoEdges, false, lineLength, format, format2, nullptr, rowFlag, unitWidth);
}

// result null: the success-only variant (no start/stop scoring, growth always estimated).
bool QTXOnedDecoderBase::DecodeSingleLine(OnedLineResult* result, const std::vector<ProbeLineRun>& runs,
                                          const std::vector<SubpixelEdge>& edges, bool reversed, int lineLength,
                                          int64_t format, int32_t format2, OnedRegionRecord* region, bool rowFlag,
                                          int unitWidth) {
    const bool elementRun = result == nullptr;
    if (elementRun) reversed = false;
    if (runs.size() < 3 || lineLength < 1) return false;
    formatBits = format;
    formatBits2 = format2;
    SelectFragmentDecoder(format, -1);
    if (!fragmentDecoder) return false;
    LoadMinQuietZoneWidth(-1);
    FetchDescriptors();
    VLRef<QTXOnedRowDecoder> rowRef = CreateRow(lineLength - 1, runs);
    rows.push_back(rowRef);
    QTXOnedRowDecoder& row = *rowRef;
    const bool estimateGrowth = edges.empty() && (useAlternativeImage || elementRun);
    const int growth = estimateGrowth ? static_cast<int>(EstimateBarGrowth()) : 0;
    // The end choice weighs candidates by how far characters decode from them:
    // that decoding gets the same correction as the characters themselves.
    if (estimateGrowth && barCorrection == 0 && barCorrectionStop == 0) barCorrection = barCorrectionStop = growth;
    if (!elementRun && region) fragmentDecoder->ScoreStartStopPatterns(runs, region, format, false);

    std::vector<std::pair<int, int>>& pairs = linePairs;
    pairs.clear();
    const bool pairSearch = format == kEan13 || format == kUpcE;
    if (pairSearch) {
        row.FindGuardPairs(fragmentDecoder, pairs);
        if (pairs.empty()) return false;
    } else {
        row.DecodeRow(true, true, nullptr, fragmentDecoder, format, -1, true, rowFlag, edges, reversed, unitWidth);
        pairs.emplace_back(row.startUnit, row.stopUnit);
    }

    const int n = static_cast<int>(row.runs.size());
    const int half = CharactersPerHalf(format);
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (pairSearch) {
            // Every listed pair starts from a fresh row.
            unitSequence.clear();
            row.units.clear();
            const int seed = AddOnedUnit();
            Unit(seed).firstRun = row.firstRun;
            Unit(seed).lastRun = row.lastRun;
            row.units.push_back(seed);
            row.startUnit = row.stopUnit = -1;
            if (row.AttachEndUnit(this, pairs[p].first)) row.startUnit = pairs[p].first;
            if (row.AttachEndUnit(this, pairs[p].second)) row.stopUnit = pairs[p].second;
        }
        const int s = row.startUnit, t = row.stopUnit;
        if (!IsUnitId(s) || !IsUnitId(t)) continue;
        const OnedUnitSpan S(Unit(s)), T(Unit(t));
        if (S.firstRun > n / 4 || T.lastRun < 3 * n / 4) continue;
        if (region) {
            region->firstRun = S.firstRun;
            region->lastRun = T.lastRun;
        }
        const int a = S.lastRun + 1, b = T.firstRun - 1;
        const bool forward = a < b;
        codeSpan = std::abs(row.startPoint[0] - row.endPoint[0]) + 1;

        FragmentDecodeState st;
        st.format = format;
        // Two-width symbologies: the narrow and wide widths measured across the
        // code's rows when known; a line of its own assumes 1:3. On an alternative image
        // the narrow width is the unit, as the row decode of the same line takes it: a
        // narrow width of 0 leaves narrow elements unjudged and clean bars scoring low.
        const bool twoWidth = (format & kTwoWidthMask) != 0;
        const float narrow = twoWidth ? row.GetNarrowWidth(2, -1, true) : -1.0f;
        const float wide = twoWidth ? row.GetWideWidth(2, -1, true) : -1.0f;
        const bool measured = narrow > 0.0f && wide > narrow;
        st.narrowWidth = measured ? static_cast<int>(std::lround(narrow)) : (useAlternativeImage ? unitWidth : 0);
        st.wideWidth = measured ? static_cast<int>(std::lround(wide)) : 3 * unitWidth;
        st.edgesReversed = reversed;
        st.allowOneSmallMiss = rowFlag;
        const bool withEdges = !edges.empty();
        if (withEdges) {
            st.normalisedWidths = true;
            st.moduleWidth = unitWidth;
        } else if (estimateGrowth) {
            st.spaceAdjust = st.barAdjust = growth;
        }
        FragmentDecodeContext ctx;
        ctx.decoder = this;
        ctx.runs = &row.runs;
        ctx.edges = &edges;
        ctx.descriptor = &descriptors[0];
        ctx.state = &st;
        FillKnownEndPatterns(ctx);

        std::vector<int>& decoded = lineUnits;
        decoded.clear();
        DecodeContinuousCharacters(fragmentDecoder, &ctx, reversed, std::min(a, b), std::max(a, b), decoded,
                                   forward ? 1 : -1, half, true);
        if (HasMiddleGuard(format)) {
            if (decoded.empty() || static_cast<int>(decoded.size()) != half) continue;
            const int L = Unit(decoded.back()).lastRun;
            if (!(T.firstRun - 2 >= L + 5)) continue;
            int group[5];
            const int adjust = useAlternativeImage ? 1 : 0;
            for (int i = 0; i < 5; ++i) {
                const ProbeLineRun& r = row.runs[L + 1 + i];
                group[i] = r.width;
                if (adjust) group[i] += r.colour == 0 ? st.barAdjust : -st.spaceAdjust;
            }
            const int savedModule = st.moduleWidth;
            // The guard is matched at the line's module width when none is known.
            if (useAlternativeImage || st.moduleWidth <= 0) st.moduleWidth = unitWidth;
            OnedPattern request;
            request.reference = GetMiddleGuardPattern();
            request.elementCount = 5;
            std::vector<OnedPattern>& found = scratchPatterns[2];
            found.clear();
            const bool matched = ScanElementGroups(&ctx, group, nullptr, 5, 0, request, found, 2, 1, false);
            st.moduleWidth = savedModule;
            if (!matched) continue;
            const int guard = AddOnedUnit();
            OnedUnit& g = Unit(guard);
            g.kind = kUnitMiddleGuard;
            g.firstRun = L + 1;
            g.lastRun = L + 5;
            g.score = found[0].score;
            g.candidates[0] = found[0];
            g.candidates[0].firstRun = L + 1;
            g.candidates[0].lastRun = L + 5;
            g.candidates[0].value = 1000;
            decoded.push_back(guard);
            st.normalisedWidths = false;
            if (L + 6 <= b)
                DecodeContinuousCharacters(fragmentDecoder, &ctx, reversed, L + 6, b, decoded, 1, half, true);
            if (useAlternativeImage) st.moduleWidth = 0;
        }
        if (decoded.empty()) continue;
        unitSequence.clear();
        unitSequence.push_back(s);
        if (forward) unitSequence.insert(unitSequence.end(), decoded.begin(), decoded.end());
        else unitSequence.insert(unitSequence.end(), decoded.rbegin(), decoded.rend());
        unitSequence.push_back(t);
        if (forward) {
            if (T.firstRun != Unit(decoded.back()).lastRun + 1) continue;
        } else if (S.lastRun + 1 != Unit(decoded.back()).firstRun) {
            continue;
        }
        if (!IsSequenceComplete()) continue;
        if ((format & kEanUpcMask) && !EanUpcUnitsInProportion(*this, row.runs)) continue;
        if (elementRun) return true;
        // Judged on rows scaled to whole units per module, where a pixel's worth is known.
        const bool secondText = (format & kEanUpcMask) && runUnitsPerPixel > 0.0f &&
                                SimilarEdgeDisagreements(*this, row.runs, forward, st.barAdjust, st.spaceAdjust,
                                                         kSimilarEdgeLeastModulePixels * runUnitsPerPixel) >= 2;

        // The sequence is complete: this pair ends the search.
        int confidence = 100;
        bool composite = false;
        const bool edgeCheck = withEdges && format == kCode128;
        std::string text, byteText;
        std::vector<int> moduleCounts;
        FillCandidateTexts();
        if (!DecodeTextFromCandidates(text, byteText, moduleCounts, edges, reversed, &confidence, &composite,
                                      edgeCheck, row.runs))
            return false;
        OnedLineResult& r = *result;
        const std::string& bytesFrom =
            (format == kCodabar || format == kItf || format == kIndustrial25 || (format & kDataBarMask)) ? text
                                                                                                       : byteText;
        r.rawBytes.assign(bytesFrom.begin(), bytesFrom.end());
        r.text = text;
        r.format = ReportedCode39Format();
        r.moduleSize = codeArea ? static_cast<int>(std::lround(codeArea->moduleSize)) : 1;
        r.width = r.height = lineLength;
        const bool plainConfidence = format == kCode128 || format == kEan13 || format == kEan8 ||
                                     format == kUpcA || format == kUpcE;
        r.confidence = plainConfidence ? confidence : static_cast<int>(confidence * confidenceFactor);
        r.composite = composite;
        r.moduleCounts = std::move(moduleCounts);
        if (unitSequence.size() >= 4) {
            const int64_t f = r.format;
            if (f == kCode39 || f == kCode93 || f == kCodabar || f == kCode39Extended || f == kCode39Group) {
                r.startCharacter = Unit(unitSequence.front()).candidates[0].text[0];
                r.stopCharacter = Unit(unitSequence.back()).candidates[0].text[0];
            } else {
                r.startCharacter = r.stopCharacter = 0;
            }
        }
        r.secondTextByEdges = secondText;
        r.candidatePair[0] = S.firstRun;
        r.candidatePair[1] = T.lastRun;
        if (format & kEanUpcMask) {
            const std::vector<ProbeLineRun>& rr = row.runs;
            const float Q = static_cast<float>(std::max(rr.front().start + rr.front().width, rr.back().start + rr.back().width));
            if (Q > 0.0f) {
                auto startOf = [&](int i) {
                    return reversed ? Q - (rr[i].start + rr[i].width) : static_cast<float>(rr[i].start);
                };
                auto endOf = [&](int i) { return reversed ? Q - rr[i].start : static_cast<float>(rr[i].start + rr[i].width); };
                auto range = [&](const auto& u, float* out) {
                    const float x = startOf(u.firstRun) / Q, y = endOf(u.lastRun) / Q;
                    out[0] = std::min(x, y);
                    out[1] = std::max(x, y);
                };
                range(S, r.startRange);
                range(T, r.endRange);
                for (int id : unitSequence)
                    if (Unit(id).kind == kUnitMiddleGuard) range(Unit(id), r.middleRange);
            }
        }
        return true;
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
