/*
 * Looks for QR finder squares in the corners of a code area, checks the timing patterns between
 * them, and decides from both which three corners carry the symbol. The constructor takes over
 * finders and timing records the area already holds; ComputeFeatures then searches the empty
 * corners, tests the sides and picks a layout, in that order because each step reads what the one
 * before stored in `corners` and `sideSegments`. ApplyVerdict runs last and writes the result to
 * the target area. In `corners`, state 2 means no finder, 0 one taken from the area, 1 one found
 * here; in `sideSegments`, 2 means no timing, 1 an unconfirmed record, 0 a side confirmed between
 * two finders. Positions on probe lines and across the area are kept in ten-thousandths, so lines
 * of different length can be compared.
 */
#include "classify/QRCodeClassifier.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "classify/ClassifierLineTools.h"
#include "geometry/LineIntersection.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

using namespace classifier_tools;

namespace {

// Length in pixels along the longer axis with both end pixels counted, so it is at least 1 even
// when a equals b.
int Span(const VLPoint_<int>& a, const VLPoint_<int>& b) { return std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) + 1; }

}  // namespace

// Builds the starting state from the area alone; no pixels are read here. Layout kind 6 and
// missing corner -1 stand for "no layout", and they remain if DetermineLayout finds nothing.
QRCodeClassifier::QRCodeClassifier(QtxImgROI* roi, const QTX_CodeArea* source, CImageParameters* params)
    : SingleFormatClassifier(roi, source, params),
      finderCount(0),
      timingSides(0),
      layoutKind(6),
      layoutScore(0),
      missingCorner(-1),
      qrAtStart((area.formatContainer.locatedFormatGroup & LFG_QR) != 0),
      microQrAtStart((area.formatContainer.locatedFormatGroup & LFG_MICRO_QR) != 0) {
    // INT_MIN keeps layoutRun from ever equalling 3 before DetermineLayout has filled it.
    for (int i = 0; i < 4; ++i) {
        corners[i].evidence.moduleSize = 0.0f;
        layoutRun[i] = INT_MIN;
    }
    if (area.formatContainer.locatedFormatGroup & LFG_QR) {
        // Evidence records may be numbered from another corner: turn them onto the nearest corner.
        int c = -1, b = -1;
        float bestD = 0.0f;
        // Tries each usable record against all four area corners and keeps the closest pair:
        // record c belongs to corner b. That one pair fixes the turn for all the records.
        for (int i = 0; i < 4; ++i) {
            const CodeAreaSideRecord& e = area.cornerEvidence[i];
            if (e.score < 0) continue;
            const VLPoint_<int> centre(static_cast<int>(e.centreX), static_cast<int>(e.centreY));
            for (int j = 0; j < 4; ++j) {
                const float d = Distance(centre, area.corners[j]);
                if (c < 0 || d < bestD) {
                    bestD = d;
                    c = i;
                    b = j;
                }
            }
        }
        if (c >= 0) {
            for (int i = 0; i < 4; ++i) {
                const CodeAreaSideRecord& e = area.cornerEvidence[i];
                if (e.score < 0) continue;
                // Applies the same turn to every record; the added 4 keeps the sum positive. With
                // record 1 nearest to corner 0 (c = 1, b = 0), record 1 goes to corner 0, record 2
                // to corner 1 and record 0 to corner 3.
                const int k = (i + b - c + 4) % 4;
                ++finderCount;
                corners[k].state = 0;
                corners[k].evidence = e;
                // A record present but scored 0 is given full marks; left at 0 it would miss the
                // minimum of 50 that DetermineLayout asks of a strong finder.
                if (e.score == 0) corners[k].evidence.score = 100;
                for (int s = 0; s < 2; ++s) {
                    const CodeAreaLineRecord& t = area.timingRecords[2 * k + s];
                    if (t.score <= 0) continue;
                    TimingSegmentRecord& seg = sideSegments[k][s];
                    seg.state = 1;
                    seg.start = t.start;
                    seg.end = t.end;
                    seg.moduleSize = t.moduleSize;
                    seg.score = t.score;
                }
            }
        }
    }
    // Side k runs from corner k to corner k + 1 and has a record at each end: [k][0] and [k +
    // 1][1]. One of them is enough for the side to count, and it counts once.
    for (int k = 0; k < 4; ++k)
        if (sideSegments[k][0].state != 2 || sideSegments[(k + 1) % 4][1].state != 2) ++timingSides;
}

// With three finders known the corner search is skipped, since three already fix the layout. Side
// checks need the finders' corners and the layout needs both, so the order matters.
void QRCodeClassifier::ComputeFeatures() {
    if (finderCount <= 2) SearchMissingFinders();
    CheckSidesBetweenFinders();
    DetermineLayout();
}

// ---------------------------------------------------------------------------
// Finder search in the corners without evidence

void QRCodeClassifier::SearchMissingFinders() {
    // The loop does not stop at a third finder, so a search that starts with two can end with
    // four.
    for (int i = 0; i < 4; ++i) {
        if (corners[i].state != 2) continue;
        cornerScans.emplace_back();
        CornerScan& scan = cornerScans.back();
        scan.image = binaryImage;
        // The quad is turned to begin at corner i, so the search below can work as if the wanted
        // corner were the first one.
        scan.turnedQuad = VL_Quad(area, i);
        CodeAreaSideRecord result;
        result.moduleSize = -1.0f;
        result.score = -1;
        if (SearchFinderInCorner(scan, 5, result)) {
            ++finderCount;
            corners[i].state = 1;
            corners[i].evidence = result;
        }
    }
}

