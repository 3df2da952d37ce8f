#include "deblur/DeblurDataMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Korvath.h"
#include "contour/VLContourImg.h"
#include "decode/DMSampler.h"
#include "decode/DataMatrixReader.h"
#include "deblur/DeblurQRCode.h"
#include "deblur/GridLines.h"
#include "deblur/RegionOfInterest2D.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"
#include "geometry/ProbeLine.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/Threshold.h"
#include "locate/ProbeLineRunStats.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/DataMatrixEcc000To140Decoder.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// The aspect stretch never blows the working image past this, nor by more than 4 either way.
constexpr double kMaxStretchedPixels = 25.0e6;

int BoxHeight(const int32_t box[4]) { return box[1] - box[0]; }
int BoxWidth(const int32_t box[4]) { return box[3] - box[2]; }

// Runs of a clock track read over the binary image, those longer than minLength kept.
bool ReadClockTrack(const VLMatrix* binary, const VL_LineSegmentEnhanced& track, int minLength, int& kept,
                    float& width) {
    BinaryProbeLineParams p;
    p.image = binary;
    p.start = track.start;
    p.end = track.end;
    VL_BinaryImageProbeLine line(p, 0);
    std::vector<int> lengths;
    for (const ProbeLineRun& r : line.runs)
        if (r.length > minLength) lengths.push_back(r.length);
    kept = static_cast<int>(lengths.size());
    width = -1.0f;
    if (lengths.empty()) return false;
    return EstimateModuleSizeFromRunWidths(lengths, -1, -1, 1, &width, false, 0.0f) >= 81;
}

// Work-image points through the inverse of the accumulated transform; false when one leaves the
// source image.
bool PointsToSource(const VLMatrix& sourceToWork, const VLMatrix& source, const float xs[4], const float ys[4],
                    zxing::ResultPointList& out) {
    cv::Mat inverse;
    if (cv::invert(sourceToWork.Mat(), inverse, cv::DECOMP_LU) == 0) return false;
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i) {
        const double w = inverse.at<double>(2, 0) * xs[i] + inverse.at<double>(2, 1) * ys[i] + inverse.at<double>(2, 2);
        if (std::fabs(w) < 1e-12) return false;
        const double x = (inverse.at<double>(0, 0) * xs[i] + inverse.at<double>(0, 1) * ys[i] + inverse.at<double>(0, 2)) / w;
        const double y = (inverse.at<double>(1, 0) * xs[i] + inverse.at<double>(1, 1) * ys[i] + inverse.at<double>(1, 2)) / w;
        if (!std::isfinite(x) || !std::isfinite(y) || x < -1 || y < -1 || x > source.Cols() || y > source.Rows())
            return false;
        points.emplace_back(new zxing::ResultPoint(static_cast<float>(std::max(0.0, x)), static_cast<float>(std::max(0.0, y))));
    }
    out = points;
    return true;
}

}  // namespace

DeblurDataMatrix::DeblurDataMatrix(const VLMatrix* image, const int area_[4], bool ecc000First,
                                   const int* expected, CImageParameters* settings_, float moduleSize_,
                                   void* decodeOptions_, VLContourImgBase* stopContext_)
    : Deblur2DBase(image, decodeOptions_, area_, 2, false), ecc000Mode(ecc000First), callerModuleSize(moduleSize_) {
    stopContext = stopContext_;
    settings = settings_;
    if (expected) {
        expectedCounts[0] = expected[0];
        expectedCounts[1] = expected[1];
    }
    const CFormatParameters* format = settings ? settings->FindFormatParameters(kReaderBitDataMatrix) : nullptr;
    mirrorMode = format ? format->GetMirrorMode() : 4;
    partitionModes = format ? format->GetPartitionModes() : 3;
    if (partitionModes == 0) partitionModes = 3;
    DeblurAndDecode();
}

DeblurDataMatrix::~DeblurDataMatrix() {
    moduleMatrix.Reset();
    altModuleMatrix.Reset();
    orthoResult.Reset();
    version.Reset();
    secondVersion.Reset();
}

