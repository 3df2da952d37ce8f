// QR Code (Model 1 and 2) deblur: measures the three finder patterns of a blurred symbol on
// the grey image, traces its module grid from grey profiles, decides every module against the
// finders and decodes the module matrix again.
#pragma once

#include "deblur/Deblur2DBase.h"

namespace velorin {
namespace qtx {

class DeblurQRCode : public Deblur2DBase {
public:
    DeblurQRCode(const VLMatrix* image, const int area[4], bool model1, CImageParameters* settings,
                 void* decodeOptions, float moduleSize, VLContourImgBase* stopContext, bool keepFinderLines);
    ~DeblurQRCode() override;

    bool DeblurAndDecode() override;
    void OnImageRescaled() override {}
    void MapPointBack(const VLMatrix&) override {}

    // The symbol dimension from the traced line counts (at least 21); 0 above 181.
    static int DimensionFromLineCounts(int rowLines, int columnLines);
    // The dimension the finder spacing suggests (4 round(v) + 17).
    static int DimensionFromFinderSpacing(float v);
    // Version index (version - 2) from the two version-block readings (0: none) and the row-line count.
    static int ChooseVersionIndex(int R, int S, int rowLineCount);
    // Reads the two version-information blocks beside the top-right and bottom-left finders and
    // sets versionIndex; false when a block lies outside the working image.
    bool ReadVersionInformation();
    // Alignment pattern centres per axis of a version (2..40): count, then the module positions.
    static const int* AlignmentPositions(int versionIndex);
    // Re-reads the symbol cell by cell between the alignment patterns; true once it decoded.
    bool DecodeByAlignmentPartition();
    bool FindAlignmentNodes();
    bool AssignAlignmentRects();
    // The smallest node rectangle (edges -1 and n for the code borders) around cell (row, column)
    // whose inner corners are all found nodes; false when there is none.
    bool FindEnclosingRect(int row, int column, AlignmentRect& out) const;
    bool RectifyCells();
    bool SampleCellsByNodes();
    // The node's pattern as a dark square of the opened binary window with its sides fitted in the
    // grey image (no caller: an alternative to the window search).
    bool LocateAlignmentNodeByShape(AlignmentPatternInfo& node, const VLMatrix& grey, float moduleSize) const;
    // One grid block per cell, traced in the rectified image between the cell's nodes.
    bool BuildGridBlocks(const float sizes[2], bool gridOption);
    // Moves blocks whose border lines miss their neighbours' by whole modules.
    bool AlignNeighbourBlocks();
    // Each axis {first, last} that does not hold count + 1 lines is spread evenly over count modules.
    static bool FillEvenLinesForCounts(std::pair<std::vector<int>, std::vector<int>>& lines, const int rowBounds[2],
                                       const int columnBounds[2], const int counts[2]);

    float callerModuleSize;
    int32_t finderArea[4] = {0, 0, 0, 0};
    VLPoint_<int> finderQuads[3][4];
    float finderModuleSize = 0.0f;
    bool wideValleys = false;
    bool keepFinderLines;
    bool model1;
    int32_t versionIndex = -1;
    int32_t nodeCount = 0;

private:
    // The version of one block, 0 when it does not decode; bottomLeft exchanges x and y.
    bool ReadVersionBlock(const VLPoint_<int> quad[4], bool bottomLeft, int& version) const;
    bool FindFinderPattern(int window[4], float pair[2], VLPoint_<int> quad[4]);
    bool BuildModuleMatrix();
    void SampleAndDecode(bool retry);
    // Decides the n x n modules by fitting a blurred regular grid over the symbol box
    // {top, bottom, left, right} and decodes them.
    void DecodeByBlurModel(const float box[4], int n);
};

// The finder-pattern measurement shared with the Micro QR deblur: snaps the window onto the
// finder's outer dark ring; pair gets the module height and width, quad the corners.
bool MeasureFinderPattern(Deblur2DBase& deblur, int window[4], float pair[2], VLPoint_<int> quad[4], int bandFactor,
                          bool binarizedFit);
// The checks before any pixel work: a finite module size of at least 1 pixel, at most half the
// area's longer side, an area that meets the image and an image at most maxModules modules
// across its shorter side. Clamps the area to the image.
bool CheckAndClampArea(int area[4], int rows, int columns, float moduleSize, int maxModules);
// Whether the QR deblur refuses the area by these checks, so never reads the image.
bool QRDeblurRefusesArea(const int area[4], int rows, int columns, float moduleSize);
// Drops a last grid line that closes a gap below 0.4 module when the count is odd.
void DropShortLastLine(std::vector<int>& lines, float moduleSize);

// The module matrix of a blurred regular grid fitted over the box {top, bottom, left, right} into
// sampledMatrix, its lines into rowLines and columnLines; false when the fit fails.
bool DecodeMatrixByBlurModel(Deblur2DBase& deblur, const float box[4], int n, const std::vector<int8_t>& fixed);

// Sets bit (column, row) of a matrix of width n for every 0 in the row-major n x n values (no caller).
void WriteZeroModulesToMatrix(const std::vector<int>& values, zxing::BitMatrix& matrix);
// The point moved to the middle of the dark run around it on its row, then in its new column
// (no caller).
VLPoint_<int> CentreInDarkRun(const VLMatrix& binary, VLPoint_<int> point);

// A copy for the decoder, which works on its matrix in place.
VLRef<zxing::BitMatrix> CopyBitMatrix(const zxing::BitMatrix& m);

// Module-table entries.
void RunDeblurQRCode(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, bool model1,
                     CImageParameters* settings, void* decodeOptions, float moduleSize, VLContourImg* stopContext,
                     bool keepFinderLines);

}  // namespace qtx
}  // namespace velorin
