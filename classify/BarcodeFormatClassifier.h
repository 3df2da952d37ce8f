// Narrowing the format families of a located quadrilateral: a shape test, then
// one classifier per family, each writing its verdict into the area.
#pragma once

#include <cstdint>

#include "core/VLObject.h"
#include "geometry/BarcodeFormatContainer.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class QtxImgROI;

// Base of the per-family classifiers. A classifier works on a private copy of
// the area and writes only into the area handed to ApplyVerdict.
class SingleFormatClassifier : public VLObjectBase {
public:
    SingleFormatClassifier(QtxImgROI* region, const QTX_CodeArea* area, CImageParameters* imageParameters);
    ~SingleFormatClassifier() override = default;

    virtual void ComputeFeatures() = 0;
    // True when the area may still hold the family.
    virtual bool ApplyVerdict(QTX_CodeArea& target) = 0;
    // Runs after the verdict; no family needs it yet.
    virtual void AfterVerdict() = 0;

    const VLMatrix* GetBinaryImage() const { return binaryImage; }
    const QTX_CodeArea& GetArea() const { return area; }

protected:
    QtxImgROI* region;
    const VLMatrix* binaryImage;  // the region's override image when it holds one
    QTX_CodeArea area;
    CImageParameters* imageParameters;  // may be null
};

// Family bit (1, 2, 4, 8, 16 or 32) -> new classifier, or null for a family
// the engine has no classifier for. The DataMatrix classifier writes its
// verdict into the area while it computes its features.
SingleFormatClassifier* CreateSingleFormatClassifier(int32_t family, QtxImgROI* region, QTX_CodeArea* area,
                                                     CImageParameters* imageParameters);

// True when the pixels of the seed's value around the seed form a thin cluster
// (a line at most a couple of pixels wide) over three rings of neighbours.
bool IsThinPixelCluster(const VLMatrix& image, const VLPoint_<int>& seed);

class BarcodeFormatClassifier : public VLObjectBase {
public:
    // Family order of the classification loop and of `classifiers`.
    static constexpr int kFamilyCount = 6;
    static const int32_t kFamilyOrder[kFamilyCount];

    BarcodeFormatClassifier(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* imageParameters);
    ~BarcodeFormatClassifier() override = default;

    // Narrows the area's group in place; only requested.locatedFormatGroup is
    // read. A quadrilateral that cannot be a code gets group 0.
    void Classify(const BarcodeFormatContainer& requested);

    // The family's classifier of the last Classify (null when it did not run).
    SingleFormatClassifier* GetClassifier(int32_t family) const;

private:
    QtxImgROI* region;
    const VLMatrix* binaryImage;
    QTX_CodeArea* codeArea;
    CImageParameters* imageParameters;
    VLRef<SingleFormatClassifier> classifiers[kFamilyCount];
};

}  // namespace qtx
}  // namespace velorin