bool DeblurDataMatrix::DeblurAndDecode() {
    if (!sourceImage || sourceImage->IsEmpty()) return false;
    const int imageRows = sourceImage->Rows(), imageColumns = sourceImage->Cols();
    if (area[0] >= imageRows || area[1] < 0 || area[2] >= imageColumns || area[3] < 0) return false;
    area[0] = std::max(area[0], 0);
    area[2] = std::max(area[2], 0);
    area[1] = std::min(area[1], imageRows - 1);
    area[3] = std::min(area[3], imageColumns - 1);

    // A NaN size fails every comparison: it is taken as too small, not as a size to scale by.
    const float m = callerModuleSize;
    if (!(m >= 1.0f) || m > std::max(BoxHeight(area), BoxWidth(area)) / 5) {
        moduleSize = 1.0f;
        *workImage = *sourceImage;
    } else {
        moduleSize = m;
        if (!NormalizeScale()) return false;
    }
    if (Stopped()) return false;

    VLRef<VLMatrix> binary(new VLMatrix());
    AdaptiveThresholdMatrix(workImage.Get(), binary.Get(), 0, 0, 21, 21, 255, 10, 0);
    if (binary->IsEmpty()) return false;

    ReaderFormatMasks* masks = static_cast<ReaderFormatMasks*>(decodeOptions);
    {
        QTX_CodeArea plain(binary->Cols(), binary->Rows());
        plain.corners[0] = VLPoint_<int>(area[2], area[0]);
        plain.corners[1] = VLPoint_<int>(area[3], area[0]);
        plain.corners[2] = VLPoint_<int>(area[3], area[1]);
        plain.corners[3] = VLPoint_<int>(area[2], area[1]);
        plain.moduleSize = moduleSize;
        DMOrthoSampler ortho(binary, workImage, masks, stopContext, ecc000Mode);
        orthoResult = ortho.DetectGrid(plain, settings);
        VLRef<VLMatrix> grey;
        if (orthoResult && ortho.SampleGrid(orthoResult.Get(), grey) && orthoResult->GetBitMatrix()) {
            moduleMatrix = orthoResult->GetBitMatrix();
            SampleAndDecode();
            if (result) return true;
        }
        orthoResult.Reset();
        moduleMatrix.Reset();
    }
    if (Stopped()) return false;

    float sizes[2];  // row height, column width
    EstimateModuleSizeFromRuns(binary.Get(), &sizes[1], &sizes[0]);
    if (!(sizes[0] > 0) || !(sizes[1] > 0)) return false;
    moduleSize = std::max(moduleSize, (sizes[0] + sizes[1]) / 2);

    bool clockBased = false;
    if (edgeAlignedGrid) {
        VL_LineSegmentEnhanced top(VLPoint_<int>(area[2], area[0]), VLPoint_<int>(area[3], area[0]));
        VL_LineSegmentEnhanced right(VLPoint_<int>(area[3], area[0]), VLPoint_<int>(area[3], area[1]));
        top.Shift(1, RoundHalfAway(sizes[0] / 2));
        right.Shift(1, RoundHalfAway(sizes[1] / 2));
        const int minLength = std::max(1, static_cast<int>(0.25f * sizes[0]));
        int topRuns = 0, rightRuns = 0;
        float topWidth = -1, rightWidth = -1;
        const bool topOk = ReadClockTrack(binary.Get(), top, minLength, topRuns, topWidth);
        const bool rightOk = ReadClockTrack(binary.Get(), right, minLength, rightRuns, rightWidth);
        if (topOk && rightOk) {
            float first, second;
            if (expectedCounts[0] < 1) {
                first = static_cast<float>(BoxHeight(area)) / rightRuns;
                second = static_cast<float>(BoxWidth(area)) / topRuns;
            } else if (std::abs(topRuns - expectedCounts[1]) <= 3 && std::abs(rightRuns - expectedCounts[0]) <= 3 &&
                       expectedCounts[1] > 0) {
                first = static_cast<float>(BoxHeight(area)) / expectedCounts[1];
                second = static_cast<float>(BoxWidth(area)) / expectedCounts[0];
            } else {
                first = topWidth;
                second = rightWidth;
            }
            if (first > 0) {
                sizes[0] = first;
                sizes[1] = second;
                clockBased = true;
            }
        }
    }

    if (!RefineBoundary(4, nullptr, sizes) || area[0] > area[1] || area[2] > area[3]) return false;
    auto clip = [&]() {
        area[0] = std::max(area[0], 0);
        area[2] = std::max(area[2], 0);
        area[1] = std::min(area[1], workImage->Rows() - 1);
        area[3] = std::min(area[3], workImage->Cols() - 1);
    };
    clip();
    if (BoxHeight(area) < 10 || BoxWidth(area) < 10 || Stopped()) return false;

    bool haveFloorRatios = false;
    float floorRatio[2] = {0, 0};
    if (!clockBased) {
        int32_t before[4];
        std::copy(area, area + 4, before);
        float refined[2] = {-1, -1};
        VLPoint_<int> limit[4];
        std::copy(validQuad, validQuad + 4, limit);
        const bool refinedOk = RefineCodeBoxByGridLines(workImage.Get(), area, sizes, refined, floorRatio, stopContext, limit, 4);
        // A strong-peak spacing of two modules (a clock track's period) would halve every count.
        if (refinedOk && refined[0] < 1.6f * moduleSize && refined[1] < 1.6f * moduleSize) {
            sizes[0] = refined[0];
            sizes[1] = refined[1];
            haveFloorRatios = true;
        } else {
            sizes[0] = sizes[1] = moduleSize;
            std::copy(before, before + 4, area);
        }
        clip();
        if (!(sizes[0] > 0) || !(sizes[1] > 0)) sizes[0] = sizes[1] = moduleSize;
    }
    if (Stopped()) return false;

    float rows = BoxHeight(area) / sizes[0], columns = BoxWidth(area) / sizes[1];
    if (expectedCounts[0] >= 1) {
        float unused[2];
        ChooseSymbolSize(unused, nullptr, rows, columns);
        const float boxHeight = static_cast<float>(BoxHeight(area)), boxWidth = static_cast<float>(BoxWidth(area));
        bool resize = false;
        if (edgeAlignedGrid && symbolRows == expectedCounts[1] && symbolColumns == expectedCounts[0]) {
            rows = static_cast<float>(symbolRows);
            columns = static_cast<float>(symbolColumns);
            resize = true;
        } else if (symbolColumns > 0 && expectedCounts[0] > 0 && boxWidth > 0) {
            const float rc = static_cast<float>(symbolRows) / symbolColumns;
            const float re = static_cast<float>(expectedCounts[1]) / expectedCounts[0];
            const float rb = boxHeight / boxWidth;
            if (std::fabs(rc - rb) > std::fabs(re - rb)) {
                const float c = std::max(rows, columns) > 2 * std::max(expectedCounts[0], expectedCounts[1])
                                    ? std::min(rows, columns)
                                    : std::max(rows, columns);
                columns = c;
                rows = re * c;
                resize = true;
            } else if (rc > 0.8f && rc < 1.2f && std::fabs(rows - columns) > 0.25f * std::min(rows, columns)) {
                const float c = std::max(rows, columns);
                columns = c;
                rows = rc * c;
                resize = true;
            }
        }
        if (resize && rows > 0 && columns > 0) {
            sizes[0] = boxHeight / rows;
            sizes[1] = boxWidth / columns;
        }
    }

    if (sizes[0] * 0.91f > sizes[1] || sizes[1] * 0.91f > sizes[0]) {
        const double M = static_cast<double>(columns) / rows * BoxHeight(area) / BoxWidth(area);
        const double fx = M > 1 ? M : 1.0, fy = M > 1 ? 1.0 : 1.0 / M;
        // Unbounded factors would blow the image up; the shared copy may be the caller's pixels,
        // so the stretch always goes into a new image.
        if (!std::isfinite(M) || M < 0.25 || M > 4 ||
            static_cast<double>(workImage->Rows()) * fy * workImage->Cols() * fx > kMaxStretchedPixels)
            return false;
        VLRef<VLMatrix> stretched(new VLMatrix());
        scale(workImage.Get(), stretched.Get(), 1, fx, fy);
        if (stretched->IsEmpty()) return false;
        workImage = stretched;
        if (M > 1) {
            area[2] = static_cast<int>(area[2] * M);
            area[3] = static_cast<int>(area[3] * M);
            for (VLPoint_<int>& p : validQuad) p.x = static_cast<int>(p.x * M);
            sizes[1] = sizes[0];
        } else {
            area[0] = static_cast<int>(area[0] / M);
            area[1] = static_cast<int>(area[1] / M);
            for (VLPoint_<int>& p : validQuad) p.y = static_cast<int>(p.y / M);
            sizes[0] = sizes[1];
        }
        clip();
        ComposeScale(sourceToWork.Get(), fx, fy);
        stretch[0] *= static_cast<float>(fx);
        stretch[1] *= static_cast<float>(fy);
    }

    if (!(sizes[0] > 0) || !(sizes[1] > 0) || BoxHeight(area) < 10 || BoxWidth(area) < 10 ||
        2 * RoundHalfAway(columns / 2) > 160 || 2 * RoundHalfAway(rows / 2) > 160)
        return false;

    AxisRegions regions;
    CreateAxisRegions(workImage.Get(), area, sizes, regions);
    if (!regions.first || !regions.second) return false;
    gridOption = haveFloorRatios && floorRatio[0] + floorRatio[1] > 1;
    GridLineLists lines;
    TraceGridLines(area, sizes, regions, lines, gridOption, false, nullptr);
    if (Stopped()) return false;

    const float initial[2] = {sizes[0], sizes[1]};
    const int passes = ecc000Mode ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            ecc000Mode = !ecc000Mode;
            lines = GridLineLists();
            TraceGridLines(area, initial, regions, lines, gridOption, false, nullptr);
        }
        float chosen[2] = {initial[0], initial[1]}, alternative[2] = {-1, -1};
        secondVersion.Reset();
        secondRows = secondColumns = 0;
        version.Reset();
        rowLines = lines.first;
        columnLines = lines.second;
        bool accepted = ChooseSymbolSize(chosen, alternative, static_cast<float>(lines.first.size()) - 1,
                                         static_cast<float>(lines.second.size()) - 1);
        const float* used = chosen;
        if (!accepted) {
            if (chosen[0] == -1) continue;
            auto retrace = [&](const float* s, bool integerSteps) {
                GridLineLists fresh;
                TraceGridLines(area, s, regions, fresh, false, integerSteps, nullptr);
                rowLines = fresh.first;
                columnLines = fresh.second;
                return CloseBordersAndCheck();
            };
            accepted = retrace(chosen, false);
            if (!accepted) {
                if (secondVersion) {
                    symbolRows = secondRows;
                    symbolColumns = secondColumns;
                    version = secondVersion;
                    used = alternative;
                    accepted = retrace(alternative, false);
                } else {
                    accepted = retrace(chosen, true);
                }
            }
            if (!accepted) continue;
        }
        if (Stopped()) return false;
        moduleSize = (used[0] + used[1]) / 2;
        if (partitionModes & 1) {
            if (!BuildModuleMatrix(false)) continue;
            SampleAndDecode();
            if (result) return true;
            const int parity = ecc000Mode ? 1 : 0;
            if (symbolRows % 2 == parity && symbolColumns % 2 == parity) {
                GridLineLists even;
                const int counts[2] = {symbolRows, symbolColumns};
                if (FillEvenGridLines(even, area, counts)) {
                    rowLines = even.first;
                    columnLines = even.second;
                    if (!BuildModuleMatrix(false)) continue;
                    SampleAndDecode();
                    if (result) return true;
                }
            }
            if (moduleInfo && moduleInfo->HasLargeModules()) {
                if (!BuildModuleMatrix(true)) continue;
                SampleAndDecode();
                if (result) return true;
            }
        }
        if (Stopped()) return false;
    }
    return static_cast<bool>(result);
}

