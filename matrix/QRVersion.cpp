/*
 * Holds the fixed tables of QR symbols and turns raw format and version words into shared records.
 * The format, mask and version tables are filled once during static initialisation and read
 * afterwards. A format word is matched against 32 codes, giving an error-correction level and a
 * mask reference; the level's ordinal then selects a block layout of a QRVersion, and the
 * reference selects a DataMask. Versions are found by number, by grid dimension or by nearest
 * version word, and stay owned by one static list.
 */
#include "matrix/QRVersion.h"

#include <climits>

namespace zxing {
namespace qrcode {

using velorin::VLRef;

// The first number is the ordinal that indexes the block layouts of a QRVersion, the second the
// 2-bit format code. The two orders differ: L has ordinal 0 but code 1, M ordinal 1 but code 0.
const ErrorCorrectionLevel ErrorCorrectionLevel::L(0, 1, "L");
const ErrorCorrectionLevel ErrorCorrectionLevel::M(1, 0, "M");
const ErrorCorrectionLevel ErrorCorrectionLevel::Q(2, 3, "Q");
const ErrorCorrectionLevel ErrorCorrectionLevel::H(3, 2, "H");

const ErrorCorrectionLevel& ErrorCorrectionLevel::ForBits(int bits) {
    switch (bits) {
        case 0: return M;
        case 2: return H;
        case 3: return Q;
        default: return L;
    }
}

namespace {

// BCH code of the data bits: data << (degree of generator) | remainder.
uint32_t BchCode(uint32_t data, uint32_t generator, int generatorDegree) {
    // Long division over GF(2): each set bit from the top down to the generator's degree is
    // cancelled by XORing in the shifted generator, which leaves the remainder below that degree.
    // For version 7, 0x7000 ^ (0x1F25 << 2) = 0x0C94, so the word is 0x7C94.
    uint32_t value = data << generatorDegree;
    for (int bit = 31; bit >= generatorDegree; --bit)
        if (value & (1u << bit)) value ^= generator << (bit - generatorDegree);
    return (data << generatorDegree) | value;
}

// Maps the five data bits d to the 15-bit word as it stands in the symbol, XOR mask included, so
// the index of a match is the data. For d = 1 the code is 0x537 and the Model 2 entry 0x537 ^
// 0x5412 = 0x5125.
struct FormatTables {
    uint32_t model2[32];
    uint32_t model1[32];
    uint32_t micro[32];
    FormatTables() {
        for (uint32_t d = 0; d < 32; ++d) {
            const uint32_t code = BchCode(d, 0x537, 10);
            model2[d] = code ^ 0x5412;
            model1[d] = code ^ 0x2825;
            micro[d] = code ^ 0x4445;
        }
    }
};

const FormatTables g_formatTables;

const int kBitsSetInHalfByte[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Best entry of a table for one or two words: exact match first, else the nearest within 3.
int FindFormatEntry(const uint32_t* table, uint32_t word1, uint32_t word2) {
    // Two codes of this BCH code differ in at least 7 bits, so a single word with up to 3 wrong
    // bits has just one entry in reach. That is why the limit below is 3.
    int bestDistance = INT_MAX, best = -1;
    for (int d = 0; d < 32; ++d) {
        const uint32_t target = table[d];
        // An exact match of either copy wins at once, even over an earlier entry that was already
        // close.
        if (target == word1 || target == word2) return d;
        int distance = FormatInformation::NumBitsDiffering(word1, target);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = d;
        }
        // Equal copies would only repeat the same distance. The Micro caller passes its single
        // word twice and relies on this.
        if (word1 != word2) {
            distance = FormatInformation::NumBitsDiffering(word2, target);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = d;
            }
        }
    }
    return bestDistance <= 3 ? best : -1;
}

}  // namespace

FormatInformation::FormatInformation(int d, bool micro) : m_ecLevel(ErrorCorrectionLevel::L), m_dataMask(0), m_micro(micro) {
    // Bits 4 and 3 hold the level, bits 2 to 0 the mask: d = 13 (01 101) gives code 1, level L,
    // and mask 5.
    if (!micro) {
        m_ecLevel = ErrorCorrectionLevel::ForBits((d >> 3) & 3);
        m_dataMask = static_cast<uint8_t>(d & 7);
        return;
    }
    // Bits 4 to 2 are the symbol number, bits 1 and 0 pick one of the four masks Micro symbols
    // use. d = 22 (101 10) gives s = 5, level L, and mask 6.
    const int s = (d >> 2) & 7;
    static const uint8_t kMicroMasks[4] = {1, 4, 6, 7};
    m_dataMask = kMicroMasks[d & 3];
    // The bits field of these levels carries the symbol number, not a 2-bit code. The ordinal must
    // name a slot that the Micro version fills: "N" takes slot 0, where M1 keeps its only layout,
    // and 7 takes the Q slot, which M4 alone has.
    if (s == 0)
        m_ecLevel = ErrorCorrectionLevel(0, s, "N");
    else if (s == 7)
        m_ecLevel = ErrorCorrectionLevel(2, s, "Q");
    else if (s & 1)
        m_ecLevel = ErrorCorrectionLevel(0, s, "L");
    else
        m_ecLevel = ErrorCorrectionLevel(1, s, "M");
}

FormatInformation::~FormatInformation() {}

int FormatInformation::NumBitsDiffering(uint32_t a, uint32_t b) {
    uint32_t x = a ^ b;
    int count = 0;
    for (int i = 0; i < 8; ++i, x >>= 4) count += kBitsSetInHalfByte[x & 0xF];
    return count;
}

VLRef<FormatInformation> FormatInformation::DecodeFormatInformation(uint32_t word1, uint32_t word2, bool model1) {
    const uint32_t* table = model1 ? g_formatTables.model1 : g_formatTables.model2;
    // XORing the mask onto a word written without it gives the form the table holds: a bare 0x0537
    // becomes 0x5125, the Model 2 entry for d = 1. This second look-up runs only when the first
    // fails.
    const uint32_t mask = model1 ? 0x2825u : 0x5412u;
    int d = FindFormatEntry(table, word1, word2);
    // Symbols whose format information was written without the mask.
    if (d < 0) d = FindFormatEntry(table, word1 ^ mask, word2 ^ mask);
    if (d < 0) return VLRef<FormatInformation>();
    return VLRef<FormatInformation>(new FormatInformation(d, false));
}

VLRef<FormatInformation> FormatInformation::DecodeMicroFormatInformation(uint32_t word) {
    int d = FindFormatEntry(g_formatTables.micro, word, word);
    if (d < 0) d = FindFormatEntry(g_formatTables.micro, word ^ 0x4445u, word ^ 0x4445u);
    if (d < 0) return VLRef<FormatInformation>();
    return VLRef<FormatInformation>(new FormatInformation(d, true));
}

DataMask::~DataMask() {}

namespace {

// A mask's position in the list is its reference, so the order of these lines must not change.
struct MaskList {
    std::vector<VLRef<DataMask>> masks;
    MaskList() {
        masks.emplace_back(new DataMask000());
        masks.emplace_back(new DataMask001());
        masks.emplace_back(new DataMask010());
        masks.emplace_back(new DataMask011());
        masks.emplace_back(new DataMask100());
        masks.emplace_back(new DataMask101());
        masks.emplace_back(new DataMask110());
        masks.emplace_back(new DataMask111());
    }
};

const MaskList g_masks;

}  // namespace

DataMask* DataMask::ForReference(int reference) {
    if (reference < 0 || reference > 7) return nullptr;
    return g_masks.masks[static_cast<size_t>(reference)].Get();
}

// IsMasked takes the row first, Flip the column first. Function-pattern modules inside the square
// are flipped as well; applying the same mask a second time restores the grid.
bool DataMask::UnmaskBitMatrix(BitMatrix& bits, size_t dimension) const {
    if (dimension > bits.GetWidth() || dimension > bits.GetHeight()) return false;
    for (size_t i = 0; i < dimension; ++i)
        for (size_t j = 0; j < dimension; ++j)
            if (IsMasked(i, j)) bits.Flip(j, i);
    return true;
}

ECB::~ECB() {}

// first must not be null, because the counting methods dereference each entry. second is null for
// a layout with one group and is then left out.
ECBlocks::ECBlocks(int ecCodewordsPerBlock, ECB* first, ECB* second) : m_ecCodewordsPerBlock(ecCodewordsPerBlock) {
    m_ecBlocks.emplace_back(first);
    if (second) m_ecBlocks.emplace_back(second);
}

ECBlocks::~ECBlocks() {}

int ECBlocks::GetNumBlocks() const {
    int total = 0;
    for (const VLRef<ECB>& ecb : m_ecBlocks) total += ecb->GetCount();
    return total;
}

int ECBlocks::GetTotalCodewords() const {
    int total = 0;
    for (const VLRef<ECB>& ecb : m_ecBlocks)
        total += ecb->GetCount() * (m_ecCodewordsPerBlock + ecb->GetDataCodewords());
    return total;
}

QRVersion::QRVersion(int versionNumber, const std::vector<int>& centers, ECBlocks* l, ECBlocks* m, ECBlocks* q,
                     ECBlocks* h, bool micro, int totalCodewords)
    : m_versionNumber(versionNumber),
      m_alignmentPatternCenters(centers),
      m_totalCodewords(totalCodewords),
      m_micro(micro) {
    m_ecBlocks[0] = l;
    m_ecBlocks[1] = m;
    m_ecBlocks[2] = q;
    m_ecBlocks[3] = h;
    // A total of 0 means that the blocks fill the symbol, so it is added up from level L. Model 1
    // passes its own total because blocks can leave codewords over: version 14 at L uses 3 x (40 +
    // 163) = 609 of 610.
    if (m_totalCodewords == 0 && l) m_totalCodewords = l->GetTotalCodewords();
}

QRVersion::~QRVersion() {}

// Micro numbers are negative, so -1 gives 11 and -4 gives 17. Numbers above 40 are Model 1 sizes
// offset by 40, and 17 + 4 x (v - 40) reduces to 4v - 143: 41 gives 21.
int QRVersion::GetDimensionForVersion() const {
    if (m_micro) return 9 - 2 * m_versionNumber;
    if (m_versionNumber <= 40) return 17 + 4 * m_versionNumber;
    return 4 * m_versionNumber - 143;
}

ECBlocks* QRVersion::GetECBlocksForLevel(const ErrorCorrectionLevel& level) const {
    const int ordinal = level.GetOrdinal();
    if (ordinal < 0 || ordinal > 3) return nullptr;
    return m_ecBlocks[ordinal].Get();
}

// A set module marks a place that carries no codeword bits. If SetRegion refuses a region, the
// result is null, not a partial pattern.
VLRef<BitMatrix> QRVersion::BuildFunctionPattern() const {
    const int D = GetDimensionForVersion();
    const size_t d = static_cast<size_t>(D);
    VLRef<BitMatrix> bits(new BitMatrix(d));
    if (!bits->SetRegion(0, 0, 9, 9)) return VLRef<BitMatrix>();
    if (m_micro) {
        if (!bits->SetRegion(0, 9, 1, d - 9) || !bits->SetRegion(9, 0, d - 9, 1)) return VLRef<BitMatrix>();
        return bits;
    }
    // The ninth row or column takes in the format information beside each of these finder
    // patterns.
    if (!bits->SetRegion(D - 8, 0, 8, 9) || !bits->SetRegion(0, D - 8, 9, 8)) return VLRef<BitMatrix>();
    const std::vector<int>& c = m_alignmentPatternCenters;
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // These three positions belong to the finder patterns. Centres 6, 22 and 38 leave 9 -
            // 3 = 6 alignment patterns; without centres the loops do not run.
            if ((i == 0 && (j == 0 || j == n - 1)) || (i == n - 1 && j == 0)) continue;
            if (!bits->SetRegion(c[j] - 2, c[i] - 2, 5, 5)) return VLRef<BitMatrix>();
        }
    }
    if (!bits->SetRegion(6, 9, 1, d - 17) || !bits->SetRegion(9, 6, d - 17, 1)) return VLRef<BitMatrix>();
    if (m_versionNumber >= 7 && m_versionNumber <= 40) {
        if (!bits->SetRegion(D - 11, 0, 3, 6) || !bits->SetRegion(0, D - 11, 6, 3)) return VLRef<BitMatrix>();
    } else if (m_versionNumber > 40) {
        // Model 1 extension patterns along the right and bottom edges.
        const int v = m_versionNumber - 40;
        for (int k = 0; k < v / 2; ++k) {
            // An odd v moves the first pattern on by 4 modules: v = 4 starts at 13 and 21, v = 3
            // at 17, and v = 1 has only the corner below.
            const int e = 13 + 4 * (v % 2) + 8 * k;
            if (!bits->SetRegion(e, D - 2, 4, 2) || !bits->SetRegion(D - 2, e, 2, 4)) return VLRef<BitMatrix>();
        }
        // For v = 1 this brings the reserved modules to 237 of 441. The other 204 hold 25 x 8 + 4
        // bits, which are the 26 codewords of the Model 1 table with its 4-bit first one.
        if (!bits->SetRegion(D - 2, D - 2, 2, 2)) return VLRef<BitMatrix>();
    }
    return bits;
}

