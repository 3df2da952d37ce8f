#include "classify/PDF417Classifier.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "classify/ClassifierLineTools.h"
#include "geometry/LineIntersection.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

using classifier_tools::Distance;

constexpr int kPatternRuns = 15;   // a pattern is looked for next to the line's start only
constexpr int kAcrossRowsMin = 82;  // below this the code is too small for run splitting by neighbours
// Grey pattern search: least contrast, dark runs tried per line, least module (pixels), the match
// a candidate must reach before it is refined and the match of a found pattern; lines that must agree.
constexpr float kGreyMinContrast = 24.0f;
constexpr int kGreyDarkRuns = 6;
constexpr float kGreyMinModule = 1.2f;
constexpr float kGreyQuickMin = 0.5f;
constexpr float kGreyMatchMin = 0.9f;
constexpr size_t kGreyMinLines = 3;
// Gaussian blur, in modules, beyond which a match is not trusted; the stop pattern's wide bar
// has no quiet zone beside it, so its edges measure softer.
constexpr float kGreyMaxBlur[2] = {1.1f, 1.4f};

int Span(const VL_LineSegment& s) { return std::max(std::abs(s.end.x - s.start.x), std::abs(s.end.y - s.start.y)) + 1; }

VLPoint_<int> Lerp(const VLPoint_<int>& a, const VLPoint_<int>& b, float t) {
    return VLPoint_<int>(RoundHalfAway(a.x + t * (b.x - a.x)), RoundHalfAway(a.y + t * (b.y - a.y)));
}

// The line across the area at relative height t: from edge 3 to edge 1.
VL_LineSegmentEnhanced RowLine(const VL_Quad& q, float t) {
    const VLPoint_<int>* c = q.corners;
    return VL_LineSegmentEnhanced(Lerp(c[0], c[3], t), Lerp(c[1], c[2], t));
}

int SumLengths(const std::vector<ProbeLineRun>& runs, int from, int to) {
    int s = 0;
    for (int k = from; k < to; ++k) s += runs[static_cast<size_t>(k)].length;
    return s;
}

// Widths scored against expected module counts: in range adds `gain` (the heavy element
// `heavy`), far above range costs 30 unless the element may grow.
struct WidthScore {
    float module;
    int tol;
    float lowFactor, highFactor;
};

int Lower(const WidthScore& w, int f) {
    return std::max(f, static_cast<int>(std::floor(w.lowFactor * w.module * f - w.tol)));
}
int Upper(const WidthScore& w, int f) { return static_cast<int>(std::ceil(w.highFactor * w.module * f + w.tol)); }
int TooWide(const WidthScore& w) { return static_cast<int>(2.2f * w.module + w.tol); }

// -20 when the widest of three narrow elements is R times the narrowest, -10 at R2 times.
int NarrowPenalty(int a, int b, int c, float module) {
    const int lo = std::min(a, std::min(b, c)), hi = std::max(a, std::max(b, c));
    const int R = module <= 3.0f ? 4 : 3, R2 = module <= 3.0f ? 3 : 2;
    if (hi >= R * lo) return 20;
    if (hi >= R2 * lo) return 10;
    return 0;
}

PDF417PatternHit MakeHit(int kind, int rebuilt, int begin, int end, const ProbeLineRun& first,
                         const ProbeLineRun& last, float module, int span, int lineIndex, bool outer) {
    PDF417PatternHit h;
    h.kind = kind;
    h.rebuiltWideBar = rebuilt;
    h.wideBarBegin = begin;
    h.wideBarEnd = end;
    h.patternFirstX = first.firstX;
    h.patternFirstY = first.firstY;
    h.patternLastX = last.lastX;
    h.patternLastY = last.lastY;
    h.module = module;
    h.lineSpan = span;
    h.lineIndex = lineIndex;
    h.outerLine = outer ? 1 : 0;
    return h;
}

// Candidate indexes in order of decreasing length of their run (ties keep index order).
void SortByRunLength(std::vector<int>& candidates, const std::vector<ProbeLineRun>& runs) {
    std::stable_sort(candidates.begin(), candidates.end(), [&runs](int a, int b) {
        return runs[static_cast<size_t>(a)].length > runs[static_cast<size_t>(b)].length;
    });
}

// Grey templates of the two patterns as a line entering the symbol meets them (the stop pattern
// from its outer end), two quiet modules first, blurred at a few widths; in module units.
constexpr int kTemplateStepsPerModule = 8;
constexpr int kTemplateQuiet = 2;
constexpr int kTemplateBlurs = 3;
constexpr float kTemplateSigma[kTemplateBlurs] = {0.35f, 0.65f, 0.95f};
constexpr int kGreyModules[2] = {17, 18};

// Four floats worked on at once, each lane rounding as its own scalar would.
typedef float Lanes __attribute__((vector_size(16)));
typedef double LanePair __attribute__((vector_size(16)));

struct GreyTemplates {
    std::vector<float> table[2][kTemplateBlurs];  // brightness 0 (bar) .. 1 (space)
    std::vector<Lanes> blurs[2];                  // the blurs side by side, a lane each (the last unused)
    GreyTemplates() {
        static const int kElements[2][9] = {{8, 1, 1, 1, 1, 1, 1, 3, 0}, {1, 2, 1, 1, 1, 3, 1, 1, 7}};
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<std::pair<float, float>> bars;
            float x = 0.0f;
            for (int e = 0; e < 9 && kElements[kind][e] > 0; ++e) {
                if (e % 2 == 0) bars.emplace_back(x, x + kElements[kind][e]);
                x += kElements[kind][e];
            }
            const int n = (kTemplateQuiet + kGreyModules[kind]) * kTemplateStepsPerModule + 1;
            for (int s = 0; s < kTemplateBlurs; ++s) {
                std::vector<float>& t = table[kind][s];
                t.resize(static_cast<size_t>(n));
                const float k = 1.0f / (kTemplateSigma[s] * std::sqrt(2.0f));
                for (int i = 0; i < n; ++i) {
                    const float m = static_cast<float>(i) / kTemplateStepsPerModule - kTemplateQuiet;
                    float dark = 0.0f;
                    for (const auto& b : bars) dark += 0.5f * (std::erf((m - b.first) * k) - std::erf((m - b.second) * k));
                    t[static_cast<size_t>(i)] = 1.0f - dark;
                }
            }
            static_assert(kTemplateBlurs == 3, "three blurs in four lanes");
            blurs[kind].resize(static_cast<size_t>(n));
            for (size_t i = 0; i < static_cast<size_t>(n); ++i)
                blurs[kind][i] = Lanes{table[kind][0][i], table[kind][1][i], table[kind][2][i], 0.0f};
        }
    }
};

