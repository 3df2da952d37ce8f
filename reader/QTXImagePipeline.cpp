// The per-image pipeline: shrinking, the working copy, the colour-conversion, grayscale-
// transformation and region-predetection loops, and the decoding of each region.
#include "reader/QTXImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "imaging/ImageModuleLoaders.h"
#include "geometry/Quad.h"
#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "imaging/PixelImport.h"
#include "reader/QTXImageSupport.h"
#include "region/IntermediateResults.h"

namespace velorin {
namespace qtx {

namespace {

// True when marks run into every side of a grey image and some side holds both dark and light
// pixels in a real share: a symbol that fills the image, drawn without a quiet zone (its solid
// finder edge may cover a side). A plain dark or light frame does not count.
// scale is the working copy's reduction of the full-scale image.
bool SymbolFillsImage(const VLRef<VLMatrix>& image, int scale) {
    if (!image || image->IsEmpty() || image->Channels() != 1 || image->Type() != CV_8UC1) return false;
    const cv::Mat& m = image->Mat();
    if (m.rows < 2 || m.cols < 2) return false;
    // The largest symbols (177 modules) at about 11 px a module stay within 2048 full-scale px; a
    // larger image is a page or a photo, and reading it twice would double the cost of every
    // image without a code (textured borders and noise pass the side test below).
    if (static_cast<int64_t>(std::max(m.rows, m.cols)) * std::max(1, scale) > 2048) return false;
    double lo = 0, hi = 0;
    cv::minMaxLoc(m, &lo, &hi);
    if (hi - lo < 32) return false;
    const double mid = (lo + hi) / 2;
    const cv::Mat sides[4] = {m.row(0), m.row(m.rows - 1), m.col(0), m.col(m.cols - 1)};
    bool mixed = false;
    for (const cv::Mat& side : sides) {
        const double dark = static_cast<double>(cv::countNonZero(side < mid)) / static_cast<double>(side.total());
        if (dark < 0.05) return false;
        mixed = mixed || dark <= 0.95;
    }
    return mixed;
}

// Postal codes and two-track Pharmacode in the second format mask.
constexpr uint32_t kPostalFormats2 = 0x1F00008u;
// A page read again at two and three times its size holds at most this many pixels (256 x 256):
// a label, not a letter, so that the passes stay cheap.
constexpr int64_t kPostalEnlargedPixels = 65536;
// Bars at most this wide (in pixels) are thin: a pixel more or less decides their width tests.
constexpr int kThinBarWidth = 2;

// The commonest length of the dark runs along rows and along columns of the image split at
// Otsu's threshold, the smaller of the two: the width of bars that run across either direction.
// 0 when the image holds no dark run.
int CommonDarkRunWidth(const cv::Mat& grey) {
    cv::Mat split;
    cv::threshold(grey, split, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    constexpr int kLongest = 64;
    int rows[kLongest + 1] = {0}, cols[kLongest + 1] = {0};
    std::vector<int> down(static_cast<size_t>(split.cols), 0);
    for (int y = 0; y <= split.rows; ++y) {
        const uint8_t* p = y < split.rows ? split.ptr<uint8_t>(y) : nullptr;
        int along = 0;
        for (int x = 0; x < split.cols; ++x) {
            const bool dark = p && p[x] == 0;
            if (dark) {
                ++along;
                ++down[static_cast<size_t>(x)];
                continue;
            }
            if (along) ++rows[std::min(along, kLongest)];
            if (down[static_cast<size_t>(x)]) ++cols[std::min(down[static_cast<size_t>(x)], kLongest)];
            along = 0;
            down[static_cast<size_t>(x)] = 0;
        }
        if (along) ++rows[std::min(along, kLongest)];
    }
    auto commonest = [](const int* h) {
        int best = 0;
        for (int w = 1; w <= kLongest; ++w)
            if (h[w] > h[best]) best = w;
        return best;
    };
    const int r = commonest(rows), c = commonest(cols);
    return r && c ? std::min(r, c) : std::max(r, c);
}

}  // namespace

using namespace imagedetail;

zxing::ResultList QTXImage::ReadBarcodes(int64_t startTime, int decodeNumber) {
    VLLogger& logger = VLLogger::GetInstance();
    const int32_t scopeStart = GetProcessCpuTimeMs();
    logger.LogFuncStart(1, "ReadBarcodes");
    struct ScopeEnd {
        VLLogger& logger;
        int32_t start;
        ~ScopeEnd() { logger.LogFuncEnd(1, "ReadBarcodes", GetProcessCpuTimeMs() - start); }
    } scopeEnd{logger, scopeStart};

    m_decodeNumber = decodeNumber;
    m_exitErrorCode = 0;
    DestroyRegions();
    if (IsLogEnabled(1, VLLogger::kModeLogLines)) logger.Log(1, "QTX Version %s", kVersionText);

    // The run works on its own copy: it writes the thread count and the format mask, and
    // the template it was handed belongs to the caller.
    if (!m_template) m_template = new CImageParameters();
    m_template = m_template->Clone();
    CImageParameters* params = m_template.Get();

    m_savingMode = params->GetIntermediateResultSavingMode().Mode;
    m_savingFolder = params->GetIntermediateResultSavingMode().FolderPath;
    m_runFormatIds = params->GetBarcodeFormatIds();
    m_formatIds = m_runFormatIds;
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "Params BarcodeFormats %d, timeOut %d", static_cast<int>(m_runFormatIds), params->GetTimeout());
    m_timeOutVal = params->GetTimeout();
    m_algorithmBeginTime = startTime > 0 ? startTime : GetDecodeClockMs();
    if (m_frameMode) m_terminateSignalSet.store(true);

