// The shared frame of the QR, Micro QR, DataMatrix and Aztec deblurs: an object built on its
// entry's stack that rescales a blurred area to 4..20-pixel modules, snaps and rectifies its
// borders, rebuilds the module grid from grey profiles and leaves a decode result or nothing.
#pragma once

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "deblur/GridBlocks.h"
#include "deblur/ImageModuleInfo.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {

class VLContourImgBase;
class VLContourImg;

namespace qtx {

class Deblur2DBase {
public:
    typedef qtx::GridBlockMap GridBlockMap;

    struct AlignmentPatternInfo : public VLObjectBase {
        int32_t moduleRow = -1;
        int32_t moduleColumn = -1;
        int32_t window[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};  // left, right, top, bottom
        VLPoint_<int> predicted{INT_MIN, INT_MIN};
        VLPoint_<int> found{INT_MIN, INT_MIN};
        VLMatrix first;
        VLMatrix second;
        bool IsFound() const { return found.x >= 0; }
    };

    struct AlignmentRect {
        int32_t top = -1, bottom = -1, left = -1, right = -1;  // node rows / columns; -1 or n: code edge
        VLPoint_<int> imageCorners[4] = {{INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}};
        VLPoint_<int> referenceCorners[4] = {{INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MIN}};
        bool inner = false;
        VLRef<VLMatrix> transform;

        // nodes row-major with n per row; lines {row lines, column lines}; last < 0 means n.
        void LocateCorners(int n, const VLArray<AlignmentPatternInfo>& nodes,
                           const std::pair<std::vector<int>, std::vector<int>>& lines, int last);
        const VLRef<VLMatrix>& GetTransform();
    };

    struct SubBlock {
        int32_t rectIndex = -1;
        VLPoint_<int> sourceCorners[4];
        VLPoint_<int> patchCorners[4];
        VLPoint_<int> regionCorners[4];
        const AlignmentPatternInfo* nodes[4] = {nullptr, nullptr, nullptr, nullptr};
        // {top, bottom, left, right} in the rectified image.
        void GetBounds(int32_t out[4]) const;
    };

    Deblur2DBase(const VLMatrix* source, void* decodeOptions, const int area[4], int boundaryPasses, bool squareArea);
    virtual ~Deblur2DBase();

    Deblur2DBase(const Deblur2DBase&) = delete;
    Deblur2DBase& operator=(const Deblur2DBase&) = delete;

    virtual bool DeblurAndDecode() = 0;
    virtual void OnImageRescaled() = 0;
    virtual void MapPointBack(const VLMatrix& transform) = 0;

    // False for a module size that is not a positive finite number.
    bool NormalizeScale();
    bool RefineBoundary(int formatGroup, VLRef<VLMatrix>* transforms, float* moduleSizes);
    static bool FillEvenGridLines(std::pair<std::vector<int>, std::vector<int>>& lines, const int rect[4],
                                  const int counts[2]);
    void ResetGridBlocks(const VLRef<GridBlock>& block);
    // Takes the traced grid when both axes span at least 2 pixels a module and builds the module
    // colour grid over it; false otherwise or on a stop.
    bool AdoptGridLines(const std::pair<std::vector<int>, std::vector<int>>& lines);
    bool Stopped() const;

    const VLMatrix* sourceImage;
    VLContourImgBase* stopContext = nullptr;
    CImageParameters* settings = nullptr;
    void* decodeOptions;
    float moduleSize;
    int32_t area[4];
    int32_t areaHeight;
    int32_t areaWidth;
    int32_t mirrorMode = 4;
    int32_t partitionModes = 3;
    VLRef<VLMatrix> workImage;
    std::vector<int> rowLines;
    std::vector<int> columnLines;
    VLPoint_<int> validQuad[4];
    GridBlockMap gridBlocks;
    VLRef<ImageModuleInfo> moduleInfo;
    VLRef<zxing::BitMatrix> sampledMatrix;
    VLRef<zxing::Result> result;
    VLRef<VLArray<AlignmentPatternInfo>> patterns;
    VLRef<VLArray<SubBlock>> cells;
    std::vector<AlignmentRect> rects;
    VLRef<VLMatrix> rectifiedImage;
    int32_t rescaleState = 0;
    int32_t rescaleFactor = 1;
    int32_t boundaryPasses;
    bool squareArea;
    // Source image to working image (rescale and every rectification), for mapping results back.
    VLRef<VLMatrix> sourceToWork;
    // How much the rectifications of RefineBoundary stretched the code along its rows and along
    // its columns {row axis, column axis}: the margin added to the target rectangle stretches an
    // elongated code's short axis far more than its long one.
    float codeAxisScale[2] = {1.0f, 1.0f};

protected:
    // The four outer grid corners (top-left, top-right, bottom-right, bottom-left) mapped into the
    // source image; false when the transform cannot be inverted or a corner leaves the image.
    bool GridCornersInSource(zxing::ResultPointList& out) const;
    // Corners of the grid in the source image, or of the caller's box when they cannot be mapped.
    zxing::ResultPointList ResultCorners() const;

    int32_t callerArea[4];
};

}  // namespace qtx
}  // namespace velorin
