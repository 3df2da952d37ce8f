// Re-fits the bar and space widths of one blurred linear code from the grey darkness profile
// across its upright strip, so that the 1D decoders can read it as an ideal width list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
// DirectionVote: one record type for the deblur and the width-list decode that fills it.
#include "decode/WidthListDecoding.h"

class CImageParameters;

namespace velorin {

class VLContourImgBase;

namespace qtx {

class QTX_CodeArea;
class OnedDeblurMemo;
class DeblurStripShare;

// One bar or space of the strip (bars at even indices); the list ends with one closing record.
struct DeblurElement {
    int32_t count = 0;
    float width = 0.0f;
    int32_t altCount = 0;
    float altWidth = 0.0f;
    int32_t fitCount = 0;
    double centre = 0.0;
    double fitStart = 0.0;
    double fitEnd = 0.0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t sampledStart = 0;
    int32_t sampledEnd = 0;
    double moduleWidth = 0.0;
    float fitMean = 0.0f;
    float level = -1.0f;
    int32_t levelIndex = -1;
    float ink = 0.0f;
    bool valid = true;
    bool hasInnerEdges = false;
    int32_t innerEdge1 = -1;
    int32_t innerEdge2 = -1;
    bool dirty = true;
    bool shrinkRequest = false;
    bool growRequest = false;
    int32_t countChange = 0;
    bool levelReclassified = false;
    bool splitPiece = false;
    int32_t fixed = 0;
    bool excluded = false;
    bool keepAboveOne = false;
    float levelWidth = 0.0f;
    bool refitChanged = false;

    // The count in force: count, or fitCount while count is 0.
    int EffectiveCount() const { return count != 0 ? count : fitCount; }
};

// One entry of the decode sequence: a settled count, or a reference to a candidate group.
struct DeblurSequenceEntry {
    int32_t value = 0;
    int32_t groupIndex = -1;
};

struct DeblurCandidate {
    std::vector<int32_t> counts;
    int32_t score = 0;  // lower is better; -1 in a slot not in use
};

// Up to eight alternative count vectors for a run of uncertain elements, best first.
struct DeblurCandidateGroup {
    std::vector<DeblurCandidate> candidates;
    int32_t numCandidates = 0;
    int32_t firstElement = 0;  // element range of the group, inclusive
    int32_t lastElement = 0;
};

struct DeblurElementOutput {
    int32_t count = 0;
    int32_t altCount = 0;
    float fitStart = 0.0f;
    float fitEnd = 0.0f;
};

// Edge of the slope inside one extraction: slope index and kind (0 rising, 1 falling).
struct DeblurEdge {
    int32_t index;
    int32_t kind;
};

// Peaks of values alternating high/low (see the definition for the rules).
void FindGradientPeaks(const double* values, int n, std::vector<int>& highs, std::vector<int>& lows, int minGap,
                       bool repairLeading, float threshold, float highFloor, float lowCeiling);
// Bar centres (maxima) and space centres (minima) of a darkness profile; extra1 and extra2 are
// only emptied.
void FindProfileExtremes(const double* values, int n, std::vector<int>& maxima, std::vector<int>& minima,
                         std::vector<int>& extra1, std::vector<int>& extra2, bool prune, int minGap);
// (count, mean) of sorted[qLow*n .. min(n-1, qHigh*n)].
std::pair<int, float> QuantileMean(const std::vector<float>& sorted, float qLow, float qHigh);
void QuantileMeanAndDeviation(const std::vector<float>& sorted, float& mean, float& deviation, float qLow,
                              float qHigh);
float LocalContrastFloor(const std::vector<DeblurEdge>& edges, int u, const double* slope);
// Module count of a width: nearest multiple (1 .. min(maxModules, kMaxElementModules)), or
// narrow/wide for a two-width code (1 below two modules, else 3).
// The widest element of any code measured: a DataBar finder's 9 modules.
constexpr int kMaxElementModules = 9;
std::pair<int, float> QuantizeModules(bool twoWidth, int maxModules, float width, float moduleWidth);
// Candidate formats for a code of n elements, appended to formats.
void GuessDeblurFormats(std::vector<int>& formats, int n);

// ---- level classification (bars at even indices; the closing record is never examined) ----
// Sampled width with half the bar/space bias added to a bar and taken from a space.
float BiasedWidth(const DeblurElement& e, bool bar, float barSpaceBias);
// fitStart/fitEnd around centre for fitCount modules.
void Recentre(DeblurElement& e);
// True when the element's level lies within factor of the local level range from the opposite
// colour (a weak element).
bool IsLevelInLocalRange(const std::vector<DeblurElement>& elements, int index, float factor);
// 1 single module, 2 wide, 0 undecided, from the levels of same-colour neighbours.
int LocalClassCount(const std::vector<DeblurElement>& elements, int index, float factor);
bool HasRoomToGrow(const std::vector<DeblurElement>& elements, int index, int extra);
// EAN table row of digit character (0 .. 11) of a 60-record list, filtered by direction, or -1.
int EanCharacterValue(const std::vector<DeblurElement>& elements, int character, int direction);

class OneD_Debluring : public VLObjectBase {
public:
    OneD_Debluring(VLContourImgBase* contourImage, CImageParameters* imageParameters,
                   const VLRef<VLMatrix>& greyStrip);
    ~OneD_Debluring() override;

