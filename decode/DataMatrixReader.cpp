/*
 * Decodes a located DataMatrix area by trying several ways of sampling its modules until one
 * yields a readable bit matrix. For each symbol family Decode starts with the ortho sampler, falls
 * back to the general sampler with its refinement passes, and may end with a grid fitted region by
 * region. The flag isEcc000 selects the family for the samplers, the decoder and the scoring, so
 * it must be set before each attempt. A success goes to BuildResult, which scales the geometry and
 * blends the confidence. After a failure the last size tried is still reported.
 */
#include "decode/DataMatrixReader.h"

#include <atomic>
#include <cmath>

#include "core/VLLogger.h"
#include "geometry/LineSegment.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"
#include "matrix/DataMatrixVersion.h"
#include "params/FormatParameters.h"

namespace zxing {
DataMatrixDecodeInfo::~DataMatrixDecodeInfo() {}
}  // namespace zxing

namespace velorin {
namespace qtx {

using zxing::DecoderResult;
using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

void RefineByTimingSidesEntry(DMSampler& sampler, QTXSamplerResult& result) { sampler.RefineByTimingSides(result); }

bool SampleGridAtLinesEntry(DMSampler& sampler, QTXSamplerResult& result, VLRef<VLMatrix>& moduleGrayMatrix) {
    return sampler.SampleGridAtLines(result, moduleGrayMatrix);
}

VLRef<DecoderResult> DecodeEcc000To140Entry(const VLRef<zxing::BitMatrix>& bits, int mirrorMode) {
    return zxing::datamatrix::DataMatrixEcc000To140Decoder(mirrorMode).Decode(bits);
}

// One table shared by all readers in the process, built with the default entries on first use.
DataMatrixReaderHooks& Hooks() {
    static DataMatrixReaderHooks hooks;
    return hooks;
}

int SaveMatrixImage(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

}  // namespace

DataMatrixReaderHooks::DataMatrixReaderHooks()
    : refineByTimingSides(&RefineByTimingSidesEntry),
      sampleGridAtLines(&SampleGridAtLinesEntry),
      decodeEcc000To140(&DecodeEcc000To140Entry) {}

// Replaces the whole table for every reader. The assignment takes no lock, so call it while no
// reader is decoding. An entry may be null, in which case its step is skipped or yields no result.
void SetDataMatrixReaderHooks(const DataMatrixReaderHooks& hooks) { Hooks() = hooks; }

// isEcc000 starts as the opposite of what the area measured, because Decode flips it at the start
// of each attempt.
DataMatrixReader::DataMatrixReader(const CImageParameters* params, ReaderFormatMasks* masks, const QTX_CodeArea* area,
                                   VLContourImgBase* contour)
    : Reader(params, masks, area, contour), partitionModes(3), isEcc000(area ? !area->ecc000To140Size : true) {
    mirrorMode = 4;
    const CFormatParameters* format = params ? params->FindFormatParameters(kReaderBitDataMatrix) : nullptr;
    if (format) {
        mirrorMode = format->GetMirrorMode();
        // A format value of 0 keeps the default of 3, which has the region grid bit 2 set.
        if (format->GetPartitionModes() != 0) partitionModes = format->GetPartitionModes();
    }
    triedSizes.reserve(3);
}

DataMatrixReader::~DataMatrixReader() {}

// Falls linearly with the mean size, from 100 at 10 modules to 70 at 144; a 77 x 77 symbol gets
// 85.
float DataMatrixReader::Ecc200Score(int cols, int rows) {
    const int a = (cols + rows) / 2;
    return static_cast<float>(a - 10) / -134.0f * 30.0f + 100.0f;
}

// The level sets the base and size takes a little off: level 2 at 25 x 25 gives 80 - 18 / 45 * 20
// = 72. A level outside 0 to 4 uses a base of 100.
float DataMatrixReader::Ecc000Score(int cols, int rows, int level) {
    static const float kBase[5] = {20.0f, 70.0f, 80.0f, 90.0f, 100.0f};
    const int a = (cols + rows) / 2;
    const float base = level >= 0 && level <= 4 ? kBase[level] : 100.0f;
    return base + static_cast<float>(a - 7) / -45.0f * 20.0f;
}

tagDataMatrixDetails DataMatrixReader::FormatDetails(int moduleSize, int rows, int columns, bool ecc000,
                                                    const zxing::DecoderResult& decoded) {
    tagDataMatrixDetails details = {};
    details.moduleSize = moduleSize;
    details.rows = rows;
    details.columns = columns;
    if (ecc000) {
        details.dataRegionRows = rows - 1;
        details.dataRegionColumns = columns - 1;
        details.dataRegionNumber = 1;
    } else if (VLRef<zxing::datamatrix::DMVersion> version = decoded.GetDataMatrixVersion()) {
        // Without a version from the decoder the region fields keep the zeros set above.
        details.dataRegionRows = version->GetDataRegionSizeRows();
        details.dataRegionColumns = version->GetDataRegionSizeColumns();
        details.dataRegionNumber = version->GetNumberOfDataRegions();
    }
    return details;
}

// Returns null both for missing bits and for a failed decode, so callers need only test the
// result.
VLRef<DecoderResult> DataMatrixReader::DecodeBits(const VLRef<zxing::BitMatrix>& bits) {
    if (!bits) return VLRef<DecoderResult>();
    if (isEcc000) {
        const DataMatrixReaderHooks& hooks = Hooks();
        return hooks.decodeEcc000To140 ? hooks.decodeEcc000To140(bits, mirrorMode) : VLRef<DecoderResult>();
    }
    zxing::datamatrix::Decoder decoder(mirrorMode);
    return decoder.Decode(bits);
}

// Applies to ECC 200 only. samplerResult is replaced even when detection fails, while
// decoderResult is touched only after the grid was sampled, so the caller judges success by
// decoderResult.
void DataMatrixReader::DecodeByRegionGrid(DMSampler& sampler, VLRef<QTXSamplerResult>& samplerResult,
                                          VLRef<DecoderResult>& decoderResult) {
    if (isEcc000 || !codeArea) return;
    samplerResult = sampler.DetectRegionGrid(*codeArea, imageParameters, formatMasks, nullptr);
    if (Cancelled() || !samplerResult) return;
    const bool sampled = sampler.SampleRegionGrid(*samplerResult);
    if (Cancelled() || !sampled) return;
    zxing::datamatrix::Decoder decoder(mirrorMode);
    decoderResult = decoder.Decode(samplerResult->bits);
}

// Makes up to three passes over one sampler: the detected grid, the grid refined by the timing
// sides, and a new sampling if that refinement revised the module counts. The region grid comes
// last, where allowed.
bool DataMatrixReader::DecodeWithGeneralSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                                VLRef<VLMatrix>& moduleGrayMatrix,
                                                VLRef<QTXSamplerResult>& samplerResult,
                                                VLRef<DecoderResult>& decoderResult) {
    if (!binImage || binImage->IsEmpty() || !codeArea) return false;
    DMSampler sampler(binImage, grayImage, formatMasks, contourImage, isEcc000);
    auto regionFallback = [&]() {
        // Bit 2 of partitionModes permits the region grid.
        if ((partitionModes & 2) == 0) return false;
        DecodeByRegionGrid(sampler, samplerResult, decoderResult);
        return static_cast<bool>(decoderResult);
    };
    // A grid found earlier but not decoded still helps: its guide points and module counts are
    // handed to the new detection. Zero counts give no such hint.
    if (samplerResult) {
        sampler.guidePoints = samplerResult->guidePoints;
        samplerResult = sampler.Detect(*codeArea, imageParameters, formatMasks, samplerResult->moduleCountX,
                                       samplerResult->moduleCountY);
    } else {
        samplerResult = sampler.Detect(*codeArea, imageParameters, formatMasks, 0, 0);
    }
    if (Cancelled()) return false;
    if (!samplerResult) return regionFallback();
    bool sampled = sampler.SampleGrid(samplerResult.Get(), moduleGrayMatrix);
    if (Cancelled()) return false;
    if (sampled) decoderResult = DecodeBits(samplerResult->bits);
    if (!decoderResult) {
        // Records the size before the refinement, which may change the counts in the same
        // samplerResult.
        triedSizes.emplace_back(samplerResult->moduleCountX, samplerResult->moduleCountY);
        const DataMatrixReaderHooks& hooks = Hooks();
        if (hooks.refineByTimingSides) hooks.refineByTimingSides(sampler, *samplerResult);
        if (Cancelled()) return false;
        sampled = hooks.sampleGridAtLines && hooks.sampleGridAtLines(sampler, *samplerResult, moduleGrayMatrix);
        if (sampled) decoderResult = DecodeBits(samplerResult->bits);
        else if (!samplerResult->countsRevised) return regionFallback();
        if (Cancelled()) return false;
        if (!decoderResult) {
            triedSizes.emplace_back(samplerResult->moduleCountX, samplerResult->moduleCountY);
            // With the counts unchanged there is no new size for SampleGrid to try.
            if (!samplerResult->countsRevised) return regionFallback();
            sampled = sampler.SampleGrid(samplerResult.Get(), moduleGrayMatrix);
            if (Cancelled()) return false;
            if (sampled) decoderResult = DecodeBits(samplerResult->bits);
            if (!decoderResult) return regionFallback();
        }
    }
    // Widen the corners from the module centres towards the symbol's outer edge.
    const float m = static_cast<float>(static_cast<int>(std::max(1.0f, samplerResult->moduleSize * 0.5f)));
    const float W1 = static_cast<float>(binImage->Cols() - 1), H1 = static_cast<float>(binImage->Rows() - 1);
    ResultPointList& c = samplerResult->corners;
    if (c.size() >= 4) {
        // The offsets expect the corners in the order top left, top right, bottom right, bottom
        // left. A module size of 7 moves each by 3 pixels both ways, and the move is at least 1.
        // Results of the region grid return earlier and are not widened.
        const float sx[4] = {-m, m, m, -m}, sy[4] = {-m, -m, m, m};
        for (int i = 0; i < 4; ++i) {
            const float x = c[static_cast<size_t>(i)]->GetX() + sx[i], y = c[static_cast<size_t>(i)]->GetY() + sy[i];
            // Sets a new point instead of changing the old one, and clamps it so that widening
            // cannot leave the image.
            c[static_cast<size_t>(i)] =
                VLRef<ResultPoint>(new ResultPoint(std::min(std::max(x, 0.0f), W1), std::min(std::max(y, 0.0f), H1), true));
        }
    }
    return true;
}

VLRef<zxing::Result> DataMatrixReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                              VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> none;
    if (!binImage || binImage->IsEmpty() || !codeArea) return none;
    // A format specification that enables ECC 000-140 has the classifier flag the area: both
    // families are tried, the odd-square one first when the area measured as an odd square.
    const int attempts = 1 + (codeArea->ecc000To140Enabled ? 1 : 0);
    VLRef<QTXSamplerResult> samplerResult;
    VLRef<DecoderResult> decoderResult;
    for (int attempt = 0; attempt < attempts && !decoderResult; ++attempt) {
        // The first flip gives the family the area measured as, the second the other one. The flag
        // outlives the call, so after an odd number of attempts another Decode on this reader
        // would start with the other family.
        isEcc000 = !isEcc000;
        // Clears what the previous family left, so that its grid is not taken as a hint for this
        // one.
        moduleGrayMatrix.Reset();
        samplerResult.Reset();
        // With only the region grid allowed, the other samplers are bypassed for ECC 200; ECC
        // 000-140 has no such grid and goes on below.
        if (!isEcc000 && partitionModes == 2) {
            DMSampler sampler(binImage, grayImage, formatMasks, contourImage, false);
            DecodeByRegionGrid(sampler, samplerResult, decoderResult);
            continue;
        }
        DMOrthoSampler ortho(binImage, grayImage, formatMasks, contourImage, isEcc000);
        samplerResult = ortho.DetectGrid(*codeArea, imageParameters);
        const bool sampled = samplerResult && ortho.SampleGrid(samplerResult.Get(), moduleGrayMatrix);
        if (contourImage && VLContourImgBase::IsNeedExiting(contourImage)) continue;
        if (!sampled) {
            // samplerResult may be null here or hold a grid that could not be sampled; the general
            // sampler accepts both. Its return value is not needed, since the loop ends on a
            // filled decoderResult.
            DecodeWithGeneralSampler(binImage, grayImage, moduleGrayMatrix, samplerResult, decoderResult);
            continue;
        }
        const VLRef<zxing::BitMatrix> bits = samplerResult->bits;
        if (!bits) continue;
        if (IsLogEnabled(5, 1)) {
            VLRef<VLMatrix> image = RenderBitMatrix(*bits, 5);
            if (IsLogEnabled(5, 2)) VLLogger::GetInstance().Log(5, "DataMatrix_SAMPLE_IMAGE.png");
            SaveDebugImage<VLMatrix>(&SaveMatrixImage, image.Get(), 5, "DataMatrix_SAMPLE_IMAGE.png");
        }
        if (contourImage && contourImage->IsStopRequested()) return none;
        decoderResult = DecodeBits(bits);
        if (decoderResult) break;
        // The grid was sampled but did not decode, so its size is noted and its counts go on to
        // the general sampler as hints.
        triedSizes.emplace_back(samplerResult->moduleCountX, samplerResult->moduleCountY);
        DecodeWithGeneralSampler(binImage, grayImage, moduleGrayMatrix, samplerResult, decoderResult);
    }
    if (decoderResult && samplerResult) return BuildResult(*samplerResult, *decoderResult);
    // An empty list means that no grid got as far as a failed decode. Otherwise the result carries
    // no text, only the last size tried, with columns from X and rows from Y.
    if (triedSizes.empty()) return none;
    VLRef<zxing::DataMatrixDecodeInfo> info(new zxing::DataMatrixDecodeInfo());
    info->columns = triedSizes.back().first;
    info->rows = triedSizes.back().second;
    return VLRef<zxing::Result>(new zxing::Result(info));
}