namespace {

// Per level L, M, Q, H: EC codewords per block, then count x data codewords of one or two groups.
struct LevelRow {
    int ec, count1, data1, count2, data2;
};

// Row v - 1 belongs to version v. Blocks of a second group hold one data codeword more than those
// of the first.
const LevelRow kModel2Blocks[40][4] = {
    {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}},
    {{10, 1, 34, 0, 0}, {16, 1, 28, 0, 0}, {22, 1, 22, 0, 0}, {28, 1, 16, 0, 0}},
    {{15, 1, 55, 0, 0}, {26, 1, 44, 0, 0}, {18, 2, 17, 0, 0}, {22, 2, 13, 0, 0}},
    {{20, 1, 80, 0, 0}, {18, 2, 32, 0, 0}, {26, 2, 24, 0, 0}, {16, 4, 9, 0, 0}},
    {{26, 1, 108, 0, 0}, {24, 2, 43, 0, 0}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}},
    {{18, 2, 68, 0, 0}, {16, 4, 27, 0, 0}, {24, 4, 19, 0, 0}, {28, 4, 15, 0, 0}},
    {{20, 2, 78, 0, 0}, {18, 4, 31, 0, 0}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}},
    {{24, 2, 97, 0, 0}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}},
    {{30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}},
    {{18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}},
    {{20, 4, 81, 0, 0}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}},
    {{24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}},
    {{26, 4, 107, 0, 0}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}},
    {{30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}},
    {{22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}},
    {{24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}},
    {{28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}},
    {{30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}},
    {{28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}},
    {{28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}},
    {{28, 4, 116, 4, 117}, {26, 17, 42, 0, 0}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}},
    {{28, 2, 111, 7, 112}, {28, 17, 46, 0, 0}, {30, 7, 24, 16, 25}, {24, 34, 13, 0, 0}},
    {{30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}},
    {{30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}},
    {{26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}},
    {{28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}},
    {{30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}},
    {{30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}},
    {{30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}},
    {{30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}},
    {{30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}},
    {{30, 17, 115, 0, 0}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}},
    {{30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}},
    {{30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}},
    {{30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}},
    {{30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}},
    {{30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}},
    {{30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}},
    {{30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}},
    {{30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}},
};