    // Builds the elements from the strip, or with reset restores them to their sampled state.
    int PrepareElements(bool reset);
    // 0 with the outputs filled, -1 when nothing could be fitted.
    int Deblur(QTX_CodeArea* areaRecord, int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
               std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
               int* moduleSizeOut, const uint32_t* formatMasks, int dataBarValue);
    // The two steps above past their arguments: the elements built from the strip, and the fit
    // of the prepared elements (outputs already cleared). Each reads and writes only this
    // object's fields, the votes, the pixels of the strip and the DataBar group of the area.
    int BuildElements();
    int Refit(int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
              std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
              int* moduleSizeOut);

    // ---- element extraction ----
    bool MeasureEdgeSteepness();
    int ExtractElements(double& moduleWidth);
    void ComputeElementLevels();
    void ComputeElementLevel(DeblurElement& element, bool isBar);
    // Module width from the DataBar finder windows of the row: the five elements each window
    // covers measure 15 modules; -1 when no window falls on exactly five elements.
    float EstimateModuleFromDataBarFinders(const std::vector<DeblurElement>& list, bool useFitted) const;
    // The first of the five elements a DataBar finder window covers (by sampled or fitted
    // extent), after the first element of the row; -1 when the window falls on any other number.
    int FinderWindowFirstElement(const std::vector<DeblurElement>& list, const std::pair<float, float>& finder,
                                 bool useFitted) const;
    // Largest module count of element index of list: the bar or space limit, and 9 for the wide middle
    // element of a DataBar finder (patterns such as 3,1,9,1,1), whose characters stop at 8:
    // known from the row's finder windows, or as the middle element of a whole two-row
    // DataBar row, whose finder lies at its centre.
    int MaxModulesAt(const std::vector<DeblurElement>& list, int index) const;
    float EstimateModuleWidth(std::vector<DeblurElement>& list, bool useFitted, bool onlyFitCountOne, float qLow,
                              float qHigh);
    void RescaleStrip(double fx, double fy);

    // ---- main routine helpers ----
    int VoteDirection();
    float EstimateModuleFromPatterns(std::vector<DeblurElement>& list);
    void MeasureGuardWidths(std::vector<DeblurElement>& list, float guards[3]);
    // ---- level classification ----
    int NeighbourShoulder(int index) const;
    bool FitsBesideLockedNeighbours(int index) const;
    // Two inner edges of an element in the slope (first/second stay -1 when none).
    double FindInnerEdges(const DeblurElement& element, int& first, int& second, float minStep, float factor) const;
    void ReanchorSingleModuleEdge(int index);
    void MarkWideElements();
    void AdjustElementCounts();
    bool IsTwoWidthCode(bool levelTest);

    // ---- module width and element geometry ----
    // A module width from the single-module widths of both colours (never above m), or -1.
    float RefineModuleWidth(std::vector<DeblurElement>& list, float m) const;
    // Sets moduleWidth and drops the part of the list beyond the first element too wide for the code.
    void CutAtWideGap(float m);
    void WidenNarrowElements(std::vector<DeblurElement>& list);
    // Counts from levels and from widths at a common grey level; true when a window marked singles.
    bool FitMode4();
    bool MeasureLevelClusters(bool bars, int from, int to, std::vector<std::pair<int, float>>& widths);
    // (width, right crossing) of an element at a grey level.
    std::pair<float, float> WidthAtLevel(int index, float offset) const;
    void PromoteDarkTwoModuleBars();
    // +1 forward, -1 backward, 0 undecided, from the Code 39 start/stop pattern at both ends.
    int GuessCode39Direction(int codeFormat) const;

