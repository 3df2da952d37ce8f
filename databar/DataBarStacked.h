// GS1 DataBar Stacked and Stacked Omnidirectional: the Omnidirectional symbol cut into a top row
// (character 1, left finder, character 2) and a bottom row (characters 4 and 3 beside the right
// finder), each read on its own rows and joined into the 14-digit GTIN.
#pragma once

#include <cstdint>
#include <vector>

#include "databar/DataBarDecoder.h"

namespace velorin {
namespace qtx {

class QTXDataBarStackedDecoder : public QTXDatabarDecoder {
public:
    QTXDataBarStackedDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXDataBarStackedDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea,
                             CImageParameters* imageParameters);

    // The sampled rows of the area split by their finder's first colour; each half is the
    // reading most of its rows agree on. A symbol under 40 modules tall is DataBar Stacked.
    VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds) override;
    // Two rows of 46 modules from exactly 42 widths (top row first, from a space; bottom row from a
    // bar); an empty reference for any other count.
    VLRef<zxing::BitMatrix> RenderModuleRow(const std::vector<int>& moduleCounts) const override;

    // The rows whose finder is found: group 0 those whose finder starts with a space (the top
    // row), group 1 those whose finder starts with a bar. Each entry keeps the row's three unit ids
    // (character, finder, character; -1 for a character that fails) and whether all three read.
    struct HalfReading {
        size_t row = 0;
        std::vector<int> units;
        int first = 0, last = 0;
        bool whole = false;
    };
    void SplitRowsByFinderColour(std::vector<HalfReading> groups[2]);
};

namespace databar {
// How far apart across the rows the whole rows of one half lie, in modules of those rows; 0 for
// fewer than two whole rows.
double RowSpreadInModules(const QTXOnedDecoder& d, const std::vector<QTXDataBarStackedDecoder::HalfReading>& half);
// True when a stacked symbol of the given module size and corners (reading order) is under 40
// modules tall along its side from corner 0 to corner 3.
bool IsStackedHeight(float moduleSize, const int corners[4][2]);
}  // namespace databar

}  // namespace qtx
}  // namespace velorin
