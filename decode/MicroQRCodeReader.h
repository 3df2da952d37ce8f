// Micro QR (M1-M4): the sampler that finds the symbol's box from its one finder pattern and the
// reader that decodes its grid, both reached through the module function table.
#pragma once

#include "decode/ModuleSampler.h"
#include "decode/MultiFormatReader.h"
#include "modules/ModuleFunctionTable.h"

namespace velorin {
namespace qtx {

class QTXMicroQRModuleSampler : public QTXBarocdeModuleSampler {
public:
    QTXMicroQRModuleSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                            ReaderFormatMasks* formatMasks);
    ~QTXMicroQRModuleSampler() override;

    // Grid points (0, 0), (C, 0), (0, R), (C, R) onto p0..p3.
    VLRef<VLMatrix> BuildTransform(const zxing::ResultPoint* p0, const zxing::ResultPoint* p1,
                                   const zxing::ResultPoint* p2, const zxing::ResultPoint* p3, int columns,
                                   int rows) override;
    // At most one candidate: corners top-left, top-right, bottom-right, bottom-left.
    SamplerResultList BuildCandidates(const QTX_CodeArea& area);
    // Samples every candidate; those that fail are removed.
    void SampleCandidates(SamplerResultList& candidates, VLRef<VLMatrix>& moduleGrayMatrix);

    // The size (11, 13, 15, 17) of a box measured in modules along both directions; 0 for none.
    static int SizeForBox(float modulesAcross, float modulesDown);

private:
    ReaderFormatMasks* formatMasks;
};

// The module-table entry: candidates of one area, sampled.
void SampleMicroQRModulesEntry(std::vector<ModuleObjectRef>* out, const VLRef<VLMatrix>& binImage,
                               const VLRef<VLMatrix>& grayImage, VLRef<VLMatrix>* moduleGrayMatrix,
                               const QTX_CodeArea* area, void* formatMasks);

class MicroQRCodeReader : public Reader {
public:
    MicroQRCodeReader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                      const QTX_CodeArea* codeArea, VLContourImgBase* contourImage);
    ~MicroQRCodeReader() override;

    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    // "L" 80, "M" 90, "Q" 100, anything else 70.
    static int ErrorCorrectionScore(const std::string& ecLevel);
};

}  // namespace qtx
}  // namespace velorin