    // ---- character checks ----
    // Settles EAN-13/UPC-A digits and decides dir when it is 0.
    void CheckEanCharacters(std::vector<DeblurElement>& list, int& dir, std::vector<int>& settled);
    void CheckCharacters(std::vector<DeblurElement>& list, int dir, std::vector<int>& settled, int codeFormat);
    void ApplyFormatRules(std::vector<DeblurElement>& list, int codeFormat);
    // Costs of changing each element of [from, to] by delta modules (99999: never), cheapest
    // first; the cheapest element or -1.
    int RankShiftCandidates(std::vector<DeblurElement>& list, int from, int to, int delta, bool sampledWidths,
                            std::vector<std::pair<int, int>>& ranked, bool strict);
    // 1 when character k was found consistent or its counts were changed, else 0.
    int RefitCharacter(std::vector<DeblurElement>& list, int codeFormat, int dir, int character, bool sampledWidths,
                       bool useAlternatives, bool strict);
    void MoveOneModule(std::vector<DeblurElement>& list, int first, int last, bool sampledWidths, bool strict);

    // ---- element placement and width corrections ----
    // Quantises every code element and places it where a window of its modules fits the profile.
    void PlaceElements(bool twoWidthCode, bool useSampled);
    // Centre of the darkest (bar) or lightest (space) window of n modules starting in [lo, hi];
    // -1 when the bounds are unusable.
    double FindElementWindow(int n, bool isBar, double mw, double lo, double hi) const;
    double MeanProfile(int first, int last) const;
    void FixStartStopPatterns();
    void EstimateBiasFromNarrowElements(std::vector<DeblurElement>& list, bool useFitted);
    void ShiftElementsByContrast(std::vector<DeblurElement>& list);
    void JoinNeighbourEdges(std::vector<DeblurElement>& list);

    // ---- count re-fit by grey level ----
    struct LevelSplit {
        int low = -1;            // last index of the low group
        int high = -1;           // first index of the high group
        bool inInkList = false;  // the indices are into the ink ranking
    };
    using LevelList = std::vector<std::pair<int32_t, float>>;
    void RefitElementCounts(bool twoWidthCode);
    void CollectElementLevels();
    void ClassifyCountsByLevel(std::vector<DeblurElement>& list, bool twoWidthCode, float class1[2], float class2[2]);
    LevelSplit SplitLevelList(const LevelList& levels, const LevelList& inks, float typicalGap, float inkTypicalGap,
                              bool isBar, int stage, bool dark, const float class1[2]) const;
    static int StrongestGap(const std::vector<float>& gaps, int first, int last, float threshold);
    int ScoreGapSplits(const LevelList& levels, const std::vector<float>& gaps, const std::vector<int>& candidates,
                       bool isBar, float minShare, float minRelative) const;
    float RelativeLevel(const LevelList& levels, int index, bool isBar) const;
    static void TypicalGaps(const std::vector<float> gapLists[4], float out[4]);
    bool AreTwoModuleBarsDark(std::vector<DeblurElement>& list);
    float MeanOfBarLevelQuantiles(float from, float to) const;
    bool AreBarLevelsSpread() const;
    bool AreBarLevelsBimodal() const;
    bool TryChangeCount(bool grow, bool shrink, std::vector<DeblurElement>& list, int index, int cls, float minStep,
                        float factor, bool twoWidthCode, bool skipEdgeTest, bool force);
    // slot 0 is count, 1 altCount.
    bool ChangeCount(std::vector<DeblurElement>& list, int index, int slot, bool twoWidthCode, bool grow, bool shrink,
                     bool force);
    // Second choices for a three-module element measured above 3.5 modules and for elements
    // whose fit overlaps a neighbour by more than 30 % of their span.
    void OfferSecondChoices();
    void SplitAtInnerEdges(std::vector<DeblurElement>& list, int index);
    void SplitIntoSingleModules(std::vector<DeblurElement>& list, int index);

    // ---- candidate groups ----
    void BuildCandidateGroups(bool twoWidthCode, std::vector<DeblurSequenceEntry>& sequence,
                              std::vector<DeblurCandidateGroup>& groups);
    void EnumerateGroupCandidates(DeblurCandidateGroup& group, bool twoWidthCode);
    // Lays [first, last] out from both ends towards its middle element; the middle's fit error.
    int RelayGroup(std::vector<DeblurElement>& list, int first, int last, bool twoWidthCode, bool requantize);
    void ScoreGroupByPattern(DeblurCandidateGroup& group, std::vector<DeblurElement>& list, int first, int last,
                             int m);
    // A combination of a stretch without a character: the doubtful runs' fit errors plus the
    // distance of the module total from eleven; -1 drops it.
    int ScoreStretch(std::vector<DeblurElement>& list, int first, int last, bool twoWidthCode);

