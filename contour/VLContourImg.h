// Working state of one image or region being decoded: the images at each
// stage, contour lines, spatial indexes over lines, blocks and contours, the
// connected-block lists and the rotation applied by the text filter.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ContourLine.h"
#include "core/VLObject.h"
#include "contour/CodeConnBlock.h"
#include "contour/ContourIndexes.h"
#include "contour/LineSpatialIndex.h"
#include "contour/VLContourImgBase.h"

namespace velorin {

// Line ends at one contour point; -1 = none.
struct PointLineLink {
    int32_t arriving;  // the line that ends here
    int32_t leaving;   // the line that starts here
};

class VLContourImg : public VLContourImgBase {
public:
    VLContourImg();
    // References are shared (the lines included), vectors and values copied.
    VLContourImg(const VLContourImg& other);
    VLContourImg& operator=(const VLContourImg& other);
    ~VLContourImg() override;

    void Reset() override;
    // Also drops the rotation and the three indexes; lines, block lists and
    // flags stay.
    void ClearContours() override;
    // Frees every image, reference, list and block list; flags and values stay.
    virtual void ReleaseImages();
    // Between two binarization results of one region.
    virtual void ClearDerived();

    void ClearContourLines();
    VLRect* GetImageInfo() { return &m_roiRect; }

    // Replaces the binary image by a copy rotated by degrees on a canvas that
    // holds all of it; the old image and both transforms are kept, the
    // contours will be found again.
    void RotateImage(int degrees);
    void ResetBlocksAfterRotation();
    // Enters each listed contour (by its position in m_blockIndices) into
    // the 64-pixel cells it passes, once per cell. Runs once until reset.
    void BuildContourSpatialIndex();
    void InsertContourIntoSpatialIndex(int listPosition, const VLContourInfo& record,
                                       const VLRef<VLSpatialIndexOfContours>& index);

    int32_t m_colourModeMask;
    VLRef<VLVector<VL_ContourLine>> m_contourLines;
    VLRef<VLMatrix> m_sourceImage;
    VLRef<VLMatrix> m_originalBinaryImage;
    VLRef<VLMatrix> m_binaryImageCopy;
    bool m_binaryImageCopied;
    int32_t m_binarizationBlockSize;
    int32_t m_scale;
    int32_t m_threadCount;
    int64_t m_formatIds;
    int64_t m_formatIds2;
    VLRef<VLMatrix> m_rotationMatrix;
    VLRef<VLMatrix> m_inverseRotationMatrix;
    int32_t m_rotationAngle;
    int32_t m_reserved;
    VLRef<VLMatrix> m_grayImage;
    VLRef<VLMatrix> m_fullResolutionImage;
    VLRef<VLMatrix> m_parentImage;
    int32_t m_vacancyFillFlag;
    int32_t m_imageValue;
    VLRect m_roiRect;
    VLRef<VLSpatialIndexOfLines> m_lineIndex;
    VLRef<VLSpatialIndexOfPolygons> m_blockIndex;
    VLRef<VLSpatialIndexOfContours> m_contourIndex;
    VLRef<VLSpatialIndexOfPolygons> m_qrPatternIndex;  // finder-pattern centres; made by the QR locators
    std::vector<std::vector<PointLineLink>> m_pointLineLinks;
    std::vector<int32_t> m_intList1;
    std::vector<int32_t> m_blockIndices;
    std::vector<CodeConnBlock> m_oneDBlocks;
    std::vector<int32_t> m_unclassifiedBlocks;
    int32_t m_maxCharSize;
    int32_t m_minBlockArea;
    std::vector<CodeConnBlock> m_qrBlocks;
    bool m_contoursClassified;
    bool m_oneDBlocksJudged;
    int32_t m_minDMContourLength;
    int32_t m_minDMBlockSide;
    std::vector<CodeConnBlock> m_aztecBlocks;
    std::vector<int32_t> m_dmBlockIndices;
    int32_t m_minContourPoints;
    std::vector<CodeConnBlock> m_postalBlocks;
    std::vector<CodeConnBlock> m_dataBarBlocks;
    std::vector<CodeConnBlock> m_maxiCodeBlocks;
    bool m_contourIndexFilled;
    bool m_linesExtracted;

private:
    void CopyFields(const VLContourImg& other);
    void EmptyLists();
};

}  // namespace velorin
