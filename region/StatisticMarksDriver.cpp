// The statistic-marks localisation mode: DotCode and dot-marked DataMatrix candidates found from
// the statistics of separate marks, refined, oriented and decoded (or saved as typed zones).
#include "region/StatisticMarksDriver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "contour/GreyPreprocess.h"
#include "core/VLLogger.h"
#include "dpm/DPMCodeAreaUnit.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "maxidot/DotCodeSampler.h"
#include "modules/QTXModuleLoader.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kDotCodeKind = 3;
constexpr int kDataMatrixKind = 1;

VLRef<QTX_CodeArea> ScaledCopy(const QTX_CodeArea& area, float o) {
    VLRef<QTX_CodeArea> copy = area.Clone();
    if (o != 1.0f) {
        VLPoint_<int> c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = VLPoint_<int>(RoundHalfAway(area.corners[i].x * o), RoundHalfAway(area.corners[i].y * o));
        copy->SetCorners(c);
    }
    return copy;
}

// The grey image thresholded a little below its local mean over about two modules of a 5 px
// symbol, after a smoothing of sigma pixels that takes out pixel noise; o is the region's scale
// of the image.
VLRef<VLMatrix> FineDotThreshold(const VLMatrix& grey, float o, float sigma) {
    if (grey.IsEmpty() || grey.Type() != CV_8UC1 || !(o > 0.0f)) return VLRef<VLMatrix>();
    cv::Mat smooth;
    cv::GaussianBlur(grey.Mat(), smooth, cv::Size(), sigma / o);
    VLRef<VLMatrix> out(new VLMatrix());
    cv::adaptiveThreshold(smooth, out->Mat(), 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                          static_cast<int>(11.0f / o) | 1, 3);
    return out;
}

// How many pixels an edge of the image spans: its grey range (1st to 99th percentile) over its
// steepest gradients (99.5th percentile). About 2 for a sharp image, 6 for a blur of 5 px.
float EdgeWidth(const cv::Mat& grey) {
    if (grey.empty() || grey.type() != CV_8UC1 || grey.rows < 3 || grey.cols < 3) return 0.0f;
    cv::Mat dx, dy;
    cv::Sobel(grey, dx, CV_16S, 1, 0, 3);
    cv::Sobel(grey, dy, CV_16S, 0, 1, 3);
    // Sobel weighs a unit step by 8: magnitudes in eighths of a grey level, up to 8 x 360.
    std::vector<int64_t> steep(2900, 0), level(256, 0);
    for (int y = 0; y < grey.rows; ++y) {
        const int16_t* a = dx.ptr<int16_t>(y);
        const int16_t* b = dy.ptr<int16_t>(y);
        const uint8_t* g = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) {
            ++steep[std::min<size_t>(steep.size() - 1, static_cast<size_t>(std::hypot(a[x], b[x])))];
            ++level[g[x]];
        }
    }
    const int64_t n = static_cast<int64_t>(grey.rows) * grey.cols;
    const auto percentile = [n](const std::vector<int64_t>& h, double q) {
        int64_t seen = 0;
        for (size_t i = 0; i < h.size(); ++i)
            if ((seen += h[i]) >= q * static_cast<double>(n)) return static_cast<int>(i);
        return static_cast<int>(h.size()) - 1;
    };
    const int range = percentile(level, 0.99) - percentile(level, 0.01);
    return static_cast<float>(range) * 8.0f / static_cast<float>(std::max(1, percentile(steep, 0.995)));
}

}  // namespace

void OrderMarkCorners(const VLPoint_<int> refined[4], float o, VLPoint_<int> out[4]) {
    int first = 0;
    for (int i = 1; i < 4; ++i)
        if (static_cast<int64_t>(refined[i].x) + refined[i].y <
            static_cast<int64_t>(refined[first].x) + refined[first].y)
            first = i;
    // The fitted rectangle's corners run either way round, depending on its lattice directions;
    // the dot sampler reads its grid from corners that run clockwise on screen, and the other
    // way it would read the symbol mirrored.
    int64_t twiceArea = 0;
    for (int i = 0; i < 4; ++i)
        twiceArea += static_cast<int64_t>(refined[i].x) * refined[(i + 1) & 3].y -
                     static_cast<int64_t>(refined[(i + 1) & 3].x) * refined[i].y;
    const int step = twiceArea < 0 ? 3 : 1;
    for (int i = 0; i < 4; ++i) {
        const VLPoint_<int>& p = refined[(first + step * i) & 3];
        out[i] = VLPoint_<int>(RoundHalfAway(p.x * o), RoundHalfAway(p.y * o));
    }
}

