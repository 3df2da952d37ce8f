/*
 * Supplies the QR-specific steps of ModuleSplitter. Initialize binarizes the image, collects grid
 * candidates and copies the first one's transform, size, local module sizes and finder lines into
 * members. TryDirectSample decodes straight from the leading candidates, without the edge lists.
 * For a grid measured edge by edge, AdjustGridAlongAxis corrects those lists with the stored
 * finder lines and SampleModules decodes the resulting module bits. Both decoding paths end in
 * FinishResult, which sets the scores.
 */
#include "deform/QRModuleSplitter.h"

#include <algorithm>
#include <cmath>

#include "decode/QRCodeReader.h"
#include "decode/QRModuleSampler.h"
#include "geometry/LineSegment.h"
#include "matrix/QRDecoder.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

namespace {

float MeanLocalModuleSize(const QTXSamplerResult& e) {
    if (e.cellModulePitches.empty()) return e.GetModuleSize();
    double sum = 0;
    for (const auto& p : e.cellModulePitches) sum += (p.first + p.second) / 2.0;
    return static_cast<float>(sum / static_cast<double>(e.cellModulePitches.size()));
}

// The QR decoder works on its grid in place.
VLRef<zxing::BitMatrix> CopyBits(const zxing::BitMatrix& bits) {
    VLRef<zxing::BitMatrix> copy(new zxing::BitMatrix(bits.GetWidth(), bits.GetHeight()));
    for (size_t y = 0; y < bits.GetHeight(); ++y)
        for (size_t x = 0; x < bits.GetWidth(); ++x)
            if (bits.Get(x, y)) copy->Set(x, y);
    return copy;
}

}  // namespace

QRModuleSplitter::QRModuleSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area,
                                   ReaderFormatMasks* samplingRecord, VLContourImgBase* stopContext, float moduleSize,
                                   const CImageParameters* imageParameters)
    : ModuleSplitter(image, area, samplingRecord, stopContext, moduleSize, imageParameters) {
    const CFormatParameters* format = imageParameters ? imageParameters->FindFormatParameters(kReaderBitQR) : nullptr;
    mirrorMode = format ? format->GetMirrorMode() : 4;
}

QRModuleSplitter::~QRModuleSplitter() {}

int QRModuleSplitter::LevelBase(const std::string& level, int codewords, int& written) {
    // Above the limit the base shrinks with the codeword count: for L, 5001 codewords give 70 *
    // 2501 / 5001, truncated to 35, while 2500 still give 70.
    auto scaled = [codewords](int full, int above) {
        if (codewords <= above) return full;
        return static_cast<int>(static_cast<float>(full) * std::min(1.0f, static_cast<float>(above + 1) /
                                                                                static_cast<float>(codewords)));
    };
    written = 0;
    if (level == "L") return written = 1, scaled(70, 2500);
    if (level == "M") return written = 2, scaled(80, 2500);
    if (level == "Q") return written = 3, scaled(90, 3500);
    if (level == "H") return scaled(100, 3500);
    return 0;
}

// Compares the first candidate with the next one of a different module count and puts first the
// one whose mean module size is nearer to the area's: with 10 expected, 12 against 10.5 swaps
// them.
void QRModuleSplitter::OrderEstimates(SamplerResultList& e, float moduleSize) {
    if (e.size() < 2 || !e[0]) return;
    const float d0 = std::fabs(MeanLocalModuleSize(*e[0]) - moduleSize);
    float d = -1.0f;
    size_t k = 1;
    for (size_t i = 1; i < e.size(); ++i) {
        if (e[i] && e[i]->GetModuleCountX() != e[0]->GetModuleCountX()) {
            d = std::fabs(MeanLocalModuleSize(*e[i]) - moduleSize);
            k = i;
            break;
        }
    }
    if (d0 > d) std::swap(e[0], e[k]);
}

