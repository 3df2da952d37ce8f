// Fitting the module grid of one warped QR area: the broad-warp border fit, or the dewrinkle
// road from the line segments along the three finders, the two timing tracks and the alignment
// patterns the version places, with a blank logo square in the middle kept out of the fit.
#pragma once

#include <vector>

#include "deform/LineGroup.h"
#include "deform/OrientationVectorField.h"
#include "deform/ResistDeformationByLines.h"
#include "geometry/Quad.h"

namespace velorin {
namespace qtx {

class ResistDeformationQRCode : public ResistDeformationByLines {
public:
    struct AlignPatternWithGroupIndex {
        VLPoint_<int> position = VLPoint_<int>(-1, -1);
        // Row lines top outer, top inner, bottom inner, bottom outer, then the column lines.
        int32_t segments[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        // 2 expected, 0 a finder's place, 1 found.
        int32_t state = 2;
        VLPoint_<int> found = VLPoint_<int>(-1, -1);
        // Module boundaries p - 1 .. p + 2 around the centre module p: rows, then columns.
        int32_t groups[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    };
    // Up to two samples per crossing of finder row line i and column line j: on the row line's
    // group and on the column line's group.
    struct LatticeCell {
        VLPoint_<int> r = VLPoint_<int>(0, 0);
        VLPoint_<int> c = VLPoint_<int>(0, 0);
    };
    using Lattice = LatticeCell[8][8];

    ResistDeformationQRCode(const VLMatrix& image, const QTX_CodeArea& area, int scale,
                            const DeformationResistingModeEntry& entry, VLContourImgBase* stop, float moduleSize,
                            CImageParameters* params);
    ~ResistDeformationQRCode() override;

    // Resamples the fit and rewrites the area's finder records for the new image; false (area
    // untouched) when nothing was fitted.
    bool ApplyToDecodeUnit(QTX_CodeArea& area, VLRef<VLMatrix>& out, int s);

    // ---- the line-grid road, in the order the constructor runs it ----
    void FirstGroupingPass();
    void FindCentralRegion();
    // Longest light run along the segment; ok when it covers 15 % to 85 % of the segment.
    static bool MeasureLightSpan(const VLMatrix& binary, const VL_LineSegmentEnhanced& side, int& count);

    void LocateFinderPatterns();
    // Seven module fractions across a finder and the five between its light ring's borders, from
    // the five gaps between its six edge lines; uniform when a gap is negative.
    static void FinderModuleFractions(const float gaps[5], std::vector<float>& seven, std::vector<float>& five);
    // The 44 lines through the finder's solid bands and centre stone, appended to lines; the
    // centre-stone lines go into rowSegments / columnSegments entries 3 and 4.
    static void AppendFinderLines(const Lattice& T, std::vector<VL_ContourLine>& lines, int32_t rowSegments[8],
                                  int32_t columnSegments[8]);
    // Where the timing tracks start next to the finder of a corner, its module lengths and its
    // side directions.
    void MeasureFinderSides(int corner, const Lattice& T);
    static int MeanAngle(int a, int b);

    void RegroupLines();
    void RefreshFinderLineGroups();
    void TraceTimingTracks();
    void TraceTimingTrack(int a, int b, int axis);
    void BridgeFinderLines();

    void BuildAlignmentPatternGrid();
    void RefreshAlignmentPatternGroups(AlignPatternWithGroupIndex& record);
    void MergeAlongAlignmentPatterns();

    void AssignGridLines();
    void LinkTimingLines();
    void LinkAlongLongSegments();
    void NeighbourGroupsBeside(int group, VL_LineSegmentEnhanced& probe, int side, std::vector<int>& out);
    void BuildModuleGrid();
    // The rows x columns intersections with a ring one margin w outside, clamped to the image.
    static VLRef<GridPointPositionInfo> AddMarginRing(const GridPointPositionInfo& inner, int w, int width,
                                                      int height);

    int RootOf(int id) const;

    CodeAreaSideRecord patternRecords[4];
    int32_t finderLineGroups[4][2][8];
    int32_t finderLineSegments[4][2][8];
    bool finderFound[4] = {false, false, false, false};
    std::vector<VLPoint_<int>> timingPoints[2];
    VLPoint_<int> finderTimingStart[4][2];
    int32_t finderModuleLength[4][2];
    int32_t finderAngle[4][2];
    std::vector<int> timingLineGroups[2];
    // Horizontal track along the bottom, vertical along the left, vertical along the right,
    // horizontal along the top.
    bool timingSide[4] = {false, false, false, false};
    int32_t dimension = -1;
    bool gridLinesAssigned = false;
    bool centralRegionFound = false;
    VL_Quad centralRegion;
    VLRef<VLArray<AlignPatternWithGroupIndex>> alignmentPatterns;
    VLRef<VLArray<AlignPatternWithGroupIndex*>> alignmentRows;
    int32_t alignmentCount = 0;
    // The column index of the alignment grid runs from the right, its row index from the bottom.
    bool alignmentFromRight = false;
    bool alignmentFromBottom = false;

private:
    void LocateFindersAndReindex();
    void RootFindersAndBuildAlignmentGrid();
    bool edgeFlags[4] = {true, true, true, true};
    // Usable segment ids in the line-index cells under the box, sorted, no repeats.
    // Seeds a group from every free usable segment and joins at both ends; the stop test runs
    // every pollStep items, before the item or after it.
    void SeedGroups(int distance, int tolerance, size_t pollStep, bool pollAfter);
    std::vector<int> SegmentsInBox(int x0, int y0, int x1, int y1, bool poll, bool* stopped = nullptr) const;
    int GroupOfSegment(int segment) const;
    int Orientation(const VLPoint_<int>& p, int axis) const;
};

}  // namespace qtx
}  // namespace velorin
