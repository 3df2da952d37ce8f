// One region of interest of the image being decoded: the region's images and template, the
// loop over preprocessing, binarization and localisation modes, the hand-off of located areas
// to decoding, and the judging and counting of what decodes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Korvath.h"
#include "contour/VLContourImg.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"
#include "decode/CodeAreaDecoder.h"
#include "modules/ModuleFunctionTable.h"
#include "region/RegionTypes.h"
#include "region/RunTimeParameter.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

typedef std::vector<VLRef<QTXCodeAreaUnit>> CodeAreaUnitList;
class CodeAreaBoundFinder;

// Flag bits of QTXCodeAreaUnit::flags.
enum CodeAreaUnitFlag : int32_t {
    kUnitPainted = 0x1,
    kUnitRejected = 0x2,
    kUnitCompositeSearched = 0x4,
    kUnitDirectDecode = 0x8,
};

// The decode result a unit carries, or null.
zxing::Result* GetUnitResult(const QTXCodeAreaUnit& unit);

// One decode attempt of a located area: a format group (or 33 for 1D and DataBar together).
struct DecodeAttempt {
    int32_t group;
    bool useDeblurList = false;
    bool longList = true;
};

// Localisation stages not in the engine yet are empty; tests stand in for them here. The hook
// runs in place of the driver of the entry's mode (plug-in entries excepted).
typedef void (*LocalizationDriverHook)(QtxImgROI& region, const LocalizationModeEntry& entry);

class QtxImgROI : public VLContourImg {
public:
    QtxImgROI(const std::string& name, const VLRect& rect, const VLRef<CImageParameters>& imageParameters);
    QtxImgROI(const QtxImgROI& other);
    QtxImgROI& operator=(const QtxImgROI& other);
    ~QtxImgROI() override;

    void ClearDerived() override;
    // The Micro PDF417 layout fits measured on this region's images (made on first use).
    const VLRef<VLObjectBase>& MicroRapFits();
    void ReleaseTextAreas();
    zxing::ResultList& GetUndecodedResults() { return m_undecodedResults; }
    void SetImageResults(zxing::ResultList* results) { m_imageResults = results; }

    static void ResetRoiIdCounter();
    static std::string GetLocalizationModeName(int mode);
    static std::string GetPreprocessingModeName(int mode, int index);
    static std::string GetBinarizationModeName(int index);
    static void SetLocalizationDriverHook(LocalizationDriverHook hook);

    const VLRect& GetRect() const { return m_roiRect; }
    const std::string& GetName() const { return m_regionName; }
    CImageParameters* GetTemplate() const { return m_imageParameters.Get(); }

    // ---- mode loop ----
    void ReadBarCodesFromROI();
    bool DetectTextureOfBinaryImage(const VLRef<VLMatrix>& binaryImage, int& textureWidth);
    void TryPatchCode();

    // ---- acceptance and stop rule ----
    void CollectResults(zxing::ResultList& out) const;
    static bool CheckResultText(const zxing::Result& result, const CFormatParameters* spec);
    static int IsResultCounted(zxing::Result& result, CImageParameters* params, CRunTimeParameter* run);
    static bool IsDecodingFinished(CImageParameters* params, CRunTimeParameter* run, bool atLeastOne);
    static bool FilterResultsAndCheckStop(QtxImgROI& region, CImageParameters* params, CRunTimeParameter* run,
                                          bool atLeastOne, bool markOnly);
    static int GetRemainingExpectedCount(CImageParameters* params, const CodeAreaUnitList& units);

    // ---- hand-off of located areas ----
    void LocateByExtendModule(const LocalizationModeEntry& entry);
    void DecodeLocatedAreas(CodeAreaUnitList& units);
    bool DecodeCodeArea(const VLRef<QTXCodeAreaUnit>& unit, zxing::ResultList& undecoded, const char* name);
    bool FindSameLocatedArea(const QTXCodeAreaUnit& unit, int& index, bool& same) const;
    bool IsCodeAreaCoveredByDecodedCode(const QTXCodeAreaUnit* unit, int* groupMask = nullptr,
                                        int* samePassMask = nullptr) const;
    void BuildDecodeAttempts(const QTXCodeAreaUnit& unit, std::vector<DecodeAttempt>& attempts) const;
    bool RetryPostalCodeArea(const VLRef<QTXCodeAreaUnit>& unit);
    void HandleLowConf1dCodeArea();