void QRModuleSplitter::Initialize() {
    ModuleSplitter::Initialize();
    if (!image || image->Cols() < 40 || image->Rows() < 40) return;
    BinarizeWorkingImage();
    VLRef<QTXQRModuleSampler> qr(new QTXQRModuleSampler(binaryImage, image, samplingRecord, false));
    samplerResults = qr->BuildCandidates(*codeArea, true, 3);
    samplerResults.erase(std::remove_if(samplerResults.begin(), samplerResults.end(),
                                        [](const VLRef<QTXSamplerResult>& r) { return !r; }),
                         samplerResults.end());
    if (samplerResults.empty()) return;
    sampler = VLRef<QTXBarocdeModuleSampler>(qr.Get());
    OrderEstimates(samplerResults, moduleSize);
    const QTXSamplerResult& first = *samplerResults[0];
    // Versions 7k to 7k + 6 have k + 2 grid points per side: row 5 means version 7 and n = 3, so 9
    // points and 4 cells. The counts are checked so that the local size grid is copied only when
    // complete.
    const int version = first.alignmentVersionRow + 2;
    const int n = version / 7 + 2;
    if (first.alignmentVersionRow >= 0 && first.gridPoints.size() == static_cast<size_t>(n) * n &&
        first.cellModulePitches.size() == static_cast<size_t>(n - 1) * (n - 1)) {
        gridDimension = n;
        gridPoints.clear();
        for (const VLPoint_<float>& p : first.gridPoints) gridPoints.emplace_back(std::fabs(p.x), p.y);
        gridCellSizes.clear();
        for (const auto& s : first.cellModulePitches) gridCellSizes.emplace_back(s.first, s.second);
    }
    gridTransform = first.GetTransform();
    columns = first.GetModuleCountX();
    // Each finder owns two consecutive lists, row lines then column lines: finder 2 takes entries
    // 4 and 5. AdjustGridAlongAxis relies on this order.
    for (int f = 0; f < 3; ++f) {
        finderLines[f][0] = first.finderRingPoints[2 * f];
        finderLines[f][1] = first.finderRingPoints[2 * f + 1];
    }
    // The smallest QR Code symbol has 21 modules per side, so a lower count is replaced by -1.
    if (columns <= 20) columns = -1;
    rows = columns;
}

void QRModuleSplitter::FinishResult(zxing::Result& result, const zxing::DecoderResult& decoded, int dimension,
                                    int samplingScore) const {
    const int codewords = decoded.GetCodewordCount();
    int level = 0;
    const int base = LevelBase(decoded.GetECLevel(), codewords, level);
    QRCodeReader::SetQRDetails(result, decoded, dimension, level, codeArea->qrModel1);
    // Scales the sampling score by the share of codewords that needed no correction: 100
    // codewords, 10 corrected and a score of 80 give 72. Multiplying first, in 64 bits, keeps
    // precision without overflow.
    const int E = codewords > 0 ? static_cast<int>(static_cast<int64_t>(codewords - decoded.GetErrorsCorrected()) *
                                                   samplingScore / codewords)
                                : 0;
    result.samplingConfidence = samplingScore;
    result.SetConfidence(zxing::BlendConfidence(static_cast<float>(base), static_cast<float>(E), 0.6f, 0.0f, 70.0f));
    result.isMirrored = decoded.mirrored ? 1 : 0;
}

bool QRModuleSplitter::TryDirectSample(int s) {
    QTXQRModuleSampler* qr = static_cast<QTXQRModuleSampler*>(sampler.Get());
    if (!qr) return false;
    for (size_t c = 0; c < 2 && c < samplerResults.size(); ++c) {
        if (Stopped()) return false;
        VLRef<QTXSamplerResult> estimate = samplerResults[c];
        if (!estimate) continue;
        VLRef<VLMatrix> work(new VLMatrix());
        qr->SampleCandidate(estimate, work, true);
        if (!estimate || !estimate->GetBitMatrix()) continue;
        zxing::qrcode::Decoder decoder(mirrorMode, codeArea->qrModel1);
        VLRef<zxing::DecoderResult> decoded = decoder.Decode(CopyBits(*estimate->GetBitMatrix()));
        if (!decoded) continue;
        zxing::ResultPointList corners = estimate->GetCornerPoints();
        if (corners.size() < 4) continue;
        // Corners and result are written only from here on, after decoding and the corner count
        // have succeeded, so a rejected candidate leaves neither behind.
        TakeEstimateCorners(corners, s);
        VLRef<zxing::Result> r = NewResult(*decoded, kReaderBitQR, estimate.Get(), corners);
        FinishResult(*r, *decoded, estimate->GetModuleCountX(), estimate->GetConfidence());
        r->SetSamplingMatrix(estimate->GetBitMatrix());
        result = r;
        return true;
    }
    return false;
}

// A decoded grid yields a result and skips the margin drawing; an undecoded one gets its margin
// ring in the output. The source corners are set either way, and the return value tells whether
// decoding succeeded.
bool QRModuleSplitter::SampleModules(VLMatrix& output, ModuleCentres& centres) {
    zxing::qrcode::Decoder decoder(mirrorMode, codeArea->qrModel1);
    VLRef<zxing::DecoderResult> decoded = decoder.Decode(CopyBits(*moduleBits));
    if (decoded) {
        const int score = ScoreSampledGrid(moduleGreyImage.Get(), *moduleBits);
        VLRef<zxing::Result> r = NewResult(*decoded, kReaderBitQR, nullptr, zxing::ResultPointList());
        FinishResult(*r, *decoded, columns, score);
        r->SetSamplingMatrix(moduleBits);
        result = r;
    } else {
        FillMarginRing(output, centres);
    }
    SetSourceCornersFromGrid(centres);
    return static_cast<bool>(decoded);
}

