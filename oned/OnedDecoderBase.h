// Per-code 1D decoding state: units, rows, width statistics and format
// settings, and the single-line decode of one scan line's runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/Enumerators.h"
#include "imaging/VLMatrix.h"
#include "oned/LineReadMemo.h"
#include "oned/OnedFormats.h"
#include "oned/OnedImageMemo.h"
#include "oned/OnedRecords.h"
#include "params/ImageParameters.h"

namespace zxing {
class Result;
class BitMatrix;
}  // namespace zxing

namespace velorin {
namespace qtx {

class QTXIFragmentDecoder;
class QTXOnedRowDecoder;

// A Code 128 character read on a row: the widths and state it was read with
// and what the read gave, for the row's next read of the same character.
struct CharacterMemoEntry {
    // Every field but the candidates is written on creation: no zero fill first.
    CharacterMemoEntry() {}
    int32_t widths[6];
    const int32_t* patterns;
    FragmentDecodeState before;
    FragmentDecodeState after;
    bool decoded;
    bool moduleComputed;
    int32_t score;
    int32_t kind;
    OnedPattern candidates[3];
};

// One across-row start/stop candidate slot: 0 start guard, 1 and 2 the EAN/UPC
// middle guard seen from the left and the right half, 3 stop guard.
struct CandidateSlot {
    int32_t unit = -1;
    int32_t forward = -1;  // 1: characters follow the unit, 0: they precede it
    int32_t reserved0 = -1;
    int32_t link = -1;
    int32_t slotNumber = -1;
    int32_t reserved1 = -1;
    int32_t hint = -1;
};

// Caller's format override record.
struct OnedDecodeControl {
    int32_t formatBits = 0;
    int32_t formatBits2 = 0;
    bool stop = false;
};

// Outcome of a single-line decode (kept until the shared result record is
// available to this layer).
struct OnedLineResult {
    std::string text;                // Full ASCII applied, "{GS}" per GS1 separator
    std::vector<uint8_t> rawBytes;   // plain characters, 29 for the GS1 separator
    int64_t format = 0;
    int32_t confidence = 0;
    int32_t moduleSize = 1;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int> moduleCounts;   // module count of every element of the code
    bool composite = false;
    char startCharacter = 0;         // Code 39, Code 93, Codabar details
    char stopCharacter = 0;
    int32_t candidatePair[2] = {0, 0};
    // EAN/UPC pattern ranges as fractions of the line; -1 when unset.
    float startRange[2] = {-1.0f, -1.0f};
    float middleRange[2] = {-1.0f, -1.0f};
    float endRange[2] = {-1.0f, -1.0f};
    // EAN/UPC: the characters' similar-edge distances read another text passing the checks.
    bool secondTextByEdges = false;
};

// Width statistics of one quarter of the code (pixels, -1 unknown).
struct QuarterWidths {
    float values[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};
enum QuarterWidthIndex { kSpaceModule = 0, kBarModule, kSpaceWide, kBarWide, kSpaceNarrow, kBarNarrow };

class QTXOnedDecoderBase : public VLObjectBase {
public:
    QTXOnedDecoderBase(VLContourImgBase* decodeContext, CImageParameters* imageParameters,
                       const OnedDecodeControl* decodeControl);
    QTXOnedDecoderBase(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea, CImageParameters* imageParameters,
                       const OnedDecodeControl* decodeControl);
    ~QTXOnedDecoderBase() override;

    QTXOnedDecoderBase(const QTXOnedDecoderBase&) = delete;
    QTXOnedDecoderBase& operator=(const QTXOnedDecoderBase&) = delete;

    // Units: the id is the position in the list and stays valid while the
    // list grows; take Unit(id) again after a further AddOnedUnit.
    int AddOnedUnit();
    // A copy of from (candidates included) with the next id.
    int AddOnedUnit(const OnedUnit& from);
    OnedUnit& Unit(int id) { return units[static_cast<size_t>(id)]; }
    const OnedUnit& Unit(int id) const { return units[static_cast<size_t>(id)]; }
    bool IsUnitId(int id) const { return id >= 0 && id < unitCount; }

