/*
 * Reads MaxiCode and DotCode symbols from a code area: each reader samples a module matrix,
 * decodes it and turns the outcome into a zxing::Result. Both work in at most two tries. MaxiCode
 * samples again with the same sampler, while DotCode builds a new sampler on an image whose dots
 * have been grown. The BuildResult methods then bring corners and sizes back through the scale
 * divisors and blend the confidence from sampling quality and corrected errors. A null result
 * stands for unusable input, a failed decode or a stop request.
 */
#include "decode/MaxiCodeDotCodeReaders.h"

#include <cmath>
#include <string>

#include "contour/VLContourImg.h"
#include "core/VLLogger.h"
#include "geometry/LineSegment.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "maxidot/DotCodeDecoder.h"
#include "maxidot/MXSampler.h"
#include "modules/QTXModuleLoader.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

namespace {

const int32_t kMaxiCodeFormat = 0x20000000;
// Goes with the second-group calls (FindFormatParameters_2, Result::SecondGroup), whereas the
// MaxiCode bit goes through the plain ones, so the two kinds of value must not be mixed.
const int32_t kDotCodeFormat2 = 0x2;

int SaveMatrixImage(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

// Also false when the loader's sampler is not an MXSampler, because the cast then yields null.
bool MaxiCodeSamplerMirrored(const ModuleObjectRef& sampler) {
    const MXSampler* s = dynamic_cast<const MXSampler*>(sampler.Get());
    return s && s->mirrored;
}

// Without a contour there is nothing to ask, so decoding runs on.
bool Stopped(VLContourImgBase* contour) { return contour && VLContourImgBase::IsNeedExiting(contour); }

}  // namespace

int32_t CorrectionShare(int32_t codewords, int32_t errors, int32_t samplingConfidence) {
    // Guards the division below, which is integer arithmetic and drops the fraction: 144 codewords
    // with 10 errors at confidence 90 give 134 x 90 / 144 = 83.
    if (codewords <= 0) return 0;
    return (codewords - errors) * samplingConfidence / codewords;
}

// ---- MaxiCode ----

MaxiCodeReader::MaxiCodeReader(const CImageParameters* params, ReaderFormatMasks* masks, const QTX_CodeArea* area,
                               VLContourImgBase* contour)
    : Reader(params, masks, area, contour) {
    const CFormatParameters* spec = params ? params->FindFormatParameters(kMaxiCodeFormat) : nullptr;
    mirrorMode = spec ? spec->GetMirrorMode() : 1;
}

MaxiCodeReader::~MaxiCodeReader() {}

VLRef<zxing::Result> MaxiCodeReader::BuildResult(const zxing::DecoderResult& decoded, const QTXSamplerResult& sampled,
                                                 bool mirrored, bool secondPass) const {
    const std::string& text = decoded.GetText();
    zxing::ResultPointList points = sampled.GetCornerPoints();
    float sx = 1.0f, sy = 1.0f;
    ApplyScaleDivisors(points, sx, sy);
    // Must stay below ApplyScaleDivisors, which takes sx and sy. With a module size of 13.4 and sx
    // = 2 the size is 6.7, reported as 7 on the first pass and 6 on the second.
    const float size = sampled.GetModuleSize() / sx, width = sampled.GetWidth() / sx, height = sampled.GetHeight() / sy;
    const int moduleSize = secondPass ? static_cast<int>(size) : RoundHalfAway(size);
    VLRef<zxing::Result> result(new zxing::Result(text, zxing::NewByteArrayOf(text.size(), text.data()),
                                                  zxing::NewByteArrayOf(0), points, kMaxiCodeFormat, moduleSize));
    result->SetBarcodeWidth(secondPass ? static_cast<int>(width) : RoundHalfAway(width));
    result->SetBarcodeHeight(secondPass ? static_cast<int>(height) : RoundHalfAway(height));
    // INT32_MIN marks an area without an angle, which is reported as 0.
    result->SetAngle(codeArea && codeArea->angle != INT32_MIN ? codeArea->angle : 0);
    // The starting score depends on the data size of the symbol: 78 data codewords start at 100,
    // other counts at 80.
    const float base = decoded.dataCodewordCount == 78 ? 100.0f : 80.0f;
    const int32_t s = sampled.GetConfidence();
    const int32_t c = decoded.GetCodewordCount(), e = decoded.GetErrorsCorrected();
    if (secondPass) {
        // Same formula as CorrectionShare but in floating point, so 83.75 stays 83.75 here where
        // the first pass blends 83.
        const float share = c > 0 ? static_cast<float>(c - e) * s / c : 0.0f;
        result->SetConfidence(zxing::BlendConfidence(base, share, 0.6f, 0.0f, 70.0f));
    } else {
        result->samplingConfidence = s;
        result->SetConfidence(zxing::BlendConfidence(base, static_cast<float>(CorrectionShare(c, e, s)), 0.6f, 0.0f,
                                                     70.0f));
    }
    result->SetSamplingMatrix(sampled.GetBitMatrix());
    result->isMirrored = mirrored;
    return result;
}

VLRef<zxing::Result> MaxiCodeReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                            VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> none;
    if (!binImage || binImage->IsEmpty() || !codeArea) return none;
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    // Null when the contour is of another class; the sampler is then created with empty region
    // images and works from binImage and grayImage.
    VLContourImg* region = dynamic_cast<VLContourImg*>(contourImage);
    ModuleObjectRef sampler;
    loader.CreateMaxiCodeSampler(&sampler, region ? region->m_fullResolutionImage : VLRef<VLMatrix>(),
                                 region ? region->m_binaryImage : VLRef<VLMatrix>(), binImage, grayImage,
                                 const_cast<CImageParameters*>(imageParameters), region, formatMasks);
    if (!sampler) return none;
    QTX_CodeArea* area = const_cast<QTX_CodeArea*>(codeArea);
    // One sampler serves both passes and only the pass flag changes. The second pass runs only if
    // the first was sampled with status 1 and did not decode.
    for (int pass = 0; pass < 2; ++pass) {
        VLRef<QTXSamplerResult> sampled;
        const int status = loader.SampleMaxiCodeModules(sampler, &sampled, &moduleGrayMatrix, area, formatMasks,
                                                        pass == 1, true);
        // Sampling can take long, so the stop test follows it directly and a finished sampling is
        // dropped when a stop is due.
        if (!sampled || !sampled->GetBitMatrix() || Stopped(contourImage)) return none;
        if (IsLogEnabled(5, 1)) {
            VLRef<VLMatrix> image = RenderBitMatrix(*sampled->GetBitMatrix(), 5);
            if (IsLogEnabled(5, 2)) VLLogger::GetInstance().Log(5, "Maxicode_SAMPLE_IMAGE.png");
            SaveDebugImage<VLMatrix>(&SaveMatrixImage, image.Get(), 5, "Maxicode_SAMPLE_IMAGE.png");
        }
        VLRef<zxing::DecoderResult> decoded = loader.DecodeMaxiCodeBitMatrix(sampled->GetBitMatrix());
        // The mirrored flag is read from the sampler after sampling, not from the decoder as
        // DotCode does.
        if (decoded) return BuildResult(*decoded, *sampled, MaxiCodeSamplerMirrored(sampler), pass == 1);
        if (status != 1) return none;
    }
    return none;
}

