// The contour classifier set: judges every contour of a binarized region once and files the
// accepted ones in the block list of their format family on the region.
#pragma once

#include "blocks/ConnBlockRecords.h"
#include "blocks/FamilyContourClassifiers.h"
#include "blocks/FinderShapeTests.h"
#include "blocks/Pdf417ContourClassifier.h"
#include "blocks/TextDetection.h"

namespace velorin {
namespace qtx {

class QTXContourClassifier : public VLObjectBase {
public:
    // Writes the region's tuning values and creates the text detection.
    explicit QTXContourClassifier(VLContourImg* image);
    ~QTXContourClassifier() override;

    // Once per binarized image; later calls return at once.
    void ClassifyContours();

    VLContourImg* m_contourImg;
    QTXTableContourClassifier m_tableClassifier;
    QTX1DContourClassifier m_oneDClassifier;
    QTXPdf417ContourClassifier m_pdf417Classifier;
    QTXAztecContourClassifier m_aztecClassifier;
    QTXQRContourClassifier m_qrClassifier;
    QTXDMContourClassifier m_dmClassifier;
    QTXMaxicodeContourClassifier m_maxiCodeClassifier;
    QTXDataBarContourClassifier m_dataBarClassifier;
    TextDetectionRef m_textDetection;

private:
    void ApplyCharacterSizeHints(int widestBlock);
};

// The stop test is consulted once per this many processed contours.
constexpr int kClassifierStopInterval = 1024;

}  // namespace qtx
}  // namespace velorin