    m_run = new CRunTimeParameter();
    m_run->BarcodeFormatIds = static_cast<int32_t>(params->GetBarcodeFormatIds());
    m_run->BarcodeFormatIds_2 = static_cast<int32_t>(params->GetBarcodeFormatIds_2());
    m_run->decodeNumber = decodeNumber;
    m_run->recordList = &m_intermediateRecords;
    CRunTimeParameter* run = m_run.Get();

    m_results.clear();
    m_localisedResults.clear();
    m_regionDefinitions.clear();
    m_regionDefinitionsInUse = false;

    if (m_rebuiltFromIntermediateResults) {
        m_sourceImage = FindIntermediateImage(IRT_ORIGINAL_IMAGE, 0, 0);
        if (!m_intermediateInput || m_intermediateInput->resultsCount <= 0) return m_results;
    }
    if (!m_sourceImage && !m_rebuiltFromIntermediateResults) return m_results;

    const int sourceNumber = g_sourceImageCounter.fetch_add(1);
    if (IsLogEnabled(1, VLLogger::kModeLogLines)) {
        logger.Log(1, "readbarcode image %d", sourceNumber);
        logger.Log(1, "srcImg%d.png", sourceNumber);
    }
    if (m_sourceImage) SaveDebugImage<VLMatrix>(&SaveMatrix, m_sourceImage.Get(), 1, "srcImg%d.png", sourceNumber);

    if ((params->GetIntermediateResultTypes() & IRT_ORIGINAL_IMAGE) && m_sourceImage)
        SaveImageRecord(IRT_ORIGINAL_IMAGE, m_sourceImage, -1, 0, -1);

    if (m_sourceImage && std::min(m_sourceImage->Cols(), m_sourceImage->Rows()) <= 7) return m_results;

    // A two-level picture stored with one bit a pixel reads as the same pixels stored with eight:
    // the flag tells how the caller stored it, not that this engine thresholded it, and the grey
    // path (local threshold, smoothing, deblurring) reads thresholded photos that the binary
    // shortcuts lose. The caller's matrix and its original-image record keep the flag.
    if (m_sourceImage && m_sourceImage->IsBinary()) {
        VLRef<VLMatrix> grey(new VLMatrix(*m_sourceImage));
        grey->SetBinary(false);
        m_sourceImage = grey;
    }
    m_shrinkFactor = ComputeScaleDown(m_sourceImage);

