// The decoded-barcode record every symbology reader returns, the point type of its corners and
// the confidence blend the readers share.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"
#include "geometry/ResultPoint.h"
#include "matrix/BitMatrix.h"

namespace zxing {

class PDF417DecodeInfo;
class DataMatrixDecodeInfo;

typedef velorin::VLRef<velorin::VLArray<unsigned char>> ByteArrayRef;

// Details that the 1D decoders write: start and stop characters and the pattern ranges as
// fractions of the row.
struct OnedDetails {
    uint8_t startChar;
    uint8_t stopChar;
    float startPatternRange[2];
    float middlePatternRange[2];
    float endPatternRange[2];
};

class Result : public velorin::VLObjectBase {
public:
    typedef ByteArrayRef ByteArray;

    Result(const std::string& text, const ByteArrayRef& rawBytes, const ByteArrayRef& candidateBytes,
           const ResultPointList& points, int32_t format, int32_t moduleSize, int32_t width, int32_t height,
           int32_t angle);
    Result(const std::string& text, const ByteArrayRef& rawBytes, const ByteArrayRef& candidateBytes,
           const ResultPointList& points, int32_t format, int32_t moduleSize);
    // The format goes to the second format group.
    struct SecondGroup {};
    Result(SecondGroup, const std::string& text, const ByteArrayRef& rawBytes, const ByteArrayRef& candidateBytes,
           const ResultPointList& points, int32_t format2, int32_t moduleSize, int32_t width, int32_t height,
           int32_t angle);
    // A record that only carries an undecoded PDF417 grid (its error-correction level taken over)
    // or an undecoded DataMatrix area. The info classes belong to their readers, so these are
    // templates that the readers instantiate.
    template <typename Info, typename std::enable_if<std::is_same<Info, PDF417DecodeInfo>::value, int>::type = 0>
    explicit Result(const velorin::VLRef<Info>& info) : Result() {
        confidence = 0;
        pdf417DecodeInfo = velorin::VLRef<velorin::VLObjectBase>(info.Get());
        hasPDF417DecodeInfo = true;
        if (info) errorCorrectionLevel = info->GetErrorCorrectionLevel();
    }
    template <typename Info, typename std::enable_if<std::is_same<Info, DataMatrixDecodeInfo>::value, int>::type = 0>
    explicit Result(const velorin::VLRef<Info>& info) : Result() {
        confidence = 0;
        dataMatrixDecodeInfo = velorin::VLRef<velorin::VLObjectBase>(info.Get());
    }
    ~Result() override;

    const std::string& GetText() const { return text; }
    void SetText(const std::string& value) { text = value; }
    const std::string& GetAccompanyingText() const { return accompanyingText; }
    void SetAccompanyingText(const std::string& value) { accompanyingText = value; }
    ByteArrayRef GetRawBytes() const { return rawBytes; }
    void SetRawBytes(const ByteArrayRef& bytes) { rawBytes = bytes; }
    ByteArrayRef GetCandidateBytes() const { return candidateBytes; }
    ResultPointList& GetResultPoints() { return resultPoints; }
    const ResultPointList& GetResultPoints() const { return resultPoints; }
    int32_t GetBarcodeFormat() const { return barcodeFormat; }
    int32_t GetBarcodeFormat2() const { return barcodeFormat2; }
    int32_t GetModuleSize() const { return moduleSize; }
    void SetModuleSize(int32_t value) { moduleSize = value; }
    int32_t GetBarcodeWidth() const { return barcodeWidth; }
    void SetBarcodeWidth(int32_t value) { barcodeWidth = value; }
    int32_t GetBarcodeHeight() const { return barcodeHeight; }
    void SetBarcodeHeight(int32_t value) { barcodeHeight = value; }
    int32_t GetAngle() const { return angle; }
    void SetAngle(int32_t value) { angle = value; }
    bool IsLocalizedOnly() const { return localizedOnly; }
    void SetLocalizedOnly(bool value) { localizedOnly = value; }
    int32_t GetConfidence() const { return confidence; }
    void SetConfidence(int32_t value) { confidence = value; }
    bool IsReversed() const { return reversed; }
    void SetReversed(bool value) { reversed = value; }
    bool GetCompositeFlag() const { return composite; }
    void SetCompositeFlag(bool value) { composite = value; }
    std::vector<velorin::VLRef<Result>>& GetPartialResults() { return partialResults; }
    const std::vector<velorin::VLRef<Result>>& GetPartialResults() const { return partialResults; }
    void SetPartialResults(const std::vector<velorin::VLRef<Result>>& value) { partialResults = value; }
    template <typename Info = PDF417DecodeInfo>
    velorin::VLRef<Info> GetPDF417DecodeInfo() const {
        return velorin::VLRef<Info>(static_cast<Info*>(pdf417DecodeInfo.Get()));
    }
    template <typename Info = DataMatrixDecodeInfo>
    velorin::VLRef<Info> GetDataMatrixDecodeInfo() const {
        return velorin::VLRef<Info>(static_cast<Info*>(dataMatrixDecodeInfo.Get()));
    }
    bool HasPDF417DecodeInfo() const { return hasPDF417DecodeInfo; }
    int32_t GetErrorCorrectionLevel() const { return errorCorrectionLevel; }
    void SetErrorCorrectionLevel(int32_t value) { errorCorrectionLevel = value; }
    void SetSamplingMatrix(const velorin::VLRef<BitMatrix>& matrix) { samplingMatrix = matrix; }

