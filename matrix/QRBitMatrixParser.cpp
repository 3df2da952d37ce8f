/*
 * Turns a sampled module grid into codewords and then into Reed-Solomon blocks. ReadCodewords
 * pulls in the format and the version, which are cached once read, and unmasks the shared matrix
 * in place before walking it. Because the grid itself changes, a second reading needs a fixed
 * order: Remask while the format is still cached, SetMirror to drop the cached values, both reads
 * through swapped coordinates, and Mirror last. DataBlock::GetDataBlocks then undoes the
 * interleaving of the codewords that were read.
 */
#include "matrix/QRBitMatrixParser.h"

namespace zxing {
namespace qrcode {

using velorin::VLRef;

VLRef<BitMatrixParser> BitMatrixParser::Create(const VLRef<BitMatrix>& bitMatrix, bool model1,
                                               bool ignoreVersionInformation) {
    if (!bitMatrix) return VLRef<BitMatrixParser>();
    const size_t height = bitMatrix->GetHeight();
    // A symbol side is 17 + 4 × version, so 21, 25 and 29 pass while 23 (23 & 3 = 3) does not. The
    // width is not tested here; the readers check for a square grid themselves.
    if (height < 21 || (height & 3) != 1) return VLRef<BitMatrixParser>();
    return VLRef<BitMatrixParser>(new BitMatrixParser(bitMatrix, model1, ignoreVersionInformation));
}

BitMatrixParser::BitMatrixParser(const VLRef<BitMatrix>& bitMatrix, bool model1, bool ignoreVersionInformation)
    : m_bitMatrix(bitMatrix),
      m_parsedVersion(nullptr),
      m_mirror(false),
      m_ignoreVersionInformation(ignoreVersionInformation),
      m_model1(model1) {}

BitMatrixParser::~BitMatrixParser() {}

VLRef<FormatInformation> BitMatrixParser::ReadFormatInformation() {
    if (m_parsedFormatInfo) return m_parsedFormatInfo;
    // Both copies lie along row and column 8 up to the far edge: only a square grid holds them.
    if (!IsSquare()) return VLRef<FormatInformation>();
    uint32_t word1 = 0;
    // First copy, around the top left corner: 6 + 3 + 6 = 15 bits. Index 6 is skipped on both arms
    // because the timing patterns run there.
    for (size_t i = 0; i < 6; ++i) word1 = CopyBit(i, 8, word1);
    word1 = CopyBit(7, 8, word1);
    word1 = CopyBit(8, 8, word1);
    word1 = CopyBit(8, 7, word1);
    for (size_t j = 6; j-- > 0;) word1 = CopyBit(8, j, word1);
    const size_t D = m_bitMatrix->GetHeight();
    // Second copy, split between the other two finder patterns: 7 + 8 = 15 bits. With D = 21, j
    // runs from 20 down to 14 and i from 13 up to 20. Create() guarantees D >= 21, so the unsigned
    // j cannot wrap below zero.
    uint32_t word2 = 0;
    for (size_t j = D - 1; j >= D - 7; --j) word2 = CopyBit(8, j, word2);
    for (size_t i = D - 8; i < D; ++i) word2 = CopyBit(i, 8, word2);
    m_parsedFormatInfo = FormatInformation::DecodeFormatInformation(word1, word2, m_model1);
    if (m_parsedFormatInfo) return m_parsedFormatInfo;
    // A grid tried as Model 1 may turn out to be Model 2. Clearing m_model1 switches ReadVersion()
    // and ReadCodewords() to the Model 2 rules, and the decoder picks the change up through
    // IsModel1().
    if (m_model1) {
        m_parsedFormatInfo = FormatInformation::DecodeFormatInformation(word1, word2, false);
        if (m_parsedFormatInfo) m_model1 = false;
    }
    return m_parsedFormatInfo;
}

QRVersion* BitMatrixParser::ReadVersion() {
    if (m_parsedVersion) return m_parsedVersion;
    if (!IsSquare()) return nullptr;
    const size_t D = m_bitMatrix->GetHeight();
    // The side gives the version directly: D = 45 yields 28 >> 2 = 7. Symbols below version 7
    // carry no version information, so there the size alone decides.
    const int provisional = static_cast<int>((D - 17) >> 2);
    if (provisional < 7 || m_ignoreVersionInformation) {
        m_parsedVersion = QRVersion::GetVersionForNumber(provisional, false, m_model1);
        return m_parsedVersion;
    }
    if (m_model1) {
        // Model 1 takes its version from the size alone, and sizes above version 14 are refused.
        m_parsedVersion = provisional <= 14 ? QRVersion::GetVersionForNumber(provisional, false, true) : nullptr;
        return m_parsedVersion;
    }
    // Version block at the top right, 6 rows of 3 modules = 18 bits; for D = 45 these are columns
    // 36 to 34. A decoded version counts only if its dimension equals D, so a misread block cannot
    // impose a wrong size.
    uint32_t bits = 0;
    for (size_t j = 6; j-- > 0;)
        for (size_t i = D - 9; i >= D - 11; --i) bits = CopyBit(i, j, bits);
    QRVersion* version = QRVersion::DecodeVersionInformation(bits);
    if (version && static_cast<size_t>(version->GetDimensionForVersion()) == D) {
        m_parsedVersion = version;
        return version;
    }
    // Second copy at the bottom left, with rows and columns exchanged, used when the first does
    // not decode or does not fit.
    bits = 0;
    for (size_t i = 6; i-- > 0;)
        for (size_t j = D - 9; j >= D - 11; --j) bits = CopyBit(i, j, bits);
    version = QRVersion::DecodeVersionInformation(bits);
    if (version && static_cast<size_t>(version->GetDimensionForVersion()) == D) {
        m_parsedVersion = version;
        return version;
    }
    return nullptr;
}

VLRef<BitMatrix> BitMatrixParser::UnmaskForCodewords(const FormatInformation& format, const QRVersion& version) {
    BitMatrix& bits = *m_bitMatrix;
    const size_t D = bits.GetWidth();
    // Tested before unmasking, so a size mismatch leaves the grid as it was.
    if (static_cast<size_t>(version.GetDimensionForVersion()) != D || bits.GetHeight() != D) return VLRef<BitMatrix>();
    DataMask* mask = DataMask::ForReference(format.GetDataMask());
    if (!mask || !mask->UnmaskBitMatrix(bits, D)) return VLRef<BitMatrix>();
    return version.BuildFunctionPattern();
}

ByteArrayRef BitMatrixParser::ReadCodewords() {
    VLRef<FormatInformation> format = ReadFormatInformation();
    // The format comes first because reading it can clear m_model1, which decides which version
    // ReadVersion() looks up.
    QRVersion* version = format ? ReadVersion() : nullptr;
    VLRef<BitMatrix> functionPattern = version ? UnmaskForCodewords(*format, *version) : VLRef<BitMatrix>();
    if (!functionPattern) return ByteArrayRef();
    const BitMatrix& bits = *m_bitMatrix;
    const size_t D = bits.GetWidth();
    const BitMatrix& fp = *functionPattern;

    const int total = version->GetTotalCodewords();
    ByteArrayRef result = NewByteArrayOf(static_cast<size_t>(total));
    unsigned char* out = result->Data();
    int resultOffset = 0;
    uint32_t currentByte = 0;
    int bitsRead = 0;
    bool overflow = false;
    // Skips function modules and packs the rest high bit first. Leftover bits that do not fill a
    // byte are never stored: version 2 has 359 data modules, giving 44 codewords and 7 spare bits.
    // The range test keeps surplus codewords from being written past the buffer.
    auto take = [&](size_t x, size_t y) {
        if (fp.Get(x, y)) return;
        currentByte = (currentByte << 1) | (bits.Get(x, y) ? 1u : 0u);
        if (++bitsRead == 8) {
            if (resultOffset < total)
                out[resultOffset] = static_cast<unsigned char>(currentByte);
            else
                overflow = true;
            ++resultOffset;
            bitsRead = 0;
            currentByte = 0;
        }
    };

    if (!m_model1) {
        bool readingUp = true;
        // Column pairs run from right to left, alternately up and down. For D = 21, x goes 20, 18,
        // ... 8, then 6 becomes 5, then 3 and 1. The next subtraction wraps the unsigned x to a
        // huge value, and x < D ends the loop.
        for (size_t x = D - 1; x > 0 && x < D; x -= 2) {
            if (x == 6) --x;  // the vertical timing column
            for (size_t count = 0; count < D; ++count) {
                const size_t y = readingUp ? D - 1 - count : count;
                for (size_t col = 0; col < 2; ++col) take(x - col, y);
            }
            readingUp = !readingUp;
        }
    } else {
        // The first codeword holds only 4 bits.
        bitsRead = 4;
        int x = static_cast<int>(D) - 1;
        int width = 2;
        // Each strip is read from the bottom up. For D = 21 the strips start at x = 20 and 18
        // (width 2), 16 and 12 (width 4), then 8, 5, 3 and 1 (width 2); x = 6 moves to 5 to pass
        // the timing column.
        for (int group = 0; x >= 0; ++group) {
            if (x == 6) x = 5;
            if (group == 2) width = 4;
            if (x == 8) width = 2;
            for (int y = static_cast<int>(D) - 1; y >= 0; --y)
                for (int k = 0; k < width && x - k >= 0; ++k)
                    take(static_cast<size_t>(x - k), static_cast<size_t>(y));
            x -= width;
        }
    }
    // The count must match the version exactly, as GetDataBlocks() relies on a full set of
    // codewords.
    if (overflow || resultOffset != total) return ByteArrayRef();
    return result;
}

// A QR mask inverts the modules it covers, so applying it twice restores them. Call this before
// SetMirror(), which forgets the format that names the mask.
bool BitMatrixParser::Remask() {
    if (!m_parsedFormatInfo) return true;
    DataMask* mask = DataMask::ForReference(m_parsedFormatInfo->GetDataMask());
    if (!mask) return false;
    return mask->UnmaskBitMatrix(*m_bitMatrix, m_bitMatrix->GetHeight());
}

// Cached values belong to the old orientation, so they are dropped with the change of flag. From
// here on CopyBit() swaps its coordinates.
void BitMatrixParser::SetMirror(bool mirror) {
    m_parsedVersion = nullptr;
    m_parsedFormatInfo.Reset();
    m_mirror = mirror;
}

void BitMatrixParser::Mirror() {
    // Transposing a non-square grid would index past its width.
    if (!IsSquare()) return;
    BitMatrix& bits = *m_bitMatrix;
    const size_t width = bits.GetWidth(), height = bits.GetHeight();
    // Visits one side of the diagonal so that each pair is met once; a full scan would swap
    // everything back. Flipping both modules of an unequal pair exchanges them.
    for (size_t x = 0; x < width; ++x)
        for (size_t y = x + 1; y < height; ++y)
            if (bits.Get(x, y) != bits.Get(y, x)) {
                bits.Flip(y, x);
                bits.Flip(x, y);
            }
}

DataBlock::~DataBlock() {}

// Deals the interleaved codewords back to their blocks, data first and check codewords after.
// Version 5 at level Q serves as the example below: two blocks of 15 data codewords and two of 16,
// each with 18 check codewords, 134 in all.
std::vector<VLRef<DataBlock>> DataBlock::GetDataBlocks(const ByteArrayRef& rawCodewords, const QRVersion* version,
                                                       const ErrorCorrectionLevel& ecLevel) {
    std::vector<VLRef<DataBlock>> result;
    if (!rawCodewords || !version) return result;
    const ECBlocks* ecBlocks = version->GetECBlocksForLevel(ecLevel);
    if (!ecBlocks) return result;
    const int ecPerBlock = ecBlocks->GetECCodewordsPerBlock();
    std::vector<int> sizes;
    for (const VLRef<ECB>& ecb : ecBlocks->GetECBlocks()) {
        for (int i = 0; i < ecb->GetCount(); ++i) {
            const int data = ecb->GetDataCodewords();
            result.emplace_back(new DataBlock(data, NewByteArrayOf(static_cast<size_t>(ecPerBlock + data))));
            sizes.push_back(ecPerBlock + data);
        }
    }
    const int numBlocks = static_cast<int>(result.size());
    if (numBlocks == 0) return result;
    int rawLength = rawCodewords->Length();
    // A Model 1 level may leave codewords of the symbol unused after its blocks.
    if (version->IsModel1()) {
        const int used = ecBlocks->GetTotalCodewords();
        if (used > rawLength) return {};
        rawLength = used;
    }
    const unsigned char* raw = rawCodewords->Data();
    const int shortSize = sizes[0];
    // Shorter blocks must come first, and later ones may be exactly one codeword longer. Sizes 33,
    // 33, 34, 34 give longerFrom = 2; if all are equal it stays at numBlocks.
    int longerFrom = numBlocks;
    while (longerFrom > 0) {
        const int size = sizes[static_cast<size_t>(longerFrom - 1)];
        if (size == shortSize) break;
        if (size != shortSize + 1) return {};
        --longerFrom;
    }
    const int shortData = shortSize - ecPerBlock;
    if (shortData < 0) return {};
    int offset = 0;
    // One codeword per block in turn: raw[0] to raw[3] become the first byte of blocks 0 to 3, and
    // 15 rounds use 60 codewords.
    for (int i = 0; i < shortData; ++i)
        for (int j = 0; j < numBlocks; ++j) {
            if (offset >= rawLength) return {};
            (*result[static_cast<size_t>(j)]->m_codewords)[static_cast<size_t>(i)] = raw[offset++];
        }
    // The extra data codeword of the longer blocks: raw[60] and raw[61] go to index 15 of blocks 2
    // and 3.
    for (int j = longerFrom; j < numBlocks; ++j) {
        if (offset >= rawLength) return {};
        (*result[static_cast<size_t>(j)]->m_codewords)[static_cast<size_t>(shortData)] = raw[offset++];
    }
    // Check codewords sit one place later in the longer blocks. At i = 15, blocks 0 and 1 fill
    // index 15 while blocks 2 and 3 fill index 16; 18 rounds of 4 bring offset to 134.
    for (int i = shortData; i < shortSize; ++i)
        for (int j = 0; j < numBlocks; ++j) {
            const int position = j < longerFrom ? i : i + 1;
            if (offset >= rawLength || position >= sizes[static_cast<size_t>(j)]) return {};
            (*result[static_cast<size_t>(j)]->m_codewords)[static_cast<size_t>(position)] = raw[offset++];
        }
    if (offset != rawLength) return {};
    return result;
}

}  // namespace qrcode
}  // namespace zxing
