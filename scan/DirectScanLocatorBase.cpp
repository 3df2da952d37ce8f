/*
 * Recognises code patterns in the region's binary image by turning straight line segments into
 * runs of equal colour and comparing the run widths with expected proportions. Crossings found
 * this way are shortened by turning, pushed outward into a four-sided box, and ended either as a
 * pattern record for the caller or, when m_aztecRings is set, as a code area. That flag also
 * switches the wanted colour and the run counts. A finished area goes through m_currentArea into
 * m_locatedAreas, which refuses duplicates until it is cleared. Linear bar areas take a separate
 * path that aligns edges 0 and 2 with the ends of the bars.
 */
#include "scan/DirectScanLocatorBase.h"

#include <algorithm>
#include <cmath>

#include "geometry/LineIntersection.h"
#include "locate/QRLocatorBase.h"
#include "region/QtxImgROI.h"
#include "scan/CodeAreaMatch.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kMaxPushes = 4096;  // bounds a push across any image

float SegmentLength(const VL_LineSegmentEnhanced& s) {
    return std::hypot(static_cast<float>(s.end.x - s.start.x), static_cast<float>(s.end.y - s.start.y));
}

// Both end runs belong to the crossing, so its length covers the whole pattern and can be compared
// between probes.
VL_LineSegmentEnhanced CrossingOf(const ProbeLineRun& first, const ProbeLineRun& last) {
    return VL_LineSegmentEnhanced(VLPoint_<int>(first.firstX, first.firstY), VLPoint_<int>(last.lastX, last.lastY));
}

// Counts pixels along the longer axis, ends included: (0,0) to (10,3) gives 11.
int SpanOf(const VL_LineSegmentEnhanced& s) {
    return std::max(std::abs(s.end.x - s.start.x), std::abs(s.end.y - s.start.y)) + 1;
}

// Directions compared modulo 180 degrees.
int AxisDifference(int a, int b) {
    // The double remainder keeps negative differences in range. Directions 350 and 10 give 160,
    // which folds to 20.
    int d = std::abs(((a - b) % 180 + 180) % 180);
    return std::min(d, 180 - d);
}

bool InsideImage(const VLMatrix& image, const VLPoint_<int>& p) {
    return p.x >= 0 && p.y >= 0 && p.x < image.Cols() && p.y < image.Rows();
}

}  // namespace

// Symmetric ratio of the smaller to the larger width, from 0 to 1: 3 against 4 gives 0.75. A width
// of zero or less scores 0, which also avoids a division by zero.
float WidthSimilarity(float w, float e) {
    if (w <= 0.0f || e <= 0.0f) return 0.0f;
    return w < e ? w / e : e / w;
}

// Keeps the start and moves the end to where the ray leaves the image. The left or right border is
// tried first. If the ray meets that column outside the rows, the top or bottom border is used.
void ExtendRayToImageBorder(VL_LineSegmentEnhanced& line, int cols, int rows) {
    const int direction = line.GetDirectionAngle();
    const float dx = static_cast<float>(line.end.x - line.start.x), dy = static_cast<float>(line.end.y - line.start.y);
    VLPoint_<int> end;
    // Angles grow from +x toward +y, so 90 to 269 points left or straight along the y axis. The
    // vertical case has dx 0 and falls through to the row border below.
    const int bx = direction >= 90 && direction <= 269 ? 0 : cols - 1;
    float y = line.start.y;
    // With 101 columns and 41 rows, a ray from (10,10) through (20,15) reaches column 100 at y =
    // 55. That is below the image, so the row branch ends it at (70,40) instead.
    if (dx != 0.0f) y = line.start.y + (bx - line.start.x) * dy / dx;
    if (dx != 0.0f && y >= 0.0f && y <= rows - 1) {
        end = VLPoint_<int>(bx, RoundHalfAway(y));
    } else {
        const int by = direction >= 180 ? 0 : rows - 1;
        float x = line.start.x;
        if (dy != 0.0f) x = line.start.x + (by - line.start.y) * dx / dy;
        end = VLPoint_<int>(RoundHalfAway(x), by);
    }
    line = VL_LineSegmentEnhanced(line.start, end);
}

// Parametric clipping: t runs from 0 at the start to 1 at the end, and each border narrows the
// interval t0 to t1. When false is returned the segment is unchanged.
bool ClipSegmentToImage(VL_LineSegmentEnhanced& segment, int cols, int rows) {
    if (cols <= 0 || rows <= 0) return false;
    const auto inside = [&](const VLPoint_<int>& p) { return p.x >= 0 && p.y >= 0 && p.x < cols && p.y < rows; };
    if (inside(segment.start) && inside(segment.end)) return true;
    const float x0 = static_cast<float>(segment.start.x), y0 = static_cast<float>(segment.start.y);
    const float dx = static_cast<float>(segment.end.x) - x0, dy = static_cast<float>(segment.end.y) - y0;
    float t0 = 0.0f, t1 = 1.0f;
    // One entry each for the left, right, top and bottom border; a point at t is inside a border
    // when t * p <= q.
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {x0, cols - 1 - x0, y0, rows - 1 - y0};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this border, so it is either wholly outside or not limited
        // by it. Dividing by p would fail here.
        if (p[k] == 0.0f) {
            if (q[k] < 0.0f) return false;
            continue;
        }
        const float t = q[k] / p[k];
        // A negative p means the segment enters across this border, a positive one that it leaves.
        // From x = -10 to 30 in 21 columns, t0 becomes 0.25 and t1 0.75, which is x = 0 to 20.
        if (p[k] < 0.0f) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    // Rounded toward the segment's inside so that both ends stay in the image.
    auto at = [&](float t) {
        VLPoint_<int> r(static_cast<int>(std::floor(x0 + t * dx + 0.5f)), static_cast<int>(std::floor(y0 + t * dy + 0.5f)));
        r.x = std::min(std::max(r.x, 0), cols - 1);
        r.y = std::min(std::max(r.y, 0), rows - 1);
        return r;
    };
    segment = VL_LineSegmentEnhanced(at(t0), at(t1));
    return true;
}

