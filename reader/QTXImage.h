// The image being decoded: its images, regions and records; the pipeline, the record store
// and the result phase live in QTXImagePipeline.cpp, QTXImageRecords.cpp and QTXImageResults.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Korvath.h"
#include "core/Platform.h"
#include "core/VLObject.h"
#include "contour/QuadWarp.h"
#include "contour/VLContourImg.h"
#include "contour/VLContourImgBase.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "params/RegionDefinition.h"
#include "matrix/Result.h"
#include "region/IntermediateResults.h"
#include "region/QtxImgROI.h"
#include "region/RunTimeParameter.h"

namespace velorin {
namespace qtx {

// Pixel count from which a source is shrunk before anything else (0x2800000).
constexpr int64_t kBigImagePixels = 41943040;

// One predetected quadrilateral with its region id.
struct PredetectedQuad {
    VLPoint_<int> corners[4];
    int regionId;
};
typedef std::vector<std::vector<PredetectedQuad>> PredetectedQuadGroups;

// Region predetection by mode entry (a plug-in or the built-in search): true when the
// search ran, one group per colour-argument index.
bool PredetectRegionsOfInterest(const VLMatrix& image, PredetectedQuadGroups& groups, int threadCount, int flag,
                                const RegionPredetectionModeEntry& entry);

// Orders candidate regions: higher means more structure inside the rectangle.
int ComputeRegionScore(const VLMatrix& image, const VLRect& rect);

class QTXImage : public VLContourImg {
public:
    QTXImage();
    explicit QTXImage(const VLRef<CImageParameters>& params);
    ~QTXImage() override;
    QTXImage(const QTXImage&) = delete;
    QTXImage& operator=(const QTXImage&) = delete;

    void Reset() override;
    void ReleaseImages() override;

    void ResetQTXImageFromBuffer(const unsigned char* data, int width, int height, int stride, int format,
                                 int* error, int mode);
    void ResetQTXImageFromDIB(const unsigned char* dib, int size, int* error, int mode);
    void ResetQTXImageFromIntermediaResult(const tagIntermediateResultArray* results, int* error);
    // The template of the next ReadBarcodes; the pipeline works on its own copy of it.
    void SetRuntimeTemplate(const VLRef<CImageParameters>& params);

    // The pipeline. startTime: decode-clock milliseconds (0 or less: now). The error code tells
    // 0, -10000 or -10026.
    zxing::ResultList ReadBarcodes(int64_t startTime, int decodeNumber);

    // The PDF vector path: binds the PDF library, makes the page array (one entry per page) and
    // has the library hand every page's lines to DecodeFromPdfLines, which leaves one region per
    // page. status: -10022 without the library or its entry points, else the extraction's answer
    // (untouched when the pages cannot be counted).
    void ExtractPdfLines(VLRef<VLArray<int>>& pageArray, int* status, const unsigned char* bytes, int length,
                         const char* password);
    // One page of the vector path (context: the image). Lines in page units, segment i from point
    // 2i to 2i + 1; the region holds them in 64ths of a unit. pageRect: {left, top, width, height},
    // moved to the origin.
    static void DecodeFromPdfLines(void* context, int* pageRect, int* pageFlag, int pointCount, float* xs, float* ys,
                                   int lineFlag);
    const QtxImgROI& GetRegion(size_t i) const { return m_regions[i]; }

    void TakeIntermediateResults(std::vector<tagIntermediateResult*>& out);
    // The first failure of writing this image's records to files (0: none), cleared by the call.
    int TakeIntermediateSaveError();
    void ClearResults();

    // Stop values handed in from other threads; passed on to every region.
    void SetExternalTimeValue(int value);
    void SetFrameQueueLength(int value);
    void SetTerminateThreshold(int value);

    const VLRef<VLMatrix>& GetSourceImage() const { return m_sourceImage; }
    int GetErrorCode() const { return m_exitErrorCode; }
    int GetBigImageShrinkFactor() const { return m_shrinkFactor; }
    int GetWorkingScale() const { return m_scale; }
    size_t GetRegionCount() const { return m_regions.size(); }