    // ---- virtual operations ----
    virtual bool IsValidFinderSequence(int kind, int next) const;
    virtual bool DecodeCandidatePair(int row, int startSlot, int stopSlot, int* unitPair);
    // Decodes one line's runs; false (result untouched) when nothing was read.
    virtual bool DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                              const std::vector<SubpixelEdge>& edges, bool reversed, int lineLength, int64_t format,
                              int32_t format2, OnedRegionRecord* region, bool rowFlag, int unitWidth);
    virtual bool DecodeElementRun(const std::vector<ProbeLineRun>& runs, int lineLength, int64_t format,
                                  int32_t format2, bool rowFlag, int unitWidth);
    virtual int SelectBestCandidatesAcrossRows();
    virtual bool IsSequenceComplete() const;
    virtual void ResetCodeState(bool keepModuleEstimates);

    // ---- format and symbology settings ----
    void SelectFragmentDecoder(int64_t force, int64_t override);
    void FetchDescriptors();
    const OnedSymbologyDescriptor& GetGuardPatternSpec(bool alternative, int hint, int direction);
    void LoadMinQuietZoneWidth(int64_t format);
    bool ConfigureNonStandardFormat();
    bool ApplyModuleDeviation();
    void FillKnownEndPatterns(FragmentDecodeContext& context) const;
    void SetFormatOnRows(int64_t format);
    bool IsStopRequested() const;
    VLMatrix* GetBinaryImage() const;
    // Code 39 / Code 39 Extended reporting rule once a single-line result is built.
    int64_t ReportedCode39Format() const;
    // Requested format mask: the override record's, else the template's.
    int64_t RequestedFormatMask() const;

    // ---- module-width statistics ----
    void EstimateModuleWidths(bool byParts, int* flags, bool checkUniform, int* uniform, bool splitColours);
    float MeanModuleWidth(int part) const;
    float GetModuleWidth(bool inTenThousandths, int part);
    std::pair<float, float> GetWidthCorrections(bool inTenThousandths);
    void EstimateGrowthCorrections();
    float EstimateBarGrowth() const;

    // ---- element-width helpers ----
    // Weighted mean of the widths in a percentile band; false (out untouched)
    // with fewer than 10 widths or none in the band.
    bool EstimateElementWidth(const std::vector<int>& widths, float* out, bool fromLow, int percent, bool invert,
                              float lowerBound, bool updateUniform);
    bool CompareBarSpaceWidths(const std::vector<int>& bars, const std::vector<int>& spaces, float* outBar,
                               float* outSpace, bool updateUniform, bool fromLow);
    bool EstimateNarrowWideWidths(const std::vector<int>& widths, float* narrow, float* wide, bool updateUniform);
    // Scales a result confidence by the measured module size; the factor is
    // kept, so later results of this decoder are scaled cumulatively.
    // Returns (scaled value, factor).
    std::pair<float, float> ScaleConfidenceByModuleSize(int* confidence, const std::vector<int>& moduleCounts);

    // ---- single-line helpers ----
    VLRef<QTXOnedRowDecoder> CreateRow(int lastX, const std::vector<ProbeLineRun>& runs);
    void FillCandidateTexts();
    bool DecodeTextFromCandidates(std::string& text, std::string& byteText, std::vector<int>& moduleCounts,
                                  const std::vector<SubpixelEdge>& edges, bool reversed, int* confidence,
                                  bool* composite, bool code128EdgeCheck, const std::vector<ProbeLineRun>& runs);

