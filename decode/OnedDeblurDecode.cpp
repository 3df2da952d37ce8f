#include "decode/OnedDeblurDecode.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImgBase.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoder.h"
#include "oned/OnedEntries.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

int32_t DeblurFormatMask(bool twoWidthCode, int format, size_t widthCount, int32_t mask1) {
    int32_t m;
    if (twoWidthCode)
        m = (mask1 & 0x1) ? ((mask1 & 0x400) ? 0x619 : 0x219) : ((mask1 & 0x400) | 0x218);
    else
        m = widthCount < 50 ? 0x299E6 : 0x298A6;
    m &= mask1;
    if (format > 0) m &= format == 2 ? 6 : format == 1 ? 0x401 : format;
    return m;
}

namespace {

const int64_t kTryOrder[] = {oned::kCode128, oned::kCode93,  oned::kEan13,  oned::kUpcA,
                             oned::kEan8,    oned::kUpcE,    oned::kCode39, oned::kItf,
                             oned::kCodabar, oned::kIndustrial25};

// Ten-module quiet zones around the list, ten units a module.
std::vector<ProbeLineRun> WidthsToRuns(const std::vector<int>& widths, bool reversed, int* length) {
    std::vector<ProbeLineRun> runs;
    runs.reserve(widths.size() + 2);
    int x = 0, units = 0;
    auto add = [&](int modules, int colour) {
        ProbeLineRun r{};
        r.runIndex = static_cast<int>(runs.size());
        r.length = modules * 10;
        r.width = modules * 10;
        r.startSample = x;
        r.start = units;
        r.firstX = x;
        r.lastX = x + r.length - 1;
        r.lastSample = r.lastX;
        r.colour = colour;
        x += r.length;
        units += r.width;
        runs.push_back(r);
    };
    add(10, 255);
    for (size_t i = 0; i < widths.size(); ++i)
        add(std::max(1, widths[reversed ? widths.size() - 1 - i : i]), i % 2 == 0 ? 0 : 255);
    add(10, widths.size() % 2 == 0 ? 0 : 255);
    *length = x;
    return runs;
}

}  // namespace

VLRef<zxing::Result> DecodeWidthList(const std::vector<int>& widths, CImageParameters* settings,
                                     VLContourImgBase* stop, std::vector<DirectionVote>& votes, int direction,
                                     int32_t mask) {
    VLRef<zxing::Result> best;
    if (widths.size() < 3 || widths.size() % 2 == 0) return best;
    int bestFirst = 0, bestLast = 0;
    int64_t bestFormat = 0;
    for (int64_t f : kTryOrder) {
        if (!(mask & f) || !SelectFragmentDecoderByFormat(f)) continue;
        for (int way = 0; way < 2; ++way) {
            const bool reversed = way == 1;
            if ((reversed && direction > 0) || (!reversed && direction < 0)) continue;
            if (stop && VLContourImgBase::IsNeedExiting(stop)) return best;
            int length = 0;
            const std::vector<ProbeLineRun> runs = WidthsToRuns(widths, reversed, &length);
            QTXOnedDecoderBase decoder(stop, settings, nullptr);
            OnedLineResult line;
            OnedRegionRecord region;
            if (!decoder.DecodeRegion(line, runs, {}, false, length, f, 0, &region, true, 10)) continue;
            if (line.text.empty()) continue;
            if (best && best->GetConfidence() >= line.confidence) continue;
            best = MakeResultFromLine(line, reversed);
            bestFirst = std::max(0, region.firstRun - 1);
            bestLast = std::min(static_cast<int>(widths.size()) - 1, std::max(bestFirst, region.lastRun - 1));
            bestFormat = f;
        }
    }
    if (best) {
        for (DirectionVote& v : votes) {
            if (v.format != bestFormat) continue;
            (best->IsReversed() ? v.backwardVotes : v.forwardVotes) += 25;
        }
        if (!votes.empty()) {
            votes.back().firstElement = bestFirst;
            votes.back().lastElement = bestLast;
        }
    }
    return best;
}

