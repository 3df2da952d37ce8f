#include "reader/QTXImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "imaging/ImageModuleLoaders.h"
#include "geometry/Quad.h"
#include "core/VLLogger.h"
#include "imaging/DebugDraw.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "imaging/PixelImport.h"
#include "reader/IntermediateResults.h"

namespace velorin {
namespace qtx {

namespace {

// Process-wide number of the source debug images; only debug file names depend on it.
std::atomic<int> g_sourceImageCounter(0);

const char* kVersionText = "1.0.0.0";

int SaveMatrix(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

void SaveDebugMatrix(const VLRef<VLMatrix>& matrix, int level, const char* name) {
    if (IsLogEnabled(level, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(level, "%s", name);
    if (matrix) SaveDebugImage<VLMatrix>(&SaveMatrix, matrix.Get(), level, "%s", name);
}

bool HasFourPoints(const zxing::Result& r) { return r.GetResultPoints().size() == 4; }

void QuadCorners(const zxing::ResultPointList& points, VLPoint_<int> out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i].x = static_cast<int>(points[i]->getX());
        out[i].y = static_cast<int>(points[i]->getY());
    }
}

bool IsPatchCode(const zxing::Result& r) { return static_cast<uint32_t>(r.GetBarcodeFormat()) == 0x40000u; }

int Score(const zxing::Result& r) { return r.GetConfidence() + r.decodeCount; }

int MinimumConfidence(CImageParameters* params, const zxing::Result& r) {
    if (!params) return 30;
    CFormatParameters* spec = params->FindFormatParameters(r.GetBarcodeFormat());
    if (!spec) spec = params->FindFormatParameters_2(r.GetBarcodeFormat2());
    return spec ? spec->GetMinResultConfidence() : 30;
}

VLRef<VLMatrix> DeepCopy(const VLRef<VLMatrix>& m) {
    if (!m) return VLRef<VLMatrix>();
    return VLRef<VLMatrix>(VLMatrix::Clone(*m));
}

VLRef<VLMatrix> Inverted(const VLRef<VLMatrix>& m) {
    if (!m) return VLRef<VLMatrix>();
    VLRef<VLMatrix> out(new VLMatrix());
    InvertImage(m.Get(), out.Get());
    return out;
}

void ShiftPoints(zxing::ResultPointList& points, float dx, float dy) {
    for (VLRef<zxing::ResultPoint>& p : points) {
        if (!p) continue;
        p->setX(p->getX() + dx);
        p->setY(p->getY() + dy);
    }
}

void ShiftResult(zxing::Result& r, float dx, float dy) {
    ShiftPoints(r.GetResultPoints(), dx, dy);
    if (IsPatchCode(r))
        for (zxing::ResultPointList& patch : r.patches) ShiftPoints(patch, dx, dy);
}

void ApplyIdentity(tagIntermediateResult* record) {
    for (int i = 0; i < 9; ++i) record->rotationMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

}  // namespace

bool PredetectRegionsOfInterest(const VLMatrix& image, PredetectedQuadGroups& groups, int threadCount, int flag,
                                const RegionPredetectionModeEntry& entry) {
    return RegionDetectModuleLoader::GetInstance().PredetectRegions(image, groups, threadCount, flag, entry);
}

int ComputeRegionScore(const VLMatrix& image, const VLRect& rect) {
    const int shorter = std::min(rect.width, rect.height);
    if (shorter < 16 || image.IsEmpty()) return 0;
    const int side = std::max(16, shorter / 4);
    const int cx[5] = {rect.x + rect.width / 2, rect.x + rect.width / 4, rect.x + rect.width * 3 / 4,
                       rect.x + rect.width / 2, rect.x + rect.width / 2};
    const int cy[5] = {rect.y + rect.height / 2, rect.y + rect.height / 2, rect.y + rect.height / 2,
                       rect.y + rect.height / 4, rect.y + rect.height * 3 / 4};
    const int channels = image.Channels();
    int score = 0;
    for (int w = 0; w < 5; ++w) {
        const int x0 = std::max(0, cx[w] - side / 2), y0 = std::max(0, cy[w] - side / 2);
        const int x1 = std::min(image.Cols(), x0 + side), y1 = std::min(image.Rows(), y0 + side);
        for (int c = 0; c < channels; ++c) {
            // Spread of the window's intensity histogram: a flat window scores 0.
            int histogram[256] = {0};
            int count = 0;
            for (int y = y0; y < y1; ++y) {
                const unsigned char* row = image.Ptr(y);
                for (int x = x0; x < x1; ++x, ++count) ++histogram[row[x * channels + c]];
            }
            if (count == 0) continue;
            const int cut = count / 20;
            int low = 0, high = 255, seen = 0;
            while (low < 255 && seen + histogram[low] <= cut) seen += histogram[low++];
            seen = 0;
            while (high > 0 && seen + histogram[high] <= cut) seen += histogram[high--];
            if (high > low) score += high - low;
        }
    }
    return score;
}

// ---------------------------------------------------------------- construction

QTXImage::QTXImage()
    : m_frameMode(false),
      m_savingMode(1),
      m_shrinkFactor(1),
      m_decodeNumber(0),
      m_rebuiltFromIntermediateResults(false),
      m_intermediateInput(nullptr),
      m_runFormatIds(0),
      m_regionDefinitionsInUse(false) {
    Reset();
}

QTXImage::QTXImage(const VLRef<CImageParameters>& params) : QTXImage() { m_template = params; }

QTXImage::~QTXImage() {
    ClearResults();
    DestroyRegions();
}

void QTXImage::Reset() {
    VLContourImg::Reset();
    m_shrinkFactor = 1;
    m_formatIds = 0;
    m_exitErrorCode = 0;
    QtxImgROI::ResetSerialCounter();
    m_savingMode = 1;
    m_savingFolder.clear();
    m_rebuiltFromIntermediateResults = false;
    m_intermediateInput = nullptr;
}

void QTXImage::ReleaseImages() {
    VLContourImg::ReleaseImages();
    m_workingCopy.Reset();
    m_results.clear();
    m_localisedResults.clear();
    m_template.Reset();
    DestroyRegions();
    ClearResults();
}

void QTXImage::DestroyRegions() {
    SyncLock lock(m_regionMutex);
    while (!m_regions.empty()) m_regions.pop_back();
}

void QTXImage::AppendRegion(const QtxImgROI& region) {
    SyncLock lock(m_regionMutex);
    m_regions.push_back(region);
}

QTXImage* QTXImage::CreateFromFile(const char* path, int* error, int mode) {
    QTXImage* image = new QTXImage();
    image->m_sourceImage = VLMatrix::LoadFromFile(path, error, mode);
    return image;
}

QTXImage* QTXImage::CreateFromDIB(const unsigned char* dib, int size, int* error, int mode) {
    QTXImage* image = new QTXImage();
    image->ResetQTXImageFromDIB(dib, size, error, mode);
    return image;
}

QTXImage* QTXImage::ReadQTXImageFromBuffer(const unsigned char* data, int width, int height, int stride,
                                           ImagePixelFormat format, int* error, int mode) {
    VLLogScope scope("ReadQTXImageFromBuffer");
    QTXImage* image = new QTXImage();
    image->m_sourceImage = new VLMatrix();
    ImportRawBuffer(data, width, height, stride, format, error, mode, image->m_sourceImage.Get());
    return image;
}

void QTXImage::ResetQTXImageFromBuffer(const unsigned char* data, int width, int height, int stride,
                                       ImagePixelFormat format, int* error, int mode) {
    VLLogScope scope("ResetQTXImageFromBuffer");
    m_sourceImage = new VLMatrix();
    ImportRawBuffer(data, width, height, stride, format, error, mode, m_sourceImage.Get());
}

void QTXImage::ResetQTXImageFromDIB(const unsigned char* dib, int size, int* error, int mode) {
    VLLogScope scope("ResetQTXImageFromDIB");
    VLRef<VLMatrix> matrix(new VLMatrix());
    ConvertDIBToMatrix(dib, size, error, mode, matrix.Get());
    if (matrix->Data() == nullptr) matrix.Reset();
    m_sourceImage = matrix;
}

void QTXImage::ResetQTXImageFromIntermediaResult(const tagIntermediateResultArray* results, int* error) {
    VLLogScope scope("ResetQTXImageFromIntermediaResult");
    m_rebuiltFromIntermediateResults = true;
    m_intermediateInput = results;
    if (error) *error = 0;
}

void QTXImage::SetRuntimeTemplate(const VLRef<CImageParameters>& params) { m_template = params; }

void QTXImage::TakeIntermediateResults(std::vector<tagIntermediateResult*>& out) {
    out.insert(out.end(), m_intermediateRecords.begin(), m_intermediateRecords.end());
    m_intermediateRecords.clear();
}

void QTXImage::ClearResults() {
    for (tagIntermediateResult* r : m_intermediateRecords) FreeIntermediateResult(r);
    m_intermediateRecords.clear();
}

void QTXImage::SetExternalTimeValue(int value) {
    VLContourImgBase::SetExternalTimeValue(value);
    SyncLock lock(m_regionMutex);
    for (QtxImgROI& r : m_regions) r.SetExternalTimeValue(value);
}

void QTXImage::SetFrameQueueLength(int value) {
    // Called from another thread while a decode runs: only the atomic status values are
    // written; the decode takes its stop-controlled mode from the reader core.
    VLContourImgBase::SetTerminateSignal(value);
    m_terminateSignalSet.store(true);
    SyncLock lock(m_regionMutex);
    for (QtxImgROI& r : m_regions) {
        r.SetTerminateSignal(value);
        r.m_terminateSignalSet.store(true);
    }
}

void QTXImage::SetTerminateThreshold(int value) {
    VLContourImgBase::SetTerminateThreshold(value);
    SyncLock lock(m_regionMutex);
    for (QtxImgROI& r : m_regions) r.SetTerminateThreshold(value);
}

// ---------------------------------------------------------------- size rules

int QTXImage::ComputeScaleDown(VLRef<VLMatrix>& source) {
    if (!source || source->IsEmpty()) return 1;
    const int64_t n = int64_t(source->Cols()) * source->Rows();
    if (n < kBigImagePixels) return 1;
    int s = 2;
    while (s < 8 && int64_t(s) * s * kBigImagePixels <= n) s *= 2;
    const int interpolation = source->IsBinary() ? 0 : 1;
    scale(source.Get(), source.Get(), interpolation, 1.0 / s, 1.0 / s);
    return s;
}

int QTXImage::ScaleDownByThreshold(const VLRef<VLMatrix>& source, VLRef<VLMatrix>& working, int threshold) {
    working.Reset();
    if (!source) return 1;
    int m = std::min(source->Cols(), source->Rows());
    if (threshold <= 0 || m <= threshold) {
        working = source;
        return 1;
    }
    int factor = 1;
    while (m > threshold) {
        m /= 2;
        factor *= 2;
    }
    working = new VLMatrix();
    scale(source.Get(), working.Get(), source->IsBinary() ? 0 : 1, 1.0 / factor, 1.0 / factor);
    return factor;
}

void QTXImage::CleanBinaryImage(VLMatrix* image) {
    if (!image || !image->IsBinary() || image->Rows() < 3 || image->Cols() < 3 || image->Channels() != 1) return;
    const int rows = image->Rows(), cols = image->Cols();
    for (int y = 1; y < rows - 1; ++y) {
        unsigned char* up = image->Ptr(y - 1);
        unsigned char* row = image->Ptr(y);
        unsigned char* down = image->Ptr(y + 1);
        for (int x = 1; x < cols - 1; ++x) {
            const unsigned char v = row[x];
            if (v == 0 && up[x] == 255 && down[x] == 255 && row[x - 1] == 255 && row[x + 1] == 255)
                row[x] = 255;
            else if (v == 255 && up[x] == 0 && down[x] == 0 && row[x - 1] == 0 && row[x + 1] == 0)
                row[x] = 0;
        }
    }
}

void QTXImage::ResolveRegionDefinitions(std::vector<CRegionDefinition>& out) const {
    out = m_template->GetRegionDefinitions();
    if (!m_sourceImage) return;
    const int width = m_sourceImage->Cols(), height = m_sourceImage->Rows();
    for (CRegionDefinition& d : out) {
        if (!d.GetMeasuredByPercentage()) continue;
        const int s = m_shrinkFactor;
        d.SetLeft(static_cast<int32_t>(static_cast<double>(d.GetLeft() * width * s) * 0.01));
        d.SetRight(static_cast<int32_t>(static_cast<double>(d.GetRight() * width * s) * 0.01));
        d.SetTop(static_cast<int32_t>(static_cast<double>(d.GetTop() * height * s) * 0.01));
        d.SetBottom(static_cast<int32_t>(static_cast<double>(d.GetBottom() * height * s) * 0.01));
        d.SetMeasuredByPercentage(0);
    }
}

const char* QTXImage::GetGrayscaleTransformationModeName(int mode) {
    switch (mode) {
        case 0: return "GTM_SKIP";
        case 1: return "GTM_INVERTED";
        case 2: return "GTM_ORIGINAL";
        default: return "unknow";
    }
}

// ---------------------------------------------------------------- intermediate results

VLRef<VLMatrix> QTXImage::FindIntermediateImage(int resultType, int mode, int index) const {
    const tagIntermediateResultArray* array = m_intermediateInput;
    if (!array || array->resultsCount <= 0 || !array->results) return VLRef<VLMatrix>();
    for (int i = 0; i < array->resultsCount; ++i) {
        const tagIntermediateResult* r = array->results[i];
        if (!r || r->resultsCount <= 0 || !r->results || r->resultType != resultType) continue;
        if (resultType == IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE && (r->colourConversionMode != mode || r->cicmIndex != index))
            continue;
        if (resultType == IRT_TRANSFORMED_GRAYSCALE_IMAGE &&
            (r->grayscaleTransformationMode != mode || r->gtmIndex != index))
            continue;
        if (r->dataType == IMRDT_IMAGE) {
            const tagImageData* data = static_cast<const tagImageData*>(r->results[0]);
            if (!data || !data->bytes) return VLRef<VLMatrix>();
            // A buffer shorter than its rows claim is refused rather than read past its end.
            if (data->stride <= 0 || data->height <= 0 ||
                int64_t(data->bytesLength) < int64_t(data->stride) * data->height)
                return VLRef<VLMatrix>();
            VLRef<VLMatrix> image(new VLMatrix());
            int error = 0;
            ImportRawBuffer(data->bytes, data->width, data->height, data->stride,
                            static_cast<ImagePixelFormat>(data->format), &error, kImportAuto, image.Get());
            if (image->IsEmpty()) return VLRef<VLMatrix>();
            return image;
        }
        if (r->dataType == IMRDT_REFERENCE) {
            const IntermediateResultReference* holder = static_cast<const IntermediateResultReference*>(r->results[0]);
            if (!holder) return VLRef<VLMatrix>();
            return VLRef<VLMatrix>(dynamic_cast<VLMatrix*>(holder->object.Get()));
        }
        return VLRef<VLMatrix>();
    }
    return VLRef<VLMatrix>();
}

void QTXImage::SaveImageRecord(int resultType, const VLRef<VLMatrix>& image, int cicmIndex, int gtmMode,
                               int gtmIndex) {
    tagIntermediateResult* record = NewIntermediateResult();
    ResetLocationInfo(record);
    ApplyIdentity(record);
    record->resultType = resultType;
    AttachImageToIntermediateResult(
        (resultType != IRT_ORIGINAL_IMAGE && m_savingMode == IRSM_REFERENCE_MEMORY) ? DeepCopy(image) : image, record);
    if (resultType != IRT_ORIGINAL_IMAGE) {
        record->colourConversionMode = 1;
        record->cicmIndex = cicmIndex;
    }
    if (resultType == IRT_TRANSFORMED_GRAYSCALE_IMAGE) {
        record->grayscaleTransformationMode = gtmMode;
        record->gtmIndex = gtmIndex;
    }
    record->scaleDownRatio = m_scale;
    SaveIntermediateResult(record, m_template.Get(), m_run.Get());
}

// A predetection record carries the current pass's modes and the colour argument it came from.
void QTXImage::SavePredetectionRecord(tagIntermediateResult* record, int32_t colourArgumentIndex) {
    record->roiId = -1;
    record->colourConversionMode = m_run->colourConversionMode;
    record->cicmIndex = m_run->cicmIndex;
    record->regionPredetectionMode = m_run->regionPredetectionMode;
    record->rpmIndex = m_run->rpmIndex;
    record->grayscaleTransformationMode = m_run->grayscaleTransformationMode;
    record->gtmIndex = m_run->gtmIndex;
    record->scaleDownRatio = m_scale;
    record->rpmColourArgumentIndex = colourArgumentIndex;
    SaveIntermediateResult(record, m_template.Get(), m_run.Get());
}

void QTXImage::SaveRegionRecords() {
    int maxIndex = 0;
    for (const QtxImgROI& r : m_regions) maxIndex = std::max(maxIndex, r.m_colourArgumentIndex);
    for (int g = 0; g <= maxIndex; ++g) {
        std::vector<tagRegionOfInterest*> payloads;
        for (const QtxImgROI& r : m_regions) {
            const VLRect& rect = r.GetRect();
            if (r.m_colourArgumentIndex != g || rect.width < 8 || rect.height < 8) continue;
            tagRegionOfInterest* roi = new tagRegionOfInterest;
            roi->roiId = r.GetRegionId();
            roi->point.x = rect.x;
            roi->point.y = rect.y;
            roi->width = rect.width;
            roi->height = rect.height;
            payloads.push_back(roi);
        }
        if (payloads.empty()) continue;
        tagIntermediateResult* record = NewIntermediateResult();
        ResetLocationInfo(record);
        ApplyIdentity(record);
        record->resultType = IRT_PREDETECTED_REGION;
        record->dataType = IMRDT_REGIONOFINTEREST;
        record->results = new void*[payloads.size()];
        for (size_t i = 0; i < payloads.size(); ++i) record->results[i] = payloads[i];
        record->resultsCount = static_cast<int32_t>(payloads.size());
        SavePredetectionRecord(record, g);
    }
}

void QTXImage::SaveQuadrilateralRecords(const PredetectedQuadGroups& groups) {
    for (size_t l = 0; l < groups.size(); ++l) {
        if (groups[l].empty()) continue;
        tagIntermediateResult* record = NewIntermediateResult();
        ResetLocationInfo(record);
        ApplyIdentity(record);
        record->resultType = IRT_PREDETECTED_QUADRILATERAL;
        record->dataType = IMRDT_QUADRILATERAL;
        record->results = new void*[groups[l].size()];
        record->resultsCount = 0;
        for (const PredetectedQuad& q : groups[l]) {
            tagQuadrilateral* quad = new tagQuadrilateral;
            for (int i = 0; i < 4; ++i) {
                quad->points[i].x = q.corners[i].x * m_scale;
                quad->points[i].y = q.corners[i].y * m_scale;
            }
            record->results[record->resultsCount++] = quad;
        }
        SavePredetectionRecord(record, static_cast<int32_t>(l));
    }
}

// ---------------------------------------------------------------- the pipeline

zxing::ResultList QTXImage::ReadBarcodes(int32_t startTime, int decodeNumber) {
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
    m_runFormatIds = params->BarcodeFormatIds;
    m_formatIds = m_runFormatIds;
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "Params BarcodeFormats %d, timeOut %d", static_cast<int>(m_runFormatIds), params->GetTimeout());
    m_timeOutVal = params->GetTimeout();
    m_algorithmBeginTime = startTime > 0 ? startTime : GetProcessCpuTimeMs();
    if (m_frameMode) m_terminateSignalSet.store(true);

    m_run = new CRunTimeParameter();
    m_run->BarcodeFormatIds = static_cast<int32_t>(params->BarcodeFormatIds);
    m_run->BarcodeFormatIds_2 = static_cast<int32_t>(params->BarcodeFormatIds_2);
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

    if ((params->IntermediateResultTypes & IRT_ORIGINAL_IMAGE) && m_sourceImage)
        SaveImageRecord(IRT_ORIGINAL_IMAGE, m_sourceImage, -1, 0, -1);

    if (m_sourceImage && std::min(m_sourceImage->Cols(), m_sourceImage->Rows()) <= 7) return m_results;

    m_shrinkFactor = ComputeScaleDown(m_sourceImage);
    if (m_sourceImage && m_sourceImage->IsBinary()) CleanBinaryImage(m_sourceImage.Get());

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

        if ((params->IntermediateResultTypes & IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE) && working)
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
            if ((params->IntermediateResultTypes & IRT_TRANSFORMED_GRAYSCALE_IMAGE) && transformedWorking)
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

    params->BarcodeFormatIds = m_runFormatIds;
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
                            region.m_colourArgumentIndex = static_cast<int>(l);
                            AppendRegion(region);
                        } else {
                            AddPredetectedRegion(entry.RelativeBarcodeRegions, rect, static_cast<int>(l));
                        }
                    }
                }
                if (params->IntermediateResultTypes & IRT_PREDETECTED_QUADRILATERAL) SaveQuadrilateralRecords(groups);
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
    if (params->IntermediateResultTypes & IRT_PREDETECTED_REGION) SaveRegionRecords();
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
            region.m_run = m_run;
            region.m_workingImage = working;
            region.m_scale = m_scale;
            region.m_fullImage = full;
            region.m_transformedImage = transformed;
            region.m_sourceImage = m_sourceImage;
            region.m_startTime = m_algorithmBeginTime;
            region.SetImageResults(&m_results);
            region.m_intermediateResults = m_intermediateInput;
            region.m_rebuiltFromIntermediateResults = m_rebuiltFromIntermediateResults;
            region.ReadBarCodesFromROI();