QTXDirectScanLocatorBase::QTXDirectScanLocatorBase(QtxImgROI* roi) : m_roi(roi) {}

QTXDirectScanLocatorBase::~QTXDirectScanLocatorBase() = default;

// Gives null for a missing region, a missing image or an empty one, so callers need one test for
// all three. The size getters then report 0.
const VLMatrix* QTXDirectScanLocatorBase::Binary() const {
    if (!m_roi || !m_roi->m_binaryImage || m_roi->m_binaryImage->IsEmpty()) return nullptr;
    return m_roi->m_binaryImage.Get();
}

int QTXDirectScanLocatorBase::ImageWidth() const { return Binary() ? Binary()->Cols() : 0; }
int QTXDirectScanLocatorBase::ImageHeight() const { return Binary() ? Binary()->Rows() : 0; }

VLRef<QTX_CodeArea> QTXDirectScanLocatorBase::NewArea() const {
    return VLRef<QTX_CodeArea>(new QTX_CodeArea(ImageWidth(), ImageHeight()));
}

// Stores a copy of the current area unless it matches one already located. A false result means no
// area or a duplicate; m_currentArea stays set in either case.
bool QTXDirectScanLocatorBase::AcceptCurrentArea() {
    if (!m_currentArea) return false;
    for (const QTX_CodeArea& located : m_locatedAreas)
        if (IsSameCodeArea(located, *m_currentArea, 1, 1, nullptr, false)) return false;
    m_locatedAreas.push_back(*m_currentArea);
    return true;
}

// Forgetting the located areas also lifts the duplicate check, so the same code can be accepted
// again afterwards.
void QTXDirectScanLocatorBase::ClearAreas() {
    m_currentArea = VLRef<QTX_CodeArea>();
    m_locatedAreas.clear();
}

void QTXDirectScanLocatorBase::ProbeRuns(const VL_LineSegmentEnhanced& segment, std::vector<ProbeLineRun>& runs,
                                         int runMode) const {
    // Cleared before the image test, so that without an image the caller sees no runs instead of
    // those of an earlier probe.
    runs.clear();
    const VLMatrix* image = Binary();
    if (!image) return;
    BinaryProbeLineParams p;
    p.image = image;
    p.start = segment.start;
    p.end = segment.end;
    p.runMode = runMode;
    VL_BinaryImageProbeLine line(p, 0);
    runs.swap(line.runs);
}

