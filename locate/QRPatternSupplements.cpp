// Code areas from finder patterns that no triple took: linked pairs and
// single patterns.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contour/VLContourImgBase.h"
#include "core/VLLogger.h"
#include "locate/OneDRunHelpers.h"
#include "locate/QRLocatorBase.h"

namespace velorin {
namespace qtx {

namespace {

const float kPi = 3.141592653f;

float Length(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
}

int Direction(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return VL_LineSegmentEnhanced(a, b).GetDirectionAngle() % 360;
}

// Turns the difference of two directions into the angle between them, 0..180: 350 becomes 10 and
// -270 becomes 90. The input must lie within -360..360.
int FoldAngle(int x) {
    x = std::abs(x);
    return x > 180 ? 360 - x : x;
}

// Ends the timed section of one supplement.
struct TimedSection {
    // The log level is read once and kept, so the end entry is written exactly when the start
    // entry was, even if the level changes in between.
    explicit TimedSection(const char* name) : m_name(name), m_timed(IsLogEnabled(1, 2)) {
        if (m_timed) {
            VLLogger::GetInstance().LogFuncStart(1, m_name);
            m_start = GetProcessCpuTimeMs();
        }
    }
    ~TimedSection() {
        if (m_timed) VLLogger::GetInstance().LogFuncEnd(1, m_name, GetProcessCpuTimeMs() - m_start);
    }
    const char* m_name;
    bool m_timed;
    int32_t m_start = 0;
};

}  // namespace

// The casts cut towards zero instead of rounding. Turning (110, 100) by 90 degrees about (100,
// 100) at scale 1 gives (100, 110), that is, from right of the centre to below it.
void RotateScalePoint(const VLPoint_<int>& centre, const VLPoint_<int>& point, VLPoint_<int>& out, float angle,
                      float scale) {
    const float t = angle * kPi / 180.0f;
    const float c = std::cos(t), s = std::sin(t);
    const float dx = static_cast<float>(point.x - centre.x), dy = static_cast<float>(point.y - centre.y);
    out.x = static_cast<int>(centre.x + (c * dx - s * dy) * scale);
    out.y = static_cast<int>(centre.y + (s * dx + c * dy) * scale);
}

// Slot k owns timing records 2k and 2k + 1 of the area, so slot 3 fills 6 and 7. Records without a
// positive score are not copied, which leaves the caller's -1 marks in place.
void WritePatternEvidence(QTX_CodeArea& area, int slot, const QRPatternRecord& p, int anchor) {
    CodeAreaSideRecord& ev = area.cornerEvidence[slot];
    ev.moduleSize = p.moduleSize;
    ev.centreX = static_cast<float>(p.centre.x);
    ev.centreY = static_cast<float>(p.centre.y);
    for (int k = 0; k < 4; ++k) {
        ev.corners[k] = p.corners[k];
        ev.sideOrder[k] = p.sideOrder[k];
    }
    ev.anchorIndex = anchor;
    ev.score = p.score;
    ev.patternConfidence = p.confidence;
    for (int k = 0; k < 2; ++k)
        if (p.timingRecords[k].score > 0) area.timingRecords[2 * slot + k] = p.timingRecords[k];
}

// Three tests run in turn, and a later one is reached only when those before it gave no side. The
// result fixes the winding of the area's corners, so both callers' slots and rotation signs depend
// on it.
int QTXQRLocatorBase::DecidePairSide(const VL_LineSegmentEnhanced& L, const QRPatternRecord& A,
                                     const QRPatternRecord& B) const {
    // 1. A timing pattern lies inside the symbol.
    const QRPatternRecord* owners[4] = {&A, &B, &A, &B};
    // Order of trial: A's first record, B's first, A's second, B's second. The first with a
    // positive score decides alone; if its corner lies on the line, the next test takes over.
    for (int i = 0; i < 4; ++i) {
        const QRPatternRecord& o = *owners[i];
        if (o.timingRecords[i / 2].score <= 0) continue;
        const int side = L.GetPointSide(o.corners[o.timingCorner & 3], 1);
        if (side != 0) return side;
        break;
    }
    // 2. An outer side next to the linked side: its neighbour's probe points into the symbol.
    const int a0 = L.GetDirectionAngle() % 180;
    // Side tested + 2 lies opposite the tested one, and the mask wraps the sums: with linkedSide
    // 3, side 0 is tested and probe 2 is used.
    const struct {
        const QRPatternRecord* p;
        int tested, usedProbe;
    } candidates[4] = {{&A, A.linkedSide + 1, A.linkedSide + 3},
                       {&B, B.linkedSide + 1, B.linkedSide + 3},
                       {&A, A.linkedSide + 3, A.linkedSide + 1},
                       {&B, B.linkedSide + 3, B.linkedSide + 1}};
    for (const auto& c : candidates) {
        if (c.p->sideScores[c.tested & 3] > 0) continue;
        const VL_LineSegmentEnhanced& probe = c.p->probes[c.usedProbe & 3];
        // A probe within 8 degrees of parallel to the pair line says little about sides. The upper
        // limit covers the wrap at 180: directions 2 and 179 give 177 but are only 3 degrees
        // apart.
        const int d = std::abs(a0 - probe.GetDirectionAngle() % 180);
        if (d < 9 || d > 171) continue;
        const int side = L.GetPointSide(probe.end, 1);
        if (side != 0) return side;
        break;
    }
    // 3. Strips parallel to the pair line: the symbol's side is the mixed one.
    const float c = (A.moduleSize + B.moduleSize) * 3.5f;
    // c is seven mean modules, the width of a finder pattern, and f a sixth of what remains of the
    // line. With modules of 4 and a length of 56, c is 28 and f is 5, so the strips lie 19, 24,
    // 29, 34 and 39 from the line.
    const int f = static_cast<int>((L.GetLength() - c) / 6 + 0.5f);
    int uniform[2] = {0, 0};
    const VLMatrix* img = m_region && m_region->m_binaryImage ? m_region->m_binaryImage.Get() : nullptr;
    if (!img) return 1;
    for (int d = 0; d < 2; ++d) {
        const int direction = d == 0 ? 1 : 3;
        VL_LineSegmentEnhanced strip(L);
        for (int move = 0; move < 5; ++move) {
            strip.Shift(direction, move == 0 ? static_cast<int>(c / 2 + f) : f);
            float share;
            // A strip that cannot be measured settles the matter for the opposite side, whatever
            // has been counted so far.
            if (onedruns::GetBlackRatioOnSegment(*img, strip, share, 0) == -1) return direction == 1 ? 3 : 1;
            if (share < 0.2f || share > 0.8f) ++uniform[d];
        }
    }
    // The side with more nearly one-coloured strips is taken as the outside, so counts of 4 and 1
    // give 3. A tie gives 1.
    return uniform[0] > uniform[1] ? 3 : 1;
}

// Needs corners[0] and corners[slots[0]] set, and derives the other two by turning each of these
// about the other. The angle comes from the pattern at the pivot, the length ratio from the other
// pattern. For side three the angle signs and the ratios are reversed, since the symbol lies
// across the line.
void QTXQRLocatorBase::CompletePairCorners(const QRPatternRecord& A, const QRPatternRecord& B,
                                           VLPoint_<int> corners[4], const int slots[3], int a, int b,
                                           bool sideThree) const {
    const int s0 = slots[0], s1 = slots[1], s2 = slots[2];
    const VLPoint_<int> qa = A.corners[(a + 1) & 3], ra = A.corners[(a + 3) & 3];
    const float kA = sideThree ? Length(corners[0], qa) / std::max(Length(corners[0], ra), 1e-6f)
                               : Length(corners[0], ra) / std::max(Length(corners[0], qa), 1e-6f);
    const int eA = FoldAngle(Direction(corners[0], ra) - Direction(corners[0], qa));
    const VLPoint_<int> qb = B.corners[(b + 1) & 3], rb = B.corners[(b + 3) & 3];
    const float kB0 = sideThree ? Length(corners[s0], rb) / std::max(Length(corners[s0], qb), 1e-6f)
                                : Length(corners[s0], qb) / std::max(Length(corners[s0], rb), 1e-6f);
    const int eB = FoldAngle(Direction(corners[s0], rb) - Direction(corners[s0], qb));
    float scaleA = kA, scaleB = kB0;
    // Only if both pattern corners are within 4 degrees of square are the sides taken as equal.
    // One skewed corner, say 82 degrees, brings in both ratios, held to 0.8..1.2 so that a badly
    // measured side cannot stretch the area far: 1.3 becomes 1.2.
    if (std::abs(eA - 90) >= 5 || std::abs(eB - 90) >= 5) {
        scaleA = std::min(1.2f, std::max(0.8f, scaleA));
        scaleB = std::min(1.2f, std::max(0.8f, scaleB));
    } else {
        scaleA = scaleB = 1.0f;
    }
    RotateScalePoint(corners[0], corners[s0], corners[s1], sideThree ? -eA : eA, scaleB);
    RotateScalePoint(corners[s0], corners[0], corners[s2], sideThree ? eB : -eB, scaleA);
}

// Must run before SupplementPatternForType3, which marks every pattern left over as used and would
// leave no pairs here. Patterns without a linked side are passed over and stay available to it.
int QTXQRLocatorBase::SupplementPatternForType1(std::vector<QRPatternRecord>& patterns,
                                                std::vector<VLRef<QTX_CodeArea>>& areas) {
    TimedSection section("SupplementPatternForType1");
    const int n = static_cast<int>(patterns.size());
    if (IsLogEnabled(9, 2)) VLLogger::GetInstance().Log(9, "patternSize %d", n);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        QRPatternRecord& A = patterns[i];
        const int h = A.linkedSide;
        if (A.used || h < 0 || h > 3) continue;
        const int bi = A.links[h];
        if (bi < 0 || bi >= n || patterns[bi].used || patterns[bi].linkedSide < 0) continue;
        QRPatternRecord& B = patterns[bi];
        const VL_LineSegmentEnhanced L(A.centre, B.centre);
        const int g = DecidePairSide(L, A, B);
        // A always takes slot 0 and B the slot next to it, 1 or 3 by the symbol's side, so the
        // corners keep the same winding either way.
        const int slots[3] = {g == 1 ? 1 : 3, g == 1 ? 3 : 1, 2};
        const int m = L.GetPointSide(A.corners[h], 1);
        // Corners h + 2 and h + 3 are those away from the partner, and h + 3 lies on the same side
        // of the line as h. The outer corner is the one away from the symbol: for h = 1 it is 3 if
        // corner 1 faces the symbol, else 0.
        const int a = (h + 2 + (m != g ? 1 : 0)) & 3;
        const int bl = B.linkedSide & 3;
        const int o = L.GetPointSide(B.corners[bl], 1);
        const int b = (bl + 2 + (o != g ? 1 : 0)) & 3;
        VLPoint_<int> corners[4];
        corners[0] = A.corners[a];
        corners[slots[0]] = B.corners[b];
        CompletePairCorners(A, B, corners, slots, a, b, g == 3);

        VLRef<QTX_CodeArea> area(new QTX_CodeArea(ImageWidth(), ImageHeight()));
        // Has to come before the evidence is written, or it would wipe the timing scores copied
        // there.
        for (CodeAreaLineRecord& r : area->timingRecords) r.score = -1;
        WritePatternEvidence(*area, 0, A, (a + 2) & 3);
        WritePatternEvidence(*area, slots[0], B, (b + 2) & 3);
        area->formatContainer.locatedFormatGroup |= LFG_QR;
        area->formatContainer.formatConfidence[3] = 90;
        area->moduleSize = (A.moduleSize + B.moduleSize) / 2;
        area->SetCorners(corners);
        areas.push_back(area);
        // Marking both at once keeps the same pair from being built again when the loop reaches B.
        A.used = B.used = true;
        ++count;
    }
    return count;
}

// Corner k joins sides k - 1 and k, so two neighbouring positive sides name their common corner:
// sides 1 and 2 give 2, sides 0 and 3 give 0. With three or four, strips beside the pattern are
// compared; with none, the result is 1.
int QTXQRLocatorBase::GuessPatternOrientation(QRPatternRecord& P) const {
    int positive[4], n = 0;
    for (int k = 0; k < 4; ++k)
        if (P.sideScores[k] > 0) positive[n++] = k;
    if (n == 1) return positive[0] == 3 ? 0 : positive[0];
    if (n == 2) return positive[0] == 0 && positive[1] == 3 ? 0 : positive[1];

    // The first shift of five modules clears the pattern, whose half width is 3.5. For a module of
    // 4 the strips then lie 27, 34, 41, 48 and 55 from the probe's start position.
    const int e = static_cast<int>(1.75f * P.moduleSize + 0.5f);
    const int jump = static_cast<int>(5 * P.moduleSize);
    const VLMatrix* img = m_region && m_region->m_binaryImage ? m_region->m_binaryImage.Get() : nullptr;
    int counts[4] = {0, 0, 0, 0};
    for (int b = 0; b < 4 && img; ++b) {
        if (P.sideScores[b] <= 0 || P.sideScores[(b + 1) & 3] <= 0) continue;
        VL_LineSegmentEnhanced& pb = P.probes[b];
        VL_LineSegmentEnhanced& pc = P.probes[(b + 1) & 3];
        // Both sides are read before either probe moves, because each is judged by the other's
        // end.
        const int d1 = pb.GetPointSide(pc.end, 1), d2 = pc.GetPointSide(pb.end, 1);
        pb.Shift(d1, jump);
        pc.Shift(d2, jump);
        if (std::abs(90 - std::abs(pb.GetDirectionAngle() % 180 - pc.GetDirectionAngle() % 180)) > 30) continue;
        for (int i = 0; i < 5; ++i) {
            float share;
            pb.Shift(d1, e);
            if (onedruns::GetBlackRatioOnSegment(*img, pb, share, 0) == -1) break;
            // A mixed share suggests code modules, while a nearly uniform one suggests blank
            // background. A corner can collect up to ten such strips.
            if (share > 0.2f && share < 0.8f) ++counts[b];
            pc.Shift(d2, e);
            if (onedruns::GetBlackRatioOnSegment(*img, pc, share, 0) == -1) break;
            if (share > 0.2f && share < 0.8f) ++counts[b];
        }
    }
    int best = -1;
    for (int b = 0; b < 4; ++b)
        if (counts[b] > 0 && (best < 0 || counts[b] > counts[best])) best = b;
    // Entry b stands for the corner between sides b and b + 1, so a best of 3 means corner 0.
    // Equal counts keep the lowest b.
    return best < 0 ? 1 : (best + 1) & 3;
}

int QTXQRLocatorBase::SupplementPatternForType3(std::vector<QRPatternRecord>& patterns,
                                                std::vector<VLRef<QTX_CodeArea>>& areas) {
    TimedSection section("SupplementPatternForType3");
    int count = 0;
    for (QRPatternRecord& P : patterns) {
        if (P.used) continue;
        const int c = std::max(P.timingRecords[0].score, P.timingRecords[1].score) >= 1 ? (P.timingCorner & 3)
                                                                                        : GuessPatternOrientation(P);
        // The outer corner lies diagonally opposite the inner one and becomes corner 0 of the
        // area; both edges grow from it.
        const int s = (c + 2) & 3;
        VL_LineSegmentEnhanced seg1(P.corners[s], P.corners[(c + 1) & 3]);
        VL_LineSegmentEnhanced seg2(P.corners[s], P.corners[(c + 3) & 3]);
        // The smallest QR code is 21 modules wide, three finder patterns, and the smallest Micro
        // QR 11, about one and a half. An undecided type takes the smaller growth.
        const float f = P.type == 1 ? 2.0f : 0.5f;
        seg1.Extend(1, f, true);
        seg2.Extend(1, f, true);
        VLPoint_<int> corners[4];
        corners[0] = P.corners[s];
        corners[1] = seg2.end;
        corners[3] = seg1.end;
        // Completes a parallelogram: the first edge, already extended, is carried along the second
        // by that one's extended length.
        VL_LineSegmentEnhanced moved(seg1);
        moved.TranslateByAngle(seg2.GetDirectionAngle(), static_cast<int>(seg2.GetLength() + 0.5f));
        corners[2] = moved.end;

        VLRef<QTX_CodeArea> area(new QTX_CodeArea(ImageWidth(), ImageHeight()));
        for (CodeAreaLineRecord& r : area->timingRecords) r.score = -1;
        WritePatternEvidence(*area, 0, P, c);
        // Each timing record adds 15 percent of its score, cut to a whole number each time: two
        // scores of 50 give 77 and then 84. The cap keeps the cast to eight bits from wrapping.
        double D = 70;
        if (P.timingRecords[0].score >= 1) D = static_cast<int>(70 + 0.15 * P.timingRecords[0].score);
        if (P.timingRecords[1].score >= 1) D = static_cast<int>(D + 0.15 * P.timingRecords[1].score);
        const uint8_t confidence = static_cast<uint8_t>(std::min(255.0, D));
        BarcodeFormatContainer& fc = area->formatContainer;
        if (P.type == 1) {
            fc.locatedFormatGroup |= LFG_QR;
            fc.formatConfidence[3] = confidence;
        } else if (P.type == 2) {
            fc.locatedFormatGroup |= LFG_MICRO_QR;
            fc.formatConfidence[8] = confidence;
            area->microQRRecordFlag = 1;
        } else {
            // An undecided pattern is offered as both formats with equal confidence, and is
            // flagged like a Micro QR.
            fc.locatedFormatGroup |= LFG_QR | LFG_MICRO_QR;
            fc.formatConfidence[3] = fc.formatConfidence[8] = confidence;
            area->microQRRecordFlag = 1;
        }
        area->moduleSize = P.moduleSize;
        area->SetCorners(corners);
        areas.push_back(area);
        P.used = true;
        ++count;
    }
    return count;
}

}  // namespace qtx
}  // namespace velorin
