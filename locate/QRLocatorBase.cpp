#include "locate/QRLocatorBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contour/VLContourImgBase.h"
#include "geometry/LineIntersection.h"
#include "core/VLLogger.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

namespace {

const int kRightAngleTolerance[3] = {30, 40, 50};
const float kLegRatioLimit[3] = {1.5f, 1.7f, 1.9f};

int AspectIndex(uint8_t aspectClass) { return aspectClass > 2 ? 2 : aspectClass; }

bool Within8Degrees(int a, int b) {
    const int d = std::abs(a - b);
    return d <= 8 || d >= 352;
}

void ReleasePattern(QRPatternRecord& p) {
    p.used = false;
    p.linkedSide = p.secondLinkedSide = -1;
    for (int32_t& l : p.links) l = -1;
}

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

VLSpatialIndexOfPolygons* QTXQRLocatorBase::PatternIndex() const {
    if (!m_region) return nullptr;
    if (!m_region->m_qrPatternIndex)
        m_region->m_qrPatternIndex = new VLSpatialIndexOfPolygons(m_region->m_height, m_region->m_width, 4);
    return m_region->m_qrPatternIndex.Get();
}

void QTXQRLocatorBase::GetSectorCells(const VL_LineSegmentEnhanced& probe, std::vector<VLPoint_<int>>& cells,
                                      int length) const {
    cells.clear();
    const VLSpatialIndexOfPolygons* index = PatternIndex();
    if (!index || index->IsInvalid()) return;
    const VLPoint_<int> p = probe.start;
    const float pi = 3.141592653f;
    const int a = probe.GetDirectionAngle();
    auto end = [&](int degrees) {
        const float t = static_cast<float>(degrees) * pi / 180.0f;
        return VLPoint_<int>(static_cast<int>(p.x + length * std::cos(t)), static_cast<int>(p.y + length * std::sin(t)));
    };
    const VLPoint_<int> q[4] = {p, end(a - 10), end(a + 10), p};
    VL_Quad sector(q);
    sector.GetInnerPixels(cells, 1, index->GetBaseLog2(), ImageWidth(), ImageHeight());
}

void QTXQRLocatorBase::GetPatternsInCells(const std::vector<VLPoint_<int>>& cells, std::vector<int>& out,
                                          int own) const {
    out.clear();
    const VLSpatialIndexOfPolygons* index = PatternIndex();
    if (!index || index->IsInvalid()) return;
    for (const VLPoint_<int>& c : cells) {
        if (c.x < 0 || c.y < 0 || c.y >= index->GetLevelRows(0) || c.x >= index->GetLevelCols(0)) continue;
        for (int32_t item : index->Cell(0, c.y, c.x).items)
            if (item != own) out.push_back(item);
    }
}

int QTXQRLocatorBase::LinkPatterns(std::vector<int>& candidates, std::vector<QRPatternRecord>& patterns, int a,
                                   int k, bool check) const {
    QRPatternRecord& A = patterns[a];
    if (A.type == 2 || candidates.empty()) return 0;
    const int n = static_cast<int>(patterns.size());
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [n](int c) { return c < 0 || c >= n; }),
                     candidates.end());
    if (candidates.empty()) return 0;
    std::stable_sort(candidates.begin(), candidates.end(), [&](int x, int y) {
        return Distance(patterns[x].centre, A.centre) < Distance(patterns[y].centre, A.centre);
    });
    const float d0 = Distance(patterns[candidates.front()].centre, A.centre);
    const float dN = Distance(patterns[candidates.back()].centre, A.centre);
    const int a0 = A.probes[k].GetDirectionAngle() % 360;
    int partner = -1, facingSide = -1, score = 0;
    for (int b : candidates) {
        QRPatternRecord& B = patterns[b];
        if (B.used) continue;
        int best = -1, bestDev = INT32_MAX;
        for (int o = 0; o < 4; ++o) {
            const int j = B.sideOrder[o] & 3;
            if (B.links[j] == a) {
                B.linkedSide = j;
                A.linkedSide = k;
                return 100;
            }
            if (B.sideScores[j] <= 0) continue;
            const int dev = std::abs(std::abs(a0 - B.probes[j].GetDirectionAngle() % 360) - 180);
            if (dev < bestDev) {
                bestDev = dev;
                best = j;
            }
        }
        const int angleScore = best < 0 ? -1 : 100 - 2 * bestDev;
        if (angleScore < 0) continue;
        const float big = std::max(A.area, B.area), small = std::min(A.area, B.area);
        const float r = small > 0.0f ? big / small : 1e9f;
        const float sizeScore = r <= 2.5f ? static_cast<int>(100 / r) * 0.35f : 0.0f;
        const float d = Distance(B.centre, A.centre);
        const int sides = (B.sideScores[best] + A.sideScores[k]) >> 1;
        const int distanceScore = static_cast<int>(100 - 210 * (d - d0) / (dN + 1 - d0));
        const int s = static_cast<int>(sizeScore + 0.2f * angleScore + 0.1f * sides + 0.35f * distanceScore);
        if (s > 74) {
            partner = b;
            facingSide = best;
            score = s;
            break;
        }
    }
    if (partner < 0) return 0;
    QRPatternRecord& B = patterns[partner];
    const int linkDirection = VL_LineSegmentEnhanced(A.centre, B.centre).GetDirectionAngle() % 360;
    if (!Within8Degrees(linkDirection, a0)) return 0;
    if (check) {
        bool bonus = false;
        const QRPatternRecord* owners[4] = {&A, &B, &A, &B};
        for (int i = 0; i < 4 && !bonus; ++i) {
            const QRPatternRecord& o = *owners[i];
            const int r = i / 2;
            if (o.timingRecords[r].score <= 0) continue;
            const int side = (o.timingCorner + (r == 0 ? 3 : 0)) & 3;
            const int want = &o == &A ? linkDirection : (linkDirection + 180) % 360;
            if (Within8Degrees(o.probes[side].GetDirectionAngle() % 360, want)) {
                score += 5;
                bonus = true;
            }
        }
        if (!bonus && Distance(A.centre, B.centre) > 6 * (A.moduleSize + B.moduleSize) &&
            !CheckLinkPath(A, B, k, facingSide))
            return 0;
    }
    float edgeSum = 0.0f;
    for (int i = 0; i < 4; ++i) edgeSum += A.edges[i].GetLength() + B.edges[i].GetLength();
    if (Distance(A.centre, B.centre) < 0.125f * 1.7f * edgeSum) return 0;
    if (B.type == 2) return 0;
    if (score > 74) {
        B.links[facingSide] = a;
        A.links[k] = partner;
        B.linkedSide = facingSide;
        A.linkedSide = k;
        const uint8_t byte = static_cast<uint8_t>(std::min(score, 255));
        A.linkScore = B.linkScore = byte;
    }
    return score;
}