// Lays lines parallel to edge 0, each 3 pixels deeper than the last, collects finder-like run
// sequences and returns the first group that cross lines confirm. `result` is written only on
// success.
bool QRCodeClassifier::SearchFinderInCorner(CornerScan& scan, int maxLines, CodeAreaSideRecord& result) {
    const VL_Quad& q = scan.turnedQuad;
    const int along = std::max(q.edges[0].GetPixelSpan(), q.edges[2].GetPixelSpan());
    const int across = std::max(q.edges[1].GetPixelSpan(), q.edges[3].GetPixelSpan());
    const VL_LineSegmentEnhanced& e3 = q.edges[3];
    const bool e3AlongY = std::abs(e3.end.y - e3.start.y) > std::abs(e3.end.x - e3.start.x);
    const int e3Extent = e3AlongY ? e3.end.y - e3.start.y : e3.end.x - e3.start.x;

    for (int k = 0;; ++k) {
        VL_LineSegmentEnhanced seg;
        GetInsetSideSegment(q, 0, false, 1 + 3 * k, seg);
        const int span = std::max(1, seg.GetPixelSpan());
        // The window starts 10 pixels before the segment (-100000 / span is -10 pixels in
        // ten-thousandths) and ends at 40 % of it, so a finder slightly outside the quad is still
        // met while the neighbouring corner's finder is kept out.
        scan.lines.emplace_back(ScanParams(scan.image, seg, 1, 0, -100000 / span, 4000), 0);
        const int offset = e3AlongY ? seg.start.y - e3.start.y : seg.start.x - e3.start.x;
        // Depth of the line as a share of edge 3, 0 at edge 0 and 10000 at the far side. It is
        // measured on the axis edge 3 mostly follows, and is 0 if that edge has no extent.
        const int linePos =
            e3Extent != 0 ? static_cast<int>((1.0f - static_cast<float>(offset) / static_cast<float>(e3Extent)) * 10000.0f)
                          : 0;
        const bool hadHits = !scan.hits.empty();
        const VL_BinaryImageProbeLine& line = scan.lines.back();
        if (FindFinderHitsOnLine(line, k, true, linePos, scan.hits)) {
            // After a hit the scan need go no deeper than about 1.2 finder widths: a width of 15
            // pixels gives 6 lines of 3 pixels. Because of the min, a hit can only lower the
            // limit.
            maxLines = std::min(maxLines, RoundHalfAway(1.2f * static_cast<float>(scan.hits.back().width) / 3.0f));
        } else if (!hadHits) {
            // While nothing has been hit, a long run of colour 0 may be the outer bar of a finder
            // grazed lengthwise. The limit is then raised to twice that run's length: 42 pixels
            // give 28 steps of 3 pixels, 84 pixels deep.
            int longest = 0;
            for (const ProbeLineRun& r : line.runs)
                if (r.colour == 0) longest = std::max(longest, r.length);
            maxLines = std::max(maxLines, 2 * longest / 3);
        }
        // The test comes after the line is scanned, so at least one line is laid, and a limit of 5
        // allows six (k = 0 to 5). Depth also stays below 40 % of the area: with 50 pixels across,
        // the last inset is 19.
        if (!(static_cast<float>(1 + 3 * (k + 1)) < 0.4f * static_cast<float>(across) && k < maxLines)) break;
    }

    GroupFinderHits(scan, along, across);
    // Groups come sorted best first, so the first confirmed one wins. Confirming appends to the
    // scan's lines and hits but not to its groups, which keeps this iteration valid.
    for (FinderHitGroup& g : scan.groups)
        if (ConfirmFinderHitGroup(g, scan, result)) return true;
    return false;
}

