// The DataBar decoder that reads a single element list for a format entry of the 1D retries.
#pragma once

#include <cstdint>
#include <vector>

#include "oned/OnedDecoder.h"

namespace velorin {
namespace qtx {

// 0x1800 (Omnidirectional or Truncated, read as 0x800) and 0x8000 (Expanded) get their row
// decoders with the fragment decoder set, *format the word to decode with; null for any other
// entry, which the generic decoder reads.
VLRef<QTXOnedDecoder> MakeDataBarRowDecoder(int64_t entry, VLContourImgBase* stop, CImageParameters* params,
                                           int64_t* format);

// The scan lines of one code (runs with pixel positions, in scan order) read by the DataBar row
// decoder of the entry: each line on its own, read backwards when reversed, and the text at least
// two lines agree on. best gets the most elements one line's symbol spanned. Null for an entry
// with no DataBar row decoder or when no text is agreed.
VLRef<zxing::Result> DecodeDataBarScanLines(int64_t entry, VLContourImgBase* stop, CImageParameters* params,
                                            const std::vector<std::vector<ProbeLineRun>>& lines, bool reversed,
                                            int* best);

}  // namespace qtx
}  // namespace velorin