    // ---- masking of decoded areas and merging of split 1D results ----
    void PaintDecodedAreas(const VLRef<VLMatrix>& binaryImage);
    void MaskDecodedAreas();
    void MarkContoursInsideQuad(const VLPoint_<int> corners[4], const std::vector<VLPoint_<int>>& cells);
    void MergeSplitOnedResults();

    // ---- connected-blocks localisation ----
    void ReadBarCodeByConnBox();
    void AssembleOnedZonesFromBlocks(CodeAreaRefList& zones);
    void DecodeCodeAreaUnits(CodeAreaUnitList& units);
    void FindBoundaryBySuspectedArea(CodeAreaRefList& zones, CodeAreaUnitList& found, CodeAreaBoundFinder& finder,
                                     int flag, CodeAreaRefList& inside);
    bool IsCodeAreaPostionValidAccordingToSucessDecodeResult(const QTX_CodeArea& area);
    void MapCodeAreaToUnrotatedImage(QTX_CodeArea& area);
    // 0 no boundary, 1 boundary found, 2 low confidence (the unit is parked in m_lowConfidenceUnits).
    int PartitionBarcodeZone(CodeAreaBoundFinder& finder, const VLRef<QTXCodeAreaUnit>& unit);
    void RefineOnedZoneSides(CodeAreaBoundFinder& finder, QTX_CodeArea& area);
    bool CheckOnedZoneEnds(QTX_CodeArea& area, bool flags[4]);

    // ---- GS1 Composite pairing ----
    // Joins a decoded linear symbol or Micro PDF417 component with the other component beside it.
    void HandleCompositeCandidate(const VLRef<QTXCodeAreaUnit>& unit);
    void PairDataBarComposite(const VLRef<QTXCodeAreaUnit>& unit);
    void PairUpcEanComposite(const VLRef<QTXCodeAreaUnit>& unit);
    // target's result becomes "linear|component" of format BF_GS1_COMPOSITE.
    void JoinCompositeResult(QTXCodeAreaUnit& target, const zxing::Result& linear, const zxing::Result& component);
    bool ExtendResultEdgesAlongBars(VLPoint_<int> points[4], int moduleSize, const QTX_CodeArea& area);
    void RefineCompositeResultEdges(QTX_CodeArea& bounded, QTXCodeAreaUnit& unit);
    // The quad's top and bottom edges moved inward onto the rows that match the row a quarter of
    // its height above the bottom.
    void FitEdgesToLinearRows(const VL_Quad& quad, VLPoint_<int> out[4]);
    void WidenComponentArea(VLPoint_<int> corners[4]);
    // One candidate component area Q beside a DataBar or GS1-128 unit: 0 try the next, 1 the
    // pairing ends, 2 joined.
    int TryDataBarComponent(const VLRef<QTXCodeAreaUnit>& unit, VLPoint_<int> Q[4], bool* decodeTried);
    VLRef<zxing::Result> DecodeCompositePartner(const VLRef<QTX_CodeArea>& area, const char* modeName, bool* decoded);
    // The other component's area beside a decoded EAN/UPC (above) or Micro PDF417 (below) symbol.
    bool FindCompositeComponentArea(const zxing::Result& result, QTX_CodeArea& area);
    bool WalkToComponent(const VL_Quad& symbol, VL_Quad& out, bool above, int step);
    // The rows joined to the top of a linear symbol up to the first light line: the component
    // of a DataBar or GS1-128 symbol, which no gap parts from it.
    bool ReachComponentAbove(const VL_Quad& symbol, VL_Quad& out, int step);
    bool HasLineAlongSegment(const VL_LineSegmentEnhanced& segment, float ratio);
    bool HasContourAlongSegment(const VL_LineSegmentEnhanced& segment, float ratio);
    bool CheckComponentGap(const VL_LineSegmentEnhanced& s1, const VL_LineSegmentEnhanced& s2, const VL_Quad& component,
                           const VL_Quad& linear, int moduleSize);
    // True when three rows across the area differ as the rows of a stacked code do.
    bool HasDistinctRows(const QTX_CodeArea& area);