    m_scale = ScaleDownByThreshold(m_sourceImage, m_workingCopy, params->GetScaleDownThreshold());
    const int workingChannels = m_workingCopy ? m_workingCopy->Channels() : 0;

    if (IsNeedExiting(this)) return m_results;

    ResolveRegionDefinitions(m_regionDefinitions);
    if (!m_regionDefinitions.empty()) {
        for (CRegionDefinition& d : m_regionDefinitions) {
            d.SetLeft(d.GetLeft() / m_shrinkFactor);
            d.SetTop(d.GetTop() / m_shrinkFactor);
            d.SetRight(d.GetRight() / m_shrinkFactor);
            d.SetBottom(d.GetBottom() / m_shrinkFactor);
        }
        m_regionDefinitionsInUse = true;
    } else {
        CRegionDefinition whole;
        whole.SetLeft(0);
        whole.SetTop(0);
        whole.SetRight(0);
        whole.SetBottom(0);
        whole.SetName("");
        m_regionDefinitions.push_back(whole);
        m_regionDefinitionsInUse = false;
    }

    if (params->GetMaxAlgorithmThreadCount() >= 2) params->SetMaxAlgorithmThreadCount(1);
    m_threadCount = params->GetMaxAlgorithmThreadCount();

    if (m_regionDefinitionsInUse) {
        for (const CRegionDefinition& d : m_regionDefinitions) {
            VLRect rect{d.GetLeft(), d.GetTop(), d.GetRight() - d.GetLeft(), d.GetBottom() - d.GetTop()};
            VLRef<CImageParameters> regionParams(params->CloneForRegion(d.GetName()));
            regionParams->SetExpectedBarcodesCount(d.GetExpectedBarcodesCount());
            regionParams->SetBarcodeFormatIds(static_cast<uint32_t>(d.GetBarcodeFormatIds()));
            regionParams->SetBarcodeFormatIds_2(static_cast<uint32_t>(d.GetBarcodeFormatIds_2()));
            AppendRegion(QtxImgROI(d.GetName(), rect, regionParams));
        }
    }

    const std::vector<ColourConversionModeEntry> colourModes = params->GetColourConversionModes();
    const std::vector<GrayscaleTransformationModeEntry> greyModes = params->GetGrayscaleTransformationModes();
    const bool greyDirs = IsLogEnabled(9, VLLogger::kModeDebugFiles);