const GreyTemplates& Templates() {
    static const GreyTemplates t;
    return t;
}

// A grey profile with running sums of its samples and of their squares: a window's two sums
// are then two differences, exact for the whole grey levels a line samples.
struct GreyProfile {
    const std::vector<float>& values;
    std::vector<double> samples, sums, squares;  // samples: the values widened once
    explicit GreyProfile(const std::vector<float>& profile)
        : values(profile), samples(profile.begin(), profile.end()), sums(profile.size() + 1, 0.0),
          squares(profile.size() + 1, 0.0) {
        for (size_t i = 0; i < profile.size(); ++i) {
            const double p = profile[i];
            sums[i + 1] = sums[i] + p;
            squares[i + 1] = squares[i] + p * p;
        }
    }
};

// The samples a pattern laid from `begin` (its first sample) at `module` samples a module covers,
// two quiet modules first: i0 .. i1, the first template step at position `from`.
struct GreyWindow {
    float from, scale;
    int i0, i1, last;
    GreyWindow(float begin, float module, int kind, int steps)
        : from(begin - kTemplateQuiet * module), scale(kTemplateStepsPerModule / module),
          i0(static_cast<int>(std::ceil(from))), i1(static_cast<int>(std::floor(begin + kGreyModules[kind] * module))),
          last(steps - 1) {}
    bool Inside(const GreyProfile& profile) const {
        return i0 >= 0 && i1 < static_cast<int>(profile.values.size()) && i1 - i0 >= 12;
    }
    // The template step k below sample x (the index as a float) and the fraction f past it.
    void Step(float x, int& k, float& f) const {
        const float pos = (x - from) * scale;
        k = std::min(static_cast<int>(pos), last - 1);
        f = pos - k;
    }
};

// Normalised correlation of the window i0 .. i1 with a template whose sum, sum of squares and
// sum of products with the samples are st, stt and spt; -1 for a flat window or template.
float GreyCorrelation(const GreyProfile& profile, int i0, int i1, double st, double stt, double spt) {
    const double sp = profile.sums[static_cast<size_t>(i1 + 1)] - profile.sums[static_cast<size_t>(i0)];
    const double spp = profile.squares[static_cast<size_t>(i1 + 1)] - profile.squares[static_cast<size_t>(i0)];
    const double n = i1 - i0 + 1;
    const double vp = spp - sp * sp / n;
    const double cov = spt - sp * st / n, vt = stt - st * st / n;
    if (vp <= 1e-6 || vt <= 1e-9) return -1.0f;
    return static_cast<float>(cov / std::sqrt(vp * vt));
}

// Normalised correlation of the profile with the template of one blur laid from `begin` (the
// pattern's first sample) at `module` samples a module; -1 when the window leaves the profile.
float GreyMatch(const GreyProfile& profile, int kind, int blur, float begin, float module) {
    const std::vector<float>& ts = Templates().table[kind][blur];
    const GreyWindow w(begin, module, kind, static_cast<int>(ts.size()));
    if (!w.Inside(profile)) return -1.0f;
    double st = 0.0, stt = 0.0, spt = 0.0;
    // The sample index as a float, counted: exact, as the indexes are far below 2^24.
    float x = static_cast<float>(w.i0);
    for (int i = w.i0; i <= w.i1; ++i, x += 1.0f) {
        int k;
        float f;
        w.Step(x, k, f);
        const double v = ts[static_cast<size_t>(k)] * (1.0f - f) + ts[static_cast<size_t>(k + 1)] * f;
        st += v;
        stt += v * v;
        spt += profile.samples[static_cast<size_t>(i)] * v;
    }
    return GreyCorrelation(profile, w.i0, w.i1, st, stt, spt);
}

// GreyMatch for all blurs at one place, into out[0 .. kTemplateBlurs - 1]: the blurs share the
// template positions and are summed a lane each, in the order of the one-blur sums.
void GreyMatchAllBlurs(const GreyProfile& profile, int kind, float begin, float module, float* out) {
    const std::vector<Lanes>& ts = Templates().blurs[kind];
    const GreyWindow w(begin, module, kind, static_cast<int>(ts.size()));
    if (!w.Inside(profile)) {
        std::fill(out, out + kTemplateBlurs, -1.0f);
        return;
    }
    // Lanes 0, 1 and 2, 3 widened into two pairs of sums.
    LanePair st[2] = {}, stt[2] = {}, spt[2] = {};
    float x = static_cast<float>(w.i0);
    for (int i = w.i0; i <= w.i1; ++i, x += 1.0f) {
        int k;
        float f;
        w.Step(x, k, f);
        const Lanes t = ts[static_cast<size_t>(k)] * (1.0f - f) + ts[static_cast<size_t>(k + 1)] * f;
        const double p = profile.samples[static_cast<size_t>(i)];
        for (int h = 0; h < 2; ++h) {
            const LanePair v = {t[2 * h], t[2 * h + 1]};
            st[h] += v;
            stt[h] += v * v;
            spt[h] += p * v;
        }
    }
    for (int s = 0; s < kTemplateBlurs; ++s)
        out[s] = GreyCorrelation(profile, w.i0, w.i1, st[s / 2][s % 2], stt[s / 2][s % 2], spt[s / 2][s % 2]);
}

// Best match near a first guess of the module. The pattern hangs from an anchor `anchorModules`
// modules into it (the wide bar edge that was measured), so a module change keeps that edge in
// place: a coarse search at the middle blur, then a fine one over all blurs.
PDF417GreyPatternMatch RefineGreyMatch(const GreyProfile& profile, int kind, float anchor, int anchorModules,
                                       float module) {
    PDF417GreyPatternMatch best;
    best.kind = kind;
    // The blurs firstBlur .. firstBlur + blurs - 1 at one place, taken in that order.
    auto tryAt = [&](float u, float shift, int firstBlur, int blurs) {
        const float x = anchor - anchorModules * u + shift;
        float c[kTemplateBlurs];
        if (blurs == 1)
            c[0] = GreyMatch(profile, kind, firstBlur, x, u);
        else
            GreyMatchAllBlurs(profile, kind, x, u, c);
        for (int s = 0; s < blurs; ++s)
            if (c[s] > best.match) {
                best.match = c[s];
                best.begin = x;
                best.module = u;
            }
    };
    for (int a = -5; a <= 5; ++a)
        for (int b = -3; b <= 3; ++b) tryAt(module * (1.0f + 0.04f * a), 0.5f * module * b, 1, 1);
    if (best.match < -0.5f) return best;
    const float u0 = best.module, x0 = best.begin + anchorModules * u0 - anchor;
    for (int a = -2; a <= 2; ++a)
        for (int b = -4; b <= 4; ++b) tryAt(u0 * (1.0f + 0.01f * a), x0 + 0.125f * module * b, 0, kTemplateBlurs);
    return best;
}