    // ---- stages built elsewhere; empty until their stage is in the engine ----
    // Without areas the textured blocks of the binary image are the suspected areas.
    void ReadBarcodeByStatistic(CodeAreaRefList* areas);
    // True when the first classification was accepted; may look again at a re-binarized cut-out.
    bool ClassifyStatisticArea(const VLRef<QTXCodeAreaUnit>& unit);
    void ReadBarcodeByLines();
    // A region whose line-segment list holds a PDF page's vector lines: the 1D areas assembled
    // from them are decoded from the widths between their lines; each result gets a unit
    // without an area.
    void DecodePdfLineAreas();
    void ReadBarcodeByDirectScan(int scanStride);
    // The direct-scan result of a linear code decoded from its scan rows, mapped to the image.
    bool AddDirectScanResult(bool rotatedPass, VLRef<zxing::Result>& result, const VLRef<VLMatrix>& inverse,
                             const VLRef<QTX_CodeArea>& area);
    // Records the area's exclusion rectangle and decodes it; the column right of that rectangle.
    int HandleDirectScanZone(const VLRef<QTX_CodeArea>& area, RectangleList& exclusions, RectangleList* candidates,
                             const VLMatrix* rotation, CodeAreaRefList& zones, bool& found, bool stacked);
    void ReadBarcodeByStatisticMarks(const ImagePreprocessingModeEntry& preprocessing,
                                     const BinarizationModeEntry& binarization);
    void ReadPostalCodeByStatistic();
    // Makes the caller's line-segment result the region's lines, indexed; false without one.
    bool TakeIntermediateLineSegments();
    // Removes repeated areas (corners within 3 pixels, same group) and wraps the rest in units.
    void DeduplicatePostalAreas(std::vector<VLRef<QTX_CodeArea>>& areas, CodeAreaUnitList& units);
    void ReadBarcodeByCenterPt(int moduleSize);
    void ReadBarcodeByFastScan(int scanStride, const BinarizationModeEntry& binarization, int scanDirection,
                               int confidenceThreshold);
    void FilterTextAreas(int sensitivity);

    // ---- fields ----
    const tagIntermediateResultArray* m_intermediateResults;
    bool m_decodeFromIntermediateResults;
    VLRef<CRunTimeParameter> m_runTimeParameter;
    std::vector<BarcodeColourModeEntry> m_barcodeColourModes;
    VLRef<VLMatrix> m_preprocessedImage;
    VLRef<VLMatrix> m_binarizationSource;
    VLRef<VLMatrix> m_binarizedImage;
    int32_t m_roiId;
    VLRef<CImageParameters> m_imageParameters;
    zxing::ResultList m_undecodedResults;
    CodeAreaUnitList m_codeAreaUnits;
    // EAN/UPC and Code 128 texts an area's runs read and its grey edges refuted, with the format
    // bits of their family: no result of the region of that family carries one, whichever
    // reading path gave it.
    std::vector<std::pair<int64_t, std::string>> m_greyRefutedOnedTexts;
    std::string m_regionName;
    CodeAreaUnitList m_lowConfidenceUnits;
    bool m_textureDetected;
    // Set by the statistics driver once it has classified an area grown over the whole region
    // on the full-scale image: every later block that grows the same way would repeat it.
    bool m_regionCoverClassified = false;
    int32_t m_predetectedThreshold;
    VLRef<VLObjectBase> m_textFilter;
    VLRef<VLObjectBase> m_microRapFits;
    std::vector<std::array<VLPoint_<int>, 4>> m_textAreas;
    zxing::ResultList* m_imageResults;
    int32_t m_rpmColourArgumentIndex;
    int32_t m_binarizationCount;
    int32_t m_localizationMode;

