/*
 * Turns a located QR area into a decoded result. Decode has a sampler propose module grids for the
 * area, then samples and decodes them in order until one succeeds. The winning grid supplies
 * corners, sizes and sampling confidence, and the decoder supplies text, level and error counts.
 * The static helpers turn those into the score, the confidence and the details record.
 */
#include "decode/QRCodeReader.h"

#include <cmath>

#include "core/VLLogger.h"
#include "decode/QRModuleSampler.h"
#include "geometry/LineSegment.h"
#include "matrix/QRDecoder.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

using zxing::DecoderResult;
using zxing::ResultPoint;
using zxing::ResultPointList;

// Missing parameters leave mirror mode 4 and partition modes 3 in force. A configured partition
// value of 0 also means 3, whereas the mirror mode is taken as it stands.
QRCodeReader::QRCodeReader(const CImageParameters* params, ReaderFormatMasks* masks, const QTX_CodeArea* area,
                           VLContourImgBase* contour)
    : Reader(params, masks, area, contour), partitionModes(3) {
    mirrorMode = 4;
    const CFormatParameters* format = params ? params->FindFormatParameters(kReaderBitQR) : nullptr;
    if (format) {
        mirrorMode = format->GetMirrorMode();
        partitionModes = format->GetPartitionModes() == 0 ? 3 : format->GetPartitionModes();
    }
}

QRCodeReader::~QRCodeReader() {}

// Level M with 3000 codewords gives 80 * 2501 / 3000 = 66, while anything below 2501 keeps the
// full 80. A codeword count of zero takes the full score and never reaches the division.
int QRCodeReader::ErrorCorrectionScore(const std::string& ecLevel, int codewords, int& level) {
    // Larger symbols lose score in proportion to their codeword count.
    auto scaled = [codewords](int full, int limit) {
        return codewords < limit ? full : static_cast<int>(static_cast<int64_t>(full) * limit / codewords);
    };
    if (ecLevel == "L") {
        level = 1;
        return scaled(70, 2501);
    }
    if (ecLevel == "M") {
        level = 2;
        return scaled(80, 2501);
    }
    if (ecLevel == "Q") {
        level = 3;
        return scaled(90, 3501);
    }
    // Any text other than L, M or Q ends up here, with detail value 0 and the highest score.
    level = 0;
    return scaled(100, 3501);
}

// Lowers the sampling confidence by the share of codewords that needed correcting before blending:
// 90 with 10 errors in 100 codewords becomes 81.
int QRCodeReader::Confidence(int ecScore, int samplingConfidence, int codewords, int errorsCorrected) {
    // A symbol without codewords has nothing to weigh the sampling by.
    const int q = codewords > 0 ? static_cast<int>(static_cast<int64_t>(samplingConfidence) *
                                                   (codewords - errorsCorrected) / codewords)
                                : 0;
    return zxing::BlendConfidence(static_cast<float>(ecScore), static_cast<float>(q), 0.6f, 0.0f, 70.0f);
}

void QRCodeReader::SetQRDetails(zxing::Result& result, const zxing::DecoderResult& decoded, int D, int level,
                                bool model1) {
    tagQRCodeDetails details = {};
    details.moduleSize = result.GetModuleSize();
    details.rows = D;
    details.columns = D;
    details.errorCorrectionLevel = level;
    // A symbol has 17 + 4 * version modules per side, so 25 modules give version 2.
    details.version = (D - 17) / 4;
    details.model = model1 ? 1 : 2;
    const int word = decoded.GetModeAndSequence();
    // Mode sits in bits 8 to 11, the page in bits 4 to 7 and the page count less one in the low
    // four. 0x312 reads as mode 3, page 1 of 3, with pages counted from 0.
    details.mode = (word >> 8) & 0xF;
    details.page = -1;
    details.totalPage = -1;
    details.parityData = 0;
    // Mode 3 is structured append, where one message is spread over several symbols. Other symbols
    // keep -1 for both page fields.
    if (details.mode == 3) {
        details.page = (word >> 4) & 0xF;
        details.totalPage = (word & 0xF) + 1;
        details.parityData = static_cast<int8_t>(decoded.GetParityByte());
    }
    result.SetFormatDetails(kReaderBitQR, &details);
}

