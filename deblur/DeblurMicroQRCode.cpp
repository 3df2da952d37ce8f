/*
 * Decodes a blurred Micro QR symbol from its box and an estimated module size. The constructor
 * runs the whole procedure, and the outcome is left in result, which stays null when nothing
 * decodes. The finder in the top-left corner gives the module size, the grid lines traced from
 * there give the dimension, and the voted modules go to the decoder. A failed decode is followed
 * by a retry with sharpened cell means, then by a fitted blur model if the finder's rings are
 * washed out. Each stage replaces sampledMatrix, and the blur model also replaces the grid lines,
 * so scoring must follow the stage that decoded.
 */
#include "deblur/DeblurMicroQRCode.h"

#include <algorithm>
#include <cmath>

#include "contour/VLContourImg.h"
#include "decode/MicroQRCodeReader.h"
#include "decode/MultiFormatReader.h"
#include "decode/QRCodeReader.h"
#include "deblur/BlurModelModules.h"
#include "deblur/DeblurQRCode.h"
#include "deblur/GridLines.h"
#include "deblur/UncertainModules.h"
#include "geometry/LineSegment.h"
#include "matrix/QRDecoder.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

// Rounds to an odd size of at least 9. A box of 60 by 60 with c = 4 gives 15 modules, n = 3 and
// dimension 15. The result is not limited to valid sizes, so callers check the range.
int DeblurMicroQRCode::DimensionFromFinder(int height, int width, float c) {
    if (!(c > 0.0f)) return -1;
    const int n = RoundHalfAway(((height + width) / (2.0f * c) - 9.0f) * 0.5f);
    return n < 0 ? -1 : 2 * n + 9;
}

// D modules have D + 1 lines per axis, so 16 and 16 lines give 28 / 4 = 7 and dimension 15.
// Averaging both axes absorbs a miscounted line: 15 and 15 give 6.5, which rounds to 7 and again
// 15.
int DeblurMicroQRCode::DimensionFromLineCounts(int r, int k) {
    const int t = RoundHalfAway((r + k - 4) * 0.5f * 0.5f);
    return (t >= 5 && t <= 8) ? 2 * t + 1 : 0;
}

int DeblurMicroQRCode::ErrorCorrectionScore(const std::string& level) {
    if (level == "L") return 80;
    if (level == "M") return 90;
    if (level == "Q") return 100;
    return 70;
}

// Stop context and settings must be in place before the last line, because that call does all the
// work.
DeblurMicroQRCode::DeblurMicroQRCode(const VLMatrix* image, const int area_[4], CImageParameters* settings_,
                                     void* decodeOptions_, VLContourImgBase* stopContext_, float moduleSize_)
    : Deblur2DBase(image, decodeOptions_, area_, 2, true), callerModuleSize(moduleSize_) {
    stopContext = stopContext_;
    settings = settings_;
    const CFormatParameters* format = settings ? settings->FindFormatParameters(kReaderBitMicroQR) : nullptr;
    mirrorMode = format ? format->GetMirrorMode() : 4;
    DeblurAndDecode();
}

DeblurMicroQRCode::~DeblurMicroQRCode() = default;

bool DeblurMicroQRCode::DeblurAndDecode() {
    const float m = callerModuleSize;
    if (!sourceImage || sourceImage->IsEmpty() ||
        !CheckAndClampArea(area, sourceImage->Rows(), sourceImage->Cols(), m, 30))
        return false;
    moduleSize = m;
    if (!NormalizeScale() || Stopped()) return false;
    if (!RefineBoundary(256, nullptr, nullptr)) return false;
    // Copied after scaling and boundary refinement, so it is in the working image's coordinates
    // like everything below.
    std::copy(area, area + 4, finderArea);
    const float s = moduleSize;
    // The smallest symbol has 11 modules, so a side of 10 or less cannot hold one.
    if (10 * s >= area[1] - area[0] || 10 * s >= area[3] - area[2]) return false;
    const int E = RoundHalfAway(7 * s);
    // The finder is looked for in the 7 by 7 modules at the top left of the box; with a module of
    // 4 the window is 28 pixels wide.
    int window[4] = {area[0], area[0] + E, area[2], area[2] + E};
    float sizes[2];
    if (!MeasureFinderPattern(*this, window, sizes, finderQuad, 2, false)) return false;
    const float c = RobustPositiveMean(sizes, 2);
    if (c < 0) return false;
    finderModuleSize = c;
    // Only the top and left sides come from the finder; the far sides have no finder and keep the
    // refined boundary.
    finderArea[0] = window[0];
    finderArea[2] = window[2];
    const int D0 = DimensionFromFinder(finderArea[1] - finderArea[0], finderArea[3] - finderArea[2], c);
    // The limit is looser than the largest size, 17, because the traced lines decide the dimension
    // later.
    if (D0 < 0 || D0 > 20) return false;
    AxisRegions regions;
    const float pairC[2] = {c, c};
    CreateAxisRegions(workImage.Get(), finderArea, pairC, regions, stopContext);
    if (Stopped()) return false;
    // True when the mean valley floor is wider than 0.6 module: floors of 3 and 2 pixels with c =
    // 4 give 5 / 8 = 0.625.
    wideValleys = (regions.first->valleyFloorWidth + regions.second->valleyFloorWidth) / (2 * c) > 0.6f;
    GridLineLists lines;
    TraceGridLines(finderArea, pairC, regions, lines, wideValleys, false, nullptr);
    const int D = DimensionFromLineCounts(static_cast<int>(lines.first.size()), static_cast<int>(lines.second.size()));
    if (D == 0) return false;
    const int dims[2] = {D, D};
    RegularizeGridLines(finderArea, dims, lines, 0);
    if (Stopped()) return false;
    if (!AdoptGridLines(lines) || !BuildModuleMatrix()) return false;
    SampleAndDecode(false);
    if (!result && moduleInfo->HasLargeModules()) {
        moduleInfo->SharpenCellMeans();
        // Decided modules would keep their first colours and the retry would rebuild the same matrix.
        moduleInfo->ClearDecisions();
        if (Stopped() || !BuildModuleMatrix()) return false;
        SampleAndDecode(false);
    }
    // The finder's outer corner and the symbol's far sides as the boundary search left them.
    const float box[4] = {(finderQuad[0].y + finderQuad[1].y) / 2.0f, static_cast<float>(area[1]),
                          (finderQuad[1].x + finderQuad[2].x) / 2.0f, static_cast<float>(area[3])};
    // The fit is dear: only for a real finder whose thin rings the blur has washed out.
    const float ring = FinderRingContrast(*workImage, finderQuad);
    // True here means that the run got to its end, not that it decoded; that is told by result. A
    // negative contrast also ends it.
    if (!(ring >= 0.0f && ring < kBlurredRingContrast)) return true;
    // The traced size goes first, then the one from the finder box if it differs. D0 may be 9 or
    // 19, hence the range test.
    const int candidates[2] = {D, D0};
    for (int i = 0; i < 2 && !result && !Stopped(); ++i)
        if (candidates[i] >= 11 && candidates[i] <= 17 && (i == 0 || candidates[i] != candidates[0]) &&
            DecodeMatrixByBlurModel(*this, box, candidates[i], MicroQRFixedModules(candidates[i])))
            SampleAndDecode(false);
    return true;
}