bool DeblurDataMatrix::CloseBordersAndCheck() {
    if (rowLines.empty() || columnLines.empty()) return false;
    if (static_cast<int>(rowLines.size()) == symbolRows)
        rowLines.insert(rowLines.begin(), rowLines.front() <= 1 ? 0 : rowLines.front() - 1);
    if (static_cast<int>(columnLines.size()) == symbolColumns)
        columnLines.push_back(std::min(columnLines.back() + 1, workImage->Cols()));
    const int overRows = static_cast<int>(rowLines.size()) - symbolRows;
    const int overColumns = static_cast<int>(columnLines.size()) - symbolColumns;
    return overRows >= 0 && overRows <= 2 && overColumns >= 0 && overColumns <= 2 && !(overRows == 2 && overColumns == 2);
}

bool DeblurDataMatrix::ChooseSymbolSize(float sizes[2], float altSizes[2], float rowCount, float columnCount) {
    if (!(rowCount < 150) || !(columnCount < 150)) {
        sizes[0] = -1;
        return false;
    }
    const float boxHeight = static_cast<float>(BoxHeight(area)), boxWidth = static_cast<float>(BoxWidth(area));
    bool tie = false;
    if (ecc000Mode) {
        symbolRows = RoundHalfAway(rowCount);
        symbolColumns = RoundHalfAway(columnCount);
        if (symbolRows == symbolColumns && symbolRows % 2 == 1) {
            sizes[0] = boxHeight / symbolRows;
            sizes[1] = boxWidth / symbolColumns;
            return true;
        }
    } else {
        const std::vector<VLRef<zxing::datamatrix::DMVersion>> list = zxing::datamatrix::DMVersion::GetVersionList();
        const int r = static_cast<int>(rowCount), c = static_cast<int>(columnCount);
        struct Pick {
            int best = 288, index = -1, second = -1;
            bool tie = false, firstGroup = false;
        } picks[2];
        const bool both = rowCount > 2 * columnCount || (expectedCounts[0] >= 1 && 2 * expectedCounts[0] < expectedCounts[1]);
        for (int o = 0; o < (both ? 2 : 1); ++o) {
            Pick& p = picks[o];
            for (size_t i = 0; i < list.size(); ++i) {
                const int vr = list[i]->GetSymbolSizeRows(), vc = list[i]->GetSymbolSizeColumns();
                const int d = o == 0 ? std::abs(vr - r) + std::abs(vc - c) : std::abs(vc - r) + std::abs(vr - c);
                if (d < p.best) {
                    p.best = d;
                    p.index = static_cast<int>(i);
                    p.tie = false;
                    p.firstGroup = i < 24;
                } else if (d == p.best && !(i >= 24 && p.firstGroup)) {
                    p.tie = true;
                    p.second = static_cast<int>(i);
                }
            }
        }
        const int o = both && picks[1].best <= picks[0].best ? 1 : 0;
        Pick& p = picks[o];
        if (p.index < 0) {
            sizes[0] = -1;
            return false;
        }
        if (p.tie && altSizes && p.index + 1 < static_cast<int>(list.size())) {
            const zxing::datamatrix::DMVersion& next = *list[static_cast<size_t>(p.index + 1)];
            const int want[2] = {o == 0 ? expectedCounts[1] : expectedCounts[0], o == 0 ? expectedCounts[0] : expectedCounts[1]};
            if (next.GetSymbolSizeRows() == want[0] && next.GetSymbolSizeColumns() == want[1]) {
                ++p.index;
                p.tie = false;
            }
        }
        version = list[static_cast<size_t>(p.index)];
        symbolRows = o == 0 ? version->GetSymbolSizeRows() : version->GetSymbolSizeColumns();
        symbolColumns = o == 0 ? version->GetSymbolSizeColumns() : version->GetSymbolSizeRows();
        if (p.best == 0) {
            sizes[0] = boxHeight / symbolRows;
            sizes[1] = boxWidth / symbolColumns;
            return true;
        }
        if (p.tie) {
            secondVersion = list[static_cast<size_t>(p.second)];
            secondRows = secondVersion->GetSymbolSizeRows();
            secondColumns = secondVersion->GetSymbolSizeColumns();
            tie = true;
        }
    }
    if (symbolRows <= 0 || symbolColumns <= 0) {
        sizes[0] = -1;
        return false;
    }
    sizes[0] = boxHeight / symbolRows;
    sizes[1] = boxWidth / symbolColumns;
    if (tie && altSizes) {
        altSizes[0] = boxHeight / secondRows;
        altSizes[1] = boxWidth / secondColumns;
    }
    return false;
}