// Looks for five runs in the proportions 1:1:3:1:1. With allowPartial and a positive expected
// width it also takes three runs of 1:5:1 or one solid run, as met when a probe crosses the
// pattern away from its middle. The type reports which: 5, 3 or 1. An expected width of -1
// switches the size test off. With a list, the five-run matches are collected there, and crossing
// and type are not written.
bool QTXDirectScanLocatorBase::FindFinderCrossing(const VL_LineSegmentEnhanced& segment,
                                                  VL_LineSegmentEnhanced* crossing, bool allowPartial, int expected,
                                                  int* type, bool bounded,
                                                  std::vector<ScanCrossingCandidate>* list) const {
    std::vector<ProbeLineRun> runs;
    ProbeRuns(segment, runs);
    const int n = static_cast<int>(runs.size());
    if (list) list->clear();
    // A full match needs its five runs plus one on either side. The first and last runs may be cut
    // off by the segment's ends, so no window includes them.
    if (n <= 6 && !allowPartial) return false;
    const float e = static_cast<float>(expected);
    // The outermost run of a match has this colour: light for ring patterns, dark otherwise.
    const int wanted = m_aztecRings ? 255 : 0;
    float best = 0.0f;
    int bestFirst = -1, bestLast = -1, bestType = 0;
    for (int r = 1; r < n; ++r) {
        if (runs[r].colour != wanted) continue;
        if (r + 4 < n - 1) {
            float F = 0.0f;
            for (int k = 0; k < 5; ++k) F += static_cast<float>(runs[r + k].length);
            const float centre = static_cast<float>(runs[r + 2].length);
            bool sized = true;
            if (expected != -1) {
                // The centre should be 3/7 of the expected width. The bounded limits allow 32
                // percent either way, the others 50 percent. For an expected width of 70 the
                // centre may be 20.4 to 39.6 pixels, or 15 to 45.
                const float lo = bounded ? 0.29142857f : 0.21428572f, hi = bounded ? 0.5657143f : 0.64285713f;
                sized = centre >= lo * e && centre <= hi * e;
                if (bounded) sized = sized && F >= 0.7f * e && F <= 1.3f * e;
            }
            if (sized) {
                const float m = F / 7.0f;
                const float c = WidthSimilarity(centre, 3.0f * m);
                float score = 0.0f;
                // The centre has to fit on its own before the narrow runs count. Runs 5, 4, 11, 4,
                // 4 give a module of 4, a centre similarity of 0.917 and a mean score of about
                // 0.94.
                if (c >= 0.69f) {
                    score = c;
                    for (int k : {0, 1, 3, 4}) score += WidthSimilarity(static_cast<float>(runs[r + k].length), m);
                    score /= 5.0f;
                }
                if (list) {
                    if (score >= 0.74f) list->push_back({CrossingOf(runs[r], runs[r + 4]), score});
                } else if (score > best) {
                    best = score;
                    bestFirst = r;
                    bestLast = r + 4;
                    bestType = 5;
                }
            }
        }
        if (allowPartial && expected > 0 && r < n - 1) {
            const float ratio = static_cast<float>(runs[r].length) / e;
            // A run this long ends the whole search with no match, even if an earlier window had
            // scored. With 70 expected, 84 pixels or more fail, and more than 66.5 count as a
            // solid side.
            if (ratio >= 1.2f) return false;
            if (ratio > 0.95f) {
                best = 1.0f;
                bestFirst = bestLast = r;
                bestType = 1;
                break;
            }
            if (r + 2 < n - 1) {
                const float next = static_cast<float>(runs[r + 1].length);
                // The middle run should be 5/7 of the expected width, give or take 15 percent:
                // 42.5 to 57.5 pixels for 70.
                if (next >= 0.60714287f * e && next <= 0.8214286f * e) {
                    const float m = (runs[r].length + next + runs[r + 2].length) / 7.0f;
                    const float score = (WidthSimilarity(static_cast<float>(runs[r].length), m) +
                                         WidthSimilarity(next, 5.0f * m) +
                                         WidthSimilarity(static_cast<float>(runs[r + 2].length), m)) /
                                        3.0f;
                    if (!list && score > best) {
                        best = score;
                        bestFirst = r;
                        bestLast = r + 2;
                        bestType = 3;
                    }
                }
            }
        }
        // A score of 0.8 is good enough to stop at the first such window. A list has to see the
        // whole line, so it goes on.
        if (!list && best >= 0.8f) break;
        ++r;  // starts are two runs apart
    }
    if (list) {
        // The stable sort keeps equal scores in their order along the segment.
        std::stable_sort(list->begin(), list->end(),
                         [](const ScanCrossingCandidate& a, const ScanCrossingCandidate& b) { return a.score > b.score; });
        return !list->empty();
    }
    if (best < 0.74f || bestFirst < 0) return false;
    if (crossing) *crossing = CrossingOf(runs[bestFirst], runs[bestLast]);
    if (type) *type = bestType;
    return true;
}

// Accepts a ring pattern if the segment's own midpoint lies in its centre run. It takes seven runs
// for ring patterns of the Aztec kind and nine otherwise, with one to three further runs around
// them.
bool QTXDirectScanLocatorBase::IsRingPatternCentred(const VL_LineSegmentEnhanced& segment,
                                                    VL_LineSegmentEnhanced* crossing, bool skipCentre) const {
    std::vector<ProbeLineRun> runs;
    ProbeRuns(segment, runs);
    const int n = static_cast<int>(runs.size());
    const int h = m_aztecRings ? 3 : 4;
    if (m_aztecRings ? (n < 9 || n > 11) : (n < 11 || n > 13)) return false;
    const int half = segment.GetPixelSpan() / 2;
    int c = -1;
    for (int i = 0; i < n; ++i)
        if (runs[i].startSample <= half && half <= runs[i].lastSample) {
            c = i;
            break;
        }
    // All h runs on each side must exist, with at least one more beyond them so that the outer
    // runs are not cut off by the segment.
    if (c - h < 1 || c + h > n - 2) return false;
    const float W = static_cast<float>(runs[c + h].lastSample - runs[c - h].startSample + 1);
    // With skipCentre, the centre counts neither toward the module nor toward the score, so its
    // size may differ. A width of 41 with a centre of 11 and h = 3 gives a module of 5.
    const float m = skipCentre ? (W - runs[c].length) / (2.0f * h) : W / (2.0f * h + 1.0f);
    float sum = 0.0f;
    int counted = 0;
    for (int i = c - h; i <= c + h; ++i) {
        if (skipCentre && i == c) continue;
        sum += WidthSimilarity(static_cast<float>(runs[i].length), m);
        ++counted;
    }
    if (sum < 0.82f * counted) return false;
    if (crossing) *crossing = CrossingOf(runs[c - h], runs[c + h]);
    return true;
}

