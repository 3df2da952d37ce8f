// Fits the boundary of one candidate area before it is decoded: runs the region's boundary
// detection, checks the two ends of a 1D zone for bars that do not belong to the code, and sorts
// the area into no boundary, boundary found, or low confidence.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "classify/CodeAreaBoundFinder.h"
#include "contour/ContourIndexes.h"
#include "core/VLLogger.h"
#include "geometry/LineIntersection.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "imaging/Contours.h"
#include "region/BoundInfo.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Turns one candidate area into an outcome of 0, 1 or 2. PartitionBarcodeZone describes the area's
// sides to the finder through a BoundInfo, and a successful detection hands the area on to
// SortPartitionedZone. An area with group bit 0 set first passes RefineOnedZoneSides: there
// CheckOnedZoneEnds measures the outermost bars at sides 3 and 1 and shifts a side whose bar is
// too tall, after which the finder searches that side again. These steps change the same
// QTX_CodeArea in place, so the closing confidence test sees the area as they left it.
constexpr int32_t kLinearGroups = 0x23;
constexpr int32_t kMicroPDF417Group = 0x80;
// Log2 of the index cell size in pixels: a shift by 6 makes cells of 64, so x = 200 falls in
// column 3. It has to agree with the cell size m_contourIndex is filled with.
constexpr int kContourCellLog2 = 6;

// The built-in % keeps the sign of a, so a second step brings the result into 0..n-1: Mod(-3, 360)
// is 357. n must be positive.
int Mod(int a, int n) { return ((a % n) + n) % n; }

// Longest black stretch along the segment; white gaps shorter than gap continue it.
int LongestBlackStretch(const VLMatrix& image, const VL_LineSegmentEnhanced& s, int gap) {
    std::vector<VLPoint_<int>> points;
    s.GetPixelPoints(points, 1, 1, INT32_MAX);
    int best = 0, start = -1, lastBlack = -1, k = 0;
    for (const auto& p : points) {
        if (p.x < 0 || p.y < 0 || p.x >= image.Cols() || p.y >= image.Rows()) continue;
        const bool black = image.Ptr<uint8_t>(p.y)[p.x] == 0;
        if (black) {
            // The bridged white pixels count towards the length: with gap 3, black at 0-4 and 7-9
            // has two white pixels between and gives one stretch of 10.
            if (start < 0 || k - lastBlack - 1 >= gap) start = k;
            lastBlack = k;
            best = std::max(best, lastBlack - start + 1);
        }
        // k counts only pixels inside the image, so a part of the segment outside it neither
        // lengthens nor breaks a stretch.
        ++k;
    }
    return best;
}

}  // namespace

// Decides which sides are fixed and which are to be searched. Orientation 2 fixes sides 1 and 3
// and searches 0 and 2; orientation 1 does the reverse, but leaves out a side whose edge is
// already marked found. A null area, another format group or another orientation leaves nothing
// fixed and no side listed.
BoundInfo::BoundInfo(QTX_CodeArea* area)
    : m_codeArea(area), m_fixedSides{0, 0, 0, 0}, m_foundSide(-1),
      m_boundLine(VLPoint_<int>(0, 0), VLPoint_<int>(0, 0)), m_boundIndex(-1) {
    if (!area) return;
    const int32_t group = area->formatContainer.locatedFormatGroup;
    if (!(group & kLinearGroups) && !(group & kMicroPDF417Group)) return;
    if (area->barOrientation == 2) {
        m_fixedSides[1] = m_fixedSides[3] = 1;
        m_searchSides = {0, 2};
    } else if (area->barOrientation == 1) {
        m_fixedSides[0] = m_fixedSides[2] = 1;
        if (!area->edgeFoundFlags[1]) m_searchSides.push_back(1);
        if (!area->edgeFoundFlags[3]) m_searchSides.push_back(3);
    }
}