VLRef<zxing::Result> DataMatrixReader::BuildResult(const QTXSamplerResult& samplerResult,
                                                   const DecoderResult& decoded) {
    ResultPointList corners;
    // Copies each point, because the scaling below changes the list and the sampler's own points
    // are shared by reference.
    for (const VLRef<ResultPoint>& p : samplerResult.corners)
        corners.emplace_back(new ResultPoint(p->GetX(), p->GetY(), true));
    float sx = 1.0f, sy = 1.0f;
    ApplyScaleDivisors(corners, sx, sy);
    int angle = codeArea->angle;
    if (imageParameters && imageParameters->GetUseLineAngles() && corners.size() >= 4)
        angle = static_cast<int>(std::atan2(corners[2]->GetY() - corners[3]->GetY(),
                                            corners[2]->GetX() - corners[3]->GetX()) /
                                     3.141592653f * 180 + 360) %
                360;
    VLRef<zxing::Result> result(new zxing::Result(
        decoded.GetText(), decoded.GetRawBytes(), zxing::NewByteArrayOf(0), corners, kReaderBitDataMatrix,
        RoundHalfAway(samplerResult.moduleSize / sx), RoundHalfAway(static_cast<float>(samplerResult.width) / sx),
        RoundHalfAway(static_cast<float>(samplerResult.height) / sy), angle));
    // The details keep the module size in pixels of the sampled image, without the division by sx
    // used for the result itself.
    const tagDataMatrixDetails details = FormatDetails(RoundHalfAway(samplerResult.moduleSize), samplerResult.moduleCountY,
                                                       samplerResult.moduleCountX, isEcc000, decoded);
    result->SetFormatDetails(kReaderBitDataMatrix, &details);
    int p = samplerResult.confidence;
    // Stores the sampling confidence before the corrected errors reduce p below.
    result->samplingConfidence = p;
    float score;
    if (isEcc000) {
        const std::string level = decoded.GetECLevel();
        // The level is read from the first character as a digit. An empty string gives -1, which
        // Ecc000Score treats as base 100.
        const int value = level.empty() ? -1 : level[0] - '0';
        result->SetErrorCorrectionLevel(value);
        score = Ecc000Score(samplerResult.moduleCountX, samplerResult.moduleCountY, value);
    } else {
        result->SetErrorCorrectionLevel(5);
        // Each corrected codeword lowers the confidence in proportion: 90 with 3 of 24 corrected
        // becomes 90 * 21 / 24 = 78, rounded down. The product is formed in 64 bits so that it
        // cannot overflow.
        const int codewords = decoded.GetCodewordCount();
        // A decoder that reports no codewords leaves the sampling score as it is.
        if (codewords > 0)
            p = static_cast<int>(static_cast<int64_t>(p) * (codewords - decoded.GetErrorsCorrected()) / codewords);
        score = Ecc200Score(samplerResult.moduleCountX, samplerResult.moduleCountY);
    }
    // The size score is cut to a whole number before it is blended with the sampling confidence.
    result->SetConfidence(zxing::BlendConfidence(static_cast<float>(static_cast<int>(score)), static_cast<float>(p),
                                                 0.6f, 0.0f, 70.0f));
    result->SetSamplingMatrix(samplerResult.bits);
    result->isMirrored = decoded.mirrored ? 1 : 0;
    return result;
}

}  // namespace qtx
}  // namespace velorin