// Searches one line for the finder's 1:1:3:1:1 run sequence and appends each match to `hits`. Kind
// 0 is a clean match, 1 one whose bars and gaps have shifted against each other, 2 one whose
// middle is split into more runs; their scores top out at 100, 80 and 60. Returns whether anything
// was added.
bool QRCodeClassifier::FindFinderHitsOnLine(const VL_BinaryImageProbeLine& line, int lineIndex, bool along,
                                            int linePos, std::vector<FinderHit>& hits) {
    const int n = static_cast<int>(line.runs.size());
    if (n <= 4) return false;
    const int span = std::max(1, line.GetPixelSpan());
    const auto len = [&](int i) { return line.runs[static_cast<size_t>(i)].length; };
    const auto inRange = [](float v, int lo, int hi) { return v >= static_cast<float>(lo) && v <= static_cast<float>(hi); };
    bool added = false;
    const auto addHit = [&](int kind, int s, int e, int score) {
        FinderHit h;
        h.kind = kind;
        h.along = along;
        h.linePos = linePos;
        int width = 0;
        for (int i = s; i < s + e; ++i) width += len(i);
        h.width = width;
        // Multiplied in 64 bits before dividing, so long lines do not overflow. With span 200,
        // start sample 20 and width 28, startPos is 1000 and centrePos 1000 + 700 = 1700.
        h.startPos = static_cast<int32_t>(static_cast<int64_t>(line.runs[static_cast<size_t>(s)].startSample) * 10000 / span);
        h.centrePos = h.startPos + static_cast<int32_t>(static_cast<int64_t>(width) * 5000 / span);
        h.lineIndex = lineIndex;
        h.firstRun = s;
        h.endRun = s + e;
        h.runs.assign(line.runs.begin() + s, line.runs.begin() + s + e);
        h.score = score;
        hits.push_back(std::move(h));
        added = true;
    };

    // Steps of two keep every candidate starting on the same colour as run 0. Starts go no further
    // than run 8, as the finder is expected near the line's beginning.
    for (int s = 0; s <= std::min(n - 5, 8); s += 2) {
        const int r0 = len(s), r1 = len(s + 1), r2 = len(s + 2), r3 = len(s + 3), r4 = len(s + 4);
        bool hit = false;
        if (r0 < r2) {
            // The five runs make 7 modules, so m is the module they imply. Only the four outer
            // runs are tested; with the sum fixed, the middle must then be close to 3 m. Runs 4 4
            // 12 4 4 give m = 4, tolerance 2, allowed range 2 to 6 and score 100.
            const float m = static_cast<float>(r0 + r1 + r2 + r3 + r4) / 7.0f;
            const float tol = std::max(2.0f, 0.2f * m);
            const int lo = std::max(1, RoundHalfAway(m - tol)), hi = RoundHalfAway(m + tol);
            if (inRange(r0, lo, hi) && inRange(r1, lo, hi) && inRange(r3, lo, hi) && inRange(r4, lo, hi)) {
                const float dev = std::fabs(r0 - m) + std::fabs(r1 - m) + std::fabs(r3 - m) + std::fabs(r4 - m);
                addHit(0, s, 5, static_cast<int>((1.0f - dev / (4.0f * tol)) * 100.0f));
                hit = true;
            } else {
                // When dark bars swell, the gaps shrink by about as much, so a bar plus its gap
                // still makes two modules. Runs 7 1 15 1 7 give m = 4.43; 7 is above the limit of
                // 6, but both pairs sum to 8 within 7 to 11, which scores 62.
                const int hi2 = RoundHalfAway(2 * m + tol), lo2 = std::max(2, RoundHalfAway(2 * m - tol));
                if (inRange(r0 + r1, lo2, hi2) && inRange(r3 + r4, lo2, hi2)) {
                    const float dev = std::fabs(r0 + r1 - 2 * m) + std::fabs(r3 + r4 - 2 * m);
                    addHit(1, s, 5, static_cast<int>((1.0f - dev / (4.0f * tol)) * 80.0f));
                    hit = true;
                }
            }
        }
        if (hit) continue;
        // Widens the sequence two runs at a time, so that it still ends on the starting colour,
        // and tests only the two outer runs at each end; the runs between may be broken in any
        // way. One start can give several hits here.
        for (int e = 5; s + e <= n; e += 2) {
            int sum = 0;
            for (int i = s; i < s + e; ++i) sum += len(i);
            const float m = static_cast<float>(sum) / 7.0f;
            const float tol = std::max(2.0f, 0.2f * m);
            const int lo = std::max(1, RoundHalfAway(m - tol)), hi = RoundHalfAway(m + tol);
            // m grows with each widening and `lo` with it, so a first run already too short can
            // fit no longer sequence.
            if (r0 < lo) break;
            const int a = len(s + 1), b = len(s + e - 2), c = len(s + e - 1);
            if (r0 <= hi && inRange(a, lo, hi) && inRange(b, lo, hi) && inRange(c, lo, hi)) {
                const float dev = std::fabs(r0 - m) + std::fabs(a - m) + std::fabs(b - m) + std::fabs(c - m);
                addHit(2, s, e, static_cast<int>((1.0f - dev / (4.0f * tol)) * 60.0f));
            }
        }
    }
    return added;
}

// Gives each hit to the first group it fits or opens a new group with it, then scores and sorts
// the groups. It runs before any cross line is laid, so the hits seen here all come from lines
// along edge 0.
void QRCodeClassifier::GroupFinderHits(CornerScan& scan, int along, int across) {
    for (int h = 0; h < static_cast<int>(scan.hits.size()); ++h) {
        // Asks for cancellation once per 64 hits. On a stop, the groups built so far are still
        // scored and sorted.
        if ((h & 63) == 63 && region && VLContourImgBase::IsNeedExiting(region)) break;
        const FinderHit& hit = scan.hits[static_cast<size_t>(h)];
        bool joined = false;
        for (FinderHitGroup& g : scan.groups) {
            if (FinderHitFitsGroup(scan, g, hit, along, across)) {
                AddFinderHitToGroup(scan, g, h);
                joined = true;
                break;
            }
        }
        if (joined) continue;
        FinderHitGroup g;
        g.alongHits.push_back(h);
        g.firstLinePos = hit.linePos;
        g.centrePos = hit.centrePos;
        g.module = static_cast<float>(hit.width) / 7.0f;
        g.kind = hit.kind;
        scan.groups.push_back(g);
    }
    // Scores are set only after all hits are placed, since each added hit moves the group's mean
    // centre and module. Kind outranks score in the sort: a clean match comes before a split one
    // whatever their scores.
    for (FinderHitGroup& g : scan.groups) ScoreFinderHitGroup(scan, g, along);
    std::stable_sort(scan.groups.begin(), scan.groups.end(), [](const FinderHitGroup& a, const FinderHitGroup& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.score > b.score;
    });
}