// Two columns of one symbol: same reading direction, apart, and of one module size.
bool OneSymbol(const PDF417PatternEvidence& A, const PDF417PatternEvidence& B) {
    const int a0 = std::min(A.wideBarBegin, A.wideBarEnd), a1 = std::max(A.wideBarBegin, A.wideBarEnd);
    const int b0 = std::min(B.wideBarBegin, B.wideBarEnd), b1 = std::max(B.wideBarBegin, B.wideBarEnd);
    const bool apart = a1 < b0 || b1 < a0;
    const bool sameModule = std::fabs(A.meanModule - B.meanModule) <= 0.5f * std::min(A.meanModule, B.meanModule);
    return A.reversed == B.reversed && apart && sameModule;
}

}  // namespace

PDF417Classifier::PDF417Classifier(QtxImgROI* roi, const QTX_CodeArea* source, CImageParameters* params)
    : SingleFormatClassifier(roi, source, params),
      rowsAlongEdges02(true),
      probeModuleSize(true),
      fineModules(false),
      scanRunMode(1) {
    const int32_t o = area.barOrientation;
    if (o == 2) rowsAlongEdges02 = false;
    else if (o == 0)
        rowsAlongEdges02 = area.edges[0].GetLength() + area.edges[2].GetLength() >
                           area.edges[3].GetLength() + area.edges[1].GetLength();
    if (AcrossRowsLength() < kAcrossRowsMin) {
        probeModuleSize = false;
        fineModules = true;
    }
}

int PDF417Classifier::AcrossRowsLength() const {
    const int a = rowsAlongEdges02 ? 3 : 0, b = rowsAlongEdges02 ? 1 : 2;
    return static_cast<int>(area.edges[a].GetLength()) + static_cast<int>(area.edges[b].GetLength());
}

BinaryProbeLineParams PDF417Classifier::ScanLineParams(const VLPoint_<int>& start, const VLPoint_<int>& end,
                                                       int runMode) const {
    BinaryProbeLineParams p;
    p.image = binaryImage;
    p.start = start;
    p.end = end;
    p.step = 1;
    p.startColour = 2;
    p.runLimit = kPatternRuns;
    p.runMode = runMode;
    return p;
}

void PDF417Classifier::ComputeFeatures() {
    evidences.clear();
    scans.clear();
    if (!binaryImage || binaryImage->IsEmpty()) return;
    fineModules = AcrossRowsLength() < kAcrossRowsMin;
    const bool probeOnEntry = probeModuleSize;

    const int turns[2] = {rowsAlongEdges02 ? 0 : 1, rowsAlongEdges02 ? 2 : 3};
    for (int k = 0; k < 2; ++k) {
        PDF417ProbeScan scan;
        scan.image = binaryImage;
        scan.quad = VL_Quad(area, turns[k]);
        scans.push_back(scan);
    }
    PDF417PatternEvidence e;
    if (ScanForPattern(scans[0], false, e)) evidences.push_back(e);

    if (!evidences.empty() && evidences[0].score >= 61) {
        const int a = rowsAlongEdges02 ? 0 : 3, b = rowsAlongEdges02 ? 2 : 1;
        const int along = (static_cast<int>(area.edges[a].GetLength()) + static_cast<int>(area.edges[b].GetLength())) / 2;
        // Shorter than 68 modules along the rows: the first scan saw the whole width.
        if (along < 0.8f * 5 * 17 * evidences[0].meanModule) return;
    }
    if (probeOnEntry && !probeModuleSize && (evidences.empty() || evidences[0].score <= 60)) probeModuleSize = true;
    if (ScanForPattern(scans[1], true, e)) evidences.push_back(e);

    if (evidences.size() == 2 && !OneSymbol(evidences[0], evidences[1]))
        evidences.erase(evidences.begin() + (evidences[0].score > evidences[1].score ? 1 : 0));

    if (evidences.empty()) {
        // Blur runs the narrow elements of both patterns together on the binary lines; on the
        // grey lines a start and a stop pattern of one symbol must both be seen.
        PDF417PatternEvidence a, b;
        if (GreyScanForPattern(scans[0], false, a) && GreyScanForPattern(scans[1], true, b) && OneSymbol(a, b)) {
            evidences.push_back(a);
            evidences.push_back(b);
        }
    }
}

