// The decode stage as region processing calls it: one decoder per localisation mode, asked to
// decode one located area at a time. Each area is pre-checked, wrapped in a decode unit per
// deformation-resisting mode and tried through the complement, scale-up and deblur modes, with
// the binarised candidates of each deblur mode decoded in batches; one result is kept per area.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "decode/BinCandidateTask.h"
#include "decode/BinCandidates.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "decode/RepeatedReadMemo.h"
#include "deblur/OnedDeblurMemo.h"
#include "geometry/CodeArea.h"
#include "geometry/ProbeLine.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"
#include "region/RegionTypes.h"
#include "region/RunTimeParameter.h"

struct tagIntermediateResult;

namespace velorin {
namespace qtx {

class QtxImgROI;
class CodeAreaDecoder;

typedef std::vector<BinCandidateTask> BinCandidateTaskList;

// Stands in for the whole stage in tests of the stages around it: may put a result on the unit
// and append undecoded results.
typedef void (*CodeAreaDecodeHook)(CodeAreaDecoder& decoder, zxing::ResultList& results, zxing::ResultList& undecoded,
                                   QTXCodeAreaUnit& unit, int remainingExpected,
                                   const std::vector<DeblurModeEntry>* deblurModes);

// The first-word and second-word masks of a located format group.
void MasksOfLocatedGroup(int32_t group, int32_t masks[2]);
// Every corner at least the template's BarcodeZoneMinDistanceToImageBorders inside the image.
bool IsCodeAreaAwayFromImageBorders(const QTX_CodeArea& area, CImageParameters* params, int width, int height);
// The width-to-height ratio of a linear area against the template's minimum, with its bar-count range.
bool CheckZoneRatioAndGetBarCountRange(const QTX_CodeArea& area, CImageParameters* params, int& minBars,
                                       int& maxBars);

// The typed-barcode-zone intermediate result of one located area (one localisation item).
tagIntermediateResult* BuildTypedBarcodeZoneResult(const QTX_CodeArea& area, int scale, CRunTimeParameter* run,
                                                   const VLPoint_<int>* offset);
// The (rows, columns) pair seen most often; ties go to more rows, then more columns; (-1, -1)
// without any.
void VoteDataMatrixSymbolSize(const std::vector<std::pair<int, int>>& sizes, int out[2]);
// Sum of the absolute grey steps between neighbouring rows and between neighbouring columns.
int ComputeZoneClarity(const VLMatrix& image);

// Tasks decoded per batch: one with a single algorithm thread, else two per thread.
size_t CandidateBatchSize(int maxAlgorithmThreadCount);

// Format rank used to order candidates; -1 for a format outside the table.
int FormatRank(int32_t format);

class CodeAreaDecoder {
public:
    CodeAreaDecoder(QtxImgROI* region, bool constructFlag, CImageParameters* params, const std::string& modeName,
                    const std::string& regionName);
    ~CodeAreaDecoder();
    CodeAreaDecoder(const CodeAreaDecoder&) = delete;
    CodeAreaDecoder& operator=(const CodeAreaDecoder&) = delete;

    // Pre-checks one located area, then runs its decode attempts. At most one result goes to
    // results (and the area's result slot); an area without one may leave a localised-only
    // result in undecoded.
    void TryDecodeLocations(zxing::ResultList& results, zxing::ResultList& undecoded,
                            const VLRef<QTXCodeAreaUnit>& unit, int remainingExpected, int roiId,
                            const VLRef<CRunTimeParameter>& run, const std::vector<DeblurModeEntry>* deblurModes);
    void TryDecodeLocation(zxing::ResultList& results, zxing::ResultList& undecoded,
                           const VLRef<QTXCodeAreaUnit>& unit, int remainingExpected,
                           const std::vector<DeblurModeEntry>* deblurModes);

    void SetModeName(const std::string& name) { modeName = name; }
    static void SaveIntermediateResult(tagIntermediateResult* record, CImageParameters* params,
                                       CRunTimeParameter* run);
    void SaveTypedBarcodeZoneResult(const QTX_CodeArea& area, int scale, CImageParameters* params,
                                    CRunTimeParameter* run, const VLPoint_<int>* offset);

    static void SetDecodeHook(CodeAreaDecodeHook hook);

    // The direct-part-marking decode of dot-marked DataMatrix candidates: one result per
    // decoded candidate into results, in image coordinates of binary.
    void TryDecodeDPM(const VLRef<VLMatrix>& binary, const VLRef<VLMatrix>& source,
                      const std::vector<VLRef<QTX_CodeArea>>& candidates,
                      zxing::ResultList& results);