void QRModuleSplitter::AdjustGridAlongAxis(bool alongRows) {
    std::vector<ModuleEdgeList>& lines = alongRows ? rowEdges : columnEdges;
    // A point matches an edge less than 3 pixels away, or less than a fifth of a larger module: 4
    // pixels at module size 20.
    const float tolerance = std::max(3.0f, moduleSize / 5.0f);
    // Module boundaries of the 1:1:3:1:1 finder profile, counted from its outer edge; slots[i]
    // belongs to kOffsets[i].
    static const int kOffsets[6] = {0, 1, 2, 5, 6, 7};
    for (int f = 0; f < 3; ++f) {
        if (Stopped()) return;
        const int base = (f == 2 && alongRows) || (f == 1 && !alongRows) ? columns - 7 : 0;
        for (const VLRef<zxing::FinderPatternRingPoints>& rec : finderLines[f][alongRows ? 0 : 1]) {
            if (Stopped()) return;
            if (!rec || rec->lineIndex < 0) continue;
            const int line = base + rec->lineIndex;
            if (line < 0 || line >= static_cast<int>(lines.size())) continue;
            ModuleEdgeList& L = lines[static_cast<size_t>(line)];
            if (L.empty()) continue;
            int slots[6] = {-1, -1, -1, -1, -1, -1};
            const VLPoint_<int>* pairs[3][2] = {{&rec->outerStart, &rec->outerEnd},
                                               {&rec->innerStart, &rec->innerEnd},
                                               {&rec->centreStart, &rec->centreEnd}};
            auto match = [&](const VLPoint_<int>& p, int slot, int index) {
                const int v = alongRows ? p.x : p.y;
                const int i = NearestEdgeIndex(L, v, false);
                if (i < 0 || !(static_cast<float>(std::abs(L[static_cast<size_t>(i)].position - v)) < tolerance)) return;
                L[static_cast<size_t>(i)].origin = 0;
                L[static_cast<size_t>(i)].moduleIndex = index + base;
                slots[slot] = i;
            };
            // Rings run from the outside in, so start points fill slots 0, 1, 2 and end points
            // slots 5, 4, 3. A missing start ends the loop, while a missing end only leaves its
            // slot at -1.
            for (int j = 0; j < 3 && pairs[j][0]->x >= 0; ++j) {
                match(*pairs[j][0], j, j);
                if (pairs[j][1]->x >= 0) match(*pairs[j][1], 5 - j, 7 - j);
            }
            // slots holds indices into L, which have to stay valid until the last pair is done.
            // New edges therefore wait here, and dropped ones are only marked INT_MAX, which the
            // sort moves to the end for removal.
            ModuleEdgeList added;
            int a = -1;
            for (int b = 0; b < 6; ++b) {
                if (slots[b] < 0) continue;
                if (a >= 0) {
                    const int ia = slots[a], ib = slots[b], d = kOffsets[b] - kOffsets[a];
                    // A span whose edge count disagrees with the profile is rebuilt in even steps:
                    // with slots 2 and 3 at 120 and 150, d is 3, so a single edge between them is
                    // replaced by 130 and 140. Two points matched to the same edge give ia == ib
                    // and change nothing.
                    if (ia < ib && ib - ia != d) {
                        const int from = L[static_cast<size_t>(ia)].position, to = L[static_cast<size_t>(ib)].position;
                        for (int i = ia + 1; i < ib; ++i) L[static_cast<size_t>(i)].position = INT_MAX;
                        const float step = static_cast<float>(to - from) / static_cast<float>(d);
                        float p = static_cast<float>(from);
                        for (int k = 1; k < d; ++k) {
                            p += step;
                            ModuleEdge e;
                            e.position = RoundHalfAway(p);
                            e.crossPosition = L[static_cast<size_t>(ia)].crossPosition;
                            e.offset = 0;
                            e.contrast = 0.0f;
                            e.origin = kEdgeBetweenFinderEdges;
                            e.moduleIndex = -1;
                            added.push_back(e);
                        }
                    }
                }
                a = b;
            }
            L.insert(L.end(), added.begin(), added.end());
            std::stable_sort(L.begin(), L.end(),
                             [](const ModuleEdge& x, const ModuleEdge& y) { return x.position < y.position; });
            while (!L.empty() && L.back().position == INT_MAX) L.pop_back();
        }
    }
}

}  // namespace qtx
}  // namespace velorin
