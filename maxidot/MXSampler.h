// The MaxiCode sampler: finds the symbol's orientation around its bull's eye, straightens and
// crops it, and samples the 30 x 33 hexagonal module grid.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "contour/VLContourImg.h"
#include "decode/ModuleSampler.h"
#include "modules/ModuleFunctionTable.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "imaging/SamePixels.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

// Anchor module (column, row) of each orientation group.
extern const int kMaxiCodeGroupAnchors[6][2];

// Inserts evenly spaced lines into the widest gaps of a sorted list until it holds target
// entries (or no gap is 1.5 units wide); needs 4 entries to measure the usual gap.
void FillMaxiCodeLines(std::vector<int>& lines, int target, float pitch);

// 0..100 from how far each module's grey value stands from its differently coloured
// neighbours; 100 when no grey matrix is given.
int ScoreMaxiCodeGrid(const zxing::BitMatrix& bits, const VLMatrix* moduleGrey);

// G turned through forward (2 x 3, source to strip) into a strip of the given size with a white
// border, pixel for pixel as one linear warpAffine draws it; px, py: the strip coordinates of
// G's outline corners (-1, -1), (cols, -1), (cols, rows), (-1, rows). With needFrom and needTo
// (per strip column, the first and last row read), the pixels outside them may stay white.
void DrawMaxiCodeStrip(const cv::Mat& G, const cv::Mat& forward, cv::Size size, const double px[4], const double py[4],
                       cv::Mat& strip, const int* needFrom = nullptr, const int* needTo = nullptr);
// The heights of five peaks of a band profile: each the highest bin (the first of equal ones)
// more than s/2 bins from every peak before it; the first peak's height where fewer are found.
void TakeMaxiCodePeaks(const std::vector<int32_t>& profile, float s, int64_t out[5]);
// Tilts in whole degrees of the top, bottom, left and right sides around centre c.
void EstimateMaxiCodeSideTilts(const VLMatrix& G, VLPoint_<int> c, float pc, float pr, int tilts[4]);
// Moves a side line outward along (nx, ny) in steps of the pitch onto the quiet zone.
void PushMaxiCodeBorder(const VLMatrix& B, VL_LineSegment& line, int nx, int ny, float pitch, float limit);
// The symbol's sides pushed onto the quiet zone: a crop box (x, y, width, height) when no side is
// tilted, else a warp onto the image's size (isWarp set). False when no corners form.
bool TraceMaxiCodeBorders(const VLMatrix& G, const VLMatrix& B, VLPoint_<int> c, float pc, float pr,
                          VLRef<VLMatrix>* warp, int box[4], bool* isWarp);

class MXSampler : public QTXBarocdeModuleSampler {
public:
    MXSampler(const VLRef<VLMatrix>& regionGrey, const VLRef<VLMatrix>& regionBinary, const VLRef<VLMatrix>& binImage,
              const VLRef<VLMatrix>& grayImage, CImageParameters* params, VLContourImg* region, void* context);
    ~MXSampler() override;