bool PDF417Classifier::ScanForPattern(PDF417ProbeScan& scan, bool second, PDF417PatternEvidence& evidence) {
    const VL_Quad& q = scan.quad;
    const int L = static_cast<int>(q.edges[3].GetLength());
    if (L <= 0) return false;
    const int m = std::max(3, L / 30);
    int N = 3;
    if (2 * m + 6 < L) N = 2 * m + 9 < L ? 5 : 4;

    bool slotUsed[5] = {true, false, false, false, true};
    VL_LineSegmentEnhanced slots[5];
    GetInsetSideSegment(q, 0, false, m, slots[0]);
    GetInsetSideSegment(q, 2, false, m, slots[4]);
    slots[4].Reverse();
    const float rel = static_cast<float>(m) / L;
    const float s = (1.0f - 2.0f * rel) / (N - 1);
    static const int kInteriorSlots[3][3] = {{2, -1, -1}, {1, 3, -1}, {1, 2, 3}};
    for (int k = 1; k <= N - 2; ++k) {
        const int slot = kInteriorSlots[N - 3][k - 1];
        slots[slot] = RowLine(q, rel + k * s);
        slotUsed[slot] = true;
    }
    const int reference = N == 4 ? 3 : 2;

    scanRunMode = fineModules ? 0 : 1;
    std::vector<VL_BinaryImageProbeLine> refined;  // at most one
    if (probeModuleSize) {
        refined.push_back(ProbeModuleSize(slots[reference]));
        probeModuleSize = false;
    }

    const int W = binaryImage->Cols(), H = binaryImage->Rows();
    int referenceIndex = -1;
    for (int slot = 0; slot < 5; ++slot) {
        if (!slotUsed[slot]) continue;
        const int index = static_cast<int>(scan.lines.size());
        if (slot == reference) referenceIndex = index;
        const VL_LineSegmentEnhanced& seg = slots[slot];
        if (slot == reference && !refined.empty() && !fineModules) scan.lines.push_back(refined[0]);
        else scan.lines.push_back(VL_BinaryImageProbeLine(ScanLineParams(seg.start, seg.end, scanRunMode), 0));
        if (scan.lines.back().runs.size() <= 7) {
            // Few runs: the code may go on past the area's far side.
            const int dx = seg.end.x - seg.start.x, dy = seg.end.y - seg.start.y;
            bool ok = false;
            VLPoint_<int> end;
            if (std::abs(dx) < std::abs(dy)) {
                end.y = std::min(std::max(seg.end.y + dy, 0), H - 1);
                end.x = static_cast<int>(seg.GetXAtY(end.y, ok));
            } else {
                end.x = std::min(std::max(seg.end.x + dx, 0), W - 1);
                end.y = static_cast<int>(seg.GetYAtX(end.x, ok));
            }
            if (ok) scan.lines.back() = VL_BinaryImageProbeLine(ScanLineParams(seg.start, end, scanRunMode), 0);
        }
        const bool outer = slot == 0 || slot == 4;
        // Read in place: no line is added while its patterns are sought.
        const VL_BinaryImageProbeLine& line = scan.lines.back();
        if (!fineModules) {
            const VL_BinaryImageProbeLine companion(ScanLineParams(line.start, line.end, 0), 0);
            FindStartPatternsOnLine(line, index, outer, scan.hits, &companion);
        } else {
            FindStartPatternsOnLine(line, index, outer, scan.hits, nullptr);
        }
        FindStopPatternsOnLine(line, index, outer, scan.hits);
    }
    GroupHits(scan, 0);

    if (!scan.groups.empty() && scan.groups[0].members.size() == 1) {
        // A pattern seen on one line only: more lines around it before judging.
        const int r = scan.hits[static_cast<size_t>(scan.groups[0].members[0])].lineIndex;
        const float h = rel + r * s;
        const size_t firstNew = scan.hits.size();
        for (int j : {4, 5, 7, 8}) {
            float t = h + j / 12.0f;
            while (t > 1.0f) t -= 1.0f;
            const VL_LineSegmentEnhanced seg = RowLine(q, t);
            const int index = static_cast<int>(scan.lines.size());
            scan.lines.push_back(VL_BinaryImageProbeLine(ScanLineParams(seg.start, seg.end, scanRunMode), 0));
            const VL_BinaryImageProbeLine& line = scan.lines.back();
            FindStartPatternsOnLine(line, index, false, scan.hits, nullptr);
            FindStopPatternsOnLine(line, index, false, scan.hits);
        }
        GroupHits(scan, firstNew);
    }

    const PDF417PatternGroup* accepted = nullptr;
    int score = 100;
    for (const PDF417PatternGroup& g : scan.groups) {
        if (!ValidatePatternGroup(g, scan)) continue;
        if (g.members.size() == 2 && !CheckBetweenMemberLines(scan, g, g.kind)) continue;
        // How much of the area's height the column covers.
        int lo = INT_MAX, hi = INT_MIN;
        for (int32_t member : g.members) {
            const VL_BinaryImageProbeLine& line =
                scan.lines[static_cast<size_t>(scan.hits[static_cast<size_t>(member)].lineIndex)];
            const int d = static_cast<int>(Distance(line.start, q.corners[0]));
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        score = (hi - lo) * 100 / L;
        accepted = &g;
        break;
    }
    scan.referenceLine = referenceIndex;
    if (!accepted || referenceIndex < 0) return false;
    MakeEvidence(*accepted, Span(scan.lines[static_cast<size_t>(referenceIndex)]), second, score, evidence);
    return true;
}

void PDF417Classifier::MakeEvidence(const PDF417PatternGroup& group, int G, bool second, int score,
                                    PDF417PatternEvidence& evidence) {
    evidence = PDF417PatternEvidence();
    evidence.kind = group.kind;
    evidence.wideBarBegin = static_cast<int>(group.relBegin * G);
    evidence.wideBarEnd = static_cast<int>(group.relEnd * G);
    if (second) {
        evidence.wideBarBegin = G - evidence.wideBarBegin - 1;
        evidence.wideBarEnd = G - evidence.wideBarEnd - 1;
    }
    evidence.minModule = group.minModule;
    evidence.maxModule = group.maxModule;
    evidence.meanModule = group.meanModule;
    const float n = static_cast<float>(group.members.size());
    evidence.patternFirstX = static_cast<int>(group.sumFirstX / n + 0.5f);
    evidence.patternFirstY = static_cast<int>(group.sumFirstY / n + 0.5f);
    evidence.patternLastX = static_cast<int>(group.sumLastX / n + 0.5f);
    evidence.patternLastY = static_cast<int>(group.sumLastY / n + 0.5f);
    evidence.reversed = static_cast<uint8_t>(second != (group.kind == 1));
    evidence.score = score;
}

void PDF417Classifier::GroupHits(PDF417ProbeScan& scan, size_t firstHit) const {
    for (size_t i = firstHit; i < scan.hits.size(); ++i) {
        const PDF417PatternHit& hit = scan.hits[i];
        bool placed = false;
        for (PDF417PatternGroup& g : scan.groups)
            if (HitFitsGroup(g, hit, scan.hits)) {
                AddHitToGroup(g, hit, static_cast<int>(i));
                placed = true;
                break;
            }
        if (!placed) scan.groups.push_back(NewGroupFromHit(hit, static_cast<int>(i)));
    }
    std::stable_sort(scan.groups.begin(), scan.groups.end(),
                     [](const PDF417PatternGroup& a, const PDF417PatternGroup& b) {
                         if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
                         if (a.needsCheck != b.needsCheck) return a.needsCheck < b.needsCheck;
                         return a.relBegin < b.relBegin;
                     });
}

void PDF417Classifier::FindStartPatternsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool outer,
                                               std::vector<PDF417PatternHit>& hits,
                                               const VL_BinaryImageProbeLine* companion) {
    static const int kStart[8] = {8, 1, 1, 1, 1, 1, 1, 3};
    const std::vector<ProbeLineRun>& runs = line.runs;
    const int n = std::min(static_cast<int>(runs.size()), kPatternRuns);
    const int span = Span(line);
    std::vector<int> windows, tails;
    // Every other run is a bar: one allocation each instead of a growing series.
    const size_t bars = static_cast<size_t>(std::max(n, 0)) / 2 + 1;
    windows.reserve(bars);
    tails.reserve(bars);
    for (int b = 0; b + 7 < n; ++b)
        if (runs[static_cast<size_t>(b)].colour == 0) {
            windows.push_back(b);
            tails.push_back(b + 7);
        }
    SortByRunLength(windows, runs);
    SortByRunLength(tails, runs);

    for (int b : windows) {
        const std::vector<ProbeLineRun>* source = &runs;
        int at = b;
        const ProbeLineRun& wide = runs[static_cast<size_t>(b)];
        const float perModule = wide.length / 8.0f;
        if (companion && perModule > 0.7f && perModule < 2.0f) {
            // One to two pixels a module: the plain runs keep thin elements the neighbour rule merges.
            const std::vector<ProbeLineRun>& c = companion->runs;
            int accumulated = 0;
            for (size_t i = 0; i < c.size() && accumulated <= wide.startSample; ++i) {
                if (c[i].firstX == wide.firstX && c[i].firstY == wide.firstY) {
                    if (i + 7 < c.size()) {
                        source = &c;
                        at = static_cast<int>(i);
                    }
                    break;
                }
                accumulated += c[i].length;
            }
        }
        const std::vector<ProbeLineRun>& r = *source;
        auto len = [&r, at](int k) { return r[static_cast<size_t>(at + k)].length; };
        int sum = 0;
        for (int k = 0; k < 8; ++k) sum += len(k);
        const float c = sum / 17.0f;
        const WidthScore ws{c, std::max(2, RoundHalfAway(0.4f * c)), 0.9f, 1.1f};
        int score = 0;
        for (int k = 0; k < 8; ++k) {
            const int g = len(k);
            if (g >= Lower(ws, kStart[k]) && g <= Upper(ws, kStart[k])) score += k == 0 ? 40 : 10;
            else if (g > Upper(ws, kStart[k]) && g >= TooWide(ws) && k != 0 && k != 7) score -= 30;
        }
        if (score < 90) continue;
        score -= NarrowPenalty(len(2), len(4), len(6), c);
        score -= NarrowPenalty(len(1), len(3), len(5), c);
        if (score < 90) continue;
        const int begin = SumLengths(r, 0, at);
        hits.push_back(MakeHit(0, 0, begin, begin + len(0), r[static_cast<size_t>(at)],
                               r[static_cast<size_t>(at + 7)], c, span, lineIndex, outer));
    }

    for (int b : tails) {
        // The narrow part and the 3-module space; the wide bar before it came in pieces.
        auto len = [&runs](int k) { return runs[static_cast<size_t>(k)].length; };
        int sum = 0;
        for (int k = b - 6; k <= b; ++k) sum += len(k);
        const float c = sum / 9.0f;
        const WidthScore ws{c, std::max(2, RoundHalfAway(0.4f * c)), 0.9f, 1.1f};
        int score = 0;
        for (int k = b - 6; k <= b; ++k) {
            const int f = k == b ? 3 : 1;
            const int g = len(k);
            if (g >= Lower(ws, f) && g <= Upper(ws, f)) score += k == b ? 30 : 10;
            else if (k != b && g > Upper(ws, f) && g >= TooWide(ws)) score -= 30;
        }
        if (score < 70) continue;
        score -= NarrowPenalty(len(b - 5), len(b - 3), len(b - 1), c);
        score -= NarrowPenalty(len(b - 6), len(b - 4), len(b - 2), c);
        if (score < 70) continue;
        const float tol = static_cast<float>(ws.tol);
        const int upper = static_cast<int>(std::ceil(8 * c + tol) * 1.1f);
        const int lower = std::max(8, static_cast<int>(std::floor(8 * c - tol) * 0.9f));
        const int wideEnd = SumLengths(runs, 0, b - 6);
        int total = 0, white = 0;
        for (int k = b - 7; k >= 0; --k) {
            total += len(k);
            if (runs[static_cast<size_t>(k)].colour != 0) {
                white += len(k);
                continue;
            }
            if (total >= lower && total <= upper && static_cast<float>(white) / total < 0.55f)
                hits.push_back(MakeHit(0, 1, wideEnd - total, wideEnd, runs[static_cast<size_t>(b - 7)],
                                       runs[static_cast<size_t>(b)], c, span, lineIndex, outer));
        }
    }
}