// Unlike IsRingPatternCentred, this accepts a pattern at any place on the line and reports each
// match, best first.
void QTXDirectScanLocatorBase::FindRingPatternsOnLine(const VL_LineSegmentEnhanced& segment,
                                                      std::vector<ScanCrossingCandidate>& list, bool skipCentre) const {
    list.clear();
    std::vector<ProbeLineRun> runs;
    ProbeRuns(segment, runs);
    const int n = static_cast<int>(runs.size());
    if (m_aztecRings ? (n < 9 || n > 11) : n <= 10) return;
    const int K = m_aztecRings ? 7 : 9;
    for (int r = 1; r + K - 1 < n - 1; ++r) {
        // With alternating colours, opening on a light run makes the centre of a seven-run window
        // dark and that of a nine-run window light.
        if (runs[r].colour != 255) continue;
        const int centre = r + K / 2;
        const float width = static_cast<float>(runs[r + K - 1].lastSample - runs[r].startSample + 1);
        const float m = skipCentre ? (width - runs[centre].length) / (K - 1) : width / K;
        float sum = 0.0f;
        for (int i = r; i < r + K; ++i)
            if (!(skipCentre && i == centre)) sum += WidthSimilarity(static_cast<float>(runs[i].length), m);
        // The score is the sum of the similarities, not their mean, so it can be compared within
        // one call but not with the scores of FindFinderCrossing.
        if (sum >= 0.82f * (K - (skipCentre ? 1 : 0))) list.push_back({CrossingOf(runs[r], runs[r + K - 1]), sum});
        ++r;
    }
    if (list.size() >= 2)
        std::stable_sort(list.begin(), list.end(),
                         [](const ScanCrossingCandidate& a, const ScanCrossingCandidate& b) { return a.score > b.score; });
}

// Turns each crossing in steps of 8 degrees while the pattern gets shorter, since a slanted
// crossing is longer than a straight one. The two are turned in opposite senses first.
void QTXDirectScanLocatorBase::RefineCrossingPair(VL_LineSegmentEnhanced& a, VL_LineSegmentEnhanced& b) const {
    auto test = [this](const VL_LineSegmentEnhanced& line, VL_LineSegmentEnhanced& found) {
        return m_aztecRings ? IsRingPatternCentred(line, &found, false)
                            : FindFinderCrossing(line, &found, false, -1, nullptr, false, nullptr);
    };
    auto refine = [&](VL_LineSegmentEnhanced& stored, int sign) {
        for (int pass = 0; pass < 2; ++pass) {
            VL_LineSegmentEnhanced line(stored.start, stored.end);
            bool improved = false, failedOnce = false;
            // Turning stops within a half turn at the latest.
            for (int turn = 0; turn < 22; ++turn) {
                line.Rotate(2, (pass == 0 ? sign : -sign) * 8);
                // Until the first success the probe also grows with each turn, so that the
                // pattern's margins stay on it.
                if (!improved) line.Extend(2, 0.1f, true);
                VL_LineSegmentEnhanced found;
                if (!test(line, found)) {
                    // One miss is forgiven before the first improvement; a second one, or any miss
                    // after it, ends the pass.
                    if (!improved && !failedOnce) {
                        failedOnce = true;
                        continue;
                    }
                    break;
                }
                if (SegmentLength(found) >= SegmentLength(stored)) break;
                stored = found;
                improved = true;
            }
            // The opposite sense is tried in the second pass if the first one found nothing
            // shorter.
            if (improved) return;
        }
    };
    refine(a, 1);
    refine(b, -1);
}

// Moves the segment step by step and keeps the last crossing that still matched. The sign of step
// chooses the side. The result tells whether any position matched; the segment itself ends up
// beyond the kept crossing.
bool QTXDirectScanLocatorBase::PushCrossingOutward(VL_LineSegmentEnhanced& segment, int direction, int step,
                                                   VL_LineSegmentEnhanced* crossing, int expected, bool allowSolid,
                                                   int* type, bool bigExtension) const {
    segment.Extend(2, bigExtension && !m_aztecRings ? 0.5f : 0.25f, true);
    // The retry distance keeps the sign of step and is at least 2 pixels: 7 gives 3, and -3 gives
    // -2.
    int half = step / 2;
    if (step <= 0) half = std::min(half, -2);
    else half = std::max(half, 2);
    bool kept = false, retried = false;
    int lastType = 0;
    for (int i = 0; i < kMaxPushes; ++i) {
        segment.TranslateByAngle(direction, step);
        VL_LineSegmentEnhanced found;
        int foundType = 0;
        bool ok = FindFinderCrossing(segment, &found, true, expected, &foundType, true, nullptr);
        while (!ok) {
            // One miss per call may be skipped by moving a little further. After that retry is
            // spent, or once a solid run was reached, a miss is taken as the end of the pattern.
            if (retried || (kept && lastType == 1)) return kept;
            retried = true;
            segment.TranslateByAngle(direction, m_aztecRings ? step : half);
            ok = FindFinderCrossing(segment, &found, true, expected, &foundType, true, nullptr);
        }
        // A solid run as the very first match is refused unless the caller allows it, which
        // ExpandFinderBox does for a copy that has already moved.
        if (!kept && !allowSolid && foundType == 1) return false;
        kept = true;
        lastType = foundType;
        if (crossing) *crossing = found;
        if (type) *type = foundType;
    }
    return kept;
}

