// GS1 DataBar Limited: one row of a left data character, a check character and a right data
// character between guards, read by the generic 1D decoder through this fragment decoder.
#pragma once

#include <string>
#include <vector>

#include "databar/DataBarFragmentDecoders.h"

namespace velorin {
namespace qtx {

class QTXDatabarLimitedFragmentDecoder : public QTXDatabarFragmentDecoder {
public:
    using QTXDatabarFragmentDecoder::DecodeCharacter;
    // The whole symbol in the forward call: its left character as a start unit, its right one as a
    // stop unit.
    bool DecodeFragment(FragmentDecodeContext* ctx, int firstRun, int lastRun, std::vector<int>& startIds,
                        std::vector<int>& stopIds, bool forward, bool edgesReversed) const override;
    // The check character (the first twelve of fourteen widths).
    bool DecodeCharacter(FragmentDecodeContext* ctx, int* widths, OnedUnit& unit) const override;
    void GetSymbologyDescriptor(OnedSymbologyDescriptor& out, bool alternative) const override;
    bool IsUnitListComplete(const QTXOnedDecoderBase& decoder) const override;
    bool BuildText(QTXOnedDecoderBase& decoder, std::string& text, std::string& rawText,
                   const std::vector<int>* choices, std::vector<int>& moduleCounts, bool* composite,
                   int* lowestScore, int* average) const override;

    // One 26-module data character scaled by its span; false when refused.
    static bool DecodeDataCharacter(FragmentDecodeContext* ctx, OnedPattern& pattern, const int* widths, int span);
    static int GetChecksumPortion(const int* moduleWidths, int side);
};

const QTXDatabarLimitedFragmentDecoder& DataBarLimitedFragmentDecoder();

// One row of runs into the decoder's unit sequence (left, check and right character); false,
// sequence emptied, when the row holds no Limited symbol. first and last receive its outer elements.
bool ReadLimitedRow(QTXOnedDecoderBase& decoder, const std::vector<ProbeLineRun>& runs, int* first, int* last);

}  // namespace qtx
}  // namespace velorin
