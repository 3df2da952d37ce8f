// One cell per module at the crossings of the fitted column and row borders, the grey and binary
// pixels collected in it, and the fourteen features the module decisions compare.
#include <algorithm>
#include <cmath>

#include "dpm/DPMMeasures.h"
#include "dpm/DPMModuleSteps.h"
#include "geometry/LineIntersection.h"

namespace velorin {
namespace qtx {

namespace {

// Corners farther off than this many image sizes come from a broken grid; they are held there so
// that the edge walks stay bounded.
constexpr int kCornerReach = 2;

// A pixel outside the image counts as not dark, and the inside test must come first because it
// guards the direct matrix access. A dark pixel on the image edge therefore has a light neighbour
// and is counted in the cell's perimeter.
bool Dark(const VLMatrix& binary, int x, int y) {
    return binary.IsInside(x, y) && binary.Mat().at<uint8_t>(y, x) < 128;
}

// With nothing counted the previous value stays, so an empty half or ring keeps the mean the cell
// already held instead of dividing by zero.
float MeanOr(int sum, int count, float previous) {
    return count > 0 ? static_cast<float>(sum) / static_cast<float>(count) : previous;
}

// Box strictly inside the quadrilateral's four corners, where no point test is needed.
void InnerRectangle(const VLPoint_<int> q[4], int r[4]) {
    // Corners run top-left, top-right, bottom-right, bottom-left, and r becomes left, right, top,
    // bottom. Corners (10,10), (20,11), (21,20), (9,19) give 11, 19, 12, 18. A strongly skewed or
    // tiny cell can yield left > right; InRect then accepts nothing and each pixel takes the
    // slower point test.
    r[0] = std::max(q[0].x, q[3].x) + 1;
    r[1] = std::min(q[1].x, q[2].x) - 1;
    r[2] = std::max(q[0].y, q[1].y) + 1;
    r[3] = std::min(q[2].y, q[3].y) - 1;
}

bool InRect(const int r[4], int x, int y) { return x >= r[0] && x <= r[1] && y >= r[2] && y <= r[3]; }

VLPoint_<int> Half(const VLPoint_<int>& a, const VLPoint_<int>& b) { return VLPoint_<int>((a.x + b.x) / 2, (a.y + b.y) / 2); }

VLPoint_<int> MeanPosition(const std::vector<DPMCellPixel>& list, size_t first, size_t count) {
    // An empty range answers (0, 0), the value DiscAndRing reads as no centre. The caller must
    // keep first + count within the list.
    if (count == 0) return VLPoint_<int>(0, 0);
    double sx = 0.0, sy = 0.0;
    for (size_t k = first; k < first + count; ++k) {
        sx += list[k].x;
        sy += list[k].y;
    }
    return VLPoint_<int>(RoundHalfAway(sx / static_cast<double>(count)), RoundHalfAway(sy / static_cast<double>(count)));
}

// Means of the disc (d < (r/2)^2) and the ring ((r/2)^2 <= d < r^2) around c; (0, 0) is no centre.
void DiscAndRing(const VLMatrix& gray, const VLPoint_<int>& c, float r, float& disc, float& ring) {
    disc = ring = 0.0f;
    if (c.x == 0 && c.y == 0) return;
    // The box is clipped to the image here, so the loops below can read the matrix without a test
    // per pixel.
    const int x0 = std::max(0, RoundHalfAway(static_cast<float>(c.x) - r));
    const int x1 = std::min(gray.Cols() - 1, RoundHalfAway(static_cast<float>(c.x) + r));
    const int y0 = std::max(0, RoundHalfAway(static_cast<float>(c.y) - r));
    const int y1 = std::min(gray.Rows() - 1, RoundHalfAway(static_cast<float>(c.y) + r));
    // With r = 4 the squared limits are 4 and 16: a pixel 2 away (d = 4) already belongs to the
    // ring, and one 4 away (d = 16) belongs to neither.
    const float inner = (r / 2.0f) * (r / 2.0f), outer = r * r;
    int64_t ds = 0, rs = 0;
    int dn = 0, rn = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float d = static_cast<float>((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y));
            const int g = gray.Mat().at<uint8_t>(y, x);
            if (d < inner) {
                ds += g;
                ++dn;
            } else if (d < outer) {
                rs += g;
                ++rn;
            }
        }
    if (dn > 0) disc = static_cast<float>(ds) / static_cast<float>(dn);
    if (rn > 0) ring = static_cast<float>(rs) / static_cast<float>(rn);
}

// 3 x 3 block means of the square of half side a around c: outer blocks f pixels wide.
void BlockMeans(const VLMatrix& gray, const VLPoint_<int>& c, int a, float out[9]) {
    const int side = 2 * a + 1;
    // The outer blocks take the rounded third and the middle block takes what is left, so the
    // three always add up to the side. With a = 5 the side is 11 and the widths are 4, 3, 4; with
    // a = 3 the side is 7 and they are 2, 3, 2. The ends are exclusive.
    const int f = RoundHalfAway(static_cast<float>(side) / 3.0f);
    const int starts[3] = {0, f, side - f};
    const int ends[3] = {f, side - f, side};
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            int64_t sum = 0;
            int n = 0;
            for (int y = c.y - a + starts[by]; y < c.y - a + ends[by]; ++y)
                for (int x = c.x - a + starts[bx]; x < c.x - a + ends[bx]; ++x)
                    if (gray.IsInside(x, y)) {
                        sum += gray.Mat().at<uint8_t>(y, x);
                        ++n;
                    }
            // Blocks are stored row by row, so index 4 is the middle one that the similarity in
            // ComputeFeatures compares the others with. A block with no pixel in the image reports
            // 0.
            out[by * 3 + bx] = n > 0 ? static_cast<float>(sum) / static_cast<float>(n) : 0.0f;
        }
}

void AddHalf(DPMModuleCell& c, int which, int grey) {
    switch (which) {
        case 0: c.topSum += grey; ++c.topCount; break;
        case 1: c.rightSum += grey; ++c.rightCount; break;
        case 2: c.bottomSum += grey; ++c.bottomCount; break;
        default: c.leftSum += grey; ++c.leftCount; break;
    }
}

void AddQuadrant(DPMModuleCell& c, int q, int grey) {
    c.quadrantSums[q] += grey;
    ++c.quadrantCounts[q];
}

// Border walk of the cell's four edges: the pixels on the cell's outline.
void CollectBorder(DPMModuleCell& cell, const VLMatrix& gray, const VLMatrix& binary) {
    // Per edge: half of the first part, quadrant of the first part, then the same for the
    // second part, then the half that takes the whole edge (halves 0 top 1 right 2 bottom 3 left;
    // quadrants 0 top-left 1 top-right 2 bottom-left 3 bottom-right).
    static const int kTable[4][5] = {{3, 0, 1, 1, 0}, {0, 1, 2, 3, 1}, {1, 3, 3, 2, 2}, {2, 2, 0, 0, 3}};
    std::vector<VLPoint_<int>> points;
    for (int k = 0; k < 4; ++k) {
        points.clear();
        VL_LineSegmentEnhanced(cell.corners[k], cell.corners[(k + 1) & 3]).GetPixelPoints(points, 0, 1, -1);
        // Edge k ends at the corner where edge k + 1 starts, so the last point is dropped to keep
        // that corner from being counted twice.
        if (!points.empty()) points.pop_back();
        const size_t half = points.size() / 2;
        for (size_t i = 0; i < points.size(); ++i) {
            const VLPoint_<int>& p = points[i];
            if (!gray.IsInside(p.x, p.y)) continue;
            const int g = gray.Mat().at<uint8_t>(p.y, p.x);
            // A dark outline pixel goes into the perimeter without the neighbour test that
            // MeasureCell applies to interior pixels. It does not contribute to the dark centroid.
            if (Dark(binary, p.x, p.y)) {
                ++cell.perimeterCount;
                ++cell.darkCount;
            }
            cell.pixels.push_back({p.x, p.y, static_cast<uint8_t>(g)});
            ++cell.pixelCount;
            // Outline pixels belong to the ring and never to the core. Together with the split in
            // MeasureCell this keeps ringCount plus the number of core pixels equal to pixelCount.
            cell.ringSum += g;
            ++cell.ringCount;
            const int* row = kTable[k];
            // The middle point falls to the first part: of 10 points, indices 0 to 5 go to the
            // first and 6 to 9 to the second. On the top edge the first part feeds the left half
            // and the top-left quadrant, the second part the right half and the top-right
            // quadrant.
            if (i <= half) {
                AddHalf(cell, row[0], g);
                AddQuadrant(cell, row[1], g);
            } else {
                AddHalf(cell, row[2], g);
                AddQuadrant(cell, row[3], g);
            }
            // The whole edge also counts for its own side, so an outline pixel enters two halves
            // but only one quadrant, just as an interior pixel does.
            AddHalf(cell, row[4], g);
        }
    }
}

void MeasureCell(DPMModuleCell& cell, const VLMatrix& gray, const VLMatrix& binary, float u) {
    const VLPoint_<int>* c = cell.corners;
    // Core: the cell shrunk by a quarter of its size on each side.
    const int dx = std::max(1, RoundHalfAway(static_cast<float>(((c[1].x - c[0].x) + (c[2].x - c[3].x)) / 2) * 0.25f));
    const int dy = std::max(1, RoundHalfAway(static_cast<float>(((c[3].y - c[0].y) + (c[2].y - c[1].y)) / 2) * 0.25f));
    VL_LineSegmentEnhanced e[4];
    for (int k = 0; k < 4; ++k) e[k] = VL_LineSegmentEnhanced(c[k], c[(k + 1) & 3]);
    e[0].Shift(5, dy);
    e[2].Shift(4, dy);
    e[1].Shift(6, dx);
    e[3].Shift(7, dx);
    // Edge k starts at corner k and edge k - 1 ends there, so the crossing of those two shifted
    // edges is core corner k, in the same order as the cell's corners.
    for (int k = 0; k < 4; ++k) CalcLineIntersection(e[(k + 3) & 3], e[k], cell.core[k]);
    cell.upperHalf[0] = c[0];
    cell.upperHalf[1] = c[1];
    cell.upperHalf[2] = Half(c[1], c[2]);
    cell.upperHalf[3] = Half(c[0], c[3]);
    cell.leftHalf[0] = c[0];
    cell.leftHalf[1] = Half(c[0], c[1]);
    cell.leftHalf[2] = Half(c[3], c[2]);
    cell.leftHalf[3] = c[3];

    std::vector<int> box;
    DPMCodeAreaUnit::GetCornerBounds(c, 4, box);
    std::copy(box.begin(), box.end(), cell.box);
    const int64_t area = static_cast<int64_t>(box[1] - box[0]) * (box[3] - box[2]);
    // This only sizes the buffers. Corners may lie far outside the image, so a box as large as the
    // image or larger reserves nothing and the lists grow as pixels arrive.
    if (area > 0 && area < static_cast<int64_t>(gray.Cols()) * gray.Rows()) {
        cell.pixels.reserve(static_cast<size_t>(area + 10));
        cell.corePixels.reserve(static_cast<size_t>(area / 4 + 10));
    }

    // The outline goes in first. The scan below accepts interior pixels only, so the two passes
    // together cover the cell without overlap.
    CollectBorder(cell, gray, binary);

    const VL_Quad quad(c), core(cell.core), upper(cell.upperHalf), left(cell.leftHalf);
    int inner[4], coreInner[4];
    InnerRectangle(c, inner);
    InnerRectangle(cell.core, coreInner);
    double cx = 0.0, cy = 0.0;
    int centroidCount = 0;
    const int x0 = std::max(0, box[0]), x1 = std::min(gray.Cols() - 1, box[1]);
    const int y0 = std::max(0, box[2]), y1 = std::min(gray.Rows() - 1, box[3]);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const VLPoint_<int> p(x, y);
            // The rectangle test spares most cells the costly point test for their middle. Outside
            // it only result 4 is accepted, because the outline has been collected already.
            if (!InRect(inner, x, y) && quad.LocatePoint(p, 1) != 4) continue;
            const int g = gray.Mat().at<uint8_t>(y, x);
            cell.pixels.push_back({x, y, static_cast<uint8_t>(g)});
            ++cell.pixelCount;
            if (Dark(binary, x, y)) {
                ++cell.darkCount;
                // Four direct neighbours decide two things. A dark pixel with fewer than four dark
                // ones is on the perimeter; one with none is a lone speck, which still counts as
                // dark and as perimeter but is kept out of the centroid so that noise does not
                // pull it.
                const int n = Dark(binary, x, y - 1) + Dark(binary, x, y + 1) + Dark(binary, x - 1, y) +
                              Dark(binary, x + 1, y);
                if (n < 4) ++cell.perimeterCount;
                if (n > 0) {
                    cx += x;
                    cy += y;
                    ++centroidCount;
                }
            }
            if (InRect(coreInner, x, y) || core.LocatePoint(p, 0) == 4)
                cell.corePixels.push_back({x, y, static_cast<uint8_t>(g)});
            else {
                cell.ringSum += g;
                ++cell.ringCount;
            }
            // Any result but 5 counts as top, and likewise as left below, so each interior pixel
            // lands in exactly one of top or bottom, one of left or right, and the matching
            // quadrant.
            const bool top = upper.LocatePoint(p, 0) != 5;
            AddHalf(cell, top ? 0 : 2, g);
            if (left.LocatePoint(p, 0) != 5) {
                AddHalf(cell, 3, g);
                AddQuadrant(cell, top ? 0 : 2, g);
            } else {
                AddHalf(cell, 1, g);
                AddQuadrant(cell, top ? 1 : 3, g);
            }
        }
    // Without a contributing pixel the centroid keeps its initial value; ComputeFeatures takes (0,
    // 0) as having none.
    if (centroidCount > 0) {
        cell.darkCentroid[0] = static_cast<float>(cx / centroidCount);
        cell.darkCentroid[1] = static_cast<float>(cy / centroidCount);
    }
    auto byGrey = [](const DPMCellPixel& a, const DPMCellPixel& b) { return a.grey < b.grey; };
    // Both lists must be in ascending grey from here on: the two centres below and the contrast in
    // ComputeFeatures take the darkest pixels from the front and the brightest from the back. The
    // stable sort keeps the collection order among equal greys, so the chosen pixels are
    // repeatable.
    std::stable_sort(cell.pixels.begin(), cell.pixels.end(), byGrey);
    std::stable_sort(cell.corePixels.begin(), cell.corePixels.end(), byGrey);
    // The darkest 40 percent of the core, rounded down, place the dark centre: 48 core pixels use
    // the first 19. With fewer than 3 core pixels the count is 0 and the centre becomes (0, 0).
    cell.darkCentre = MeanPosition(cell.corePixels, 0, static_cast<size_t>(0.4 * static_cast<double>(cell.corePixels.size())));
    // The brightest 3 percent are taken from the whole cell, not only the core: 250 pixels use the
    // last 7. Below 34 pixels none are taken, so the bright disc and ring means both stay 0.
    const size_t bright = static_cast<size_t>(0.03 * static_cast<double>(cell.pixels.size()));
    cell.brightCentre = MeanPosition(cell.pixels, cell.pixels.size() - bright, bright);
    DiscAndRing(gray, cell.darkCentre, u, cell.darkDiscMean, cell.darkRingMean);
    cell.darkRingMinusDisc = cell.darkRingMean - cell.darkDiscMean;
    // The bright spot is measured with a smaller radius than the dark one: for u = 10 the dark
    // ring reaches 10 pixels out and the bright ring 6.
    DiscAndRing(gray, cell.brightCentre, 0.6f * u, cell.brightDiscMean, cell.brightRingMean);
    cell.brightDiscMinusRing = cell.brightDiscMean - cell.brightRingMean;
    BlockMeans(gray, cell.darkCentre, RoundHalfAway(u), cell.blockMeans);
    // An empty quadrant is marked with -1, a value no grey mean can take.
    for (int q = 0; q < 4; ++q)
        cell.quadrantMeans[q] = cell.quadrantCounts[q] > 0
                                    ? static_cast<float>(cell.quadrantSums[q]) / static_cast<float>(cell.quadrantCounts[q])
                                    : -1.0f;
}