// ---- DotCode ----

DotCodeReader::DotCodeReader(const CImageParameters* params, ReaderFormatMasks* masks, const QTX_CodeArea* area,
                             VLContourImgBase* contour)
    : Reader(params, masks, area, contour) {
    const CFormatParameters* spec = params ? params->FindFormatParameters_2(kDotCodeFormat2) : nullptr;
    mirrorMode = spec ? spec->GetMirrorMode() : 4;
}

DotCodeReader::~DotCodeReader() {}

VLRef<zxing::Result> DotCodeReader::BuildResult(const zxing::DecoderResult& decoded, const QTXSamplerResult* sampled,
                                                const VLMatrix* backTransform, const VLRef<zxing::BitMatrix>& bits,
                                                int orientation) const {
    zxing::ResultPointList corners = sampled ? sampled->GetCornerPoints() : zxing::ResultPointList();
    zxing::ResultPointList points;
    static const int kStart[4] = {0, 2, 3, 1};
    // Index of the corner that becomes the first point. Orientation 1 gives 2, so the corners come
    // out as 2, 3, 0, 1; an orientation outside 0..3 keeps the sampler's order.
    const int f = orientation >= 0 && orientation < 4 ? kStart[orientation] : 0;
    // Fewer than four corners leave the list empty, and the angle below then stays 0.
    for (size_t i = 0; i < corners.size() && corners.size() >= 4; ++i) points.push_back(corners[(i + f) % 4]);
    float sx = 1.0f, sy = 1.0f;
    if (imageParameters) {
        sx = imageParameters->GetScaleDivisorX() > 0 ? static_cast<float>(imageParameters->GetScaleDivisorX()) : 1.0f;
        sy = imageParameters->GetScaleDivisorY() > 0 ? static_cast<float>(imageParameters->GetScaleDivisorY()) : 1.0f;
    }
    if (sx != 1.0f || sy != 1.0f || backTransform) {
        for (VLRef<zxing::ResultPoint>& p : points) {
            VLPoint_<int> q(static_cast<int>(p->GetX()), static_cast<int>(p->GetY()));
            // The transform works in image pixels, so it has to come before the division by the
            // scale.
            if (backTransform) TransformPointPerspective(&q, &q, backTransform);
            // A new point replaces the entry, which leaves the sampler's own corner objects
            // unchanged. The division is between integers: 7 at scale 2 becomes 3.
            p = new zxing::ResultPoint(static_cast<float>(q.x / static_cast<int>(sx)),
                                       static_cast<float>(q.y / static_cast<int>(sy)));
        }
    }
    int angle = 0;
    // Direction from point 3 to point 2 in whole degrees. Adding 360 before the remainder keeps it
    // within 0..359: -90 becomes 270.
    if (points.size() >= 4)
        angle = static_cast<int>(std::atan2(points[2]->GetY() - points[3]->GetY(), points[2]->GetX() - points[3]->GetX()) /
                                     3.141592653f * 180.0f + 360.0f) %
                360;
    const std::string& text = decoded.GetText();
    const float size = sampled ? sampled->GetModuleSize() / sx : 0.0f;
    const float width = sampled ? sampled->GetWidth() / sx : 0.0f;
    const float height = sampled ? sampled->GetHeight() / sy : 0.0f;
    VLRef<zxing::Result> result(new zxing::Result(zxing::Result::SecondGroup(), text, decoded.GetRawBytes(),
                                                  zxing::ByteArrayRef(), points, kDotCodeFormat2, RoundHalfAway(size),
                                                  RoundHalfAway(width), RoundHalfAway(height), angle));
    const int32_t s = sampled ? sampled->GetConfidence() : 80;
    result->samplingConfidence = s;
    result->SetConfidence(zxing::BlendConfidence(
        70.0f, static_cast<float>(CorrectionShare(decoded.GetCodewordCount(), decoded.GetErrorsCorrected(), s)), 0.6f,
        0.0f, 70.0f));
    result->SetSamplingMatrix(bits);
    result->isMirrored = decoded.mirrored;
    return result;
}

