/*
 * Finds DataBar finder patterns on probe lines laid across a quad and turns repeated sightings
 * into finder records. Five-run windows around the longest runs of each line are matched against
 * two pattern tables, and like candidates on different lines are linked into groups. A group
 * becomes a record when enough neighbouring windows agree, or when its spread or a second search
 * in a tight box backs it up. Where the quad cuts a finder off, the lines can be stretched past
 * either end and searched again. Each line triple holds the base line and its stretched variants,
 * and kind selects one.
 */
#include "databar/DataBarFinderSearch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "locate/ElementWidthScoring.h"

namespace velorin {
namespace qtx {

// Element widths in modules, 15 per row. The widest element stands second or third here and in the
// Expanded table, so second to fourth once backward reading is allowed, which the choice of
// windows relies on.
const int kDataBarFinders[9][5] = {{3, 8, 2, 1, 1}, {3, 5, 5, 1, 1}, {3, 3, 7, 1, 1}, {3, 1, 9, 1, 1}, {2, 7, 4, 1, 1},
                                   {2, 5, 6, 1, 1}, {2, 3, 8, 1, 1}, {1, 5, 7, 1, 1}, {1, 3, 9, 1, 1}};

namespace {

const int kExpandedFinders[6][5] = {{1, 8, 4, 1, 1}, {3, 6, 4, 1, 1}, {3, 4, 6, 1, 1},
                                    {3, 2, 8, 1, 1}, {2, 6, 5, 1, 1}, {2, 2, 9, 1, 1}};

float Dist(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Runs longest first, ties by the lower run index.
std::vector<size_t> LengthOrder(const std::vector<ProbeLineRun>& runs) {
    std::vector<size_t> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&runs](size_t a, size_t b) { return runs[a].length > runs[b].length; });
    return order;
}

// Kind 0 is the base line, 1 the line stretched backwards, 2 forwards. The offset turns a
// stretched line's sample index into one on the base line's scale, so records from all kinds can
// be compared.
int KindOffset(const ProbeLineTriple& t, int kind) { return kind == 1 ? t.offsets[0] : kind == 2 ? t.offsets[1] : 0; }

// The five runs of a window, widths and starts renormalised to the window, so
// that windows on different lines compare by their own proportions.
std::vector<ProbeLineRun> WindowRuns(const VL_BinaryImageProbeLine& line, int first) {
    // The caller must make sure that five runs exist from first on.
    std::vector<ProbeLineRun> w(line.runs.begin() + first, line.runs.begin() + first + 5);
    const int base = w.front().startSample;
    int64_t total = 0;
    for (const ProbeLineRun& r : w) total += r.length;
    if (total <= 0) total = 1;
    int64_t at = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        w[i].runIndex = static_cast<int32_t>(i);
        w[i].startSample -= base;
        // Starts come from the running sum and not from the rounded widths, so rounding does not
        // build up: lengths 6, 16, 4, 2, 2 give widths 2000, 5333, 1333, 666, 666 and starts 0,
        // 2000, 7333, 8666, 9333.
        w[i].start = static_cast<int32_t>(at * 10000 / total);
        w[i].width = static_cast<int32_t>(static_cast<int64_t>(w[i].length) * 10000 / total);
        at += w[i].length;
    }
    return w;
}

int WindowMatchScore(const DataBarFinderCandidate& a, const DataBarFinderCandidate& b, int kind) {
    const VL_BinaryImageProbeLine* la = a.triple.lines[kind].get();
    const VL_BinaryImageProbeLine* lb = b.triple.lines[kind].get();
    if (!la || !lb) return 0;
    return DataBarRunMatchScore(WindowRuns(*la, a.firstRun), WindowRuns(*lb, b.firstRun));
}

// A window may yield one candidate per table if it passes the score limit in both; later linking
// keeps the tables apart.
void MatchWindow(const ProbeLineTriple& triple, const VL_BinaryImageProbeLine& line, int d,
                 std::vector<DataBarFinderCandidate>& out) {
    const ProbeLineRun* r = &line.runs[static_cast<size_t>(d)];
    // Both end pixels count, hence the 1. Under 15 pixels a module would be less than one pixel
    // wide, and the window is dropped.
    const float pixels = Dist(VLPoint_<int>(r[0].firstX, r[0].firstY), VLPoint_<int>(r[4].lastX, r[4].lastY)) + 1.0f;
    if (pixels < 15.0f) return;
    int widths[5];
    int64_t sum = 0, samples = 0;
    int widest = 0;
    for (int k = 0; k < 5; ++k) {
        widths[k] = r[k].width;
        sum += r[k].width;
        samples += r[k].length;
        if (r[k].length > r[widest].length) widest = k;
    }
    const int unit = RoundHalfAway(static_cast<double>(sum) / 15.0);
    const bool space = r[0].colour == 255;
    for (int table = 0; table < 2; ++table) {
        FinderPatternMatch match;
        bool reversed = false;
        const bool ok = table == 0 ? MatchFinderPatternBothWays(kDataBarFinders, 9, unit, widths, &match, space, &reversed)
                                   : MatchFinderPatternBothWays(kExpandedFinders, 6, unit, widths, &match, space, &reversed);
        if (!ok || match.score <= 60) continue;
        DataBarFinderCandidate c;
        c.triple = triple;
        c.firstRun = d;
        c.score = match.score;
        c.firstIsSpace = space;
        c.unit = unit;
        c.widestIndex = widest;
        c.widestColour = r[widest].colour;
        c.modulePixels = pixels / 15.0f;
        c.moduleSamples = static_cast<float>(samples) / 15.0f;
        c.table = table;
        c.pattern = match.index;
        c.reversed = reversed;
        out.push_back(c);
    }
}

bool SameFinder(const DataBarFinderCandidate& a, const DataBarFinderCandidate& b) {
    return a.firstIsSpace == b.firstIsSpace && a.widestColour == b.widestColour && a.widestIndex == b.widestIndex &&
           a.pattern == b.pattern && a.table == b.table;
}

}  // namespace

