/*
 * Grows a given group of bar blocks into a zone, fits an area to it and appends that area to the
 * caller's list. LocatePostalCode drives the rest: it takes the block index from the region,
 * building it when absent, and the bar-end index from this locator, has the zone assembled and
 * fitted, then collects the free blocks inside the fitted area. The used array, one byte per block
 * id, ties the steps together. Zone blocks must be marked consumed before the collecting step, or
 * they would enter the group a second time.
 */
#include "postal/PostalCodeContourLocator.h"

#include <algorithm>

#include "contour/ContourIndexes.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

namespace {

// Log2 of the cell side handed to the indexes built here: 4 gives cells of 16 pixels.
constexpr int kBlockIndexLog2 = 4;
// Zone blocks plus collected bar-like blocks must stay below this: 79 pass, 80 are refused.
constexpr size_t kMaxBlocks = 80;
// A collected block counts as a bar only when it crosses the code like the zone's bars.
constexpr int kBarAngleTolerance = 15;

VLRef<VLSpatialIndexOfPolygons> NewBlockIndex(const VLContourImg& region) {
    return VLRef<VLSpatialIndexOfPolygons>(
        new VLSpatialIndexOfPolygons(region.m_binaryImage->Rows(), region.m_binaryImage->Cols(), kBlockIndexLog2));
}

// Blocks from `from` on whose direction across the bar lies within the tolerance of the code
// axis (degrees, either way round).
size_t CountBarsAlongAxis(const VLContourImg& region, const std::vector<int32_t>& ids, size_t from, int axis) {
    size_t n = 0;
    for (size_t i = from; i < ids.size(); ++i) {
        const CodeConnBlock* b = QTXBarcodeZoneLocatorBase::GetBlock(region, ids[i]);
        if (!b) continue;
        // Folds the difference into 0..179, where d and 180 - d mean the same tilt: angle 178
        // against axis 3 gives 175, then min(175, 5) = 5, so the block counts.
        const int d = std::abs((b->angle - axis) % 180 + 180) % 180;
        if (std::min(d, 180 - d) <= kBarAngleTolerance) ++n;
    }
    return n;
}

}  // namespace

// Both bar ends go into one index through two insertions, so a bar can be found from either end.
// The result is null while the region has no image. The locator keeps the reference and the caller
// gets a plain pointer; once built, the index is not refreshed here.
VLSpatialIndexOfPolygons* QTXPostalCodeContourLocator::GetBarEndIndex() {
    if (!m_barEndIndex && m_region && m_region->m_binaryImage) {
        m_barEndIndex = NewBlockIndex(*m_region);
        const std::vector<VLContourInfo>& infos = m_region->GetContourInfos();
        InsertBlocksToSpatialIndex(*m_barEndIndex, m_region->m_oneDBlocks, infos, 2, &m_region->m_postalBlocks);
        InsertBlocksToSpatialIndex(*m_barEndIndex, m_region->m_oneDBlocks, infos, 3, &m_region->m_postalBlocks);
    }
    return m_barEndIndex.Get();
}

void QTXPostalCodeContourLocator::CollectBlocksInsideArea(const QTX_CodeArea& area, ContourBlockZone& group,
                                                          uint8_t* used) {
    VLSpatialIndexOfPolygons* index = m_region ? m_region->m_blockIndex.Get() : nullptr;
    if (!index || index->IsInvalid() || !used) return;
    // The two edges are opposite sides, so their sum is about twice the length and the shift by 4
    // leaves an eighth: 320 + 320 = 640 gives 40 pixels.
    const int d = RoundHalfAway(area.edges[0].GetLength() + area.edges[2].GetLength()) >> 4;
    VLPoint_<int> grown[4];
    ExpandQuadCorners(area.corners, d, grown);
    const VL_Quad quad(grown);
    std::vector<VLPoint_<int>> cells;
    // Walks the quad in index cells rather than pixels. The grown quad can reach past the image,
    // hence the IsInside test on each cell.
    quad.GetInnerPixels(cells, 0, index->GetBaseLog2(), -1, -1);
    for (const VLPoint_<int>& cell : cells) {
        if (!index->IsInside(0, cell.y, cell.x)) continue;
        for (int id : index->Cell(0, cell.y, cell.x).items) {
            const CodeConnBlock* b = GetBlock(*m_region, id);
            // Marking an accepted block at once, together with this test, stops a block listed in
            // several cells from being appended twice.
            if (!b || (used[id] & kBlockConsumed)) continue;
            bool inside = true;
            for (const VLPoint_<int>& c : b->corners) inside = inside && quad.LocatePoint(c, 1) != 5;
            if (!inside) continue;
            used[id] |= kBlockConsumed;
            group.blocks.push_back(id);
        }
    }
}