VLRef<zxing::Result> DecodeDeblurredWidths(const std::vector<DeblurSequenceEntry>& sequence,
                                           const std::vector<DeblurCandidateGroup>& groups, bool twoWidthCode,
                                           CImageParameters* settings, VLContourImgBase* stop,
                                           std::vector<DirectionVote>& votes, int direction, int format,
                                           const int32_t masks[2]) {
    std::vector<int> options;  // group index per optional entry
    for (const DeblurSequenceEntry& e : sequence)
        if (e.groupIndex >= 0 && e.groupIndex < static_cast<int>(groups.size()) &&
            groups[e.groupIndex].numCandidates >= 1)
            options.push_back(e.groupIndex);
    std::vector<size_t> pick(options.size(), 0);
    VLRef<zxing::Result> best;
    int32_t mask = 0;
    for (int pass = 0; pass < (options.empty() ? 1 : 10); ++pass) {
        std::vector<int> widths;
        size_t o = 0;
        for (const DeblurSequenceEntry& e : sequence) {
            if (e.groupIndex < 0) {
                widths.push_back(e.value);
                continue;
            }
            if (e.groupIndex >= static_cast<int>(groups.size()) || groups[e.groupIndex].numCandidates < 1) continue;
            const DeblurCandidate& c = groups[e.groupIndex].candidates[pick[o++]];
            widths.insert(widths.end(), c.counts.begin(), c.counts.end());
        }
        if (pass == 0) {
            mask = DeblurFormatMask(twoWidthCode, format, widths.size(), masks[0]);
            if (mask == 0) return best;
        }
        VLRef<zxing::Result> r = DecodeWidthList(widths, settings, stop, votes, direction, mask);
        if (r && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
        if (best && best->GetConfidence() > 60) break;
        // Next combination: the groups count like digits, the first one fastest.
        size_t k = 0;
        while (k < pick.size()) {
            if (++pick[k] < static_cast<size_t>(groups[options[k]].numCandidates)) break;
            pick[k++] = 0;
        }
        if (k == pick.size()) break;
    }
    return best;
}

int ScoreDeblurredResult(std::vector<DeblurElement> elements, const zxing::Result& result, int first) {
    const std::vector<int>& W = result.elementWidths;
    int n = 0;
    switch (result.GetBarcodeFormat()) {
    case 0x1: case 0x400: case 0x401: n = 10; break;
    case 0x2: case 0x4: n = 6; break;
    case 0x8: n = 7; break;
    case 0x10: n = 5; break;
    case 0x20: case 0x40: case 0x80: case 0x100: n = 4; break;
    case 0x200: n = 10; break;
    default: return 0;
    }
    const int count = static_cast<int>(elements.size()) - 1;
    if (W.size() < 4 || count < static_cast<int>(W.size())) return 0;
    if (result.IsReversed() && elements.size() > 2) std::reverse(elements.begin(), elements.end() - 1);
    if (first < 0 || first + static_cast<int>(W.size()) > count) return 0;
    // Measured gaps between element centres against the ideal gaps of the decoded pattern.
    std::vector<double> D, I;
    for (size_t i = 0; i + 1 < W.size(); ++i) {
        const DeblurElement& a = elements[first + i];
        const DeblurElement& b = elements[first + i + 1];
        D.push_back((b.start + b.end) / 2.0 - (a.start + a.end) / 2.0);
        I.push_back((W[i] + W[i + 1]) * 0.5);
    }
    double worst = 100;
    for (size_t from = 0; from < D.size(); from += n) {
        const size_t to = std::min(D.size(), from + n);
        double sd = 0, si = 0;
        for (size_t i = from; i < to; ++i) {
            sd += D[i];
            si += I[i];
        }
        if (sd <= 0 || si <= 0) return 0;
        const double w = sd / si;
        double error = 0;
        for (size_t i = from; i < to; ++i) error = std::max(error, std::fabs(D[i] / w - I[i]));
        worst = std::min(worst, 100 - 150 * error);  // half a module off scores 25
    }
    return static_cast<int>(std::max(0.0, worst));
}

namespace {

struct PlanStep {
    int retryKind;
    std::vector<int> modes;
};

void SetStripCorners(zxing::Result& r, const std::vector<DeblurElement>& e, int J, int K, float s, int H) {
    const int N = static_cast<int>(e.size());
    if (N < 2 || s <= 0) return;
    J = std::min(std::max(J, 0), N - 2);
    K = std::min(std::max(K, 0), N - 2);
    float x1, x2;
    zxing::ResultPointList& points = r.GetResultPoints();
    points.clear();
    if (!r.IsReversed()) {
        x1 = static_cast<float>(static_cast<int>(e[J].start / s));
        x2 = static_cast<float>(static_cast<int>(e[K].end / s));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, static_cast<float>(H))));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, static_cast<float>(H))));
    } else {
        x1 = static_cast<float>(static_cast<int>(e[N - 2 - J].end / s));
        x2 = static_cast<float>(static_cast<int>(e[N - 2 - K].start / s));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, static_cast<float>(H))));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, static_cast<float>(H))));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x2, 0.0f)));
        points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(x1, 0.0f)));
    }
}

}  // namespace

