// The per-region loop: preprocessing modes, binarization modes under each, localisation
// modes under each binarization, with the stop checks between them.
#include <algorithm>
#include <atomic>

#include "contour/GreyPreprocess.h"
#include "core/Platform.h"
#include "core/VLLogger.h"
#include "imaging/Binarization.h"
#include "imaging/PixelFilters.h"
#include "imaging/TextureDetect.h"
#include "modules/QTXModuleLoader.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

constexpr int kLevelDebugDirs = 9;

// Atomic, so regions read on different threads get distinct serials. fetch_add returns the old
// value and the user adds 1, so the first serial is 1.
std::atomic<uint64_t> g_decodeSerial(0);

bool DebugDirsEnabled() { return IsLogEnabled(kLevelDebugDirs, VLLogger::kModeDebugFiles); }

// Enters a debug sub-directory for the scope when debug files are on.
class DebugDirScope {
public:
    // The setting is read once and kept in m_entered, so the destructor leaves a directory exactly
    // when this constructor entered one, even if logging is switched in between.
    explicit DebugDirScope(const std::string& name) : m_entered(DebugDirsEnabled()) {
        if (m_entered) VLLogger::GetInstance().EnterLogDir(name);
    }
    ~DebugDirScope() {
        if (m_entered) VLLogger::GetInstance().ExitLogDir();
    }
    DebugDirScope(const DebugDirScope&) = delete;
    DebugDirScope& operator=(const DebugDirScope&) = delete;

private:
    bool m_entered;
};

}  // namespace

namespace {

// The first value other than 0 or 255 ends the scan with false; a matrix that is not 8-bit
// single-channel is refused without looking at its pixels.
bool HasTwoLevelsOnly(const velorin::VLMatrix& image) {
    const cv::Mat& m = image.m_mat;
    if (m.type() != CV_8UC1) return false;
    for (int y = 0; y < m.rows; ++y) {
        const uint8_t* p = m.ptr<uint8_t>(y);
        for (int x = 0; x < m.cols; ++x)
            if (p[x] != 0 && p[x] != 255) return false;
    }
    return true;
}

// Each pixel takes the colour most pixels have within r rows above and below it (outside counts
// as light).
velorin::VLRef<velorin::VLMatrix> VerticalMajority(const velorin::VLMatrix& image, int r) {
    const cv::Mat& src = image.m_mat;
    velorin::VLRef<velorin::VLMatrix> out(velorin::VLMatrix::Clone(image));
    cv::Mat& dst = out->m_mat;
    const int rows = src.rows, cols = src.cols;
    // One running count per column of the window's pixels that are not 255, so the work per pixel
    // does not grow with r.
    std::vector<int> dark(static_cast<size_t>(cols), 0);
    // Loads rows 0 to r - 1 only. The first turn of the main loop adds row r, which would be
    // counted twice if it were included here.
    for (int y = 0; y < std::min(r, rows); ++y) {
        const uint8_t* s = src.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) dark[x] += s[x] != 255;
    }
    for (int y = 0; y < rows; ++y) {
        if (y + r < rows) {
            const uint8_t* s = src.ptr<uint8_t>(y + r);
            for (int x = 0; x < cols; ++x) dark[x] += s[x] != 255;
        }
        if (y - r - 1 >= 0) {
            const uint8_t* s = src.ptr<uint8_t>(y - r - 1);
            for (int x = 0; x < cols; ++x) dark[x] -= s[x] != 255;
        }
        uint8_t* d = dst.ptr<uint8_t>(y);
        // The window has 2r + 1 rows, so more than r dark pixels are a majority: three of five for
        // r = 2. At row 0 only rows 0 to 2 exist, and all three must be dark.
        for (int x = 0; x < cols; ++x) d[x] = dark[x] > r ? 0 : 255;
    }
    return out;
}

}  // namespace

