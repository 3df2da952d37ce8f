#include "oned/PatchCodeDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <map>

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "oned/ElementMatching.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

namespace {

const int32_t kPatchBars[6][4] = {{5, 5, 2, 2}, {5, 2, 2, 5}, {5, 2, 5, 2}, {2, 5, 5, 2}, {2, 5, 2, 5}, {2, 2, 5, 5}};
const int32_t kPatchSpaces[3] = {2, 2, 2};
const char* const kPatchNames[6] = {"Patch 1", "Patch 2", "Patch 3", "Patch 4", "Patch T", "Patch 6"};
// Positions of the search for a turned patch: every 1/25 of the width and height.
const int kTurnedPositions = 25;

// The runs of a probe line, each side's pixel bounds and the patch's corners.
std::vector<ProbeLineRun> Probe(const VLMatrix* image, VLPoint_<int> a, VLPoint_<int> b) {
    BinaryProbeLineParams params;
    params.image = image;
    params.start = a;
    params.end = b;
    VL_BinaryImageProbeLine line(params, 0);
    return line.runs;
}

bool Inside(const VLPoint_<int>& p, int W, int H) { return p.x >= 0 && p.y >= 0 && p.x < W && p.y < H; }

bool AgreeingNarrowWidths(float reference, float other) {
    if (other <= 0.0f) return false;
    const float ratio = reference / other;
    return ratio > 0.9f && ratio < 1.1f;
}

// A patch stands alone in its margin: the space on either side of its four bars is a quiet
// zone of ten modules (five narrow widths), unless that space reaches the end of the probe line
// (the page edge, or with innerEndQuiet the inner end of the margin). The bars of another code,
// an add-on's say, sit closer.
bool HasPatchQuietZones(const std::vector<ProbeLineRun>& runs, int first, float narrow, bool innerEndQuiet) {
    const int n = static_cast<int>(runs.size());
    const int before = first - 1, after = first + 7;
    if (after >= n) return false;  // the margin ends inside the pattern
    const auto quiet = [&](int k) {
        return k == 0 || (innerEndQuiet && k == n - 1) || runs[k].length >= 5.0f * narrow;
    };
    return (before < 0 || quiet(before)) && quiet(after);
}

}  // namespace

void NormalisePatchRuns(std::vector<ProbeLineRun>& runs) {
    if (runs.empty()) return;
    const ProbeLineRun& f = runs.front();
    const ProbeLineRun& l = runs.back();
    const long D = std::lround(std::hypot(static_cast<double>(l.lastX - f.firstX), static_cast<double>(l.lastY - f.firstY)));
    if (D <= 0) return;  // a single point: nothing to normalise against
    int start = static_cast<int>(std::lround(f.startSample * 10000.0 / static_cast<double>(D)));
    for (ProbeLineRun& r : runs) {
        r.width = static_cast<int>(std::lround(r.length * 10000.0 / static_cast<double>(D)));
        r.start = start;
        start += r.width;
    }
}

bool ClassifyPatchPattern(const int widths[7], int* patchClass, int* score) {
    int bars[4] = {widths[0], widths[2], widths[4], widths[6]};
    int best = 0, bestClass = -1;
    for (int c = 0; c < 6; ++c) {
        int copy[4] = {bars[0], bars[1], bars[2], bars[3]};
        const int s = MatchElementsToPattern(nullptr, copy, 4, kPatchBars[c]);
        if (s > best) best = s, bestClass = c;
    }
    if (best <= 0) return false;
    int spaces[3] = {widths[1], widths[3], widths[5]};
    const int mw = (bars[0] + bars[1] + bars[2] + bars[3]) / 14;
    if (CalcPatternMatchScore(mw, spaces, 3, kPatchSpaces, false, nullptr, nullptr, 0) <= 0) return false;
    *patchClass = bestClass;
    *score = std::min(best, 100);
    return true;
}

std::string GetPatchName(int patchClass, std::vector<int>* modules) {
    if (patchClass < 0 || patchClass > 5) return std::string();
    if (modules) {
        const int32_t* b = kPatchBars[patchClass];
        const int seven[7] = {b[0], 2, b[1], 2, b[2], 2, b[3]};
        modules->insert(modules->end(), seven, seven + 7);
    }
    return kPatchNames[patchClass];
}

QTXPatchCodeDecoder::QTXPatchCodeDecoder(VLContourImgBase* context, CImageParameters* parameters)
    : QTXOnedDecoderBase(context, parameters, nullptr) {}

QTXPatchCodeDecoder::QTXPatchCodeDecoder(VLContourImgBase* context, QTX_CodeArea* area, CImageParameters* parameters)
    : QTXOnedDecoderBase(context, area, parameters, nullptr) {}