    // ---- data (declaration order of the record) ----
    const QTXIFragmentDecoder* fragmentDecoder = nullptr;
    std::vector<VLRef<QTXOnedRowDecoder>> rows;
    float rowFraction = 1.0f;
    float confidenceFactor = 1.0f;
    bool retryPass = false;
    VLContourImgBase* decodeContext = nullptr;
    VLRef<VLMatrix> binaryImage;
    VLRef<VLMatrix> secondImage;
    int64_t formatBits = 0;
    QTX_CodeArea* codeArea = nullptr;
    std::vector<VLRef<QTXOnedRowDecoder>> workingRows;
    int32_t chainCount[2] = {0, 0};
    int32_t slotBestUnit[4] = {-1, -1, -1, -1};
    std::vector<std::pair<int32_t, int32_t>> slotCarriers[4];
    std::vector<int32_t> unitSequence;
    std::vector<int32_t> rowPlan;
    std::vector<int32_t> rowPlanSorted;
    std::vector<VLRef<QTXOnedRowDecoder>> rowsByPosition;
    int32_t rowCursor = -1;
    QuarterWidths widthStats[4];
    int32_t widthFlags = 0;
    float barCorrectionPx = 0.0f;
    float barCorrectionStopPx = 0.0f;
    int32_t barCorrection = 0;
    int32_t barCorrectionStop = 0;
    CImageParameters* imageParameters = nullptr;
    OnedSymbologyDescriptor descriptors[2];
    VLRef<VLArray<int>> rangeHint;
    int32_t middleGuardUnit = -1;
    std::vector<OnedUnit> units;
    int32_t unitCount = 0;
    int32_t codeSpan = 0;
    bool widthsUniform = false;
    int32_t minQuietZoneWidth = -1;
    int32_t rowCounter = 0;
    bool code39Extended = false;
    VLMatrix* alternativeImage = nullptr;
    QTX_CodeArea* deblurRecord = nullptr;
    bool useAlternativeImage = false;
    int32_t spanStart = 0;
    int32_t spanEnd = 10000;
    int32_t pairedUnits[4] = {-1, -1, -1, -1};
    OnedInfoRecord info;
    int32_t extraGroupScore = 0;
    VLRef<VLArray<int>> headModuleRatio;
    VLRef<VLArray<int>> tailModuleRatio;
    bool nonStandardConfigured = false;
    int32_t code128StartSubset = -1;
    int32_t formatBits2 = 0;
    int32_t allModuleDeviation = 0;
    const OnedDecodeControl* decodeControl = nullptr;

    // ---- area decoding: row plan, sampling, across-row units, voting, location ----
    virtual VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds);
    virtual VLRef<zxing::Result> RescanRows(bool reversed, int* best);
    virtual VLRef<zxing::BitMatrix> RenderModuleRow(const std::vector<int>& moduleCounts) const;