// Second and following alignment-pattern centres (the first is always 6).
const int kAlignmentCenters[40][7] = {
    {0},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

// Model 1: the error-correction codewords of each level in total and count x data codewords;
// every block of a level carries the same share of the total. The symbol holds T codewords (the
// first of 4 bits); codewords a level leaves over stand after its blocks and are not read.
const LevelRow kModel1Blocks[14][4] = {
    {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}},
    {{10, 1, 36, 0, 0}, {16, 1, 30, 0, 0}, {22, 1, 24, 0, 0}, {30, 1, 16, 0, 0}},
    {{15, 1, 57, 0, 0}, {28, 1, 44, 0, 0}, {36, 1, 36, 0, 0}, {48, 1, 24, 0, 0}},
    {{20, 1, 80, 0, 0}, {40, 1, 60, 0, 0}, {50, 1, 50, 0, 0}, {66, 1, 34, 0, 0}},
    {{26, 1, 108, 0, 0}, {52, 1, 82, 0, 0}, {66, 1, 68, 0, 0}, {88, 2, 23, 0, 0}},
    {{34, 1, 136, 0, 0}, {64, 2, 53, 0, 0}, {84, 2, 43, 0, 0}, {112, 2, 29, 0, 0}},
    {{42, 1, 170, 0, 0}, {80, 2, 66, 0, 0}, {104, 2, 54, 0, 0}, {138, 3, 24, 0, 0}},
    {{48, 2, 104, 0, 0}, {96, 2, 80, 0, 0}, {128, 2, 64, 0, 0}, {168, 3, 29, 0, 0}},
    {{60, 2, 123, 0, 0}, {120, 2, 93, 0, 0}, {150, 3, 52, 0, 0}, {204, 3, 34, 0, 0}},
    {{68, 2, 145, 0, 0}, {136, 2, 111, 0, 0}, {174, 3, 61, 0, 0}, {232, 4, 31, 0, 0}},
    {{80, 2, 168, 0, 0}, {160, 4, 64, 0, 0}, {208, 4, 52, 0, 0}, {270, 5, 29, 0, 0}},
    {{92, 2, 192, 0, 0}, {184, 4, 73, 0, 0}, {232, 4, 61, 0, 0}, {310, 5, 33, 0, 0}},
    {{108, 3, 144, 0, 0}, {208, 4, 83, 0, 0}, {264, 4, 69, 0, 0}, {348, 6, 32, 0, 0}},
    {{120, 3, 163, 0, 0}, {240, 4, 92, 0, 0}, {300, 5, 62, 0, 0}, {396, 6, 35, 0, 0}},
};
const int kModel1Codewords[14] = {26, 46, 72, 100, 134, 170, 212, 256, 306, 358, 416, 476, 542, 610};

