/*
 * Locates the one finder pattern in a crop, derives the symbol's box and size from it, reads the
 * module grid and turns the first grid that decodes into a result. Decode does not build the
 * sampler itself: it asks the module loader for sampled candidates, and SampleMicroQRModulesEntry
 * produces such a list by running BuildCandidates and then SampleCandidates on one sampler. The
 * finder's estimated module size links the steps, since it converts pixel distances to module
 * counts and selects how modules are read. An empty list or a null result means that no symbol was
 * read.
 */
#include "decode/MicroQRCodeReader.h"

#include <algorithm>
#include <cmath>

#include "core/VLLogger.h"
#include "decode/QRCodeReader.h"
#include "geometry/LineSegment.h"
#include "locate/FinderPatternSearcher.h"
#include "matrix/DecoderResult.h"
#include "matrix/WhiteRectangleDetector.h"
#include "modules/QTXModuleLoader.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

using zxing::DecoderResult;
using zxing::ResultPoint;
using zxing::ResultPointList;

namespace {

// Indexed by (size - 9) / 2 - 1, the value SizeForBox computes, so the order and the step of two
// modules must stay.
const int kMicroQRSizes[4] = {11, 13, 15, 17};

int SaveMatrixImage(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

VLRef<ResultPoint> Point(float x, float y) { return VLRef<ResultPoint>(new ResultPoint(x, y, true)); }

}  // namespace

// The masks go to the base as an untyped context and are kept here with their type, because
// BuildCandidates needs the address of their bDone flag.
QTXMicroQRModuleSampler::QTXMicroQRModuleSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                                 ReaderFormatMasks* formatMasks)
    : QTXBarocdeModuleSampler(binImage, grayImage, formatMasks), formatMasks(formatMasks) {}

QTXMicroQRModuleSampler::~QTXMicroQRModuleSampler() {}

VLRef<VLMatrix> QTXMicroQRModuleSampler::BuildTransform(const ResultPoint* p0, const ResultPoint* p1,
                                                        const ResultPoint* p2, const ResultPoint* p3, int columns,
                                                        int rows) {
    if (!p0 || !p1 || !p2 || !p3 || columns <= 0 || rows <= 0) return VLRef<VLMatrix>();
    const float C = static_cast<float>(columns), R = static_cast<float>(rows);
    // The points run row by row (top-left, top-right, bottom-left, bottom-right), not round the
    // symbol. The pixel list below must keep the same order, or the transform would twist the
    // grid.
    const VLPoint_<float> grid[4] = {{0, 0}, {C, 0}, {0, R}, {C, R}};
    const VLPoint_<float> pixels[4] = {
        {p0->GetX(), p0->GetY()}, {p1->GetX(), p1->GetY()}, {p2->GetX(), p2->GetY()}, {p3->GetX(), p3->GetY()}};
    return QuadToQuadTransform(grid, pixels);
}

// The larger direction decides. A box of 14.2 by 11.8 modules gives (14 - 9) >> 1 = 2 and (11 - 9)
// >> 1 = 1, so the size is 13. Raising both values to 9 first keeps the shifted numbers from being
// negative, and the cap at 4 makes a box of 19 or more modules a 17.
int QTXMicroQRModuleSampler::SizeForBox(float a, float b) {
    a = std::max(9.0f, a);
    b = std::max(9.0f, b);
    // (size - 9) / 2 as for the version of a sampled grid: a box of 9 or 10 modules holds no symbol.
    const int v = std::max((static_cast<int>(a) - 9) >> 1, (static_cast<int>(b) - 9) >> 1);
    if (v <= 0) return 0;
    return kMicroQRSizes[std::min(v, 4) - 1];
}