namespace {

int SaveMatrixImage(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

}  // namespace

// Returns null when an input is missing, when the work is cancelled or when no candidate decodes.
// The caller's moduleGrayMatrix may be reset or replaced on the way, even if decoding fails.
VLRef<zxing::Result> QRCodeReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                          VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> none;
    if (!binImage || binImage->IsEmpty() || !codeArea) return none;
    const bool areaModel1 = codeArea->qrModel1;
    QTXQRModuleSampler sampler(binImage, grayImage, formatMasks, areaModel1);
    SamplerResultList candidates = sampler.BuildCandidates(*codeArea, false, partitionModes);
    VLRef<DecoderResult> decoded;
    VLRef<QTXSamplerResult> winner;
    bool model1 = areaModel1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        VLRef<QTXSamplerResult>& candidate = candidates[i];
        // The grey matrix follows the candidate's size, so its score is never taken against
        // another candidate's grid.
        if (moduleGrayMatrix && (moduleGrayMatrix->Rows() != candidate->moduleCountX ||
                                 moduleGrayMatrix->Cols() != candidate->moduleCountX))
            moduleGrayMatrix.Reset();
        if (!sampler.SampleCandidate(candidate, moduleGrayMatrix, false)) continue;
        if (IsLogEnabled(5, 1)) {
            VLRef<VLMatrix> image = RenderBitMatrix(*candidate->bits, 5);
            if (IsLogEnabled(5, 2)) VLLogger::GetInstance().Log(5, "QR_SAMPLE_IMAGE_%d.png", static_cast<int>(i));
            SaveDebugImage<VLMatrix>(&SaveMatrixImage, image.Get(), 5, "QR_SAMPLE_IMAGE_%d.png", static_cast<int>(i));
        }
        zxing::qrcode::Decoder decoder(mirrorMode, areaModel1);
        decoder.SetSkipMirroredRetry(imageParameters && imageParameters->GetUseLineAngles());
        if (Cancelled()) return none;
        // The decoder works on its grid in place; the candidate keeps its sampled copy.
        decoded = decoder.Decode(candidate->bits);
        if (decoded) {
            // The decoder has the last word on the model, which may differ from what the area was
            // marked as.
            model1 = decoder.IsModel1();
            winner = candidate;
            break;
        }
    }
    if (!decoded) return none;

    ResultPointList corners;
    // Makes new points so that swapping and scaling work on the result's own corners and leave the
    // candidate's alone.
    for (const VLRef<ResultPoint>& p : winner->corners)
        corners.emplace_back(new ResultPoint(p->GetX(), p->GetY(), true));
    // Must come before the angle is measured, because the angle runs from corner 0 to corner 1.
    if (decoded->mirrored && corners.size() >= 3) std::swap(corners[0], corners[2]);
    int angle = codeArea->angle;
    if (imageParameters && imageParameters->GetUseLineAngles() && corners.size() >= 2) {
        const float dx = corners[1]->GetX() - corners[0]->GetX(), dy = corners[1]->GetY() - corners[0]->GetY();
        // Adding 360 before the remainder keeps the angle within 0 to 359. With dx = 10 and dy =
        // -5 the arc tangent is about -26.6 degrees, which becomes 333.
        angle = static_cast<int>(std::atan2(dy, dx) / 3.141592653 * 180 + 360) % 360;
    }
    float divX = 1.0f, divY = 1.0f;
    // Comes after the angle, since unequal divisors would change the slope between the corners.
    // The sizes passed to the result are divided by the same values.
    ApplyScaleDivisors(corners, divX, divY);
    VLRef<zxing::Result> result(new zxing::Result(
        decoded->GetText(), decoded->GetRawBytes(), zxing::ByteArrayRef(), corners, kReaderBitQR,
        RoundHalfAway(winner->moduleSize / divX), RoundHalfAway(static_cast<float>(winner->width) / divX),
        RoundHalfAway(static_cast<float>(winner->height) / divY), angle));

    const int codewords = decoded->GetCodewordCount();
    int level = 0;
    const int ecScore = ErrorCorrectionScore(decoded->GetECLevel(), codewords, level);
    SetQRDetails(*result, *decoded, winner->moduleCountX, level, model1);
    result->samplingConfidence = winner->confidence;
    result->SetConfidence(Confidence(ecScore, winner->confidence, codewords, decoded->GetErrorsCorrected()));
    result->SetSamplingMatrix(winner->bits);
    result->isMirrored = decoded->mirrored ? 1 : 0;
    return result;
}

}  // namespace qtx
}  // namespace velorin