int QTXPatchCodeDecoder::FindPatchPatternInRuns(const std::vector<ProbeLineRun>& runs, int* score, int* firstRun,
                                                int* lastRun, int* threshold, int firstBarLimit,
                                                bool innerEndQuiet) {
    const int n = static_cast<int>(runs.size());
    int i = 0;
    while (i < n && runs[i].colour != 0) ++i;
    int t = 65;
    for (; i + 7 <= n && runs[i].startSample < firstBarLimit; i += 2) {
        const float module =
            static_cast<float>(runs[i].length + runs[i + 2].length + runs[i + 4].length + runs[i + 6].length) / 14.0f;
        narrowWidth = 2.0f * module;
        int widths[7];
        for (int k = 0; k < 7; ++k) widths[k] = runs[i + k].width;
        if (module < 2.0f) t -= 15;
        int c = -1, s = 0;
        // The quiet zones first: inside other codes they fail at almost every run, before six
        // pattern matches.
        if (HasPatchQuietZones(runs, i, narrowWidth, innerEndQuiet) && ClassifyPatchPattern(widths, &c, &s) && s > t) {
            *score = s;
            *firstRun = i;
            *lastRun = i + 6;
            *threshold = t;
            return c;
        }
    }
    return -1;
}

namespace {

// Where one search probes: positions along the edges (fractions of the width and height), how
// far each side's lines reach from the edge, and how far from the edge a pattern may start.
struct PatchProbePlan {
    std::vector<double> fractions;
    int reach[4];
    int firstBarLimit[4];
    // A detection agreeing with its side's detection at the previous position counts as agreed
    // on: a turned patch is seen by one side only, so no other side can confirm it.
    bool alongSideAgreement = false;
    // Whether a run cut off by the inner end of a line counts as the patch's quiet zone. Lines
    // that reach past the margin see the whole quiet zone; there a cut-off run is more bars, the
    // left edge of a code beside the margin say.
    bool innerEndQuiet = true;
};

// The votes, side counts, extents and corner sets of one search, and its decision.
struct PatchVotes {
    std::map<int, int> votes;
    int accepted[4] = {0, 0, 0, 0};
    long lowerSum[4] = {0, 0, 0, 0}, upperSum[4] = {0, 0, 0, 0};
    std::vector<std::array<VLPoint_<int>, 4>> cornerSets;
    bool sideSeen[4] = {false, false, false, false};
    PatchDetection previous[4];  // each side's detection at the previous position (class -1: none)
    int chosenClass = -1, chosenSide = -1, confidence = 0;
    float meanNarrow = 0.0f;
};

// The run that the inner end of a margin line cuts off after a pattern counts as its quiet zone
// only when the line carried on to the middle of the page shows it long enough (or still cut
// off there): the last bars of a code that reaches into the margin, the stop character of a
// Code 39 say, read as a patch too.
bool CutOffRunIsQuiet(const VLMatrix* image, const VLPoint_<int>& from, int side, int run, float narrow) {
    const int W = image->Cols(), H = image->Rows();
    const VLPoint_<int> to = side == 0   ? VLPoint_<int>(W / 2, from.y)
                             : side == 1 ? VLPoint_<int>(from.x, H / 2)
                             : side == 2 ? VLPoint_<int>(W - W / 2 - 1, from.y)
                                         : VLPoint_<int>(from.x, H - H / 2 - 1);
    const std::vector<ProbeLineRun> longer = Probe(image, from, to);
    const int n = static_cast<int>(longer.size());
    return run >= n - 1 || longer[static_cast<size_t>(run)].length >= 5.0f * narrow;
}

void SearchMargins(QTXPatchCodeDecoder& decoder, const VLMatrix* image, const PatchProbePlan& plan, int step,
                   PatchVotes& v) {
    const int W = image->Cols(), H = image->Rows();
    std::vector<ProbeLineRun> runs;
    for (size_t k = 0; k < plan.fractions.size() && v.chosenClass < 0; ++k) {
        if (decoder.IsStopRequested()) break;
        const double f = plan.fractions[k];
        const int x = static_cast<int>(f * W), y = static_cast<int>(f * H);
        const VLPoint_<int> ends[4][2] = {{{0, y}, {plan.reach[0], y}},
                                          {{x, 0}, {x, plan.reach[1]}},
                                          {{W - 1, y}, {W - plan.reach[2] - 1, y}},
                                          {{x, H - 1}, {x, H - plan.reach[3] - 1}}};
        std::vector<PatchDetection> found;
        for (int side = 0; side < 4; ++side) {
            runs = Probe(image, ends[side][0], ends[side][1]);
            if (runs.size() < 7) continue;
            NormalisePatchRuns(runs);
            PatchDetection d;
            int first = 0, last = 0;
            d.patchClass =
                decoder.FindPatchPatternInRuns(runs, &d.score, &first, &last, &d.threshold, plan.firstBarLimit[side],
                                               plan.innerEndQuiet);
            if (d.patchClass < 0) continue;
            if (plan.innerEndQuiet && last + 2 == static_cast<int>(runs.size()) &&
                !CutOffRunIsQuiet(image, ends[side][0], side, last + 1, decoder.narrowWidth))
                continue;
            d.side = side;
            d.narrowWidth = decoder.narrowWidth;
            for (int e = 0; e < 7; ++e) d.runLengths[e] = static_cast<float>(runs[first + e].length);
            found.push_back(d);
            const bool alongX = side == 0 || side == 2;
            const VLPoint_<int> p0(runs[first].firstX, runs[first].firstY), p1(runs[last].lastX, runs[last].lastY);
            const int lo = alongX ? std::min(p0.x, p1.x) : std::min(p0.y, p1.y);
            const int hi = alongX ? std::max(p0.x, p1.x) : std::max(p0.y, p1.y);
            v.lowerSum[side] += lo;
            v.upperSum[side] += hi;
            if (v.sideSeen[side]) continue;
            v.sideSeen[side] = true;
            // The patch's extent along its bars: move the segment while it still crosses the bars.
            int edge[2];
            for (int dir = 0; dir < 2; ++dir) {
                const int sgn = dir == 0 ? -1 : 1;
                int last_ok = alongX ? p0.y : p0.x;
                for (int s = step;; s += step) {
                    const VLPoint_<int> dv = alongX ? VLPoint_<int>(0, sgn * s) : VLPoint_<int>(sgn * s, 0);
                    const VLPoint_<int> a(p0.x + dv.x, p0.y + dv.y), c(p1.x + dv.x, p1.y + dv.y);
                    if (!Inside(a, W, H) || !Inside(c, W, H)) break;
                    if (Probe(image, a, c).size() <= 5) break;
                    last_ok = alongX ? a.y : a.x;
                }
                edge[dir] = last_ok;
            }
            std::array<VLPoint_<int>, 4> set;
            if (alongX) {
                set = {VLPoint_<int>(lo, edge[0]), VLPoint_<int>(hi, edge[0]), VLPoint_<int>(hi, edge[1]),
                       VLPoint_<int>(lo, edge[1])};
            } else {
                set = {VLPoint_<int>(edge[0], lo), VLPoint_<int>(edge[1], lo), VLPoint_<int>(edge[1], hi),
                       VLPoint_<int>(edge[0], hi)};
            }
            v.cornerSets.push_back(set);
        }
        // Agreement of this position's detections (same class, like narrow widths).
        int agreement = 0;
        if (found.size() >= 3) {
            for (size_t ref = 0; ref < 2 && agreement < 4; ++ref) {
                int count = 1;
                for (size_t j = ref + 1; j < found.size(); ++j) {
                    if (found[j].patchClass == found[ref].patchClass &&
                        AgreeingNarrowWidths(found[ref].narrowWidth, found[j].narrowWidth))
                        ++count;
                }
                agreement = std::max(agreement, count);
            }
        }
        const int bonus = agreement == 4 ? 0 : (agreement == 3 ? 5 : 10);
        int scoreSum = 0, taken = 0;
        float widthSum = 0.0f;
        PatchDetection current[4];
        for (const PatchDetection& d : found) {
            current[d.side] = d;
            const PatchDetection& before = v.previous[d.side];
            const bool chained = plan.alongSideAgreement && before.patchClass == d.patchClass &&
                                 AgreeingNarrowWidths(before.narrowWidth, d.narrowWidth);
            if (d.score <= d.threshold + (chained ? 0 : bonus)) continue;
            ++v.accepted[d.side];
            ++v.votes[d.patchClass];
            scoreSum += d.score;
            widthSum += d.narrowWidth;
            ++taken;
        }
        std::copy(current, current + 4, v.previous);
        const int h = scoreSum / 4;
        v.meanNarrow = taken > 0 ? widthSum / static_cast<float>(taken) : 0.0f;
        int best = -1, bestVotes = 0;
        for (const auto& vote : v.votes)
            if (vote.second > bestVotes) best = vote.first, bestVotes = vote.second;
        int strongSides = 0, strongSide = -1;
        for (int s = 0; s < 4; ++s)
            if (v.accepted[s] >= 4) ++strongSides, strongSide = s;
        if (bestVotes < 4 || strongSides == 0) continue;
        v.chosenClass = best;
        v.chosenSide = strongSides == 1 ? strongSide : -1;
        v.confidence = strongSides == 1 ? 4 * h : h;
    }
}

}  // namespace