    for (size_t j = 0; j < colourModes.size(); ++j) {
        if (IsNeedExiting(this)) break;
        const ColourConversionModeEntry& colour = colourModes[j];
        if (colour.Mode != CICM_GENERAL) continue;
        run->colourConversionMode = 1;
        run->cicmIndex = static_cast<int32_t>(j);

        VLRef<VLMatrix> full, working;
        if (m_rebuiltFromIntermediateResults)
            working = FindIntermediateImage(IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE, 1, static_cast<int>(j));
        if (workingChannels == 3) {
            if (m_sourceImage) {
                full = new VLMatrix();
                ConvertColorToGrayWeighted(m_sourceImage.Get(), full.Get(), static_cast<float>(colour.BlueChannelWeight),
                                           static_cast<float>(colour.GreenChannelWeight),
                                           static_cast<float>(colour.RedChannelWeight));
            }
            if (!working) {
                if (m_scale < 2) {
                    working = full;
                } else {
                    working = new VLMatrix();
                    ConvertColorToGrayWeighted(m_workingCopy.Get(), working.Get(),
                                               static_cast<float>(colour.BlueChannelWeight),
                                               static_cast<float>(colour.GreenChannelWeight),
                                               static_cast<float>(colour.RedChannelWeight));
                }
            }
        } else {
            full = m_sourceImage;
            if (!working) working = m_workingCopy;
        }
        if (m_rebuiltFromIntermediateResults && !full && m_scale == 1) full = working;
        if (!m_rebuiltFromIntermediateResults && (!full || !working)) {
            m_exitErrorCode = -10000;
            return m_results;
        }

        if ((params->GetIntermediateResultTypes() & IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE) && working)
            SaveImageRecord(IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE, working, static_cast<int>(j), 0, -1);
        if (greyDirs) {
            char dir[64];
            snprintf(dir, sizeof(dir), "ccm_r%d_g%d_b%d", colour.RedChannelWeight, colour.GreenChannelWeight,
                     colour.BlueChannelWeight);
            logger.EnterLogDir(dir);
        }
        SaveDebugMatrix(working, 1, "ColourConversionImg.png");

        for (size_t k = 0; k < greyModes.size(); ++k) {
            if (IsNeedExiting(this)) break;
            const int mode = greyModes[k].Mode;
            run->grayscaleTransformationMode = mode;
            run->gtmIndex = static_cast<int32_t>(k);

            VLRef<VLMatrix> transformed, transformedWorking;
            if (m_rebuiltFromIntermediateResults) {
                transformedWorking = FindIntermediateImage(IRT_TRANSFORMED_GRAYSCALE_IMAGE, mode, static_cast<int>(k));
                if (transformedWorking && m_scale == 1) transformed = transformedWorking;
            }
            if (mode == GTM_SKIP || mode == GTM_ORIGINAL) {
                if (greyModes.size() == 1) {
                    if (!transformed) transformed = full;
                    if (!transformedWorking) transformedWorking = working;
                } else {
                    if (!transformed) transformed = DeepCopy(full);
                    if (!transformedWorking) transformedWorking = m_scale >= 2 ? DeepCopy(working) : transformed;
                }
            } else {
                if (!transformed) transformed = Inverted(full);
                if (!transformedWorking) transformedWorking = m_scale >= 2 ? Inverted(working) : transformed;
            }
            if (!m_rebuiltFromIntermediateResults && (!transformed || !transformedWorking)) {
                m_exitErrorCode = -10000;
                if (greyDirs) logger.ExitLogDir();
                return m_results;
            }

            if (greyDirs) logger.EnterLogDir(GetGrayscaleTransformationModeName(mode));
            SaveDebugMatrix(transformedWorking, 1, "TransformScaleGrayImg.png");
            if ((params->GetIntermediateResultTypes() & IRT_TRANSFORMED_GRAYSCALE_IMAGE) && transformedWorking)
                SaveImageRecord(IRT_TRANSFORMED_GRAYSCALE_IMAGE, transformedWorking, static_cast<int>(j), mode,
                                static_cast<int>(k));

            if (m_regionDefinitionsInUse)
                DecodeRegions(transformed, transformedWorking, false);
            else
                RunPredetectionLoop(transformed, transformedWorking);
            if (greyDirs) logger.ExitLogDir();
            if (FilterResultsAndCheckStop(m_results, params, run, true)) break;
        }
        if (greyDirs) logger.ExitLogDir();
        if (FilterResultsAndCheckStop(m_results, params, run, true)) break;
    }

    RunResultPhase();

    params->SetBarcodeFormatIds(m_runFormatIds);
    IsNeedExiting(this);
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "QTXImage result Count %d", static_cast<int>(m_results.size()));
    return m_results;
}

bool QTXImage::RunPredetectionLoop(const VLRef<VLMatrix>& transformed, const VLRef<VLMatrix>& transformedWorking) {
    CImageParameters* params = m_template.Get();
    CRunTimeParameter* run = m_run.Get();
    VLLogger& logger = VLLogger::GetInstance();
    const std::vector<RegionPredetectionModeEntry> entries = params->GetRegionPredetectionModes();
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "RegionDetected mode size %d", static_cast<int>(entries.size()));
    const int64_t workingPixels = m_workingCopy ? int64_t(m_workingCopy->Cols()) * m_workingCopy->Rows() : 0;

