// The DataBar decoder that reads a single element list for a format entry of the 1D retries.
#pragma once

#include <cstdint>

#include "oned/OnedDecoder.h"

namespace velorin {
namespace qtx {

// 0x1800 (Omnidirectional or Truncated, read as 0x800) and 0x8000 (Expanded) get their row
// decoders with the fragment decoder set, *format the word to decode with; null for any other
// entry, which the generic decoder reads.
VLRef<QTXOnedDecoder> MakeDataBarRowDecoder(int64_t entry, VLContourImgBase* stop, CImageParameters* params,
                                           int64_t* format);

}  // namespace qtx
}  // namespace velorin