int MarkAreaAngle(const VLPoint_<int> c[4]) {
    const int dx1 = c[1].x - c[0].x, dy1 = c[1].y - c[0].y, dx3 = c[3].x - c[0].x, dy3 = c[3].y - c[0].y;
    const double l1 = std::hypot(dx1, dy1), l3 = std::hypot(dx3, dy3);
    const int b = l1 > l3 ? DirectionAngleOf(dx1, dy1) % 360 : DirectionAngleOf(dx3, dy3) % 360 - 90;
    return static_cast<int>(static_cast<float>(b) + 0.5f);
}

// The DotCode area grown around the dots that join the located ones, at the region's scale
// (the binary image is 1 / o times as large).
bool GrowMarkArea(const VLMatrix& binary, const VLPoint_<int> corners[4], float o, VLPoint_<int> out[4], float& m) {
    QTX_CodeArea probe(binary.Cols(), binary.Rows());
    VLPoint_<int> big[4];
    for (int i = 0; i < 4; ++i)
        big[i] = VLPoint_<int>(static_cast<int>(corners[i].x / o), static_cast<int>(corners[i].y / o));
    probe.SetCorners(big);
    if (!GrowDotCodeArea(binary, probe, out, m)) return false;
    for (int i = 0; i < 4; ++i) out[i] = VLPoint_<int>(static_cast<int>(out[i].x * o), static_cast<int>(out[i].y * o));
    m *= o;
    return true;
}

void ScaleResultBack(zxing::Result& result, float f) {
    result.SetModuleSize(static_cast<int32_t>(static_cast<float>(result.GetModuleSize()) / f));
    for (VLRef<zxing::ResultPoint>& p : result.GetResultPoints())
        if (p) {
            p->SetX(p->GetX() / f);
            p->SetY(p->GetY() / f);
        }
}

void BringUnitsToRegionScale(std::vector<VLRef<QTXCodeAreaUnit>>& units, size_t start, float f) {
    for (size_t i = start; i < units.size(); ++i) {
        zxing::Result* r = units[i] ? GetUnitResult(*units[i]) : nullptr;
        if (r && r->GetBarcodeFormat2() != 2) ScaleResultBack(*r, f);
    }
}