SamplerResultList QTXMicroQRModuleSampler::BuildCandidates(const QTX_CodeArea& area) {
    SamplerResultList none;
    if (!binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1) return none;
    const int W = binImage->Cols(), H = binImage->Rows();
    FinderPatternSearcher searcher(binImage, true);
    VLRef<zxing::qrcode::FinderPatternInfo> info = searcher.Find(area, nullptr);
    if (!info || !info->topLeft) return none;
    const float cx = info->topLeft->GetX(), cy = info->topLeft->GetY();
    const float ms = info->topLeft->GetEstimatedModuleSize();
    // Written as a negated comparison so that a NaN module size is rejected too; the size is a
    // divisor further down.
    if (!(ms >= 1.0f)) return none;

    VLRef<ResultPoint> c0, c1, c2, c3;
    int left = 0, right = 0, top = 0, bottom = 0;
    // Takes the mean of two opposite sides in modules, plus a half so that the truncation in
    // SizeForBox rounds. Sides of 64 and 66 pixels at 5 pixels per module give 13.5, hence 13. The
    // four points are captured by reference and must be set before the call.
    auto sizeOfBox = [&]() {
        const float a = (ResultPoint::Distance(*c0, *c1) + ResultPoint::Distance(*c2, *c3)) / ms * 0.5f + 0.5f;
        const float b = (ResultPoint::Distance(*c0, *c2) + ResultPoint::Distance(*c1, *c3)) / ms * 0.5f + 0.5f;
        return SizeForBox(a, b);
    };
    int D = 0;
    // The search square starts at the centre of the image, not at the finder, and is at least
    // three modules wide. In a 100 x 100 image with 4-pixel modules it is max(20, 12) = 20 pixels
    // wide and spans 40 to 60.
    const int init = static_cast<int>(std::max(0.2f * static_cast<float>(std::min(W, H)), static_cast<float>(RoundHalfAway(3 * ms))));
    VLRef<zxing::WhiteRectangleDetector> detector = zxing::WhiteRectangleDetector::Create(binImage, init, W / 2, H / 2);
    const volatile uint8_t* stop = formatMasks ? &formatMasks->bDone : nullptr;
    if (detector) {
        int l = W / 2 - init / 2, r = W / 2 + init / 2, u = H / 2 - init / 2, d = H / 2 + init / 2;
        if (detector->ExpandRectangle(l, r, u, d, stop, 0, false)) {
            ResultPointList q = detector->Detect(stop, l, r, u, d, false);
            if (q.size() == 4) {
                c0 = q[0];
                c1 = q[2];
                c2 = q[1];
                // The fourth corner is not taken from the detector but completed as a
                // parallelogram: the top side, in whole pixels, is laid off from the bottom-left
                // corner.
                c3 = Point(c2->GetX() + std::trunc(c1->GetX() - c0->GetX()), c2->GetY() + std::trunc(c1->GetY() - c0->GetY()));
                left = l, right = r, top = u, bottom = d;
                D = sizeOfBox();
            }
        }
    }
    // A white rectangle closed by the separator around the finder of a small symbol holds no
    // symbol size: walk out from the finder pattern instead.
    if (D == 0) {
        // Walk the box out from the finder pattern while its outer lines still touch dark pixels.
        top = std::max(0, static_cast<int>(std::trunc(cy) - 2.5f * ms));
        // The finder is 7 modules wide, so its edge lies 3.5 modules from its centre. The starting
        // box reaches 2.5 modules left and up and 6.5 right and down, which is inside even an
        // 11-module symbol, so the walk only has to grow it. With 4-pixel modules and a centre at
        // x = 50 it runs from 40 to 76.
        left = std::max(0, static_cast<int>(std::trunc(cx) - 2.5f * ms));
        right = std::min(W, static_cast<int>(std::trunc(cx) + 6.5f * ms));
        bottom = std::min(H, static_cast<int>(std::trunc(cy) + 6.5f * ms));
        const int reach = RoundHalfAway(10.5f * ms);
        // Looks at 10.5 modules down from the current top. Both sides are walked before top moves,
        // while rowDark afterwards starts from the settled left side.
        auto columnDark = [&](int x) {
            for (int y = top; y < std::min(H, top + reach); ++y)
                if (binImage->Ptr<uint8_t>(y)[x] == 0) return true;
            return false;
        };
        auto rowDark = [&](int y) {
            const uint8_t* px = binImage->Ptr<uint8_t>(y);
            for (int x = left; x < std::min(W, left + reach); ++x)
                if (px[x] == 0) return true;
            return false;
        };
        while (left > 0 && columnDark(left - 1)) --left;
        while (right < W && columnDark(right)) ++right;
        while (top > 0 && rowDark(top - 1)) --top;
        while (bottom < H && rowDark(bottom)) ++bottom;
        // right and bottom are the first lines without dark pixels, so they must still lie in the
        // image. A symbol that touches the right or lower border gives no candidate here, whereas
        // left and top may be 0.
        if (left < 0 || top < 0 || right >= W || bottom >= H) return none;
        c0 = Point(static_cast<float>(left), static_cast<float>(top));
        c1 = Point(static_cast<float>(right), static_cast<float>(top));
        c2 = Point(static_cast<float>(left), static_cast<float>(bottom));
        c3 = Point(static_cast<float>(right), static_cast<float>(bottom));
        D = sizeOfBox();
    }
    if (D == 0) return none;
    VLRef<VLMatrix> transform = BuildTransform(c0.Get(), c1.Get(), c2.Get(), c3.Get(), D, D);
    if (!transform || transform->IsEmpty()) return none;
    // The result lists its corners round the symbol, unlike BuildTransform, so the last two change
    // places.
    ResultPointList corners = {c0, c1, c3, c2};
    VLRef<QTXSamplerResult> candidate(
        new QTXSamplerResult(corners, transform, right - left + 1, bottom - top + 1, false, ms));
    // The symbol is square: SampleCandidates uses the first count for both directions and the
    // second stays 0.
    candidate->SetModuleCounts(D, 0);
    return SamplerResultList{candidate};
}