VLRef<zxing::Result> DotCodeReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                           VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> none;
    if (!binImage || binImage->IsEmpty()) return none;
    VLRef<DotCodeSmapler> firstSampler;
    VLRef<zxing::BitMatrix> firstBits;
    // The second attempt runs when the first found dots but no usable bits, or had bits that did
    // not decode.
    for (int attempt = 0; attempt < 2; ++attempt) {
        VLRef<VLMatrix> image = binImage;
        if (attempt == 1) image = VLRef<VLMatrix>();
        if (attempt == 1) {
            // Dots grown to the module size, when the measured dots are smaller than a module.
            const int d = firstSampler->dotLengthSum / std::max(1, firstSampler->dotCount);
            const float m = codeArea ? codeArea->moduleSize : 0.0f;
            // A zero mean means no dots were measured, and dots already as long as a module need
            // no growing; both end the search.
            if (d == 0 || m <= d) return none;
            // The size is the rounded shortfall: dots of 3 pixels in a module of 5.0 give
            // (int)(5.5 - 3) = 2.
            const int k = static_cast<int>(m + 0.5f - d);
            ApplyMorphology(&image, binImage.Get(), 1, 2, k, k);
            if (!image) return none;
        }
        VLRef<DotCodeSmapler> sampler(new DotCodeSmapler(image, grayImage, formatMasks));
        VLRef<QTXSamplerResult> sampled = sampler->Sample(codeArea);
        const bool ok = sampler->SampleBits(sampled, moduleGrayMatrix);
        VLRef<zxing::BitMatrix> bits = sampled ? sampled->GetBitMatrix() : VLRef<zxing::BitMatrix>();
        if (Stopped(contourImage)) return none;
        if (attempt == 0) {
            // Kept because the second attempt takes its mean dot length from this sampler and the
            // result prefers these bits.
            firstSampler = sampler;
            firstBits = bits;
        }
        if (!ok && !sampler->fallbackBits) {
            // Dots too small to be scanned may still read once grown to the module size.
            if (attempt == 0 && sampler->dotCount > 0) continue;
            return none;
        }
        DotCodeDecoder decoder(mirrorMode);
        VLRef<zxing::DecoderResult> decoded;
        if (bits) decoded = decoder.Decode(bits);
        // The fallback bits get their turn when the sampled ones are absent or do not decode. The
        // confidence is then set to 80, the value BuildResult also uses without a sampling.
        if (!decoded && sampler->fallbackBits) {
            bits = sampler->fallbackBits;
            decoded = decoder.Decode(bits);
            if (decoded && sampled) sampled->SetConfidence(80);
        }
        if (decoded)
            // The corners are in the frame of the sampler that found them.
            return BuildResult(*decoded, sampled.Get(), sampler->rectification.Get(), firstBits ? firstBits : bits,
                               decoder.orientation);
    }
    return none;
}

}  // namespace qtx
}  // namespace velorin
