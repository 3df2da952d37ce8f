// The decode of one code area in up to two reading directions and two passes.
#include "matrix/Result.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

using namespace oned;

VLRef<zxing::Result> QTXOnedDecoderBase::DecodeInDirections(CImageParameters* parameters, const int directions[2],
                                                            float fraction) {
    if (!binaryImage) return VLRef<zxing::Result>();
    rowFraction = fraction;
    if (formatBits2 != 1) {
        if (decodeControl) formatBits = decodeControl->formatBits;
        else if (parameters) formatBits = parameters->GetBarcodeFormatIds();
    }
    imageParameters = parameters;
    LoadMinQuietZoneWidth(-1);
    if (formatBits & kCode39Extended) {
        code39Extended = true;
        formatBits = kCode39;
    }
    FetchDescriptors();
    const bool callerRetry = retryPass;
    const int passes = callerRetry ? 2 : 1;
    for (int p = 0; p < passes; ++p) {
        retryPass = p == 1 && callerRetry;
        for (int i = 0; i < 2; ++i) {
            const int c = directions[i];
            if (c >= 2) continue;
            if (decodeControl && decodeControl->stop) break;
            if (i == 1) {
                if (!callerRetry && !(formatBits & 0x120E0)) rowFraction *= 0.5f;
                if (p == 1) rowFraction *= 0.5f;
            }
            ResetCodeState(false);
            VLRef<zxing::Result> result = FinishCode(c == 1, false);
            if (result) return result;
        }
        // An add-on beside an EAN/UPC symbol: read the main symbol's side alone.
        int range[2];
        bool side = false;
        if ((formatBits & kEanUpcMask) && FindAddOnGap(range, &side)) {
            ResetCodeState(false);
            VLRef<zxing::Result> result = FinishCode(side, false);
            if (result) return result;
        }
    }
    return VLRef<zxing::Result>();
}

}  // namespace qtx
}  // namespace velorin