    void PlanScanRowOrder();
    VLRef<QTXOnedRowDecoder> CreateRowAt(int position, bool reversed);
    void AlignRowEnds(bool reversed);
    // A wide inner space that most rows share (an EAN/UPC add-on gap): later
    // rows are limited to the main symbol's side of it; reversed tells that side.
    bool FindAddOnGap(int range[2], bool* reversed);
    void SampleAndCombineRows(bool reversed, bool keepRowEnds);
    void SampleRows(bool reversed, int maxRows);
    // Rows whose run counts disagree are sampled again from the image opened
    // vertically, which closes white specks inside the bars.
    void ResampleAfterOpening(bool reversed, int maxRows);
    // The runs of a row's line; the binary image's through the work kept on its pixels.
    void SampleLineRuns(const VLMatrix* image, int x1, int y1, int x2, int y2, int reserve,
                        std::vector<ProbeLineRun>& runs);
    // The work kept on the binary image's pixels (the memo in scope's record of them).
    OnedImageWork& BinaryImageWork();
    void AppendSampledRow(size_t planIndex, bool reversed);
    // Pixel ends {x1, y1, x2, y2}, ordered by x, of the stretch from the start
    // guard's first element to the stop guard's last (the row's own ends where a
    // guard is not found); the row's ends are decoded for it.
    void GetDecodableRange(QTXOnedRowDecoder& row, bool reversed, int range[4]);
    // The row cut to its decodable stretch (its end units kept), so that its
    // code is later read there only; false when neither guard was found.
    bool CutRowToDecodableRange(QTXOnedRowDecoder& row, bool reversed);
    // Short specks merged away and, unless the row ends are kept, the cut above.
    void PrepareSampledRow(QTXOnedRowDecoder& row, bool reversed);
    bool IsRunCountSpread();
    bool NextNonEmptyRow();
    void MoveIncompleteRowsToEnd();
    // Start, characters and stop of one row, as row units; false when the row
    // holds no complete code (a Codabar or Code 93 row may still keep its start,
    // a gap and its stop). A run index out of range fails this row only.
    bool DecodeRowUnits(QTXOnedRowDecoder& row);
    void FillLineReadSettings(LineReadSettings& settings, double unitsPerSample, int length) const;
    // The start and stop that the failed line reader found on the row's runs from
    // `from` on, kept as the row's units around one gap.
    void KeepFailedLineEnds(QTXOnedRowDecoder& row, const QTXOnedDecoderBase& reader, int from, int runCount);
    // Puts the row's runs on the code scale (start guard at 0, stop guard
    // ending at 10000); false, runs unchanged, when the guards span no samples.
    bool MapRowToCodeScale(QTXOnedRowDecoder& row);
    bool GreyEdgesContradictRow(const QTXOnedRowDecoder& row, std::string& refuted);
    std::vector<std::pair<int, int>> PairAgreeingRows(const std::vector<int>& rowPositions, int kind) const;
    int BuildAcrossRowUnit(CandidateSlot& slot, const std::vector<std::pair<int, int>>& pairs);
    std::pair<int, int> FindStartStopCandidates(int side);
    // Rows whose first unit is a start guard (startRows) or whose last is a
    // stop guard (stopRows), with the guards' elements put on the code scale.
    virtual void RefineUnitEnds(std::vector<int>& startRows, std::vector<int>& stopRows, int side);
    void MarkSlotConsumed(const CandidateSlot& slot);
    // Elements of one character beside a slot (-1 for formats without characters here).
    int ElementsPerCharacter(const CandidateSlot& slot) const;
    // Characters per EAN/UPC half; -1 for other formats.
    int HalfCharacterCount() const;
    // Element of the row next to the slot's row unit; -1 when the row has none.
    virtual int GetInnerElementIndex(const CandidateSlot& slot, const QTXOnedRowDecoder& row) const;
    // The last element of count elements from from towards the slot's gap; true
    // when that range leaves the row's code elements.
    virtual bool StepElementIndex(const QTXOnedRowDecoder& row, int from, int* to, int count,
                                  const CandidateSlot& slot) const;
    // The newest working row checked against the four slots; true when a slot changed.
    bool RecheckStartStopCandidates(bool pairMode, bool leftPairDone, bool rightPairDone);
    // The slot's unit found again in the row at the same code position.
    bool VerifyCandidateOnRow(const CandidateSlot& slot, QTXOnedRowDecoder& row, int rowPosition);
    // Puts a row unit's elements onto the positions of the across-row unit it carries.
    void MapUnitToCodePositions(int unitId, std::pair<int, int> carrier, int mode);
    // The character unit beside the slot's unit in the row (two for ITF); ids -1 when none.
    void DecodeBesideCandidate(const CandidateSlot& slot, QTXOnedRowDecoder& row, int count, int out[2]);
    // The strong candidates of the slots (score 80 or more) confirmed into the sequence.
    bool ConfirmStrongCandidates();
    // Start and stop units decoded in pairs by DecodeCandidatePair across the working rows.
    bool DecodePairedCandidates(CandidateSlot& startSlot, CandidateSlot& stopSlot);
    void ClearSlotUnit(const CandidateSlot& slot);
    bool ConfirmUnitsIntoSequence(const std::vector<int>& ids);
    bool ConfirmUnitIntoSequence(int id) { return ConfirmUnitsIntoSequence(&id, 1); }
    bool ConfirmUnitsIntoSequence(const int* ids, size_t count);
    bool MergeUnitIntoSequence(int id, int tolerance);
    // EAN/UPC guards, neighbouring characters, Code 128 and MSI ends against the module size.
    bool CheckSequenceProportions() const;
    // Mean width of one module of the other claimed units on the rows carrying a
    // claimed unit of this guard kind (code scale); -1 unknown or not EAN/UPC.
    int AverageModuleWidthOfKind(int kind) const;
    void LocateCodeCorners(bool reversed, bool refined, int corners[4][2]);
    // Corners from the outermost rows whose ends show the code's finder values,
    // moved outward while they cross the same bars (DataBar Limited).
    void LocateCodeCornersByEdgeRows(bool reversed, int corners[4][2]);
    // Alternative-image mode: corners from the line record's edges 0 and 2.
    void LocateCornersAlongRecord(bool reversed, int corners[4][2]);
    int GetResultAngle(bool reversed) const;
    int FindRowPosition(int rowNumber) const;
    VLRef<zxing::Result> DecodeInDirections(CImageParameters* parameters, const int directions[2], float fraction);
    // Rows given as element-width lists (first element a bar), with their end points in the image.
    VLRef<zxing::Result> DecodeWidthListsAllFormats(const std::vector<std::vector<int>>& widthLists,
                                                    const std::vector<std::array<int, 4>>& rowRecords,
                                                    CImageParameters* parameters, int64_t formatRequest);
    // A row of runs made from a width list (bar first); its segment runs along
    // x from 0 to total - 1 (backwards when reversed) at y 0.
    VLRef<QTXOnedRowDecoder> CreateRowFromWidths(const std::vector<int>& widths, bool reversed);
    // The same from a list in pixels, reversed here when asked, scaled to a common row span.
    VLRef<QTXOnedRowDecoder> CreateNormalizedRowFromWidths(const std::vector<int>& widths, bool reversed);

