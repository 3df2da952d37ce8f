// The Micro PDF417 reader of the decode stage: finds the symbols of the binarised area through
// the module table's grid decode, decodes each and turns it into a result with its
// regenerated module matrix. An undecoded symbol leaves nothing.
#pragma once

#include <vector>

#include "decode/MultiFormatReader.h"

namespace velorin {
namespace qtx {

class MicroPDF417Reader : public Reader {
public:
    MicroPDF417Reader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks,
                      const QTX_CodeArea* codeArea, VLContourImgBase* contourImage);
    ~MicroPDF417Reader() override;

    // The first result of DecodeAll.
    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    // One result per decoded symbol, in the order of the detection results.
    std::vector<VLRef<zxing::Result>> DecodeAll(const VLRef<VLMatrix>& binImage, bool multiple);
};

}  // namespace qtx
}  // namespace velorin