// Pushes two copies of each crossing to opposite sides, the a pair along b and the b pair along a.
// All work is done on copies, so a false result leaves the arguments as they were.
bool QTXDirectScanLocatorBase::ExpandFinderBox(VL_LineSegmentEnhanced& a0, VL_LineSegmentEnhanced& a1,
                                               VL_LineSegmentEnhanced& b0, VL_LineSegmentEnhanced& b1) const {
    struct Copy {
        VL_LineSegmentEnhanced* segment;
        VL_LineSegmentEnhanced kept;
        bool moved = false;
        bool solid = false;
    };
    Copy copies[2][2] = {{{&a0, a0}, {&a1, a1}}, {{&b0, b0}, {&b1, b1}}};
    int directions[2] = {b0.GetDirectionAngle(), a0.GetDirectionAngle()};
    int spans[2] = {SpanOf(a0), SpanOf(b0)};
    bool big = true;
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int p = 0; p < 2; ++p) {
            const int other = 1 - p;
            // The step is 15 percent of the span being crossed, at least 2 pixels: a span of 50
            // gives 7.
            const int step = std::max(2, static_cast<int>(0.15f * spans[other]));
            bool pairMoved = false;
            for (int k = 0; k < 2; ++k) {
                Copy& c = copies[p][k];
                // A copy that reached a solid side is already at the edge and is not pushed again.
                if (c.solid) continue;
                VL_LineSegmentEnhanced line(c.kept.start, c.kept.end);
                VL_LineSegmentEnhanced found;
                int type = 0;
                if (PushCrossingOutward(line, directions[p], k == 0 ? -step : step, &found, spans[p], c.moved, &type,
                                        big)) {
                    c.kept = found;
                    c.moved = true;
                    c.solid = type == 1;
                    pairMoved = true;
                }
            }
            // In the first sweep at least one copy of each pair has to move. The second sweep may
            // leave a pair where it is.
            if (sweep == 0 && !pairMoved) return false;
            if (!pairMoved) {
                big = true;
                continue;
            }
            if (sweep == 1 && p == 1) {
                big = true;
                continue;
            }
            // The line between the midpoints of the two pushed copies shows the pattern's real
            // axis, which is more exact than the direction they were pushed in.
            const VL_LineSegmentEnhanced across(copies[p][0].kept.GetMidPoint(), copies[p][1].kept.GetMidPoint());
            const int now = across.GetDirectionAngle();
            const int difference = ((now - directions[p]) % 360 + 360) % 360;
            // The difference is kept in 0 to 359, so 357 means 3 degrees back and is ignored,
            // while 355 is 5 degrees back and counts. The other pair is then turned to the new
            // axis and its span measured again.
            if (difference >= 5 && difference <= 355) {
                for (Copy& c : copies[other]) {
                    VL_LineSegmentEnhanced turned(c.kept.start, c.kept.end);
                    turned.Rotate(2, difference);
                    c.kept = turned;
                }
                spans[other] = SpanOf(copies[other][0].kept);
                directions[p] = now;
                big = true;
            } else {
                big = false;
            }
        }
    }
    for (auto& pair : copies)
        for (Copy& c : pair) *c.segment = VL_LineSegmentEnhanced(c.kept.start, c.kept.end);
    return true;
}

// Samples a line just inside each side of the box, where the outer ring should have one colour.
// Two bad sides reject the box, as does a sample outside the image.
bool QTXDirectScanLocatorBase::CheckBoxSides(const VLPoint_<int> corners[4]) const {
    const VLMatrix* image = Binary();
    if (!image) return false;
    const VL_Quad quad(corners);
    const VL_LineSegmentEnhanced mid[2] = {
        VL_LineSegmentEnhanced(quad.edges[0].GetMidPoint(), quad.edges[2].GetMidPoint()),
        VL_LineSegmentEnhanced(quad.edges[1].GetMidPoint(), quad.edges[3].GetMidPoint())};
    // Half a module, as the box is seven modules wide: a midline of 42 pixels gives 3.
    const int n[2] = {static_cast<int>(mid[0].GetLength() / 14.0f + 0.5f),
                      static_cast<int>(mid[1].GetLength() / 14.0f + 0.5f)};
    // Below 35 pixels the offset is 2 or less, too little to sample, so the box passes untested.
    if (n[0] <= 2 || n[1] <= 2) return true;
    int bad = 0;
    std::vector<VLPoint_<int>> pixels;
    for (int i = 0; i < 4; ++i) {
        // Inward: side 0 toward side 2 along the first midline, side 1 toward side 3 along the second.
        const VL_LineSegmentEnhanced& m = mid[i & 1];
        const int inward = (i < 2 ? m.GetDirectionAngle() : m.GetDirectionAngle() + 180) % 360;
        VL_LineSegmentEnhanced side(quad.edges[i].start, quad.edges[i].end);
        side.TranslateByAngle(inward, n[i & 1]);
        // The negative factor shortens the line, keeping the samples away from the corners.
        side.Extend(2, -0.286f, true);
        pixels.clear();
        side.GetPixelPoints(pixels, 0, 1, INT32_MAX);
        int wrong = 0;
        for (const VLPoint_<int>& p : pixels) {
            if (!InsideImage(*image, p)) return false;
            const uint8_t v = image->Ptr<uint8_t>(p.y)[p.x];
            if (m_aztecRings ? v != 255 : v != 0) ++wrong;
        }
        if (!pixels.empty() && wrong >= 0.2f * pixels.size()) ++bad;
        if (bad >= 2) return false;
        // With three good sides, the fourth alone could not bring the count to two.
        if (i == 2 && bad == 0) return true;
    }
    return true;
}