// Returns 0 when there is no unit, no area or no boundary; otherwise the 1 or 2 of
// SortPartitionedZone.
int QtxImgROI::PartitionBarcodeZone(CodeAreaBoundFinder& finder, const VLRef<QTXCodeAreaUnit>& unit) {
    if (!unit || !unit->area) return 0;
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "PartitionBarcodeZone");
    const int32_t startTime = GetProcessCpuTimeMs();
    QTX_CodeArea& area = *unit->area;
    BoundInfo info(&area);
    // Copied before the detection runs on the area, so that the later log line can show where
    // corner 0 started.
    const VLPoint_<int> oriPt0 = area.corners[0];
    bool allSidesGood = false;
    int status = 0;
    const bool boundsGood = finder.DetectCodeAreaBound(info, allSidesGood, m_imageParameters.Get(), status);
    if (logger.IsEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "DetectedCodeBound %s", area.ToString().c_str());
    int outcome = 0;
    if (boundsGood) outcome = SortPartitionedZone(finder, unit, oriPt0);
    logger.LogFuncEnd(1, "PartitionBarcodeZone", GetProcessCpuTimeMs() - startTime);
    return outcome;
}

int QtxImgROI::SortPartitionedZone(CodeAreaBoundFinder& finder, const VLRef<QTXCodeAreaUnit>& unit,
                                   const VLPoint_<int>& oriPt0) {
    QTX_CodeArea& area = *unit->area;
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(9, "SuccessCodeBound %s, oriPt0(%d, %d)", area.ToString().c_str(), oriPt0.x,
                                    oriPt0.y);
    if (area.formatContainer.locatedFormatGroup & 1) RefineOnedZoneSides(finder, area);
    // The group is compared as a whole value, not bit by bit: 1 and 129 (1 + 128) look at
    // lowConfidenceClass alone, 32 needs both DataBar flags at 0, and 33 (1 + 32) needs class 1
    // and no confirmation. A group outside these four, such as 2, is never low here.
    const int32_t group = area.formatContainer.locatedFormatGroup;
    bool low = false;
    if (group == 1 || group == 129)
        low = area.lowConfidenceClass == 1;
    else if (group == 32)
        low = area.onedInfo.dataBarConfirmed == 0 && area.onedInfo.dataBarClassified == 0;
    else if (group == 33)
        low = area.lowConfidenceClass == 1 && area.onedInfo.dataBarConfirmed == 0;
    if (low) {
        m_lowConfidenceUnits.push_back(unit);
        return 2;
    }
    return 1;
}

// Searches again for the ends that CheckOnedZoneEnds flagged. Without a flag the area stays
// exactly as it was.
void QtxImgROI::RefineOnedZoneSides(CodeAreaBoundFinder& finder, QTX_CodeArea& area) {
    VL_LineSegmentEnhanced kept[4];
    // Saved before CheckOnedZoneEnds, which shifts flagged edges of the area itself; the
    // comparison below needs the directions from before that shift.
    for (int k = 0; k < 4; ++k) kept[k] = area.edges[k];
    bool flags[4] = {false, false, false, false};
    if (!CheckOnedZoneEnds(area, flags)) return;
    const int moduleSize = static_cast<int>(area.moduleSize);
    for (int j = 0; j < 4; ++j) {
        if (!flags[j]) continue;
        VL_LineSegmentEnhanced probe = area.edges[j];
        probe.Extend(2, -0.25f, true);
        VL_LineSegmentEnhanced found;
        float innerRatio = 0.0f;
        bool judged = false;
        const VL_LineSegmentEnhanced reference = area.edges[j];
        finder.codeArea = &area;
        finder.SearchBoundOnProbeLine(probe, SideCodeOfEdge(j), false, moduleSize, found, innerRatio, judged, &reference,
                                      false, 0, true, -1, nullptr, nullptr, false);
        area.edges[j] = found;
        const int a = Mod(area.edges[j].GetDirectionAngle(), 360);
        const int b = Mod(kept[j].GetDirectionAngle(), 360);
        // A found edge within 5 degrees of the saved one gives way to it, which also takes back
        // the shift: 88 against 91 restores the saved edge, 80 against 91 keeps the found one.
        if (std::abs(a - b) <= 5) area.edges[j] = kept[j];
    }
    area.Refresh();
}