void PDF417Classifier::FindStopPatternsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool outer,
                                              std::vector<PDF417PatternHit>& hits) {
    static const int kStop[9] = {1, 2, 1, 1, 1, 3, 1, 1, 7};
    const std::vector<ProbeLineRun>& runs = line.runs;
    const int n = std::min(static_cast<int>(runs.size()), kPatternRuns);
    const int span = Span(line);
    std::vector<int> candidates;
    candidates.reserve(static_cast<size_t>(std::max(n, 0)) / 2 + 1);
    for (int g = 8; g < n; ++g)
        if (runs[static_cast<size_t>(g)].colour == 0) candidates.push_back(g);
    SortByRunLength(candidates, runs);
    for (int g : candidates) {
        auto len = [&runs, g](int k) { return runs[static_cast<size_t>(g - 8 + k)].length; };
        int sum = 0;
        for (int k = 0; k < 9; ++k) sum += len(k);
        const float l = sum / 18.0f;
        if (len(5) < 1.8f * l) continue;
        const WidthScore ws{l, std::max(2, RoundHalfAway(0.4f * l)), 0.9f, 1.15f};
        int score = 0;
        for (int k = 0; k < 9; ++k) {
            const int v = len(k);
            if (v >= Lower(ws, kStop[k]) && v <= Upper(ws, kStop[k])) score += k == 8 ? 40 : 10;
            else if (v > Upper(ws, kStop[k]) && v >= TooWide(ws) && k != 1 && k != 5 && k != 8) score -= 30;
        }
        if (score < 100) continue;
        const int begin = SumLengths(runs, 0, g);
        hits.push_back(MakeHit(1, 0, begin, begin + len(8), runs[static_cast<size_t>(g - 8)],
                               runs[static_cast<size_t>(g)], l, span, lineIndex, outer));
    }
}