// Expands two crossings into a box and checks its shape. Without m_aztecRings the box is added to
// records, for which assembly and records must both be set. Otherwise it becomes the current area,
// and the result is that of AcceptCurrentArea.
bool QTXDirectScanLocatorBase::BuildAreaFromCrossings(const VL_LineSegmentEnhanced& a, const VL_LineSegmentEnhanced& b,
                                                      QTXQRLocatorBase* assembly,
                                                      std::vector<QRPatternRecord>* records) {
    VL_LineSegmentEnhanced a0(a.start, a.end), a1(a.start, a.end), b0(b.start, b.end), b1(b.start, b.end);
    if (!ExpandFinderBox(a0, a1, b0, b1)) return false;
    // The sides join the ends of the pushed copies and are listed around the box, so that
    // neighbours meet in a corner and sides i and i + 2 lie opposite.
    VL_LineSegmentEnhanced sides[4] = {VL_LineSegmentEnhanced(b0.start, b1.start),
                                       VL_LineSegmentEnhanced(a0.end, a1.end),
                                       VL_LineSegmentEnhanced(b0.end, b1.end),
                                       VL_LineSegmentEnhanced(a0.start, a1.start)};
    bool small = false;
    for (int i = 0; i < 4; ++i) {
        const float length = sides[i].GetLength();
        if (length < 1.0f) return false;
        if (length < 7.0f) small = true;
    }
    for (int i = 0; i < 2; ++i)
        if (AxisDifference(sides[i].GetDirectionAngle(), sides[i + 2].GetDirectionAngle()) > 15) return false;
    const int W = ImageWidth(), H = ImageHeight();
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i)
        if (!CalcLineIntersection(sides[i], sides[(i + 1) & 3], corners[i], W, H, 0.1f)) return false;
    // Swapping the corners in pairs reverses the direction round the box; the later steps rely on
    // a fixed order to know which way is outward.
    if (!VL_Quad::IsClockwise(corners)) {
        const VLPoint_<int> c[4] = {corners[1], corners[0], corners[3], corners[2]};
        std::copy(c, c + 4, corners);
    }
    if (small && !CheckBoxSides(corners)) return false;

    if (!m_aztecRings) {
        if (!assembly || !records) return false;
        QRPatternRecord record;
        int sx = 0, sy = 0;
        for (int i = 0; i < 4; ++i) {
            record.corners[i] = corners[i];
            sx += corners[i].x;
            sy += corners[i].y;
        }
        record.centre = VLPoint_<int>(static_cast<int>(sx / 4.0f + 0.5f), static_cast<int>(sy / 4.0f + 0.5f));
        record.confidence = 100;
        // Runs before the record is copied into the list, so that whatever it changes in the
        // record is kept.
        assembly->AnalysePatternSides(record);
        records->push_back(record);
        return true;
    }

    // The previous current area is replaced here, so a later false return leaves this new one in
    // m_currentArea.
    m_currentArea = NewArea();
    QTX_CodeArea& area = *m_currentArea;
    area.SetCorners(corners);
    // The mean of two opposite sides divided by seven modules: two sides of 70 pixels give 10.
    const float mx = (area.edges[0].GetPixelSpan() + area.edges[2].GetPixelSpan()) / 14.0f;
    const float my = (area.edges[1].GetPixelSpan() + area.edges[3].GetPixelSpan()) / 14.0f;
    float cx = 0.0f, cy = 0.0f;
    for (const VLPoint_<int>& c : corners) {
        cx += c.x / 4.0f;
        cy += c.y / 4.0f;
    }
    area.aztecCentreX = RoundHalfAway(cx);
    area.aztecCentreY = RoundHalfAway(cy);
    area.aztecScore = 100;
    area.moduleSize = area.aztecModuleSize = (mx + my) / 2.0f;
    const VLMatrix* image = Binary();
    VL_LineSegmentEnhanced pushed[4];
    bool all = image != nullptr;
    std::vector<ProbeLineRun> runs;
    for (int i = 0; i < 4 && all; ++i) {
        // The probe crosses side i, so its module is measured along the neighbouring sides.
        const float M = (i % 2 == 0) ? my : mx;
        const VLPoint_<int>& p = area.edges[i].start;
        const VLPoint_<int>& q = area.edges[i].end;
        // The probes start one eighth in from each end: for x from 0 to 80, at 10 and 70.
        const VLPoint_<int> ends[2] = {VLPoint_<int>((7 * p.x + q.x) >> 3, (7 * p.y + q.y) >> 3),
                                       VLPoint_<int>((p.x + 7 * q.x) >> 3, (p.y + 7 * q.y) >> 3)};
        // Edge i - 1 runs from corner i - 1 to corner i: across side i, outward.
        const int outward = area.edges[(i + 3) & 3].GetDirectionAngle();
        const float tolerance = std::max(3.0f, 0.1f * M);
        VLPoint_<int> moved[2];
        for (int k = 0; k < 2 && all; ++k) {
            VL_LineSegmentEnhanced probe(ends[k], outward, RoundHalfAway(4.0f * M));
            ProbeRuns(probe, runs);
            size_t first = 0;
            while (first < runs.size() && runs[first].colour != 0) ++first;
            const int count = static_cast<int>(runs.size() - first);
            // Beyond the box one dark and one light run must follow, each a module wide within the
            // tolerance. The count is tested first, which keeps first + 1 inside the vector. One
            // failed probe out of the eight gives up the larger box.
            if (count < 3 || count > 6 || std::fabs(runs[first].length - M) > tolerance ||
                std::fabs(runs[first + 1].length - M) > tolerance) {
                all = false;
                break;
            }
            moved[k] = VLPoint_<int>(runs[first + 1].lastX, runs[first + 1].lastY);
        }
        if (all) pushed[i] = VL_LineSegmentEnhanced(moved[0], moved[1]);
    }
    if (all) {
        VLPoint_<int> outer[4];
        for (int i = 0; i < 4; ++i)
            if (!CalcLineIntersection(pushed[i], pushed[(i + 1) & 3], outer[i], W, H, 0.1f)) return false;
        // The module size above assumes seven modules a side, so it has to be taken before the
        // corners move out.
        area.SetCorners(outer);
    } else {
        area.aztecInnerBoxOnly = true;
    }
    area.localisationMode = 16;
    area.formatContainer.locatedFormatGroup |= LFG_AZTEC;
    // The margin is added before the duplicate test, which therefore compares expanded areas.
    area.Expand(RoundHalfAway(3.0f * area.moduleSize));
    return AcceptCurrentArea();
}

