// The one-row module matrix every 1D result carries, drawn from the decoded
// module counts.
#include "matrix/BitMatrix.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

// Returns an empty reference when nothing can be drawn: no counts, a count outside 0..64, an ITF
// list of the wrong length or a total width of zero. The caller then has a result without a
// matrix.
VLRef<zxing::BitMatrix> QTXOnedDecoderBase::RenderModuleRow(const std::vector<int>& counts) const {
    const size_t n = counts.size();
    if (n == 0) return VLRef<zxing::BitMatrix>();
    for (int c : counts)
        if (c < 0 || c > 64) return VLRef<zxing::BitMatrix>();
    // Interleaved 2 of 5: a 4-element start, pairs of 10 and a 3-element stop.
    if (formatBits == kItf && (n < 7 || n % 10 != 7)) return VLRef<zxing::BitMatrix>();
    size_t width = 0;
    for (int c : counts) width += static_cast<size_t>(c);
    // Industrial 2 of 5 counts hold bars only, so the n - 1 one-module spaces between them are
    // added: bars 3, 1, 1 need 5 + 2 = 7 modules.
    if (formatBits == kIndustrial25) width += n - 1;
    if (width == 0) return VLRef<zxing::BitMatrix>();
    VLRef<zxing::BitMatrix> row(new zxing::BitMatrix(width, 1));
    size_t x = 0;
    auto put = [&](int count, bool bar) {
        for (int i = 0; i < count; ++i, ++x)
            if (bar) row->Set(x, 0);
    };
    if (formatBits == kIndustrial25) {
        for (size_t i = 0; i < n; ++i) {
            put(counts[i], true);
            if (i + 1 < n) put(1, false);
        }
    } else if (formatBits == kItf) {
        for (size_t i = 0; i < 4; ++i) put(counts[i], i % 2 == 0);
        // One digit gives the bars and the next gives the spaces between them. With n = 17 the
        // single group takes its bars from counts 4..8 and its spaces from 9..13.
        for (size_t k = 4; k + 3 < n; k += 10)
            for (size_t l = 0; l < 5; ++l) {
                put(counts[k + l], true);
                put(counts[k + l + 5], false);
            }
        for (size_t i = n - 3; i < n; ++i) put(counts[i], (i - (n - 3)) % 2 == 0);
    } else {
        const bool firstIsSpace = (formatBits & kDataBarMask) != 0;
        for (size_t i = 0; i < n; ++i) put(counts[i], (i % 2 == 0) != firstIsSpace);
    }
    return row;
}

}  // namespace qtx
}  // namespace velorin
