// The four-state postal decoder: classifies the bars of an area (probe rows, contours, reference
// lines or a given state list), recognises the format and builds the result.
#pragma once

#include <string>
#include <vector>

#include "postal/PostalDecoderBase.h"

namespace velorin {
namespace qtx {

class QTXFourStateBarcodeDecoder : public QTXPostBarcodeDecoder {
public:
    using QTXPostBarcodeDecoder::QTXPostBarcodeDecoder;

    VLRef<zxing::Result> Decode() override;
    VLRef<zxing::Result> DecodeBarStates(BarStateList& bars, bool cornersFromLines, bool upsideDown,
                                         PostalProbeLines* lines) override;

    VLRef<zxing::Result> ClassifyByProbeLines();
    VLRef<zxing::Result> ClassifyBarStates();
    VLRef<zxing::Result> DecodeReferenceLines(const std::vector<VLPoint_<int>>& points);
    VLRef<zxing::Result> DecodeGivenStates(const std::vector<int>& states);

    bool DetectFourStateFormat(const BarStateList& bars, bool& upsideDown);
    bool SearchFormatWindows(std::string& text, BarStateList& bars, const std::string& encodingTable,
                             bool& upsideDown, std::vector<int32_t>& decoderConfidences);

    // The rescale factor of the contour classification for an image of the given rows.
    static double ContourScaleFactor(int rows);
    // The centre tolerance of the contour classification.
    static int ContourCentreTolerance(int paddedRows, size_t contourCount);
    static int NextBarState(int previousState, int previousTop, int previousHeight, int top, int height,
                            int tolerance, int fullHeight);
    static VLRef<VLMatrix> PadImageRows(const VLMatrix& image, int above, int below, int left, int right, int fill);

    // Bounding box and extreme points of one contour.
    struct ContourRecord {
        int topX, topY, bottomX, bottomY;
        int x, y, width, height;
    };
    void ScoreContourBars(BarStateList& bars, const std::vector<ContourRecord>& records, int tolerance) const;

    // The encoding table the Australia Post format specification names; empty without one.
    std::string AustraliaPostEncodingTable() const;

    // Set by DecodeBarStates: the successful reading was a mirrored one.
    bool lastReadingMirrored = false;
};

}  // namespace qtx
}  // namespace velorin
