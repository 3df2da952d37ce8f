#include "locate/QRLocatorBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/LineIntersection.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

const int kRightAngleTolerance[3] = {30, 40, 50};
const float kLegRatioLimit[3] = {1.5f, 1.7f, 1.9f};

int AspectIndex(uint8_t aspectClass) { return aspectClass > 2 ? 2 : aspectClass; }

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

}  // namespace

QRPatternRecord::QRPatternRecord()
    : sideScores{0, 0, 0, 0},
      sideOrder{0, 0, 0, 0},
      links{-1, -1, -1, -1},
      linkScore(0),
      score(0),
      used(false),
      area(0.0f),
      moduleSize(-1.0f),
      linkedSide(-1),
      secondLinkedSide(-1),
      aspectClass(255),
      timingCorner(0),
      type(3),
      confidence(100) {}

int QTXQRLocatorBase::ImageWidth() const {
    if (!m_region) return 0;
    return m_region->m_binaryImage ? m_region->m_binaryImage->Cols() : m_region->m_width;
}

int QTXQRLocatorBase::ImageHeight() const {
    if (!m_region) return 0;
    return m_region->m_binaryImage ? m_region->m_binaryImage->Rows() : m_region->m_height;
}

bool QTXQRLocatorBase::CheckTimingRuns(const VL_LineSegmentEnhanced& segment, float x) const {
    if (!m_region || !m_region->m_binaryImage || !(x > 0.0f)) return false;
    const VLMatrix& img = *m_region->m_binaryImage;
    std::vector<VLPoint_<int>> points;
    segment.GetPixelPoints(points, 0, 1, -1);
    const int n = static_cast<int>(points.size());
    auto dark = [&](int i) {
        const VLPoint_<int>& p = points[i];
        return img.IsInside(p.x, p.y) && img.Ptr<uint8_t>(p.y)[p.x] < 128;
    };
    int first = 0;
    while (first < n && !dark(first)) ++first;
    if (first >= n) return false;
    const int c = static_cast<int>((n - 2) / x + 0.5f);
    const int needed = c / 2;
    const float limit = 0.4f * (n - first - 1);
    int moduleRuns = 0, oddInRow = 0, walked = 0;
    for (int i = first; i < n;) {
        const bool colour = dark(i);
        int j = i;
        while (j + 1 < n && dark(j + 1) == colour) ++j;
        const int length = j - i + 1;
        if (length > limit) return false;
        const bool last = j == n - 1;
        if (last) return walked > 0 && static_cast<float>(moduleRuns) / walked > 0.6f;
        if (length > 0.5f * x && length < 2 * x) {
            ++moduleRuns;
            oddInRow = 0;
        } else if (++oddInRow == 3) {
            return false;
        }
        ++walked;
        if (moduleRuns >= needed) return true;
        i = j + 1;
    }
    return false;
}

int QTXQRLocatorBase::JudgeTriple(const std::vector<QRPatternRecord>& patterns, int a, int p, int q) const {
    if (p == q) return -2;
    const QRPatternRecord& A = patterns[a];
    const QRPatternRecord& P = patterns[p];
    const QRPatternRecord& Q = patterns[q];
    const int cls = AspectIndex(A.aspectClass);
    const VL_LineSegmentEnhanced L1(P.centre, A.centre), L2(Q.centre, A.centre);
    const int dev = std::abs(std::abs(L1.GetDirectionAngle() % 180 - L2.GetDirectionAngle() % 180) - 90);
    if (dev > kRightAngleTolerance[cls]) return -2;
    auto facing = [](const VL_LineSegmentEnhanced& leg, const QRPatternRecord& r) {
        if (r.linkedSide < 0 || r.linkedSide > 3) return false;
        const int d = std::abs(leg.GetDirectionAngle() - r.probes[r.linkedSide].GetDirectionAngle() % 360);
        return d < 45 || d > 315;
    };
    if (!facing(L1, P) || !facing(L2, Q)) return -2;
    const float g = L1.GetLength(), h = L2.GetLength(), R = kLegRatioLimit[cls];
    const float longer = std::max(g, h), shorter = std::min(g, h);
    if (longer > R * shorter) return -2;
    if (longer > (R - 0.3f) * shorter) return g > h ? -1 : 1;
    return 0;
}