// Drops the results of an earlier run, reads the settings afresh and hands each preprocessing
// mode's image to RunBinarizationModes. Results gather in m_codeAreaUnits across the modes.
// Without image parameters only the closing steps run, on an empty list.
void QtxImgROI::ReadBarCodesFromROI() {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarCodesFromROI");
    const int32_t start = GetProcessCpuTimeMs();

    m_decodeSerial = g_decodeSerial.fetch_add(1) + 1;
    m_codeAreaUnits.clear();
    m_exitErrorCode = 0;
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (params) {
        m_timeOutVal = params->GetTimeout();
        m_threadCount = params->GetMaxAlgorithmThreadCount();
        m_formatIds = static_cast<int32_t>(params->GetBarcodeFormatIds());
        m_formatIds2 = params->GetBarcodeFormatIds_2();
        if (params->GetFrameDecodingValue() >= 1) SetTerminateThreshold(params->GetFrameDecodingValue());
        m_barcodeColourModes = params->GetBarcodeColourModes();
        m_colourModeMask = 0;
        for (const BarcodeColourModeEntry& e : m_barcodeColourModes) m_colourModeMask |= e.Mode;
        m_algorithmBeginTime = m_startTime;

        const std::vector<ImagePreprocessingModeEntry> preprocessingModes = params->GetImagePreprocessingModes();
        for (size_t ipmIndex = 0; ipmIndex < preprocessingModes.size(); ++ipmIndex) {
            if (IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, run, true, false)) break;
            const ImagePreprocessingModeEntry& entry = preprocessingModes[ipmIndex];
            const int index = static_cast<int>(ipmIndex);
            DebugDirScope dir(GetPreprocessingModeName(entry.Mode, index));
            // Dropped first, so that a mode which yields no image cannot go on with the image of
            // the mode before it.
            m_preprocessedImage.Reset();
            ClearDerived();
            if (m_decodeFromIntermediateResults)
                m_preprocessedImage =
                    FindIntermediateResultObject(m_intermediateResults, IRT_PREPROCESSED_IMAGE, entry.Mode, index);
            if (!m_preprocessedImage && m_grayImage) PreprocessGrayImgByMode(entry, m_grayImage, m_preprocessedImage);
            if (m_preprocessedImage) {
                if (IsLogEnabled(1, VLLogger::kModeLogLines)) logger.Log(1, "PreprocessedImage.png");
                SaveDebugImage(&VLMatrix::SaveToFile, m_preprocessedImage.Get(), 1, "PreprocessedImage.png");
            }
            if (run) {
                run->imagePreprocessingMode = entry.Mode;
                run->ipmIndex = index;
            }
            if ((params->GetIntermediateResultTypes() & IRT_PREPROCESSED_IMAGE) && m_preprocessedImage)
                SaveImageIntermediateResult(IRT_PREPROCESSED_IMAGE, m_preprocessedImage, entry.Mode, index, 0, -1);
            // A continue and not a break: when the work ends at this phase, the remaining
            // preprocessing modes still make and save their images.
            if (params->GetTerminatePhase() == TP_IMAGE_PREPROCESSED || params->GetBinarizationModes().empty())
                continue;
            RunBinarizationModes(entry, index);
        }
    }

    ReleaseTextAreas();
    if (m_codeAreaUnits.size() >= 2) MergeSplitOnedResults();
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "ROI result count %d", static_cast<int>(m_codeAreaUnits.size()));
    logger.LogFuncEnd(1, "ReadBarCodesFromROI", static_cast<int>(GetProcessCpuTimeMs() - start));
}