// Decides whether a hit can belong to the group's square. Along hits are compared with its mean
// width and centre; cross hits are compared with the depth of its first and last lines.
bool QRCodeClassifier::FinderHitFitsGroup(const CornerScan& scan, const FinderHitGroup& g, const FinderHit& hit,
                                          int along, int across) const {
    if (g.alongHits.empty() || along <= 0 || across <= 0) return false;
    const FinderHit& lastAlong = scan.hits[static_cast<size_t>(g.alongHits.back())];
    const float m = g.module;
    if (hit.along) {
        // One line adds at most one hit to a group; a second match on it is the same pattern read
        // differently or another pattern.
        if (hit.lineIndex == lastAlong.lineIndex) return false;
        if (std::fabs(static_cast<float>(hit.width) - 7.0f * m) > 2.0f * m) return false;
        // Two modules, turned from pixels into ten-thousandths of the line: m = 4 on a 400-pixel
        // side allows 200.
        if (static_cast<float>(std::abs(hit.centrePos - g.centrePos)) > 2.0f * m * 10000.0f / static_cast<float>(along))
            return false;
        // Only lines through the finder's core, 3 modules deep, show the full sequence, so lines
        // more than 4 modules apart cannot share one finder.
        const float limit = 4.0f * m * 10000.0f / static_cast<float>(across);
        return static_cast<float>(std::abs(hit.linePos - g.firstLinePos)) <= limit &&
               static_cast<float>(std::abs(hit.linePos - lastAlong.linePos)) <= limit;
    }
    if (!g.crossHits.empty() && scan.hits[static_cast<size_t>(g.crossHits.back())].lineIndex == hit.lineIndex)
        return false;
    const float w = static_cast<float>(hit.width);
    // From half to twice the expected 7 modules, far looser than for along hits, because
    // perspective or stretching can make the square's two extents differ.
    if (w < 3.5f * m || w > 14.0f * m) return false;
    // Two modules of the cross hit itself (width / 7), in ten-thousandths of the across side. A
    // cross hit's centre along its own line is a depth, so it compares directly with linePos; core
    // lines lie at most 1.5 modules from the true centre.
    const int d = static_cast<int>(static_cast<int64_t>(hit.width) * 20000 / (7 * static_cast<int64_t>(across)));
    return std::abs(hit.centrePos - g.firstLinePos) <= d && std::abs(hit.centrePos - lastAlong.linePos) <= d;
}

// Inserts an along hit in order of depth and updates the running means. FinderHitFitsGroup relies
// on that order, taking back() as the deepest line.
void QRCodeClassifier::AddFinderHitToGroup(CornerScan& scan, FinderHitGroup& g, int hitIndex) {
    const FinderHit& hit = scan.hits[static_cast<size_t>(hitIndex)];
    // Cross hits are only listed; centre, module and kind stay those of the along lines.
    if (!hit.along) {
        g.crossHits.push_back(hitIndex);
        return;
    }
    const int count = static_cast<int>(g.alongHits.size());
    auto it = g.alongHits.begin();
    while (it != g.alongHits.end() && scan.hits[static_cast<size_t>(*it)].linePos <= hit.linePos) ++it;
    const bool first = it == g.alongHits.begin();
    g.alongHits.insert(it, hitIndex);
    if (first) g.firstLinePos = hit.linePos;
    g.centrePos = (count * g.centrePos + hit.centrePos) / (count + 1);
    // Mean module weighted by the hits already in: one hit at m = 4 joined by a width of 35 gives
    // (35 + 28) / 14 = 4.5.
    g.module = (static_cast<float>(hit.width) + 7.0f * static_cast<float>(count) * g.module) /
               (7.0f * static_cast<float>(count) + 7.0f);
    // The group takes the best kind among its hits, so one clean line lifts it above split ones in
    // the sort.
    g.kind = std::min(g.kind, hit.kind);
}

// Mixes agreement within the group (20 %: how near widths and centres are to the means) with the
// hits' own scores (80 %), averaged over the hits.
void QRCodeClassifier::ScoreFinderHitGroup(const CornerScan& scan, FinderHitGroup& g, int along) const {
    const float m = g.module;
    if (g.alongHits.empty() || m <= 0.0f || along <= 0) {
        g.score = 0;
        return;
    }
    int b = 0, c = 0;
    for (int idx : g.alongHits) {
        const FinderHit& h = scan.hits[static_cast<size_t>(idx)];
        const int widthPart = static_cast<int>((1.0f - std::fabs(static_cast<float>(h.width) - 7.0f * m) / (3.0f * m)) * 100.0f);
        const int centrePart = static_cast<int>(
            (1.0f - static_cast<float>(std::abs(h.centrePos - g.centrePos)) / (2.0f * m * 10000.0f / static_cast<float>(along))) *
            100.0f);
        b += (widthPart + centrePart) / 2;
        c += h.score;
    }
    const int count = static_cast<int>(g.alongHits.size());
    // Groups of one or two lines lose a fifth: an average of 90 becomes 72.
    const float f = count < 3 ? 0.8f : 1.0f;
    g.score = static_cast<int>(static_cast<float>(static_cast<int>((0.2f * b + 0.8f * c) / count)) * f);
}

