// Standardisers: turn a located code area into a small upright standard image holding the
// code plus a margin, with its corners (and further points) in that image and the 3x3
// transform from the source image into it.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "geometry/BarcodeFormatContainer.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

namespace velorin {
namespace qtx {

// Two caller point lists that follow every move of the image.
typedef std::vector<VLPoint_<float>> StandardPointList;

class All_StandardLization {
public:
    virtual ~All_StandardLization() = default;

    // Copy of the corner box grown by 32 x scale (clipped); corners and point lists moved in.
    void CropAroundCorners(const VLMatrix& image, const QTX_CodeArea& area, int scale, VLMatrix& out,
                           VLPoint_<int> corners[4], StandardPointList* pointLists) const;
    // Turns the code to run left to right, then crops (axis-aligned) or rectifies (oblique)
    // with a margin of 16 x scale.
    bool RotateUpright(const VLMatrix& image, int scale, const BarcodeFormatContainer& format,
                       VLPoint_<float> corners[4], VLMatrix& out, VLPoint_<float> outCorners[4],
                       StandardPointList* pointLists) const;
    // Perspective rectification of the quadrilateral onto the layout of the format's group
    // (2 PDF417, 4 DataMatrix, 8 QR; any other group takes the PDF417 layout) plus margin.
    bool RectifyByCorners(const VLMatrix& image, const VLPoint_<float> corners[4], int margin,
                          const BarcodeFormatContainer& format, VLMatrix& out, VLPoint_<float> outCorners[4],
                          std::vector<CodeAreaSideRecord>* patternRecords, VLMatrix* transform,
                          StandardPointList* pointLists) const;
    // CropAroundCorners, then RotateUpright with a PDF417 format record.
    bool CropAndRotateUpright(const VLMatrix& image, const QTX_CodeArea& area, int scale, VLMatrix& out,
                              VLPoint_<float> outCorners[4], StandardPointList* pointLists) const;

    // RotateUpright with a given angle in whole degrees (turned only above 0), no point lists.
    bool RotateByAngleUpright(const VLMatrix& image, int scale, const BarcodeFormatContainer& format, int angle,
                              VLPoint_<float> corners[4], VLMatrix& out, VLPoint_<float> outCorners[4]) const;
    // CropAroundCorners, then the fill-inner-space binarization of the crop.
    void CropAndBinarizeAroundCorners(const VLMatrix& image, const QTX_CodeArea& area, int scale, VLMatrix& grey,
                                      VLMatrix& binary, VLPoint_<int> corners[4]) const;
    // Moves the sides onto the code border found on the binary image (sides over 50 px whose
    // found line keeps its direction within 15 degrees); corners where adjacent sides cross.
    // False unless all four crossings exist inside the image.
    bool RefineCornersOnBinaryImage(const VLMatrix& binary, const VLPoint_<int> corners[4],
                                    VLPoint_<float> outCorners[4]) const;
    // Crop and binarize, refine the corners, then turn the grey crop upright by the area's angle.
    bool RefineCornersAndStandardize(const VLMatrix& image, const QTX_CodeArea& area, int scale, VLMatrix& out,
                                     VLPoint_<float> outCorners[4]) const;

private:
    bool TurnAndCut(const VLMatrix& image, int scale, const BarcodeFormatContainer& format, double angle, bool rotate,
                    VLPoint_<float> corners[4], VLMatrix& out, VLPoint_<float> outCorners[4],
                    StandardPointList* pointLists) const;
};

class QR_StandardLization : public All_StandardLization {
public:
    // Upright standard image of a QR or DataMatrix area, its corners there, and the transform
    // from full-resolution image coordinates into it; the centres of the area's valid finder
    // records are moved into the standard image.
    bool Standardize(const VLMatrix& image, QTX_CodeArea& area, int scale, VLMatrix& out,
                     VLPoint_<float> outCorners[4], VLRef<VLMatrix>& transform) const;
};

}  // namespace qtx
}  // namespace velorin