    // The fast scan's decode from its own scan lines: the formats the lines' widths suggest for
    // the forward and the reversed reading (the two decode contexts), then the decode of the run
    // lists with one context (direction 0 forward, 1 reversed); best gets the decoded element count.
    std::pair<std::vector<int32_t>, std::vector<int32_t>> PrepareScanLineDecode(
        const std::vector<std::vector<int>>& scanLines, int64_t mask);
    VLRef<zxing::Result> DecodeScanLines(const std::vector<std::vector<int>>& scanLines,
                                         const std::vector<std::vector<ProbeLineRun>>& runLists,
                                         const std::vector<int32_t>& context, int direction, int* best);

    // ---- pre-checks ----
    bool CheckBorderDistance(const QTX_CodeArea& area) const;
    // Minimum width-to-height ratio and bar-count range of the first specification with formats.
    // Crops the area for the 1D and Micro PDF417 re-checks; empty when no usable crop exists.
    VLRef<VLMatrix> CropAreaForRecheck(const QTX_CodeArea& area, QTX_CodeArea& cropArea) const;
    static int CountBars(const VLMatrix& binary, const QTX_CodeArea& area);
    // crop: the area's crop when the caller made it already (it may be empty).
    bool RecheckMicroPdf417Area(const QTX_CodeArea& area, const VLRef<VLMatrix>* crop = nullptr) const;
    // What the area's upright crop shows of Micro PDF417 row address patterns, its rows read
    // from either end: none, a pattern on some row, or patterns whose numbers step from row to
    // row as a symbol's do; cropOut receives the crop.
    enum class RapEvidence { kNone, kPattern, kSequence };
    RapEvidence ReadRowAddressPatterns(const QTX_CodeArea& area, VLRef<VLMatrix>* cropOut = nullptr) const;
    // Whether the area's grey image shows RAP columns that fit a plain Micro PDF417 layout.
    bool ShowsGreyRapColumns(const QTX_CodeArea& area) const;

    // ---- decode attempts ----
    bool PassesFormatSpecifications(const QTX_CodeArea& area, const CImageParameters* params, int scale,
                                    int32_t masks[2]) const;
    bool PrepareDeblurModeImage(int deblurMode, QTX_CodeArea& area, const ScaleUpModeEntry& entry);

    // ---- candidates, batches and selection ----
    void ListBinCandidates(int deblurMode, BinCandidateTaskList& list);
    // Takes candidates from index next on into batch (at most size tasks), preparing each one's
    // image and numbering it; answers the index after the last one taken.
    size_t FormCandidateBatch(BinCandidateTaskList& candidates, size_t next, size_t size, int modeIndex,
                              int deblurMode, const ScaleUpModeEntry& entry, BinCandidateTaskList& batch);
    void PrepareCandidateImage(int deblurMode, BinCandidateTask& task);
    void DecodeCandidateBatch(BinCandidateTaskList& batch, bool& stop, int expected, size_t next,
                              BinCandidateTaskList& candidates);
    void CollectBatchResults(int deblurMode, BinCandidateTaskList& batch, const VLRef<QTXCodeAreaUnit>& area);
    void RetryPdf417ByDeepAnalysis(const VLRef<QTXCodeAreaUnit>& area, bool& stop, int expected);
    void SelectAreaResult(zxing::ResultList& out);
    void RecordAreaOutcome(const VLRef<QTXCodeAreaUnit>& area, zxing::ResultList& undecoded);
    int HasConfidentResult() const;
    static bool CompareBinCandidates(const BinCandidateTask& a, const BinCandidateTask& b);
    static void InterleaveEanUpcRuns(BinCandidateTaskList& list);

    // ---- tasks ----
    void AppendCandidateTasks(BinCandidateTaskList& list, int deblurMode, int candidate);

    // ---- one candidate ----
    void DecodeCandidate(BinCandidateTask& task, std::vector<VLRef<VLMatrix>>& moduleMatrices);
    VLRef<zxing::Result> DirectDecodeBinImg(const VLRef<VLMatrix>& binary, const VLRef<VLMatrix>& grey,
                                            std::vector<VLRef<VLMatrix>>& moduleMatrices, CImageParameters* settings,
                                            QTX_CodeArea* area, TaskFormatMasks& masks);
    VLRef<zxing::Result> DecodeDataBarArea(BinCandidateTask& task);