VLPoint_<int> LerpPoint(const VLPoint_<int>& a, const VLPoint_<int>& b, float t) {
    return VLPoint_<int>(RoundHalfAway((1.0f - t) * static_cast<float>(a.x) + t * static_cast<float>(b.x)),
                         RoundHalfAway((1.0f - t) * static_cast<float>(a.y) + t * static_cast<float>(b.y)));
}

int DataBarRunMatchScore(const std::vector<ProbeLineRun>& ref, const std::vector<ProbeLineRun>& test) {
    std::vector<ProbeLineRun> sorted;
    for (size_t i : LengthOrder(ref)) sorted.push_back(ref[i]);
    return VL_BinaryImageProbeLine::GetRunMatchScore(ref, test, sorted, 2, false, 0.25f, 0.2f);
}

std::shared_ptr<VL_BinaryImageProbeLine> MakeDataBarProbeLine(const VLMatrix* image, const VLPoint_<int>& start,
                                                              const VLPoint_<int>& end, int runMode) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = start;
    p.end = end;
    p.runMode = runMode;
    p.voteNeighbours = 1;
    return std::make_shared<VL_BinaryImageProbeLine>(p, 0);
}

// Readies an area for reuse, dropping old lines. Image and reference quad are kept as pointers, so
// both must outlive the area. Height is the mean of the two edges that run across the probe lines;
// a module of -1 stands for unknown.
void DataBarScanArea::Init(const VLMatrix* binaryImage, const VL_Quad& q, bool wideRuns,
                           const VL_Quad* referenceQuad, float module) {
    image = binaryImage;
    quad = q;
    rowCount = 1;
    height = (q.edges[1].GetLength() + q.edges[3].GetLength()) / 2.0f;
    runMode = wideRuns;
    reference = referenceQuad;
    moduleSize = module;
    lines.clear();
    areaLines.clear();
}

// Uses 5 lines, or with a known module size one per 8 modules of height, at most 32: 400 pixels at
// 4 per module give 12. Each line sits in the middle of its strip, so 5 lines lie at 0.1, 0.3,
// 0.5, 0.7 and 0.9, none on the quad's edge.
void BuildProbeLines(const DataBarScanArea& area, std::vector<ProbeLineTriple>& lineSet, const VL_Quad& quad) {
    lineSet.clear();
    int n = 5;
    if (area.moduleSize > 1.0f) {
        const float across = (quad.edges[1].GetLength() + quad.edges[3].GetLength()) / 2.0f;
        n = std::max(5, std::min(32, static_cast<int>(across / (8.0f * area.moduleSize))));
    }
    for (int i = 0; i < n; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const int mode = area.runMode ? (i == 2 ? 2 : 1) : 0;
        ProbeLineTriple triple;
        triple.lines[0] = MakeDataBarProbeLine(area.image, LerpPoint(quad.corners[0], quad.corners[3], t),
                                               LerpPoint(quad.corners[1], quad.corners[2], t), mode);
        triple.lines[0]->NormalizeRuns(false);
        lineSet.push_back(triple);
    }
}

