/*
 * Groups parallel bar blocks into rows across a symbol and turns each row's two outer bars into a
 * four-cornered area. LocateAll takes each block as a seed unless an earlier area already holds
 * it. Locate walks one way and then the other from the seed through the region's block index, and
 * BuildBarSegment supplies the edge from which each step looks onward. m_marks carries the state
 * of both and is sized by LocateAll, so a direct call of Locate needs it sized beforehand.
 */
#include "databar/DataBarContourLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/LineIntersection.h"
#include "geometry/Quad.h"
#include "locate/OneDRunHelpers.h"
#include "region/ConnBlocksDriver.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr uint8_t kInSymbol = 1;
constexpr uint8_t kInChain = 2;
constexpr int kIndexLog2 = 4;

struct BarChainEntry {
    int32_t block;
    float distance;  // from the first bar's line; negative on its left
    uint8_t flags[2] = {1, 0};
    float reserved = -1.0f;
};

float Distance(const VLPoint_<int>& a, const VLPoint_<int>& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

// Distance of p from the line through F, negative where GetPointSide answers 3.
float SignedDistance(const VL_LineSegmentEnhanced& F, const VLPoint_<int>& p) {
    const float length = F.GetLength();
    if (length <= 0.0f) return 0.0f;
    // Worked in double so the products cannot overflow. With F from (0, 0) to (0, 100), the point
    // (10, 50) gives -1000 / 100 = -10.
    const double cross = double(p.y - F.start.y) * (F.end.x - F.start.x) - double(p.x - F.start.x) * (F.end.y - F.start.y);
    return static_cast<float>(cross / length);
}

bool FacesReference(const VL_LineSegmentEnhanced& side, int reference) {
    // References are folded angles plus or minus 90 and may leave 0..359, hence the second test:
    // 350 against 10 differs by 340 but is 20 degrees away.
    const int64_t d = std::llabs(static_cast<int64_t>(side.GetDirectionAngle() % 360) - reference);
    return d <= 90 || d >= 271;
}

int RegionWidth(const QtxImgROI& r) { return r.m_binaryImage ? r.m_binaryImage->Cols() : r.m_width; }
int RegionHeight(const QtxImgROI& r) { return r.m_binaryImage ? r.m_binaryImage->Rows() : r.m_height; }

}  // namespace

QTXDataBarContourLocator::QTXDataBarContourLocator(QtxImgROI* region)
    : QTXBarcodeZoneLocatorBase(region), QTXBarcodeZoneContourLocator(region), m_roi(region) {}

// The tested edge points across the bar. If it faces the reference, the long side at its far end
// is taken, otherwise the one at its near end. Both candidates are written in the same direction,
// so the choice does not turn the segment round.
void QTXDataBarContourLocator::BuildBarSegment(const CodeConnBlock& B, VL_LineSegmentEnhanced& out, int reference) {
    const VLPoint_<int>* C = B.corners;
    if (B.isWide) {
        if (reference != kNoDirection && FacesReference(VL_LineSegmentEnhanced(C[0], C[1]), reference))
            out = VL_LineSegmentEnhanced(C[1], C[2]);
        else
            out = VL_LineSegmentEnhanced(C[0], C[3]);
    } else {
        if (reference != kNoDirection && FacesReference(VL_LineSegmentEnhanced(C[1], C[2]), reference))
            out = VL_LineSegmentEnhanced(C[2], C[3]);
        else
            out = VL_LineSegmentEnhanced(C[1], C[0]);
    }
    const bool fromStart = Distance(B.centre, out.start) > Distance(B.centre, out.end);
    // The block angle lies across the bar, a quarter turn from its long side. Angle 100 becomes
    // -80, and a side at direction 10 then needs -80 - 10 + 90 = 0 degrees of turning.
    const int theta = B.angle >= 90 ? B.angle - 180 : B.angle;
    out.Rotate(fromStart ? 0 : 1, theta - out.GetDirectionAngle() % 180 + 90);
    out.Extend(fromStart ? 1 : 0, static_cast<float>(B.length) - out.GetLength(), false);
    // Without a reference the first result serves just to learn the bar's direction; the call is
    // repeated with the left of that direction as reference.
    if (reference == kNoDirection) BuildBarSegment(B, out, out.GetDirectionAngle() % 360 - 90);
}