    // ---- result points ----
    void ProcessResultPoints(zxing::Result& result, int scale, int deblurMode);
    static void NormalizeResultCorners(zxing::Result& result);
    static VLPoint_<float> MapPointByTransform(const VLPoint_<float>& p, const VLMatrix* transform);
    void MapPointsThroughDeformGrid(zxing::Result& result);

    bool NeedExit() const;
    static int GetDebugCounter() { return s_debugCounter.load(); }

    // ---- fields ----
    QtxImgROI* pRegion;
    bool bConstructFlag;
    VLRef<VLMatrix> pFullGrayImg;
    int32_t iDeblurLevel;
    CImageParameters* pImageParams;
    int32_t iMinConfidence = 30;
    int32_t iFormatLockConfidence = 15;
    int32_t iOnedRetryCeiling = 45;
    std::string modeName;
    int32_t iBinCandidateLimit = -1;
    std::string regionName;
    int32_t iMarkDoneConfidence = 40;
    bool bCollectPdf417Infos = false;
    std::vector<VLRef<VLMatrix>> moduleMatrixPool;
    VLRef<CodeAreaDecodeUnit> pUnit;
    // The 1D deblur steps of the DataBar strips decoded so far, replayed when a strip comes again.
    VLRef<OnedDeblurMemo> pOnedDeblurMemo;
    // Stacked DataBar strips that read nothing, keyed by StackStripWords: like the warp memo, it
    // outlives the decode unit, as the area is decoded again as DataBar alone in another unit.
    RepeatedReadMemo<bool> failedStackStrips;
    VLRef<CRunTimeParameter> pRunTime;
    int32_t areaFormatMasks[2] = {0, 0};

    // Compatibility accessors of the stages around the decoder.
    QtxImgROI* GetRegion() const { return pRegion; }
    CImageParameters* GetParameters() const { return pImageParams; }
    const std::string& GetName() const { return modeName; }
    const std::string& GetRegionName() const { return regionName; }

private:
    static std::atomic<CodeAreaDecodeHook> s_hook;
    // Numbers the debug images of the stage; counted from every thread that decodes.
    static std::atomic<int> s_debugCounter;
};

// ---- 1D format records of an area ----
// The fields of one record as the pre-decoder packs them, two 32-bit values to a word.
int32_t OnedRecordScore(const CodeAreaNestedRecord& r, int direction);
void SetOnedRecordScore(CodeAreaNestedRecord& r, int direction, int32_t value);
int32_t OnedRecordFormat(const CodeAreaNestedRecord& r);
int32_t OnedRecordFormat2(const CodeAreaNestedRecord& r);
void SetOnedRecordFormats(CodeAreaNestedRecord& r, int32_t format, int32_t format2);
int32_t OnedRecordOverallScore(const CodeAreaNestedRecord& r);
bool OnedRecordFlag(const CodeAreaNestedRecord& r);
inline int32_t OnedRecordBestScore(const CodeAreaNestedRecord& r) {
    return OnedRecordScore(r, 0) > OnedRecordScore(r, 1) ? OnedRecordScore(r, 0) : OnedRecordScore(r, 1);
}

// Index of the first record holding the format (second-word bits when second is set); its two
// scores go to scores. -1 when none.
int FindOnedFormatRecord(int32_t format, const std::vector<CodeAreaNestedRecord>& records, int32_t scores[2],
                         bool second);

// Share of the segment's pixels (inside the image or not) whose grey value is the given one; 0 for
// a segment without pixels.
float SegmentValueFraction(const VLMatrix& image, const VL_LineSegmentEnhanced& segment, int value);
bool CompareOnedFormatRecords(const CodeAreaNestedRecord& a, const CodeAreaNestedRecord& b);
// Re-ranks the area's 1D format records on a new binarised candidate; false only when the
// pre-decoder asked to stop.
bool RerankOnedFormats(CodeAreaDecodeUnit& unit, int deblurMode);
// Keeps the scan-line summary of a candidate image; false (drop the image) when an earlier
// candidate reads the same.
bool SummarizeScanLines(CodeAreaDecodeUnit& unit, const VLRef<VLMatrix>& image, int key,
                        const FormatMaskRecord& masks, bool postal);

bool IsSameScanSummary(const CodeAreaDecodeUnit& unit, const ScanLineSummary& a, const ScanLineSummary& b,
                       const BarcodeFormatContainer& container);

}  // namespace qtx
}  // namespace velorin