    // Size rules and helpers of the pipeline.
    // Shrinks a source of kBigImagePixels or more in place; returns 1, 2, 4 or 8.
    static int ComputeScaleDown(VLRef<VLMatrix>& source);
    // Working copy whose shorter side is at most threshold (halving); returns the factor.
    static int ScaleDownByThreshold(const VLRef<VLMatrix>& source, VLRef<VLMatrix>& working, int threshold);
    static bool IsResultPositionDuplicated(const zxing::ResultPointList& p, const zxing::ResultPointList& s);
    static zxing::Result* MergeDuplicatedResults(zxing::Result* a, zxing::Result* b);
    static bool FilterResultsAndCheckStop(zxing::ResultList& results, CImageParameters* params, CRunTimeParameter* run,
                                          bool atLeastOne);
    static const char* GetGrayscaleTransformationModeName(int mode);

    bool m_frameMode;  // stop-controlled: the stop test compares the terminate values

private:
    static void DecodePdfPageLines(QTXImage& image, QtxImgROI& region, int pointCount, const float* xs,
                                   const float* ys);
    void ResolveRegionDefinitions(std::vector<CRegionDefinition>& out) const;
    void DecodeRegions(const VLRef<VLMatrix>& transformed, const VLRef<VLMatrix>& transformedWorking, bool wholeImage);
    // Frames the images of a whole-image pass with a light border, so that a symbol whose own
    // border is the image border keeps its outer modules and a light edge; returns the border
    // in pixels of the full-size image (0 when nothing was framed).
    int FrameWholeImage(VLRef<VLMatrix>& full, VLRef<VLMatrix>& working) const;
    static const int kWholeImagePad = 4;
    // Reads a small page once more at twice its size when a postal format is asked, nothing was
    // read and its bars are thin; a postal read of that pass that the page at three times its
    // size gives as well joins found, mapped back.
    void ReadThinPostalBarsDoubled(QtxImgROI& region, const VLRef<VLMatrix>& full, const VLRef<VLMatrix>& working,
                                   zxing::ResultList& found);
    void AddPredetectedRegion(const std::vector<RelativeBarcodeRegion>& relative, const VLRect& rect, int colourIndex);
    void AppendRegion(const QtxImgROI& region);
    void DestroyRegions();
    bool RunPredetectionLoop(const VLRef<VLMatrix>& transformed, const VLRef<VLMatrix>& transformedWorking);
    void SaveImageRecord(int resultType, const VLRef<VLMatrix>& image, int cicmIndex, int gtmMode, int gtmIndex);
    void SavePredetectionRecord(tagIntermediateResult* record, int32_t colourArgumentIndex);
    void SaveRegionRecords();
    void SaveQuadrilateralRecords(const PredetectedQuadGroups& groups);
    VLRef<VLMatrix> FindIntermediateImage(int resultType, int mode, int index) const;
    void RunResultPhase();
    void RemoveFromResults(size_t index);

    KeptIntermediateResults m_intermediateRecords;
    int32_t m_savingMode;
    std::string m_savingFolder;
    VLRef<CRunTimeParameter> m_run;
    int m_shrinkFactor;
    int m_decodeNumber;
    bool m_rebuiltFromIntermediateResults;
    const tagIntermediateResultArray* m_intermediateInput;
    zxing::ResultList m_results;
    zxing::ResultList m_localisedResults;
    VLRef<CImageParameters> m_template;
    std::vector<QtxImgROI> m_regions;
    SyncObject m_regionMutex;

    // The working copy; the contour image holds the source (m_sourceImage), the working
    // scale (m_scale), the thread count (m_threadCount) and the format mask (m_formatIds).
    VLRef<VLMatrix> m_workingCopy;

    // State of one ReadBarcodes run.
    uint32_t m_runFormatIds;
    std::vector<CRegionDefinition> m_regionDefinitions;
    bool m_regionDefinitionsInUse;
};

}  // namespace qtx
}  // namespace velorin