    // The detail record of a format: QR, PDF417, DataMatrix and Aztec their public records, 1D and
    // DataBar formats the OnedDetails; null for any other format.
    void* GetFormatDetails(int32_t format);
    const void* GetFormatDetails(int32_t format) const;
    // Copies a public detail record into the field of the format; 1D and other formats keep none.
    void SetFormatDetails(int32_t format, const void* record);

    std::string text;
    std::string accompanyingText;
    ByteArrayRef rawBytes;
    ByteArrayRef candidateBytes;
    ResultPointList resultPoints;
    int32_t barcodeFormat;
    int32_t barcodeFormat2;
    int32_t moduleSize;
    int32_t barcodeWidth;
    int32_t barcodeHeight;
    int32_t angle;
    std::string documentName;
    std::string regionName;
    bool localizedOnly;
    int32_t confidence;
    bool reversed;
    bool composite;
    std::vector<velorin::VLRef<Result>> partialResults;
    velorin::VLRef<velorin::VLObjectBase> pdf417DecodeInfo;
    velorin::VLRef<velorin::VLObjectBase> dataMatrixDecodeInfo;
    bool hasPDF417DecodeInfo;
    int32_t errorCorrectionLevel;
    int32_t claritySum;
    int32_t samplingConfidence;
    velorin::VLRef<BitMatrix> samplingMatrix;
    std::vector<int32_t> moduleRow;
    uint8_t isDPM;
    uint8_t isMirrored;
    // The corners were fitted past the located area: the decode stage keeps them.
    bool ownCorners = false;
    int32_t mergeCount;
    tagQRCodeDetails qrDetails;
    tagPDF417Details pdf417Details;
    tagDataMatrixDetails dataMatrixDetails;
    tagAztecDetails aztecDetails;
    OnedDetails onedDetails;
    std::vector<ResultPointList> partPointLists;
    int32_t candidatePair[2];
    std::vector<int32_t> elementWidths;  // 1D: bar and space widths in reading order
    // Set once the region stage has judged the result against its count.
    bool judged;
    bool counted = false;  // judged and counted toward the expected number
    int32_t sortKey = 0;         // the ordering key of the decode-stage candidate that produced it
    int32_t agreementBonus = 1;  // raised by the number of other candidates that read the same text
    int32_t onedIndex = -1;      // position among the results of its decode unit (1D results)
    int32_t reportedConfidence = 0;  // published instead of the confidence when not 0

private:
    Result();
};

typedef std::vector<velorin::VLRef<Result>> ResultList;

// Blends an image score with an error-correction score; the fourth value is not used.
int32_t BlendConfidence(float primary, float secondary, float weight, float unused, float threshold);

}  // namespace zxing
