/*
 * Fits one warped symbol area entirely while the object is being constructed. One road makes a
 * single border fit from the four corners; the other turns contour segments into line groups,
 * traces and links them and ends in a module grid. The steps of the second road share lineInfos
 * and groups and build on one another, so their order is fixed, and a stop request between them
 * ends the work with the grid unbuilt.
 */
#include "deform/ResistDeformationDataMatrix.h"

#include <cstdlib>

namespace velorin {
namespace qtx {

ResistDeformationDataMatrix::ResistDeformationDataMatrix(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                                         const DeformationResistingModeEntry& entry,
                                                         VLContourImgBase* stop, float m, CImageParameters* params)
    : ResistDeformationByLines(image, area, scale, entry, stop, m, params) {
    for (int i = 0; i < 4; ++i) edgeFlags[i] = area.IsEdgeFound(i);
    // The negated comparison also turns away a NaN module size.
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

void ResistDeformationDataMatrix::GroupLines() {
    const float m = context.moduleSize;
    const int count = lineInfos ? lineInfos->Length() : 0;
    // Passes 0 and 1, the layout steps, then passes 2 to 5 with longer joins.
    for (int pass = 0; pass < 6; ++pass) {
        // With a module of 8 pixels the six passes reach 8, 8, 16, 16, 24 and 24 pixels. The
        // tolerance alternates between 5 and 10 degrees, so each reach is tried strictly first.
        const int distance = RoundHalfAway(static_cast<float>(pass / 2 + 1) * m);
        const int tolerance = pass % 2 == 0 ? 5 : 10;
        if (NeedExit()) return;
        if (pass == 0) {
            for (int i = 0; i < count; ++i) {
                LineInfo& info = (*lineInfos)[static_cast<size_t>(i)];
                if (info.usable && info.groupId == -1 && info.line) {
                    const int id = static_cast<int>(groups.size());
                    groups.emplace_back(&context, id, i);
                    info.groupId = id;
                    while (groups[static_cast<size_t>(id)].JoinAtHead(distance, tolerance)) {
                    }
                    while (groups[static_cast<size_t>(id)].JoinAtTail(distance, tolerance)) {
                    }
                }
                if (i % 10 == 0 && NeedExit()) return;
            }
            // Set once pass 0 has seeded the groups, so that the later passes test their joins
            // against this field.
            context.orientationField = orientationField.get();
            orientationField->BuildFromSegments(false, VL_Quad());
            continue;
        }
        rootGroupCount = 0;
        for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
            if (i % 10 == 0 && NeedExit()) return;
            // A group whose id is not its own index has been merged into another and must not grow
            // by itself.
            if (groups[static_cast<size_t>(i)].id != i) continue;
            while (groups[static_cast<size_t>(i)].JoinAtHead(distance, tolerance)) {
            }
            while (groups[static_cast<size_t>(i)].JoinAtTail(distance, tolerance)) {
            }
            ++rootGroupCount;
        }
        orientationField->Reweight();
        if (pass == 1) {
            ResetLayout();
            if (!NeedExit()) DetectRegions();
            if (!NeedExit()) AssembleGridLines();
            if (NeedExit()) return;
        }
    }
}

void ResistDeformationDataMatrix::ResetLayout() {
    regionsDetected = gridLinesAssigned = false;
    // Here -1 marks a value as unknown; the clock tracks and the region arrays are left as they
    // are.
    for (int32_t& g : borderGroups) g = -1;
    regionCountX = regionCountY = regionModulesX = regionModulesY = symbolColumns = symbolRows = -1;
}

}  // namespace qtx
}  // namespace velorin