void QTXMicroQRModuleSampler::SampleCandidates(SamplerResultList& candidates, VLRef<VLMatrix>& moduleGrayMatrix) {
    // The index advances only past a candidate that is kept, since erasing moves the next one into
    // the current place.
    for (size_t i = 0; i < candidates.size();) {
        QTXSamplerResult& c = *candidates[i];
        const int D = c.moduleCountX;
        int confidence = 0;
        VLRef<zxing::BitMatrix> none;
        // From 5 pixels per module up, the 3x3 vote decides a module; with smaller modules that
        // window could reach into the neighbours, so one pixel decides. The empty matrix passed in
        // makes the call create a new one.
        VLRef<zxing::BitMatrix> bits = SampleModuleGrid(this, binImage, moduleGrayMatrix, D, D, c.transform.Get(),
                                                        confidence, c.moduleSize >= 5.0f, true, false, 0, 0, none, false);
        if (!bits) {
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        c.SetBitMatrix(bits);
        c.SetConfidence(confidence);
        ++i;
    }
}

void SampleMicroQRModulesEntry(std::vector<ModuleObjectRef>* out, const VLRef<VLMatrix>& binImage,
                               const VLRef<VLMatrix>& grayImage, VLRef<VLMatrix>* moduleGrayMatrix,
                               const QTX_CodeArea* area, void* formatMasks) {
    if (!out || !area) return;
    QTXMicroQRModuleSampler sampler(binImage, grayImage, static_cast<ReaderFormatMasks*>(formatMasks));
    SamplerResultList candidates = sampler.BuildCandidates(*area);
    // Stands in when the caller does not want the grey module values, as the sampling needs a
    // matrix reference to write to.
    VLRef<VLMatrix> scratch;
    sampler.SampleCandidates(candidates, moduleGrayMatrix ? *moduleGrayMatrix : scratch);
    for (const VLRef<QTXSamplerResult>& c : candidates) out->emplace_back(c.Get());
}

MicroQRCodeReader::MicroQRCodeReader(const CImageParameters* params, ReaderFormatMasks* masks,
                                     const QTX_CodeArea* area, VLContourImgBase* contour)
    : Reader(params, masks, area, contour) {
    // This mode holds unless the parameters carry an entry for the Micro QR format.
    mirrorMode = 4;
    const CFormatParameters* format = params ? params->FindFormatParameters(kReaderBitMicroQR) : nullptr;
    if (format) mirrorMode = format->GetMirrorMode();
}

MicroQRCodeReader::~MicroQRCodeReader() {}

int MicroQRCodeReader::ErrorCorrectionScore(const std::string& ecLevel) {
    if (ecLevel == "L") return 80;
    if (ecLevel == "M") return 90;
    if (ecLevel == "Q") return 100;
    return 70;
}

VLRef<zxing::Result> MicroQRCodeReader::Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                               VLRef<VLMatrix>& moduleGrayMatrix) {
    VLRef<zxing::Result> none;
    if (!binImage || binImage->IsEmpty() || !codeArea) return none;
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    std::vector<ModuleObjectRef> sampled;
    loader.SampleMicroQRModules(&sampled, binImage, grayImage, &moduleGrayMatrix, codeArea, formatMasks);
    // Rendering allocates an image per candidate, so it is done only while the log level asks for
    // it.
    if (IsLogEnabled(5, 1)) {
        for (size_t i = 0; i < sampled.size(); ++i) {
            const QTXSamplerResult& c = static_cast<const QTXSamplerResult&>(*sampled[i]);
            if (!c.bits) continue;
            VLRef<VLMatrix> image = RenderBitMatrix(*c.bits, 5);
            if (IsLogEnabled(5, 2)) VLLogger::GetInstance().Log(5, "MICRO_QR_SAMPLE_IMAGE_%d.png", static_cast<int>(i));
            SaveDebugImage<VLMatrix>(&SaveMatrixImage, image.Get(), 5, "MICRO_QR_SAMPLE_IMAGE_%d.png", static_cast<int>(i));
        }
    }
    if (sampled.empty()) return none;
    const bool lineAngles = imageParameters && imageParameters->GetUseLineAngles();
    VLRef<DecoderResult> decoded;
    // Points into an element of sampled, which therefore has to outlive the building of the result
    // below.
    const QTXSamplerResult* winner = nullptr;
    for (const ModuleObjectRef& ref : sampled) {
        if (Cancelled()) return none;
        const QTXSamplerResult& c = static_cast<const QTXSamplerResult&>(*ref);
        if (!c.bits) continue;
        decoded = loader.DecodeMicroQRBitMatrix(mirrorMode, lineAngles, c.bits);
        if (decoded) {
            winner = &c;
            break;
        }
    }
    if (!decoded || !winner) return none;
    ResultPointList corners;
    // The points are copied because the swap and the scaling that follow must not change the
    // candidate's own corners.
    for (const VLRef<ResultPoint>& p : winner->corners) corners.emplace_back(new ResultPoint(p->GetX(), p->GetY(), true));
    if (decoded->mirrored && corners.size() >= 3) std::swap(corners[0], corners[2]);
    int angle = codeArea->angle;
    if (lineAngles && corners.size() >= 3) {
        const float dx = corners[2]->GetX() - corners[1]->GetX(), dy = corners[2]->GetY() - corners[1]->GetY();
        // Direction of the side from corner 1 to corner 2, after the mirror swap and before the
        // scaling. Adding 360 before the remainder keeps the result in 0 to 359. For an upright,
        // unmirrored symbol that side points down the image, so dx = 0 and dy > 0 give 90.
        angle = static_cast<int>(std::atan2(dy, dx) / 3.141592653 * 180 + 360) % 360;
    }
    float sx = 1.0f, sy = 1.0f;
    ApplyScaleDivisors(corners, sx, sy);
    VLRef<zxing::Result> result(new zxing::Result(
        decoded->GetText(), decoded->GetRawBytes(), zxing::ByteArrayRef(), corners, kReaderBitMicroQR,
        RoundHalfAway(winner->moduleSize / sx), RoundHalfAway(static_cast<float>(winner->width) / sx),
        RoundHalfAway(static_cast<float>(winner->height) / sy), angle));
    const int ecScore = ErrorCorrectionScore(decoded->GetECLevel());
    // The raw grid score is stored on its own, and also enters the combined confidence together
    // with the level's score and the corrected errors.
    result->samplingConfidence = winner->confidence;
    result->SetConfidence(QRCodeReader::Confidence(ecScore, winner->confidence, decoded->GetCodewordCount(),
                                                   decoded->GetErrorsCorrected()));
    result->SetSamplingMatrix(winner->bits);
    result->isMirrored = decoded->mirrored ? 1 : 0;
    return result;
}

}  // namespace qtx
}  // namespace velorin