bool QTXQRLocatorBase::CheckLinkPath(const QRPatternRecord& A, const QRPatternRecord& B, int k, int j) const {
    const float x = (A.moduleSize + B.moduleSize) / 2;
    const int step = static_cast<int>(0.25f * x + 0.5f);
    const int W = ImageWidth(), H = ImageHeight();
    const VL_LineSegmentEnhanced lines[2] = {
        VL_LineSegmentEnhanced(A.corners[k & 3], B.corners[(j + 1) & 3]),
        VL_LineSegmentEnhanced(A.corners[(k + 1) & 3], B.corners[j & 3])};
    for (const VL_LineSegmentEnhanced& original : lines) {
        if (original.start == original.end) return false;
        VL_LineSegmentEnhanced line(original);
        const int direction = line.GetPointSide(A.centre, 0);
        for (int move = 0; move < 3; ++move) {
            line.Shift(direction, step);
            const bool inside = line.start.x >= 0 && line.start.y >= 0 && line.start.x < W && line.start.y < H &&
                                line.end.x >= 0 && line.end.y >= 0 && line.end.x < W && line.end.y < H;
            if (inside && CheckTimingRuns(line, x)) return true;
        }
    }
    return false;
}

void QTXQRLocatorBase::AssembleQRPatterns(std::vector<QRPatternRecord>& patterns,
                                          std::vector<VLRef<QTX_CodeArea>>& areas, bool verify) {
    if (IsLogEnabled(1, 2)) VLLogger::GetInstance().LogFuncStart(1, "AssembleQRPatterns");
    const int32_t started = IsLogEnabled(1, 2) ? GetProcessCpuTimeMs() : 0;
    const int n = static_cast<int>(patterns.size());
    if (IsLogEnabled(9, 2)) VLLogger::GetInstance().Log(9, "patternSize %d", n);
    if (n == 0 || !m_region) return;
    if (n == 1) {
        // Nothing to link: the lone pattern goes on as it is.
        patterns[0].linkScore = 100;
        if (IsLogEnabled(1, 2))
            VLLogger::GetInstance().LogFuncEnd(1, "AssembleQRPatterns", GetProcessCpuTimeMs() - started);
        return;
    }
    const int M = std::max(ImageWidth(), ImageHeight());
    const bool check = n > 3 && verify;
    std::vector<QRPatternTriple> triples;
    std::vector<VLPoint_<int>> cells;
    std::vector<int> candidates;

    for (int pass = 0; pass < 2; ++pass) {
        bool again = false;
        for (int e = 0; e < n; ++e) {
            QRPatternRecord& E = patterns[e];
            if (E.used || E.type == 2) continue;
            const int step = std::max(1, static_cast<int>(E.moduleSize * 20 * 7));  // never a zero step
            int radius = std::min(step, M - 1);
            int bestH = 0, links = 0;
            bool formed = false;
            while (radius < M && !formed) {
                bool attempted = false;
                for (int o = 0; o < 4 && !formed; ++o) {
                    const int s = E.sideOrder[o] & 3;
                    if (E.sideScores[s] <= 0) continue;
                    GetSectorCells(E.probes[s], cells, radius);
                    GetPatternsInCells(cells, candidates, e);
                    if (candidates.empty()) continue;
                    attempted = true;
                    const int h = LinkPatterns(candidates, patterns, e, s, n > 3);
                    if (h > 74) {
                        ++links;
                        bestH = std::max(bestH, h);
                    }
                    QRPatternTriple t;
                    if (links >= 2 && FormTriple(patterns, t, e)) {
                        triples.push_back(t);
                        formed = true;
                    }
                }
                if (formed || radius == M - 1 || attempted) break;
                radius = std::min(radius + step, M - 1);
            }
            patterns[e].linkScore = static_cast<uint8_t>(bestH > 74 ? std::min(bestH, 255) : 0);
            if (!formed || n < 4) continue;

            QRPatternTriple& T = triples.back();
            if (T.kind != 0) {
                const int far = T.kind == -1 ? T.firstPartner : T.secondPartner;
                const int nearIdx = T.kind == -1 ? T.secondPartner : T.firstPartner;
                const QRPatternRecord savedNear = patterns[nearIdx], savedE = patterns[e];
                QRPatternRecord& Er = patterns[e];
                for (int s = 0; s < 4; ++s)
                    if (Er.links[s] == nearIdx) Er.linkedSide = s;
                Er.secondLinkedSide = -1;
                const float R = kLegRatioLimit[AspectIndex(Er.aspectClass)];
                const int radius2 = static_cast<int>((R - 0.3f) * Distance(Er.centre, patterns[nearIdx].centre));
                for (int s = 0; s < 4; ++s) {
                    GetSectorCells(patterns[nearIdx].probes[s], cells, radius2);
                    GetPatternsInCells(cells, candidates, nearIdx);
                    if (candidates.empty()) continue;
                    QRPatternTriple t2;
                    if (LinkPatterns(candidates, patterns, nearIdx, s, false) > 74 &&
                        FormTriple(patterns, t2, nearIdx) && t2.kind == 0) {
                        T = t2;
                        ReleasePattern(patterns[far]);
                        again = true;
                        break;
                    }
                }
                if (patterns[far].used) {
                    patterns[nearIdx] = savedNear;
                    patterns[e] = savedE;
                }
            }
            if (check && !CheckTripleArea(patterns, triples.back())) {
                const QRPatternTriple& bad = triples.back();
                ReleasePattern(patterns[bad.firstPartner]);
                ReleasePattern(patterns[bad.topLeft]);
                ReleasePattern(patterns[bad.secondPartner]);
                triples.pop_back();
                again = true;
            }
        }
        if (!again) break;
    }

    if (IsLogEnabled(9, 2)) VLLogger::GetInstance().Log(9, "threePatternsNum %d", static_cast<int>(triples.size()));
    int built = 0;
    for (const QRPatternTriple& t : triples) {
        VLRef<QTX_CodeArea> area(new QTX_CodeArea(ImageWidth(), ImageHeight()));
        if (BuildCodeAreaFromTriple(*area, t, patterns)) {
            areas.push_back(area);
            ++built;
        } else {
            // No fourth corner: the three patterns are free for the supplements.
            ReleasePattern(patterns[t.firstPartner]);
            ReleasePattern(patterns[t.topLeft]);
            ReleasePattern(patterns[t.secondPartner]);
        }
    }
    if (IsLogEnabled(9, 2))
        VLLogger::GetInstance().Log(9, "patternSize %d, AssembledQRPatternIndexs size %d", n, built);
    if (IsLogEnabled(1, 2))
        VLLogger::GetInstance().LogFuncEnd(1, "AssembleQRPatterns", GetProcessCpuTimeMs() - started);
}

}  // namespace qtx
}  // namespace velorin
