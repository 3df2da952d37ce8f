#include "postal/PostalAreaFitting.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "locate/LineLocatorBase.h"
#include "locate/ProbeLineRunStats.h"
#include "scan/CodeAreaCrop.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kMaxRegularBars = 80;
constexpr int kTightenRounds = 20;
// The end walks colour each pixel by a vote of itself and its neighbours across the probe
// instead of bridging gaps. The neighbour is the probe's first step turned by 90 degrees, which
// lies along the bars only on a level code: on a turned or leaning code bridging carried each
// 1-2 px gap into the next bar, two bars read as one dark run too wide for the walk, and the area
// kept only the bars of its group. The vote still drops the lone pixels of noise.
constexpr int kEndWalkRunMode = 3;

VLPoint_<int> Mix(const VLPoint_<int>& a, const VLPoint_<int>& b, double t, double s) {
    return VLPoint_<int>(static_cast<int>(t * a.x + s * b.x), static_cast<int>(t * a.y + s * b.y));
}

VLPoint_<int> EdgeMidpoint(const QTX_CodeArea& area, int i) {
    const VLPoint_<int>& a = area.corners[i];
    const VLPoint_<int>& b = area.corners[(i + 1) & 3];
    return VLPoint_<int>(RoundHalfAway(0.5f * (a.x + b.x)), RoundHalfAway(0.5f * (a.y + b.y)));
}

// Direction of the segment from the midpoint of edge 3 to the midpoint of edge 1: along the code.
int CentreLineAngle(const QTX_CodeArea& area) {
    const VLPoint_<int> p = EdgeMidpoint(area, 3), q = EdgeMidpoint(area, 1);
    return DirectionAngleOf(q.x - p.x, q.y - p.y) % 360;
}

// Corners numbered so that edge 0 is a long edge running along the code (axis angle A) and the
// orientation stored.
void OrientAlongCode(QTX_CodeArea& area, const VLPoint_<int> corners[4], int A, bool twoTrack) {
    area.SetCorners(corners);
    if (!twoTrack && area.edges[1].GetLength() > area.edges[0].GetLength()) area.RotateCornerOrder(1);
    const int gap = std::abs(CentreLineAngle(area) % 180 - A);
    if (gap >= 81 && gap <= 99) {
        area.angle = A;
        area.RotateCornerOrder(1);
    } else {
        area.angle = CentreLineAngle(area);
    }
}

// Regularity of one probe position: dark-run count, mean dark width and regularity.
struct ProbeVerdict {
    bool regular = false;
    int runs = 0;
    int dark = 0;
    float darkMean = 0.0f;
    float regularity = 0.0f;
};

ProbeVerdict JudgeProbe(const VLMatrix* image, const VLPoint_<int>& p, const VLPoint_<int>& q, bool twoTrack) {
    ProbeVerdict v;
    const VL_BinaryImageProbeLine probe = MakePostalProbe(image, p, q, 0);
    v.runs = static_cast<int>(probe.runs.size());
    int light = 0;
    float lightMean = 0.0f;
    v.regular = JudgeRegularBarRuns(probe.runs, &v.dark, &light, &v.darkMean, &lightMean, twoTrack, &v.regularity, 2);
    // A long probe over a few bars crosses something other than a bar row.
    if (v.regular && static_cast<int>(probe.GetLength()) > 20.0f * v.dark * v.darkMean) v.regular = false;
    return v;
}

// The quadrilateral from the intersections of consecutive edges; false when two are parallel.
bool CornersFromEdges(const VL_LineSegmentEnhanced edges[4], VLPoint_<int> corners[4]) {
    for (int i = 0; i < 4; ++i) {
        const int r = VL_LineSegmentEnhanced::GetIntersection(edges[(i + 3) & 3], edges[i], corners[i]);
        if (r == 4 || r == 5) return false;
    }
    return true;
}

}  // namespace

bool IsTwoTrackRequested(const VLContourImg* region) { return region && (region->m_formatIds2 & 0x8) != 0; }

VL_BinaryImageProbeLine MakePostalProbe(const VLMatrix* image, const VLPoint_<int>& p, const VLPoint_<int>& q,
                                        int runMode) {
    BinaryProbeLineParams params;
    params.image = image;
    params.start = p;
    params.end = q;
    params.runMode = runMode;
    params.startColour = 0;
    if (runMode == 3) params.voteNeighbours = 2;  // majority of the pixel and two neighbours each side
    return VL_BinaryImageProbeLine(params, 0);
}

bool GetMinAreaRectOfPoints(const std::vector<VLPoint_<int>>& points, VLPoint_<int> corners[4], int* angle,
                            float* width, float* height) {
    if (points.size() < 3) return false;
    std::vector<cv::Point2f> pts;
    pts.reserve(points.size());
    for (const VLPoint_<int>& p : points) pts.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    const cv::RotatedRect rect = cv::minAreaRect(pts);
    GetRotatedRectCorners(rect, corners);
    if (angle) *angle = static_cast<int>(rect.angle);
    if (width) *width = rect.size.width;
    if (height) *height = rect.size.height;
    return true;
}

