// One scan row of a 1D code: its runs, its decoded units in element order and
// the decoding of its start and stop sides.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "oned/OnedRecords.h"

namespace velorin {
namespace qtx {

class QTXIFragmentDecoder;

class QTXOnedRowDecoder : public VLObjectBase {
public:
    // Row from a ready run list; points are {x1, y1, x2, y2}.
    QTXOnedRowDecoder(QTXOnedDecoderBase* decoder, const int points[4], const std::vector<ProbeLineRun>& runs);
    // Row sampled from the decoder's binary image along a segment.
    QTXOnedRowDecoder(QTXOnedDecoderBase* decoder, const int segment[4], bool reversed);
    // Row sampled from image across the code area at a fraction: 0 on the edge
    // from corner 0 to corner 1, 1 on the edge from corner 3 to corner 2.
    QTXOnedRowDecoder(QTXOnedDecoderBase* decoder, const VLMatrix* image, const QTX_CodeArea* codeArea, bool reversed,
                      float fraction);

    int GetRowIndex() const { return rowIndex; }
    // Forgets the row's units and end units; one gap unit spans the row again.
    void ResetUnits();
    void SetRowIndex(int index) { rowIndex = index; }
    int RunCount() const { return static_cast<int>(runs.size()); }

    float GetNarrowWidth(int which, int slot, bool normalise) const;
    float GetWideWidth(int which, int slot, bool normalise) const;
    // The end unit's outside space is narrower than the quiet zone while more row lies beyond it.
    bool LacksQuietZone(const OnedUnit& unit, bool startSide) const;

    void DecodeRow(bool decodeStart, bool decodeStop, int* outEndUnits, const QTXIFragmentDecoder* fragmentDecoder,
                   int64_t format, int64_t decodeMode, bool filter, bool allowOneSmallMiss,
                   const std::vector<SubpixelEdge>& edges, bool edgesReversed, int defaultNarrow);
    void RedecodeSide(int side);
    bool AttachEndUnit(QTXOnedDecoderBase* owner, int unitId);
    // Number of units continuous decoding produces beyond a candidate end unit;
    // a cap above 0 ends the decoding once that many characters are read.
    int ContinuationScore(int unitId, bool forward, int stopPosition, int listPosition, bool attach, int cap = -1);
    int LongestContinuation(const std::vector<int>& running, bool forward);

    bool SearchMiddleGuard(int lo, int hi);
    // Decodes the one character at the start of a gap; needs the code area's module size.
    bool DecodeGapCharacter(int gapFirst, int gapLast, bool rightHalf);
    // Cuts the row to the pixel span of segment ({x1, y1, x2, y2}) and maps it
    // onto startPos..endPos (ten-thousandths).
    void SetRowSpan(const int segment[4], int startPos, int endPos, bool reversed, bool keepEnds);
    void RescaleRunsBetweenSlots(int maxRuns, int mode);
    // DataBar Expanded: the missing end searched pair by pair from the known one.
    void FindExpandedOtherEnd(int* chosenEnds, FragmentDecodeState& state);
    // (start id, stop id) pairs of plain guards at both ends, best sum first.
    void FindGuardPairs(const QTXIFragmentDecoder* fragmentDecoder, std::vector<std::pair<int, int>>& out);
    int MergeShortRunsOfRow(int minSpace, int minBar);
    int FindOverlapEnd(int position, bool backward, const std::vector<int>& list, int unitId, int tolerance) const;

    int32_t rowIndex = -1;
    // The image the runs were sampled from, when this row sampled them.
    const VLMatrix* sampledImage = nullptr;
    int32_t startUnit = -1;
    int32_t stopUnit = -1;
    bool startSideFree = true;
    bool stopSideFree = true;
    std::vector<int32_t> units;
    int32_t firstRun = 0;
    int32_t lastRun = -1;
    int32_t startPoint[2] = {0, 0};
    int32_t endPoint[2] = {0, 0};
    int64_t format = 0;
    int32_t slotUnit[4] = {-1, -1, -1, -1};
    int32_t slotState[4] = {-2, -2, -2, -2};
    int32_t slotMatch[4] = {-1, -1, -1, -1};
    bool startMatched = false;
    bool stopMatched = false;
    bool matched = false;
    QTXOnedDecoderBase* decoder = nullptr;
    std::vector<ProbeLineRun> runs;
    int32_t middleGuardUnit = -1;
    // Written when the row is sampled across an area.
    int32_t sampledRunCount = 0;
    int32_t barSampleSum = 0;
    bool startKnown = false;
    bool stopKnown = false;
    bool unitsDecoded = false;  // the row's code was looked for (rows are decoded when first needed)
    // The row read whole as EAN/UPC, its characters' similar-edge distances reading another
    // text that passes the checks as well.
    bool secondTextByEdges = false;
    // Characters, start and stop left out, of a Code 128 line read from its start to its stop whose
    // text failed. They never vote; they only speak against a text (RefutedByFailedRows).
    std::vector<int32_t> failedLineValues;

    // State and context of continuation and gap decoding, with the character
    // set of the given half.
    void PrepareCharacterDecoding(FragmentDecodeState& state, FragmentDecodeContext& ctx, bool rightHalf);

private:
    float AveragedWidth(int spaceIndex, int barIndex, int which, int slot, bool normalise) const;
    void SampleRuns(const VLMatrix* image, int x1, int y1, int x2, int y2);
    void AddSeedGap();
    int NewGapUnit(int first, int last);
    void InsertUnitIntoGap(std::vector<int32_t>& list, size_t gapPosition, int unitId);
    void ChooseEndUnits(bool startSide, std::vector<int>& candidates, bool filter, int tolerance, bool judgeQuiet,
                        int64_t format);
};

}  // namespace qtx
}  // namespace velorin