// Runs the binarization entries that apply to the current preprocessing mode. The binarization
// itself happens inside RunLocalizationModes, so with an empty localisation list no binary image
// is made here. The image parameters must exist; ReadBarCodesFromROI calls this only when they do.
void QtxImgROI::RunBinarizationModes(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex) {
    CImageParameters* params = m_imageParameters.Get();
    const std::vector<BinarizationModeEntry> binarizationModes = params->GetBinarizationModes();
    for (size_t i = 0; i < binarizationModes.size(); ++i) {
        const int bmIndex = static_cast<int>(i);
        // An entry tied to a preprocessing mode runs under that mode only.
        const int tied = binarizationModes[i].ImagePreprocessingModesIndex;
        if (tied != -1 && tied != ipmIndex) continue;
        if (IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, m_runTimeParameter.Get(), true, false))
            break;
        ClearDerived();
        BinarizationModeEntry entry = binarizationModes[i];
        DebugDirScope dir(GetBinarizationModeName(bmIndex));
        m_textFilter.Reset();
        if (!params->GetLocalizationModes().empty()) RunLocalizationModes(preprocessing, ipmIndex, entry, bmIndex);
        TryPatchCode();
    }
    RunPostalFineBinarization(preprocessing, ipmIndex);
}

// Makes extra passes for postal formats that have no result yet, using the template's last
// binarization entry with a smaller block. Each condition that does not hold ends the method, and
// a postal result found in one pass stops the next.
void QtxImgROI::RunPostalFineBinarization(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex) {
    CImageParameters* params = m_imageParameters.Get();
    const std::vector<BinarizationModeEntry> binarizationModes = params->GetBinarizationModes();
    const uint32_t postal = static_cast<uint32_t>(params->GetBarcodeFormatIds_2()) & 0x1F00008u;
    if (postal == 0 || binarizationModes.empty() || params->GetLocalizationModes().empty()) return;
    // Intermediate results and earlier terminate phases describe the template's own passes.
    if (!m_preprocessedImage || m_decodeFromIntermediateResults || params->GetTerminatePhase() != TP_BARCODE_RECOGNIZED)
        return;
    const BinarizationModeEntry& last = binarizationModes.back();
    if (last.Mode != BM_LOCAL_BLOCK) return;
    const bool twoLevels = HasTwoLevelsOnly(*m_preprocessedImage);
    // Read before the loop, because BinarizeForLocalization overwrites m_binarizationBlockSize on
    // a pass that binarizes, and the comparison below needs the block used for the page.
    const int pageBlock = m_binarizationBlockSize;
    // Bars two pixels apart on a small blurred page join under a block sized for the page: the
    // postal modes look once more at a binarization whose block spans about one bar pitch. Where
    // blur spreads the bar ends, or bars of one and two pixels alternate, a block of a little more
    // than one pitch keeps the bar lengths whole.
    for (const int block : kPostalFineBlocks) {
        // Only a block smaller than the page's is worth a pass: if the page used 9, blocks of 9
        // and 11 are skipped and 7 is tried. Two-level images do not use the block, so the test is
        // left out for them.
        if (!twoLevels && pageBlock <= block) continue;
        for (const VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits) {
            const zxing::Result* result = unit ? GetUnitResult(*unit) : nullptr;
            if (result && (static_cast<uint32_t>(result->GetBarcodeFormat2()) & postal) != 0) return;
        }
        if (IsNeedExiting(this) || FilterResultsAndCheckStop(*this, params, m_runTimeParameter.Get(), true, false))
            return;
        ClearDerived();
        // BinarizeForLocalization binarizes only while m_binaryImage is null. The reset makes it
        // apply the new block, and presetting the voted image makes it skip that step. This relies
        // on the early return for intermediate results, whose lookup would replace the voted
        // image.
        m_binaryImage.Reset();
        // A page stored with one bit a pixel breaks thin bars and bridges their gaps at random rows:
        // a vote over five rows mends both while bars stay upright; the block plays no part then.
        if (twoLevels) m_binaryImage = VerticalMajority(*m_preprocessedImage, 2);
        m_textFilter.Reset();
        BinarizationModeEntry entry = last;
        entry.BlockSizeX = entry.BlockSizeY = block;
        const int bmIndex = static_cast<int>(binarizationModes.size()) - 1;
        RunLocalizationModes(preprocessing, ipmIndex, entry, bmIndex);
        TryPatchCode();
        // The voted image does not depend on the block, so another turn would repeat the same
        // work.
        if (twoLevels) return;
    }
}