// Tells how the two halves of a segment are coloured: 0 when each is nearly uniform, 2 when both
// are mixed, -1 when the second half alone is mixed, 1 when the first alone is, and -2 when the
// segment has no pixels or leaves the image. Two uniform halves of opposite colours also give 0.
int QTXDirectScanLocatorBase::ClassifySegmentHalves(const VLMatrix& image, const VL_LineSegmentEnhanced& segment) {
    std::vector<VLPoint_<int>> pixels;
    segment.GetPixelPoints(pixels, 0, 1, INT32_MAX);
    if (pixels.empty()) return -2;
    const size_t half = pixels.size() / 2;
    int dark[2] = {0, 0};
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (!InsideImage(image, pixels[i])) return -2;
        if (image.Ptr<uint8_t>(pixels[i].y)[pixels[i].x] == 0) ++dark[i < half ? 0 : 1];
    }
    // A single pixel leaves the first half empty; the minimum of 1 avoids dividing by zero.
    const size_t counts[2] = {std::max<size_t>(half, 1), std::max<size_t>(pixels.size() - half, 1)};
    bool uniform[2];
    for (int k = 0; k < 2; ++k) {
        const float share = static_cast<float>(dark[k]) / static_cast<float>(counts[k]);
        // One dark pixel in 40 is a share of 0.025 and counts as uniform; four in 40 count as
        // mixed.
        uniform[k] = share < 0.05f || share > 0.95f;
    }
    if (uniform[0] && uniform[1]) return 0;
    if (!uniform[0] && !uniform[1]) return 2;
    return uniform[0] ? -1 : 1;
}

// Moves and turns the segment until it rests where the bars end. Two mixed halves move it on along
// direction, two uniform ones move it back, and one mixed half turns it. Each change of class
// halves the step just used, so the search closes in on the edge.
bool QTXDirectScanLocatorBase::AlignSegmentToBarEdge(const VLMatrix& image, VL_LineSegmentEnhanced& segment,
                                                     int distance, int direction) {
    int a = distance, t = 4, turned = 0;
    segment.TranslateByAngle(direction, a);
    int cause = ClassifySegmentHalves(image, segment);
    for (int guard = 0; guard < 256 && a > 0 && t > 0; ++guard) {
        if (cause == -2) return false;
        bool changed;
        if (cause == 0 || cause == 2) {
            changed = segment.TranslateByAngle(direction, cause == 0 ? -a : a);
            const int now = ClassifySegmentHalves(image, segment);
            // From a distance of 8 the steps shrink to 4, 2, 1 and then 0, which ends the loop.
            if (now != cause) a /= 2;
            cause = now;
        } else {
            const int delta = cause == 1 ? t : -t;
            // A total turn of 48 degrees or more means the segment is not following this edge.
            if (std::abs(turned + delta) >= 48) return false;
            changed = segment.Rotate(2, delta);
            turned += delta;
            const int now = ClassifySegmentHalves(image, segment);
            if (now != cause) t /= 2;
            cause = now;
        }
        if (!changed) break;
    }
    return cause != -2;
}