// Works in two passes: first the candidates of all lines are gathered, then like ones are linked
// across lines. Every group handed on has at least two members, taken from different lines and
// kept in line order.
void CollectFinderGroups(const DataBarScanArea& area, const std::vector<ProbeLineTriple>& lineSet, int kind,
                         std::vector<DataBarFinderGroup>& groups) {
    std::vector<std::vector<DataBarFinderCandidate>> perLine;
    for (const ProbeLineTriple& triple : lineSet) {
        perLine.emplace_back();
        const VL_BinaryImageProbeLine* line = triple.lines[kind].get();
        if (!line || line->runs.size() < 5) continue;
        const std::vector<size_t> order = LengthOrder(line->runs);
        const float m = area.moduleSize;
        size_t wide = 5;
        // Every finder in the tables has an element of 5 modules or more, so with a known module
        // size all runs above 4.5 modules are worth trying, even if there are more than five.
        if (m > 0.0f) {
            size_t longer = 0;
            while (longer < order.size() && static_cast<float>(line->runs[order[longer]].length) > 4.5f * m) ++longer;
            wide = std::max<size_t>(5, longer);
        }
        wide = std::min(wide, line->runs.size() / 5);
        const int last = static_cast<int>(line->runs.size()) - 1;
        std::vector<int> starts;
        for (size_t w = 0; w < wide; ++w) {
            const int c = static_cast<int>(order[w]);
            // Places the wide run second, third or fourth in the window, the places where either
            // reading direction can have it. Neighbouring wide runs lead to the same window, hence
            // the check for starts already taken.
            for (int d = c - 3; d <= c - 1; ++d) {
                if (d < 0) continue;
                if (d + 4 > last) break;
                if (std::find(starts.begin(), starts.end(), d) != starts.end()) continue;
                starts.push_back(d);
            }
        }
        for (int d : starts) MatchWindow(triple, *line, d, perLine.back());
    }

    for (size_t k = 0; k < perLine.size(); ++k) {
        // The linked flag lives in perLine while the group holds copies, so a candidate joins one
        // group at most. It is marked only once a partner turns up; a lone sighting makes no
        // group.
        for (DataBarFinderCandidate& b : perLine[k]) {
            if (b.linked) continue;
            DataBarFinderGroup group;
            const int bStart = b.triple.lines[kind]->runs[static_cast<size_t>(b.firstRun)].start;
            for (size_t m = k + 1; m < perLine.size(); ++m) {
                for (DataBarFinderCandidate& p : perLine[m]) {
                    if (p.linked || !SameFinder(p, b)) continue;
                    const int pStart = p.triple.lines[kind]->runs[static_cast<size_t>(p.firstRun)].start;
                    // Four modules of the mean unit, cut to a multiple of 4: units 201 and 200
                    // allow 800. The start is compared with b, not with the last member, so a
                    // group cannot drift away step by step.
                    const int limit = ((p.unit + b.unit) * 2) / 4 * 4;
                    if (std::abs(pStart - bStart) > limit) continue;
                    if (group.empty()) {
                        b.linked = true;
                        group.push_back(b);
                    }
                    p.linked = true;
                    group.push_back(p);
                    break;
                }
            }
            if (!group.empty()) groups.push_back(group);
        }
    }
}

// Counts members whose window scores above 75 against a neighbour's, each once: of A, B, C with
// just A and B alike, count is 2. The averages cover these alone and stay unset when count is 0.
// True needs three or more in an area taller than 3 modules, so a false result can still carry
// usable averages.
bool EvaluateFinderGroup(const DataBarScanArea& area, const DataBarFinderGroup& group, int kind, int& count,
                         int& meanScore, float& meanModulePixels, float& meanModuleSamples) {
    count = 0;
    if (group.size() < 2) return false;
    std::vector<bool> counted(group.size(), false);
    int64_t scoreSum = 0;
    double pixelSum = 0.0, sampleSum = 0.0;
    for (size_t i = 0; i + 1 < group.size(); ++i) {
        if (WindowMatchScore(group[i], group[i + 1], kind) <= 75) continue;
        for (size_t j : {i, i + 1}) {
            if (counted[j]) continue;
            counted[j] = true;
            ++count;
            scoreSum += group[j].score;
            pixelSum += group[j].modulePixels;
            sampleSum += group[j].moduleSamples;
        }
    }
    if (count <= 0) return false;
    meanScore = static_cast<int>(scoreSum / count);
    meanModulePixels = static_cast<float>(pixelSum / count);
    meanModuleSamples = static_cast<float>(sampleSum / count);
    return count > 2 && area.height > 3.0f * meanModulePixels;
}

