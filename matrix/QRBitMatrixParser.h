// Reads the format information, version and codewords of a sampled QR Model 1 or Model 2 grid,
// and cuts the codewords into the Reed-Solomon blocks of the version and level.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/QRVersion.h"

namespace zxing {
namespace qrcode {

class BitMatrixParser : public velorin::VLObjectBase {
public:
    // Null when the height is below 21 or not 1 modulo 4.
    static velorin::VLRef<BitMatrixParser> Create(const velorin::VLRef<BitMatrix>& bitMatrix, bool model1,
                                                  bool ignoreVersionInformation);
    ~BitMatrixParser() override;

    velorin::VLRef<FormatInformation> ReadFormatInformation();
    QRVersion* ReadVersion();
    // Unmasks the matrix and collects the codewords in placement order; null on failure.
    ByteArrayRef ReadCodewords();
    // Masks the matrix again (nothing to do before the format is known).
    bool Remask();
    void SetMirror(bool mirror);
    // Transposes the matrix in place.
    void Mirror();
    bool IsModel1() const { return m_model1; }
    void SetModel1(bool model1) { m_model1 = model1; }
    bool IsMirror() const { return m_mirror; }

protected:
    BitMatrixParser(const velorin::VLRef<BitMatrix>& bitMatrix, bool model1, bool ignoreVersionInformation);
    uint32_t CopyBit(size_t i, size_t j, uint32_t word) const {
        const bool bit = m_mirror ? m_bitMatrix->Get(j, i) : m_bitMatrix->Get(i, j);
        return (word << 1) | (bit ? 1u : 0u);
    }
    bool IsSquare() const { return m_bitMatrix->GetWidth() == m_bitMatrix->GetHeight(); }
    // Unmasks the matrix and answers the version's function pattern; null when the matrix is not
    // the version's size or the mask is unknown.
    velorin::VLRef<BitMatrix> UnmaskForCodewords(const FormatInformation& format, const QRVersion& version);

    velorin::VLRef<BitMatrix> m_bitMatrix;
    QRVersion* m_parsedVersion;
    velorin::VLRef<FormatInformation> m_parsedFormatInfo;
    bool m_mirror;
    bool m_ignoreVersionInformation;
    bool m_model1;
};

class DataBlock : public velorin::VLObjectBase {
public:
    DataBlock(int numDataCodewords, const ByteArrayRef& codewords)
        : m_numDataCodewords(numDataCodewords), m_codewords(codewords) {}
    ~DataBlock() override;

    // Empty when the codewords do not fill the blocks exactly.
    static std::vector<velorin::VLRef<DataBlock>> GetDataBlocks(const ByteArrayRef& rawCodewords,
                                                                const QRVersion* version,
                                                                const ErrorCorrectionLevel& ecLevel);
    int GetNumDataCodewords() const { return m_numDataCodewords; }
    const ByteArrayRef& GetCodewords() const { return m_codewords; }

private:
    int m_numDataCodewords;
    ByteArrayRef m_codewords;
};

}  // namespace qrcode
}  // namespace zxing