    // The grid is sampled through the sampler's own steps, never through one transform.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint*, const zxing::ResultPoint*, const zxing::ResultPoint*,
                                   const zxing::ResultPoint*, int, int) override {
        return VLRef<VLMatrix>();
    }

    // The 30 x 33 grid of the area: -1 stopped or no bull's eye, 0 sampled by the uniform or
    // the anchor grid (or nothing), 1 sampled along grid lines (a re-sample may then help).
    int SampleHexGrid(VLRef<QTXSamplerResult>* out, VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area, bool resample,
                      bool recursion);
    bool IsRegularHexagon() const;
    void ComputeMaxiCodePitch();
    bool IsTightCrop(int width, int height) const;

    // The symbol's rotation in degrees from the six orientation groups around the bull's eye at
    // centre c (bull's eye w x h pixels); fills the orientation points, the chosen groups and the
    // mirrored flag. -1 when no combination scores 700.
    int LocateMaxiCodeOrientation(VLPoint_<int> c, int w, int h);

    // ---- module rows, columns and sampling (the working images B binary, G grey) ----

    // 34 row boundaries (module row r spans boundary r to r + 1); true when all were found.
    bool DetectMaxiCodeRowBoundaries(const VLMatrix& G, const VLMatrix& B, float pc, float pr, std::vector<int>& rows);
    // count row centres, for row pitches of 4 pixels or less.
    bool DetectMaxiCodeRowCentres(const VLMatrix& G, const VLMatrix& B, float pc, float pr, int count,
                                  std::vector<int>& rows);
    // 31 column edges of the even module rows and 30 of the odd ones.
    void DetectMaxiCodeColumnEdges(const VLMatrix& G, const std::vector<int>& rows, float pc, float pr,
                                   std::vector<int>& even, std::vector<int>& odd);
    void SampleByGridLines(const VLMatrix& B, const VLMatrix* G, VLRef<VLMatrix>* moduleGrey,
                           VLRef<QTXSamplerResult>* out, std::vector<int> rows, std::vector<int> even,
                           std::vector<int> odd);
    void SampleUniformGrid(const VLMatrix& B, VLRef<QTXSamplerResult>* out);
    // True when part of the predicted grid fell outside B.
    bool SampleFromAnchor(const VLMatrix& B, VLRef<QTXSamplerResult>* out);
    // corners (working image) into the source image through the inverse accumulated transform.
    void MapMaxiCodeCornersToSource(VLPoint_<int> points[4]) const;

    CImageParameters* imageParameters;
    VLContourImg* region;  // its stop test
    VLRef<VLMatrix> regionGrey;
    VLRef<VLMatrix> regionBinary;
    VLRef<VLMatrix> workingImage;          // straightened, cropped binary image of the first pass
    VLPoint_<int> orientationPoints[6];    // (-1, -1): group not found
    int32_t chosenGroups[6];
    float rowPitch;
    float columnPitch;
    VLPoint_<int> corners[4];              // top-left, top-right, bottom-right, bottom-left
    VLRef<VLMatrix> accumulatedTransform;  // source image to working image
    int32_t mirrorMode;                    // 1 normal, 2 mirrored only, 4 both
    bool mirrored;                         // the mirrored search won

private:
    bool Stopped() const;
    void MovePoints(const VLMatrix* transform, VLPoint_<int>& centre);
    void ShiftPoints(int dx, int dy, VLPoint_<int>& centre);
    void CropAroundCentre(VLPoint_<int>& centre, float radius, float minSize);
    // Both images through a perspective warp into width x height, the points and transform along.
    void WarpImages(const VLMatrix* warp, int width, int height, VLPoint_<int>& centre);
    // The grey image of a rotation is drawn once the crop that follows it is known: only the
    // crop is read, and the turned canvas is up to twice the image.
    struct PendingGrey {
        VLRef<VLMatrix> source;  // null: nothing pending
        int angle = 0;
        int interpolation = 0;
    };
    PendingGrey pendingGrey;
    void DeferGreyRotation(int angle, int interpolation);
    // Draws the pending grey image over window (x, y, width, height), or whole when window is null.
    void DrawPendingGrey(const int* window);
    int Recrop(VLRef<QTXSamplerResult>* out, VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area);
};

// Module-table entries.
void CreateMaxiCodeSampler(ModuleObjectRef* out, const VLRef<VLMatrix>& regionGrey, const VLRef<VLMatrix>& regionBinary,
                           const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, CImageParameters* params,
                           VLContourImg* region, void* context);
int SampleMaxiCodeModules(ModuleObjectRef sampler, VLRef<QTXSamplerResult>* out, VLRef<VLMatrix>* moduleGrey,
                          QTX_CodeArea* area, void* stopRecord, bool resample, bool recursion);

}  // namespace qtx
}  // namespace velorin