// Sets the distance once; INT_MAX marks it as not yet computed. The base line's start is used for
// stretched lines too, so all kinds measure alike. With a reference quad the distance has no sign;
// otherwise a start lying before corner 0, seen along the edge to corner 3, counts as negative.
void ComputeLineDistance(const DataBarScanArea& area, DataBarFinderCandidate& candidate) {
    if (candidate.lineDistance != INT_MAX || !candidate.triple.lines[0]) return;
    const VLPoint_<int> P = candidate.triple.lines[0]->start;
    if (area.reference) {
        candidate.lineDistance = static_cast<int>(std::floor(Dist(area.reference->corners[0], P)));
        return;
    }
    const VLPoint_<int>& c0 = area.quad.corners[0];
    const VLPoint_<int>& c3 = area.quad.corners[3];
    int d = static_cast<int>(Dist(c0, P));
    const int64_t px = static_cast<int64_t>(P.x - c0.x) * (c3.x - c0.x);
    const int64_t py = static_cast<int64_t>(P.y - c0.y) * (c3.y - c0.y);
    if (px < 0 || py < 0) d = -d;
    candidate.lineDistance = d;
}

// Gives a doubtful group a second chance: boxes in its finder, lays fresh probe lines over the box
// and asks for one group that passes the full evaluation. The area's module size, height and run
// mode still apply; only the quad is new.
bool RecheckGroupInTightArea(const DataBarScanArea& area, const DataBarFinderGroup& group, int kind) {
    if (group.empty()) return false;
    int sum = 0;
    for (const DataBarFinderCandidate& c : group) sum += static_cast<int>(c.modulePixels);
    const int h = sum / static_cast<int>(group.size());
    size_t nearest = 0, farthest = 0;
    float dn = 0.0f, df = 0.0f;
    for (size_t i = 0; i < group.size(); ++i) {
        const float d = Dist(area.quad.corners[0], group[i].triple.lines[0]->start);
        if (i == 0 || d < dn) dn = d, nearest = i;
        if (i == 0 || d > df) df = d, farthest = i;
    }
    auto segmentOf = [kind](const DataBarFinderCandidate& c, VLPoint_<int>& s, VLPoint_<int>& e) {
        const ProbeLineRun* r = &c.triple.lines[kind]->runs[static_cast<size_t>(c.firstRun)];
        s = VLPoint_<int>(r[0].firstX, r[0].firstY);
        e = VLPoint_<int>(r[4].lastX, r[4].lastY);
    };
    VLPoint_<int> s0, e0, s1, e1;
    segmentOf(group[nearest], s0, e0);
    double ux = static_cast<double>(e0.x) - s0.x, uy = static_cast<double>(e0.y) - s0.y;
    const double len = std::sqrt(ux * ux + uy * uy);
    if (len <= 0.0) return false;
    ux /= len;
    uy /= len;
    // Across direction pointing to the side of corner 0.
    double vx = -uy, vy = ux;
    const VLPoint_<int>& c0 = area.quad.corners[0];
    if ((c0.x - s0.x) * vx + (c0.y - s0.y) * vy < 0.0) vx = -vx, vy = -vy;
    VLPoint_<int> corners[4];
    // Members at one distance span no height, so the box reaches 5 modules to each side of the
    // line instead. Corners 0 and 1 lie towards the area's corner 0, which keeps the order the
    // line builder expects.
    if (nearest == farthest) {
        const double a = 5.0 * h;
        corners[0] = VLPoint_<int>(RoundHalfAway(s0.x + a * vx), RoundHalfAway(s0.y + a * vy));
        corners[1] = VLPoint_<int>(RoundHalfAway(e0.x + a * vx), RoundHalfAway(e0.y + a * vy));
        corners[2] = VLPoint_<int>(RoundHalfAway(e0.x - a * vx), RoundHalfAway(e0.y - a * vy));
        corners[3] = VLPoint_<int>(RoundHalfAway(s0.x - a * vx), RoundHalfAway(s0.y - a * vy));
    } else {
        segmentOf(group[farthest], s1, e1);
        corners[0] = s0;
        corners[1] = e0;
        corners[2] = e1;
        corners[3] = s1;
    }
    // Edges pushed outward by 2h: along the lines and across them.
    VLPoint_<int> centre(0, 0);
    for (const VLPoint_<int>& c : corners) centre.x += c.x, centre.y += c.y;
    const double cx = centre.x / 4.0, cy = centre.y / 4.0;
    for (VLPoint_<int>& c : corners) {
        // The signs tell on which side of the centre a corner lies, so each moves outward both
        // ways: with h at 3, 6 pixels along the lines and 6 across.
        const double su = ((c.x - cx) * ux + (c.y - cy) * uy) < 0.0 ? -1.0 : 1.0;
        const double sv = ((c.x - cx) * vx + (c.y - cy) * vy) < 0.0 ? -1.0 : 1.0;
        c.x = RoundHalfAway(c.x + 2.0 * h * (su * ux + sv * vx));
        c.y = RoundHalfAway(c.y + 2.0 * h * (su * uy + sv * vy));
    }
    const VL_Quad tight(corners);
    std::vector<ProbeLineTriple> local;
    BuildProbeLines(area, local, tight);
    std::vector<DataBarFinderGroup> groups;
    CollectFinderGroups(area, local, 0, groups);
    for (const DataBarFinderGroup& g : groups) {
        int count = 0, score = 0;
        float mp = 0.0f, ms = 0.0f;
        if (g.size() > 1 && EvaluateFinderGroup(area, g, 0, count, score, mp, ms)) return true;
    }
    return false;
}

