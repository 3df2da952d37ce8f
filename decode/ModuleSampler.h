// What every two-dimensional sampler shares: the sampler base, the record that carries one
// sampling candidate to its reader, and the reading of a module grid through a grid-to-pixel
// perspective transform. Grid coordinates are module units with the symbol's top-left corner at
// (0, 0); module (c, r) is read at (c + 0.5, r + 0.5). Binary images are 8-bit, 0 dark, 255 light.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "geometry/ResultPoint.h"
#include "imaging/VLMatrix.h"
#include "locate/QRPatternRecords.h"
#include "matrix/BitMatrix.h"

namespace velorin {
namespace qtx {

class QTXBarocdeModuleSampler : public VLObjectBase {
public:
    QTXBarocdeModuleSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, void* codeContext);
    ~QTXBarocdeModuleSampler() override;

    // The transform that maps grid coordinates onto pixels of binImage.
    virtual VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* topLeft, const zxing::ResultPoint* topRight,
                                           const zxing::ResultPoint* bottomLeft,
                                           const zxing::ResultPoint* fourth, int columns, int rows) = 0;

    const VLRef<VLMatrix>& GetBinImage() const { return binImage; }
    const VLRef<VLMatrix>& GetGrayImage() const { return grayImage; }

protected:
    VLRef<VLMatrix> binImage;
    VLRef<VLMatrix> grayImage;
    void* codeContext;  // borrowed; the base never reads it
};

class QTXSamplerResult : public VLObjectBase {
public:
    QTXSamplerResult(const zxing::ResultPointList& corners, const VLRef<VLMatrix>& transform, int32_t width,
                     int32_t height, bool allowOutsideModules, float moduleSize);
    // From a sampled matrix and its detector points; the size comes from the first four points.
    QTXSamplerResult(const VLRef<zxing::BitMatrix>& bits, const zxing::ResultPointList& detectorPoints);
    ~QTXSamplerResult() override;

    VLRef<zxing::BitMatrix> GetBitMatrix() const { return bits; }
    void SetBitMatrix(const VLRef<zxing::BitMatrix>& matrix) { bits = matrix; }
    zxing::ResultPointList GetCornerPoints() const { return corners; }
    // Takes the first four points; false and no change for fewer.
    bool SetCornerPoints(const zxing::ResultPointList& points);
    void SetPointLists(const zxing::ResultPointList& columns, const zxing::ResultPointList& rows);
    // The two point lists (columns, then rows); valid while the result lives.
    const zxing::ResultPointList* GetPointLists() const { return pointLists; }
    VLRef<VLMatrix> GetTransform() const { return transform; }
    void SetTransform(const VLRef<VLMatrix>& matrix) { transform = matrix; }
    float GetModuleSize() const { return moduleSize; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetModuleCountX() const { return moduleCountX; }
    int32_t GetModuleCountY() const { return moduleCountY; }
    void SetModuleCounts(int32_t x, int32_t y) {
        moduleCountX = x;
        moduleCountY = y;
    }
    int32_t GetConfidence() const { return confidence; }
    void SetConfidence(int32_t value) { confidence = value; }

    bool allowOutsideModules;  // far-outside modules read light instead of failing the grid
    bool countsRevised;        // DataMatrix: the timing-side refinement changed the counts
    int32_t candidateId;       // QR: (centre variant << 4) | pass
    int32_t regionsY;          // DataMatrix region grid: data regions along y
    int32_t regionsX;
    int32_t regionPitchY;      // modules per region along y, its two border lines included
    int32_t regionPitchX;
    // QR: alignment centres of the version's grid in pixels, row by row; x negated where none was
    // found. DataMatrix: the fitted region-grid points.
    std::vector<VLPoint_<float>> gridPoints;
    std::vector<VLRef<zxing::AlignPatternRingPoints>> alignmentPatterns;
    int32_t alignmentVersionRow;  // QR: version - 2 when the alignment grid was found, else -1
    std::vector<std::pair<float, float>> cellModulePitches;  // QR: x and y pitch of each grid cell
    VLRef<zxing::qrcode::FinderPattern> finderPatterns[3];  // QR: top-left, top-right, bottom-left
    // QR: horizontal and vertical ring points of the top-left, top-right and bottom-left pattern.
    std::vector<VLRef<zxing::FinderPatternRingPoints>> finderRingPoints[6];
    VLRef<zxing::BitMatrix> bits;
    zxing::ResultPointList corners;
    // DataMatrix: one point on each fitted module column (first) and on each module row (second).
    zxing::ResultPointList pointLists[2];
    zxing::ResultPointList guidePoints;   // DataMatrix: timing-line corners of the orthogonal search
    VLRef<VLMatrix> transform;            // grid to pixels
    float moduleSize;
    int32_t width;   // pixels along the rows
    int32_t height;  // pixels along the columns
    int32_t moduleCountX;
    int32_t moduleCountY;
    int32_t confidence;  // 0..100
};

typedef std::vector<VLRef<QTXSamplerResult>> SamplerResultList;

// Reads a block of columns x rows modules starting at grid (firstColumn, firstRow) through the
// transform. vote: a module is dark when at least 6 of the 3x3 pixels around its centre are dark;
// otherwise the one pixel decides. truncate: pixel positions by truncation, else rounded.
// allowOutside: a module centre far outside the image reads light instead of failing the grid.
// bits, when it holds a matrix, is sampled into (only setting modules), or with scoreGivenBits
// only scored. moduleGrayMatrix gets the grey value of every module when the sampler has a grey
// image, and confidence the grid's score against it (100 without one). Empty on failure.
VLRef<zxing::BitMatrix> SampleModuleGrid(const QTXBarocdeModuleSampler* sampler, const VLRef<VLMatrix>& binImage,
                                         VLRef<VLMatrix>& moduleGrayMatrix, int columns, int rows,
                                         const VLMatrix* transform, int& confidence, bool vote, bool truncate,
                                         bool allowOutside, int firstColumn, int firstRow,
                                         VLRef<zxing::BitMatrix>& bits, bool scoreGivenBits);

// Samples at the crossings of fitted column and row lines (DataMatrix).
VLRef<zxing::BitMatrix> SampleModuleGridAtLines(const QTXBarocdeModuleSampler* sampler,
                                                const VLRef<VLMatrix>& binImage, int columns, int rows,
                                                const VLMatrix* transform, const zxing::ResultPointList& columnPoints,
                                                const zxing::ResultPointList& rowPoints, int& confidence);

// Converts mapped sample points to pixels: up to one pixel outside is read at the border; farther
// out a point fails the check, or with allowOutside gets x = -1.
bool CheckSamplePoints(const VLMatrix& binImage, std::vector<VLPoint_<float>>& points, bool truncate,
                       bool allowOutside);

// 0..100: how far each module's grey value stands from its differently coloured neighbours
// (full score from 115 grey levels). 0 when the grey matrix does not match the grid.
int ScoreSampledGrid(const VLMatrix* moduleGrayMatrix, const zxing::BitMatrix& bits);

// An 8-bit image, factor x factor pixels per module, 0 for set modules.
VLRef<VLMatrix> RenderBitMatrix(const zxing::BitMatrix& bits, int factor);

// The perspective transform mapping four grid points onto four pixel points.
VLRef<VLMatrix> QuadToQuadTransform(const VLPoint_<float> grid[4], const VLPoint_<float> pixels[4]);

// Maps points through a 3x3 perspective matrix in place.
void MapGridPoints(const VLMatrix& transform, std::vector<VLPoint_<float>>& points);

}  // namespace qtx
}  // namespace velorin