int ClassifyPostalArea(const VLMatrix* image, QTX_CodeArea& area, bool twoTrack, float* moduleSize) {
    if (!image || image->IsEmpty()) return kPostalRejected;
    const VLPoint_<int>* c = area.corners;
    ProbeVerdict first[2], deciding[2];
    for (int k = 0; k < 2; ++k) {
        const int i = 2 * k;
        const double t = 0.2 + 0.3 * i, s = 0.8 - 0.3 * i;
        first[k] = JudgeProbe(image, Mix(c[0], c[3], t, s), Mix(c[1], c[2], t, s), twoTrack);
        deciding[k] = first[k];
        if (!deciding[k].regular) {
            const double v = i == 0 ? 0.1 : 0.9;
            deciding[k] = JudgeProbe(image, Mix(c[0], c[3], v, 1.0 - v), Mix(c[1], c[2], v, 1.0 - v), twoTrack);
        }
        if (deciding[k].regular && deciding[k].dark > kMaxRegularBars) return kPostalRejected;
    }
    if (!deciding[0].regular || !deciding[1].regular) return kPostalRejected;
    if (moduleSize) {
        const int k = first[1].runs > first[0].runs ? 1 : 0;
        *moduleSize = deciding[k].darkMean;
        area.barRegularity = static_cast<uint8_t>(std::min(100.0f, std::max(0.0f, 100.0f * deciding[k].regularity)));
    }
    return kPostalMultiState;
}

void GetBarEndRunLimits(float m, int limits[4]) {
    auto roundUp = [](float v) { return static_cast<int>(std::floor(v + 0.5f)); };
    const bool fine = m < 6.0f;
    limits[0] = roundUp((fine ? 0.4f : 0.7f) * m);
    limits[1] = roundUp((fine ? 1.5f : 1.3f) * m);
    limits[2] = roundUp((fine ? 0.4f : 0.5f) * m);
    limits[3] = roundUp(2.5f * m);
}

void FindBarEndAlongProbe(VL_BinaryImageProbeLine& probe, VLPoint_<int>& p, VLPoint_<int>& q, float m) {
    int limits[4];
    GetBarEndRunLimits(m, limits);
    const int darkLo = limits[0], darkHi = limits[1], lightLo = limits[2], lightHi = limits[3];
    for (int pass = 0; pass < 2; ++pass) {
        VLPoint_<int>& end = pass == 0 ? q : p;
        VL_BinaryImageProbeLine line = pass == 0 ? probe : MakePostalProbe(probe.image, q, p, probe.runMode);
        const size_t n = line.runs.size();
        if (n == 0) continue;
        const int lastLength = line.runs.back().length;
        line.RefineRuns(200);
        size_t k = n;
        if (line.runs.size() >= n && line.runs[n - 1].length != lastLength) k = n - 1;
        for (; k < line.runs.size(); ++k) {
            const ProbeLineRun& r = line.runs[k];
            if (r.colour == 0) {
                if (r.length < darkLo || r.length > darkHi) break;
                end = VLPoint_<int>(r.lastX, r.lastY);
            } else if (r.length < lightLo || r.length > lightHi) {
                break;
            }
        }
    }
}

bool QTXPostalCodeLocatorBase::FitAreaToBlocks(QTX_CodeArea& area, const ContourBlockZone& group) {
    const bool twoTrack = IsTwoTrackRequested(m_postalRegion);
    if (!m_postalRegion || group.blocks.size() < (twoTrack ? 3u : 8u)) return false;
    int sum = 0;
    std::vector<VLPoint_<int>> points;
    for (int id : group.blocks) {
        const CodeConnBlock* b = QTXBarcodeZoneLocatorBase::GetBlock(*m_postalRegion, id);
        if (!b) return false;
        sum += b->angle > 90 ? b->angle - 180 : b->angle;
        points.insert(points.end(), b->corners, b->corners + 4);
    }
    int A = sum / static_cast<int>(group.blocks.size());
    if (A < 0) A += 180;
    VLPoint_<int> corners[4];
    if (!GetMinAreaRectOfPoints(points, corners, nullptr, nullptr, nullptr)) return false;
    OrientAlongCode(area, corners, A, twoTrack);
    // A code pointing backwards is turned round.
    if (std::abs(std::abs(area.angle) - 180) <= 3) {
        area.RotateCornerOrder(2);
        area.angle = CentreLineAngle(area);
    }
    return FinishPostalArea(area);
}