bool PDF417Classifier::HitFitsGroup(const PDF417PatternGroup& group, const PDF417PatternHit& hit,
                                    const std::vector<PDF417PatternHit>& hits) {
    if (group.kind != hit.kind || group.members.empty()) return false;
    if (hits[static_cast<size_t>(group.members.back())].lineIndex == hit.lineIndex) return false;
    const float tol = static_cast<float>(std::max(2, RoundHalfAway(group.meanModule)));
    return std::fabs(hit.wideBarBegin - group.relBegin * hit.lineSpan) <= tol &&
           std::fabs(hit.wideBarEnd - group.relEnd * hit.lineSpan) <= tol;
}

void PDF417Classifier::AddHitToGroup(PDF417PatternGroup& group, const PDF417PatternHit& hit, int hitIndex) {
    const float n = static_cast<float>(group.members.size());
    group.members.push_back(hitIndex);
    const float span = static_cast<float>(std::max(1, hit.lineSpan));
    group.relBegin = (group.relBegin * n + hit.wideBarBegin / span) / (n + 1);
    group.relEnd = (group.relEnd * n + hit.wideBarEnd / span) / (n + 1);
    group.meanModule = (group.meanModule * n + hit.module) / (n + 1);
    group.minModule = std::min(group.minModule, hit.module);
    group.maxModule = std::max(group.maxModule, hit.module);
    if (hit.rebuiltWideBar == 0) group.needsCheck = 0;
    group.sumFirstX += hit.patternFirstX;
    group.sumFirstY += hit.patternFirstY;
    group.sumLastX += hit.patternLastX;
    group.sumLastY += hit.patternLastY;
}

PDF417PatternGroup PDF417Classifier::NewGroupFromHit(const PDF417PatternHit& hit, int hitIndex) {
    PDF417PatternGroup g;
    g.members.push_back(hitIndex);
    const float span = static_cast<float>(std::max(1, hit.lineSpan));
    g.relBegin = hit.wideBarBegin / span;
    g.relEnd = hit.wideBarEnd / span;
    g.needsCheck = hit.rebuiltWideBar;
    g.kind = hit.kind;
    g.minModule = g.maxModule = g.meanModule = hit.module;
    g.sumFirstX = hit.patternFirstX;
    g.sumFirstY = hit.patternFirstY;
    g.sumLastX = hit.patternLastX;
    g.sumLastY = hit.patternLastY;
    return g;
}

bool PDF417Classifier::ValidatePatternGroup(const PDF417PatternGroup& group, const PDF417ProbeScan& scan) const {
    const size_t count = group.members.size();
    if (group.meanModule <= 2.0f) {
        // Fine modules: two lines agree by chance unless they are the two outer ones.
        bool bothOuter = count == 2;
        for (int32_t m : group.members) bothOuter = bothOuter && scan.hits[static_cast<size_t>(m)].outerLine != 0;
        if (count < 3 && !bothOuter) return false;
    } else if (count < 2) {
        return false;
    }
    if (group.needsCheck == 0) return true;

    const VL_Quad& q = scan.quad;
    const VLPoint_<int>* c = q.corners;
    // A wide bar rebuilt from pieces must not be split by real spaces along the rows...
    const VLPoint_<int> P1 = classifier_tools::QuadPointRounded(q, group.relBegin, 0.5f);
    const VLPoint_<int> P2 = classifier_tools::QuadPointRounded(q, group.relEnd, 0.5f);
    if (Span(VL_LineSegment(P1, P2)) <= 20) {
        int thin = 0;
        for (float h : {0.25f, 0.5f, 0.75f}) {
            BinaryProbeLineParams p;
            p.image = scan.image;
            p.start = classifier_tools::QuadPointRounded(q, group.relBegin, h);
            p.end = classifier_tools::QuadPointRounded(q, group.relEnd, h);
            p.runMode = 0;
            p.runLimit = 20;
            p.startColour = 0;
            const VL_BinaryImageProbeLine line(p, 0);
            for (size_t k = 1; k < line.runs.size(); k += 2) {
                const ProbeLineRun& run = line.runs[k];
                if (run.length <= 2 && IsThinPixelCluster(*scan.image, VLPoint_<int>(run.firstX, run.firstY)) &&
                    ++thin >= 2)
                    return false;
            }
        }
    }
    // ...and must be dark along its length, across the rows.
    int failed = 0;
    for (int i = 1; i <= 10; ++i) {
        const float f = (i * group.relEnd + (11 - i) * group.relBegin) / 11.0f;
        BinaryProbeLineParams p;
        p.image = scan.image;
        p.start = Lerp(c[0], c[1], f);
        p.end = Lerp(c[3], c[2], f);
        p.runMode = 1;
        p.runLimit = 30;
        p.startColour = 2;
        VL_BinaryImageProbeLine line(p, 0);
        const float black = line.GetBlackRatio();
        if ((black < 0.0909f || (black < 0.5f && line.runs.size() <= 6)) && ++failed >= 2) return false;
    }
    return true;
}

bool PDF417Classifier::CheckBetweenMemberLines(const PDF417ProbeScan& scan, const PDF417PatternGroup& group,
                                               int kind) const {
    if (group.members.size() != 2) return true;
    const PDF417PatternHit& h0 = scan.hits[static_cast<size_t>(group.members[0])];
    const PDF417PatternHit& h1 = scan.hits[static_cast<size_t>(group.members[1])];
    const VLPoint_<int> P0(h0.patternFirstX, h0.patternFirstY), P1(h1.patternFirstX, h1.patternFirstY);
    const VLPoint_<int> Q0(h0.patternLastX, h0.patternLastY), Q1(h1.patternLastX, h1.patternLastY);
    const int d = std::min(static_cast<int>(Distance(P0, P1)), static_cast<int>(Distance(Q0, Q1)));
    const int count = d < 13 ? d / 2 : 5;
    if (count <= 0) return true;
    const float v = (h0.module + h1.module) / 2.0f;
    const float lo = (kind == 0 ? 6.0f : 5.0f) * v, hi = (kind == 0 ? 10.0f : 9.0f) * v;
    int passed = 0;
    for (int i = 1; i <= count; ++i) {
        const float t = static_cast<float>(i) / (count + 1);
        const VLPoint_<int> a(static_cast<int>(P0.x + t * (P1.x - P0.x)), static_cast<int>(P0.y + t * (P1.y - P0.y)));
        const VLPoint_<int> b(static_cast<int>(Q0.x + t * (Q1.x - Q0.x)), static_cast<int>(Q0.y + t * (Q1.y - Q0.y)));
        const VL_BinaryImageProbeLine line(ScanLineParams(a, b, scanRunMode), 0);
        const ProbeLineRun* bar = nullptr;
        float distance = 0.0f;
        if (kind == 0) {
            for (const ProbeLineRun& r : line.runs)
                if (r.colour == 0 && r.length > 3 * v) {
                    bar = &r;
                    distance = Distance(a, VLPoint_<int>(r.firstX, r.firstY));
                    break;
                }
        } else {
            for (size_t k = line.runs.size(); k-- > 1;) {
                const ProbeLineRun& r = line.runs[k];
                if (r.colour == 0 && r.length > 3 * v) {
                    bar = &r;
                    distance = Distance(b, VLPoint_<int>(r.lastX, r.lastY));
                    break;
                }
            }
        }
        if (bar && bar->length >= lo && bar->length <= hi && distance <= 2 * v) ++passed;
    }
    return passed >= (count + 1) / 2;
}

