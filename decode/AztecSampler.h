// The Aztec sampler behind the Aztec reader: finds the bull's eye in the binarised area, reads
// and corrects the mode message (compact or full range, layers, data codewords, or a rune's
// value), maps the symbol's corners onto the module grid, samples it, and re-fits the outer
// corners of a full-range symbol from the module edges on two lines through the centre.
// Binary images hold 0 for dark and 255 for light pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "geometry/ProbeLine.h"
#include "matrix/DecoderResult.h"
#include "modules/ModuleFunctionTable.h"

namespace velorin {
namespace qtx {

class AztecSamplerResult : public QTXSamplerResult {
public:
    // Width, height and confidence from the first four points; module size lineModuleSize + 0.5.
    AztecSamplerResult(const zxing::ResultPointList& points, bool compact, int32_t dataBlocks, int32_t layers,
                       float lineModuleSize);
    ~AztecSamplerResult() override;

    bool IsCompact() const { return compact; }
    int32_t GetDataBlockCount() const { return dataBlocks; }
    int32_t GetLayerCount() const { return layers; }
    float GetLineModuleSize() const { return lineModuleSize; }

    bool compact;
    int32_t dataBlocks;  // a rune's value when layers is 0
    int32_t layers;
    float lineModuleSize;
    bool mirrored;
};

class AztecSampler : public QTXBarocdeModuleSampler {
public:
    AztecSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, ReaderFormatMasks* formatMasks);
    ~AztecSampler() override;

    // Maps the grid points (0.5, 0.5), (D - 0.5, 0.5), (D - 0.5, D - 0.5), (0.5, D - 0.5) onto
    // p0..p3 (clockwise); D = columns, rows is not used.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* p0, const zxing::ResultPoint* p1,
                                   const zxing::ResultPoint* p2, const zxing::ResultPoint* p3, int columns,
                                   int rows) override;

    // Steps of the detection.
    VLPoint_<int> GetFirstDifferent(VLPoint_<int> start, int colour, int dx, int dy) const;
    bool FindMatrixCenter(VLPoint_<int>& centre) const;
    // a, b, c, d: the corners of the mode-message ring in the directions (+x, -y), (+x, +y),
    // (-x, +y), (-x, -y) of the image.
    bool FindBullsEyeCorners(const VLPoint_<int>& centre, VLPoint_<int> corners[4]);
    bool IsUniformRectangle(VLPoint_<int> qa, VLPoint_<int> qb, VLPoint_<int> qc, VLPoint_<int> qd) const;
    // +1, 0 (mixed) or -1, see the source.
    int GetSideColor(const VLPoint_<int>& p, const VLPoint_<int>& q) const;
    // size samples from p to q; bit i set for a dark sample.
    uint32_t SampleLine(const VLPoint_<float>& p, const VLPoint_<float>& q, int size);
    bool ExtractParameters(const VLPoint_<int> corners[4]);
    // True when the ring just outside the mode message (corners) is mostly light.
    bool QuietAroundCore(const VLPoint_<int> corners[4]) const;
    // Corrects the 28- or 40-bit mode message in place (one bit per entry, first bit first).
    static bool CorrectParameterData(std::vector<uint8_t>& message, bool compact);
    void RefineBullsEyeCorners(VLPoint_<int> corners[4]) const;
    int CountEdgeHits(VLPoint_<int> e0, VLPoint_<int> e1, int side) const;
    // a, b, c, d of the symbol, then for a full-range symbol the four bull's-eye corners.
    bool GetMatrixCornerPoints(const VLPoint_<int> corners[4], std::vector<VLPoint_<int>>& points) const;
    bool Detect(const CImageParameters* imageParameters, std::vector<VLPoint_<int>>& points, int& dimension);