    // Fields in the order of the record.
    float deviationFactor = 10.0f;
    int32_t mode = 1;
    int32_t retryKind = 0;
    bool patternFlag = false;
    std::vector<DirectionVote>* directionVotes = nullptr;
    int32_t direction = 0;
    int32_t format = 0;
    std::vector<DeblurElement> elements;
    float stripScale = 1.0f;
    bool equalisedStrip = false;
    float minModuleWidth = 4.0f;
    float widthQuantileLow = 0.1f;
    float widthQuantileHigh = 0.3f;
    float moduleWidthFraction = 0.25f;
    bool wideBarsDark = false;
    VLRef<VLArray<double>> profileArray;
    double* profile = nullptr;
    int32_t profileLength = 0;
    int32_t stripScaleInt = 1;
    VLRef<VLArray<double>> slopeArray;
    double* slope = nullptr;
    int32_t slopeLength = 0;
    VLRef<VLMatrix> greyStrip;
    std::vector<int32_t> barCentres;
    std::vector<int32_t> spaceCentres;
    float barSpaceBias = 0.0f;
    std::vector<int32_t> fineBarCentres;
    std::vector<int32_t> fineSpaceCentres;
    bool fineCentresReady = false;
    int32_t edgeSteepness = -1;
    float spaceLevel = 0.0f;
    float barLevel = 255.0f;
    float lightestBarLevel = 0.0f;
    float darkestSpaceLevel = 0.0f;
    std::vector<std::pair<int32_t, float>> barLevels;
    std::vector<std::pair<int32_t, float>> spaceLevels;
    VLContourImgBase* contourImage = nullptr;
    CImageParameters* imageParameters = nullptr;
    int32_t maxBarModules = 4;
    int32_t maxSpaceModules = 4;
    int32_t dataBarValue = -1;
    QTX_CodeArea* dataBarContext = nullptr;
    // The finders of the DataBar row being measured, as (first, last) pixel of each 15-module
    // window along the strip; the module width is taken from them when the elements agree.
    std::vector<std::pair<float, float>> dataBarFinders;
    // Modules from the first bar to the last of the row being measured, when the band is known to
    // hold one whole row (0: unknown); the module width is then taken from the row's length.
    float rowSpanModules = 0;
    bool twoWidth = false;
    // Largest ink of the two-module bars and spaces kept by the classification (-1: none).
    float inkReference[2] = {-1.0f, -1.0f};
    // Earlier builds and fits of the same strip from the same state, replayed instead of
    // worked out again (may be null).
    OnedDeblurMemo* memo = nullptr;
    // Rescaled strips and profiles shared with the other measures of the same band (may be null).
    DeblurStripShare* stripShare = nullptr;

    // The preparation's stop test: the frame-queue and outside-value conditions, no clock.
    bool StopRequested() const;
    bool StopTest() const;

private:
    void RecheckWideElements(std::vector<DeblurElement>& list, float B30, float S70, bool spread);
    void LevelPass(bool twoWidthCode, const float class1[2], const float class2[2]);
};

// Module-table entries of the 1D deblur. CreateOnedDeblur makes a deblur object from the stop
// context (VLContourImgBase*) and the settings (CImageParameters*).
void CreateOnedDeblur(VLRef<VLObjectBase>* out, void* a, void* b);
// Stores each of the four tuning values that is not negative; a handle that is not a deblur
// object is left alone.
void SetOnedDeblurParameters(VLRef<VLObjectBase> deblur, float minModule, float quantileLow, float quantileHigh,
                             float widthFraction);
// Measures one row of a stacked symbol: a is the deblur object, b the grey band (VLMatrix) across
// the row, v0 the code area (QTX_CodeArea*, may be null), v1 the element count out (int*; in,
// with flag set: the row's modules from the first bar to the last, 0 for either of two rows'), v2
// the row's element widths out (StackedRow*, module counts x 10, first a bar), v3 its groups of
// alternative widths out (StackedRowGroups*), v4 unused, v5 the module size out (int*); flag: the
// band holds one whole row of a two-row symbol. 0 when the row was measured, 1 when it was not.
int DecodeWithOnedDeblur(VLRef<VLObjectBase> a, VLRef<VLObjectBase> b, void* v0, void* v1, void* v2, void* v3,
                         void* v4, void* v5, bool flag, int value);

}  // namespace qtx
}  // namespace velorin