// Tests a group against the image again and, on success, fills `result` with the finder's centre,
// corners and module. A group that fails gets kind 3. The score stays as ScoreFinderHitGroup left
// it; hits added here do not change it.
bool QRCodeClassifier::ConfirmFinderHitGroup(FinderHitGroup& g, CornerScan& scan, CodeAreaSideRecord& result) {
    const VL_Quad& q = scan.turnedQuad;
    const int along = std::min(q.edges[0].GetPixelSpan(), q.edges[2].GetPixelSpan());
    const int across = std::min(q.edges[1].GetPixelSpan(), q.edges[3].GetPixelSpan());
    const int runMode = g.module > 3.0f ? 1 : 0;

    // 1. A single along hit: four neighbouring lines must show it too.
    if (g.alongHits.size() == 1) {
        // A copy, because the loop appends to scan.hits and a reference could be left dangling
        // when the vector grows.
        const FinderHit first = scan.hits[static_cast<size_t>(g.alongHits[0])];
        const float r = static_cast<float>(first.linePos) / 10000.0f;
        for (int shift : {-2, -1, 1, 2}) {
            VL_LineSegmentEnhanced seg(QuadPointRounded(q, 0.0f, r), QuadPointRounded(q, 1.0f, r));
            seg.Shift(1, shift);
            if (!CutBetween(seg, q.edges[3], q.edges[1])) continue;
            const int span = std::max(1, seg.GetPixelSpan());
            const int a = static_cast<int>(g.module * 10000.0f / static_cast<float>(span));
            const int lineIndex = static_cast<int>(scan.lines.size());
            // Reads only 5 modules to each side of the known centre. The new hits are filed under
            // the first line's depth, although their lines lie 1 or 2 pixels beside it.
            scan.lines.emplace_back(
                ScanParams(scan.image, seg, runMode, 0, first.centrePos - 5 * a, first.centrePos + 5 * a), 0);
            const size_t before = scan.hits.size();
            if (FindFinderHitsOnLine(scan.lines.back(), lineIndex, true, first.linePos, scan.hits))
                AddFinderHitToGroup(scan, g, static_cast<int>(before));
        }
    }
    // One further line showing the pattern is enough to go on; a group still resting on a single
    // line is dropped.
    if (g.alongHits.size() < 2 || along <= 0 || across <= 0) {
        g.kind = 3;
        return false;
    }

    // 3. Cross lines through the group's centre.
    const int qStep = std::max(1, RoundHalfAway(0.6f * g.module));
    const float t = static_cast<float>(g.centrePos) / 10000.0f;
    // With steps of 0.6 module the five lines spread over about 1.2 modules either side of the
    // centre, inside the core's 1.5: m = 5 gives shifts of -6, -3, 0, 3 and 6.
    for (int u : {-2 * qStep, -qStep, 0, qStep, 2 * qStep}) {
        VL_LineSegmentEnhanced seg(QuadPointRounded(q, t, 0.0f), QuadPointRounded(q, t, 1.0f));
        seg.Shift(1, u);
        if (!CutBetween(seg, q.edges[0], q.edges[2])) continue;
        const int span = std::max(1, seg.GetPixelSpan());
        const int a = static_cast<int>(g.module * 10000.0f / static_cast<float>(span));
        const int lineIndex = static_cast<int>(scan.lines.size());
        // From 3 modules outside edge 0 to 14 inside it, room for a finder that does not sit
        // exactly on the border.
        scan.lines.emplace_back(ScanParams(scan.image, seg, runMode, 0, -3 * a, 14 * a), 0);
        const size_t before = scan.hits.size();
        if (!FindFinderHitsOnLine(scan.lines.back(), lineIndex, false, g.centrePos, scan.hits)) continue;
        const FinderHit cross = scan.hits[before];
        // Only the first match on a cross line is tried. The first cross line that fits settles
        // the group, and the remaining shifts are not read.
        if (!FinderHitFitsGroup(scan, g, cross, along, across)) continue;
        AddFinderHitToGroup(scan, g, static_cast<int>(before));

        const float B = static_cast<float>(g.centrePos) / 10000.0f;
        const float E = static_cast<float>(cross.centrePos) / 10000.0f;
        const float n = static_cast<float>(cross.width), m = g.module;
        const float fa = static_cast<float>(along), fc = static_cast<float>(across);
        float cx, cy;
        QuadPoint(q, B, E, cx, cy);
        result.centreX = cx;
        result.centreY = cy;
        // Half a finder to each side of the centre, with the far end one pixel short because it
        // names the last pixel inside. For m = 4, side 400 and B = 0.1 that is pixels 26 to 53, 28
        // in all.
        const float s0 = B - 3.5f * m / fa, s1 = B + (3.5f * m - 1.0f) / fa;
        const float r0 = E - n / 2.0f / fc, r1 = E + (n / 2.0f - 1.0f) / fc;
        result.corners[0] = QuadPointRounded(q, s0, r0);
        result.corners[1] = QuadPointRounded(q, s1, r0);
        result.corners[2] = QuadPointRounded(q, s1, r1);
        result.corners[3] = QuadPointRounded(q, s0, r1);
        // Corner 2 is the one pointing into the symbol; the timing checks start from it.
        result.anchorIndex = 2;
        float sides = 0.0f;
        for (int k = 0; k < 4; ++k) sides += Distance(result.corners[k], result.corners[(k + 1) % 4]);
        // Corner distances run between pixel centres, so 1 is added before dividing: sides of 27
        // pixels give 28 / 7 = 4.
        result.moduleSize = (sides * 0.25f + 1.0f) / 7.0f;
        result.score = g.score;
        result.patternConfidence = 100;
        return true;
    }
    g.kind = 3;
    return false;
}

// ---------------------------------------------------------------------------
// Timing patterns