    for (size_t r = 0; r < entries.size(); ++r) {
        const RegionPredetectionModeEntry& entry = entries[r];
        if (IsLogEnabled(9, VLLogger::kModeLogLines))
            logger.Log(9, "RegionDetected mode %d, minDimen %d", entry.Mode, entry.MinImageDimension);
        run->regionPredetectionMode = entry.Mode;
        run->rpmIndex = static_cast<int32_t>(r);
        DestroyRegions();
        if (IsNeedExiting(this)) break;

        PredetectedQuadGroups groups;
        const int mode = entry.Mode;
        if (mode == RPM_AUTO || mode == RPM_GENERAL_RGB_CONTRAST || mode == RPM_GENERAL_GRAY_CONTRAST ||
            mode == RPM_GENERAL_HSV_CONTRAST) {
            bool found = false;
            if (mode == RPM_GENERAL_HSV_CONTRAST && entry.ForeAndBackgroundColours.empty()) {
                found = false;
            } else {
                if (workingPixels < entry.MinImageDimension) continue;  // no stop check for a skipped entry
                const VLMatrix* image = (mode == RPM_GENERAL_GRAY_CONTRAST) ? transformedWorking.Get() : m_workingCopy.Get();
                if (image) found = PredetectRegionsOfInterest(*image, groups, params->GetMaxAlgorithmThreadCount(), 0, entry);
            }
            if (found) {
                for (size_t l = 0; l < groups.size(); ++l) {
                    for (const PredetectedQuad& q : groups[l]) {
                        VLPoint_<int> corners[4];
                        for (int i = 0; i < 4; ++i) {
                            corners[i].x = q.corners[i].x * m_scale;
                            corners[i].y = q.corners[i].y * m_scale;
                        }
                        VLRect rect{0, 0, 0, 0};
                        ComputePointsBoundingRect(corners, 4, rect);
                        if (!RangeListHolds(std::vector<ValueRange>(entry.WidthRange.begin(),
                                                                    entry.WidthRange.begin() + std::min<size_t>(1, entry.WidthRange.size())),
                                            rect.width))
                            continue;
                        if (!RangeListHolds(std::vector<ValueRange>(entry.HeightRange.begin(),
                                                                    entry.HeightRange.begin() + std::min<size_t>(1, entry.HeightRange.size())),
                                            rect.height))
                            continue;
                        if (!entry.AspectRatioRange.empty() &&
                            (rect.width == 0 || !entry.AspectRatioRange[0].Contains(rect.height * 100 / rect.width)))
                            continue;
                        if (entry.RelativeBarcodeRegions.empty()) {
                            QtxImgROI region("", rect, m_template);
                            region.m_predetectedRegionId = q.regionId;
                            region.m_predetectedThreshold = q.regionId;
                            region.m_rpmColourArgumentIndex = static_cast<int>(l);
                            AppendRegion(region);
                        } else {
                            AddPredetectedRegion(entry.RelativeBarcodeRegions, rect, static_cast<int>(l));
                        }
                    }
                }
                if (params->GetIntermediateResultTypes() & IRT_PREDETECTED_QUADRILATERAL) SaveQuadrilateralRecords(groups);
                DecodeRegions(transformed, transformedWorking, false);
            }
        } else if (mode == RPM_SKIP || mode == RPM_GENERAL) {
            DestroyRegions();
            VLRect rect{0, 0, m_sourceImage ? m_sourceImage->Cols() : 0, m_sourceImage ? m_sourceImage->Rows() : 0};
            AppendRegion(QtxImgROI("", rect, m_template));
            DecodeRegions(transformed, transformedWorking, true);
        }
        const bool stop = FilterResultsAndCheckStop(m_results, params, run, true);
        groups.clear();
        if (stop) return true;
    }
    return false;
}