bool QTXPostalCodeLocatorBase::FitAreaToBarLines(QTX_CodeArea& area, const std::vector<PostalBarLineRecord>& records) {
    const bool twoTrack = IsTwoTrackRequested(m_postalRegion);
    const size_t minimum = twoTrack ? 5u : 15u;
    if (!m_postalRegion || records.size() < minimum) return false;
    const std::vector<VL_ContourLine>& lines = RegionLines(m_postalRegion);
    std::vector<VLPoint_<int>> points;
    int sum = 0, count = 0;
    for (const PostalBarLineRecord& r : records) {
        if (!r.paired || r.index < 0 || static_cast<size_t>(r.index) >= lines.size()) continue;
        const VL_ContourLine& l = lines[static_cast<size_t>(r.index)];
        points.push_back(l.start);
        points.push_back(l.end);
        const int a = l.GetDirectionAngle();
        sum += a >= 180 ? a - 180 : a;
        ++count;
    }
    if (points.size() < minimum || count == 0) return false;
    const int mean = sum / count;
    const int A = mean < 90 ? mean + 90 : mean - 90;
    VLPoint_<int> corners[4];
    float w = 0.0f, h = 0.0f;
    if (!GetMinAreaRectOfPoints(points, corners, nullptr, &w, &h) || w <= 1.0f || h <= 1.0f) return false;
    OrientAlongCode(area, corners, A, twoTrack);
    return FinishPostalArea(area);
}

bool QTXPostalCodeLocatorBase::FinishPostalArea(QTX_CodeArea& area) {
    if (!m_postalRegion) return false;
    float moduleSize = 0.0f;
    const int kind =
        ClassifyPostalArea(m_postalRegion->m_binaryImage.Get(), area, IsTwoTrackRequested(m_postalRegion), &moduleSize);
    area.postalKind = kind;
    if (kind == kPostalRejected) return false;
    area.moduleSize = moduleSize;
    TightenPostalAreaEdges(area);
    return true;
}

void QTXPostalCodeLocatorBase::TightenPostalAreaEdges(QTX_CodeArea& area) {
    if (!m_postalRegion || !m_postalRegion->m_binaryImage || area.moduleSize <= 0.0f) return;
    const VLMatrix* image = m_postalRegion->m_binaryImage.Get();
    for (int round = 0; round < kTightenRounds; ++round) {
        VLPoint_<int> p = EdgeMidpoint(area, 3), q = EdgeMidpoint(area, 1);
        VL_BinaryImageProbeLine probe = MakePostalProbe(image, p, q, kEndWalkRunMode);
        const int L = static_cast<int>(probe.GetLength());
        FindBarEndAlongProbe(probe, p, q, area.moduleSize);
        const int g = static_cast<int>(VL_LineSegmentEnhanced(p, q).GetLength()) - L;
        if (g > 0) {
            VL_LineSegmentEnhanced edges[4] = {area.edges[0], area.edges[1], area.edges[2], area.edges[3]};
            edges[3].MoveTo(p, 2);
            edges[1].MoveTo(q, 2);
            VLPoint_<int> corners[4];
            if (!CornersFromEdges(edges, corners)) return;
            area.SetCorners(corners);
        }
        if (g <= 9 || g < 0.25 * L) break;
    }
    ExtendEndsAlongSideProbes(area, image);
}

void QTXPostalCodeLocatorBase::ExtendEndsAlongSideProbes(QTX_CodeArea& area, const VLMatrix* image) {
    // The centre line of a two-state, two-track or tilted code can run between bar ends; the
    // probes at 20 % and 80 % of the height still cross the bars an end left out, whose absence
    // would read as a shorter code.
    for (int round = 0; round < kTightenRounds; ++round) {
        const VLPoint_<int>* c = area.corners;
        float reach[2] = {0.0f, 0.0f};  // beyond edge 3, beyond edge 1
        for (const double v : {0.2, 0.8}) {
            const VLPoint_<int> p = Mix(c[0], c[3], v, 1.0 - v), q = Mix(c[1], c[2], v, 1.0 - v);
            VL_BinaryImageProbeLine probe = MakePostalProbe(image, p, q, kEndWalkRunMode);
            VLPoint_<int> p2 = p, q2 = q;
            FindBarEndAlongProbe(probe, p2, q2, area.moduleSize);
            const float length = VL_LineSegmentEnhanced(p, q).GetLength();
            const VL_LineSegmentEnhanced before(p2, q), after(p, q2);
            if (before.GetLength() > length) reach[0] = std::max(reach[0], before.GetLength() - length);
            if (after.GetLength() > length) reach[1] = std::max(reach[1], after.GetLength() - length);
        }
        const int d3 = RoundHalfAway(reach[0]), d1 = RoundHalfAway(reach[1]);
        if (d3 < 1 && d1 < 1) return;
        VL_Quad moved(area.corners);
        if (d3 > 0) moved.ShiftEdge(3, true, d3);
        if (d1 > 0) moved.ShiftEdge(1, true, d1);
        VLPoint_<int> corners[4];
        if (!CornersFromEdges(moved.edges, corners)) return;
        area.SetCorners(corners);
    }
}

}  // namespace qtx
}  // namespace velorin