// Tries the localisation modes in template order on one binary image. That image is made once, on
// reaching the first mode other than 256, so a leading 256 runs before this call binarizes. The
// entry is copied because BinarizeForLocalization may fill in its threshold, which later modes 32
// and 256 then receive.
void QtxImgROI::RunLocalizationModes(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex,
                                     const BinarizationModeEntry& binarization, int bmIndex) {
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    BinarizationModeEntry entry = binarization;
    bool binarized = false, textFilterConsulted = false;
    int textFilterSensitivity = 1;
    const std::vector<LocalizationModeEntry> modes = params->GetLocalizationModes();
    for (size_t i = 0; i < modes.size(); ++i) {
        const LocalizationModeEntry& lm = modes[i];
        m_localizationMode = lm.Mode;
        if (!binarized && lm.Mode != 256) {
            binarized = true;
            // False ends the whole list, not just this mode, since the modes after it would need
            // the same image.
            if (!BinarizeForLocalization(preprocessing, ipmIndex, entry, bmIndex)) return;
        }
        // The result check is left out for the first mode because the callers have just made it;
        // the exit request is tested for each mode.
        if ((i >= 1 && FilterResultsAndCheckStop(*this, params, run, true, false)) || IsNeedExiting(this)) return;
        DebugDirScope dir(GetLocalizationModeName(lm.Mode));
        MaskDecodedAreas();
        if (run) {
            run->localizationMode = lm.Mode;
            run->lmIndex = static_cast<int>(i);
        }
        // An entry with a library name goes to that module whatever its mode number, and bypasses
        // the hook, the switch and HandleLowConf1dCodeArea.
        if (!lm.LibraryFileName.empty()) {
            LocateByExtendModule(lm);
            continue;
        }
        const bool notMaxiCodeOnly = params->GetBarcodeFormatIds() != 0x20000000u;
        // Loaded once per mode, so the null test and the call use the same pointer. A hook
        // replaces the built-in reader, but the format tests and the text filter still come first.
        LocalizationDriverHook hook = s_driverHook.load();
        switch (lm.Mode) {
            case 2:
                // Raises the fallback sensitivity from 1 to 5 for a text filter run by a later
                // mode 4 or 8. Once the filter has been consulted, this changes nothing.
                textFilterSensitivity = 5;
                if (hook) hook(*this, lm); else ReadBarCodeByConnBox();
                break;
            case 4:
                if (!notMaxiCodeOnly) break;
                RunTextFilterPrelude(textFilterConsulted, textFilterSensitivity);
                if (hook) hook(*this, lm); else ReadBarcodeByStatistic(nullptr);
                break;
            case 8:
                if (!notMaxiCodeOnly) break;
                RunTextFilterPrelude(textFilterConsulted, textFilterSensitivity);
                if (hook) hook(*this, lm); else ReadBarcodeByLines();
                break;
            case 16:
                if (hook) hook(*this, lm); else ReadBarcodeByDirectScan(lm.ScanStride);
                break;
            case 32:
                if (hook) hook(*this, lm); else ReadBarcodeByStatisticMarks(preprocessing, entry);
                break;
            case 64:
                if ((params->GetBarcodeFormatIds_2() & 0x1F00000u) == 0) break;
                if (hook) hook(*this, lm); else ReadPostalCodeByStatistic();
                break;
            case 128:
                if (hook) hook(*this, lm); else ReadBarcodeByCenterPt(lm.ModuleSize);
                break;
            case 256:
                if (hook) hook(*this, lm);
                else ReadBarcodeByFastScan(lm.ScanStride, entry, lm.ScanDirection, lm.ConfidenceThreshold);
                break;
            default: break;
        }
        HandleLowConf1dCodeArea();
    }
}

