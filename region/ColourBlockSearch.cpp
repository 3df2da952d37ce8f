// The colour-block search: its state, the seed loop with falling thresholds, the emission of
// grown areas as regions and the final merging and ordering of each group.
#include "region/ColourBlockSearch.h"

#include <algorithm>
#include <cmath>

#include "contour/QuadWarp.h"

namespace velorin {
namespace qtx {

// ------------------------------------------------------------------ settings and small types

RegionSearchSettings RegionSearchSettings::ForColourContrast(int blockExponent, int threadCount,
                                                             const std::vector<std::vector<int>>& triples) {
    RegionSearchSettings s;
    s.kind = kStatisticsRgb;
    s.blockExponent = blockExponent;
    s.threadCount = threadCount;
    s.colourTriples = triples;
    return s;
}

// Unlike the colour variant it carries size limits and sets hsvFlag, which the search passes to
// the index as acceptSinglePeak.
RegionSearchSettings RegionSearchSettings::ForHsvContrast(int blockExponent, int threadCount,
                                                          const std::vector<std::vector<int>>& triples,
                                                          const std::array<int32_t, 4>& sizeLimits) {
    RegionSearchSettings s;
    s.kind = kStatisticsHsv;
    s.blockExponent = blockExponent;
    s.threadCount = threadCount;
    s.colourTriples = triples;
    s.sizeLimits = sizeLimits;
    s.hsvFlag = 1;
    return s;
}

// The corners run clockwise from the top left; the bounds are stored as given, without ordering or
// clamping.
PixelRect PixelRect::FromBounds(int x0, int y0, int x1, int y1) {
    PixelRect r;
    r.c[0] = VLPoint_<int>(x0, y0);
    r.c[1] = VLPoint_<int>(x1, y0);
    r.c[2] = VLPoint_<int>(x1, y1);
    r.c[3] = VLPoint_<int>(x0, y1);
    return r;
}

// Finds the fullest bin and the share of all entries within two bins of it. Bins {2, 8, 4, 0, 1}
// give peak 2, which is counted from 1, a near sum of 14 out of 15 and a share of about 0.93. An
// empty histogram leaves share and peakCount at 0.
PeakShare GetPeakShare(const int* histogram, int binCount) {
    PeakShare p{0, 0, 0, 0.0f};
    int best = -1;
    for (int i = 0; i < binCount; ++i) {
        p.total += histogram[i];
        // With >= the longer run length wins among equal bins.
        if (histogram[i] >= best) {
            best = histogram[i];
            p.peak = i + 1;
        }
    }
    if (p.total <= 0 || p.peak == 0) return p;
    p.peakCount = histogram[p.peak - 1];
    int64_t near = 0;
    // peak is one above its index, so peak - 3 to peak + 1 is the index plus and minus two.
    for (int i = std::max(0, p.peak - 3); i <= std::min(binCount - 1, p.peak + 1); ++i) near += histogram[i];
    p.share = static_cast<float>(near) / static_cast<float>(p.total);
    return p;
}

// ------------------------------------------------------------------ state

ColourBlockSearchState::ColourBlockSearchState()
    : m_queueHead(0),
      m_colourIndex(0),
      m_regionCounter(0),
      m_cellSize(0),
      m_isBinary(0),
      m_isHsv(0),
      m_isRgb(0),
      m_isGrey(0),
      m_accurateBoundary(0),
      m_image(nullptr),
      m_floorThreshold(0),
      m_startThreshold(0),
      m_sizeLimits({{-1, INT_MAX, -1, INT_MAX}}),
      m_sideHues{0, 0, 0, 0} {}

// The floor is the lowest score FindLevelSeeds accepts, and the start value is where the seed loop
// begins before stepping down towards that floor. Both depend on the kind, so this must run before
// any seed is searched.
void ColourBlockSearchState::SetKind(int kind) {
    m_isBinary = kind == kStatisticsBinary;
    m_isGrey = kind == kStatisticsGrey;
    m_isRgb = kind == kStatisticsRgb;
    m_isHsv = kind == kStatisticsHsv;
    m_floorThreshold = m_isBinary ? 55 : 70;
    m_startThreshold = m_isBinary ? 80 : 90;
}

// The image is held as a plain pointer and must outlive the search. Without an index the cell size
// becomes 0.
void ColourBlockSearchState::Attach(const VLMatrix* image, const VLRef<VLSpatialIndexOfColors>& index) {
    m_image = image;
    m_index = index;
    m_cellSize = index ? index->GetCellSize() : 0;
}

// ------------------------------------------------------------------ emission

int ColourBlockSearchState::GetFillPercent(const CellBox& box) const {
    // The box is read cell by cell at level 0, so it must already be clipped to the grid. 64-bit
    // arithmetic keeps a large product from overflowing.
    const int64_t cells = int64_t(box.lastRow - box.firstRow + 1) * (box.lastCol - box.firstCol + 1);
    if (box.IsInverted() || cells <= 0) return 0;
    const uint8_t label = CurrentLabel();
    int64_t count = 0;
    for (int r = box.firstRow; r <= box.lastRow; ++r)
        for (int c = box.firstCol; c <= box.lastCol; ++c) count += Cell(0, r, c).colourLabel == label;
    return static_cast<int>(static_cast<float>(count) / static_cast<float>(cells) * 100.0f);
}

// Cuts sparse rows and columns off the box. From each side an edge moves past any line in which at
// most a quarter of the cells carry the current flag, and stops after a few dense lines in
// succession. At a width of 20 the limit is 5: row counts 3, 9, 2, 8, 9, 10 with tolerance 3 move
// the first row to index 3, so a lone dense row outside a gap goes too.
void ColourBlockSearchState::TrimRegionBox(CellBox& box) const {
    // Counts are taken over the original box throughout, so moving one edge does not change the
    // counts for the others.
    const CellBox start = box;
    const uint8_t flag = CurrentFlag();
    auto rowCount = [&](int r) {
        int n = 0;
        for (int c = start.firstCol; c <= start.lastCol; ++c) n += (Cell(0, r, c).colourFlags & flag) != 0;
        return n;
    };
    auto colCount = [&](int c) {
        int n = 0;
        for (int r = start.firstRow; r <= start.lastRow; ++r) n += (Cell(0, r, c).colourFlags & flag) != 0;
        return n;
    };
    int quarter = (start.lastCol + 1 - start.firstCol) >> 2;
    const int tolerance = (start.lastRow - start.firstRow) > 9 ? 3 : 2;
    int dense = 0;
    for (int r = start.firstRow; r <= start.lastRow; ++r) {
        if (rowCount(r) <= quarter) {
            box.firstRow = r + 1;
            dense = 0;
        } else if (++dense >= tolerance) {
            break;
        }
    }
    dense = 0;
    for (int r = start.lastRow; r >= start.firstRow; --r) {
        if (rowCount(r) <= quarter) {
            box.lastRow = r - 1;
            dense = 0;
        } else if (++dense >= tolerance) {
            break;
        }
    }
    // quarter now refers to the height, because the columns are judged next.
    quarter = (start.lastRow + 1 - start.firstRow) >> 2;
    dense = 0;
    for (int c = start.firstCol; c <= start.lastCol; ++c) {
        if (colCount(c) <= quarter) {
            box.firstCol = c + 1;
            dense = 0;
        } else if (++dense >= 2) {
            break;
        }
    }
    dense = 0;
    for (int c = start.lastCol; c >= start.firstCol; --c) {
        if (colCount(c) <= quarter) {
            box.lastCol = c - 1;
            dense = 0;
        } else if (++dense >= 2) {
            break;
        }
    }
    // If every line was sparse the edges have crossed, and the untrimmed box is used instead.
    if (box.IsInverted()) box = start;
}

// Derives a level from the colours of the grown blocks, leaving out bright outliers. For 20, 22,
// 24, 26, 28, 30, 32, 34, 90, 95 the 40 percent value is 28, so 90 and 95 go; of the remaining
// eight, entry 6 is 32 and the result 47. The 40 percent value itself always stays, so the list
// cannot run empty. Without colours the result is -1.
int ColourBlockSearchState::ComputeColourThreshold() const {
    if (m_colourList.empty()) return -1;
    std::vector<int32_t> v(m_colourList);
    std::sort(v.begin(), v.end());
    const int p40 = v[static_cast<size_t>(v.size() * 0.4)];
    while (!v.empty() && v.back() > p40 + 30) v.pop_back();
    return v[static_cast<size_t>(v.size() * 0.85)] + 15;
}

void ColourBlockSearchState::AppendRegion(std::vector<VLRef<VL_RegionOfInterest>>& group, const PixelRect& rect,
                                          int regionId) const {
    VLRef<VL_RegionOfInterest> region(new VL_RegionOfInterest());
    region->SetCorners(rect.c);
    region->regionLevel = regionId;
    group.push_back(region);
}

// Turns a box of level 0 cells into pixels. With cell size 8 and margin 8, columns 3 to 5 become x
// = 16 to 56, limited to the image.
void ColourBlockSearchState::EmitRegion(std::vector<VLRef<VL_RegionOfInterest>>& group, const CellBox& box,
                                        int margin) {
    if (box.IsInverted() || !m_image) return;
    const int s = m_cellSize;
    const int cols = m_image->Cols(), rows = m_image->Rows();
    PixelRect rect = PixelRect::FromBounds(std::max(0, s * box.firstCol - margin), std::max(0, s * box.firstRow - margin),
                                           std::min(cols - 1, margin + s * (box.lastCol + 1)),
                                           std::min(rows - 1, margin + s * (box.lastRow + 1)));
    // In accurate HSV mode the region can be dropped twice: here if the refinement fails, and
    // below if the size checks clear keep.
    if (m_isHsv && m_accurateBoundary && !RefineHsvBoundary(rect, &box, 1)) return;
    VLRef<VL_RegionOfInterest> region(new VL_RegionOfInterest());
    region->SetCorners(rect.c);
    region->regionLevel = ComputeColourThreshold();
    bool keep = true;
    if (m_isHsv && m_accurateBoundary) ApplyHsvSizeChecks(region, group, keep);
    if (keep) group.push_back(region);
}

void ColourBlockSearchState::EmitWholeImage(std::vector<VLRef<VL_RegionOfInterest>>& group) const {
    if (!m_image) return;
    // The level -1 is also what ComputeColourThreshold returns when it has no colours.
    AppendRegion(group, PixelRect::FromBounds(0, 0, m_image->Cols() - 1, m_image->Rows() - 1), -1);
}

// ------------------------------------------------------------------ the search

namespace {

struct SeedTables {
    std::vector<int8_t> best;
    std::vector<int32_t> positions;  // row, column per level
    explicit SeedTables(int levels) : best(static_cast<size_t>(levels), 0), positions(2 * static_cast<size_t>(levels), 0) {}
};

double RegionArea(const VL_RegionOfInterest& r) { return static_cast<double>(r.GetArea()); }

}  // namespace

// The smallest fill percentage for emitting an area in one piece. A binary box of 41 columns by 11
// rows compares 40 with 4 * 10 and needs 30; a less elongated one needs 60.
int ColourBlockSearchState::GetFillThreshold(const CellBox& box) const {
    if (!m_isBinary) return 50;
    return (box.lastCol - box.firstCol) >= 4 * (box.lastRow - box.firstRow) ? 30 : 60;
}

// Regions that together exceed 80 percent of the image are replaced by one region for the whole of
// it; overlaps count more than once in that sum. Otherwise the largest region comes first, and
// equal areas keep their order.
void FinishRegionGroups(ColourBlockSearchState& state, RegionOfInterestGroups& groups, const VLMatrix& image) {
    const double imageArea = static_cast<double>(image.Rows()) * image.Cols();
    for (auto& group : groups) {
        double sum = 0;
        for (const auto& r : group) sum += RegionArea(*r);
        if (sum > 0.8 * imageArea) {
            group.clear();
            state.EmitWholeImage(group);
        } else if (group.size() > 1) {
            std::stable_sort(group.begin(), group.end(),
                             [](const VLRef<VL_RegionOfInterest>& a, const VLRef<VL_RegionOfInterest>& b) {
                                 return RegionArea(*a) > RegionArea(*b);
                             });
        }
    }
}

// Repeats one cycle per area: find the best seed per level, choose one, grow it, then emit or
// split the result. Each cycle searches the seeds afresh, since the labels of the last area have
// taken cells away. False means no search took place; groups then hold the whole image, or are
// left as they were if the colour kind does not fit or the index is invalid.
bool PredetectRegionsByColourBlocks(ColourBlockSearchState& state, const VLMatrix& image,
                                    RegionOfInterestGroups& groups, const RegionSearchSettings& settings) {
    state.m_colourIndex = 0;
    state.m_image = &image;
    const int k = settings.blockExponent;
    const int64_t area = int64_t(image.Rows()) * image.Cols();
    // The area must exceed 128 x 128 pixels, or s x s if that is larger: a block exponent of 5
    // gives s = 128 and the fixed limit, 6 gives 256 x 256. A thread count of -1 also skips the
    // search.
    const int64_t s = int64_t(1) << (k + 2);
    if (image.IsEmpty() || area <= (s > 128 ? s * s : 16384) || settings.threadCount == -1) {
        groups.resize(1);
        state.EmitWholeImage(groups[0]);
        return false;
    }
    const bool colourKind = settings.kind == kStatisticsRgb || settings.kind == kStatisticsHsv;
    if (colourKind && image.Channels() == 1) return false;

    state.SetKind(settings.kind);
    state.m_sizeLimits = settings.sizeLimits;
    state.m_accurateBoundary = settings.accurateBoundary;
    state.m_colourTriples = settings.colourTriples;
    state.m_stop = settings.stop;
    state.m_stopArgument = settings.stopArgument;
    ColourBlockSettings indexSettings;
    indexSettings.colourMode = settings.kind;
    indexSettings.baseLog2 = k;
    indexSettings.scratchCount = settings.threadCount;
    indexSettings.reserved0 = settings.textureCheck;
    indexSettings.descriptors = settings.colourTriples;
    indexSettings.acceptSinglePeak = settings.hsvFlag;
    indexSettings.rejectSecondPeak = settings.accurateBoundary;
    VLRef<VLSpatialIndexOfColors> index(new VLSpatialIndexOfColors(image, indexSettings));
    if (index->IsInvalid()) return false;
    state.Attach(&image, index);
    // One group per colour descriptor; m_colourIndex walks through them in this order.
    groups.resize(static_cast<size_t>(index->GetDescriptorCount()));

    const int n = state.LevelCount();
    const int m = std::max(n - 5, 3);
    // topLevel is exclusive. A binary search starts on the fine levels: with 9 levels m is 4, so
    // levels 0 to 3 come first and 4 to 7 are held back.
    int topLevel = state.m_isBinary ? m : n - 1;
    int lowestLevel = state.m_isBinary ? 0 : (state.m_isHsv ? 1 : 0);
    int threshold = state.m_startThreshold;
    SeedTables seeds(n);
    const bool textureFlag = settings.textureCheck != 0;

    for (;;) {
        if (state.IsStopped()) break;
        state.FindLevelSeeds(seeds.best.data(), seeds.positions.data(), lowestLevel, topLevel, textureFlag);
        // Turns to the coarse levels if the fine ones gave neither a region nor a seed on levels 0
        // to 2. Since topLevel no longer equals m afterwards, the switch happens once and lasts
        // for the rest of the search.
        if (state.m_isBinary && topLevel == m && groups[static_cast<size_t>(state.m_colourIndex)].empty() &&
            seeds.best[0] == 0 && seeds.best[1] == 0 && seeds.best[2] == 0 && n - 1 > m) {
            lowestLevel = m;
            topLevel = n - 1;
            state.FindLevelSeeds(seeds.best.data(), seeds.positions.data(), lowestLevel, topLevel, textureFlag);
        }
        int seedLevel = -1;
        for (;;) {
            // Among the levels that reach the threshold the coarsest wins, even if a finer one
            // scores higher.
            for (int L = topLevel - 1; L >= lowestLevel; --L) {
                if (seeds.best[static_cast<size_t>(L)] >= threshold) {
                    seedLevel = L;
                    break;
                }
            }
            if (seedLevel >= 0 || threshold <= state.m_floorThreshold) break;
            // The lower threshold carries over to the following cycles, so strong areas are taken
            // before weak ones.
            threshold -= 2;
        }
        // At the floor without a seed this colour is exhausted; the search goes on with the next
        // one and ends after the last.
        if (seedLevel < 0) {
            if (state.m_colourIndex + 1 >= static_cast<int>(groups.size())) break;
            ++state.m_colourIndex;
            continue;
        }

        const int row = seeds.positions[2 * static_cast<size_t>(seedLevel)];
        const int col = seeds.positions[2 * static_cast<size_t>(seedLevel) + 1];
        state.m_colourList.clear();
        // Weaker seeds get more tolerant growth: a binary seed taken at 60 gives relax 20.
        const int relax = state.m_startThreshold - threshold;
        CellBox box = state.EmptyBox();
        state.ProcessCell(seedLevel, row, col, box, relax);
        state.DrainCellQueue(box, relax);
        const bool weak = seedLevel == 0 && (state.m_isRgb || state.m_isGrey);
        // An inverted box means nothing was labelled, so the same seed could come up again without
        // end.
        if (box.IsInverted()) break;
        // Small areas grown from a grey or RGB level 0 seed are dropped, but their cells keep the
        // label, so the same seed is not chosen again.
        if (weak && state.m_colourList.size() <= 3) continue;

        // Growth adds whole coarse blocks, which can reach past the grid; the trimming and filling
        // steps read cells directly and need the clipped box.
        box.lastRow = std::min(box.lastRow, state.LevelRows(0) - 1);
        box.lastCol = std::min(box.lastCol, state.LevelCols(0) - 1);
        if (state.m_accurateBoundary) {
            state.TrimRegionBox(box);
            // The second pass counts within the box the first one left, so lines that only seemed
            // dense through cells now cut off can go as well.
            state.TrimRegionBox(box);
        }
        const int fillThreshold = state.GetFillThreshold(box);
        ++state.m_regionCounter;
        int fill = state.GetFillPercent(box);
        const int64_t boxCells = int64_t(box.lastRow - box.firstRow + 1) * (box.lastCol - box.firstCol + 1);
        // For grey and colour kinds a box below 1/32 of the grid has its fill doubled, so 25
        // percent meets the limit of 50.
        if (!state.m_isBinary && boxCells < ((int64_t(state.LevelRows(0)) * state.LevelCols(0)) >> 5)) fill *= 2;
        auto& group = groups[static_cast<size_t>(state.m_colourIndex)];
        // A sparse box probably spans separate parts and is split. A full one is emitted with a
        // margin of one cell, or with none when the boundary was trimmed.
        if (fill < fillThreshold)
            state.SplitSparseRegion(box, fillThreshold, group);
        else
            state.EmitRegion(group, box, state.m_accurateBoundary ? 0 : state.m_cellSize);
    }

    if (state.m_isBinary) {
        state.m_colourIndex = 0;
        state.MergeBinaryRegions(groups[0]);
    } else if (!state.m_isHsv) {
        // The merge distance in pixels is a sixteenth of the shorter grid side: 100 cells of size
        // 8 give 6 * 8 = 48. HSV groups are not merged.
        const int d = (std::min(state.LevelRows(0), state.LevelCols(0)) >> 4) * state.m_cellSize;
        state.MergeColourRegions(groups, d);
    }
    // Comes after merging, so that the area sum and the order reflect the final regions.
    FinishRegionGroups(state, groups, image);
    return true;
}

}  // namespace qtx
}  // namespace velorin