void QTXImage::DecodeRegions(const VLRef<VLMatrix>& transformed, const VLRef<VLMatrix>& transformedWorking,
                             bool wholeImage) {
    CImageParameters* params = m_template.Get();
    CRunTimeParameter* run = m_run.Get();
    if (params->GetIntermediateResultTypes() & IRT_PREDETECTED_REGION) SaveRegionRecords();
    if (params->GetTerminatePhase() == TP_REGION_PREDETECTED) return;

    int total = 0;
    for (size_t i = 0; i < m_regions.size(); ++i) {
        QtxImgROI& region = m_regions[i];
        run->countedResults = 0;
        VLRef<VLMatrix> full, working;
        const VLRect& rect = region.GetRect();
        if (wholeImage) {
            full = transformed;
            working = transformedWorking;
        } else {
            if (transformed) {
                full = new VLMatrix(*transformed, rect.x, rect.y, rect.width, rect.height);
                if (full->Cols() < 8 || full->Rows() < 8) continue;
            }
            if (transformedWorking) {
                const int s = m_scale > 0 ? m_scale : 1;
                working = new VLMatrix(*transformedWorking, rect.x / s, rect.y / s, rect.width / s, rect.height / s);
            }
        }
        if (IsNeedExiting(this)) break;
        if ((full && working) || m_rebuiltFromIntermediateResults) {
            region.m_frameMode = m_frameMode;
            if (m_frameMode) region.m_terminateSignalSet.store(true);
            region.m_runTimeParameter = m_run;
            region.m_grayImage = working;
            region.m_scale = m_scale;
            region.m_fullResolutionImage = full;
            region.m_parentImage = transformed;
            region.m_framePad = 0;
            region.m_sourceImage = m_sourceImage;
            region.m_startTime = m_algorithmBeginTime;
            region.SetImageResults(&m_results);
            region.m_intermediateResults = m_intermediateInput;
            region.m_decodeFromIntermediateResults = m_rebuiltFromIntermediateResults;
            region.ReadBarCodesFromROI();

            zxing::ResultList found;
            region.CollectResults(found);
            if (wholeImage && found.empty() && !IsNeedExiting(this) && SymbolFillsImage(working, m_scale)) {
                // Nothing read, and marks run into every image border: a symbol without a quiet
                // zone, whose border is the image border, reads once the image is framed.
                VLRef<VLMatrix> framedFull = full, framedWorking = working;
                const int pad = FrameWholeImage(framedFull, framedWorking);
                if (pad) {
                    region.GetUndecodedResults().clear();
                    region.m_grayImage = framedWorking;
                    region.m_fullResolutionImage = framedFull;
                    region.m_parentImage = framedFull;
                    region.m_framePad = pad;
                    region.ReadBarCodesFromROI();
                    region.CollectResults(found);
                }
            }
            if (wholeImage && found.empty() && m_results.empty() && !IsNeedExiting(this))
                ReadThinPostalBarsDoubled(region, full, working, found);
            const int expected = params->GetExpectedBarcodesCount();
            if (found.size() >= 2 && expected > 0 && static_cast<size_t>(expected) < found.size()) {
                std::sort(found.begin(), found.end(), [](const VLRef<zxing::Result>& a, const VLRef<zxing::Result>& b) {
                    return a->GetConfidence() < b->GetConfidence();
                });
                found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() - expected));
            }
            const float dx = static_cast<float>(rect.x - region.m_framePad),
                        dy = static_cast<float>(rect.y - region.m_framePad);
            for (VLRef<zxing::Result>& r : found) {
                ShiftResult(*r, dx, dy);
                m_results.push_back(r);
            }
            zxing::ResultList& localised = region.GetUndecodedResults();
            for (VLRef<zxing::Result>& r : localised) {
                ShiftResult(*r, dx, dy);
                m_localisedResults.push_back(r);
            }
            localised.clear();

            run->stopFlag = false;
            total += run->countedResults;
            if (FilterResultsAndCheckStop(m_results, params, run, true)) break;
        } else {
            run->countedResults = total;
            m_exitErrorCode = -10000;
            return;
        }
    }
    run->countedResults = total;
}