// Consults the text filter once per RunLocalizationModes call, because both arguments live in that
// caller and the flag is set even when there is nothing to filter. The first entry with Mode 2 is
// used; without one, nothing is filtered and the last entry is recorded.
void QtxImgROI::RunTextFilterPrelude(bool& consulted, int& sensitivity) {
    if (consulted) return;
    consulted = true;
    const std::vector<TextFilterModeEntry>& modes = m_imageParameters->GetTextFilterModes();
    if (modes.empty()) return;
    CRunTimeParameter* run = m_runTimeParameter.Get();
    for (size_t k = 0; k < modes.size(); ++k) {
        if (modes[k].Mode != 2) continue;
        if (run) {
            run->textFilterMode = 2;
            run->tfmIndex = static_cast<int>(k);
        }
        // A zero leaves the fallback of 1 or 5 chosen by the order of the localisation modes.
        if (modes[k].Sensitivity != 0) sensitivity = modes[k].Sensitivity;
        FilterTextAreas(sensitivity);
        return;
    }
    if (run) {
        run->textFilterMode = modes.back().Mode;
        run->tfmIndex = static_cast<int>(modes.size()) - 1;
    }
}

// Prepares m_binaryImage: takes a stored or preset image or binarizes, treats texture, applies
// morphology, saves the outcome and paints decoded areas. False means localisation must not go on,
// because binarization failed, an exit was requested or the terminate phase is reached. With
// intermediate results, true does not promise an image.
bool QtxImgROI::BinarizeForLocalization(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex,
                                        BinarizationModeEntry& entry, int bmIndex) {
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    if (m_decodeFromIntermediateResults) {
        m_binaryImage = FindIntermediateResultObject(m_intermediateResults, IRT_BINARIZED_IMAGE, entry.Mode, bmIndex);
        if (m_binaryImage && !m_binaryImage->IsBinary()) m_binaryImage.Reset();
        // Painting must not reach the caller's matrix.
        if (m_binaryImage) m_binaryImage = VLRef<VLMatrix>(VLMatrix::Clone(*m_binaryImage));
    }
    // Written into the caller's entry, so the second binarization below and the later localisation
    // modes work with the same threshold.
    if (entry.BinarizationThreshold == -1) entry.BinarizationThreshold = m_predetectedThreshold;
    if (!m_binaryImage) {
        int blockSize = 0;
        const bool ok = m_preprocessedImage &&
                        BinarizeImageByMode(entry, m_preprocessedImage, m_binaryImage, m_threadCount,
                                            GetRemainingTime(), &blockSize);
        if (!ok) m_binaryImage.Reset();
        // With intermediate results a missing image is tolerated, which is why the steps below
        // test m_binaryImage for null.
        if (!ok && !m_decodeFromIntermediateResults) return false;
        m_binarizationBlockSize = blockSize;
    }
    ++m_binarizationCount;
    if (m_binaryImage) {
        m_width = m_binaryImage->Cols();
        m_height = m_binaryImage->Rows();
    }
    m_binarizedImage = m_binaryImage;
    m_binarizationSource = m_preprocessedImage;
    m_vacancyFillFlag = entry.EnableFillBinaryVacancy;
    if (run) {
        run->binarizationMode = entry.Mode;
        run->bmIndex = bmIndex;
    }
    if (IsNeedExiting(this)) return false;

    int textureWidth = 0;
    if (DetectTextureOfBinaryImage(m_binaryImage, textureWidth)) {
        if (m_grayImage && m_grayImage->IsBinary()) {
            const int longer = std::max(m_binaryImage->Cols(), m_binaryImage->Rows());
            const int shorter = std::min(m_binaryImage->Cols(), m_binaryImage->Rows());
            // Long strips are left alone: 600 by 200 gives 3.0 and is closed, 900 by 200 gives 4.5
            // and is not. The first test also prevents a division by zero.
            if (shorter > 0 && static_cast<double>(longer) / shorter < 4.0) {
                const int k = textureWidth <= 2 ? 3 : textureWidth;
                VLRef<VLMatrix> closed;
                ApplyMorphology(&closed, m_binaryImage.Get(), MORPH_INDEX_CLOSE, 0, k, k);
                if (closed) m_binaryImage = closed;
                m_binarizedImage = m_binaryImage;
            }
        } else if (m_grayImage) {
            // The side 2w + 1 is odd, as a Gaussian kernel needs for its centre pixel. A width of
            // 4 gives 9; a width of 0 falls back to 3 and gives 7.
            const int w = textureWidth <= 0 ? 3 : textureWidth;
            VLRef<VLMatrix> blurred(GaussianBlurImage(m_grayImage.Get(), 0, 2 * w + 1, 2 * w + 1, 0.0, 0.0));
            VLRef<VLMatrix> smoothed, rebinarized;
            if (blurred) PreprocessGrayImgByMode(preprocessing, blurred, smoothed);
            int blockSize = 0;
            // A failed re-binarization keeps the first image and the source it came from.
            if (smoothed && BinarizeImageByMode(entry, smoothed, rebinarized, m_threadCount, GetRemainingTime(),
                                                &blockSize) &&
                rebinarized) {
                // The smoothed image also serves the later binarization modes, until
                // ReadBarCodesFromROI resets it for the next preprocessing mode.
                m_preprocessedImage = smoothed;
                m_binarizationSource = smoothed;
                m_binaryImage = rebinarized;
                m_binarizationBlockSize = blockSize;
                m_width = m_binaryImage->Cols();
                m_height = m_binaryImage->Rows();
                m_binarizedImage = m_binaryImage;
                if (run) {
                    // The offset sets this extra smoothing apart from the template's own entries:
                    // index 2 is reported as 102.
                    run->imagePreprocessingMode = 8;
                    run->ipmIndex = ipmIndex + 100;
                }
            }
        }
    }
    // Mode 32 acts on the binary image as well, and a null outcome keeps the image as it was.
    // m_binarizedImage is not reassigned, so it still refers to the image before this step.
    if (preprocessing.Mode == 32 && m_binaryImage) {
        VLRef<VLMatrix> morphed = MorphImageByMode(preprocessing, m_binaryImage);
        if (morphed) m_binaryImage = morphed;
    }
    if ((params->GetIntermediateResultTypes() & IRT_BINARIZED_IMAGE) && m_binaryImage)
        SaveImageIntermediateResult(IRT_BINARIZED_IMAGE, m_binaryImage, preprocessing.Mode, ipmIndex, entry.Mode,
                                    bmIndex);
    m_binaryImageCopy = m_binaryImage;
    // Placed after the save, so a run that ends at binarization still delivers its image.
    if (params->GetTerminatePhase() == TP_IMAGE_BINARIZED || IsNeedExiting(this)) return false;
    if (m_binaryImage) {
        if (IsLogEnabled(1, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(1, "binImg.png");
        SaveDebugImage(&VLMatrix::SaveToFile, m_binaryImage.Get(), 1, "binImg.png");
    }
    if (m_decodeFromIntermediateResults && !m_fullResolutionImage)
        m_fullResolutionImage = m_preprocessedImage ? m_preprocessedImage : m_binaryImage;
    PaintDecodedAreas(m_binaryImage);
    return true;
}

// Tries the entries with mode 1 or 2 in order and stops at the first that finds texture. The width
// is meaningful only after a true return.
bool QtxImgROI::DetectTextureOfBinaryImage(const VLRef<VLMatrix>& binaryImage, int& textureWidth) {
    if (!binaryImage || !m_imageParameters) return false;
    for (const TextureDetectionModeEntry& e : m_imageParameters->GetTextureDetectionModes()) {
        if (e.Mode != 1 && e.Mode != 2) continue;
        textureWidth = 0;
        m_textureDetected = DetectTextureByRunWidths(*binaryImage, &textureWidth, e.Sensitivity);
        if (m_textureDetected) return true;
    }
    return false;
}

void QtxImgROI::SaveImageIntermediateResult(int resultType, const VLRef<VLMatrix>& image, int ipmMode, int ipmIndex,
                                            int bmMode, int bmIndex) {
    CImageParameters* params = m_imageParameters.Get();
    CRunTimeParameter* run = m_runTimeParameter.Get();
    tagIntermediateResult* record = NewIntermediateResult();
    ResetLocationInfo(record);
    SetIdentityRotation(record);
    record->resultType = resultType;
    // In this saving mode, or when the run-time flag is set, the record gets a clone; otherwise it
    // is given the region's own matrix.
    const bool copy = params->GetIntermediateResultSavingMode().Mode == IRSM_REFERENCE_MEMORY ||
                      (run && run->copyIntermediateImages != 0);
    FillImageIntermediateResult(copy ? VLRef<VLMatrix>(VLMatrix::Clone(*image)) : image, record);
    record->roiId = m_roiId;
    if (run) CopyImageStages(record, *run);
    // Set after CopyImageStages so that the arguments win. After a texture pass the run-time
    // parameter holds mode 8 and the raised index, while the record names the template entry.
    record->imagePreprocessingMode = ipmMode;
    record->ipmIndex = ipmIndex;
    if (resultType == IRT_BINARIZED_IMAGE) {
        record->binarizationMode = bmMode;
        record->bmIndex = bmIndex;
    }
    record->scaleDownRatio = m_scale;
    SaveIntermediateResult(record, params, run);
}

// Runs after each binarization, so it first looks for a unit that already holds format 0x40000;
// that keeps it from adding a second patch code to the same region read. Terminate phases that end
// before recognition skip it.
void QtxImgROI::TryPatchCode() {
    CImageParameters* params = m_imageParameters.Get();
    const int phase = params->GetTerminatePhase();
    if (phase == TP_IMAGE_BINARIZED || phase == TP_BARCODE_LOCALIZED || phase == TP_BARCODE_TYPE_DETERMINED) return;
    for (const VLRef<QTXCodeAreaUnit>& unit : m_codeAreaUnits) {
        const zxing::Result* r = unit ? GetUnitResult(*unit) : nullptr;
        if (r && static_cast<uint32_t>(r->GetBarcodeFormat()) == 0x40000u) return;
    }
    if ((params->GetBarcodeFormatIds() & 0x40000u) == 0) return;
    VLRef<zxing::Result> result = QTXModuleLoader::GetInstance().DecodePatchCode(this, m_binaryImage.Get(), params);
    const int minimum = result ? GetFormatMinResultConfidence(params, result->GetBarcodeFormat(),
                                                              result->GetBarcodeFormat2())
                               : GetFormatMinResultConfidence(params, 0, 0);
    if (!result || result->GetConfidence() < minimum) return;
    // Sizes and points are multiplied by the region's scale-down ratio: at a scale of 2, a width
    // of 150 becomes 300. A ratio of zero or less counts as 1.
    const int scale = m_scale > 0 ? m_scale : 1;
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(m_width, m_height, m_binarizationCount));
    result->barcodeWidth *= scale;
    result->barcodeHeight *= scale;
    result->moduleSize *= scale;
    result->regionName = m_regionName;
    // The patches are compared with other results' corners, so they take the same scale.
    auto scalePoints = [scale](zxing::ResultPointList& points) {
        for (VLRef<zxing::ResultPoint>& p : points) {
            if (!p) continue;
            // Multiplied first and truncated after: 10.7 at scale 2 gives 21, while truncating
            // first would give 20.
            p->SetX(static_cast<float>(static_cast<int>(p->GetX() * scale)));
            p->SetY(static_cast<float>(static_cast<int>(p->GetY() * scale)));
        }
    };
    scalePoints(result->GetResultPoints());
    for (zxing::ResultPointList& patch : result->partPointLists) scalePoints(patch);
    unit->result = result.Get();
    m_codeAreaUnits.push_back(unit);
}

}  // namespace qtx
}  // namespace velorin
