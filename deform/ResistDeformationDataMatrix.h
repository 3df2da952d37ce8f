// Fitting the module grid of one warped DataMatrix area: the broad-warp border fit, or the
// dewrinkle road through traced module lines, the finder, the clock tracks and the data regions.
#pragma once

#include <vector>

#include "deform/ResistDeformationByLines.h"

namespace velorin {
namespace qtx {

class ResistDeformationDataMatrix : public ResistDeformationByLines {
public:
    struct ClockTrack {
        bool found = false;
        int32_t edgeGroup = -1;
        std::vector<VLPoint_<int>> points;
        std::vector<int> crossingGroups;
        bool ascending = true;
    };
    struct DataMatrixRegion {
        int32_t topEdgeGroup = -1;
        int32_t rightEdgeGroup = -1;
        std::vector<int> columnLines;
        std::vector<int> rowLines;
        VLPoint_<int> corner = VLPoint_<int>(-1, -1);
    };

    // All fitting happens here; the area's edge-found flags steer the broad-warp fit.
    ResistDeformationDataMatrix(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                                const DeformationResistingModeEntry& entry, VLContourImgBase* stop, float moduleSize,
                                CImageParameters* params);
    ~ResistDeformationDataMatrix() override;

    void ResetLayout();
    void GroupLines();
    void BuildModuleGrid();

    int32_t borderGroups[4] = {-1, -1, -1, -1};
    std::vector<VLPoint_<int>> outerClockPoints[2];
    bool regionsDetected = false;
    bool gridLinesAssigned = false;
    std::vector<int> outerClockGroups[2];
    std::vector<ClockTrack> alignmentTracks[2];
    ClockTrack outerClockTracks[2];
    int32_t regionCountX = -1;
    int32_t regionCountY = -1;
    int32_t regionModulesX = -1;
    int32_t regionModulesY = -1;
    int32_t symbolColumns = -1;
    int32_t symbolRows = -1;
    VLRef<VLArray<DataMatrixRegion>> regions;
    VLRef<VLArray<DataMatrixRegion*>> regionRows;

private:
    bool edgeFlags[4] = {true, true, true, true};
};

}  // namespace qtx
}  // namespace velorin
