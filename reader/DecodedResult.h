// The decoded-barcode record that every symbol decoder returns, with the point and module
// grid records it refers to. The reader reads these when it builds its result packets.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "geometry/ResultPoint.h"

namespace zxing {

typedef std::vector<velorin::VLRef<ResultPoint>> ResultPointList;

// width x height modules in 32-bit words, row by row.
class BitMatrix : public velorin::VLObjectBase {
public:
    // Negative sizes become 0, which gives an empty matrix. A row is rounded up to whole words: 32
    // modules need (32 + 31) / 32 = 1 word, 33 need 2, and the spare bits at the end of a row stay
    // unused. All modules start as 0.
    BitMatrix(int width, int height)
        : m_width(width < 0 ? 0 : width),
          m_height(height < 0 ? 0 : height),
          m_rowSize((m_width + 31) / 32),
          m_bits(static_cast<size_t>(m_rowSize) * m_height, 0u) {}

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // No range check: x must lie in 0 to width - 1 and y in 0 to height - 1. With a width of 40 a
    // row has 2 words, so module (37, 2) is word 2 * 2 + 1 = 5, bit 37 & 31 = 5.
    bool Get(int x, int y) const {
        return (m_bits[static_cast<size_t>(y) * m_rowSize + (x >> 5)] >> (x & 31)) & 1u;
    }
    // Turns a module on; there is no call to turn one off again. The same range rule as for Get
    // applies.
    void Set(int x, int y) { m_bits[static_cast<size_t>(y) * m_rowSize + (x >> 5)] |= 1u << (x & 31); }

private:
    // The order of these four fields matters, since members are initialised as declared: m_rowSize
    // reads m_width, and m_bits reads m_rowSize and m_height.
    int m_width;
    int m_height;
    int m_rowSize;
    std::vector<uint32_t> m_bits;
};

// A plain record with public fields; the accessors read and write them without checks. A result
// may hold further results in partialResults.
class Result : public velorin::VLObjectBase {
public:
    typedef velorin::ArrayRef<uint8_t> ByteArray;

    Result()
        : localizedOnly(false),
          barcodeFormat(0),
          barcodeFormat2(0),
          moduleSize(0),
          angle(0),
          confidence(0),
          barcodeWidth(0),
          barcodeHeight(0),
          isDPM(0),
          isMirrored(0),
          secondaryConfidence(0),
          claritySum(0),
          decodeCount(1),
          judged(false),
          startChar(0),
          stopChar(0) {
        // The detail arrays start as zeros, so a reader of a result without a stored detail record
        // finds zeros and not stray memory.
        std::memset(qrDetails, 0, sizeof(qrDetails));
        std::memset(pdf417Details, 0, sizeof(pdf417Details));
        std::memset(dataMatrixDetails, 0, sizeof(dataMatrixDetails));
        std::memset(aztecDetails, 0, sizeof(aztecDetails));
        for (int i = 0; i < 2; ++i) startPatternRange[i] = middlePatternRange[i] = endPatternRange[i] = 0.0f;
    }

    bool IsLocalizedOnly() const { return localizedOnly; }
    int32_t GetBarcodeFormat() const { return barcodeFormat; }
    int32_t GetBarcodeFormat2() const { return barcodeFormat2; }
    int GetModuleSize() const { return moduleSize; }
    int GetAngle() const { return angle; }
    int GetConfidence() const { return confidence; }
    void SetConfidence(int value) { confidence = value; }
    const std::string& GetText() const { return text; }
    const ByteArray& GetRawBytes() const { return rawBytes; }
    const ByteArray& GetCandidateBytes() const { return candidateBytes; }
    const std::string& GetAccompanyingText() const { return accompanyingText; }
    ResultPointList& GetResultPoints() { return resultPoints; }
    const ResultPointList& GetResultPoints() const { return resultPoints; }
    int GetBarcodeWidth() const { return barcodeWidth; }
    void SetBarcodeWidth(int v) { barcodeWidth = v; }
    int GetBarcodeHeight() const { return barcodeHeight; }
    void SetBarcodeHeight(int v) { barcodeHeight = v; }
    std::vector<velorin::VLRef<Result>>& GetPartialResults() { return partialResults; }
    const std::vector<velorin::VLRef<Result>>& GetPartialResults() const { return partialResults; }

    // Stores a detail record of the result's format (QR 53, PDF417 48, DataMatrix 56 and
    // Aztec 48 bytes, the public layouts); other formats keep none.
    void SetFormatDetails(const void* record, size_t size) {
        // barcodeFormat must be set before this call because it picks the array. A new Result has
        // format 0, for which nothing is stored.
        unsigned char* target = nullptr;
        size_t capacity = 0;
        // The whole value is compared, so a format with two of these bits set matches no case and
        // keeps no details.
        switch (static_cast<uint32_t>(barcodeFormat)) {
            case 0x4000000u: target = qrDetails; capacity = sizeof(qrDetails); break;
            case 0x2000000u: target = pdf417Details; capacity = sizeof(pdf417Details); break;
            case 0x8000000u: target = dataMatrixDetails; capacity = sizeof(dataMatrixDetails); break;
            case 0x10000000u: target = aztecDetails; capacity = sizeof(aztecDetails); break;
            default: return;
        }
        // A record longer than its array is cut: 60 bytes for QR store the first 53. A shorter one
        // replaces just its own length and leaves the bytes after it as they were. A null record
        // changes nothing.
        if (record) std::memcpy(target, record, size < capacity ? size : capacity);
    }

    bool localizedOnly;
    int32_t barcodeFormat;
    int32_t barcodeFormat2;
    std::string text;
    ByteArray rawBytes;
    ByteArray candidateBytes;
    std::string accompanyingText;
    ResultPointList resultPoints;
    int moduleSize;
    int angle;
    int confidence;
    int barcodeWidth;
    int barcodeHeight;
    std::string regionName;
    std::string sourceText;
    uint8_t isDPM;
    uint8_t isMirrored;
    velorin::VLRef<BitMatrix> moduleMatrix;
    int32_t secondaryConfidence;
    int32_t claritySum;
    // Starts at 1 in the constructor, unlike the other numbers here, which start at 0.
    int decodeCount;
    std::vector<ResultPointList> patches;
    bool judged;
    // Byte arrays need no alignment, which is why the records are copied in with memcpy. The sizes
    // must stay equal to those of the public layouts, as SetFormatDetails takes its limit from
    // them.
    unsigned char qrDetails[53];
    unsigned char pdf417Details[48];
    unsigned char dataMatrixDetails[56];
    unsigned char aztecDetails[48];
    uint8_t startChar;
    uint8_t stopChar;
    float startPatternRange[2];
    float middlePatternRange[2];
    float endPatternRange[2];
    std::vector<velorin::VLRef<Result>> partialResults;
};

typedef std::vector<velorin::VLRef<Result>> ResultList;

}  // namespace zxing
