// The PDF417 reader of the decode stage: hands the binarised area to the PDF417 detection and
// scanning decoder and turns every symbol into a result; an undecoded symbol leaves a result
// that carries its codeword grid for the later attempts.
#pragma once

#include <vector>

#include "decode/MultiFormatReader.h"

namespace velorin {
namespace qtx {

class PDF417Reader : public Reader {
public:
    PDF417Reader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks, const QTX_CodeArea* codeArea,
                 VLContourImgBase* contourImage);
    ~PDF417Reader() override;

    // The first decoded result of DecodeAll, else its first undecoded symbol's grid.
    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    // One result per detection result, in their order.
    std::vector<VLRef<zxing::Result>> DecodeAll(const VLRef<VLMatrix>& binImage, bool multiple);
};

}  // namespace qtx
}  // namespace velorin
