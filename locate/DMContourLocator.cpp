/*
 * Judges the contours already listed as DataMatrix candidates and keeps those whose quadrilateral
 * has two straight sides meeting at a corner. LocateDMBlocks filters by point count and box size,
 * then JudgeDMLShape scores the shape and leaves its verdict in the contour's kContourDataMatrixL
 * bit, which decides whether the block is kept. Side lengths, side states, depth and bounding box
 * are worked out only when a contour still lacks them, so the checks for unset values must come
 * before the values are used.
 */
#include "locate/DMContourLocator.h"

#include <algorithm>
#include <cmath>

namespace velorin {
namespace qtx {

namespace {

float Dist(const ContourCorner& a, const ContourCorner& b) {
    return std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y));
}

// Folding to half a turn makes a leg's direction independent of the end it is walked from: 10 and
// 190 degrees both give 10.
int DirectionMod180(const ContourCorner& a, const ContourCorner& b) {
    return VL_LineSegmentEnhanced(VLPoint_<int>(a.x, a.y), VLPoint_<int>(b.x, b.y)).GetDirectionAngle() % 180;
}

// A negative stored count means it is not known; the length of the point list then stands in, or 0
// for an index outside the list.
int ContourPointCount(const VLContourInfo& info, const std::vector<ContourPoints>& contours, int c) {
    if (info.pointCount >= 0) return info.pointCount;
    return c >= 0 && c < static_cast<int>(contours.size()) ? static_cast<int>(contours[c].size()) : 0;
}

}  // namespace

// QTXBarcodeZoneLocatorBase is a virtual base, so this most derived class has to initialise it
// itself.
QTXDMContourLocator::QTXDMContourLocator(VLContourImg* region)
    : QTXBarcodeZoneLocatorBase(region), QTXBarcodeZoneContourLocator(region) {}

std::vector<CodeConnBlock>& QTXDMContourLocator::LocateDMBlocks() {
    if (!m_region) return dmBlocks;
    std::vector<ContourPoints>& contours = m_region->GetContourSet(true);
    std::vector<VLContourInfo>& infos = m_region->GetContourInfos();
    // The classification's candidate list and its two bounds.
    const std::vector<int32_t>& candidates = m_region->m_dmBlockIndices;
    const int minPoints = m_region->m_minDMContourLength, minSize = m_region->m_minDMBlockSide;
    std::vector<CodeConnBlock> kept;
    for (int32_t c : candidates) {
        // The info and the points are read by the same number, so the index has to fit both
        // arrays.
        if (c < 0 || c >= static_cast<int>(infos.size()) || c >= static_cast<int>(contours.size())) continue;
        VLContourInfo& info = infos[c];
        if (ContourPointCount(info, contours, c) < minPoints) continue;
        if (minSize > 0) {
            // A width below 1 marks a box not computed yet; without this step the size test would
            // throw the contour out.
            if (info.boundingRect.width < 1) m_region->ComputeContourBoundingRect(c);
            if (info.boundingRect.height < minSize || info.boundingRect.width < minSize) continue;
        }
        CodeConnBlock record;
        record.length = record.width = record.angle = 0;
        record.longSidesFirst = true;
        record.isDarkOnLight = true;
        record.sideIndex = -1;
        if (JudgeDMLShape(info, c, record) == 0) info.typeFlags &= ~kContourDataMatrixL;
        if (info.typeFlags & kContourDataMatrixL) {
            record.contourIndex = c;
            kept.push_back(record);
        }
    }
    // Only this call's blocks are sorted, so largest-first holds within one call and not across
    // calls that append to the same dmBlocks. Equal point counts keep the candidate order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CodeConnBlock& a, const CodeConnBlock& b) { return a.pointCount > b.pointCount; });
    dmBlocks.insert(dmBlocks.end(), kept.begin(), kept.end());
    return dmBlocks;
}

int QTXDMContourLocator::JudgeDMLShape(VLContourInfo& info, int c, CodeConnBlock& record) {
    if (info.sideLengths[0] == -1.0f) info.ComputeSideLengths();
    std::vector<ContourPoints>& contours = m_region->GetContourSet(false);
    bool straight[4];
    int s = 0;
    for (int k = 0; k < 4; ++k) {
        // State 0 is a side not judged yet. Its depth must be known before the line is built,
        // because the parity of the depth is passed along.
        if (info.sideStates[k] == 0 && c >= 0 && c < static_cast<int>(contours.size())) {
            if (info.depth == -1) m_region->ComputeContourDepth(c);
            VLContourImgBase::BuildContourSideLine(contours[c], info, k, info.depth % 2 == 0);
        }
        straight[k] = info.sideStates[k] == 1;
        s += straight[k] ? 1 : 0;
    }
    int v = -1;
    // Side k joins corners k and k + 1, so straight sides k and k + 1 meet at corner k + 1. Two
    // opposite straight sides leave v at -1 and the score at 0.
    if (s == 2) {
        for (int k = 0; k < 4 && v < 0; ++k)
            if (straight[k] && straight[(k + 1) & 3]) v = (k + 1) & 3;
    } else if (s != 1 && s != 4) {
        // With three straight sides, the shorter of two very unequal opposite sides is discounted.
        // Lengths 100, 80, 30, 75 with sides 0, 1 and 2 straight: 100 - 30 exceeds 60, side 2
        // drops out and the vertex is corner 1.
        const float* len = info.sideLengths;
        int drop = -1;
        if (std::fabs(len[0] - len[2]) > 0.6f * std::max(len[0], len[2]))
            drop = len[0] > len[2] ? 2 : 0;
        else if (std::fabs(len[3] - len[1]) > 0.6f * std::max(len[3], len[1]))
            drop = len[3] > len[1] ? 1 : 3;
        if (drop >= 0 && straight[drop]) {
            bool st[4] = {straight[0], straight[1], straight[2], straight[3]};
            st[drop] = false;
            if (st[0] && st[3])
                v = 0;
            else if (st[0] && st[1])
                v = 1;
            else if (st[2] && st[3])
                v = 3;
            else if (st[1] && st[2])
                v = 2;
        }
    }
    int score = 0;
    if (v >= 0) {
        const ContourCorner& A = info.corners[v];
        const ContourCorner& B = info.corners[(v + 1) & 3];
        const ContourCorner& D = info.corners[(v + 2) & 3];
        const ContourCorner& C = info.corners[(v + 3) & 3];
        const float legs = Dist(A, B) + Dist(A, C);
        const float total = legs + Dist(B, D) + Dist(C, D);
        // A is the vertex and D the corner opposite; the two legs must make up at least 45 % of
        // the outline.
        if (total > 0.0f && legs / total >= 0.45f) {
            const int d = std::abs(DirectionMod180(A, B) - DirectionMod180(A, C));
            const int u = d <= 90 ? d : 180 - d;
            const int deviation = 90 - u;
            // A right angle scores 100. At 42 degrees off, the inner value is 62 and the score 81,
            // still accepted; at 43 degrees it is 61 and 80, which fails.
            score = static_cast<int>(50 + 0.5 * static_cast<int>(100 - 0.889 * deviation));
        }
    }
    if (score > 80) {
        info.typeFlags |= kContourDataMatrixL;
        for (int i = 0; i < 4; ++i) {
            const ContourCorner& q = info.corners[(v + 1 + i) & 3];
            record.corners[i] = VLPoint_<int>(q.x, q.y);
        }
        record.pointCount = ContourPointCount(info, contours, c);
    } else {
        info.typeFlags &= ~kContourDataMatrixL;
    }
    return score;
}

}  // namespace qtx
}  // namespace velorin