// With totalEc the row gives the correction codewords of the whole level, split evenly: 120 / 3 =
// 40 for Model 1 version 14 at L. The division must leave no remainder. A row without blocks gives
// null, meaning no such level.
ECBlocks* MakeBlocks(const LevelRow& row, bool totalEc) {
    if (row.count1 == 0) return nullptr;
    const int blocks = row.count1 + row.count2;
    const int ec = totalEc ? row.ec / blocks : row.ec;
    return new ECBlocks(ec, new ECB(row.count1, row.data1), row.count2 ? new ECB(row.count2, row.data2) : nullptr);
}

// Word i belongs to version i + 7; DecodeVersionInformation adds the 7 back.
struct VersionList {
    std::vector<VLRef<QRVersion>> versions;
    std::vector<uint32_t> versionWords;
    VersionList() {
        QRVersion::BuildVersions(versions);
        for (uint32_t v = 7; v <= 40; ++v) versionWords.push_back(BchCode(v, 0x1F25, 12));
    }
};

// A function-local static, so the list is complete on first use, even from another static
// initialiser. BuildVersions runs while it is being constructed and must not call anything that
// comes back here.
const VersionList& Versions() {
    static const VersionList list;
    return list;
}

// Built at load like the other tables.
const VersionList& g_versionsAtLoad = Versions();

}  // namespace