VLRef<zxing::Result> OnedDeblurDecode(VLContourImgBase* stop, const VLRef<VLMatrix>& strip, QTX_CodeArea* area,
                                      CImageParameters* settings, int* moduleSize, const int32_t masks[2],
                                      bool equalised) {
    VLRef<zxing::Result> held;
    if (!strip || strip->Cols() < 8 || strip->Rows() < 1 || !masks) return held;
    VLRef<OneD_Debluring> deblur(new OneD_Debluring(stop, settings, strip));
    deblur->equalisedStrip = equalised;
    std::vector<DirectionVote> votes(2);
    votes[0].format = 2;
    votes[1].format = 4;
    deblur->directionVotes = &votes;
    const uint32_t maskWords[2] = {static_cast<uint32_t>(masks[0]), static_cast<uint32_t>(masks[1])};

    const PlanStep plan[] = {{0, {0, 3}}, {1, {1, 4, 3}}, {2, {6, 4, 3}}, {3, {3, 4}}};
    int countKind0 = -1, countMode1 = -1, countMode6 = -1;
    std::vector<std::pair<VLRef<zxing::Result>, std::vector<DeblurElement>>> kept;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> records;
    const int H = strip->Rows();

    for (const PlanStep& step : plan) {
        if (held) break;
        deblur->retryKind = step.retryKind;
        deblur->PrepareElements(step.retryKind == 1 || step.retryKind == 2);
        const int count = static_cast<int>(deblur->elements.size());
        if (step.retryKind == 0) countKind0 = count;
        if (step.retryKind == 3 && (count == countMode6 || count == countKind0 || count == countMode1)) continue;
        for (size_t mi = 0; mi < step.modes.size() && !held; ++mi) {
            const int mode = step.modes[mi];
            deblur->mode = mode;
            if (mode == 3 && (step.retryKind == 1 || step.retryKind == 2) && deblur->patternFlag) continue;
            std::vector<int> formats;
            if (mode == 0 || mode == 3 || mode == 4) {
                GuessDeblurFormats(formats, static_cast<int>(deblur->elements.size()) - 1);
                if (formats.empty()) {
                    if (mode == 3) continue;
                    formats.push_back(0);
                }
            } else {
                formats.push_back(0);
            }
            for (size_t fi = 0; fi < formats.size() && !held; ++fi) {
                deblur->format = formats[fi];
                deblur->direction = 0;
                if (fi != 0 || mi != 0) deblur->PrepareElements(true);
                int twoWidthCode = 0, size = 0;
                const int rc = deblur->Deblur(area, &twoWidthCode, sequence, groups, records, &size, maskWords, 0);
                if (mode == 6) {
                    const int after = static_cast<int>(deblur->elements.size());
                    if (after == countMode1) break;
                    countMode6 = after;
                }
                if (rc != 0) continue;
                VLRef<zxing::Result> r =
                    DecodeDeblurredWidths(sequence, groups, twoWidthCode != 0, settings, stop, votes,
                                          formats[fi] > 0 ? deblur->direction : 0, formats[fi], masks);
                if (!r) continue;
                // The decode's confidence is capped by how well the decoded pattern fits the
                // measured element centres.
                r->SetConfidence(std::min(r->GetConfidence(),
                                          ScoreDeblurredResult(deblur->elements, *r, votes.back().firstElement)));
                SetStripCorners(*r, deblur->elements, votes.back().firstElement, votes.back().lastElement,
                                deblur->stripScale, H);
                if (moduleSize) *moduleSize = size;
                const int c = r->GetConfidence();
                if (c <= 34) continue;
                kept.emplace_back(r, deblur->elements);
                if (c >= 71) held = r;
            }
            if (mode == 1) countMode1 = static_cast<int>(deblur->elements.size());
        }
    }
    if (held) {
        int s = held->GetConfidence();
        if (s > 80) s += 10;
        held->SetConfidence(s);
        held->samplingConfidence = std::min(s, 100);
        return held;
    }
    // Without a confident result the best kept one; codes that cover little of the strip lose.
    VLRef<zxing::Result> best;
    for (auto& k : kept) {
        int s = k.first->GetConfidence();
        const std::vector<DeblurElement>& e = k.second;
        if (e.size() >= 2) {
            const double first = (e.front().start + e.front().end) / 2.0;
            const double last = (e[e.size() - 2].start + e[e.size() - 2].end) / 2.0;
            if (0.6 * strip->Cols() * deblur->stripScale > last - first) s = std::max(s - 15, 0);
        }
        k.first->SetConfidence(s);
        if (s > 0 && (!best || s > best->GetConfidence())) best = k.first;
    }
    return best;
}

}  // namespace qtx
}  // namespace velorin
