/*
 * Copies, clears and rotates the working state of one image and enters its listed contours into a
 * grid of 64-pixel cells. The clearing methods differ in reach: ClearContourLines drops the lines
 * with their index, ClearDerived also the binary image, lists and flags, while ReleaseImages frees
 * images and lists but leaves the flags. RotateImage replaces the binary image and marks the
 * contours as not found, so GetContourSet has to run again. BuildContourSpatialIndex comes last,
 * since it reads m_blockIndices and the cells ComputeContourInfo collected.
 */
#include "contour/VLContourImg.h"

#include <algorithm>

#include "imaging/GeometricTransforms.h"

namespace velorin {

VLContourImg::VLContourImg()
    : m_colourModeMask(0),
      m_binaryImageCopied(false),
      m_binarizationBlockSize(0),
      m_scale(0),
      m_threadCount(0),
      m_formatIds(0),
      m_formatIds2(0),
      m_rotationAngle(0),
      m_reserved(0),
      m_vacancyFillFlag(0),
      m_imageValue(0),
      m_roiRect{0, 0, 0, 0},
      m_maxCharSize(0),
      m_minBlockArea(0),
      m_contoursClassified(false),
      m_oneDBlocksJudged(false),
      m_minDMContourLength(0),
      m_minDMBlockSide(0),
      m_minContourPoints(0),
      m_contourIndexFilled(false),
      m_linesExtracted(false) {
    VLContourImg::Reset();
}

VLContourImg::VLContourImg(const VLContourImg& other) : VLContourImgBase(other) { CopyFields(other); }

VLContourImg& VLContourImg::operator=(const VLContourImg& other) {
    if (this != &other) {
        VLContourImgBase::operator=(other);
        CopyFields(other);
    }
    return *this;
}

VLContourImg::~VLContourImg() {}

// Assigns each field this class declares. The copy constructor has no initializers for them, so a
// plain number added to the class but not here would be undefined in a copy-constructed object.
void VLContourImg::CopyFields(const VLContourImg& o) {
    m_colourModeMask = o.m_colourModeMask;
    m_contourLines = o.m_contourLines;
    m_sourceImage = o.m_sourceImage;
    m_originalBinaryImage = o.m_originalBinaryImage;
    m_binaryImageCopy = o.m_binaryImageCopy;
    m_binaryImageCopied = o.m_binaryImageCopied;
    m_binarizationBlockSize = o.m_binarizationBlockSize;
    m_scale = o.m_scale;
    m_threadCount = o.m_threadCount;
    m_formatIds = o.m_formatIds;
    m_formatIds2 = o.m_formatIds2;
    m_rotationMatrix = o.m_rotationMatrix;
    m_inverseRotationMatrix = o.m_inverseRotationMatrix;
    m_rotationAngle = o.m_rotationAngle;
    m_reserved = o.m_reserved;
    m_grayImage = o.m_grayImage;
    m_fullResolutionImage = o.m_fullResolutionImage;
    m_parentImage = o.m_parentImage;
    m_vacancyFillFlag = o.m_vacancyFillFlag;
    m_imageValue = o.m_imageValue;
    m_roiRect = o.m_roiRect;
    m_lineIndex = o.m_lineIndex;
    m_blockIndex = o.m_blockIndex;
    m_contourIndex = o.m_contourIndex;
    m_qrPatternIndex = o.m_qrPatternIndex;
    m_pointLineLinks = o.m_pointLineLinks;
    m_intList1 = o.m_intList1;
    m_blockIndices = o.m_blockIndices;
    m_oneDBlocks = o.m_oneDBlocks;
    m_unclassifiedBlocks = o.m_unclassifiedBlocks;
    m_maxCharSize = o.m_maxCharSize;
    m_minBlockArea = o.m_minBlockArea;
    m_qrBlocks = o.m_qrBlocks;
    m_contoursClassified = o.m_contoursClassified;
    m_oneDBlocksJudged = o.m_oneDBlocksJudged;
    m_minDMContourLength = o.m_minDMContourLength;
    m_minDMBlockSide = o.m_minDMBlockSide;
    m_aztecBlocks = o.m_aztecBlocks;
    m_dmBlockIndices = o.m_dmBlockIndices;
    m_minContourPoints = o.m_minContourPoints;
    m_postalBlocks = o.m_postalBlocks;
    m_dataBarBlocks = o.m_dataBarBlocks;
    m_maxiCodeBlocks = o.m_maxiCodeBlocks;
    m_contourIndexFilled = o.m_contourIndexFilled;
    m_linesExtracted = o.m_linesExtracted;
}

void VLContourImg::Reset() {
    // The base Reset calls the virtual ClearContours, which lands in the override below; that is
    // how m_qrPatternIndex gets dropped. The block lists and m_roiRect keep their contents.
    VLContourImgBase::Reset();
    m_scale = 1;
    m_rotationMatrix.Reset();
    m_contourIndex.Reset();
    m_threadCount = 1;
    m_rotationAngle = 0;
    m_binaryImageCopied = false;
    m_binarizationBlockSize = 0;
    m_reserved = 0;
    m_contourIndexFilled = false;
    m_contoursClassified = false;
    m_oneDBlocksJudged = false;
    m_minDMContourLength = 0;
    m_minDMBlockSide = 0;
    m_minContourPoints = 16;
    m_linesExtracted = false;
    m_sourceImage.Reset();
    m_contourLines.Reset();
    m_colourModeMask = -1;
    m_originalBinaryImage.Reset();
    m_binaryImageCopy.Reset();
    m_formatIds = 0;
    m_formatIds2 = 0;
    m_inverseRotationMatrix.Reset();
    m_grayImage.Reset();
    m_fullResolutionImage.Reset();
    m_parentImage.Reset();
    m_vacancyFillFlag = 0;
    m_imageValue = -1;
    m_lineIndex.Reset();
    m_blockIndex.Reset();
    m_maxCharSize = -1;
    m_minBlockArea = -1;
}

void VLContourImg::ClearContours() {
    VLContourImgBase::ClearContours();
    m_originalBinaryImage.Reset();
    m_rotationMatrix.Reset();
    m_inverseRotationMatrix.Reset();
    m_lineIndex.Reset();
    m_blockIndex.Reset();
    m_contourIndex.Reset();
    m_qrPatternIndex.Reset();
    m_rotationAngle = 0;
    m_binarizationBlockSize = 0;
}

void VLContourImg::EmptyLists() {
    m_intList1.clear();
    m_blockIndices.clear();
    m_oneDBlocks.clear();
    m_unclassifiedBlocks.clear();
    m_qrBlocks.clear();
    m_aztecBlocks.clear();
    m_dmBlockIndices.clear();
    m_postalBlocks.clear();
    m_dataBarBlocks.clear();
    m_maxiCodeBlocks.clear();
    std::vector<std::vector<PointLineLink>>().swap(m_pointLineLinks);
}

// m_parentImage keeps its reference and m_contoursFound its value. If that was true, GetContourSet
// afterwards makes a new empty set without searching, until the flag is lowered, as ClearContours
// does.
void VLContourImg::ReleaseImages() {
    m_sourceImage.Reset();
    m_binaryImage.Reset();
    m_originalBinaryImage.Reset();
    m_binaryImageCopy.Reset();
    m_contourSet.Reset();
    std::vector<VLContourInfo>().swap(m_contourInfos);
    m_rotationMatrix.Reset();
    m_inverseRotationMatrix.Reset();
    m_grayImage.Reset();
    m_fullResolutionImage.Reset();
    m_lineIndex.Reset();
    m_blockIndex.Reset();
    m_contourIndex.Reset();
    m_qrPatternIndex.Reset();
    m_contourLines.Reset();
    EmptyLists();
}

void VLContourImg::ClearDerived() {
    // Drops the binary image too, so the next binarization result has to be assigned after this
    // call.
    ClearContours();
    m_originalBinaryImage.Reset();
    m_rotationMatrix.Reset();
    m_inverseRotationMatrix.Reset();
    m_rotationAngle = 0;
    m_contoursClassified = false;
    m_oneDBlocksJudged = false;
    m_minDMContourLength = 0;
    m_minContourPoints = 16;
    m_contourIndexFilled = false;
    EmptyLists();
    m_contourLines.Reset();
    m_linesExtracted = false;
}

// The index goes with the lines because its cells hold line numbers, which would otherwise refer
// to a list that is gone.
void VLContourImg::ClearContourLines() {
    m_contourLines.Reset();
    m_linesExtracted = false;
    m_lineIndex.Reset();
}

void VLContourImg::RotateImage(int degrees) {
    // Recorded before the check, so the angle is set even when there is no image to turn.
    m_rotationAngle = degrees;
    if (!m_binaryImage || m_binaryImage->IsEmpty()) return;
    VLRef<VLMatrix> rotated(new VLMatrix());
    m_rotationMatrix = new VLMatrix();
    // Nearest neighbour keeps the image two-level; the border is light.
    velorin::RotateImage(m_binaryImage.Get(), rotated.Get(), 0, m_rotationMatrix.Get(), 0, 255,
                         static_cast<double>(static_cast<float>(degrees)), nullptr);
    InvertAffineToHomography(&m_inverseRotationMatrix, m_rotationMatrix.Get());
    m_contourIndex.Reset();
    m_lineIndex.Reset();
    m_blockIndex.Reset();
    m_originalBinaryImage = m_binaryImage;
    m_binaryImage = rotated;
    // Lowering both flags makes GetContourSet search the rotated image and GetContourInfos build
    // fresh records. The old points and records stay readable until then.
    m_contoursFound = false;
    m_contourInfosSized = false;
    if (m_contourSet) m_contourSet->m_hierarchy.clear();
    m_width = rotated->Cols();
    m_height = rotated->Rows();
}

void VLContourImg::ResetBlocksAfterRotation() {
    m_contoursClassified = false;
    m_blockIndices.clear();
    m_oneDBlocks.clear();
    m_qrBlocks.clear();
    m_aztecBlocks.clear();
    m_unclassifiedBlocks.clear();
    m_dmBlockIndices.clear();
    m_postalBlocks.clear();
    m_dataBarBlocks.clear();
    m_maxiCodeBlocks.clear();
    m_minDMBlockSide = 0;
    const int width = m_binaryImage ? m_binaryImage->Cols() : 0;
    // The quotient meets the floor at the switch, so there is no jump: widths 899 and 900 both
    // give 30, and 1500 gives 50. Without an image the width is 0, which gives 30.
    m_minDMContourLength = width < 900 ? 30 : width / 30;
    m_minContourPoints = 16;
}

void VLContourImg::BuildContourSpatialIndex() {
    if (m_contourIndexFilled) return;
    m_contourIndexFilled = true;
    // The 6 is the log2 of the cell side. It has to match the shift by 6 with which
    // ComputeContourInfoFromPoints fills blockCells, or contours would land in the wrong cells.
    if (!m_contourIndex) m_contourIndex = new VLSpatialIndexOfContours(m_height, m_width, 6);
    const std::vector<VLContourInfo>& infos = GetContourInfos();
    // What goes into a cell is the position p, not the contour number c: with m_blockIndices {7,
    // 3}, contour 3 is entered as 1. The entries therefore hold only as long as the list keeps its
    // order. A contour whose info was not computed has no cells and adds nothing.
    for (size_t p = 0; p < m_blockIndices.size(); ++p) {
        const int c = m_blockIndices[p];
        if (c < 0 || static_cast<size_t>(c) >= infos.size()) continue;
        InsertContourIntoSpatialIndex(static_cast<int>(p), infos[static_cast<size_t>(c)], m_contourIndex);
    }
}

// A contour that leaves a cell and returns has listed it twice in blockCells. Sorting a copy by
// column limits the search for a twin to the run of equal columns. For cells (2,1), (3,1), (2,1)
// one of the equal pair is marked and the other entered. A second call for the same contour would
// enter it again.
void VLContourImg::InsertContourIntoSpatialIndex(int listPosition, const VLContourInfo& record,
                                                 const VLRef<VLSpatialIndexOfContours>& index) {
    if (!index || index->IsInvalid()) return;
    struct CellEntry {
        int col;
        int row;
        bool duplicate;
    };
    std::vector<CellEntry> entries;
    entries.reserve(record.blockCells.size());
    for (const VLPoint_<int>& cell : record.blockCells) entries.push_back({cell.x, cell.y, false});
    std::sort(entries.begin(), entries.end(), [](const CellEntry& a, const CellEntry& b) { return a.col < b.col; });
    for (size_t j = 0; j < entries.size(); ++j)
        for (size_t k = j + 1; k < entries.size() && entries[k].col == entries[j].col; ++k)
            if (entries[k].row == entries[j].row) {
                entries[j].duplicate = true;
                break;
            }
    for (const CellEntry& e : entries) {
        if (e.duplicate || !index->IsInside(0, e.row, e.col)) continue;
        index->Cell(e.row, e.col).items.push_back(listPosition);
    }
}

}  // namespace velorin
