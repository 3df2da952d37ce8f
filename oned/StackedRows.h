// Stacked DataBar symbols measured row by row as element widths, with groups of
// ambiguous elements given as alternative width lists.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

// One entry of a stacked row: a plain element (group < 0) or a group of the row.
struct StackedRowEntry {
    int32_t width = 0;
    int32_t group = -1;
};

// Up to eight alternative width lists for ambiguous elements, each with a weight.
struct StackedElementGroup {
    std::vector<int32_t> alternatives[8];
    int32_t weights[8] = {};
    int32_t count = 0;
};

using StackedRow = std::vector<StackedRowEntry>;
using StackedRowGroups = std::vector<StackedElementGroup>;

// The unit sequence of one row decoded by the decoder (read backwards when reversed);
// with groups, the combinations of alternatives are tried (at most 128) until one
// decodes. Empty when none does.
std::vector<int32_t> DecodeStackedRow(const std::vector<StackedRow>& rows, const std::vector<StackedRowGroups>& groups,
                                      size_t rowIndex, bool reversed, QTXOnedDecoderBase& decoder);

// DataBar Stacked Omnidirectional (format 0x4000) or Expanded Stacked (0x10000) from its rows
// of element widths: every row decoded (Expanded rows joined forward or backward by the finder
// sequences) and the joined units turned into text. units receives the joined units of the last
// attempt. Null for any other format or when nothing decodes.
VLRef<zxing::Result> DecodeDataBarStacked(std::vector<int32_t>* units, VLContourImgBase* context,
                                          CImageParameters* params, const std::vector<StackedRow>& rows,
                                          const std::vector<StackedRowGroups>& groups, int format);

}  // namespace qtx
}  // namespace velorin