bool QTXQRLocatorBase::FormTriple(std::vector<QRPatternRecord>& patterns, QRPatternTriple& triple, int a) const {
    QRPatternRecord& A = patterns[a];
    for (int i = 0; i < 4; ++i) {
        const int d = A.links[i], c = A.links[(i + 1) & 3];
        if (d < 0 || c < 0) continue;
        const int kind = JudgeTriple(patterns, a, c, d);
        if (kind == -2) continue;
        A.linkedSide = i;
        A.secondLinkedSide = (i + 1) & 3;
        A.used = patterns[c].used = patterns[d].used = true;
        triple = QRPatternTriple{c, a, d, kind};
        return true;
    }
    return false;
}

bool QTXQRLocatorBase::CheckTripleArea(const std::vector<QRPatternRecord>& patterns,
                                       const QRPatternTriple& triple) const {
    QTX_CodeArea area(ImageWidth(), ImageHeight());
    BuildCodeAreaFromTriple(area, triple, patterns);
    const float m = (patterns[triple.firstPartner].area + patterns[triple.topLeft].area +
                     patterns[triple.secondPartner].area) / 3;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const int k = static_cast<int>(i);
        if (k == triple.firstPartner || k == triple.topLeft || k == triple.secondPartner) continue;
        if (area.LocatePoint(patterns[i].centre, 1) == 4 && patterns[i].area > 0.8f * m && patterns[i].area < 1.2f * m)
            return false;
    }
    return true;
}

bool QTXQRLocatorBase::BuildCodeAreaFromTriple(QTX_CodeArea& area, const QRPatternTriple& t,
                                               const std::vector<QRPatternRecord>& patterns) const {
    const QRPatternRecord& c = patterns[t.firstPartner];
    const QRPatternRecord& a = patterns[t.topLeft];
    const QRPatternRecord& d = patterns[t.secondPartner];
    const int slots[3] = {3, 0, 1};
    const QRPatternRecord* records[3] = {&c, &a, &d};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) area.cornerEvidence[slots[i]].corners[k] = records[i]->corners[k];
    if (c.linkedSide < 0 || d.linkedSide < 0 || a.secondLinkedSide < 0) return false;

    const int cl = c.linkedSide & 3, dl = d.linkedSide & 3;
    const VL_LineSegment line1(c.corners[(cl + 3) & 3], c.corners[(cl + 2) & 3]);
    const VL_LineSegment line2(d.corners[(dl + 3) & 3], d.corners[(dl + 2) & 3]);
    VLPoint_<int> P;
    if (!CalcLineIntersection(line1, line2, P, ImageWidth(), ImageHeight(), 0.1f)) return false;

    auto nearer = [&P](const QRPatternRecord& r, int side) {
        return Distance(r.corners[(side + 1) & 3], P) < Distance(r.corners[side], P) ? (side + 1) & 3 : side;
    };
    const int uc = nearer(c, cl), ud = nearer(d, dl);
    const int aAnchor = a.secondLinkedSide & 3;
    VLPoint_<int> corners[4];
    corners[3] = c.corners[(uc + 2) & 3];
    corners[1] = d.corners[(ud + 2) & 3];
    corners[0] = a.corners[(aAnchor + 2) & 3];
    corners[2] = P;

    for (CodeAreaLineRecord& r : area.timingRecords) r.score = -1;
    const int anchors[3] = {uc, aAnchor, ud};
    for (int i = 0; i < 3; ++i) {
        const QRPatternRecord& r = *records[i];
        CodeAreaSideRecord& ev = area.cornerEvidence[slots[i]];
        ev.moduleSize = r.moduleSize;
        ev.centreX = static_cast<float>(r.centre.x);
        ev.centreY = static_cast<float>(r.centre.y);
        ev.score = r.score;
        ev.patternConfidence = r.confidence;
        ev.anchorIndex = anchors[i];
        for (int k = 0; k < 4; ++k) ev.sideOrder[k] = r.sideOrder[k];
        for (int k = 0; k < 2; ++k)
            if (r.timingRecords[k].score > 0) area.timingRecords[2 * slots[i] + k] = r.timingRecords[k];
    }
    area.formatContainer.locatedFormatGroup |= LFG_QR;
    area.formatContainer.formatConfidence[3] = 100;
    area.moduleSize = (c.moduleSize + a.moduleSize + d.moduleSize) / 3;
    area.SetCorners(corners);
    return true;
}

}  // namespace qtx
}  // namespace velorin