void DeblurDataMatrix::RegionSizeFromSymbolSize(const int counts[2], int regionSizes[2]) const {
    for (int axis = 0; axis < 2; ++axis) {
        const int n = counts[axis];
        int s = n;
        if (!ecc000Mode) {
            if (n >= 32 && n <= 52 && n % 2 == 0)
                s = n / 2;
            else if (n >= 64 && n <= 104 && n % 4 == 0)
                s = n / 4;
            else if (n >= 120 && n <= 144 && n % 6 == 0)
                s = n / 6;
        }
        regionSizes[axis] = s;
    }
}

VLRef<zxing::BitMatrix> DeblurDataMatrix::KeptModules(const ImageModuleInfo& info, bool dropFirstRow,
                                                      bool dropFirstColumn, bool rowOdd, bool columnOdd) const {
    const int r0 = rowOdd && dropFirstRow ? 1 : 0, r1 = info.rows - (rowOdd && !dropFirstRow ? 1 : 0);
    const int c0 = columnOdd && dropFirstColumn ? 1 : 0, c1 = info.cols - (columnOdd && !dropFirstColumn ? 1 : 0);
    if (r1 <= r0 || c1 <= c0) return VLRef<zxing::BitMatrix>();
    VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(static_cast<size_t>(c1 - c0), static_cast<size_t>(r1 - r0)));
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            if (info.State(r, c).first == kModuleDark) bits->Set(static_cast<size_t>(c - c0), static_cast<size_t>(r - r0));
    return bits;
}