bool FindFinderRecords(const DataBarScanArea& area, const std::vector<ProbeLineTriple>& lineSet, int kind,
                       std::vector<FinderRecord>& records) {
    std::vector<DataBarFinderGroup> groups;
    CollectFinderGroups(area, lineSet, kind, groups);
    bool appended = false;
    for (DataBarFinderGroup& group : groups) {
        if (group.size() < 2) continue;
        int count = 0, score = 0;
        float mp = 0.0f, ms = 0.0f;
        bool ok = EvaluateFinderGroup(area, group, kind, count, score, mp, ms);
        int lo = 999999, hi = -99999;
        for (DataBarFinderCandidate& c : group) {
            ComputeLineDistance(area, c);
            lo = std::min(lo, c.lineDistance);
            hi = std::max(hi, c.lineDistance);
        }
        // A group that failed the evaluation still passes if its lines lie more than 4 modules
        // apart (over 12 pixels at 3 per module) or the tight box confirms it. The spread is
        // tested first, so the costlier search runs only when needed.
        if (count > 0 && score > 60 && !ok) {
            const int spread = hi >= lo ? hi - lo : 0;
            ok = static_cast<float>(spread) > 4.0f * mp || RecheckGroupInTightArea(area, group, kind);
        }
        if (!ok) continue;
        // Position, pattern and colour come from the first member, the module sizes and score from
        // the averages.
        const DataBarFinderCandidate& f = group.front();
        const ProbeLineRun* r = &f.triple.lines[kind]->runs[static_cast<size_t>(f.firstRun)];
        FinderRecord rec;
        rec.score = score;
        rec.firstIsSpace = f.firstIsSpace;
        rec.modulePixels = mp;
        rec.moduleSamples = ms;
        rec.startSample = r[0].startSample + KindOffset(f.triple, kind);
        rec.endSample = r[4].lastSample + KindOffset(f.triple, kind);
        rec.minDistance = lo;
        rec.maxDistance = hi;
        rec.table = f.table;
        rec.pattern = f.pattern;
        rec.reversed = f.reversed;
        rec.startPoint = VLPoint_<int>(r[0].firstX, r[0].firstY);
        rec.endPoint = VLPoint_<int>(r[4].lastX, r[4].lastY);
        records.push_back(rec);
        appended = true;
    }
    return appended;
}

// The lines stay in the area, where the stretched search picks them up, so this call comes before
// it.
bool SearchScanArea(DataBarScanArea& area, std::vector<FinderRecord>& records) {
    BuildProbeLines(area, area.lines, area.quad);
    return FindFinderRecords(area, area.lines, 0, records);
}