TimingLineResult QRCodeClassifier::CheckTimingLine(const VLPoint_<int>& P, const VLPoint_<int>& Q, const int shifts[5],
                                                   int runMode) const {
    TimingLineResult result;
    const int n = 5;
    const VLPoint_<int> v(std::abs(Q.y - P.y), -std::abs(Q.x - P.x));
    const VL_LineSegmentEnhanced capP(P, VLPoint_<int>(P.x + v.x, P.y + v.y));
    const VL_LineSegmentEnhanced capQ(Q, VLPoint_<int>(Q.x + v.x, Q.y + v.y));
    if (P == Q) return result;

    VL_LineSegmentEnhanced lastShifted(P, Q);
    int k = 0, t = 0, tiltKind = 0;
    while (true) {
        VL_LineSegmentEnhanced seg;
        if (tiltKind == 4 || tiltKind == 5) {
            // Each tilt starts again from the last shifted line, so tilts do not add up. They use
            // shifts[1] to shifts[4]; the class, 4 or 5, chooses the end passed to TiltEnds.
            ++t;
            seg = lastShifted;
            seg.TiltEnds(shifts[std::min(t, n - 1)], true, tiltKind == 4 ? 1 : 0);
        } else {
            seg = VL_LineSegmentEnhanced(P, Q);
            seg.Shift(1, shifts[k]);
            lastShifted = seg;
        }
        RunWidthClass c;
        if (CutBetween(seg, capP, capQ)) {
            BinaryProbeLineParams p;
            p.image = binaryImage;
            p.start = seg.start;
            p.end = seg.end;
            p.runMode = runMode;
            VL_BinaryImageProbeLine line(p, 0);
            line.ClassifyRunWidths(c, false);
        }
        if (c.kind == 2 || c.kind == 3) {
            result.kind = c.kind;
            result.score = c.score;
            result.module = c.meanWidth;
            return result;
        }
        const bool tilted = tiltKind == 4 || tiltKind == 5;
        // Tilting goes on only while the class stays the same, for four tilts at most. A changed
        // class ends the whole search; the remaining shifts are not tried.
        if (t >= n - 1 || (tilted && c.kind != tiltKind)) {
            result.kind = 0;
            return result;
        }
        if (c.kind == 4 || c.kind == 5) {
            tiltKind = c.kind;
            continue;
        }
        tiltKind = 0;
        if (++k >= n) break;
    }
    result.kind = 0;
    return result;
}

// First tests each side that has a finder at both ends. Only if that leaves the evidence thin does
// it follow the timing rows outward from single finders.
void QRCodeClassifier::CheckSidesBetweenFinders() {
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if (!HasFinder(i) || !HasFinder(j) || sideSegments[i][0].state == 0) continue;
        const CodeAreaSideRecord& ei = corners[i].evidence;
        const CodeAreaSideRecord& ej = corners[j].evidence;
        const int ai = ei.anchorIndex & 3, aj = ej.anchorIndex & 3;
        // A recorded timing start is used if there is one. Otherwise the point is taken on the
        // finder's edge, 1/14 of its length from the inner corner: half of one of its 7 modules,
        // the middle of the row where QR's timing pattern runs.
        const VLPoint_<int> P = sideSegments[i][0].state != 2
                                    ? sideSegments[i][0].start
                                    : PointTowards(ei.corners[ai], ei.corners[(ai + 3) % 4], 1.0f / 14.0f);
        const VLPoint_<int> Q = sideSegments[j][1].state != 2
                                    ? sideSegments[j][1].start
                                    : PointTowards(ej.corners[aj], ej.corners[(aj + 1) % 4], 1.0f / 14.0f);
        const float mean = (ei.moduleSize + ej.moduleSize) / 2.0f;
        const int w = std::max(1, RoundHalfAway(0.2f * mean));
        // Shifts of 0.2 and 0.4 module keep to the one-module row: a module of 10 gives 2, -2, 4
        // and -4 inside its 5 pixels either way. For tiny modules the step is still one whole
        // pixel.
        const int shifts[5] = {0, w, -w, 2 * w, -2 * w};
        const TimingLineResult r = CheckTimingLine(P, Q, shifts, mean >= 6.0f ? 1 : 0);
        if (r.kind != 3) continue;
        // A side that already had a record at either end was counted in the constructor; counting
        // it again would inflate timingSides.
        if (sideSegments[i][0].state == 2 && sideSegments[j][1].state == 2) ++timingSides;
        // The same line is stored for both ends, with start and end swapped so that each record
        // starts at its own finder.
        sideSegments[i][0] = TimingSegmentRecord{0, P, Q, r.module, r.score};
        sideSegments[j][1] = TimingSegmentRecord{0, Q, P, r.module, r.score};
    }

    // Three finders, or two sides with timing, are enough for DetermineLayout to work with.
    if (finderCount >= 3 || timingSides > 1) return;
    for (int d = 0; d < 4; ++d) {
        // Only finders found by this search qualify, because the fixed corner numbers below are
        // those ConfirmFinderHitGroup writes.
        if (corners[d].state != 1) continue;
        const CodeAreaSideRecord& e = corners[d].evidence;
        for (int dir = 0; dir < 2; ++dir) {
            // dir 0 toward corner d+1 along the finder's row, 1 toward corner d-1.
            const VLPoint_<int>& p2 = e.corners[2];
            const VLPoint_<int>& other = e.corners[dir == 0 ? 1 : 3];
            const VLPoint_<int>& back = e.corners[dir == 0 ? 3 : 1];
            const VLPoint_<int> P = PointTowards(p2, other, 1.0f / 14.0f);
            // p2 minus back is one finder side, so Q lies about two finder widths, 14 modules,
            // further along the row.
            const VLPoint_<int> Q(P.x + 2 * (p2.x - back.x), P.y + 2 * (p2.y - back.y));
            const int w = std::max(1, RoundHalfAway(0.2f * e.moduleSize));
            const int shifts[5] = {0, w, -w, 2 * w, -2 * w};
            const TimingLineResult r = CheckTimingLine(P, Q, shifts, e.moduleSize >= 6.0f ? 1 : 0);
            if (r.kind != 3) continue;
            TimingSegmentRecord& seg = sideSegments[d][dir];
            const TimingSegmentRecord& facing = dir == 0 ? sideSegments[(d + 1) % 4][1] : sideSegments[(d + 3) % 4][0];
            if (seg.state == 2 && facing.state == 2) ++timingSides;
            seg = TimingSegmentRecord{1, P, Q, r.module, r.score};
        }
    }
}