// GetVersionForNumber computes its index from this order: 4 Micro, 40 Model 2, then 14 Model 1
// records.
void QRVersion::BuildVersions(std::vector<VLRef<QRVersion>>& versions) {
    versions.clear();
    const std::vector<int> none;
    // Micro QR M1..M4, one block each: (EC codewords, data codewords).
    versions.emplace_back(new QRVersion(-1, none, new ECBlocks(2, new ECB(1, 3)), nullptr, nullptr, nullptr, true));
    versions.emplace_back(new QRVersion(-2, none, new ECBlocks(5, new ECB(1, 5)), new ECBlocks(6, new ECB(1, 4)),
                                        nullptr, nullptr, true));
    versions.emplace_back(new QRVersion(-3, none, new ECBlocks(6, new ECB(1, 11)), new ECBlocks(8, new ECB(1, 9)),
                                        nullptr, nullptr, true));
    versions.emplace_back(new QRVersion(-4, none, new ECBlocks(8, new ECB(1, 16)), new ECBlocks(10, new ECB(1, 14)),
                                        new ECBlocks(14, new ECB(1, 10)), nullptr, true));
    for (int v = 1; v <= 40; ++v) {
        std::vector<int> centers;
        // A zero ends the row, so version 1 gets no centres. Version 40 fills all seven entries
        // and has no zero, hence the bound on k.
        for (int k = 0; k < 7 && kAlignmentCenters[v - 1][k] != 0; ++k) centers.push_back(kAlignmentCenters[v - 1][k]);
        const LevelRow* rows = kModel2Blocks[v - 1];
        versions.emplace_back(new QRVersion(v, centers, MakeBlocks(rows[0], false), MakeBlocks(rows[1], false),
                                            MakeBlocks(rows[2], false), MakeBlocks(rows[3], false), false));
    }
    for (int v = 1; v <= 14; ++v) {
        const LevelRow* rows = kModel1Blocks[v - 1];
        versions.emplace_back(new QRVersion(40 + v, none, MakeBlocks(rows[0], true), MakeBlocks(rows[1], true),
                                            MakeBlocks(rows[2], true), MakeBlocks(rows[3], true), false,
                                            kModel1Codewords[v - 1]));
    }
}