bool DeblurDataMatrix::BuildModuleMatrix(bool reuse) {
    const bool mapInUse = gridBlocks.cellRows >= 0 && gridBlocks.cellColumns >= 0;
    if (!mapInUse) {
        if (rowLines.empty() || columnLines.empty()) return false;
        const bool rowsEven = rowLines.size() % 2 == 0, columnsEven = columnLines.size() % 2 == 0;
        if (!ecc000Mode && rowsEven && columnsEven) return false;
        if (ecc000Mode && !rowsEven && !columnsEven) return false;
        if (reuse) {
            if (!moduleInfo) return false;
            moduleInfo->SharpenCellMeans();
            // Without clearing, decided modules would keep their first colours.
            moduleInfo->ClearDecisions();
        } else {
            moduleInfo = VLRef<ImageModuleInfo>(new ImageModuleInfo(workImage.Get(), rowLines, columnLines, ecc000Mode));
        }
    } else {
        if (gridBlocks.cellRows == 0 || gridBlocks.cellColumns == 0 || !moduleInfo) return false;
        const bool rowsOdd = gridBlocks.cellRows % 2 != 0, columnsOdd = gridBlocks.cellColumns % 2 != 0;
        if (!ecc000Mode && rowsOdd && columnsOdd) return false;
        if (ecc000Mode && !rowsOdd && !columnsOdd) return false;
    }
    ImageModuleInfo& info = *moduleInfo;
    if (info.rows < 2 || info.cols < 2 || Stopped()) return false;
    const int counts[2] = {info.rows, info.cols};
    int regionSizes[2];
    RegionSizeFromSymbolSize(counts, regionSizes);
    unsigned char d[4] = {255, 0, 0, 0}, l[2] = {255, 0};
    info.MarkDataMatrixFixedModules(regionSizes);
    info.MeasureDataMatrixLevels(d, l, regionSizes);
    info.VoteByLevels(d, l);
    info.ResolveUndecidedModules();
    if (Stopped()) return false;

    const int parity = ecc000Mode ? 1 : 0;
    const bool rowWrong = info.rows % 2 != parity, columnWrong = info.cols % 2 != parity;
    // The narrower end cell is the one more likely to be a border, not a module.
    auto firstNarrower = [](const std::vector<int>& lines) {
        return lines.size() >= 3 && lines[1] - lines[0] <= lines[lines.size() - 1] - lines[lines.size() - 2];
    };
    const std::vector<int>& rl = mapInUse ? info.rowLines : rowLines;
    const std::vector<int>& cl = mapInUse ? info.colLines : columnLines;
    const bool dropFirstRow = rl.size() >= 3 ? firstNarrower(rl) : true;
    const bool dropFirstColumn = cl.size() >= 3 ? firstNarrower(cl) : true;
    moduleMatrix = KeptModules(info, dropFirstRow, dropFirstColumn, rowWrong, columnWrong);
    if (!moduleMatrix) return false;
    altModuleMatrix.Reset();
    if (rowWrong || columnWrong) altModuleMatrix = KeptModules(info, !dropFirstRow, !dropFirstColumn, rowWrong, columnWrong);
    return true;
}

