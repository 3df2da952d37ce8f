// Fixed knowledge about QR Code symbols: error-correction levels, format information, the eight
// data masks and one version record per symbol size (Micro QR M1-M4 as -1..-4, Model 2 versions
// 1-40, Model 1 versions 1-14 as 41-54).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"

namespace zxing {
namespace qrcode {

class ErrorCorrectionLevel {
public:
    ErrorCorrectionLevel(int ordinal, int bits, const char* name) : m_ordinal(ordinal), m_bits(bits), m_name(name) {}

    // 2-bit format code: 0 M, 1 L, 2 H, 3 Q (any other value gives L).
    static const ErrorCorrectionLevel& ForBits(int bits);
    int GetOrdinal() const { return m_ordinal; }
    int GetBits() const { return m_bits; }
    const std::string& GetName() const { return m_name; }

    static const ErrorCorrectionLevel L;
    static const ErrorCorrectionLevel M;
    static const ErrorCorrectionLevel Q;
    static const ErrorCorrectionLevel H;

private:
    int m_ordinal;
    int m_bits;
    std::string m_name;
};

class FormatInformation : public velorin::VLObjectBase {
public:
    // From the five data bits of a format word.
    FormatInformation(int dataBits, bool micro);
    ~FormatInformation() override;

    static int NumBitsDiffering(uint32_t a, uint32_t b);
    static velorin::VLRef<FormatInformation> DecodeFormatInformation(uint32_t maskedWord1, uint32_t maskedWord2,
                                                                     bool model1);
    static velorin::VLRef<FormatInformation> DecodeMicroFormatInformation(uint32_t maskedWord);

    const ErrorCorrectionLevel& GetErrorCorrectionLevel() const { return m_ecLevel; }
    uint8_t GetDataMask() const { return m_dataMask; }
    bool IsMicro() const { return m_micro; }

private:
    ErrorCorrectionLevel m_ecLevel;
    uint8_t m_dataMask;
    bool m_micro;
};

class DataMask : public velorin::VLObjectBase {
public:
    ~DataMask() override;
    // i is the row, j the column.
    virtual bool IsMasked(size_t i, size_t j) const = 0;

    // The shared mask of a reference below 8 (null otherwise).
    static DataMask* ForReference(int reference);
    // Flips every masked module of the top-left dimension x dimension square; false, changing
    // nothing, when the square does not fit the matrix.
    bool UnmaskBitMatrix(BitMatrix& bits, size_t dimension) const;
};

class DataMask000 : public DataMask {
public:
    bool IsMasked(size_t i, size_t j) const override { return ((i + j) & 1) == 0; }
};
class DataMask001 : public DataMask {
public:
    bool IsMasked(size_t i, size_t /*j*/) const override { return (i & 1) == 0; }
};
class DataMask010 : public DataMask {
public:
    bool IsMasked(size_t /*i*/, size_t j) const override { return j % 3 == 0; }
};
class DataMask011 : public DataMask {
public:
    bool IsMasked(size_t i, size_t j) const override { return (i + j) % 3 == 0; }
};
class DataMask100 : public DataMask {
public:
    bool IsMasked(size_t i, size_t j) const override { return (((i / 2) + (j / 3)) & 1) == 0; }
};
class DataMask101 : public DataMask {
public:
    bool IsMasked(size_t i, size_t j) const override { return (i * j) % 2 + (i * j) % 3 == 0; }
};
class DataMask110 : public DataMask {
public:
    bool IsMasked(size_t i, size_t j) const override { return (((i * j) % 2 + (i * j) % 3) & 1) == 0; }
};
class DataMask111 : public DataMask {
public:
    bool IsMasked(size_t i, size_t j) const override { return ((((i + j) % 2) + ((i * j) % 3)) & 1) == 0; }
};

class ECB : public velorin::VLObjectBase {
public:
    ECB(int count, int dataCodewords) : m_count(count), m_dataCodewords(dataCodewords) {}
    ~ECB() override;
    int GetCount() const { return m_count; }
    int GetDataCodewords() const { return m_dataCodewords; }

private:
    int m_count;
    int m_dataCodewords;
};

class ECBlocks : public velorin::VLObjectBase {
public:
    ECBlocks(int ecCodewordsPerBlock, ECB* first, ECB* second = nullptr);
    ~ECBlocks() override;
    int GetECCodewordsPerBlock() const { return m_ecCodewordsPerBlock; }
    const std::vector<velorin::VLRef<ECB>>& GetECBlocks() const { return m_ecBlocks; }
    int GetNumBlocks() const;
    int GetTotalCodewords() const;

private:
    int m_ecCodewordsPerBlock;
    std::vector<velorin::VLRef<ECB>> m_ecBlocks;
};

class QRVersion : public velorin::VLObjectBase {
public:
    QRVersion(int versionNumber, const std::vector<int>& alignmentPatternCenters, ECBlocks* l, ECBlocks* m,
              ECBlocks* q, ECBlocks* h, bool micro, int totalCodewords = 0);
    ~QRVersion() override;

    int GetVersionNumber() const { return m_versionNumber; }
    const std::vector<int>& GetAlignmentPatternCenters() const { return m_alignmentPatternCenters; }
    int GetTotalCodewords() const { return m_totalCodewords; }
    int GetDimensionForVersion() const;
    bool IsMicro() const { return m_micro; }
    bool IsModel1() const { return m_versionNumber > 40; }
    // Null where the size lacks the level.
    ECBlocks* GetECBlocksForLevel(const ErrorCorrectionLevel& level) const;
    velorin::VLRef<BitMatrix> BuildFunctionPattern() const;

    static QRVersion* GetVersionForNumber(int number, bool micro, bool model1);
    static QRVersion* GetProvisionalVersionForDimension(int dimension);
    static QRVersion* DecodeVersionInformation(uint32_t bits);
    // The 34 version-information words of versions 7 to 40.
    static const std::vector<uint32_t>& GetVersionInformationWords();
    static void BuildVersions(std::vector<velorin::VLRef<QRVersion>>& versions);

private:
    int m_versionNumber;
    std::vector<int> m_alignmentPatternCenters;
    velorin::VLRef<ECBlocks> m_ecBlocks[4];
    int m_totalCodewords;
    bool m_micro;
};

}  // namespace qrcode
}  // namespace zxing
