// One colour per module of a rebuilt module grid, decided without a global threshold: cell
// means, the symbology's fixed modules, grey levels measured on them, votes against those
// levels, and neighbour comparisons for the modules whose vote is not firm.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "deblur/GridBlocks.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"

namespace velorin {
namespace qtx {

enum ModuleColorStatus : int32_t { kModuleDark = 0, kModuleLight = 1, kModuleUndecided = 2 };

// Colour and confidence (-1: none computed; else a grey distance, larger is surer).
typedef std::pair<ModuleColorStatus, int> ModuleState;

class ImageModuleInfo : public VLObjectBase {
public:
    // Module counts {rows, cols}; the caller writes every cell mean into `means` itself.
    ImageModuleInfo(const VLMatrix* image, const int counts[2]);
    ImageModuleInfo(const VLMatrix* image, const std::vector<int>& rowLines, const std::vector<int>& colLines,
                    bool oddSize);
    ImageModuleInfo(const VLMatrix* image, const GridBlockMap& map);
    // Grid of (rows + 1) x (cols + 1) cell corners, row-major.
    ImageModuleInfo(const VLMatrix* image, const std::vector<std::vector<VLPoint_<int>>>& corners);
    ~ImageModuleInfo() override;

    // The marking operations refuse (false, nothing written) a grid too small for the patterns.
    bool MarkQRFinderModules();
    bool MarkMicroQRFixedModules();
    bool MarkDataMatrixFixedModules(const int regionSize[2]);
    bool MarkAztecFixedModules(bool fullRange, const int marks[12][2], int rotation, bool mirrored);

    // False (levels untouched) when the fixed modules give no light or too few dark samples.
    bool MeasureQRFinderLevels(unsigned char d[4], unsigned char l[2]) const;
    bool MeasureMicroQRLevels(unsigned char d[4], unsigned char l[2]) const;
    bool MeasureDataMatrixLevels(unsigned char d[4], unsigned char l[2], const int regionSize[2]) const;
    bool MeasureAztecLevels(unsigned char d[4], unsigned char l[2]) const;

    void VoteByLevels(const unsigned char d[4], const unsigned char l[2]);
    void ResolveUndecidedModules();
    void DecideByNeighbours(int r, int c);
    void DecideByNeighbourhoodMean(int r, int c);
    void MarkDotCodeGapModules(unsigned char start);

    bool HasLargeModules() const;
    void SharpenCellMeans();
    // Every module undecided and unvoted again, so that a decision on sharpened means starts
    // afresh instead of keeping the colours of the first one.
    void ClearDecisions();
    // A cols x rows matrix with the dark modules set.
    VLRef<zxing::BitMatrix> DarkModuleMatrix() const;
    void ComputeCellMeans();

    int Index(int r, int c) const { return r * cols + c; }
    ModuleState& State(int r, int c) { return (*states)[static_cast<size_t>(Index(r, c))]; }
    const ModuleState& State(int r, int c) const { return (*states)[static_cast<size_t>(Index(r, c))]; }
    int Vote(int r, int c) const { return (*votes)[static_cast<size_t>(Index(r, c))]; }
    int Mean(int r, int c) const { return (*means)[static_cast<size_t>(Index(r, c))]; }

    const VLMatrix* image;
    int rows = 0;
    int cols = 0;
    bool highContrast = false;
    unsigned char lightLevels[2] = {255, 0};
    unsigned char darkLevels[4] = {255, 0, 0, 0};
    bool singleGrid = true;
    std::vector<int> rowLines;
    std::vector<int> colLines;
    const GridBlockMap* blockMap = nullptr;
    const std::vector<std::vector<VLPoint_<int>>>* cornerGrid = nullptr;
    VLRef<VLArray<int>> votes;
    VLRef<VLArray<unsigned char>> means;
    VLRef<VLArray<ModuleState>> states;
    unsigned char minMean = 255;
    unsigned char maxMean = 0;
    bool dotCode = false;
    bool oddSize = false;

private:
    void Allocate(int voteValue);
    bool CellBounds(int r, int c, int32_t out[4]) const;
    void SetState(int r, int c, ModuleColorStatus s);
    void SetFixed(int r, int c, ModuleColorStatus s, int vote);
    int CentreMean(int r, int c, int fallback) const;
};

}  // namespace qtx
}  // namespace velorin