VLRef<zxing::Result> QTXPatchCodeDecoder::Decode() {
    const VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty()) return VLRef<zxing::Result>();
    const int W = image->Cols(), H = image->Rows();
    PatchCodeMargins m;
    const CFormatParameters* spec = imageParameters ? imageParameters->FindFormatParameters(oned::kPatchCode) : nullptr;
    int l, r, t, b;
    if (spec && !spec->GetPatchCodeSearchingMargins().MeasuredByPercentage) {
        m = spec->GetPatchCodeSearchingMargins();
        l = m.Left, r = m.Right, t = m.Top, b = m.Bottom;
    } else {
        if (spec) m = spec->GetPatchCodeSearchingMargins();
        l = m.Left * W / 100, r = m.Right * W / 100, t = m.Top * H / 100, b = m.Bottom * H / 100;
    }
    l = std::min(std::max(l, 0), W - 1), r = std::min(std::max(r, 0), W - 1);
    t = std::min(std::max(t, 0), H - 1), b = std::min(std::max(b, 0), H - 1);
    const int step = W < 192 ? 3 : W / 64;

    PatchProbePlan page;
    for (int k = 1; k <= 8; ++k) page.fractions.push_back(0.11 * k);
    const int margins[4] = {l, t, r, b};
    for (int side = 0; side < 4; ++side) page.reach[side] = margins[side], page.firstBarLimit[side] = INT_MAX;
    PatchVotes v;
    SearchMargins(*this, image, page, step, v);
    if (v.chosenClass < 0) {
        // A turned page: its patch runs across the margin's inner end and may cover fewer than
        // four of the positions above. Denser lines that reach to the middle of the page find
        // it, as long as its first bar starts inside the margin; they see the patch's quiet
        // zone whole.
        PatchProbePlan turned;
        for (int k = 1; k < kTurnedPositions; ++k) turned.fractions.push_back(static_cast<double>(k) / kTurnedPositions);
        const int half[4] = {W / 2, H / 2, W / 2, H / 2};
        for (int side = 0; side < 4; ++side) {
            turned.reach[side] = half[side];
            turned.firstBarLimit[side] = margins[side];
        }
        turned.alongSideAgreement = true;
        turned.innerEndQuiet = false;
        v = PatchVotes();
        SearchMargins(*this, image, turned, step, v);
    }
    std::vector<int> modules;
    const std::string name = GetPatchName(v.chosenClass, &modules);
    if (name.empty()) return VLRef<zxing::Result>();
    std::array<VLPoint_<int>, 4> corners = {VLPoint_<int>(0, 0), VLPoint_<int>(W - 1, 0), VLPoint_<int>(W - 1, H - 1),
                                            VLPoint_<int>(0, H - 1)};
    if (v.chosenSide >= 0) {
        const int a = v.accepted[v.chosenSide];
        const long E = std::labs(v.upperSum[v.chosenSide] / a - v.lowerSum[v.chosenSide] / a);
        // A patch of no extent, or one too large for the page, is no result.
        const bool tooLarge = E <= 0 || (W / E < 6 && H / E < 6);
        if (tooLarge || v.cornerSets.empty()) return VLRef<zxing::Result>();
        corners = v.cornerSets.front();
    }
    formatBits = oned::kPatchCode;
    zxing::ResultPointList points;
    for (const VLPoint_<int>& c : corners) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(c.x, c.y)));
    VLRef<zxing::Result> result(new zxing::Result(name, zxing::NewByteArrayOf(name.size(), name.data()),
                                                  zxing::NewByteArrayOf(0), points, static_cast<int32_t>(oned::kPatchCode),
                                                  static_cast<int32_t>(v.meanNarrow), W, H, 0));
    result->SetConfidence(v.confidence);
    result->elementWidths.assign(modules.begin(), modules.end());
    result->SetSamplingMatrix(RenderModuleRow(modules));
    // The patch of every side that had a detection: a patch lying on another code gives way to it.
    for (const std::array<VLPoint_<int>, 4>& set : v.cornerSets) {
        zxing::ResultPointList patch;
        for (const VLPoint_<int>& c : set) patch.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(c.x, c.y)));
        result->partPointLists.push_back(patch);
    }
    return result;
}

}  // namespace qtx
}  // namespace velorin
