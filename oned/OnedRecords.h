// Working records of 1D decoding: the match of a run group against a pattern,
// a decoded piece of a row, the symbology descriptor and the per-row matching
// state and context.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/ProbeLine.h"

namespace velorin {
namespace qtx {

class QTXOnedDecoderBase;

// The most elements one pattern describes.
constexpr int kMaxPatternElements = 14;

// Match of a group of runs against a reference pattern, or a template to match.
// Final, as is OnedUnit: arrays of them are then destroyed without virtual calls.
class OnedPattern final : public VLObjectBase {
public:
    // Inline: patterns are made for every candidate of every character.
    OnedPattern()
        : moduleWidths{},
          firstRun(0),
          lastRun(0),
          score(0),
          rawScore(0),
          elementCount(0),
          reference(nullptr),
          value(-1),
          finderValue(-1),
          moduleWidth(0),
          text{'\n', '\n'},
          controlCode(9) {}
    OnedPattern(const OnedPattern&) = default;
    OnedPattern& operator=(const OnedPattern&) = default;

    // Two line feeds mean no text. A decoder that sets a line feed as the first
    // character keeps something else in the second, so a real one is not lost.
    bool HasText() const { return text[0] != '\n' || text[1] != '\n'; }

    int32_t moduleWidths[kMaxPatternElements];  // entries past elementCount are 0
    int32_t firstRun;
    int32_t lastRun;
    int32_t score;     // weighted, 0..100
    int32_t rawScore;  // unweighted, 0..100
    int32_t elementCount;
    const int32_t* reference;  // module counts matched against, null when none
    int32_t value;             // character index or guard row, -1 none
    int32_t finderValue;       // DataBar finder value, -1 none
    int32_t moduleWidth;       // measured module width, 0 when not measured
    char text[2];              // two line feeds until set
    int32_t controlCode;       // 9: an ordinary character
};

// Unit kinds.
constexpr int kUnitGap = 0;
constexpr int kUnitCharacter = 1;
constexpr int kUnitStart = 2;
constexpr int kUnitStop = 4;
constexpr int kUnitMiddleGuard = 8;
constexpr int kUnitItfBar = 17;
constexpr int kUnitItfSpace = 33;
constexpr int kUnitLeftHalf = 129;

// One decoded piece of a row or of the code; addressed by its index (id) in
// the decoder's unit list.
class OnedUnit final : public VLObjectBase {
public:
    OnedUnit();
    OnedUnit(const OnedUnit&) = default;
    OnedUnit& operator=(const OnedUnit&) = default;

    // Run indices, score and kind 0, claimed and confirmState 0, link,
    // rowIndex and id -1; the patterns keep their values.
    void Reset();
    // Present candidates, up to the first absent one; inline: asked for every
    // unit of every text built.
    int CandidateCount() const {
        int n = 0;
        while (n < 3 && candidates[n].score != 0) ++n;
        return n;
    }
    // The same for pairCandidates.
    int PairCandidateCount() const {
        int n = 0;
        while (n < 3 && pairCandidates[n].score != 0) ++n;
        return n;
    }

    int32_t firstRun;
    int32_t lastRun;
    int32_t score;
    int32_t kind;
    OnedPattern candidates[3];
    OnedPattern pairCandidates[3];
    int32_t link;
    int32_t rowOrder;
    int32_t rowOrderGap;
    uint8_t gapBefore;
    uint8_t claimed;
    int32_t rowIndex;
    int32_t id;
    int32_t confirmState;
    int32_t dataBarCode;
};

// Run range and kind of a unit, held by value where the unit list may grow
// (a whole unit is large to copy).
struct OnedUnitSpan {
    explicit OnedUnitSpan(const OnedUnit& u) : firstRun(u.firstRun), lastRun(u.lastRun), kind(u.kind) {}
    int32_t firstRun;
    int32_t lastRun;
    int32_t kind;
};

// Static description of one symbology's character set.
struct OnedSymbologyDescriptor {
    const int32_t* patterns = nullptr;  // characterCount rows of elementsPerCharacter module counts
    int32_t characterCount = 0;
    int32_t elementsPerCharacter = 0;
    int64_t formatBits = 0;
    const int32_t* auxTables[4] = {nullptr, nullptr, nullptr, nullptr};
    const int32_t* Row(int value) const { return patterns + value * elementsPerCharacter; }
};

// Sub-pixel start and end of one run along the row (pixels).
struct SubpixelEdge {
    float unused0 = 0.0f;
    float unused1 = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
};

// Matching state of one row decode.
struct FragmentDecodeState {
    int32_t twoWidthMode = 0;
    int64_t format = 0;
    int64_t decodeMode = 0;
    bool localModuleWidth = false;
    int32_t moduleWidth = 0;
    int32_t charWidthTenths = 0;
    int32_t narrowWidth = -1;
    int32_t wideWidth = -1;
    int32_t spaceAdjust = 0;
    int32_t barAdjust = 0;
    int32_t unitsPerSample = 0;
    float forwardGrowth = 0.0f;
    float backwardGrowth = 0.0f;
    bool normalisedWidths = false;
    bool allowOneSmallMiss = false;
    bool leftHalfSet = false;
    bool edgesReversed = false;
    bool relaxOnce = false;
};

// Everything a fragment decoder needs of the row being decoded.
struct FragmentDecodeContext {
    QTXOnedDecoderBase* decoder = nullptr;
    const std::vector<ProbeLineRun>* runs = nullptr;
    const std::vector<SubpixelEdge>* edges = nullptr;
    const OnedSymbologyDescriptor* descriptor = nullptr;
    FragmentDecodeState* state = nullptr;
    const VLArray<int>* headPattern = nullptr;
    const VLArray<int>* tailPattern = nullptr;
    bool useConfiguredEndPatterns = false;
    int32_t code128StartRow = -1;

    bool HasEdges() const { return edges && !edges->empty(); }
};

// Start and stop patterns of every symbology (rows of 9 module counts).
struct GuardPatternTable {
    static const int32_t kStart[11][9];
    static const int32_t kStartCounts[11];
    static const int32_t kStop[11][9];
    static const int32_t kStopCounts[11];
};

// The five one-module elements of the EAN/UPC middle guard.
const int32_t* GetMiddleGuardPattern();

// The caller record of a single-line decode.
struct OnedRegionRecord {
    int32_t firstRun = 0;   // of the start pattern
    int32_t lastRun = 0;    // of the stop pattern
    int32_t endScore = 0;   // start/stop score
};

}  // namespace qtx
}  // namespace velorin
