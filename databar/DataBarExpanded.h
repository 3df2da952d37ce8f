// GS1 DataBar Expanded: the fragment decoder of its finders and 17-module data characters, the
// symbol check and the element strings of its encodation methods, and the row decoder that reads
// a chain of finder patterns with two characters each.
#pragma once

#include <string>
#include <vector>

#include "databar/DataBarDecoder.h"
#include "databar/DataBarFragmentDecoders.h"

namespace velorin {
namespace qtx {

// DataBar positions of Expanded units.
enum ExpandedPosition { kDbxFinder = 0, kDbxRightCharacter = 1, kDbxLeftCharacter = 2 };

class QTXDatabarExpandedFragmentDecoder : public QTXDatabarFragmentDecoder {
public:
    using QTXDatabarFragmentDecoder::DecodeCharacter;
    // A finder (five widths) or a data character (eight widths; a right character's are reversed in place).
    bool DecodeCharacter(FragmentDecodeContext* ctx, int* widths, OnedUnit& unit) const override;
    bool IsUnitListComplete(const QTXOnedDecoderBase& decoder) const override;
    bool BuildText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                   const std::vector<int>* choices, std::vector<int>& moduleCounts, bool* composite,
                   int* lowestScore, int* average) const override;
    int ComputeCharacterValue(int group, int evenValue, int oddValue, int position) const override;
    const FinderRow* GetFinderPatternTable(int* rows) const override;
    // Expanded rows are searched whole.
    std::pair<int, int> GetEndSearchRange(const std::vector<ProbeLineRun>&, int first, int last, bool, int64_t,
                                          int) const override {
        return {first, last};
    }

    static bool DecodeDataCharacterValue(FragmentDecodeContext* ctx, int* measured, const int* odd, const int* even,
                                         const int* moduleWidths, int position, int oddSum, OnedPattern& pattern);
    static int GetChecksumPortion(const int* moduleWidths, int position, int finderIndex);
    // Element strings of the data bits (bit 0 the linkage flag); false when the bits are too short
    // or a field holds what no symbol can carry.
    static bool DecodeEncodationMethod(std::string& text, const std::string& bits);
    static bool DecodeCompressedFields(std::string& text, const std::string& bits, int methodCode);
    static std::string GetFinderPatternName(int finderIndex);
};

const QTXDatabarExpandedFragmentDecoder& DataBarExpandedFragmentDecoder();

// The finder sequence of a symbol of 2 to 11 finders (A1 = 0 ... F2 = 11); empty for another count.
const std::vector<int>& ExpandedFinderSequence(int finders);

class QTXDatabarExpandedDecoder : public QTXOnedDecoder {
public:
    QTXDatabarExpandedDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXDatabarExpandedDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea,
                              CImageParameters* imageParameters);

    bool DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                      const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber, int64_t format,
                      int32_t format2, OnedRegionRecord* region, bool rowFlag, int bound) override;
    // The sampled rows of the code area; the text most rows agree on, located by those rows.
    VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds) override;
    // At least two ids, every one but the first and the last decoded.
    bool IsSequenceComplete() const override;
    // Checks the layout of the sequence and gives its finders the indexes of the finder sequence
    // of its length (a missing finder becomes a pseudo finder); false when the layout is no symbol.
    bool ValidateUnitSequence();
    // The units of one row into unitSequence; false, sequence emptied, when the row holds no symbol.
    bool DecodeRowSequence(const std::vector<ProbeLineRun>& runs, int* first, int* last);

protected:
    // A finder (position 0) or a data character at element first; its unit id or -1.
    int DecodeUnitAt(FragmentDecodeContext& ctx, const std::vector<ProbeLineRun>& runs, int first, int position);
};

}  // namespace qtx
}  // namespace velorin