void DeblurDataMatrix::SampleAndDecode() {
    if (!moduleMatrix) return;
    sampledMatrix = moduleMatrix;
    VLRef<zxing::DecoderResult> decoded;
    // A decoder that throws on a hostile matrix has simply not read it.
    auto decode = [&](const VLRef<zxing::BitMatrix>& bits) -> VLRef<zxing::DecoderResult> {
        try {
            if (ecc000Mode) {
                zxing::datamatrix::DataMatrixEcc000To140Decoder decoder(mirrorMode);
                return decoder.Decode(CopyBitMatrix(*bits));
            }
            zxing::datamatrix::Decoder decoder(mirrorMode);
            return decoder.Decode(CopyBitMatrix(*bits));
        } catch (...) {
            return VLRef<zxing::DecoderResult>();
        }
    };
    decoded = decode(moduleMatrix);
    if (!decoded && altModuleMatrix) {
        decoded = decode(altModuleMatrix);
        if (decoded) sampledMatrix = altModuleMatrix;
    }
    if (!decoded) return;
    const int w = static_cast<int>(sampledMatrix->GetWidth()), h = static_cast<int>(sampledMatrix->GetHeight());

    // Corners in the working image: top-left, top-right, bottom-right, bottom-left.
    float xs[4], ys[4];
    bool haveCorners = false;
    if (orthoResult) {
        const zxing::ResultPointList c = orthoResult->GetCornerPoints();
        if (c.size() >= 4) {
            const int order[4] = {0, 1, 3, 2};
            for (int i = 0; i < 4; ++i) {
                xs[i] = c[static_cast<size_t>(order[i])]->GetX();
                ys[i] = c[static_cast<size_t>(order[i])]->GetY();
            }
            haveCorners = true;
        }
    } else if (static_cast<int>(columnLines.size()) > w && static_cast<int>(rowLines.size()) > h) {
        const float x0 = static_cast<float>(columnLines[0]), x1 = static_cast<float>(columnLines[static_cast<size_t>(w)]);
        const float y0 = static_cast<float>(rowLines[0]), y1 = static_cast<float>(rowLines[static_cast<size_t>(h)]);
        const float cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
        std::copy(cx, cx + 4, xs);
        std::copy(cy, cy + 4, ys);
        haveCorners = true;
    }
    zxing::ResultPointList corners;
    if (!haveCorners || !PointsToSource(*sourceToWork, *sourceImage, xs, ys, corners)) corners = ResultCorners();
    const int callerSize = std::isfinite(callerModuleSize) && callerModuleSize >= 1 ? RoundHalfAway(callerModuleSize) : 1;
    VLRef<zxing::Result> out(new zxing::Result(decoded->GetText(), decoded->GetRawBytes(), zxing::ByteArrayRef(),
                                               corners, kReaderBitDataMatrix, callerSize, areaWidth, areaHeight, 0));

    int confidence = 0;
    if (orthoResult) {
        confidence = orthoResult->GetConfidence();
    } else if (haveCorners) {
        zxing::ResultPoint tl(xs[0], ys[0]), tr(xs[1], ys[1]), br(xs[2], ys[2]), bl(xs[3], ys[3]);
        DMOrthoSampler sampler(workImage, workImage, static_cast<ReaderFormatMasks*>(decodeOptions), stopContext, false);
        VLRef<VLMatrix> transform = sampler.BuildTransform(&tl, &tr, &bl, &br, w, h);
        if (transform) {
            VLRef<VLMatrix> grey;
            VLRef<zxing::BitMatrix> none;
            SampleModuleGrid(&sampler, workImage, grey, w, h, transform.Get(), confidence, false, false, true, 0, 0,
                             none, false);
        }
    }
    out->samplingConfidence = confidence;
    float imageScore;
    int ecScore;
    if (ecc000Mode) {
        const std::string level = decoded->GetECLevel();
        const int value = level.empty() ? -1 : level[0] - '0';
        out->SetErrorCorrectionLevel(value);
        imageScore = DataMatrixReader::Ecc000Score(w, h, value);
        ecScore = confidence;
    } else {
        out->SetErrorCorrectionLevel(5);
        imageScore = DataMatrixReader::Ecc200Score(w, h);
        const int codewords = decoded->GetCodewordCount();
        ecScore = codewords > 0 ? static_cast<int>(static_cast<int64_t>(codewords - decoded->GetErrorsCorrected()) *
                                                   confidence / codewords)
                                : confidence;
    }
    out->SetConfidence(zxing::BlendConfidence(static_cast<float>(static_cast<int>(imageScore)),
                                              static_cast<float>(ecScore), 0.6f, 0.4f, 70.0f));
    tagDataMatrixDetails details = {};
    details.moduleSize = static_cast<int>(moduleSize);
    details.rows = h;
    details.columns = w;
    if (ecc000Mode) {
        details.dataRegionRows = h - 1;
        details.dataRegionColumns = w - 1;
        details.dataRegionNumber = 1;
    } else if (VLRef<zxing::datamatrix::DMVersion> v = decoded->GetDataMatrixVersion()) {
        details.dataRegionRows = v->GetDataRegionSizeRows();
        details.dataRegionColumns = v->GetDataRegionSizeColumns();
        details.dataRegionNumber = v->GetNumberOfDataRegions();
    }
    out->SetFormatDetails(kReaderBitDataMatrix, &details);
    out->SetSamplingMatrix(sampledMatrix);
    out->isMirrored = decoded->mirrored ? 1 : 0;
    result = out;
}

void RunDeblurDataMatrix(VLRef<zxing::Result>* out, VLMatrix* image, const int* area, bool ecc000First,
                         int* expectedCounts, CImageParameters* settings, float moduleSize, void* decodeOptions,
                         VLContourImg* stopContext) {
    if (!out) return;
    out->Reset();
    if (!image || !area) return;
    DeblurDataMatrix deblur(image, area, ecc000First, expectedCounts, settings, moduleSize, decodeOptions, stopContext);
    *out = deblur.result;
}

}  // namespace qtx
}  // namespace velorin