VLPoint_<int> HeldCorner(const VLPoint_<int>& p, int reachX, int reachY) {
    // The limits lie two image sizes beyond either edge. For 640 columns reachX is 1280, so x is
    // held between -1280 and 1920, which is 640 + 1280.
    return VLPoint_<int>(std::max(-reachX, std::min(p.x, (kCornerReach + 1) * reachX / kCornerReach)),
                         std::max(-reachY, std::min(p.y, (kCornerReach + 1) * reachY / kCornerReach)));
}

}  // namespace

DPMModuleCell::DPMModuleCell() : features(kDPMFeatureCount) {
    for (VLPoint_<int>* list : {corners, core, upperHalf, leftHalf})
        for (int k = 0; k < 4; ++k) list[k] = VLPoint_<int>(0, 0);
    darkCentre = brightCentre = VLPoint_<int>(0, 0);
    for (int i = 0; i < kDPMFeatureCount; ++i) features[i].featureId = i;
}

void DPMModuleCell::ComputeFeatures() {
    // Values from an earlier call are cleared before the test below, so a cell without features
    // still carries numbered entries with default values. The method relies on the sums and the
    // sorted pixels that MeasureCell leaves behind.
    for (int i = 0; i < kDPMFeatureCount; ++i) {
        features[i] = DPMFeature();
        features[i].featureId = i;
    }
    if (!HasFeatures()) return;
    int64_t sum = 0;
    for (const DPMCellPixel& p : pixels) sum += p.grey;
    mean = static_cast<float>(sum) / static_cast<float>(pixelCount);
    // Contrast is the mean of the brightest 15 percent minus the mean of the darkest 15 percent:
    // 210 pixels use 31 from each end. At least one pixel is used, so the division below holds for
    // a tiny cell.
    const size_t n = std::max<size_t>(1, static_cast<size_t>(0.15 * static_cast<double>(pixels.size())));
    int64_t low = 0, high = 0;
    for (size_t k = 0; k < n && k < pixels.size(); ++k) {
        low += pixels[k].grey;
        high += pixels[pixels.size() - 1 - k].grey;
    }
    contrast = static_cast<float>(high - low) / static_cast<float>(n);
    int64_t coreSum = 0;
    for (const DPMCellPixel& p : corePixels) coreSum += p.grey;
    if (!corePixels.empty()) coreMean = static_cast<float>(coreSum) / static_cast<float>(corePixels.size());
    ringMean = MeanOr(ringSum, ringCount, ringMean);
    topMean = MeanOr(topSum, topCount, topMean);
    bottomMean = MeanOr(bottomSum, bottomCount, bottomMean);
    leftMean = MeanOr(leftSum, leftCount, leftMean);
    rightMean = MeanOr(rightSum, rightCount, rightMean);
    coreMinusRing = coreMean - ringMean;
    topMinusBottom = topMean - bottomMean;
    leftMinusRight = leftMean - rightMean;

    static const int kSideBlocks[4] = {1, 3, 5, 7};
    static const int kCornerBlocks[4] = {0, 2, 6, 8};
    // A block counts as similar unless it is at least 10 grey levels brighter than the middle one;
    // darker blocks count too. With a middle of 60, a block of 68 counts and one of 72 does not.
    // Sides weigh 1 and corners 0.5, so the range is 0 to 6, and 0 to 180 after the factor 30.
    similarity = 0.0f;
    for (int b : kSideBlocks)
        if (blockMeans[b] - blockMeans[4] < 10.0f) similarity += 1.0f;
    for (int b : kCornerBlocks)
        if (blockMeans[b] - blockMeans[4] < 10.0f) similarity += 0.5f;
    std::vector<float> outer;
    for (int b = 0; b < 9; ++b)
        if (b != 4) outer.push_back(blockMeans[b]);
    float outerMean = 0.0f, outerDeviation = 0.0f;
    ComputeMeanAndDeviation(outer, outerMean, outerDeviation);

    float roundness = 0.0f;
    // This is the perimeter as a percentage of the circumference of a circle with the same area. A
    // full 10 x 10 dark square has 36 perimeter pixels against 35.4, which gives about 102. Under
    // 6 dark pixels the ratio means little and stays 0.
    if (darkCount >= 6)
        roundness = static_cast<float>(perimeterCount * 100) /
                    static_cast<float>(2.0 * std::sqrt(static_cast<double>(darkCount) * 3.141592653));
    // The offset is the distance from the cell's middle to the dark centroid in hundredths of a
    // pixel. It stays -1 without a centroid, and ClassifyModuleByFeature turns that negative value
    // into a light decision.
    float offset = -1.0f;
    if (darkCentroid[0] != 0.0f || darkCentroid[1] != 0.0f) {
        const float mx = static_cast<float>(corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4.0f;
        const float my = static_cast<float>(corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4.0f;
        offset = 100.0f * std::hypot(darkCentroid[0] - mx, darkCentroid[1] - my);
    }
    // The position in this list is the featureId. The classifiers treat single numbers specially,
    // such as 0, 4, 6, 10 and 11 to 13, so reordering or inserting an entry would silently change
    // their decisions.
    const float values[kDPMFeatureCount] = {mean,
                                            contrast,
                                            coreMinusRing,
                                            topMinusBottom,
                                            leftMinusRight,
                                            darkRingMinusDisc,
                                            30.0f * similarity,
                                            2.0f * outerDeviation,
                                            quadrantMeans[0] - quadrantMeans[3],
                                            quadrantMeans[1] - quadrantMeans[2],
                                            brightDiscMinusRing,
                                            static_cast<float>(darkCount),
                                            roundness,
                                            offset};
    for (int i = 0; i < kDPMFeatureCount; ++i) features[i].value = values[i];
}

void MeasureModuleCells(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area, DPMCellGrid& grid) {
    // Cleared before any test, so after an early return the caller finds an empty grid and not the
    // cells of a previous area.
    grid.clear();
    if (!decoder.unit || decoder.gridLines.size() < 2 || !decoder.unit->grayImage || !decoder.unit->binaryImage) return;
    const VLMatrix& gray = *decoder.unit->grayImage;
    const VLMatrix& binary = *decoder.unit->binaryImage;
    if (gray.IsEmpty()) return;
    const std::vector<DPMGridLine>& columns = decoder.gridLines[0];
    const std::vector<DPMGridLine>& rows = decoder.gridLines[1];
    const float u = static_cast<float>(area.dotSizes[0] + area.dotSizes[1]) / 2.0f;
    const int reachX = kCornerReach * std::max(gray.Cols(), 1), reachY = kCornerReach * std::max(gray.Rows(), 1);
    grid.assign(rows.size(), std::vector<DPMModuleCell>(columns.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < columns.size(); ++j) {
            DPMModuleCell& cell = grid[i][j];
            const VL_LineSegmentEnhanced* colBorders[2] = {&columns[j].firstBorder, &columns[j].secondBorder};
            const VL_LineSegmentEnhanced* rowBorders[2] = {&rows[i].firstBorder, &rows[i].secondBorder};
            // The picks give the corners in the order top-left, top-right, bottom-right,
            // bottom-left, which InnerRectangle, the halves and the table in CollectBorder all
            // depend on.
            static const int kPick[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};  // (column border, row border)
            for (int k = 0; k < 4; ++k) {
                VLPoint_<int> p;
                const int r = VL_LineSegmentEnhanced::GetIntersection(*colBorders[kPick[k][0]], *rowBorders[kPick[k][1]], p);
                // On results 4 and 5 the corner keeps the (0, 0) set by the constructor.
                if (r != 4 && r != 5) cell.corners[k] = HeldCorner(p, reachX, reachY);
            }
            MeasureCell(cell, gray, binary, u);
        }
}

}  // namespace qtx
}  // namespace velorin