// Tests whether the first or last bar is much taller than the zone. Three scan lines supply the
// outermost bars; thin ones are followed along their contour, thick ones along a line fitted
// through their centres. Only flags[1] and flags[3] can be set, and the area changes only after
// both ends are judged.
bool QtxImgROI::CheckOnedZoneEnds(QTX_CodeArea& area, bool flags[4]) {
    if (!m_binaryImage) return false;
    const VLMatrix& image = *m_binaryImage;
    // Zone height, as the distance from the middle of edge 2 to edge 0.
    const int h = RoundHalfAway(std::fabs(area.edges[0].GetSignedDistance(area.edges[2].GetMidPoint())));
    struct EndRun {
        VLPoint_<int> point;
        VLPoint_<int> centre;
    };
    std::vector<EndRun> starts, stops;
    int Ls = 0, Le = 0, Ds = 0, De = 0;
    for (int q = 1; q <= 3; ++q) {
        VL_LineSegmentEnhanced line = area.edges[0];
        // The scan lines lie at a quarter, half and three quarters of the height: 20, 40 and 60
        // for h = 80.
        line.Shift(1, RoundHalfAway(h * 0.25 * q));
        BinaryProbeLineParams params;
        params.image = &image;
        params.start = line.start;
        params.end = line.end;
        params.startColour = 2;
        VL_BinaryImageProbeLine probe(params, 0);
        const auto& runs = probe.runs;
        int first = -1, last = -1;
        for (size_t r = 0; r < runs.size(); ++r)
            if (runs[r].colour == 0) {
                if (first < 0) first = static_cast<int>(r);
                last = static_cast<int>(r);
            }
        if (first < 0) continue;
        const ProbeLineRun& f = runs[static_cast<size_t>(first)];
        starts.push_back({VLPoint_<int>(f.firstX, f.firstY),
                          VLPoint_<int>((f.firstX + f.lastX) / 2, (f.firstY + f.lastY) / 2)});
        Ls += f.length;
        // Where black and white runs alternate, two runs on is the next bar. Ds sums how far it
        // lies from side 3; De does the same at side 1 with the last bar but one.
        if (static_cast<size_t>(first + 2) < runs.size()) {
            const ProbeLineRun& n = runs[static_cast<size_t>(first + 2)];
            Ds += RoundHalfAway(std::fabs(area.edges[3].GetSignedDistance(VLPoint_<int>(n.firstX, n.firstY))));
        }
        const ProbeLineRun& l = runs[static_cast<size_t>(last)];
        stops.push_back({VLPoint_<int>(l.lastX, l.lastY),
                         VLPoint_<int>((l.firstX + l.lastX) / 2, (l.firstY + l.lastY) / 2)});
        Le += l.length;
        if (last >= 2) {
            const ProbeLineRun& p = runs[static_cast<size_t>(last - 2)];
            De += RoundHalfAway(std::fabs(area.edges[1].GetSignedDistance(VLPoint_<int>(p.lastX, p.lastY))));
        }
    }
    // Limit for both tests: black must reach beyond 1.8 zone heights, so 90 pixels for h = 50.
    const double T = 1.8 * h;
    VL_LineSegmentEnhanced edge0 = area.edges[0], edge2 = area.edges[2];

    for (int pass = 0; pass < 2; ++pass) {
        const int side = pass == 0 ? 3 : 1;
        const std::vector<EndRun>& ends = pass == 0 ? starts : stops;
        const int L = pass == 0 ? Ls : Le;
        if (ends.empty()) continue;
        // L adds up the outer bar's width over the scan lines, so with all three hit, 18 means an
        // average of 6 pixels.
        if (L < 18) {
            EnsureContourSpatialIndex();
            if (!m_contourIndex) continue;
            if (!m_contourIndexFilled) BuildContourSpatialIndex();
            const std::vector<ContourPoints>& contours = GetContourSet(false);
            std::set<int> seen;
            for (const EndRun& e : ends) {
                if (flags[side]) break;
                const int row = e.point.y >> kContourCellLog2, col = e.point.x >> kContourCellLog2;
                if (e.point.x < 0 || e.point.y < 0 || !m_contourIndex->IsInside(0, row, col)) continue;
                for (int c : m_contourIndex->Cell(row, col).items) {
                    if (c < 0 || static_cast<size_t>(c) >= contours.size() || !seen.insert(c).second) continue;
                    const ContourPoints& pts = contours[static_cast<size_t>(c)];
                    const int n = static_cast<int>(pts.size());
                    const auto it = std::find(pts.begin(), pts.end(), e.point);
                    if (it == pts.end() || n == 0) continue;
                    const int k = static_cast<int>(it - pts.begin());
                    // Steps h contour points both ways from the scan hit, wrapping around the
                    // list's ends. Along a straight upright bar edge with h = 50 the two points
                    // are 100 apart and pass the limit of 90; where the contour turns at the end
                    // of a shorter bar they come closer together.
                    const VLPoint_<int>& a = pts[static_cast<size_t>(Mod(k + h, n))];
                    const VLPoint_<int>& b = pts[static_cast<size_t>(Mod(k - h, n))];
                    const double d = std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
                    if (static_cast<int>(d) > T) {
                        flags[side] = true;
                        break;
                    }
                }
            }
        } else {
            ContourPoints centres;
            for (const EndRun& e : ends) centres.push_back(e.centre);
            if (centres.size() < 2) continue;
            double fit[4];
            if (!FitLineToPoints(centres, fit, 2, 0, 0.01, 0.01)) continue;
            // Width plus height exceeds the image diagonal, so the fitted line drawn this far both
            // ways from its point crosses the whole image.
            const double span = static_cast<double>(area.imageWidth) + area.imageHeight;
            const VL_LineSegmentEnhanced fitted(VLPoint_<int>(RoundHalfAway(fit[2] - fit[0] * span), RoundHalfAway(fit[3] - fit[1] * span)),
                                                VLPoint_<int>(RoundHalfAway(fit[2] + fit[0] * span), RoundHalfAway(fit[3] + fit[1] * span)));
            if (side == 3) {
                edge0.Shift(3, h);
                edge2.Shift(3, h);
            }
            VLPoint_<int> p1, p2;
            const VL_LineSegmentEnhanced& firstEdge = side == 3 ? edge2 : edge0;
            const VL_LineSegmentEnhanced& secondEdge = side == 3 ? edge0 : edge2;
            if (!CalcLineIntersection(fitted, firstEdge, p1, image.Cols(), image.Rows(), 0.1f) ||
                !CalcLineIntersection(fitted, secondEdge, p2, image.Cols(), image.Rows(), 0.1f))
                continue;
            const VL_LineSegmentEnhanced S(p1, p2);
            const int a = Mod(S.GetDirectionAngle(), 180);
            const int b = Mod(area.edges[side].GetDirectionAngle(), 180);
            int diff = std::abs(a - b);
            // Lines have no sense of direction, so angles are compared modulo 180 the short way
            // round: 178 and 3 differ by 175, hence by 5. Above 15 the centres do not follow the
            // side and the fit is dropped.
            diff = std::min(diff, 180 - diff);
            if (diff > 15) continue;
            const int gap = static_cast<int>(0.01 * S.GetLength());
            if (LongestBlackStretch(image, S, gap) > RoundHalfAway(T)) flags[side] = true;
        }
    }
    if (flags[1]) {
        // De / 3 is the mean distance to the neighbouring bar when all three lines contributed:
        // 12, 13 and 14 give a shift of 13.
        area.ShiftEdge(1, false, De / 3);
        area.Refresh();
    }
    if (flags[3]) {
        area.ShiftEdge(3, false, Ds / 3);
        area.Refresh();
    }
    return flags[1] || flags[3];
}

}  // namespace qtx
}  // namespace velorin
