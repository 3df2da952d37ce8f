// Fitting the module grid of one warped DataMatrix area: the broad-warp border fit, or the
// dewrinkle road through traced module lines, the finder, the clock tracks and the data regions.
#pragma once

#include <vector>

#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"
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

    // ---- clock-track road ----
    // Tracing primitives.
    bool IsMostlyDark(const VLPoint_<int>& p, int a) const;
    static float DistancePointToSegment(const VLPoint_<int>& p, const VL_LineSegmentEnhanced& segment);
    bool IsSolidEdge(int group, bool towardLower) const;
    bool TraceClockTrack(std::vector<VLPoint_<int>>& points, std::vector<int>& crossingGroups,
                         const VLPoint_<int>& start, bool forward, int axis, const VLPoint_<int>& limit,
                         int stopGroup, int sideProbe, const VLPoint_<int>& target);
    int FitTrackEdge(const std::vector<VLPoint_<int>>& points, int side, bool forward, int axis);
    void CrossTracks(VLPoint_<int>& out, const std::vector<VLPoint_<int>>& horizontal, bool horizontalAscending,
                     const std::vector<VLPoint_<int>>& vertical, bool verticalAscending) const;
    // Layout.
    static int RegionCountForModules(int n);
    // Modules per region from the found tracks of one direction: the first whose point count
    // splits evenly into an even number per region wins, else the last found; current without any.
    static int ModulesPerRegion(const std::vector<ClockTrack>& tracks, int regionCount, int current);
    // Centre of the module between clock points idx - 1 and idx; false when either is missing.
    static bool ModuleCentre(const std::vector<VLPoint_<int>>& points, int idx, VLPoint_<int>& out);
    void FindFinderEdges();
    void TraceOuterClockTracks();
    void DetectRegions();
    bool ProbeCorner(const VLPoint_<int>& p, int axis, bool interior, std::vector<VLPoint_<int>>& first,
                     std::vector<VLPoint_<int>>& second);
    // Grid lines and module grid.
    void AssembleGridLines();
    void LinkRegionLines(DataMatrixRegion& region, int list, bool fromHead);
    void TrimGridLines(int top, int bottom, int left, int right);
    // The module grid with a ring one margin w outside the intersections; needs at least 1 x 1.
    static VLRef<GridPointPositionInfo> GridWithRing(const GridPointPositionInfo& inner, int w);

    // Root of a group id; -1 stays -1.
    int RootGroup(int id) const;
    // Orientation of a family at a point; -1 without a field or without data there.
    int FieldAngle(const VLPoint_<int>& p, int family) const;
    // Sorted segment indices listed in the line-index cells under a window; false when the stop
    // test (asked per cell when poll is set) answered true.
    bool SegmentsUnder(const VLPoint_<int> window[4], bool poll, std::vector<int>& out) const;
    bool CandidateGroups(const VLPoint_<int> window[4], int axis, std::vector<int>& out) const;
    int GroupSpan(int group) const;
    const VL_ContourLine& Segment(int index) const { return (*context.contourLines)[static_cast<size_t>(index)]; }
    DataMatrixRegion& RegionAt(int row, int column) { return (*regionRows)[static_cast<size_t>(row)][column]; }


private:
    bool edgeFlags[4] = {true, true, true, true};
};

}  // namespace qtx
}  // namespace velorin