// Squares edges 0 and 2 to their neighbours, then moves each outward to the ends of the bars. If
// just one can be relied on, the other is made parallel to it.
void QTXDirectScanLocatorBase::FitBarEndEdges(QTX_CodeArea& area, const DirectScanRowHit* hit, int distance) const {
    const VLMatrix* image = Binary();
    if (!image) return;
    const int32_t* cornerAngles = area.GetCornerAngles();
    const int angles[4] = {cornerAngles[0], cornerAngles[1], cornerAngles[2], cornerAngles[3]};
    VL_LineSegmentEnhanced e0(area.edges[0].start, area.edges[0].end), e2(area.edges[2].start, area.edges[2].end);
    if (angles[0] <= 90) {
        e0.Rotate(0, angles[0] - 90);
        e2.Rotate(0, angles[2] - 90);
    } else {
        e0.Rotate(1, 90 - angles[1]);
        e2.Rotate(1, 90 - angles[3]);
    }
    area.edges[0] = e0;
    area.edges[2] = e2;
    area.Refresh();
    // Points from edge 0 to edge 2, so the opposite direction is outward for edge 0 and d itself
    // for edge 2.
    const int d = VL_LineSegmentEnhanced(area.edges[0].GetMidPoint(), area.edges[2].GetMidPoint()).GetDirectionAngle();
    // Aligning copies leaves the squared edge in the area when its own alignment fails.
    VL_LineSegmentEnhanced c0(area.edges[0].start, area.edges[0].end), c2(area.edges[2].start, area.edges[2].end);
    bool ok0 = AlignSegmentToBarEdge(*image, c0, distance, (d + 180) % 360);
    bool ok2 = AlignSegmentToBarEdge(*image, c2, distance, d);
    if (!ok0 && !ok2) return;
    const bool agree = ok0 && ok2 && c0.CompareOrientation(c2, 5) == 0;
    if (ok0) area.edges[0] = c0;
    if (ok2) area.edges[2] = c2;
    area.Refresh();
    if (agree) return;
    // Both edges aligned but disagree in direction. Each is moved slightly inward and matched
    // against the runs of the row hit; unless both reach 0.85, the weaker one loses its alignment.
    if (hit && ok0 && ok2) {
        // At least 4 pixels, otherwise 2.5 percent of the side: 300 pixels give 7.
        const int shift = std::max(4, static_cast<int>(0.025f * area.edges[1].GetLength()));
        float scores[2] = {0.0f, 0.0f};
        for (int k = 0; k < 2; ++k) {
            const int side = k == 0 ? 1 : 3;
            VL_LineSegmentEnhanced line(area.edges[k * 2].start, area.edges[k * 2].end);
            line.TranslateByAngle(area.edges[side].GetDirectionAngle(), shift);
            line.Extend(2, 0.1f, true);
            int widths[6], pw = 0;
            MatchRunPatternOnLine(line, *hit, nullptr, widths, &pw, &scores[k], true, nullptr);
        }
        if (scores[0] < 0.85f || scores[1] < 0.85f) {
            if (scores[0] > scores[1]) ok2 = false;
            else ok0 = false;
        }
    }
    if (ok0 != ok2) {
        // Turn the unaligned edge parallel to the aligned one.
        const int aligned = ok0 ? 0 : 2, other = ok0 ? 2 : 0;
        // Opposite edges run in opposite directions round the area, so 180 is added before
        // comparing them.
        const int difference = area.edges[aligned].GetDirectionAngle() - (area.edges[other].GetDirectionAngle() + 180);
        const float l1 = area.edges[1].GetLength(), l3 = area.edges[3].GetLength();
        int pivot;
        // The pivot is the end on the shorter side, which keeps that corner in place and changes
        // the longer side. Equal sides use a fixed choice.
        if (l1 == l3) pivot = other == 0 ? 1 : 0;
        else if (other == 0) pivot = l1 < l3 ? 1 : 0;  // edge 0's end lies on edge 1
        else pivot = l3 < l1 ? 1 : 0;                   // edge 2's end lies on edge 3
        VL_LineSegmentEnhanced turned(area.edges[other].start, area.edges[other].end);
        turned.Rotate(pivot, ((difference % 360) + 360) % 360);
        area.edges[other] = turned;
        area.Refresh();
    }
}

// Slides a window of six runs along the segment and compares it with the six runs of the row hit,
// scaled to the window's width. A non-null score selects scoring alone: the best mean is stored
// and the result is false, with widths not written.
bool QTXDirectScanLocatorBase::MatchRunPatternOnLine(const VL_LineSegmentEnhanced& segment,
                                                     const DirectScanRowHit& hit, VL_LineSegmentEnhanced* crossing,
                                                     int widths[6], int* patternWidth, float* score,
                                                     bool longLineMode, int* windowWidth) const {
    std::vector<ProbeLineRun> runs;
    ProbeRuns(segment, runs, longLineMode && segment.GetPixelSpan() > 39 ? 1 : 0);
    const int n = static_cast<int>(runs.size());
    if (score) *score = 0.0f;
    // A crossing needs a run on both sides of the six. The score is already 0 here, so these exits
    // read as no match.
    if ((crossing && n <= 7) || n > 12 || hit.patternWidth <= 0) return false;
    float best = 0.0f;
    int bestStart = -1, bestWidth = 0;
    for (int s = 1; s + 5 < n - 1; ++s) {
        int h = 0;
        for (int k = 0; k < 6; ++k) h += runs[s + k].length;
        // A window of 44 pixels against a pattern width of 22 gives a scale of 2, so a run of 3 is
        // expected to measure 6.
        const float scale = static_cast<float>(h) / hit.patternWidth;
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k)
            sum += WidthSimilarity(static_cast<float>(runs[s + k].length), hit.Run(k) * scale);
        const float mean = sum / 6.0f;
        if (mean > best) {
            best = mean;
            bestStart = s;
            bestWidth = h;
        }
    }
    // Reported for the best window even when its score is too low for a match.
    if (windowWidth && bestStart >= 0) *windowWidth = bestWidth;
    if (score) {
        *score = best;
        return false;
    }
    if (best <= 0.64f || bestStart < 0) return false;
    int lo = INT32_MAX, hi = 0;
    for (int k = 0; k < 6; ++k) {
        widths[k] = runs[bestStart + k].length;
        lo = std::min(lo, widths[k]);
        hi = std::max(hi, widths[k]);
    }
    // Derived from the narrowest and widest run, not from the sum: widths 2, 2, 4, 2, 6, 2 give
    // 16.
    if (patternWidth) *patternWidth = 2 * (lo + hi);
    if (crossing) {
        // This crossing ends on the neighbouring pixels just outside the six runs, whereas
        // CrossingOf ends inside its runs.
        const ProbeLineRun& before = runs[bestStart - 1];
        const ProbeLineRun& after = runs[bestStart + 6];
        *crossing = VL_LineSegmentEnhanced(VLPoint_<int>(before.lastX, before.lastY),
                                           VLPoint_<int>(after.firstX, after.firstY));
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