void QtxImgROI::ReadBarcodeByStatisticMarks(const ImagePreprocessingModeEntry& preprocessing,
                                            const BinarizationModeEntry& binarization) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarcodeByStatisticMarks");
    const int32_t start = GetProcessCpuTimeMs();
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (!params) return;

    const VLRef<VLMatrix> regionGrey = m_binarizationSource;
    bool enlarged = false;
    if (m_binarizationSource && !m_binarizationSource->IsEmpty() &&
        (m_binarizationSource->Cols() < 256 || m_binarizationSource->Rows() < 256)) {
        const VLRef<VLMatrix> original = m_binarizationSource;
        VLRef<VLMatrix> doubled(new VLMatrix());
        scale(original.Get(), doubled.Get(), 1, 2.0, 2.0);
        m_binarizationSource = new VLMatrix();
        PreprocessGrayImgByMode(preprocessing, doubled, m_binarizationSource);
        m_binarizedImage.Reset();
        BinarizeImageByMode(binarization, m_binarizationSource, m_binarizedImage, params->GetMaxAlgorithmThreadCount(),
                            GetRemainingTime(), nullptr);
        // Decoded areas are known at the region's scale: paint them there, then carry the
        // painted pixels over to the doubled image.
        if (m_binarizedImage && !m_binarizedImage->IsEmpty()) {
            const double unset = 128;
            VLRef<VLMatrix> mask(new VLMatrix(original->Rows(), original->Cols(), 0, &unset, true));
            PaintDecodedAreas(mask);
            VLMatrix big;
            cv::resize(mask->Mat(), big.Mat(), m_binarizedImage->Mat().size(), 0, 0, cv::INTER_NEAREST);
            const cv::Mat painted = big.Mat() != 128;
            big.Mat().copyTo(m_binarizedImage->Mat(), painted);
        }
        enlarged = true;
    }
    const float o = enlarged ? 0.5f : 1.0f;
    const size_t startCount = m_codeAreaUnits.size();
    const VLPoint_<int> offset(m_roiRect.x, m_roiRect.y);
    const bool localizeOnly = params->GetTerminatePhase() == TP_BARCODE_LOCALIZED;
    const bool saveZones = localizeOnly && (params->GetIntermediateResultTypes() & IRT_TYPED_BARCODE_ZONE);

    // Every exit, a stop included, leaves the appended results at the region's scale.
    auto finish = [&](bool stopped) {
        float f = static_cast<float>(1.0 / std::max(1, m_scale));
        if (enlarged) f *= 2.0f;
        if (f != 1.0f) BringUnitsToRegionScale(m_codeAreaUnits, startCount, f);
        if (!stopped) logger.LogFuncEnd(1, "ReadBarcodeByStatisticMarks", GetProcessCpuTimeMs() - start);
    };
    if (IsNeedExiting(this) || !m_binarizedImage || m_binarizedImage->IsEmpty()) return finish(true);
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    const ModuleObjectRef settings(m_imageParameters.Get());
    // The covered test compares with results placed in the region's coordinates.
    auto covered = [&](const QTX_CodeArea& area) {
        VLRef<QTXCodeAreaUnit> probe(new QTXCodeAreaUnit(ScaledCopy(area, o), m_binarizationCount));
        return IsCodeAreaCoveredByDecodedCode(probe.Get());
    };

    // The DotCode search over the current binary image: -1 when stopped, else how many areas read.
    auto readDotCodes = [&]() -> int {
        CodeAreaRefList candidates;
        loader.LocateStatisticMarks(m_binarizedImage.Get(), this, settings, &candidates, kDotCodeKind);
        if (IsNeedExiting(this)) return -1;
        std::vector<int32_t> decodedIds;
        for (const VLRef<QTX_CodeArea>& cand : candidates) {
            if (!cand) continue;
            if (std::find(decodedIds.begin(), decodedIds.end(), cand->id) != decodedIds.end()) continue;
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(cand, m_binarizationCount));
            if (covered(*cand)) continue;
            cand->marks.clear();
            DPMCodeAreaUnit dpm(m_binarizedImage, m_binarizedImage, this, cand, params);
            if (cand->needsEdgeRefinement && !dpm.RefineQuadEdges()) continue;
            if (IsNeedExiting(this)) return -1;
            cand->moduleSize = static_cast<float>(cand->pitch1 + cand->pitch2) * 0.5f * o;
            VLPoint_<int> corners[4];
            OrderMarkCorners(cand->dpmCorners, o, corners);
            cand->SetCorners(corners);
            cand->formatContainer.locatedFormatGroup = 2048;
            cand->formatContainer.formatConfidence[10] = static_cast<uint8_t>(cand->latticeScore & 0xFF);
            cand->angle = MarkAreaAngle(corners);
            bool decoded = false;
            if (localizeOnly) {
                if (saveZones) CodeAreaDecoder::SaveIntermediateResult(
                    BuildTypedBarcodeZoneResult(*cand, m_scale, run, &offset), params, run);
            } else {
                decoded = DecodeCodeArea(unit, m_undecodedResults, "StatisticMarks");
                // The far rows of a slanted label shrink and are fitted apart from the near ones:
                // an area that failed is tried again around the dots that join it.
                VLPoint_<int> grown[4];
                float m = 0.0f;
                if (!decoded && !IsNeedExiting(this) && GrowMarkArea(*m_binarizedImage, corners, o, grown, m)) {
                    VLRef<QTX_CodeArea> again(new QTX_CodeArea(*cand));
                    again->SetCorners(grown);
                    again->moduleSize = m;
                    again->angle = MarkAreaAngle(grown);
                    VLRef<QTXCodeAreaUnit> retry(new QTXCodeAreaUnit(again, m_binarizationCount));
                    decoded = DecodeCodeArea(retry, m_undecodedResults, "StatisticMarks");
                    if (decoded) unit = retry;
                }
            }
            if (decoded) {
                decodedIds.push_back(cand->id);
                m_codeAreaUnits.push_back(unit);
            }
            if (IsNeedExiting(this)) return -1;
            if (decoded && FilterResultsAndCheckStop(*this, params, run, false, false)) break;
        }
        // A strong slant spreads the dots too unevenly for one lattice, and the search may find
        // none: when no area read, the largest cluster of like dots is tried as the symbol.
        VLPoint_<int> quad[4];
        float m = 0.0f;
        bool clusterRead = false;
        if (decodedIds.empty() && !localizeOnly && LocateDotCluster(*m_binarizedImage, quad, m)) {
            for (VLPoint_<int>& p : quad) p = VLPoint_<int>(static_cast<int>(p.x * o), static_cast<int>(p.y * o));
            VLRef<QTX_CodeArea> area(new QTX_CodeArea(static_cast<int>(m_binarizedImage->Cols() * o),
                                                      static_cast<int>(m_binarizedImage->Rows() * o)));
            area->SetCorners(quad);
            area->moduleSize = m * o;
            area->angle = MarkAreaAngle(quad);
            area->formatContainer.locatedFormatGroup = 2048;
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, m_binarizationCount));
            clusterRead = !IsCodeAreaCoveredByDecodedCode(unit.Get()) &&
                          DecodeCodeArea(unit, m_undecodedResults, "StatisticMarks");
            if (clusterRead) {
                m_codeAreaUnits.push_back(unit);
                FilterResultsAndCheckStop(*this, params, run, false, false);
            }
            if (IsNeedExiting(this)) return -1;
        }
        return static_cast<int>(decodedIds.size()) + (clusterRead ? 1 : 0);
    };
    if (params->GetBarcodeFormatIds_2() & 2) {
        int read = readDotCodes();
        if (read < 0) return finish(true);
        // Blur of about a module joins the dots into chains that the region's threshold leaves
        // as a few blobs: a smoothed image thresholded close to its local mean over about two
        // modules (of a 5 px symbol) parts them again at their light necks. The areas' decode
        // samples the region's binary image, so that takes the same threshold meanwhile. The
        // heaviest blur leaves the noise stronger than the dots' necks: a wider smoothing follows.
        // A sharp image (edges under 3.5 px wide) has no dots joined by blur and skips both.
        const bool soft = read == 0 && !localizeOnly && regionGrey && EdgeWidth(regionGrey->Mat()) >= 3.5f;
        for (const float sigma : {1.0f, 1.5f}) {
            if (read != 0 || !soft) break;
            const VLRef<VLMatrix> keptMarks = m_binarizedImage, keptRegion = m_binaryImage;
            m_binarizedImage = FineDotThreshold(*m_binarizationSource, o, sigma);
            m_binaryImage = enlarged ? FineDotThreshold(*regionGrey, 1.0f, sigma) : m_binarizedImage;
            if (m_binarizedImage && m_binaryImage) read = readDotCodes();
            m_binarizedImage = keptMarks;
            m_binaryImage = keptRegion;
            if (read < 0) return finish(true);
        }
    }

    const std::vector<DPMCodeReadingModeEntry>& dpmModes = params->GetDPMCodeReadingModes();
    const bool general = std::any_of(dpmModes.begin(), dpmModes.end(),
                                     [](const DPMCodeReadingModeEntry& e) { return e.Mode == 2; });
    if (general) {
        CodeAreaRefList candidates;
        loader.LocateStatisticMarks(m_binarizedImage.Get(), this, settings, &candidates, kDataMatrixKind);
        if (IsNeedExiting(this)) return finish(true);
        CodeAreaDecoder decoder(this, 0, params, "Statistic", m_regionName);
        zxing::ResultList results;
        if (localizeOnly) {
            if (saveZones)
                for (const VLRef<QTX_CodeArea>& cand : candidates)
                    if (cand)
                        CodeAreaDecoder::SaveIntermediateResult(
                            BuildTypedBarcodeZoneResult(*ScaledCopy(*cand, o), m_scale, run, &offset), params, run);
        } else {
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [&](const VLRef<QTX_CodeArea>& c) { return !c || covered(*c); }),
                             candidates.end());
            decoder.TryDecodeDPM(m_binarizedImage, m_binarizationSource, candidates, results);
        }
        for (const VLRef<zxing::Result>& r : results) {
            if (!r) continue;
            VLRef<QTX_CodeArea> area(new QTX_CodeArea(m_binarizedImage->Cols(), m_binarizedImage->Rows()));
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, m_binarizationCount));
            unit->result = VLRef<VLObjectBase>(r.Get());
            m_codeAreaUnits.push_back(unit);
        }
        if (IsNeedExiting(this)) return finish(true);
    }
    finish(false);
}

}  // namespace qtx
}  // namespace velorin
