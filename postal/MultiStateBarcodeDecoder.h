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
};

}  // namespace qtx
}  // namespace velorin