// ---------------------------------------------------------------------------
// Layout and verdict

bool QRCodeClassifier::TimingCounts(int a, int* score) const {
    const TimingSegmentRecord& s0 = sideSegments[a & 3][0];
    const TimingSegmentRecord& s1 = sideSegments[(a + 1) & 3][1];
    if (s0.state == 2 && s1.state == 2) return false;
    const int best = std::max(s0.score, s1.score);
    if (score) *score = best;
    return best >= 80;
}

// Picks the corner `chosen` at which the run of three finder corners starts; the free one is then
// chosen + 3. Kind 0 needs three strong finders, 1 to 3 two plus timing, 4 timing on two sides,
// and 5 a weighted total of weaker evidence. Kind 6 means none.
void QRCodeClassifier::DetermineLayout() {
    for (int i = 0; i < 4; ++i) layoutRun[i] = HasFinder(i) + HasFinder(i + 1) + HasFinder(i + 2);
    const auto finderScore = [&](int c) { return corners[c & 3].evidence.score; };
    const auto strong = [&](int c) { return HasFinder(c) && finderScore(c) >= 50; };

    int chosen = -1;
    int best = INT_MIN;
    for (int j = 0; j < 4; ++j) {
        if (!strong(j) || !strong(j + 1) || !strong(j + 2)) continue;
        const int sum = finderScore(j) + finderScore(j + 1) + finderScore(j + 2);
        if (sum > best) {
            best = sum;
            chosen = j;
        }
    }
    if (chosen >= 0) {
        layoutKind = 0;
        layoutScore = best;
    }
    // The kind is the outer loop, so a lower kind at any corner beats a higher one at all the
    // others. Within a kind the first corner that qualifies is taken, without comparing scores.
    for (int kind = 1; kind <= 4 && chosen < 0; ++kind) {
        for (int j = 0; j < 4 && chosen < 0; ++j) {
            int t1 = 0, t2 = 0;
            switch (kind) {
                case 1:
                    if (strong(j) && strong(j + 1) && TimingCounts(j + 1, &t1)) {
                        chosen = j;
                        layoutScore = finderScore(j) + finderScore(j + 1) + t1;
                    }
                    break;
                case 2:
                    if (strong(j) && strong(j + 2) && TimingCounts(j, &t1)) {
                        chosen = j;
                        layoutScore = finderScore(j) + finderScore(j + 2) + t1;
                    }
                    break;
                case 3:
                    if (strong(j) && strong(j + 2) && TimingCounts(j + 1, &t1)) {
                        chosen = j;
                        layoutScore = finderScore(j) + finderScore(j + 2) + t1;
                    }
                    break;
                default:
                    if (TimingCounts(j, &t1) && TimingCounts(j + 1, &t2)) {
                        chosen = j;
                        layoutScore = t1 + t2;
                    }
                    break;
            }
            if (chosen >= 0) layoutKind = kind;
        }
    }
    if (chosen < 0) {
        int bestC = INT_MIN, bestC0 = -1;
        // Adds up whatever finders and timing sides each run of three corners has. Finders scored
        // 90 and 70 with a confirmed side of 50 reach 90 + 70 + 100 = 260 and pass; with that side
        // unconfirmed the total is 210 and fails.
        for (int c0 = 0; c0 < 4; ++c0) {
            int c = 0;
            float largest = 0.0f, smallest = 0.0f;
            bool any = false;
            for (int k = 0; k < 3; ++k) {
                const int corner = (c0 + k) & 3;
                if (!HasFinder(corner)) continue;
                c += finderScore(corner);
                const float m = corners[corner].evidence.moduleSize;
                largest = any ? std::max(largest, m) : m;
                smallest = any ? std::min(smallest, m) : m;
                any = true;
            }
            for (int k = 0; k < 2; ++k) {
                const TimingSegmentRecord& s0 = sideSegments[(c0 + k) & 3][0];
                const TimingSegmentRecord& s1 = sideSegments[(c0 + k + 1) & 3][1];
                // Sides without any record are skipped here, which keeps INT_MIN below from
                // entering the sum: at least one of v0 and v1 is then a real score.
                if (s0.state == 2 && s1.state == 2) continue;
                const int v0 = s0.state == 2 ? INT_MIN : (s0.state == 0 ? 2 * s0.score : s0.score);
                const int v1 = s1.state == 2 ? INT_MIN : (s1.state == 0 ? 2 * s1.score : s1.score);
                c += std::max(v0, v1);
            }
            // Finders of one symbol share a module size, so a large spread is punished: modules of
            // 8 and 4 divide the total by 2 squared, turning 400 into 100.
            if (any && smallest > 0.0f && largest >= 2.0f * smallest)
                c = static_cast<int>(static_cast<float>(c) / std::pow(2.0f, largest / smallest));
            if (layoutRun[c0] == 3) c *= 2;
            // On equal totals the later corner wins.
            if (c >= bestC) {
                bestC = c;
                bestC0 = c0;
            }
        }
        // Below 250 no layout is named: layoutKind stays 6 and missingCorner -1.
        if (bestC <= 249) return;
        chosen = bestC0;
        layoutKind = 5;
        layoutScore = bestC;
    }
    missingCorner = (chosen + 3) & 3;

    // The finder squares must agree in shape.
    float largest = 0.0f, smallest = 0.0f;
    bool any = false;
    for (int d = 0; d < 4; ++d) {
        if (d == missingCorner || !HasFinder(d)) continue;
        const CodeAreaSideRecord& e = corners[d].evidence;
        const int a = e.anchorIndex & 3;
        const VLPoint_<int>* p = e.corners;
        const int P = (Span(p[a], p[(a + 1) % 4]) + Span(p[(a + 2) % 4], p[(a + 3) % 4])) / 2;
        const int Qv = (Span(p[a], p[(a + 3) % 4]) + Span(p[(a + 1) % 4], p[(a + 2) % 4])) / 2;
        // Finder frames of neighbouring corners are a quarter turn apart, so for corners 1 and 3
        // the two sides swap roles. The ratio then compares the same two directions of the area at
        // every corner.
        const int num = (d == 1 || d == 3) ? P : Qv, den = (d == 1 || d == 3) ? Qv : P;
        const float ratio = den > 0 ? static_cast<float>(num) / static_cast<float>(den) : 0.0f;
        largest = any ? std::max(largest, ratio) : ratio;
        smallest = any ? std::min(smallest, ratio) : ratio;
        any = true;
    }
    // Ratios of 1.0 and 2.6 in one symbol contradict each other and void the layout. missingCorner
    // keeps its value, which is why ApplyVerdict tests layoutKind as well.
    if (any && largest > 2.5f * smallest) layoutKind = 6;
}