    // ---- width lists of the 1D deblurring, row groups and character details ----
    using RowList = std::vector<VLRef<QTXOnedRowDecoder>>;
    // Rows from the lists (read backwards when reversed), with their end points, on the current format.
    void LoadWidthListRows(const std::vector<std::vector<int>>& widthLists,
                           const std::vector<std::array<int, 4>>& rowRecords, bool reversed);
    // The fragment decoder must be chosen; best is handed to RescanRows.
    VLRef<zxing::Result> DecodeWidthLists(const std::vector<std::vector<int>>& widthLists,
                                          const std::vector<std::array<int, 4>>& rowRecords, int64_t format,
                                          bool reversed, int* best);
    // Records the rows of a code outside the classic formats as one row group of info.
    virtual bool AssembleOtherFormatCode(bool reversed);
    bool RecordRowGroups(std::vector<RowList>& groups, bool splitMode);
    void ReverseGroupTexts(OnedInfoGroup& group) const;
    // Consecutive rows (by position) with the same bar pattern form a group; 0..100.
    int SplitRowsIntoGroups(std::vector<RowList>& out);
    // (score, remainder) of a grouping by the agreement of its rows' end units.
    std::pair<int, int> ScoreRowGroups(const std::vector<RowList>& groups) const;
    int UnitValueAgreement(const std::vector<int>& ids, int expected) const;
    // One cell per 5-element finder of the sequence: where its elements lie across the code.
    virtual void FillCharacterDetails(const std::vector<int32_t>& sequence, const RowList& rowList,
                                      OnedInfoGroup& group);
    static bool RowIndexLess(const VLRef<QTXOnedRowDecoder>& a, const VLRef<QTXOnedRowDecoder>& b);

    // ---- row-end clustering and completion (side 0 start end, 1 stop end) ----
    struct RowGroupEntry {
        QTXOnedRowDecoder* row = nullptr;
        int32_t side = 0;
        int32_t link = -1;
    };
    using RowGroup = std::vector<RowGroupEntry>;
    void MeasureCodeSpan();
    void CompleteMissingRowEnds(bool reversed);
    void AlignRowEndsOfSide(int side, bool reversed);
    // x of a row's end on a side: the centre of its side unit's first element,
    // else the row's side point.
    int SideX(const QTXOnedRowDecoder& row, int side, bool reversed) const;
    bool DarkPathConnects(const int p[2], const int q[2], bool lenient) const;
    // Point of the side's outer element; returns its length (-1 without one).
    int RowSidePoint(const QTXOnedRowDecoder& row, int side, bool reversed, int point[2]) const;
    bool GroupRowsByEndX(int side, bool reversed, std::vector<RowGroup>& out);
    void ChainRowsByUnits(int side, bool reversed, std::vector<RowGroup>& out);
    int ChainNextRow(const std::vector<QTXOnedRowDecoder*>& sorted, int index, int direction, bool reversed,
                     RowGroup& chain, std::vector<char>& visited) const;
    bool CanMergeGroups(const RowGroup& a, const RowGroup& b, int side, bool reversed) const;
    bool GroupsAlignedVertically(const RowGroup& a, const RowGroup& b, int side) const;
    bool PassesElementStructure(const QTXOnedRowDecoder& row) const;
    void CompleteRowEnds(const RowGroup& group, int side, bool reversed);
    RowGroup CollectRowsNearX(int x, int side, bool reversed) const;
    bool SplitRowsByConnection(const RowGroup& group, int side, bool reversed, std::vector<RowGroup>& out) const;
    QTXOnedRowDecoder* NearestKnownRow(int rowNumber, bool backwards, int side) const;
    bool PredictRowEnd(const QTXOnedRowDecoder* r1, const QTXOnedRowDecoder* r2, QTXOnedRowDecoder& row, int side,
                       bool reversed, int out[2], int* deviation, int minDeviation, int maxWalk);

