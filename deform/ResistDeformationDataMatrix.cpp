#include "deform/ResistDeformationDataMatrix.h"

namespace velorin {
namespace qtx {

ResistDeformationDataMatrix::ResistDeformationDataMatrix(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                         const DeformationResistingModeEntry& entry,
                                                         VLContourImgBase* stop, float m, CImageParameters* params)
    : ResistDeformationByLines(image, area, scale, entry, stop, m, params) {
    for (int i = 0; i < 4; ++i) edgeFlags[i] = area.IsEdgeFound(i);
    if (!(m > 0) || !context.binaryImage) return;
    if (useBroadWarp || mode == kDrmBroadWarp) {
        edgeFoundFlags = edgeFlags;
        edgeCode = EdgeCodeOf(edgeFlags);
        squareOutput = false;
        referencePointCount = 4;
        for (int i = 0; i < 4; ++i) referencePoints[i] = corners[i];
        broadWarpResult = FitBroadWarp();
        return;
    }
    CreateLineInfos();
    if (NeedExit()) return;
    GroupLines();
    if (NeedExit()) return;
    TraceAllGroups();
    if (NeedExit()) return;
    LinkGroupEnds();
    if (NeedExit()) return;
    BuildModuleGrid();
}

ResistDeformationDataMatrix::~ResistDeformationDataMatrix() {}

void ResistDeformationDataMatrix::ResetLayout() {
    regionsDetected = gridLinesAssigned = false;
    for (int32_t& g : borderGroups) g = -1;
    regionCountX = regionCountY = regionModulesX = regionModulesY = symbolColumns = symbolRows = -1;
}

}  // namespace qtx
}  // namespace velorin