// Writes the findings into the target area. Without any finder it only removes the QR and Micro QR
// bits and returns false, which also keeps finderCount from being a zero divisor below.
bool QRCodeClassifier::ApplyVerdict(QTX_CodeArea& target) {
    int32_t& group = target.formatContainer.locatedFormatGroup;
    if (finderCount == 0) {
        group &= ~(LFG_QR | LFG_MICRO_QR);
        return false;
    }
    // Both formats are added only if the area named neither at the start; a group that held just
    // one of them is not widened.
    if (!qrAtStart && !microQrAtStart) group |= LFG_QR | LFG_MICRO_QR;

    float moduleSum = 0.0f;
    int best = 0;
    for (int i = 0; i < 4; ++i) {
        if (!HasFinder(i)) continue;
        moduleSum += corners[i].evidence.moduleSize;
        best = std::max(best, corners[i].evidence.score);
    }
    target.moduleSize = moduleSum / static_cast<float>(finderCount);

    bool generalComplement = false;
    if (imageParameters)
        for (const BarcodeComplementModeEntry& m : imageParameters->GetBarcodeComplementModes())
            generalComplement = generalComplement || m.Mode == 2;

    for (int j = 0; j < 4; ++j) {
        // With a complement mode entry of 2, only corners that came with the area are written
        // back, and timing records leading to a neighbour found here are held back too. Otherwise
        // all four corners are written, found or not.
        if (generalComplement && corners[j].state != 0) continue;
        target.cornerEvidence[j] = corners[j].evidence;
        const bool writeNext = !generalComplement || corners[(j + 1) % 4].state != 1;
        const bool writePrev = !generalComplement || corners[(j + 3) % 4].state != 1;
        for (int s = 0; s < 2; ++s) {
            if (!(s == 0 ? writeNext : writePrev)) continue;
            const TimingSegmentRecord& seg = sideSegments[j][s];
            CodeAreaLineRecord& rec = target.timingRecords[2 * j + s];
            rec.start = seg.start;
            rec.end = seg.end;
            rec.moduleSize = seg.moduleSize;
            rec.score = seg.score;
        }
    }

    // A free corner facing three finders is QR's own: no Micro QR. An area whose layout
    // names no free corner (none found, or four finders) cannot show it.
    if (layoutKind != 6 && missingCorner >= 0 && layoutRun[(missingCorner + 1) % 4] == 3) {
        // A negative score marks the record as empty, which the constructor skips when it reads an
        // area. This happens even if a finder had been seen in that corner.
        target.cornerEvidence[missingCorner].score = -1;
        target.formatFeatureFound = true;
        group &= ~LFG_MICRO_QR;
    } else {
        target.formatFeatureFound = false;
    }
    // The best finder score is clamped to 0..100 before it is narrowed to eight bits.
    if (group & LFG_QR) target.formatContainer.formatConfidence[3] = static_cast<uint8_t>(std::max(0, std::min(100, best)));
    if (group & LFG_MICRO_QR)
        target.formatContainer.formatConfidence[8] = static_cast<uint8_t>(std::max(0, std::min(100, best)));

    if (best > 20) {
        bool near = true;
        for (int i = 0; i < 4 && near; ++i) {
            if (!HasFinder(i)) continue;
            const CodeAreaSideRecord& e = corners[i].evidence;
            const VLPoint_<int> c(static_cast<int>(e.centreX), static_cast<int>(e.centreY));
            // A finder's centre lies 3.5 modules in from both sides, about 4.9 from the symbol's
            // corner, so a limit of 6 leaves roughly one module of slack. One finder further away
            // keeps the DataMatrix bit.
            near = Distance(c, target.corners[i]) < 6.0f * target.moduleSize;
        }
        if (near) group &= ~LFG_DATAMATRIX;
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