VL_BinaryImageProbeLine PDF417Classifier::ProbeModuleSize(const VL_LineSegmentEnhanced& segment) {
    BinaryProbeLineParams p = ScanLineParams(segment.start, segment.end, 2);
    p.runLimit = 200;
    VL_BinaryImageProbeLine line(p, 0);
    const size_t count = line.runs.size();
    if (count == 0 || !binaryImage) return line;
    std::vector<int> lengths;
    for (const ProbeLineRun& r : line.runs) lengths.push_back(r.length);
    std::stable_sort(lengths.begin(), lengths.end(), [](int a, int b) { return a > b; });
    if (lengths[static_cast<size_t>(std::floor(0.2 * count))] > 14) return line;  // coarse modules

    const size_t noise = line.bridgedGaps.size();
    if (!(noise > 2 && noise > 0.05 * count)) return line;
    size_t thin = 0;
    for (const BridgedGap& g : line.bridgedGaps)
        if (IsThinPixelCluster(*binaryImage, VLPoint_<int>(g.x, g.y))) ++thin;
    if (thin >= static_cast<size_t>(std::ceil(0.8 * noise))) {
        fineModules = true;
    } else if (thin > 0 && !fineModules) {
        std::vector<PDF417PatternHit> scratch;
        for (int k = 0; k < 2; ++k) {
            const VL_BinaryImageProbeLine plain(
                ScanLineParams(k == 0 ? segment.start : segment.end, k == 0 ? segment.end : segment.start, 0), 0);
            FindStartPatternsOnLine(plain, k, false, scratch, nullptr);
            FindStopPatternsOnLine(plain, k, false, scratch);
        }
        for (const PDF417PatternHit& h : scratch)
            if (h.rebuiltWideBar == 0 && h.module < 2.0f) fineModules = true;
    }
    return line;
}

bool PDF417Classifier::FindPatternOnGreyProfile(const std::vector<float>& profile, int searchEnd,
                                                PDF417GreyPatternMatch& found) {
    const int n = static_cast<int>(profile.size());
    if (n < 24) return false;
    const auto range = std::minmax_element(profile.begin(), profile.end());
    const float lo = *range.first, hi = *range.second;
    if (hi - lo < kGreyMinContrast) return false;
    const float mid = 0.5f * (lo + hi);
    found = PDF417GreyPatternMatch();
    // Sharp lines cross the half level in one step of half the contrast or more: the binary
    // lines then showed every element, and correlating cannot add a pattern.
    int crossings = 0, steps = 0;
    for (int i = 1; i < n; ++i) {
        const float a = profile[static_cast<size_t>(i - 1)], b = profile[static_cast<size_t>(i)];
        if ((a < mid) == (b < mid)) continue;
        ++crossings;
        if (2.0f * std::fabs(a - b) >= hi - lo) ++steps;
    }
    if (crossings > 0 && 2 * steps >= crossings) return false;
    const GreyProfile grey(profile);
    int darkRuns = 0;
    for (int i = 1; i < n && darkRuns < kGreyDarkRuns; ++i) {
        if (!(profile[static_cast<size_t>(i)] < mid && profile[static_cast<size_t>(i - 1)] >= mid)) continue;
        if (i > searchEnd) break;
        ++darkRuns;
        int j = i + 1;
        while (j < n && profile[static_cast<size_t>(j)] < mid) ++j;
        if (j >= n) break;
        // Half-level crossings, between samples.
        const float a0 = profile[static_cast<size_t>(i - 1)], a1 = profile[static_cast<size_t>(i)];
        const float b0 = profile[static_cast<size_t>(j - 1)], b1 = profile[static_cast<size_t>(j)];
        const float begin = i - 1 + (a0 - mid) / (a0 - a1);
        const float end = j - 1 + (mid - b0) / (b1 - b0);
        const float w = end - begin;
        // The wide bar may have run into the narrow elements beside it: try those widths too.
        static const float kStartSpans[4] = {8, 10, 12, 14}, kStopSpans[3] = {7, 9, 11};
        for (int kind = 0; kind < 2; ++kind) {
            const float* spans = kind == 0 ? kStartSpans : kStopSpans;
            const int count = kind == 0 ? 4 : 3;
            float bestQuick = kGreyQuickMin, bestBegin = 0.0f, bestModule = 0.0f;
            for (int k = 0; k < count; ++k) {
                const float u = w / spans[k];
                if (u < kGreyMinModule) continue;
                // The start pattern is laid from the wide bar's outer edge, the stop pattern from
                // the inner edge of its wide bar: the edges beside a quiet or wide element.
                const float b = kind == 0 ? begin : end - kGreyModules[1] * u;
                const float c = GreyMatch(grey, kind, 1, b, u);
                if (c > bestQuick) {
                    bestQuick = c;
                    bestBegin = b;
                    bestModule = u;
                }
            }
            if (bestModule <= 0.0f) continue;
            const int anchorModules = kind == 0 ? 0 : kGreyModules[1];
            const PDF417GreyPatternMatch m = RefineGreyMatch(grey, kind, bestBegin + anchorModules * bestModule,
                                                             anchorModules, bestModule);
            if (m.match <= found.match) continue;
            // Blurred beyond a module, linear bars of a smaller module look alike: the wide bar's
            // edges (the start pattern's beside the quiet zone) measure the blur.
            const float e0 = kind == 0 ? m.begin - 2.0f * m.module : m.begin + 9.0f * m.module;
            const float e1 = kind == 0 ? m.begin + 2.0f * m.module : m.begin + 20.0f * m.module;
            float steepest = 0.0f;
            for (int e = std::max(1, static_cast<int>(e0)); e <= std::min(n - 1, static_cast<int>(e1) + 1); ++e)
                steepest = std::max(steepest,
                                    std::fabs(profile[static_cast<size_t>(e - 1)] - profile[static_cast<size_t>(e)]));
            if (steepest <= 0.0f || (hi - lo) / (2.5066f * steepest) > kGreyMaxBlur[kind] * m.module) continue;
            found = m;
        }
        i = j;
    }
    return found.match >= kGreyMatchMin;
}