    // The table entries' work.
    VLRef<AztecSamplerResult> DetectSymbol(const QTX_CodeArea* codeArea, const CImageParameters* imageParameters);
    bool SampleSymbol(AztecSamplerResult& result, VLRef<VLMatrix>& moduleGrayMatrix);
    VLRef<AztecSamplerResult> RefitFullRangeCorners(const AztecSamplerResult& result);
    // The symbol placed by the perspective that maps the mode-message ring's four corners onto
    // their grid positions, instead of the ring's diagonals extended in proportion; with
    // fitLightRing, by the perspective of the bull's eye's outer light ring, whose sides are
    // fitted to its edges as that first placement shows them. Empty before a detection or when
    // the ring's sides are not found.
    VLRef<AztecSamplerResult> PlaceFromRing(bool fitLightRing = false) const;

    bool compact;
    int32_t layers;
    int32_t dataBlocks;
    int32_t centreLayers;
    float lineModuleSize;
    float areaModuleSize;
    bool mirrored;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t shift;
    // Where the bull's-eye walk's corner pixels stand for the ring: true, half a pixel further
    // out, on the ring's edge (the ring's true size); false, on the pixels themselves, which
    // draws every corner extrapolated from the ring a little towards the centre.
    bool ringEdgeCorners;
    // The mode-message ring's corners of the last detection, in the order of its matrix corners.
    VLPoint_<int> ringCorners[4];
    bool ringFound;

private:
    bool IsValid(int x, int y) const { return x >= 0 && x < imageWidth && y > 0 && y < imageHeight; }
    int Pixel(int x, int y) const { return binImage->Ptr<uint8_t>(y)[x]; }
    // The pixel at a point clamped into the image.
    int ClampedPixel(int x, int y) const;
    bool Cancelled() const;
    bool NearImage(const VLPoint_<float>& p) const;
    // The perspective of the outer light ring's fitted sides (grid units, centre module's centre
    // at centre), from a placement that shows where to look; empty when a side is not found.
    VLRef<VLMatrix> FitLightRing(const VLMatrix& ringTransform, float centre) const;
    // The transform from the symbol corners a, b, c, d, starting at the orientation side.
    VLRef<VLMatrix> TransformFromCorners(const VLPoint_<int> corners[4], int dimension);
};

// Runs of the best of five probe lines fanned around start..end (axis 0 moves y, 1 moves x) and
// their module size, -1 when no line is usable.
float ProbeModuleRuns(const VLMatrix* image, VLPoint_<int> start, VLPoint_<int> end, int axis,
                      std::vector<ProbeLineRun>& runs);
// Module size and deviation (-1) of a run list; false for fewer than 10 runs or uneven widths.
bool EstimateModuleSizeFromRuns(const std::vector<ProbeLineRun>& runs, float& moduleSize, float& deviation);
// Run lengths with runs of at most threshold samples merged, with the run after them, into the
// entry before.
std::vector<int> MergeThinRuns(const std::vector<ProbeLineRun>& runs, int threshold);

// The built-in entries of the Aztec positions of the module function table.
ModuleObjectRef CreateAztecSamplerEntry(const ModuleObjectRef& binImage, const ModuleObjectRef& grayImage,
                                        void* formatMasks);
void DetectAztecSymbolEntry(ModuleObjectRef sampler, ModuleObjectRef* outResult, void* codeArea,
                            CImageParameters* imageParameters);
void SampleAztecGridEntry(ModuleObjectRef sampler, ModuleObjectRef* outResult, const ModuleObjectRef& result);
bool DecodeAztecSampleEntry(ModuleObjectRef sampler, ModuleObjectRef result, VLRef<VLMatrix>* moduleGrayMatrix);
void GetAztecSamplerStatsEntry(ModuleObjectRef result, unsigned char* compact, int* dataBlocks, int* layers,
                               float* lineModuleSize);
VLRef<zxing::DecoderResult> DecodeAztecBitMatrixEntry(ModuleObjectRef result, int* confidence);

}  // namespace qtx
}  // namespace velorin
