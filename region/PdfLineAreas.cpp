// Regions built from the vector lines of a PDF page: 1D areas assembled from the lines and
// decoded from the widths between them, without any image.
#include "decode/CodeAreaDecoder.h"
#include "decode/LineDecodeHooks.h"
#include "modules/QTXModuleLoader.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

void QtxImgROI::DecodePdfLineAreas() {
    if (!m_contourLines) m_contourLines = new VLVector<VL_ContourLine>();
    CImageParameters* params = m_imageParameters.Get();
    const int formats = params ? static_cast<int>(params->GetBarcodeFormatIds()) : 0;
    CodeAreaRefList areas;
    QTXModuleLoader::GetInstance().AssembleCodeAreasFromLines(this, &areas, formats, true);
    if (IsNeedExiting(this) || areas.empty()) return;
    const std::vector<VL_ContourLine>& segments = m_contourLines->Values();
    for (const VLRef<QTX_CodeArea>& area : areas) {
        if (!area) continue;
        CodeAreaDecoder decoder(this, false, params, "", "");
        VLRef<zxing::Result> result =
            DecodeAreaFromLineSegments(decoder, params, area->elementWidths, segments, area->memberList);
        if (!result) continue;
        // As every area the decode stage hands back: a confidence of at most 100.
        if (result->GetConfidence() > 100) result->SetConfidence(100);
        VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(VLRef<QTX_CodeArea>(), m_binarizationCount));
        unit->result = VLRef<VLObjectBase>(result.Get());
        m_codeAreaUnits.push_back(unit);
    }
}

}  // namespace qtx
}  // namespace velorin
