// The two-track Pharmacode: bars in the upper track, the lower track or both, read as a base-3
// number.
#pragma once

#include <vector>

#include "postal/PostalDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXTwoTrackPharmaCodeDecoder : public QTXMultiStateBarcodeDecoderBase {
public:
    using QTXMultiStateBarcodeDecoderBase::QTXMultiStateBarcodeDecoderBase;

    VLRef<zxing::Result> Decode() override;
    VLRef<zxing::Result> DecodeBarStates(BarStateList& bars, bool cornersFromLines, bool upsideDown,
                                         PostalProbeLines* lines) override;
    VLRef<zxing::Result> DecodeValue(const std::vector<int>& states);

    // Whether two probe lines look like the two tracks; verdict bit 0: line a shows track
    // evidence against line b, bit 1 the other way round.
    static bool CheckTwoTrackLines(int medianWidth, const PostalRunList& a, const PostalRunList& b, int* verdict);

    // Whether bar centres (in probe-line units, left to right) stand at one pitch: every bar of
    // the symbol takes one slot, so a gap off by half a pitch or more is a bar counted twice or
    // one missed.
    static bool IsEvenlySpaced(const std::vector<int>& centres);

    // Whether two probe lines of one track show the same bars, pair by pair in order, each pair
    // starting less than 1.2 median bar widths apart.
    static bool UpperBarsAgree(int medianWidth, const PostalRunList& a, const PostalRunList& b);
};

}  // namespace qtx
}  // namespace velorin