void QTXImage::ReadThinPostalBarsDoubled(QtxImgROI& region, const VLRef<VLMatrix>& full,
                                         const VLRef<VLMatrix>& working, zxing::ResultList& found) {
    CImageParameters* params = m_template.Get();
    CRunTimeParameter* run = m_run.Get();
    const uint32_t postal = static_cast<uint32_t>(params->GetBarcodeFormatIds_2()) & kPostalFormats2;
    if (postal == 0 || m_scale > 1 || m_rebuiltFromIntermediateResults || !run) return;
    // Intermediate results and earlier terminate phases would carry the enlarged coordinates.
    if (params->GetTerminatePhase() != TP_BARCODE_RECOGNIZED || params->GetIntermediateResultTypes() != IRT_NO_RESULT)
        return;
    if (!full || !working || full->IsEmpty() || working->IsEmpty() || working->Channels() != 1 ||
        working->Type() != CV_8UC1 || int64_t(working->Cols()) * working->Rows() > kPostalEnlargedPixels)
        return;
    // Bars a turn leaves one or two pixels wide fail the postal width tests by a pixel; at twice
    // the size those tests hold. Wider bars gain nothing from it.
    const int width = CommonDarkRunWidth(working->Mat());
    if (width == 0 || width > kThinBarWidth) return;

    // The first pass's located areas stay; those of the enlarged passes are in their coordinates.
    zxing::ResultList localised;
    localised.swap(region.GetUndecodedResults());
    const int counted = run->countedResults;
    // Other formats were read by the first pass or not at all: the enlarged passes look for the
    // postal formats alone.
    const VLRef<CImageParameters> own = region.m_imageParameters;
    VLRef<CImageParameters> postalOnly = params->Clone();
    postalOnly->SetBarcodeFormatIds(0);
    postalOnly->SetBarcodeFormatIds_2(postal);
    // The postal reads of the region at factor times its size, in that pass's coordinates.
    auto readEnlarged = [&](double factor) {
        zxing::ResultList postalReads;
        VLRef<VLMatrix> bigFull(new VLMatrix());
        scale(full.Get(), bigFull.Get(), cv::INTER_LINEAR, factor, factor);
        VLRef<VLMatrix> bigWorking = bigFull;
        if (working.Get() != full.Get()) {
            bigWorking = new VLMatrix();
            scale(working.Get(), bigWorking.Get(), cv::INTER_LINEAR, factor, factor);
        }
        if (bigFull->IsEmpty() || bigWorking->IsEmpty() || IsNeedExiting(this)) return postalReads;
        region.m_grayImage = bigWorking;
        region.m_fullResolutionImage = bigFull;
        region.m_parentImage = bigFull;
        region.m_framePad = 0;
        // A read of the previous pass must not end this one before it starts.
        run->countedResults = counted;
        run->stopFlag = false;
        region.m_imageParameters = postalOnly;
        region.ReadBarCodesFromROI();
        region.m_imageParameters = own;
        region.GetUndecodedResults().clear();
        zxing::ResultList reads;
        region.CollectResults(reads);
        for (VLRef<zxing::Result>& r : reads)
            if ((static_cast<uint32_t>(r->GetBarcodeFormat2()) & postal) != 0) postalReads.push_back(r);
        run->countedResults = counted;
        return postalReads;
    };
    // A framed first pass keeps its frame: its located areas, and the reads shifted into its
    // frame below, leave through the same offset.
    const VLRef<VLMatrix> ownGrey = region.m_grayImage, ownFull = region.m_fullResolutionImage,
                          ownParent = region.m_parentImage;
    const int ownPad = region.m_framePad;
    const zxing::ResultList twice = readEnlarged(2.0);
    // Where bars break up, fragments can spell a code once; two-track Pharmacode has no check
    // to refuse them. A read counts only when the page at three times its size gives it too.
    const zxing::ResultList thrice = twice.empty() ? zxing::ResultList() : readEnlarged(3.0);
    region.GetUndecodedResults().swap(localised);
    region.m_grayImage = ownGrey;
    region.m_fullResolutionImage = ownFull;
    region.m_parentImage = ownParent;
    region.m_framePad = ownPad;
    for (const VLRef<zxing::Result>& r : twice) {
        const bool confirmed = std::any_of(thrice.begin(), thrice.end(), [&](const VLRef<zxing::Result>& t) {
            return t->GetBarcodeFormat2() == r->GetBarcodeFormat2() && t->GetText() == r->GetText();
        });
        if (!confirmed) continue;
        ShrinkResultGeometry(*r, 2);
        for (VLRef<zxing::Result>& partial : r->GetPartialResults())
            if (partial && partial.Get() != r.Get()) ShrinkResultGeometry(*partial, 2);
        if (ownPad) ShiftResult(*r, static_cast<float>(ownPad), static_cast<float>(ownPad));
        if (r->counted) ++run->countedResults;
        found.push_back(r);
    }
}