const std::vector<uint32_t>& QRVersion::GetVersionInformationWords() { return Versions().versionWords; }

// n counts from 1 within its kind, for Micro too. With model1, n = 2 reads index 4 + 40 + 2 - 1 =
// 45, the record numbered 42. The caller borrows the pointer.
QRVersion* QRVersion::GetVersionForNumber(int n, bool micro, bool model1) {
    if (n < 1 || (micro && n > 4) || (!micro && n > 40) || (model1 && n > 14)) return nullptr;
    const std::vector<VLRef<QRVersion>>& list = Versions().versions;
    if (micro) return list[static_cast<size_t>(n - 1)].Get();
    if (model1) return list[static_cast<size_t>(4 + 40 + n - 1)].Get();
    return list[static_cast<size_t>(4 + n - 1)].Get();
}

QRVersion* QRVersion::GetProvisionalVersionForDimension(int dimension) {
    // Valid sizes are 21 to 177 in steps of 4, so the bound of 180 lets nothing above 177 through.
    // Dimension 45 gives version 7, always as a Model 2 record.
    if (dimension % 4 != 1 || dimension < 21 || dimension > 180) return nullptr;
    return GetVersionForNumber((dimension - 17) / 4, false, false);
}

QRVersion* QRVersion::DecodeVersionInformation(uint32_t bits) {
    const std::vector<uint32_t>& words = Versions().versionWords;
    int bestDistance = INT_MAX, best = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == bits) return GetVersionForNumber(static_cast<int>(i) + 7, false, false);
        const int distance = FormatInformation::NumBitsDiffering(bits, words[i]);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i) + 7;
        }
    }
    // The version words differ from each other in at least 8 bits, so up to 3 wrong bits still
    // point to one version.
    return bestDistance <= 3 ? GetVersionForNumber(best, false, false) : nullptr;
}

}  // namespace qrcode
}  // namespace zxing
