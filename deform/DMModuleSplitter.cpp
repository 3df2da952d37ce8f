/*
 * Finds the module grid of a DataMatrix area and decodes it in up to two ways. Initialize has to
 * run first: it sets eccLegacy from the code area and stores the sampler with its grid estimate.
 * TryDirectSample then reads the bits straight from that estimate, while SampleModules decodes
 * moduleBits, which must be filled before the call. Both go through DecodeBits and FinishResult,
 * where eccLegacy selects the decoder and the scoring.
 */
#include "deform/DMModuleSplitter.h"

#include <algorithm>
#include <cmath>

#include "decode/DMSampler.h"
#include "decode/DataMatrixReader.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"
#include "matrix/DataMatrixVersion.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

DMModuleSplitter::DMModuleSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area,
                                   ReaderFormatMasks* samplingRecord, VLContourImgBase* stopContext, float moduleSize,
                                   const CImageParameters* imageParameters)
    : ModuleSplitter(image, area, samplingRecord, stopContext, moduleSize, imageParameters), eccLegacy(false) {
    const CFormatParameters* format =
        imageParameters ? imageParameters->FindFormatParameters(kReaderBitDataMatrix) : nullptr;
    // Without image parameters, or without a DataMatrix entry in them, the mode is 4; DecodeBits
    // hands it to either decoder.
    mirrorMode = format ? format->GetMirrorMode() : 4;
}

DMModuleSplitter::~DMModuleSplitter() {}

void DMModuleSplitter::Initialize() {
    ModuleSplitter::Initialize();
    if (!image || image->Cols() < 8 || image->Rows() < 8) return;
    BinarizeWorkingImage();
    // Must be set before the sampler is built, which takes the flag as an argument, just as
    // binaryImage must already be binarized.
    eccLegacy = codeArea->ecc000To140Size;
    VLRef<DMOrthoSampler> ortho(new DMOrthoSampler(binaryImage, image, samplingRecord, stopContext, eccLegacy));
    VLRef<QTXSamplerResult> found = ortho->DetectGrid(*codeArea, imageParameters);
    if (!found) return;
    sampler = VLRef<QTXBarocdeModuleSampler>(ortho.Get());
    TakeGridEstimate(found);
}

void DMModuleSplitter::TakeGridEstimate(const VLRef<QTXSamplerResult>& found) {
    samplerResults.push_back(found);
    columns = found->GetModuleCountX();
    rows = found->GetModuleCountY();
    gridTransform = found->GetTransform();
    // Only columns carries the refusal: a 10 x 6 estimate leaves columns at -1 and rows at 6. The
    // estimate stays in samplerResults, and TryDirectSample uses its own counts, so it does not
    // see this mark.
    if (columns < 8 || rows < 8) columns = -1;
}

// Null bits give a null result, which the callers treat like a failed decode, so SampleModules may
// pass moduleBits unchecked.
VLRef<zxing::DecoderResult> DMModuleSplitter::DecodeBits(const VLRef<zxing::BitMatrix>& bits) const {
    if (!bits) return VLRef<zxing::DecoderResult>();
    if (eccLegacy) return zxing::datamatrix::DataMatrixEcc000To140Decoder(mirrorMode).Decode(bits);
    return zxing::datamatrix::Decoder(mirrorMode).Decode(bits);
}

void DMModuleSplitter::FinishResult(zxing::Result& result, const zxing::DecoderResult& decoded, int cols, int rowCount,
                                    int samplingScore) const {
    // Rows go before columns here, but the score functions below take columns first; all are plain
    // ints, so a swap would compile unnoticed.
    const tagDataMatrixDetails details =
        DataMatrixReader::FormatDetails(result.GetModuleSize(), rowCount, cols, eccLegacy, decoded);
    result.SetFormatDetails(kReaderBitDataMatrix, &details);
    int E = samplingScore;
    float base;
    if (eccLegacy) {
        const std::string level = decoded.GetECLevel();
        // Only the first character counts, so a level starting with '1' gives 1; an empty level
        // gives -1.
        const int digit = level.empty() ? -1 : level[0] - '0';
        result.SetErrorCorrectionLevel(digit);
        base = DataMatrixReader::Ecc000Score(cols, rowCount, digit);
    } else {
        result.SetErrorCorrectionLevel(5);
        const int codewords = decoded.GetCodewordCount();
        // Scales the score by the share of codewords that needed no correction: a score of 80 with
        // 6 of 24 corrected becomes 80 * 18 / 24 = 60. A count of zero skips the division, and the
        // product is formed in 64 bits.
        if (codewords > 0)
            E = static_cast<int>(static_cast<int64_t>(E) * (codewords - decoded.GetErrorsCorrected()) / codewords);
        base = DataMatrixReader::Ecc200Score(cols, rowCount);
    }
    // Keeps the score as sampled; the reduced E enters only the blended confidence.
    result.samplingConfidence = samplingScore;
    result.SetConfidence(
        zxing::BlendConfidence(static_cast<float>(static_cast<int>(base)), static_cast<float>(E), 0.6f, 0.0f, 70.0f));
    result.isMirrored = decoded.mirrored ? 1 : 0;
}

bool DMModuleSplitter::TryDirectSample(int s) {
    if (samplerResults.empty() || !samplerResults[0] || !sampler) return false;
    QTXSamplerResult& estimate = *samplerResults[0];
    VLRef<VLMatrix> work(new VLMatrix());
    // The cast relies on sampler holding the DataMatrix sampler stored by Initialize. The sampled
    // bits are read back from the estimate, and their absence ends the attempt.
    static_cast<DMSampler*>(sampler.Get())->SampleGrid(&estimate, work);
    if (!estimate.GetBitMatrix()) return false;
    VLRef<zxing::DecoderResult> decoded = DecodeBits(estimate.GetBitMatrix());
    if (!decoded) return false;
    zxing::ResultPointList corners = estimate.GetCornerPoints();
    if (corners.size() < 4) return false;
    // Corners and result are taken over only after a successful decode with at least four corners,
    // so a failed attempt leaves both as they were.
    TakeEstimateCorners(corners, s);
    VLRef<zxing::Result> r = NewResult(*decoded, kReaderBitDataMatrix, &estimate, corners);
    FinishResult(*r, *decoded, estimate.GetModuleCountX(), estimate.GetModuleCountY(), estimate.GetConfidence());
    r->SetSamplingMatrix(estimate.GetBitMatrix());
    result = r;
    return true;
}

bool DMModuleSplitter::SampleModules(VLMatrix& output, ModuleCentres& centres) {
    VLRef<zxing::DecoderResult> decoded = DecodeBits(moduleBits);
    if (decoded) {
        // Dereferencing moduleBits is valid here because a non-null decode implies non-null bits.
        const int score = ScoreSampledGrid(moduleGreyImage.Get(), *moduleBits);
        VLRef<zxing::Result> r = NewResult(*decoded, kReaderBitDataMatrix, nullptr, zxing::ResultPointList());
        FinishResult(*r, *decoded, columns, rows, score);
        r->SetSamplingMatrix(moduleBits);
        result = r;
    } else {
        // The margin ring is filled only when decoding failed; the source corners below are set in
        // either case.
        FillMarginRing(output, centres);
    }
    SetSourceCornersFromGrid(centres);
    return static_cast<bool>(decoded);
}

}  // namespace qtx
}  // namespace velorin