namespace {

// Pixel k steps from p along the line's main axis (positive: in the line's direction).
VLPoint_<int> StepAlong(const VLPoint_<int>& p, int dx, int dy, int k) {
    // Moves k pixels on the longer axis and rounds the other one: for dx 10, dy 4 and k 5 the step
    // is (5, 2). Negative k goes back. The divisor 1 covers a line without length.
    if (std::abs(dy) > std::abs(dx)) {
        const int sy = dy > 0 ? k : -k;
        return VLPoint_<int>(RoundHalfAway(p.x + static_cast<double>(sy) * dx / dy), p.y + sy);
    }
    const int sx = dx > 0 ? k : -k;
    return VLPoint_<int>(p.x + sx, RoundHalfAway(p.y + static_cast<double>(sx) * dy / (dx != 0 ? dx : 1)));
}

// Reads without a bounds check, so callers first make sure the point is inside. Nonzero pixels
// count as space.
int ColourAt(const VLMatrix* image, const VLPoint_<int>& p) {
    return image->Ptr<uint8_t>(p.y)[p.x] == 0 ? 0 : 255;
}

// Mean of the largest cluster of values lying within tolerance of one of them.
int ClusterMean(const std::vector<int>& values, int tolerance) {
    // The first of equally large clusters wins, and an empty list gives 0. With tolerance 2, the
    // values 10, 11, 12 and 40 give 11: 10 already gathers three, 40 only itself.
    int bestCount = 0, bestMean = 0;
    for (int v : values) {
        int64_t sum = 0;
        int count = 0;
        for (int w : values)
            if (std::abs(w - v) <= tolerance) sum += w, ++count;
        if (count > bestCount) bestCount = count, bestMean = static_cast<int>(sum / count);
        if (count == static_cast<int>(values.size())) break;
    }
    return bestMean;
}

// Working data for one line: S and T are its ends in walking direction, T the one to be passed.
// The span of the last four runs before T is kept in g, the reach from about T to the image border
// in f.
struct StretchLine {
    size_t triple;
    VLPoint_<int> S, T;
    int g = 0, f = 0;
    VLPoint_<int> ends[2];  // far, near
    bool valid = true;
};

}  // namespace

// The span RefineRuns would give a line of five runs or more, from the first new run to the last:
// it walks again from the end of the second-last run to the border, and where that border point
// lies in the image every walked point does, so the first new run starts on the walk's first step
// and the last ends on the border point, and the line keeps more than four runs. Only those two
// points are needed, not the runs between them. False where that does not hold: the caller walks.
bool SpanToBorderWithoutWalk(const VL_BinaryImageProbeLine& l, int& span) {
    const size_t u = l.runs.size();
    if (u < 5 || !l.build || l.step != 1 || l.startOffset != 0 || l.runMode == 3 || !UsableImage(l.image))
        return false;
    VLPoint_<int> other, target;
    if (!GetLineImageBorderPoints(l, l.image, other, target)) return false;
    const VLPoint_<int> from(l.runs[u - 2].lastX, l.runs[u - 2].lastY);
    if (!l.image->IsPointInside(from) || !l.image->IsPointInside(target) || from == target) return false;
    std::vector<VLPoint_<int>> firstStep;
    VL_LineSegmentEnhanced(from, target).GetPixelPoints(firstStep, 0, 1, 2);
    if (firstStep.size() < 2) return false;
    span = RoundHalfAway(Dist(firstStep[1], target));
    return true;
}