    CandidateSlot candidateSlots[4];
    int32_t sampleLimit = 0;  // planned rows the cursor may still sample
    bool sampleReversed = false;
    bool prepareSampledRows = false;  // rows sampled by the cursor are prepared like the first ones
    bool sampleKeepsRowEnds = false;
    int32_t mergeMinimum[2] = {0, 0};  // shortest space and bar kept in a sampled row (pixels)
    std::vector<ProbeLineRun> scratchRuns;
    // EAN/UPC texts of rows whose grey edges read another text passing the checks: no result
    // carries one.
    std::vector<std::string> greyRefutedTexts;
    // The row's units for the grey edge reading, kept to reuse their storage.
    mutable std::vector<const OnedUnit*> greyEdgeUnits;
    // Single-line reads of this decoder's rows by their runs, and the units of the read in use.
    LineReadMemo lineReads;
    // The work on the binary image in use, once asked for.
    std::optional<OnedImageWork> binaryImageWork;
    std::vector<const OnedUnit*> lineUnitView;
    LineReadSettings lineReadKey;
    // A reader that fails a line lacking a start, or whose start lies past the line's first
    // quarter: its end search then leaves the stop side unsearched.
    bool lineNeedsEarlyStart = false;
    // Run units per pixel of rows made from runs scaled to a fixed number of
    // units per module; 0 when rows span 10000 units.
    float runUnitsPerPixel = 0.0f;
    OnedLineResult scratchLine;

    // Pattern lists reused by the matchers (one decode runs on one thread).
    std::vector<OnedPattern> scratchPatterns[4];
    // Guard pairs and character units of the single-line decode.
    std::vector<std::pair<int, int>> linePairs;
    std::vector<int> lineUnits;
    // (working-row position, unit) lists of the left and right slot of a chaining step.
    std::vector<std::pair<int, int>> chainLists[2];
    std::vector<int> scratchInts[4];
    // End candidates of a row's end search and the characters of a continuation scoring, reused
    // row after row (neither runs inside the other of its kind).
    std::vector<int> endCandidates;
    std::vector<int> continuationUnits;
    OnedUnit scratchUnit;
    // The unused pair unit of symbologies whose characters come singly.
    OnedUnit scratchPairUnit;
    // Code 128 characters read on the row whose runs are characterMemoRow; a
    // lookup starts after the last one found, as a row's reads repeat in order.
    std::vector<CharacterMemoEntry> characterMemo;
    const void* characterMemoRow = nullptr;
    size_t characterMemoNext = 0;

private:
    void InitCommon(VLContourImgBase* context, CImageParameters* parameters, const OnedDecodeControl* control);
    bool DecodeSingleLine(OnedLineResult* result, const std::vector<ProbeLineRun>& runs,
                          const std::vector<SubpixelEdge>& edges, bool reversed, int lineLength, int64_t format,
                          int32_t format2, OnedRegionRecord* region, bool rowFlag, int unitWidth);
    bool EnumerateTextCombinations(std::vector<VLCandidateGroup>& positions, std::string& text,
                                   std::string& byteText, std::vector<int>& moduleCounts,
                                   const std::vector<SubpixelEdge>& edges, int maxCandidates, int* confidence,
                                   bool* composite, bool edgeCheck, const std::vector<ProbeLineRun>& runs);
};

}  // namespace qtx
}  // namespace velorin

namespace velorin {
namespace qtx {

// Runs from a width list: widths in tenths of a module when alreadyScaled,
// else in ten-thousandths of the list's total; position is the first sample
// (written back past the last run).
void RunsFromWidths(const std::vector<int>& widths, std::vector<ProbeLineRun>& runs, int* position,
                    bool alreadyScaled);

}  // namespace qtx
}  // namespace velorin
