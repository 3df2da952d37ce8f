// The readers of two-dimensional codes behind the decode stage: one small object per located area
// that turns the area's binarised image into one decoded result or nothing, and the reader that
// tries every requested format in a fixed order.
#pragma once

#include <cstdint>
#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

// The formats requested for one binarised candidate and its cancel byte. The decode stage sets
// bDone on every task of a batch once the stop test has fired; samplers and searches that get
// the record stop early when it is set.
struct ReaderFormatMasks {
    int32_t taskFormatMasks[2] = {0, 0};  // BarcodeFormat, BarcodeFormat_2
    volatile uint8_t bDone = 0;
    bool bFromDeformed = false;
};

// Format bits that select a reader.
enum : int32_t {
    kReaderBitQR = 0x4000000,
    kReaderBitDataMatrix = 0x8000000,
    kReaderBitPDF417 = 0x2000000,
    kReaderBitAztec = 0x10000000,
    kReaderBitMaxiCode = 0x20000000,
    kReaderBitMicroQR = 0x40000000,
    kReaderBitMicroPDF417 = 0x80000,
    kReaderBit2DotCode = 0x2,  // second mask word
};

class Reader : public VLObjectBase {
public:
    ~Reader() override;

    // binImage: 0 dark, 255 light. grayImage: same area, may be empty. moduleGrayMatrix: filled by
    // the grid sampling with the grey value of every module, passed through. An empty reference
    // is the only failure a reader reports.
    virtual VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                        VLRef<VLMatrix>& moduleGrayMatrix) = 0;

    const CImageParameters* GetImageParameters() const { return imageParameters; }
    const QTX_CodeArea* GetCodeArea() const { return codeArea; }
    int32_t GetMirrorMode() const { return mirrorMode; }

protected:
    Reader(const CImageParameters* imageParameters, ReaderFormatMasks* formatMasks, const QTX_CodeArea* codeArea,
           VLContourImgBase* contourImage);

    // True when the candidate's cancel byte is set.
    bool Cancelled() const { return formatMasks && formatMasks->bDone; }
    // The image parameters' scale divisors (1 for none or a non-positive one); the corners are
    // divided by them when either is not 1.
    void ApplyScaleDivisors(zxing::ResultPointList& corners, float& sx, float& sy) const;

    // Borrowed; the caller keeps all of them alive for the reader's life.
    const CImageParameters* imageParameters;
    VLContourImgBase* contourImage;
    const QTX_CodeArea* codeArea;
    int32_t mirrorMode;
    ReaderFormatMasks* formatMasks;
};

// Builds one reader per requested format, in the order QR, DataMatrix, PDF417, Aztec, MaxiCode,
// Micro QR, Micro PDF417, DotCode, and returns the first decoded result.
class MultiFormatReader : public Reader {
public:
    MultiFormatReader(const CImageParameters* imageParameters, const QTX_CodeArea* codeArea,
                      VLContourImgBase* contourImage, ReaderFormatMasks* formatMasks);
    ~MultiFormatReader() override;

    // An exception of one reader ends only that reader. A result that carries only decode
    // information (an undecoded DataMatrix size) is kept while the later readers run and is
    // returned when none of them decodes.
    VLRef<zxing::Result> Decode(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                VLRef<VLMatrix>& moduleGrayMatrix) override;

    const std::vector<VLRef<Reader>>& GetReaders() const { return readers; }

private:
    std::vector<VLRef<Reader>> readers;
};

// True for a result that decoded nothing and only carries decode information.
bool IsDecodeInfoOnly(const zxing::Result& result);

// Runs the readers in order: the first decoded result wins; an exception ends only the reader
// that threw; a decode-information result is returned only when no later reader decodes.
VLRef<zxing::Result> DecodeInOrder(const std::vector<VLRef<Reader>>& readers, const VLRef<VLMatrix>& binImage,
                                   const VLRef<VLMatrix>& grayImage, VLRef<VLMatrix>& moduleGrayMatrix);

}  // namespace qtx
}  // namespace velorin
