/*
 * Reads the format information, version and codewords of a Micro QR symbol from its sampled module
 * matrix. ReadCodewords drives the rest: it needs the format for the mask and the version for the
 * layout, unmasks the matrix in place, then walks the modules in a zigzag and packs them into
 * bytes. Format and version are cached in the base class once found, and Remask relies on that
 * cached format.
 */
#include "matrix/MicroQRBitMatrixParser.h"

namespace zxing {
namespace qrcode {

using velorin::VLRef;

VLRef<MicroQRBitMatrixParser> MicroQRBitMatrixParser::Create(const VLRef<BitMatrix>& bitMatrix) {
    if (!bitMatrix) return VLRef<MicroQRBitMatrixParser>();
    // Only the height is tested here; a matrix that is not square is refused later, by
    // ReadFormatInformation.
    const size_t height = bitMatrix->GetHeight();
    if (height < 11 || (height & 1) == 0) return VLRef<MicroQRBitMatrixParser>();
    return VLRef<MicroQRBitMatrixParser>(new MicroQRBitMatrixParser(bitMatrix));
}

MicroQRBitMatrixParser::MicroQRBitMatrixParser(const VLRef<BitMatrix>& bitMatrix)
    : BitMatrixParser(bitMatrix, false, false) {}

MicroQRBitMatrixParser::~MicroQRBitMatrixParser() {}

VLRef<FormatInformation> MicroQRBitMatrixParser::ReadFormatInformation() {
    if (m_parsedFormatInfo) return m_parsedFormatInfo;
    // Row 8 and column 8 must exist in both readings.
    if (!IsSquare()) return VLRef<FormatInformation>();
    // Collects 8 + 7 = 15 bits. The corner (8, 8) belongs to the first loop, so the second starts
    // at 7 to avoid reading it twice.
    uint32_t word = 0;
    for (size_t i = 1; i <= 8; ++i) word = CopyBit(i, 8, word);
    for (size_t j = 7; j >= 1; --j) word = CopyBit(8, j, word);
    m_parsedFormatInfo = FormatInformation::DecodeMicroFormatInformation(word);
    return m_parsedFormatInfo;
}

QRVersion* MicroQRBitMatrixParser::ReadVersion() {
    if (m_parsedVersion) return m_parsedVersion;
    // Heights 11, 13, 15 and 17 give 1 to 4, and anything larger is refused. Create guarantees at
    // least 11, so the unsigned subtraction cannot wrap.
    const int n = static_cast<int>((m_bitMatrix->GetHeight() - 9) >> 1);
    if (n > 4) return nullptr;
    m_parsedVersion = QRVersion::GetVersionForNumber(n, true, false);
    return m_parsedVersion;
}

// The index equals the number of full data codewords before the short one: M3 at level M has 8 * 8
// + 4 = 68 data bits, otherwise 10 * 8 + 4 = 84.
int MicroQRBitMatrixParser::HalfCodewordIndex(int versionNumber, const ErrorCorrectionLevel& level) {
    if (versionNumber == -1) return 2;
    if (versionNumber == -3) return level.GetName() == "M" ? 8 : 10;
    return -1;
}

ByteArrayRef MicroQRBitMatrixParser::ReadCodewords() {
    VLRef<FormatInformation> format = ReadFormatInformation();
    QRVersion* version = format ? ReadVersion() : nullptr;
    VLRef<BitMatrix> functionPattern = version ? UnmaskForCodewords(*format, *version) : VLRef<BitMatrix>();
    if (!functionPattern) return ByteArrayRef();
    const BitMatrix& bits = *m_bitMatrix;
    const size_t D = bits.GetWidth();
    const int halfIndex = HalfCodewordIndex(version->GetVersionNumber(), format->GetErrorCorrectionLevel());
    const BitMatrix& fp = *functionPattern;

    const int total = version->GetTotalCodewords();
    ByteArrayRef result = NewByteArrayOf(static_cast<size_t>(total));
    unsigned char* out = result->Data();
    int stored = 0;
    uint32_t current = 0;
    int bitsRead = 0;
    bool readingUp = true;
    // D is odd, so the column pairs run from (D-1, D-2) down to (2, 1). Column 0 is never visited
    // and x ends at 0 without wrapping.
    for (size_t x = D - 1; x >= 2; x -= 2) {
        for (size_t count = 0; count < D; ++count) {
            const size_t y = readingUp ? D - 1 - count : count;
            for (size_t col = 0; col < 2; ++col) {
                if (fp.Get(x - col, y)) continue;
                current = (current << 1) | (bits.Get(x - col, y) ? 1u : 0u);
                if (++bitsRead < 8) continue;
                // Keeps the write below inside the array: one codeword more than the version holds
                // fails the whole read.
                if (stored >= total) return ByteArrayRef();
                // The 4-bit codeword is the high half of a byte for the error correction and the
                // bit stream alike.
                out[stored] = static_cast<unsigned char>(stored == halfIndex ? (current & 0xF) << 4 : current);
                ++stored;
                current = 0;
                // Starting the count at 4 completes the short codeword after 4 modules. In M1
                // (index 2), modules 1011 are stored as 0xB0.
                bitsRead = stored == halfIndex ? 4 : 0;
            }
        }
        readingUp = !readingUp;
    }
    if (stored != total) return ByteArrayRef();
    return result;
}

// The mask is an XOR, so applying it again restores the sampled modules. Without format
// information ReadCodewords cannot have unmasked anything, so there is nothing to undo.
bool MicroQRBitMatrixParser::Remask() {
    if (!m_parsedFormatInfo) return true;
    DataMask* mask = DataMask::ForReference(m_parsedFormatInfo->GetDataMask());
    if (!mask) return false;
    return mask->UnmaskBitMatrix(*m_bitMatrix, m_bitMatrix->GetWidth());
}

}  // namespace qrcode
}  // namespace zxing
