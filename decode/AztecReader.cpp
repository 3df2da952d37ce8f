#include "decode/AztecReader.h"

#include <cmath>
#include <string>

#include "core/VLLogger.h"
#include "modules/QTXModuleLoader.h"

namespace velorin {
namespace qtx {

namespace {

int SaveMatrixImage(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

void SaveSampleImage(const AztecSamplerResult& sampled) {
    if (!IsLogEnabled(5, 1) || !sampled.bits) return;
    VLRef<VLMatrix> image = RenderBitMatrix(*sampled.bits, 5);
    if (IsLogEnabled(5, 2)) VLLogger::GetInstance().Log(5, "Aztec_SAMPLE_IMAGE.png");
    SaveDebugImage<VLMatrix>(&SaveMatrixImage, image.Get(), 5, "Aztec_SAMPLE_IMAGE.png");
}

// Whether two detections put the symbol at the same points: sampling it again reads nothing new.
bool SameCorners(const AztecSamplerResult& a, const AztecSamplerResult& b) {
    const zxing::ResultPointList& p = a.corners;
    const zxing::ResultPointList& q = b.corners;
    if (p.size() != q.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i]->GetX() != q[i]->GetX() || p[i]->GetY() != q[i]->GetY()) return false;
    return true;
}

}  // namespace

AztecReader::AztecReader(const CImageParameters* params, ReaderFormatMasks* masks, const QTX_CodeArea* area,
                         VLContourImgBase* contour)
    : Reader(params, masks, area, contour) {}

AztecReader::~AztecReader() {}

bool AztecReader::Stopped() const { return contourImage && VLContourImgBase::IsNeedExiting(contourImage); }

VLRef<zxing::Result> AztecReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                         VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> none;
    if (!binImage || binImage->IsEmpty()) return none;
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    CImageParameters* params = const_cast<CImageParameters*>(imageParameters);
    const ModuleObjectRef sampler = loader.CreateAztecSampler(ModuleObjectRef(binImage.Get()),
                                                              ModuleObjectRef(grayImage.Get()), formatMasks);
    AztecSampler* own = dynamic_cast<AztecSampler*>(sampler.Get());
    // The grid is placed from the bull's-eye rings' edges first. Where blur, thresholding or
    // perspective has moved those edges, the estimate from the rings' outermost pixels, a little
    // further in, can land it instead.
    ModuleObjectRef sampled;
    const AztecSamplerResult* last = nullptr;
    for (int pass = 0; pass < (own ? 2 : 1); ++pass) {
        if (own) own->ringEdgeCorners = pass == 0;
        ModuleObjectRef detected = loader.DetectAztecSymbol(sampler, const_cast<QTX_CodeArea*>(codeArea), params);
        AztecSamplerResult* found = dynamic_cast<AztecSamplerResult*>(detected.Get());
        // Without a bull's eye the second estimate has nothing to start from either.
        if (!found && own && own->centreLayers != 5 && own->centreLayers != 7) break;
        if (!found) continue;
        unsigned char compact = 0;
        int dataBlocks = 0, layers = 0;
        float lineModuleSize = 0.0f;
        loader.GetAztecSamplerStats(detected, &compact, &dataBlocks, &layers, &lineModuleSize);
        if (layers < 1) {
            if (static_cast<unsigned>(dataBlocks) >= 256u) return none;
            return BuildResult(*found, nullptr, 60);
        }
        if (last && SameCorners(*last, *found)) continue;
        const bool gridSampled = loader.DecodeAztecSample(sampler, detected, &moduleGrayMatrix);
        if (Stopped()) return none;
        if (!gridSampled) continue;
        SaveSampleImage(*found);
        int decoderConfidence = 100;
        VLRef<zxing::DecoderResult> decoded = loader.DecodeAztecBitMatrix(detected, &decoderConfidence);
        if (decoded) return BuildResult(*found, decoded.Get(), decoderConfidence);
        sampled = detected;
        last = found;
        // Under a strong perspective the rings' diagonals extended in proportion miss the outer
        // layers; the perspective of the bull's eye itself places them: first from the corners of
        // the mode-message ring, then from the outer light ring's sides fitted to their edges.
        for (int fit = 0; own && fit < 2; ++fit) {
            VLRef<AztecSamplerResult> placed = own->PlaceFromRing(fit == 1);
            if (!placed || SameCorners(*placed, *found)) continue;
            ModuleObjectRef ref(placed.Get());
            const bool placedSampled = loader.DecodeAztecSample(sampler, ref, &moduleGrayMatrix);
            if (Stopped()) return none;
            if (!placedSampled) continue;
            SaveSampleImage(*placed);
            int confidence = 100;
            VLRef<zxing::DecoderResult> again = loader.DecodeAztecBitMatrix(ref, &confidence);
            if (again) return BuildResult(*placed, again.Get(), confidence);
        }
    }
    if (!last || last->compact) return none;
    // A full-range symbol gets one more try with its outer corners re-fitted.
    ModuleObjectRef refitted = loader.SampleAztecGrid(sampler, sampled);
    AztecSamplerResult* second = dynamic_cast<AztecSamplerResult*>(refitted.Get());
    if (!second) return none;
    if (!loader.DecodeAztecSample(sampler, refitted, &moduleGrayMatrix) || Stopped()) return none;
    SaveSampleImage(*second);
    int decoderConfidence = 100;
    VLRef<zxing::DecoderResult> decoded = loader.DecodeAztecBitMatrix(refitted, &decoderConfidence);
    if (!decoded || decoded->GetText().empty()) return none;
    return BuildResult(*second, decoded.Get(), decoderConfidence);
}

VLRef<zxing::Result> AztecReader::BuildResult(const AztecSamplerResult& sr, const zxing::DecoderResult* decoded,
                                              int decoderConfidence) const {
    const zxing::ResultPointList points = sr.GetCornerPoints();
    int angle = codeArea ? codeArea->angle : 0;
    if (imageParameters && imageParameters->GetUseLineAngles() && points.size() >= 2)
        angle = static_cast<int>(std::atan2(points[1]->GetY() - points[0]->GetY(),
                                            points[1]->GetX() - points[0]->GetX()) /
                                     3.141592653f * 180 + 360) %
                360;
    const int dx = imageParameters ? imageParameters->GetScaleDivisorX() : 1;
    const int dy = imageParameters ? imageParameters->GetScaleDivisorY() : 1;
    const int sx = dx > 0 ? dx : 1, sy = dy > 0 ? dy : 1;
    const int moduleSize = RoundHalfAway(sr.GetModuleSize() / static_cast<float>(sx));
    std::string text;
    zxing::ByteArrayRef raw;
    int s, c, e;
    if (decoded) {
        text = decoded->GetText();
        raw = decoded->GetRawBytes();
        s = sr.GetConfidence();
        c = decoded->GetCodewordCount();
        e = decoded->GetErrorsCorrected();
    } else {
        // A rune: its value as digits and as one byte.
        const unsigned char value = static_cast<unsigned char>(sr.GetDataBlockCount());
        text = std::to_string(static_cast<int>(value));
        raw = zxing::NewByteArrayOf(1, &value);
        s = 60;
        c = 1;
        e = 0;
        decoderConfidence = 60;
    }
    VLRef<zxing::Result> result(new zxing::Result(text, raw, raw, points, kReaderBitAztec, moduleSize,
                                                  sr.GetWidth() / sx, sr.GetHeight() / sy, angle));
    tagAztecDetails details = {};
    details.moduleSize = RoundHalfAway(sr.GetModuleSize());
    details.rows = details.columns = sr.GetModuleCountX();
    details.layerNumber = sr.compact ? -sr.layers : sr.layers;
    result->SetFormatDetails(kReaderBitAztec, &details);
    result->samplingConfidence = s;
    // A decode without codewords keeps the sampling score as it is.
    const int ecScore = c > 0 ? static_cast<int>(static_cast<int64_t>(c - e) * s / c) : s;
    result->SetConfidence(zxing::BlendConfidence(static_cast<float>(decoderConfidence), static_cast<float>(ecScore),
                                                 0.6f, 0.0f, 70.0f));
    result->SetSamplingMatrix(sr.bits);
    result->isMirrored = sr.mirrored ? 1 : 0;
    return result;
}

}  // namespace qtx
}  // namespace velorin