bool QTXDataBarContourLocator::Locate(CodeAreaRefList* out, int start, int* angle) {
    QtxImgROI& region = *m_roi;
    const std::vector<CodeConnBlock>& blocks = region.m_dataBarBlocks;
    const int W = RegionWidth(region), H = RegionHeight(region);
    if (!region.m_blockIndex)
        region.m_blockIndex = VLRef<VLSpatialIndexOfPolygons>(new VLSpatialIndexOfPolygons(H, W, kIndexLog2));
    const VLSpatialIndexOfPolygons& index = *region.m_blockIndex;
    const CodeConnBlock& P = blocks[static_cast<size_t>(start)];

    std::vector<BarChainEntry> chain(1, BarChainEntry{start, 0.0f});
    m_marks[static_cast<size_t>(start)] |= kInChain;
    // Search width of 30 percent of the seed's length, at least 5: length 100 gives 30, length 10
    // gives 5. It stays the same for the whole walk.
    const int w = static_cast<int>(std::max(0.3 * P.length, 5.0));

    VL_LineSegmentEnhanced F;
    int g = 0;
    std::vector<VLPoint_<int>> cells;
    // Pass 0 walks to the left of the seed, pass 1 to its right. The first step of pass 0 fixes F
    // and g, on which each later distance and direction rests, so the passes cannot be swapped.
    for (int pass = 0; pass < 2; ++pass) {
        int f = pass == 0 ? kNoDirection : g + 90;
        int current = start;
        for (bool first = true;; first = false) {
            const CodeConnBlock& cur = blocks[static_cast<size_t>(current)];
            VL_LineSegmentEnhanced G;
            BuildBarSegment(cur, G, f);
            if (pass == 0 && first) {
                F = G;
                g = G.GetDirectionAngle() % 360;
                f = g - 90;
            }
            VLPoint_<int> strip[4];
            if (!BuildSearchQuadAtSegmentEnd(G, strip, w, P.length, g, f, 0)) break;

            // Strictly between 0.8 and 1.2 times G, compared as 5 L against 4 G and 6 G so that the
            // bounds themselves stay out whatever the float rounding of 1.2.
            const double g4 = 4.0 * G.GetLength(), g6 = 6.0 * G.GetLength();
            const size_t before = chain.size();
            cells.clear();
            if (!index.IsInvalid()) VL_Quad(strip).GetInnerPixels(cells, 1, index.GetBaseLog2(), W, H);
            for (const VLPoint_<int>& cell : cells) {
                if (!index.IsInside(0, cell.y, cell.x)) continue;
                for (const int x : index.Cell(0, cell.y, cell.x).items) {
                    // The chain mark keeps a block listed in several cells from being added twice.
                    // The symbol mark is not consulted, so a bar of an earlier area may still
                    // join.
                    if (x < 0 || static_cast<size_t>(x) >= blocks.size() || (m_marks[static_cast<size_t>(x)] & kInChain))
                        continue;
                    const CodeConnBlock& X = blocks[static_cast<size_t>(x)];
                    if (!InsideQuad(strip, X.centre)) continue;
                    const int turn = std::abs(X.angle - cur.angle);
                    // Angles near 0 and 179 are neighbours: 178 against 3 differs by 175 and
                    // passes as 5 degrees.
                    if (turn >= 9 && turn <= 171) continue;
                    const double length5 = 5.0 * X.length;
                    if (!(length5 > g4 && length5 < g6)) continue;
                    chain.push_back(BarChainEntry{x, SignedDistance(F, X.centre)});
                    m_marks[static_cast<size_t>(x)] |= kInChain;
                }
            }
            if (chain.size() == before) break;
            // One step can add several bars. Sorting just the new ones by absolute distance puts
            // the farthest last, and the walk goes on from there. Each step marks at least one
            // more bar or ends the pass, so the loop is finite.
            std::sort(chain.begin() + static_cast<std::ptrdiff_t>(before), chain.end(),
                      [](const BarChainEntry& a, const BarChainEntry& b) {
                          return std::fabs(a.distance) < std::fabs(b.distance);
                      });
            current = chain.back().block;
        }
    }

    // Cleared before the returns below, so that a later seed can use these bars again whether or
    // not an area comes out.
    for (const BarChainEntry& e : chain) m_marks[static_cast<size_t>(e.block)] &= static_cast<uint8_t>(~kInChain);
    std::stable_sort(chain.begin(), chain.end(),
                     [](const BarChainEntry& a, const BarChainEntry& b) { return a.distance < b.distance; });

    VLPoint_<int> q[4];
    F.GetSweptQuad(-1, q);
    VL_LineSegmentEnhanced T(q[0], q[1]), B(q[2], q[3]);
    VL_LineSegmentEnhanced A1, A2;
    // After the signed sort the front is the leftmost bar and the back the rightmost. Taking the
    // outer edge of each puts both bars inside the area; a chain of one bar uses its own two
    // sides.
    BuildBarSegment(blocks[static_cast<size_t>(chain.front().block)], A1, g - 90);
    BuildBarSegment(blocks[static_cast<size_t>(chain.back().block)], A2, g + 90);
    const VL_LineSegmentEnhanced axis(A1.GetMidPoint(), A2.GetMidPoint());
    onedruns::AlignCrossLinesToRun(F, T, B, A1, A2, axis);

    VLPoint_<int> c[4];
    if (!CalcLineIntersection(T, A1, c[0], W, H, 0.1f) || !CalcLineIntersection(T, A2, c[1], W, H, 0.1f) ||
        !CalcLineIntersection(B, A2, c[2], W, H, 0.1f) || !CalcLineIntersection(B, A1, c[3], W, H, 0.1f))
        return false;
    // Forces one turning sense. (0, 0), (100, 0), (100, 50) compares 0 >= 5000 and stays; with
    // (100, -50) as third corner it is 0 >= -5000, and the two edges change places.
    if (int64_t(c[2].x - c[1].x) * (c[1].y - c[0].y) >= int64_t(c[2].y - c[1].y) * (c[1].x - c[0].x)) {
        std::swap(c[0], c[3]);
        std::swap(c[1], c[2]);
    }

    VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
    area->formatContainer.locatedFormatGroup |= 32;
    area->SetCorners(c);
    area->barSideMarker = 1;
    area->localisationMode = 2;
    area->angle = area->GetAcrossAngle();
    // Set only once an area exists, so the bars of a chain whose lines did not intersect remain
    // seeds.
    for (const BarChainEntry& e : chain) m_marks[static_cast<size_t>(e.block)] |= kInSymbol;
    out->push_back(area);
    if (angle) *angle = area->angle;
    return true;
}

void QTXDataBarContourLocator::LocateAll(CodeAreaRefList* out) {
    if (!out || !m_roi) return;
    const size_t n = m_roi->m_dataBarBlocks.size();
    if (n > 0) {
        m_marks.assign(n, 0);
        for (size_t b = 0; b < n; ++b) {
            // Asked before each seed; on a stop the areas found so far stay in the list and are
            // still sorted.
            if (VLContourImgBase::IsNeedExiting(m_roi)) break;
            int angle = 0;
            if (!(m_marks[b] & kInSymbol)) Locate(out, static_cast<int>(b), &angle);
        }
    }
    SortQuadsByArea(*out);
}

void BuiltinLocateDataBarZones(CodeAreaRefList* out, QtxImgROI* region) {
    if (!region) return;
    QTXDataBarContourLocator locator(region);
    locator.LocateAll(out);
}

}  // namespace qtx
}  // namespace velorin
