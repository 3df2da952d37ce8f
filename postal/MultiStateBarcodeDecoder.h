// The decoder of multi-state postal areas: probes four rows and hands the area to the two-state,
// four-state or two-track decoder that its runs point to.
#pragma once

#include "postal/PostalDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXMultiStateBarcodeDecoder : public QTXMultiStateBarcodeDecoderBase {
public:
    using QTXMultiStateBarcodeDecoderBase::QTXMultiStateBarcodeDecoderBase;

    void DecodeMultiState(VLRef<zxing::Result>* out);

    // Whether run list a comes before b: longer runs first, then lower run index.
    static bool RunListPrecedes(const PostalRunList& a, const PostalRunList& b);

    VLRef<QTXMultiStateBarcodeDecoderBase> subDecoder;

    enum SubDecoderKind { kTwoState, kFourState, kTwoTrack };

protected:
    // The decoder of the chosen kind, built with this decoder's region, area, parameters and override.
    virtual VLRef<QTXMultiStateBarcodeDecoderBase> CreateSubDecoder(SubDecoderKind kind);

private:
    VLRef<zxing::Result> RunSubDecoder(const VLRef<QTXMultiStateBarcodeDecoderBase>& decoder);
    // Leaning bars (a label seen at a slant) drift apart between the outer rows; the two-state
    // decoder's own rows lie closer to the middle. Only tried after every other reading failed.
    VLRef<zxing::Result> TwoStateOnOwnRows(PostalProbeLines& ownRows);
    // The two rows, one or two apart, whose run counts differ most: where the short bars end.
    bool PickShortBarEndRows(PostalProbeLines& lines) const;
};

}  // namespace qtx
}  // namespace velorin