int QTXImage::FrameWholeImage(VLRef<VLMatrix>& full, VLRef<VLMatrix>& working) const {
    if (!full || !working || full->IsEmpty() || working->IsEmpty() || m_rebuiltFromIntermediateResults) return 0;
    if (m_template->GetIntermediateResultTypes() != IRT_NO_RESULT) return 0;
    const int s = m_scale > 0 ? m_scale : 1;
    VLRef<VLMatrix> paddedFull(new VLMatrix()), paddedWorking;
    PadImage(full.Get(), paddedFull.Get(), kWholeImagePad * s, kWholeImagePad * s, kWholeImagePad * s,
             kWholeImagePad * s, 0, 255);
    if (paddedFull->IsEmpty()) return 0;
    if (working.Get() == full.Get()) {
        paddedWorking = paddedFull;
    } else {
        paddedWorking = new VLMatrix();
        PadImage(working.Get(), paddedWorking.Get(), kWholeImagePad, kWholeImagePad, kWholeImagePad, kWholeImagePad,
                 0, 255);
        if (paddedWorking->IsEmpty()) return 0;
    }
    full = paddedFull;
    working = paddedWorking;
    return kWholeImagePad * s;
}

void QTXImage::AddPredetectedRegion(const std::vector<RelativeBarcodeRegion>& relative, const VLRect& rect,
                                    int colourIndex) {
    const int sourceWidth = m_sourceImage ? m_sourceImage->Cols() : 0;
    const int sourceHeight = m_sourceImage ? m_sourceImage->Rows() : 0;
    struct Candidate {
        VLRect rect;
        int score;
    };
    std::vector<Candidate> used;
    for (const RelativeBarcodeRegion& item : relative) {
        if (item.ColourIndex != -1 && item.ColourIndex != colourIndex) continue;
        int left = rect.x + rect.width * item.Left / 100;
        const int top = rect.y + rect.height * item.Top / 100;
        const int right = rect.x + rect.width * item.Right / 100;
        int bottom = rect.y + rect.height * item.Bottom / 100;
        if (left < 0 && (right - left) * 0.1 > -left) left = 0;
        if (bottom >= sourceHeight && (bottom - top) * 0.12 > bottom - sourceHeight) bottom = sourceHeight - 1;
        if (left < 0 || top < 0 || right >= sourceWidth || bottom >= sourceHeight) continue;
        VLPoint_<int> corners[2] = {VLPoint_<int>(left, top), VLPoint_<int>(right, bottom)};
        Candidate c{{0, 0, 0, 0}, 0};
        ComputePointsBoundingRect(corners, 2, c.rect);
        c.score = (relative.size() == 1 || !m_sourceImage) ? 0 : ComputeRegionScore(*m_sourceImage, c.rect);
        used.push_back(c);
    }
    std::sort(used.begin(), used.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const Candidate& c : used) {
        QtxImgROI region("", c.rect, m_template);
        region.m_rpmColourArgumentIndex = colourIndex;
        AppendRegion(region);
    }
}

}  // namespace qtx
}  // namespace velorin
