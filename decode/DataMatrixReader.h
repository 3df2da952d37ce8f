// The DataMatrix reader (ECC 200, and ECC 000-140 through the decoder slot of its family): the
// orthogonal sampler first, then the general sampler; a grid that samples but never decodes
// leaves a result carrying only the last size tried.
#pragma once

#include <utility>
#include <vector>

#include "decode/DMSampler.h"
#include "decode/MultiFormatReader.h"
#include "matrix/DecoderResult.h"

namespace zxing {

// The size of an undecoded DataMatrix grid.
class DataMatrixDecodeInfo : public velorin::VLObjectBase {
public:
    DataMatrixDecodeInfo() : columns(-1), rows(-1) {}
    ~DataMatrixDecodeInfo() override;
    int32_t columns;
    int32_t rows;
};

}  // namespace zxing

namespace velorin {
namespace qtx {

// The steps behind a first grid that does not decode, replaceable for tests: the timing-side
// refinement with its line sampling and the ECC 000-140 decoder. The defaults are the engine's.
struct DataMatrixReaderHooks {
    DataMatrixReaderHooks();
    // Re-fits the grid along the timing sides; may revise the counts (countsRevised).
    void (*refineByTimingSides)(DMSampler& sampler, QTXSamplerResult& samplerResult);
    // Samples at the fitted lines; false when nothing was sampled.
    bool (*sampleGridAtLines)(DMSampler& sampler, QTXSamplerResult& samplerResult,
                              VLRef<VLMatrix>& moduleGrayMatrix);
    VLRef<zxing::DecoderResult> (*decodeEcc000To140)(const VLRef<zxing::BitMatrix>& bits, int mirrorMode);
};
void SetDataMatrixReaderHooks(const DataMatrixReaderHooks& hooks);

class DataMatrixReader : public Reader {
public:
    DataMatrixReader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                     const QTX_CodeArea* codeArea, VLContourImgBase* contourImage);
    ~DataMatrixReader() override;

    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;
    bool DecodeWithGeneralSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                  VLRef<VLMatrix>& moduleGrayMatrix, VLRef<QTXSamplerResult>& samplerResult,
                                  VLRef<zxing::DecoderResult>& decoderResult);
    void DecodeByRegionGrid(DMSampler& sampler, VLRef<QTXSamplerResult>& samplerResult,
                            VLRef<zxing::DecoderResult>& decoderResult);

    int32_t GetPartitionModes() const { return partitionModes; }
    const std::vector<std::pair<int32_t, int32_t>>& GetTriedSizes() const { return triedSizes; }

    // Format score of an ECC 200 symbol of cols x rows modules, before blending.
    static float Ecc200Score(int cols, int rows);
    // Format score of an ECC 000-140 symbol of a level (0..4).
    static float Ecc000Score(int cols, int rows, int level);
    // Format details of a decoded symbol: an ECC 000-140 symbol is one data region of all but its
    // finder row and column; ECC 200 takes the regions of its version.
    static tagDataMatrixDetails FormatDetails(int moduleSize, int rows, int columns, bool ecc000,
                                              const zxing::DecoderResult& decoded);

private:
    VLRef<zxing::DecoderResult> DecodeBits(const VLRef<zxing::BitMatrix>& bits);
    VLRef<zxing::Result> BuildResult(const QTXSamplerResult& samplerResult, const zxing::DecoderResult& decoded);

    int32_t partitionModes;
    bool isEcc000;
    std::vector<std::pair<int32_t, int32_t>> triedSizes;
};

}  // namespace qtx
}  // namespace velorin