// The last sample index of a DataBar probe line from a to b: with both ends in the image every
// point is, and the runs reach the last of the max(|dx|, |dy|) + 1 points. -1 where the line
// must be built to tell.
int LastSampleWithoutBuild(const VLMatrix* image, const VLPoint_<int>& a, const VLPoint_<int>& b) {
    if (!UsableImage(image) || !image->IsPointInside(a) || !image->IsPointInside(b)) return -1;
    return std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// Extends lines past their end, or past their start when forward is false. It measures each line's
// overlap and reach, agrees on common values, sets both new ends, corrects ends of deviating
// colour, grows them to whole runs and only then builds the line. Lines that fail a step keep
// their triple as it was. True needs half of the triples rebuilt, rounded up: 3 of 5.
bool StretchProbeLines(const DataBarScanArea& area, std::vector<ProbeLineTriple>& lineSet, bool forward) {
    const VLMatrix* image = area.image;
    if (!image || image->IsEmpty() || lineSet.empty()) return false;
    const int mode = area.runMode ? 1 : 0;
    std::vector<StretchLine> lines;
    for (size_t i = 0; i < lineSet.size(); ++i) {
        const VL_BinaryImageProbeLine* base = lineSet[i].lines[0].get();
        if (!base || base->start == base->end) continue;
        StretchLine s;
        s.triple = i;
        s.S = forward ? base->start : base->end;
        s.T = forward ? base->end : base->start;
        std::shared_ptr<VL_BinaryImageProbeLine> l = MakeDataBarProbeLine(image, s.S, s.T, mode);
        const int u = static_cast<int>(l->runs.size());
        if (u > 0) {
            // The new line starts about four runs before T, so a finder cut off after four of its
            // five elements can be whole on it. With 10 runs that is index 6; shorter lines start
            // at their first run.
            const ProbeLineRun& a = l->runs[static_cast<size_t>(u < 4 ? 0 : u - 4)];
            s.g = RoundHalfAway(Dist(VLPoint_<int>(a.firstX, a.firstY),
                                     VLPoint_<int>(l->runs.back().lastX, l->runs.back().lastY)));
        }
        if (SpanToBorderWithoutWalk(*l, s.f)) {
            s.valid = true;
        } else {
            l->RefineRuns(INT_MAX);
            const int after = static_cast<int>(l->runs.size());
            if (u >= 1 && after > u - 1) {
                const ProbeLineRun& a = l->runs[static_cast<size_t>(u - 1)];
                s.f = RoundHalfAway(Dist(VLPoint_<int>(a.firstX, a.firstY),
                                         VLPoint_<int>(l->runs.back().lastX, l->runs.back().lastY)));
            }
            s.valid = after > 4;
        }
        lines.push_back(s);
    }
    std::vector<int> gs, fs;
    for (const StretchLine& s : lines)
        if (s.valid) gs.push_back(s.g), fs.push_back(s.f);
    if (gs.empty()) return false;
    const int tolerance = area.moduleSize == -1.0f ? 5 : static_cast<int>(2.0f * area.moduleSize);
    // Common values for all lines, so one line with a stray run does not end elsewhere than the
    // rest.
    const int Gm = ClusterMean(gs, tolerance), Fm = ClusterMean(fs, tolerance);

    const int W = image->Cols(), H = image->Rows();
    for (StretchLine& s : lines) {
        if (!s.valid) continue;
        const double L = Dist(s.S, s.T);
        if (L <= 0.0) {
            s.valid = false;
            continue;
        }
        const double ux = (s.T.x - s.S.x) / L, uy = (s.T.y - s.S.y) / L;
        // With length 200 and overlap 60 the near end lies at 0.7 of the way; an overlap longer
        // than the line is held at S.
        const double a = std::max(0.0, L - Gm) / L;
        s.ends[1] = VLPoint_<int>(RoundHalfAway(s.S.x + a * (s.T.x - s.S.x)), RoundHalfAway(s.S.y + a * (s.T.y - s.S.y)));
        double reach = Fm;
        VLPoint_<int> far(RoundHalfAway(s.T.x + reach * ux), RoundHalfAway(s.T.y + reach * uy));
        while (reach > -L && !image->IsPointInside(far)) {
            reach -= 1.0;
            far = VLPoint_<int>(RoundHalfAway(s.T.x + reach * ux), RoundHalfAway(s.T.y + reach * uy));
        }
        if (!image->IsPointInside(far) || !image->IsPointInside(s.ends[1])) s.valid = false;
        s.ends[0] = far;
    }

    for (int e = 0; e < 2; ++e) {
        int black = 0, white = 0;
        for (const StretchLine& s : lines)
            if (s.valid) (ColourAt(image, s.ends[e]) == 0 ? black : white)++;
        // Lines across one symbol should end in the same element, so an end of the minority colour
        // moves to the nearest pixel of the majority colour. On equal distance forward wins, and a
        // line without such a pixel is dropped. A tie in the vote counts as black.
        const int majority = black >= white ? 0 : 255;
        const int limit = W + H;
        for (StretchLine& s : lines) {
            if (!s.valid || ColourAt(image, s.ends[e]) == majority) continue;
            const int dx = s.T.x - s.S.x, dy = s.T.y - s.S.y;
            int fwd = -1, back = -1;
            for (int k = 1; k < limit && fwd < 0; ++k) {
                const VLPoint_<int> p = StepAlong(s.ends[e], dx, dy, k);
                if (!image->IsPointInside(p)) break;
                if (ColourAt(image, p) == majority) fwd = k;
            }
            for (int k = 1; k < limit && back < 0; ++k) {
                const VLPoint_<int> p = StepAlong(s.ends[e], dx, dy, -k);
                if (!image->IsPointInside(p)) break;
                if (ColourAt(image, p) == majority) back = k;
            }
            if (back >= 0 && (fwd < 0 || back < fwd)) s.ends[e] = StepAlong(s.ends[e], dx, dy, -back);
            else if (fwd >= 0) s.ends[e] = StepAlong(s.ends[e], dx, dy, fwd);
            else s.valid = false;
        }
    }

    int rebuilt = 0;
    for (StretchLine& s : lines) {
        if (!s.valid) continue;
        const int dx = s.T.x - s.S.x, dy = s.T.y - s.S.y;
        // Far end walks on beyond T, near end back towards S, while the colour holds.
        for (int e = 0; e < 2; ++e) {
            const int dir = e == 0 ? 1 : -1;
            const int colour = ColourAt(image, s.ends[e]);
            VLPoint_<int> last = s.ends[e];
            // Ends move to the last pixel of their run, so the new line does not begin or stop
            // inside an element. A run that reaches the image border leaves its end where it was.
            bool border = true;
            for (int k = 1; k < W + H; ++k) {
                const VLPoint_<int> p = StepAlong(s.ends[e], dx, dy, dir * k);
                if (!image->IsPointInside(p)) break;
                if (ColourAt(image, p) != colour) {
                    border = false;
                    break;
                }
                last = p;
            }
            if (!border) s.ends[e] = last;
        }
        ProbeLineTriple& triple = lineSet[s.triple];
        const VLPoint_<int> baseStart = triple.lines[0]->start;
        // Built in the base line's direction in both cases, since S and T were swapped for the
        // backward one, so sample indexes grow the same way as on the base line.
        std::shared_ptr<VL_BinaryImageProbeLine> line =
            forward ? MakeDataBarProbeLine(image, s.ends[1], s.ends[0], mode)
                    : MakeDataBarProbeLine(image, s.ends[0], s.ends[1], mode);
        const VLPoint_<int> newStart = line->start;
        int offset = LastSampleWithoutBuild(image, baseStart, newStart);
        if (offset < 0) {
            std::shared_ptr<VL_BinaryImageProbeLine> offsetLine =
                forward ? MakeDataBarProbeLine(image, baseStart, newStart, mode)
                        : MakeDataBarProbeLine(image, newStart, baseStart, mode);
            if (offsetLine->runs.empty()) continue;
            offset = offsetLine->runs.back().lastSample;
        }
        triple.lines[forward ? 2 : 1] = line;
        // Going backwards the new line starts before the base line, so its offset is negative: a
        // start 30 samples earlier gives -30.
        triple.offsets[forward ? 1 : 0] = forward ? offset : -offset;
        ++rebuilt;
    }
    return rebuilt >= RoundHalfAway(static_cast<float>(lineSet.size()) / 2.0f);
}

// Needs area.lines from an earlier search; with none it returns false. Records are appended, and
// their samples are on the base line's scale.
bool FindFinderRecordsOnStretchedLines(DataBarScanArea& area, bool forward, std::vector<FinderRecord>& records) {
    if (!StretchProbeLines(area, area.lines, forward)) return false;
    const int kind = forward ? 2 : 1;
    for (ProbeLineTriple& t : area.lines)
        if (t.lines[kind]) t.lines[kind]->NormalizeRuns(false);
    return FindFinderRecords(area, area.lines, kind, records);
}

// The two edges must run in opposite directions, since the first gives corners 0 and 1 and the
// second corners 2 and 3. The lines go to areaLines, so those of the main search stay intact. Base
// lines are tried first, then forward, then backward stretches, ending at the first that yields a
// record.
void FindFinderRecordsInArea(DataBarScanArea& area, const VL_LineSegmentEnhanced& firstEdge,
                             const VL_LineSegmentEnhanced& secondEdge, std::vector<FinderRecord>& records) {
    const VLPoint_<int> corners[4] = {firstEdge.start, firstEdge.end, secondEdge.start, secondEdge.end};
    const VL_Quad q(corners);
    BuildProbeLines(area, area.areaLines, q);
    if (FindFinderRecords(area, area.areaLines, 0, records)) return;
    for (const bool forward : {true, false}) {
        if (!StretchProbeLines(area, area.areaLines, forward)) continue;
        const int kind = forward ? 2 : 1;
        for (ProbeLineTriple& t : area.areaLines)
            if (t.lines[kind]) t.lines[kind]->NormalizeRuns(false);
        if (FindFinderRecords(area, area.areaLines, kind, records)) return;
    }
}

}  // namespace qtx
}  // namespace velorin
