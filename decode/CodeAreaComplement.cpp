/*
 * Repairs damaged matrix areas on the unit's standard image, then copies the outcome to the
 * working area when that is a separate object. The repair works on the unit's own area first, so
 * the copy has to come after Run. Group values are compared whole, so an area with several group
 * bits is left alone.
 */
#include "decode/CodeAreaComplement.h"

#include "decode/DataMatrixAreaComplement.h"
#include "decode/QRAreaComplement.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

VL_BinaryImageProbeLine ProbeAlong(const VLMatrix* image, const VL_LineSegment& segment) {
    BinaryProbeLineParams p;
    p.image = image;
    p.start = segment.start;
    p.end = segment.end;
    return VL_BinaryImageProbeLine(p, 0);
}

void ComplementCodeArea(CodeAreaDecodeUnit& unit, QtxImgROI* region) {
    if (unit.iComplementMode != 2 || !unit.pStdImg) return;
    const int32_t group = unit.codeArea.formatContainer.locatedFormatGroup;
    QTX_CodeArea* work = unit.stdWork.pArea.Get();
    if (group == LFG_DATAMATRIX) {
        // The standard crop already gave the area's module size in standard-image pixels.
        DataMatrixAreaComplement complement(unit.pStdImg, &unit.codeArea, region, unit.codeArea.moduleSize);
        complement.Run();
        // The working area can be missing or be the unit's own area, where copying would be
        // pointless.
        if (!work || work == &unit.codeArea) return;
        work->SetCorners(unit.codeArea.corners);
        work->OnChanged();
        for (int i = 0; i < 4; ++i) work->edgeFoundFlags[i] = unit.codeArea.edgeFoundFlags[i];
        work->moduleCounts[0] = unit.codeArea.moduleCounts[0];
        work->moduleCounts[1] = unit.codeArea.moduleCounts[1];
    } else if (group == LFG_QR) {
        QRAreaComplement complement(unit.pStdImg, &unit.codeArea, region);
        complement.Run();
        if (!work || work == &unit.codeArea) return;
        // Only the measured values of the four records are copied; the other members of the
        // working records stay as they were.
        for (int i = 0; i < 4; ++i) {
            const CodeAreaSideRecord& from = unit.codeArea.cornerEvidence[i];
            CodeAreaSideRecord& to = work->cornerEvidence[i];
            to.moduleSize = from.moduleSize;
            to.centreX = from.centreX;
            to.centreY = from.centreY;
            to.score = from.score;
            to.patternConfidence = from.patternConfidence;
        }
    }
}

}  // namespace qtx
}  // namespace velorin
