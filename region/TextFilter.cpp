/*
 * Finds text-like blocks in a region's binary image and either paints them over with 255 or,
 * leaving the pixels alone, counts character-sized ones in the cells of the region's line index.
 * Both passes classify the contours before reading the block list, and both share one text
 * detection object. The painting pass may first turn the whole region to level slanted text, and
 * must then rebuild everything derived from the old pixels. Painted quads are added to the
 * region's text areas and, on request, to an intermediate result.
 */
#include "region/TextFilter.h"

#include <algorithm>
#include <cstring>

#include "contour/QuadWarp.h"
#include "imaging/GeometricTransforms.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"
#include "region/RunTimeParameter.h"

namespace velorin {
namespace qtx {

namespace {

constexpr size_t kMinBlocks = 256;
constexpr size_t kMinUnclassified = 128;
constexpr double kMinTextCoverage = 0.01;
constexpr uint32_t kFinderFlags = 0x8 | 0x1;  // QR finder pattern, Aztec bullseye centre
constexpr int kLineCellShift = 4;

VLTextDetectionModuleLoader& Loader() {
    VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
    loader.BindBuiltinFunctions();
    return loader;
}

// Gives -1 when the contour or its parent is out of range. The value returned is not itself
// checked against the hierarchy, so callers test it before indexing.
int Grandparent(const std::vector<ContourHierarchyRecord>& hierarchy, int c) {
    if (c < 0 || static_cast<size_t>(c) >= hierarchy.size()) return -1;
    const int parent = hierarchy[static_cast<size_t>(c)][kHierarchyParent];
    if (parent < 0 || static_cast<size_t>(parent) >= hierarchy.size()) return -1;
    return hierarchy[static_cast<size_t>(parent)][kHierarchyParent];
}

bool IsFinderContour(const std::vector<VLContourInfo>& records, int c) {
    return c >= 0 && static_cast<size_t>(c) < records.size() && (records[static_cast<size_t>(c)].typeFlags & kFinderFlags);
}

}  // namespace

// With nearHorizontal set, an angle of 30 returns 30 and 170 returns -10; otherwise the full angle
// is used, so 120 stays 120.
int TextLevellingRotation(int direction, int angle, int nearHorizontal) {
    if (direction != 2 && direction != 4) return 0;
    // Text angles run clockwise on screen, the region turns counter-clockwise: a turn by t leaves
    // the text at a - t, so near-horizontal text takes the shorter of a and a - 180.
    if (nearHorizontal) return angle < 91 ? angle : angle - 180;
    return angle;
}

// An empty zone list gives a record with a null results array and a count of 0. The contours and
// their point arrays are allocated here and hang on the returned record.
tagIntermediateResult* BuildTextZoneIntermediateResult(const std::vector<std::array<VLPoint_<int>, 4>>& zones,
                                                       int scale, const VLRect& regionRect,
                                                       const VLMatrix* rotation, const CRunTimeParameter* run,
                                                       int roiId) {
    tagIntermediateResult* record = NewIntermediateResult();
    ResetLocationInfo(record);
    record->dataType = IMRDT_CONTOUR;
    record->resultType = IRT_TEXT_ZONE;
    record->resultsCount = static_cast<int32_t>(zones.size());
    record->results = zones.empty() ? nullptr : new void*[zones.size()];
    for (size_t z = 0; z < zones.size(); ++z) {
        tagContour* contour = new tagContour;
        contour->pointsCount = 4;
        contour->points = new QTXPoint[4];
        for (int k = 0; k < 4; ++k) {
            int x = zones[z][static_cast<size_t>(k)].x, y = zones[z][static_cast<size_t>(k)].y;
            // Scaling comes before the shift because regionRect is added unscaled: x 10 at scale 2
            // in a region starting at 100 gives 120.
            if (scale != 1) {
                x *= scale;
                y *= scale;
            }
            contour->points[k].x = x + regionRect.x;
            contour->points[k].y = y + regionRect.y;
        }
        record->results[z] = contour;
    }
    // Stored row by row. Without a rotation of at least 2 x 3 this stays the identity; with one,
    // the last row is zeroed, so the final element is 1 for an unturned region and 0 for a turned
    // one.
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (rotation && rotation->Rows() >= 2 && rotation->Cols() >= 3) {
        const cv::Mat& m = rotation->Mat();
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                matrix[r * 3 + c] = m.depth() == CV_64F ? m.at<double>(r, c) : static_cast<double>(m.at<float>(r, c));
        matrix[6] = matrix[7] = matrix[8] = 0;
    }
    std::memcpy(record->rotationMatrix, matrix, sizeof(matrix));
    if (run) CopyRegionStages(record, *run);
    record->roiId = roiId;
    record->scaleDownRatio = scale;
    return record;
}

QTXTextFilter::QTXTextFilter(QtxImgROI* region)
    : m_unused(0), m_filtered(0), m_zonesMarked(0), m_region(region), m_classifier(region) {
    Loader().CreateTextDetection(&m_textDetection, region);
}

QTXTextFilter::~QTXTextFilter() { m_textDetection.Reset(); }

void QTXTextFilter::ResetTextDetectionState() {
    Loader().ResetTextDetection(m_textDetection);
    m_zonesMarked = 0;
}

// Each early return leaves the image unpainted: too few blocks, no character size, too little
// text, or no candidates or index left. Marks are then made per entry of m_blockIndices, and
// m_filtered is set only once the painting loop has run.
void QTXTextFilter::FilterTextAreas(int sensitivity) {
    QtxImgROI& region = *m_region;
    VLTextDetectionModuleLoader& loader = Loader();
    if (!region.m_binaryImage || region.m_binaryImage->IsEmpty()) return;
    QTXContourClassifier classifier(&region);
    classifier.ClassifyContours();
    if (region.m_blockIndices.size() < kMinBlocks || region.m_unclassifiedBlocks.size() < kMinUnclassified) return;

    loader.DetectText(m_textDetection);
    const int mode = loader.GetCharSizeMode(m_textDetection);
    if (mode == 0) return;
    const double W = loader.GetCharWidth(m_textDetection), H = loader.GetCharHeight(m_textDetection);
    // Mode 1 squares the width, 2 squares the height and 3 multiplies both. Any other value gives
    // area 0, which fails the coverage test below.
    const double charArea = mode == 1 ? W * W : (mode == 2 ? H * H : (mode == 3 ? W * H : 0.0));
    const std::vector<int32_t>* candidates = loader.GetCharCandidates(m_textDetection);
    const double imageArea = static_cast<double>(region.m_binaryImage->Cols()) * region.m_binaryImage->Rows();
    const double count = candidates ? static_cast<double>(candidates->size()) : 0.0;
    // Characters of 10 x 12 in a 1000 x 1000 image need 84 candidates, as 84 * 120 = 10080 reaches
    // one per cent.
    if (imageArea <= 0 || charArea * count / imageArea < kMinTextCoverage) return;

    VLRef<VLSpatialIndexOfContours> index;
    // One rect is pushed for each block, an empty one when its index is out of range, so the new
    // rects keep step with m_blockIndices.
    auto prepareLines = [&]() {
        std::vector<VLContourInfo>& records = region.GetContourInfos();
        std::vector<VLRect>* rects = nullptr;
        loader.GetCandidateRects(m_textDetection, &rects);
        if (rects)
            for (int32_t c : region.m_blockIndices)
                rects->push_back(c >= 0 && static_cast<size_t>(c) < records.size()
                                     ? records[static_cast<size_t>(c)].boundingRect
                                     : VLRect{0, 0, 0, 0});
    };
    // Uses the detection's own contour index, or else the region's, which is created on first
    // need. The region's index is filled before the orientation is estimated.
    auto prepareIndex = [&]() {
        index.Reset();
        loader.GetContourSpatialIndex(m_textDetection, &index);
        if (!index) {
            if (!region.m_contourIndex)
                region.m_contourIndex = new VLSpatialIndexOfContours(region.m_height, region.m_width, 6);
            index = region.m_contourIndex;
        }
        if (!region.m_contourIndexFilled) region.BuildContourSpatialIndex();
        loader.EstimateTextOrientation(m_textDetection, &region.GetContourInfos());
    };
    prepareLines();
    prepareIndex();

    bool rotated = false;
    const int direction = loader.GetTextDirection(m_textDetection);
    if (direction == 2 || direction == 4) {
        const int degrees = TextLevellingRotation(direction, loader.GetTextAngle(m_textDetection),
                                                  loader.GetNearHorizontal(m_textDetection));
        // Contours, detection state and rects all describe the old pixels after the turn. The
        // contours are classified again, and the detection is reset before new rects and sizes go
        // in.
        region.RotateImage(degrees);
        region.ResetBlocksAfterRotation();
        classifier.ClassifyContours();
        ResetTextDetectionState();
        prepareLines();
        loader.DetectText(m_textDetection);
        prepareIndex();
        rotated = true;
    }

    // Fetched again because the reset and second detection may have replaced the list behind the
    // earlier pointer.
    candidates = loader.GetCharCandidates(m_textDetection);
    if (!candidates || candidates->empty() || !index) return;

    const size_t n = region.m_blockIndices.size();
    std::vector<uint8_t> barMarks(n, 0), textMarks(n, 0);
    std::vector<VLContourInfo>& records = region.GetContourInfos();
    // At other sensitivities the bar marks stay zero, and no block is spared as a bar.
    if (sensitivity == 1) loader.ProtectBarSequences(m_textDetection, &records, &barMarks);
    loader.MarkTextLines(m_textDetection, &textMarks);
    loader.MarkLongStrokes(m_textDetection, &textMarks, loader.GetNearHorizontal(m_textDetection) == 0);

    VLMatrix* binary = region.m_binaryImage.Get();
    // The loop below paints into the binary image itself, so an unturned region first keeps a full
    // clone.
    if (!rotated) region.m_binaryImageCopy = VLMatrix::Clone(*binary);
    CImageParameters* params = region.GetTemplate();
    const bool keepZones = params && (params->GetIntermediateResultTypes() & IRT_TEXT_ZONE);
    std::vector<std::array<VLPoint_<int>, 4>> zones;
    if (keepZones) zones.reserve(n);

    const std::vector<ContourHierarchyRecord>& hierarchy = region.GetHierarchy();
    const int maxX = binary->Cols() - 1, maxY = binary->Rows() - 1;
    static const int kOutward[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (size_t i = 0; i < n; ++i) {
        if (!textMarks[i] || barMarks[i] == 1) continue;
        const int c = region.m_blockIndices[i];
        if (c < 0 || static_cast<size_t>(c) >= records.size()) continue;
        // A block is also spared when the contour two levels up is a finder, so the nested parts
        // of a finder pattern are not painted out of it.
        if (IsFinderContour(records, c) || IsFinderContour(records, Grandparent(hierarchy, c))) continue;
        VLContourInfo& record = records[static_cast<size_t>(c)];
        int xy[8];
        std::array<VLPoint_<int>, 4> corners;
        for (int k = 0; k < 4; ++k) {
            // Each corner moves one pixel diagonally outwards, so the painted quad reaches past
            // the block's edge, and is then held inside the image: a first corner at (0, 5) moves
            // to (-1, 4) and is clamped to (0, 4).
            const int x = std::min(std::max(record.corners[k].x + kOutward[k][0], 0), maxX);
            const int y = std::min(std::max(record.corners[k].y + kOutward[k][1], 0), maxY);
            xy[2 * k] = x;
            xy[2 * k + 1] = y;
            corners[static_cast<size_t>(k)] = VLPoint_<int>(x, y);
        }
        RasterizeQuad(binary, xy, nullptr, nullptr, 255);
        record.excluded = true;
        // Painting used the turned image's coordinates; the stored corners go back through the
        // inverse matrix to the unturned region.
        if (rotated && region.m_inverseRotationMatrix) {
            std::array<VLPoint_<int>, 4> mapped;
            TransformPointsAffine(corners.data(), mapped.data(), 4, region.m_inverseRotationMatrix.Get());
            corners = mapped;
        }
        region.m_textAreas.push_back(corners);
        if (keepZones) zones.push_back(corners);
    }
    m_filtered = 1;

    if (keepZones)
        SaveIntermediateResult(
            BuildTextZoneIntermediateResult(zones, region.m_scale, region.GetRect(),
                                            rotated ? region.m_rotationMatrix.Get() : nullptr,
                                            region.m_runTimeParameter.Get(), region.m_roiId),
            params, region.m_runTimeParameter.Get());
}

// The flag is set before the early returns, so a call that finds no size or no blocks counts as
// done too. A finder overwrites whatever its cells have counted so far, and blocks met after it
// count up from -100.
void QTXTextFilter::MarkTextZones() {
    if (m_zonesMarked) return;
    m_zonesMarked = 1;
    QtxImgROI& region = *m_region;
    VLTextDetectionModuleLoader& loader = Loader();
    QTXContourClassifier classifier(&region);
    classifier.ClassifyContours();
    loader.DetectText(m_textDetection);
    const int mode = loader.GetCharSizeMode(m_textDetection);
    if (mode == -1 || region.m_blockIndices.empty()) return;
    // The limits are twice the measured character: a width of 9 gives 18, so a block 17 wide
    // counts and one 18 wide does not.
    const int64_t cw = 2 * static_cast<int64_t>(loader.GetCharWidth(m_textDetection));
    const int64_t ch = 2 * static_cast<int64_t>(loader.GetCharHeight(m_textDetection));
    if (!region.m_lineIndex) region.m_lineIndex = new VLSpatialIndexOfLines(region.m_height, region.m_width, 4);
    VLSpatialIndexOfLines& index = *region.m_lineIndex;
    if (index.IsInvalid() || index.GetLevelCount() == 0) return;
    const int rows = index.GetLevelRows(0), cols = index.GetLevelCols(0);
    std::vector<VLContourInfo>& records = region.GetContourInfos();
    const std::vector<ContourHierarchyRecord>& hierarchy = region.GetHierarchy();
    for (int32_t c : region.m_blockIndices) {
        if (c < 0 || static_cast<size_t>(c) >= records.size()) continue;
        const VLContourInfo& r = records[static_cast<size_t>(c)];
        if (r.typeFlags & 0x8) {
            // Contour cells are 64 pixels, line cells 16: four by four line cells each.
            for (const VLPoint_<int>& cell : r.blockCells)
                for (int y = 4 * cell.y; y < std::min(rows, 4 * cell.y + 4); ++y)
                    for (int x = 4 * cell.x; x < std::min(cols, 4 * cell.x + 4); ++x)
                        if (y >= 0 && x >= 0) index.Cell(0, y, x).counter = kQRFinderTextCounter;
            continue;
        }
        const bool hasChild = static_cast<size_t>(c) < hierarchy.size() && hierarchy[static_cast<size_t>(c)][kHierarchyFirstChild] >= 0;
        // Blocks without a child contour or flag 0x20 are not counted. Parts nested two levels
        // inside a QR finder are left out as well, so they do not raise its negative cells.
        if (!hasChild || !(r.typeFlags & 0x20)) continue;
        const int gp = Grandparent(hierarchy, c);
        if (gp >= 0 && static_cast<size_t>(gp) < records.size() && (records[static_cast<size_t>(gp)].typeFlags & 0x8))
            continue;
        const VLRect& b = r.boundingRect;
        bool counts = false;
        if (mode == 1) counts = b.width > 0 && b.width < cw;
        else if (mode == 2) counts = b.height > 0 && b.height < ch;
        else if (mode == 3) counts = b.width > 0 && b.width < cw && b.height > 0 && b.height < ch;
        if (!counts) continue;
        // A block counts once, in the 16-pixel cell holding its centre: x 100 with width 20 gives
        // 110 >> 4 = 6.
        const int x = (b.x + b.width / 2) >> kLineCellShift, y = (b.y + b.height / 2) >> kLineCellShift;
        if (x >= 0 && y >= 0 && x < cols && y < rows) ++index.Cell(0, y, x).counter;
    }
}

// ---- the region's side ----

void QtxImgROI::FilterTextAreas(int sensitivity) {
    // The filter is created on first use, and an object of another type in the slot is replaced,
    // which makes the static_cast below valid.
    if (!dynamic_cast<QTXTextFilter*>(m_textFilter.Get())) m_textFilter = new QTXTextFilter(this);
    static_cast<QTXTextFilter*>(m_textFilter.Get())->FilterTextAreas(sensitivity);
}

}  // namespace qtx
}  // namespace velorin
