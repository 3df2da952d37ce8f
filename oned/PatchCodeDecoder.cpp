#include "oned/PatchCodeDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// A patch stands alone in its margin: the space on either side of its four bars is a quiet
// zone of ten modules (five narrow widths), unless that space reaches the end of the probe line
// (the page edge, or the inner end of the margin). The bars of another code, an add-on's say,
// sit closer.
bool HasPatchQuietZones(const std::vector<ProbeLineRun>& runs, int first, float narrow) {
    const int n = static_cast<int>(runs.size());
    const int before = first - 1, after = first + 7;
    if (after >= n) return false;  // the margin ends inside the pattern
    const auto quiet = [&](int k) { return k == 0 || k == n - 1 || runs[k].length >= 5.0f * narrow; };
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
                                                int* lastRun, int* threshold) {
    const int n = static_cast<int>(runs.size());
    int i = 0;
    while (i < n && runs[i].colour != 0) ++i;
    int t = 65;
    for (; i + 7 <= n; i += 2) {
        const float module =
            static_cast<float>(runs[i].length + runs[i + 2].length + runs[i + 4].length + runs[i + 6].length) / 14.0f;
        narrowWidth = 2.0f * module;
        int widths[7];
        for (int k = 0; k < 7; ++k) widths[k] = runs[i + k].width;
        if (module < 2.0f) t -= 15;
        int c = -1, s = 0;
        if (ClassifyPatchPattern(widths, &c, &s) && s > t && HasPatchQuietZones(runs, i, narrowWidth)) {
            *score = s;
            *firstRun = i;
            *lastRun = i + 6;
            *threshold = t;
            return c;
        }
    }
    return -1;
}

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

    std::map<int, int> votes;
    int accepted[4] = {0, 0, 0, 0};
    long lowerSum[4] = {0, 0, 0, 0}, upperSum[4] = {0, 0, 0, 0};
    std::vector<std::array<VLPoint_<int>, 4>> cornerSets;
    bool sideSeen[4] = {false, false, false, false};
    int chosenClass = -1, chosenSide = -1, confidence = 0;
    float meanNarrow = 0.0f;
    std::vector<ProbeLineRun> runs;
    for (int k = 1; k <= 8 && chosenClass < 0; ++k) {
        if (IsStopRequested()) break;
        const double f = 0.11 * k;
        const int x = static_cast<int>(f * W), y = static_cast<int>(f * H);
        const VLPoint_<int> ends[4][2] = {{{0, y}, {l, y}},
                                          {{x, 0}, {x, t}},
                                          {{W - 1, y}, {W - r - 1, y}},
                                          {{x, H - 1}, {x, H - b - 1}}};
        std::vector<PatchDetection> found;
        for (int side = 0; side < 4; ++side) {
            runs = Probe(image, ends[side][0], ends[side][1]);
            if (runs.size() < 7) continue;
            NormalisePatchRuns(runs);
            PatchDetection d;
            int first = 0, last = 0;
            d.patchClass = FindPatchPatternInRuns(runs, &d.score, &first, &last, &d.threshold);
            if (d.patchClass < 0) continue;
            d.side = side;
            d.narrowWidth = narrowWidth;
            for (int e = 0; e < 7; ++e) d.runLengths[e] = static_cast<float>(runs[first + e].length);
            found.push_back(d);
            const bool alongX = side == 0 || side == 2;
            const VLPoint_<int> p0(runs[first].firstX, runs[first].firstY), p1(runs[last].lastX, runs[last].lastY);
            const int lo = alongX ? std::min(p0.x, p1.x) : std::min(p0.y, p1.y);
            const int hi = alongX ? std::max(p0.x, p1.x) : std::max(p0.y, p1.y);
            lowerSum[side] += lo;
            upperSum[side] += hi;
            if (sideSeen[side]) continue;
            sideSeen[side] = true;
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
            cornerSets.push_back(set);
        }
        // Agreement of this position's detections (same class, like narrow widths).
        int agreement = 0;
        if (found.size() >= 3) {
            for (size_t ref = 0; ref < 2 && agreement < 4; ++ref) {
                int count = 1;
                for (size_t j = ref + 1; j < found.size(); ++j) {
                    if (found[j].patchClass != found[ref].patchClass || found[j].narrowWidth <= 0.0f) continue;
                    const float ratio = found[ref].narrowWidth / found[j].narrowWidth;
                    if (ratio > 0.9f && ratio < 1.1f) ++count;
                }
                agreement = std::max(agreement, count);
            }
        }
        const int bonus = agreement == 4 ? 0 : (agreement == 3 ? 5 : 10);
        int scoreSum = 0, taken = 0;
        float widthSum = 0.0f;
        for (const PatchDetection& d : found) {
            if (d.score <= d.threshold + bonus) continue;
            ++accepted[d.side];
            ++votes[d.patchClass];
            scoreSum += d.score;
            widthSum += d.narrowWidth;
            ++taken;
        }
        const int h = scoreSum / 4;
        meanNarrow = taken > 0 ? widthSum / static_cast<float>(taken) : 0.0f;
        int best = -1, bestVotes = 0;
        for (const auto& v : votes)
            if (v.second > bestVotes) best = v.first, bestVotes = v.second;
        int strongSides = 0, strongSide = -1;
        for (int s = 0; s < 4; ++s)
            if (accepted[s] >= 4) ++strongSides, strongSide = s;
        if (bestVotes < 4 || strongSides == 0) continue;
        chosenClass = best;
        chosenSide = strongSides == 1 ? strongSide : -1;
        confidence = strongSides == 1 ? 4 * h : h;
    }
    std::vector<int> modules;
    const std::string name = GetPatchName(chosenClass, &modules);
    if (name.empty()) return VLRef<zxing::Result>();
    std::array<VLPoint_<int>, 4> corners = {VLPoint_<int>(0, 0), VLPoint_<int>(W - 1, 0), VLPoint_<int>(W - 1, H - 1),
                                            VLPoint_<int>(0, H - 1)};
    if (chosenSide >= 0) {
        const int a = accepted[chosenSide];
        const long E = std::labs(upperSum[chosenSide] / a - lowerSum[chosenSide] / a);
        // A patch of no extent, or one too large for the page, is no result.
        const bool tooLarge = E <= 0 || (W / E < 6 && H / E < 6);
        if (tooLarge || cornerSets.empty()) return VLRef<zxing::Result>();
        corners = cornerSets.front();
    }
    formatBits = oned::kPatchCode;
    zxing::ResultPointList points;
    for (const VLPoint_<int>& c : corners) points.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(c.x, c.y)));
    VLRef<zxing::Result> result(new zxing::Result(name, zxing::NewByteArrayOf(name.size(), name.data()),
                                                  zxing::NewByteArrayOf(0), points, static_cast<int32_t>(oned::kPatchCode),
                                                  static_cast<int32_t>(meanNarrow), W, H, 0));
    result->SetConfidence(confidence);
    result->elementWidths.assign(modules.begin(), modules.end());
    result->SetSamplingMatrix(RenderModuleRow(modules));
    // The patch of every side that had a detection: a patch lying on another code gives way to it.
    for (const std::array<VLPoint_<int>, 4>& set : cornerSets) {
        zxing::ResultPointList patch;
        for (const VLPoint_<int>& c : set) patch.push_back(VLRef<zxing::ResultPoint>(new zxing::ResultPoint(c.x, c.y)));
        result->partPointLists.push_back(patch);
    }
    return result;
}

}  // namespace qtx
}  // namespace velorin