// The fixed modules are marked first because the grey levels are measured from them, and the other
// modules are then voted against those levels. On false, sampledMatrix keeps its earlier content.
bool DeblurMicroQRCode::BuildModuleMatrix() {
    if (gridBlocks.cellRows == 0 || gridBlocks.cellColumns == 0 || !moduleInfo) return false;
    ImageModuleInfo& info = *moduleInfo;
    unsigned char d[4], l[2];
    if (!info.MarkMicroQRFixedModules() || !info.MeasureMicroQRLevels(d, l)) return false;
    info.VoteByLevels(d, l);
    info.ResolveUndecidedModules();
    if (Stopped()) return false;
    sampledMatrix = info.DarkModuleMatrix();
    return true;
}

void DeblurMicroQRCode::SampleAndDecode(bool retry) {
    if (!sampledMatrix) return;
    zxing::qrcode::Decoder decoder(mirrorMode, false);
    // The decoder works on a copy, so the matrix stored with the result stays as it was sampled.
    VLRef<zxing::DecoderResult> decoded = decoder.DecodeMicro(CopyBitMatrix(*sampledMatrix));
    if (!decoded && retry && moduleInfo)
        RetryUncertainModules(*moduleInfo, sampledMatrix, kUncertainModuleCandidates, [&] {
            decoded = decoder.DecodeMicro(CopyBitMatrix(*sampledMatrix));
            return static_cast<bool>(decoded);
        });
    if (!decoded) return;
    const int w = static_cast<int>(sampledMatrix->GetWidth()), h = static_cast<int>(sampledMatrix->GetHeight());
    VLRef<zxing::Result> out(new zxing::Result(decoded->GetText(), decoded->GetRawBytes(), zxing::ByteArrayRef(),
                                               ResultCorners(), kReaderBitMicroQR, RoundHalfAway(callerModuleSize),
                                               areaWidth, areaHeight, 0));
    const int ecScore = ErrorCorrectionScore(decoded->GetECLevel());
    // Needs non-empty line lists, which the grid tracing or the blur model has filled. The outer
    // lines give the symbol's corners, and the index is clamped in case an axis has fewer lines
    // than modules.
    const float x0 = static_cast<float>(columnLines.front()), y0 = static_cast<float>(rowLines.front());
    const float x1 = static_cast<float>(columnLines[static_cast<size_t>(std::min(h, static_cast<int>(columnLines.size()) - 1))]);
    const float y1 = static_cast<float>(rowLines[static_cast<size_t>(std::min(w, static_cast<int>(rowLines.size()) - 1))]);
    zxing::ResultPoint p0(x0, y0), p1(x1, y0), p2(x0, y1), p3(x1, y1);
    QTXMicroQRModuleSampler sampler(workImage, workImage, nullptr);
    VLRef<VLMatrix> transform = sampler.BuildTransform(&p0, &p1, &p2, &p3, w, h);
    // Without a transform the sampling score stays 0 and the result is still delivered, with a
    // confidence computed from that 0.
    int q = 0;
    if (transform) {
        VLRef<VLMatrix> grey;
        VLRef<zxing::BitMatrix> none;
        SampleModuleGrid(&sampler, workImage, grey, w, h, transform.Get(), q, false, false, true, 0, 0, none, false);
    }
    out->samplingConfidence = q;
    out->SetConfidence(QRCodeReader::Confidence(ecScore, q, decoded->GetCodewordCount(), decoded->GetErrorsCorrected()));
    out->SetSamplingMatrix(sampledMatrix);
    out->isMirrored = decoded->mirrored ? 1 : 0;
    result = out;
}

void RunDeblurMicroQRCode(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, CImageParameters* settings,
                          void* decodeOptions, VLContourImg* stopContext, float moduleSize) {
    if (!out) return;
    // Cleared first, so a refused call never leaves an older result with the caller.
    out->Reset();
    if (!image || !area) return;
    DeblurMicroQRCode deblur(image, area, settings, decodeOptions, stopContext, moduleSize);
    *out = deblur.result;
}

}  // namespace qtx
}  // namespace velorin