bool QTXPostalCodeContourLocator::LocatePostalCode(std::vector<VLRef<QTXCodeAreaUnit>>& out, int binarizationCount,
                                                   ContourBlockZone& group, bool statisticsMode, uint8_t* used,
                                                   bool keepUsedOnFailure, bool* tooLarge) {
    if (group.blocks.empty() || !used || !m_region || !m_region->m_binaryImage) return false;
    const std::vector<VLContourInfo>& infos = m_region->GetContourInfos();
    std::vector<ZoneSearchEntry> entries(3);
    if (!m_region->m_blockIndex) {
        m_region->m_blockIndex = NewBlockIndex(*m_region);
        InsertBlocksToSpatialIndex(*m_region->m_blockIndex, m_region->m_oneDBlocks, infos, 1, &m_region->m_postalBlocks);
    }
    entries[0].anchorType = 0;
    entries[0].index = m_region->m_blockIndex;
    entries[1].anchorType = 1;
    entries[2].anchorType = 2;
    entries[1].index = entries[2].index = VLRef<VLSpatialIndexOfPolygons>(GetBarEndIndex());

    // Copied because group.blocks is rewritten below, while the original ids are still needed to
    // clear or reject the incoming blocks.
    const std::vector<int32_t> incoming = group.blocks;
    int longest = -1;
    for (int id : incoming) {
        const CodeConnBlock* b = GetBlock(*m_region, id);
        if (!b) return false;
        const float length = static_cast<float>(b->length), width = static_cast<float>(b->width);
        // The first block sets the limits, so values left in the group from earlier use cannot
        // widen them.
        if (longest < 0) {
            group.maxBarLength = group.minBarLength = length;
            group.barWidthHint = width;
        }
        group.maxBarLength = std::max(group.maxBarLength, length);
        group.minBarLength = std::min(group.minBarLength, length);
        group.barWidthHint = std::max(group.barWidthHint, width);
        if (longest < 0 || b->length > GetBlock(*m_region, longest)->length) longest = id;
    }
    // Outside statistics mode, growth restarts from the longest bar alone, the first one on a tie.
    // The other incoming blocks get flag 0, so the zone search can pick them up again on its own
    // terms. Statistics mode keeps the whole group as the start.
    if (!statisticsMode) {
        for (int id : incoming) used[id] = 0;
        group.blocks.assign(1, longest);
        used[longest] |= kBlockInZone;
    }
    AssembleZoneFromBlocks(m_region, group.blocks[0], group, entries, true, used);

    VLRef<QTX_CodeArea> area(new QTX_CodeArea(m_region->m_binaryImage->Cols(), m_region->m_binaryImage->Rows()));
    if (FitAreaToBlocks(*area, group)) {
        for (int id : group.blocks) used[id] |= kBlockConsumed;
        // Taken before collecting, so it marks where the collected blocks begin. Zone blocks count
        // in full, collected ones only by angle: a zone of 70 with 10 collected bars reaches 80
        // and is refused.
        const size_t zoneSize = group.blocks.size();
        CollectBlocksInsideArea(*area, group, used);
        // Noise specks inside a code are collected too; only blocks lying like bars make a code
        // too large, or 30 specks would reject a 62-bar code.
        if (zoneSize + CountBarsAlongAxis(*m_region, group.blocks, zoneSize, area->angle) >= kMaxBlocks) {
            // This exit skips the flag handling at the end: zone and collected blocks stay
            // consumed whatever keepUsedOnFailure says.
            if (tooLarge) *tooLarge = true;
            return false;
        }
        area->locationState = 1;
        area->localisationMode = statisticsMode ? 4 : 2;
        area->formatContainer.locatedFormatGroup = kPostalGroup;
        out.push_back(VLRef<QTXCodeAreaUnit>(new QTXCodeAreaUnit(area, binarizationCount)));
        return true;
    }
    if (keepUsedOnFailure) {
        for (int id : group.blocks) used[id] = kBlockConsumed;
    } else {
        // Release first, reject second: an incoming block can also be in the zone, and the reverse
        // order would wipe its rejection.
        for (int id : group.blocks) used[id] = 0;
        for (int id : incoming) used[id] = kBlockConsumed;
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