            zxing::ResultList found;
            region.CollectResults(found);
            const int expected = params->GetExpectedBarcodesCount();
            if (found.size() >= 2 && expected > 0 && static_cast<size_t>(expected) < found.size()) {
                std::sort(found.begin(), found.end(), [](const VLRef<zxing::Result>& a, const VLRef<zxing::Result>& b) {
                    return a->GetConfidence() < b->GetConfidence();
                });
                found.erase(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() - expected));
            }
            const float dx = static_cast<float>(rect.x), dy = static_cast<float>(rect.y);
            for (VLRef<zxing::Result>& r : found) {
                ShiftResult(*r, dx, dy);
                m_results.push_back(r);
            }
            zxing::ResultList& localised = region.GetLocalisedResults();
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
        region.m_colourArgumentIndex = colourIndex;
        AppendRegion(region);
    }
}

bool QTXImage::FilterResultsAndCheckStop(zxing::ResultList& results, CImageParameters* params, CRunTimeParameter* run,
                                         bool atLeastOne) {
    if (!run) return false;
    if (run->stopFlag) return true;
    for (VLRef<zxing::Result>& r : results) {
        if (!r || r->judged) continue;
        if (QtxImgROI::IsResultCounted(*r, params, run)) ++run->countedResults;
    }
    if (QtxImgROI::IsDecodingFinished(params, run, atLeastOne)) {
        run->stopFlag = true;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- result phase

bool QTXImage::IsResultPositionDuplicated(const zxing::ResultPointList& p, const zxing::ResultPointList& s) {
    if (p.size() != 4 || s.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!p[i] || !s[i]) return false;
    VLPoint_<int> a[4], b[4];
    QuadCorners(p, a);
    QuadCorners(s, b);
    auto sizeOf = [](const VLPoint_<int>* q) {
        const double l0 = std::hypot(double(q[1].x - q[0].x), double(q[1].y - q[0].y));
        const double l1 = std::hypot(double(q[2].x - q[1].x), double(q[2].y - q[1].y));
        return static_cast<int64_t>(l0 * l1);
    };
    const VLPoint_<int>* larger = a;
    const VLPoint_<int>* smaller = b;
    if (sizeOf(b) > sizeOf(a)) std::swap(larger, smaller);
    VL_Quad big(larger);
    bool allInside = true;
    for (int i = 0; i < 4 && allInside; ++i)
        if (big.LocatePoint(smaller[i], 1) == 5) allInside = false;
    if (allInside) return true;
    const VLPoint_<int> centroid((smaller[0].x + smaller[1].x + smaller[2].x + smaller[3].x) / 4,
                                 (smaller[0].y + smaller[1].y + smaller[2].y + smaller[3].y) / 4);
    return big.LocatePoint(centroid, 1) == 4;
}

zxing::Result* QTXImage::MergeDuplicatedResults(zxing::Result* a, zxing::Result* b) {
    if (!a || !b || !HasFourPoints(*a) || !HasFourPoints(*b)) return nullptr;
    VLPoint_<int> pa[4], pb[4];
    QuadCorners(a->GetResultPoints(), pa);
    QuadCorners(b->GetResultPoints(), pb);
    VL_Quad qa(pa), qb(pb);
    const bool aSmaller = qa.GetArea() < qb.GetArea();
    zxing::Result* candidate = aSmaller ? a : b;
    VL_Quad& other = aSmaller ? qb : qa;
    const VLPoint_<int>* cand = aSmaller ? pa : pb;
    const double grown = 0.05 * std::min(other.edges[0].GetPixelSpan(), other.edges[1].GetPixelSpan());
    const int t = grown > 2.0 ? static_cast<int>(grown) : 2;
    other.Expand(t);
    other.Refresh();
    for (int i = 0; i < 4; ++i)
        if (other.LocatePoint(cand[i], 1) == 5) return nullptr;
    return candidate;
}

void QTXImage::RemoveFromResults(size_t index) { QtxImgROI::RemoveResult(m_results, m_run.Get(), index); }

void QTXImage::RunResultPhase() {
    VLLogger& logger = VLLogger::GetInstance();
    CImageParameters* params = m_template.Get();
    if (IsLogEnabled(9, VLLogger::kModeLogLines))
        logger.Log(9, "before filter: result Count %d", static_cast<int>(m_results.size()));

    // Pairs whose quadrilaterals overlap.
    for (size_t i = 0; i + 1 < m_results.size();) {
        bool removedA = false;
        for (size_t j = i + 1; j < m_results.size();) {
            zxing::Result& A = *m_results[i];
            zxing::Result& B = *m_results[j];
            bool duplicate = false;
            if (IsPatchCode(A)) {
                for (const zxing::ResultPointList& patch : A.patches)
                    if (IsResultPositionDuplicated(patch, B.GetResultPoints())) { duplicate = true; break; }
            } else if (IsPatchCode(B)) {
                for (const zxing::ResultPointList& patch : B.patches)
                    if (IsResultPositionDuplicated(patch, A.GetResultPoints())) { duplicate = true; break; }
            } else {
                duplicate = IsResultPositionDuplicated(A.GetResultPoints(), B.GetResultPoints());
            }
            if (!duplicate) {
                ++j;
                continue;
            }
            if (IsLogEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "decode result postions duplicated");
            const uint32_t composite = 0x80000000u;
            if ((static_cast<uint32_t>(A.GetBarcodeFormat()) & composite) ||
                (static_cast<uint32_t>(B.GetBarcodeFormat()) & composite)) {
                if (zxing::Result* merged = MergeDuplicatedResults(&A, &B)) merged->SetConfidence(0);
            }
            bool removeA;
            const bool aPharma = (A.GetBarcodeFormat2() & 0xC) != 0, bPharma = (B.GetBarcodeFormat2() & 0xC) != 0;
            if (IsPatchCode(A) || IsPatchCode(B)) {
                removeA = IsPatchCode(A);
            } else if (aPharma != bPharma &&
                       (aPharma ? B : A).GetConfidence() >= MinimumConfidence(params, aPharma ? B : A)) {
                removeA = aPharma;
            } else if ((A.GetBarcodeFormat2() == 4 && B.GetBarcodeFormat2() == 8 &&
                        B.GetConfidence() >= MinimumConfidence(params, B)) ||
                       (A.GetBarcodeFormat2() == 8 && B.GetBarcodeFormat2() == 4 &&
                        A.GetConfidence() >= MinimumConfidence(params, A))) {
                removeA = A.GetBarcodeFormat2() == 4;
            } else {
                removeA = !(Score(A) > Score(B));
            }
            if (removeA) {
                RemoveFromResults(i);
                removedA = true;
                break;
            }
            RemoveFromResults(j);
        }
        if (!removedA) ++i;
    }

    // Localised-only areas.
    if (!m_localisedResults.empty()) {
        zxing::ResultList kept;
        for (VLRef<zxing::Result>& qRef : m_localisedResults) {
            zxing::Result& q = *qRef;
            const zxing::ResultPointList& qp = q.GetResultPoints();
            bool keep = true;
            bool skipCover = false;
            if (static_cast<uint32_t>(q.GetBarcodeFormat()) == 0x3007FFu && qp.size() >= 3) {
                if (zxing::ResultPoint::Distance(*qp[1], *qp[2]) > 5.0f * zxing::ResultPoint::Distance(*qp[0], *qp[1])) {
                    skipCover = true;
                } else {
                    for (size_t k = 0; k < m_results.size();) {
                        zxing::Result& r = *m_results[k];
                        if (IsPatchCode(r) && r.patches.size() == 1 && IsResultPositionDuplicated(r.patches[0], qp))
                            RemoveFromResults(k);
                        else
                            ++k;
                    }
                }
            }
            if (!skipCover && qp.size() == 4) {
                VLPoint_<int> qc[4];
                QuadCorners(qp, qc);
                VL_Quad Q(qc);
                const VLPoint_<int> cQ = Q.GetCenter();
                for (VLRef<zxing::Result>& rRef : m_results) {
                    if (!HasFourPoints(*rRef)) continue;
                    VLPoint_<int> rc[4];
                    QuadCorners(rRef->GetResultPoints(), rc);
                    VL_Quad R(rc);
                    if (Q.LocatePoint(R.GetCenter(), 1) != 5 || R.LocatePoint(cQ, 1) == 4) {
                        keep = false;
                        break;
                    }
                }
            }
            if (keep) kept.push_back(qRef);
        }
        for (size_t i = 0; i + 1 < kept.size();) {
            bool removedI = false;
            for (size_t j = i + 1; j < kept.size();) {
                if (!IsResultPositionDuplicated(kept[i]->GetResultPoints(), kept[j]->GetResultPoints())) {
                    ++j;
                    continue;
                }
                if (IsLogEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "decode result postions duplicated");
                if (Score(*kept[i]) > Score(*kept[j])) {
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
                } else {
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                    removedI = true;
                    break;
                }
            }
            if (!removedI) ++i;
        }
        m_results.insert(m_results.end(), kept.begin(), kept.end());
    }

    // Final debug image.
    if (IsLogEnabled(1, VLLogger::kModeDebugFiles) && m_sourceImage) {
        VLRef<VLMatrix> canvas;
        if (m_sourceImage->Channels() == 3) {
            canvas = VLMatrix::Clone(*m_sourceImage);
        } else {
            canvas = new VLMatrix();
            ConvertColor(m_sourceImage.Get(), canvas.Get(), 8);
        }
        for (VLRef<zxing::Result>& r : m_results) {
            if (!HasFourPoints(*r)) continue;
            VLPoint_<int> c[4];
            QuadCorners(r->GetResultPoints(), c);
            const bool localised = r->IsLocalizedOnly();
            for (int i = 0; i < 4; ++i) DrawIndexLabel(canvas.Get(), i, c[i], localised ? 255 : 0, localised ? 0 : 255, 0, 1.0f);
            DrawPolygon(canvas.Get(), c, 4, localised ? 255 : 0, localised ? 0 : 255, 0, false);
        }
        SaveDebugMatrix(canvas, 1, "FinalResult.png");
    }

    // Requested formats, then corners back into the input image.
    for (size_t i = 0; i < m_results.size();) {
        zxing::Result& r = *m_results[i];
        const uint32_t f1 = static_cast<uint32_t>(r.GetBarcodeFormat());
        const uint32_t f2 = static_cast<uint32_t>(r.GetBarcodeFormat2());
        bool remove;
        if (r.regionName.empty() && !m_regionDefinitionsInUse) {
            remove = f1 != 0 && (f1 & m_runFormatIds) == 0;
        } else {
            uint32_t mask1 = 0, mask2 = 0;
            if (m_regionDefinitions.size() == 1) {
                mask1 = static_cast<uint32_t>(m_regionDefinitions[0].GetBarcodeFormatIds());
                mask2 = static_cast<uint32_t>(m_regionDefinitions[0].GetBarcodeFormatIds_2());
            } else {
                for (const CRegionDefinition& d : m_regionDefinitions) {
                    if (d.GetName() != r.regionName) continue;
                    mask1 = static_cast<uint32_t>(d.GetBarcodeFormatIds());
                    mask2 = static_cast<uint32_t>(d.GetBarcodeFormatIds_2());
                    break;
                }
            }
            remove = (f1 != 0 && (f1 & mask1) == 0) || (f2 != 0 && (f2 & mask2) == 0);
        }
        if (remove) {
            RemoveFromResults(i);
            continue;
        }
        if (HasFourPoints(r)) {
            const float maxX = m_sourceImage ? static_cast<float>(m_sourceImage->Cols() - 1) : 0.0f;
            const float maxY = m_sourceImage ? static_cast<float>(m_sourceImage->Rows() - 1) : 0.0f;
            const bool sized = m_sourceImage && m_sourceImage->Cols() > 0 && m_sourceImage->Rows() > 0;
            for (VLRef<zxing::ResultPoint>& p : r.GetResultPoints()) {
                float x = std::max(0.0f, p->getX()), y = std::max(0.0f, p->getY());
                if (sized) {
                    x = std::min(x, maxX);
                    y = std::min(y, maxY);
                }
                if (m_shrinkFactor >= 2) {
                    x *= m_shrinkFactor;
                    y *= m_shrinkFactor;
                }
                p->setX(x);
                p->setY(y);
            }
        }
        ++i;
    }
}

}  // namespace qtx
}  // namespace velorin