bool PDF417Classifier::GreyScanForPattern(const PDF417ProbeScan& scan, bool second,
                                          PDF417PatternEvidence& evidence) const {
    const VLMatrix* grey = region && region->m_grayImage ? region->m_grayImage.Get() : nullptr;
    // The lines are laid in the binary image: the grey one must be the same picture.
    if (!grey || grey->IsEmpty() || grey->Cols() != binaryImage->Cols() || grey->Rows() != binaryImage->Rows() ||
        scan.referenceLine < 0)
        return false;
    const VL_Quad& q = scan.quad;
    const int L = static_cast<int>(q.edges[3].GetLength());
    if (L <= 0) return false;
    const int W = grey->Cols(), H = grey->Rows();
    PDF417ProbeScan found;
    found.quad = q;
    std::vector<float> profile;
    for (size_t index = 0; index < scan.lines.size(); ++index) {
        // A line adds at most one hit: once the lines left cannot bring the column to its least
        // count of lines, the scan has failed.
        if (found.hits.size() + (scan.lines.size() - index) < kGreyMinLines) return false;
        const VL_BinaryImageProbeLine& line = scan.lines[index];
        const int dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
        const int span = std::max(std::abs(dx), std::abs(dy)) + 1;
        if (span < 24) continue;
        // The located side may cut into the pattern or its quiet zone: start a little outside.
        const int ext = span / 16;
        const float sx = static_cast<float>(dx) / (span - 1), sy = static_cast<float>(dy) / (span - 1);
        profile.clear();
        int first = -ext;
        for (int i = -ext; i < span; ++i) {
            const int x = RoundHalfAway(line.start.x + i * sx), y = RoundHalfAway(line.start.y + i * sy);
            if (x < 0 || y < 0 || x >= W || y >= H) {
                if (profile.empty()) {
                    first = i + 1;
                    continue;
                }
                break;
            }
            profile.push_back(grey->Ptr<uint8_t>(y)[x]);
        }
        PDF417GreyPatternMatch m;
        if (!FindPatternOnGreyProfile(profile, -first + span / 3, m)) continue;
        const float u = m.module;
        const float wide0 = m.begin + first + (m.kind == 0 ? 0.0f : 11.0f * u);
        const float wide1 = wide0 + (m.kind == 0 ? 8.0f : 7.0f) * u;
        const float last = m.begin + first + kGreyModules[m.kind] * u - 1.0f;
        const float s0 = m.begin + first;
        PDF417PatternHit h;
        h.kind = m.kind;
        h.wideBarBegin = RoundHalfAway(wide0);
        h.wideBarEnd = RoundHalfAway(wide1);
        h.patternFirstX = RoundHalfAway(line.start.x + s0 * sx);
        h.patternFirstY = RoundHalfAway(line.start.y + s0 * sy);
        h.patternLastX = RoundHalfAway(line.start.x + last * sx);
        h.patternLastY = RoundHalfAway(line.start.y + last * sy);
        h.module = u;
        h.lineSpan = span;
        h.lineIndex = static_cast<int>(index);
        h.outerLine = 0;
        found.hits.push_back(h);
    }
    GroupHits(found, 0);
    if (found.groups.empty() || found.groups[0].members.size() < kGreyMinLines) return false;
    const PDF417PatternGroup& g = found.groups[0];
    int lo = INT_MAX, hi = INT_MIN;
    for (int32_t member : g.members) {
        const VL_BinaryImageProbeLine& line =
            scan.lines[static_cast<size_t>(found.hits[static_cast<size_t>(member)].lineIndex)];
        const int d = static_cast<int>(Distance(line.start, q.corners[0]));
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    MakeEvidence(g, Span(scan.lines[static_cast<size_t>(scan.referenceLine)]), second, (hi - lo) * 100 / L, evidence);
    return true;
}

bool PDF417Classifier::ApplyVerdict(QTX_CodeArea& target) {
    BarcodeFormatContainer& f = target.formatContainer;
    if (evidences.empty()) {
        if (target.evidenceMode == 2 || target.elementCount >= 11) f.locatedFormatGroup &= ~LFG_PDF417;
        return false;
    }
    target.startPatternFound = target.stopPatternFound = false;
    int confidence = 0;
    float lowest = evidences[0].minModule, highest = evidences[0].maxModule, moduleSum = 0.0f;
    for (const PDF417PatternEvidence& e : evidences) {
        VLPoint_<int>* segment = e.kind == 0 ? target.startPatternSegment : target.stopPatternSegment;
        (e.kind == 0 ? target.startPatternFound : target.stopPatternFound) = true;
        segment[0] = VLPoint_<int>(e.patternFirstX, e.patternFirstY);
        segment[1] = VLPoint_<int>(e.patternLastX, e.patternLastY);
        confidence = static_cast<int>(confidence + e.score * 0.5f);
        lowest = std::min(lowest, e.minModule);
        highest = std::max(highest, e.maxModule);
        moduleSum += e.meanModule;
    }
    target.pdf417Reversed = evidences[0].reversed != 0;
    target.barOrientation = rowsAlongEdges02 ? 1 : 2;
    target.formatFeatureFound = target.startPatternFound && target.stopPatternFound;

    f.locatedFormatGroup |= LFG_PDF417;
    f.formatConfidence[1] = static_cast<uint8_t>(confidence & 0xFF);
    const bool onePattern = target.startPatternFound != target.stopPatternFound;
    // A single pattern beside a short linear code may still be that code's bars.
    if (!(onePattern && target.evidenceMode == 1 && target.elementCount <= 29)) f.locatedFormatGroup &= ~LFG_ONED;
    f.locatedFormatGroup &= ~(LFG_MICRO_PDF417 | LFG_DATAMATRIX | LFG_QR | LFG_AZTEC);

    target.moduleSize = moduleSum / static_cast<float>(evidences.size());
    target.startCodewordWidth = 17.0f * lowest;
    target.stopCodewordWidth = 17.0f * highest;
    return true;
}

}  // namespace qtx
}  // namespace velorin