    // Set by the image besides the fields above: the start time of the decode, whether the
    // image is decoded frame by frame, and the image-level id of a predetected region.
    int64_t m_startTime;  // decode clock, milliseconds
    bool m_frameMode;
    int m_predetectedRegionId;
    // Light border (full-size pixels) the image added around this region's images; the
    // image's results, kept in its own coordinates, are moved by it onto the region's.
    int m_framePad;

    // A new value, unique in the process, at every start of ReadBarCodesFromROI: a driver hook
    // tells one decode of a region from the next by it (addresses and region ids repeat).
    uint64_t m_decodeSerial;

private:
    void RunBinarizationModes(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex);
    void RunPostalFineBinarization(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex);
    static constexpr int kPostalFineBlocks[2] = {5, 7};
    void RunLocalizationModes(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex,
                              const BinarizationModeEntry& binarization, int bmIndex);
    bool BinarizeForLocalization(const ImagePreprocessingModeEntry& preprocessing, int ipmIndex,
                                 BinarizationModeEntry& entry, int bmIndex);
    void RunTextFilterPrelude(bool& consulted, int& sensitivity);
    void SaveImageIntermediateResult(int resultType, const VLRef<VLMatrix>& image, int ipmMode, int ipmIndex,
                                     int bmMode, int bmIndex);
    // A read of a format without a length or check of its own (or one a longer code can hold)
    // whose bars go on past its ends in the region's unmasked binary image.
    bool IsOnedReadCutShort(const zxing::Result& result) const;
    // A result's corners in the region's binary image (width x height): scaled, then turned
    // when the region is. False when the result has no corners there.
    bool MapResultToBinaryImage(const zxing::Result& result, int width, int height, VLPoint_<int> corners[4]) const;
    bool RunDecodeAttempt(CodeAreaDecoder& decoder, const VLRef<QTXCodeAreaUnit>& unit, zxing::ResultList& undecoded,
                          const std::vector<DeblurModeEntry>* deblur);

    void EnsureContourSpatialIndex();
    int SortPartitionedZone(CodeAreaBoundFinder& finder, const VLRef<QTXCodeAreaUnit>& unit,
                            const VLPoint_<int>& oriPt0);
    void MaskContourWithChildren(int contour);

    static std::atomic<LocalizationDriverHook> s_driverHook;
};

// Judges a plain result list the way the region judges its units.
void RemoveCodeAreaUnit(CodeAreaUnitList& units, CRunTimeParameter* run, size_t index);
void RemoveResultAt(zxing::ResultList& results, CRunTimeParameter* run, size_t index);
int GetFormatMinResultConfidence(CImageParameters* params, int32_t format, int32_t format2);
bool IsResultReliable(const zxing::Result* result);
// A 1D result below kFirmOnedConfidence is kept, but it neither counts toward the expected
// number of barcodes nor hides its place from the other modes: such reads are where a wrong
// text passes its check character by chance, and another mode often reads the code better.
constexpr int kFirmOnedConfidence = 50;
// Two disagreeing 1D reads of one place closer than this in confidence leave no text: one of
// them is wrong, and nothing tells which.
constexpr int kOnedDisagreementMargin = 15;
bool IsFirmResult(const zxing::Result& result);
// Micro PDF417 columns of a composite component by its linear symbol's format (GS1 Composite
// layouts): 4 beside EAN-13, UPC-A, GS1-128 and the wide DataBar symbols, 3 beside EAN-8 and
// DataBar Limited, 2 beside UPC-E and the stacked DataBar symbols.
int CompositeComponentColumns(int32_t linearFormat);
VLRef<zxing::BitMatrix> StackBitMatrices(const zxing::BitMatrix& first, const zxing::BitMatrix& second);
// The record carries one counted reference to the matrix (data type 64).
void FillImageIntermediateResult(const VLRef<VLMatrix>& image, tagIntermediateResult* record);
bool CompareLocatedAreasBySize(const VLRef<QTXCodeAreaUnit>& a, const VLRef<QTXCodeAreaUnit>& b);

}  // namespace qtx
}  // namespace velorin
