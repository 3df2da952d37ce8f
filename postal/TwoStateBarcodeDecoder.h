// POSTNET and PLANET: tall and short bars on one baseline, two marked bars of five per digit.
#pragma once

#include <string>
#include <vector>

#include "postal/PostalDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXTwoStateBarcodeDecoder : public QTXPostBarcodeDecoder {
public:
    using QTXPostBarcodeDecoder::QTXPostBarcodeDecoder;

    VLRef<zxing::Result> Decode() override;
    VLRef<zxing::Result> DecodeBarStates(BarStateList& bars, bool cornersFromLines, bool upsideDown,
                                         PostalProbeLines* lines) override;
    VLRef<zxing::Result> DecodeReferenceLines(const std::vector<VLPoint_<int>>& points);

    // Appends one digit per group of five bars; false when a group does not hold exactly two
    // marked bars.
    bool DecodePostnetPlanet(std::string& text, const BarStateList& bars, bool planet);
    static bool CheckDigitSumValid(const std::string& text);

    // Bars the last successful reading dropped before its leading and after its trailing frame bar.
    int barsBeyondFrames = 0;
};

}  // namespace qtx
}  // namespace velorin
