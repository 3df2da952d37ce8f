/*
 * Decodes square symbols with odd sides of 9 to 49 modules, whose data bits are scattered by a
 * placement table, masked and, above level 1, convolutionally coded. Attempt gathers the bits in
 * stream order, removes the mask, finds the level from the header, runs the Viterbi decoder where
 * needed, then reads format, CRC, length and text. The CRC over the decoded text decides whether
 * an attempt counts, which lets Decode try a second orientation. Attempt must set the format and
 * length members before it calls DecodeData, which reads them.
 */
#include "matrix/DataMatrixEcc000To140Decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "matrix/CharacterSetText.h"
#include "matrix/ConvolutionalViterbiDecoder.h"

namespace zxing {
namespace datamatrix {

using velorin::VLRef;

namespace {

// The length matches the largest data region: 47 * 47 = 2209 bits take 277 bytes, so an index
// below byteCount stays inside the table.
const unsigned char kMaster[277] = {
    0x05, 0xFF, 0xC7, 0x31, 0x88, 0xA8, 0x83, 0x9C, 0x64, 0x87, 0x9F, 0x64, 0xB3, 0xE0, 0x4D, 0x9C, 0x80, 0x29, 0x3A,
    0x90, 0xB3, 0x8B, 0x9E, 0x90, 0x45, 0xBF, 0xF5, 0x68, 0x4B, 0x08, 0xCF, 0x44, 0xB8, 0xD4, 0x4C, 0x5B, 0xA0, 0xAB,
    0x72, 0x52, 0x1C, 0xE4, 0xD2, 0x74, 0xA4, 0xDA, 0x8A, 0x08, 0xFA, 0xA7, 0xC7, 0xDD, 0x00, 0x30, 0xA9, 0xE6, 0x64,
    0xAB, 0xD5, 0x8B, 0xED, 0x9C, 0x79, 0xF8, 0x08, 0xD1, 0x8B, 0xC6, 0x22, 0x64, 0x0B, 0x33, 0x43, 0xD0, 0x80, 0xD4,
    0x44, 0x95, 0x2E, 0x6F, 0x5E, 0x13, 0x8D, 0x47, 0x62, 0x06, 0xEB, 0x80, 0x82, 0xC9, 0x41, 0xD5, 0x73, 0x8A, 0x30,
    0x23, 0x24, 0xE3, 0x7F, 0xB2, 0xA8, 0x0B, 0xED, 0x38, 0x42, 0x4C, 0xD7, 0xB0, 0xCE, 0x98, 0xBD, 0xE1, 0xD5, 0xE4,
    0xC3, 0x1D, 0x15, 0x4A, 0xCF, 0xD1, 0x1F, 0x39, 0x26, 0x18, 0x93, 0xFC, 0x19, 0xB2, 0x2D, 0xAB, 0xF2, 0x6E, 0xA1,
    0x9F, 0xAF, 0xD0, 0x8A, 0x2B, 0xA0, 0x56, 0xB0, 0x41, 0x6D, 0x43, 0xA4, 0x63, 0xF3, 0xAA, 0x7D, 0xAF, 0x35, 0x57,
    0xC2, 0x94, 0x4A, 0x65, 0x0B, 0x41, 0xDE, 0xB8, 0xE2, 0x30, 0x12, 0x27, 0x9B, 0x66, 0x2B, 0x34, 0x5B, 0xB8, 0x99,
    0xE8, 0x28, 0x71, 0xD0, 0x95, 0x6B, 0x07, 0x4D, 0x3C, 0x7A, 0xB3, 0xE5, 0x29, 0xB3, 0xBA, 0x8C, 0xCC, 0x2D, 0xE0,
    0xC9, 0xC0, 0x22, 0xEC, 0x4C, 0xDE, 0xF8, 0x58, 0x07, 0xFC, 0x19, 0xF2, 0x64, 0xE2, 0xC3, 0xE2, 0xD8, 0xB9, 0xFD,
    0x67, 0xA0, 0xBC, 0xF5, 0x2E, 0xC9, 0x49, 0x75, 0x62, 0x82, 0x27, 0x10, 0xF4, 0x19, 0x6F, 0x49, 0xF7, 0xB3, 0x84,
    0x14, 0xEA, 0xEB, 0xE1, 0x2A, 0x31, 0xAB, 0x47, 0x7D, 0x08, 0x29, 0xAC, 0xBB, 0x72, 0xFA, 0xFA, 0x62, 0xB8, 0xC8,
    0xD3, 0x86, 0x89, 0x95, 0xFD, 0xDF, 0xCC, 0x9C, 0xAD, 0xF1, 0xD4, 0x6C, 0x64, 0x23, 0x24, 0x2A, 0x56, 0x1F, 0x36,
    0xEB, 0xB7, 0xD6, 0xFF, 0xDA, 0x57, 0xF4, 0x50, 0x79, 0x08, 0x00};

// Builds, for a data region of side c, the map from cell (row * c + column) to stream bit. Rows
// and columns come from ordering 0 to c - 1 by bit-reversed value: for c = 7, with 3 bits, the
// order S is 0, 4, 2, 6, 1, 5, 3, and rank is its inverse.
std::vector<uint16_t> BuildPlacement(int c) {
    int w = 0;
    while ((1 << w) <= c - 1) ++w;
    auto reversed = [w](int v) {
        int r = 0;
        for (int b = 0; b < w; ++b)
            if (v & (1 << b)) r |= 1 << (w - 1 - b);
        return r;
    };
    std::vector<int> S(static_cast<size_t>(c));
    for (int i = 0; i < c; ++i) S[static_cast<size_t>(i)] = i;
    std::stable_sort(S.begin(), S.end(), [&](int a, int b) { return reversed(a) < reversed(b); });
    std::vector<int> rank(static_cast<size_t>(c));
    for (int i = 0; i < c; ++i) rank[static_cast<size_t>(S[static_cast<size_t>(i)])] = i;
    std::vector<uint16_t> table(static_cast<size_t>(c * c));
    for (int q = 0; q < c; ++q)
        for (int s = 0; s < c; ++s) {
            const int r = c - 1 - S[static_cast<size_t>(s)];
            // The dividend can be negative and % keeps its sign, hence the added c. For c = 7, bit
            // 1 (q = 0, s = 1) has r = 2 and rank 0, so -6 becomes column 1. For a fixed s the row
            // is fixed and the columns all differ, so each cell gets exactly one bit.
            const int col = (((rank[static_cast<size_t>(q)] - 2 - 2 * r) % c) + c) % c;
            table[static_cast<size_t>(r * c + col)] = static_cast<uint16_t>(q * c + s);
        }
    // Bits 0..3 move to the corners: bottom-left, top-right, top-left, bottom-right.
    const int corners[4] = {(c - 1) * c, c - 1, 0, c * c - 1};
    // Swapping keeps the table a permutation, so the search finds its bit each time, and a bit
    // already in its corner is not moved by a later swap.
    for (int b = 0; b < 4; ++b) {
        const auto at = std::find(table.begin(), table.end(), static_cast<uint16_t>(b));
        std::iter_swap(at, table.begin() + corners[b]);
    }
    return table;
}

struct PlacementTables {
    std::array<std::vector<uint16_t>, 21> tables;
    PlacementTables() {
        for (int i = 0; i < 21; ++i) tables[static_cast<size_t>(i)] = BuildPlacement(7 + 2 * i);
    }
};

const PlacementTables& Tables() {
    static const PlacementTables tables;
    return tables;
}

// Built at load like the other decoders' tables.
const PlacementTables& g_tablesAtLoad = Tables();

const uint32_t kHeaders[4] = {0x38038, 0x381C7, 0x381FF, 0x38E3F};

// Bits taken by a last group of 1, 2 and more characters: the fewest that hold the base to that
// power. In base 11, two characters need 7 bits because 121 fits in 128, and a full group of six
// needs 21.
const int kLast11[] = {4, 7, 11, 14, 18};
const int kLast27[] = {5, 10, 15, 20};
const int kLast41[] = {6, 11, 17};
const int kLast37[] = {6, 11, 16};

// Reads n bits from bit position pos, least significant first; bits past the stream read 0.
uint32_t ReadLsbFirst(const ByteArrayRef& stream, int pos, int n) {
    uint32_t v = 0;
    const int total = stream->Length() * 8;
    for (int i = 0; i < n; ++i, ++pos)
        if (pos < total && (((*stream)[static_cast<size_t>(pos / 8)] >> (7 - pos % 8)) & 1)) v |= 1u << i;
    return v;
}

// Addresses bits as ReadLsbFirst does, but the first bit read is the most significant: bits 1, 1,
// 0 give 6 here and 3 there.
uint32_t ReadMsbFirst(const ByteArrayRef& stream, int pos, int n) {
    uint32_t v = 0;
    const int total = stream->Length() * 8;
    for (int i = 0; i < n; ++i, ++pos)
        v = (v << 1) | (pos < total ? (((*stream)[static_cast<size_t>(pos / 8)] >> (7 - pos % 8)) & 1u) : 0u);
    return v;
}

}  // namespace

DataMatrixEcc000To140Decoder::DataMatrixEcc000To140Decoder(int mode)
    : mode(mode), dataBits(0), byteCount(0), padBits(0), eccLevel(0), headerBits(0), format(0), crc(0),
      dataLength(0) {}

// n is the side of the whole symbol, border included: n = 9 has index 0 and a data region of side
// 7. Other sizes get an empty vector, which must not be indexed.
const std::vector<uint16_t>& DataMatrixEcc000To140Decoder::PlacementTable(int n) {
    static const std::vector<uint16_t> none;
    if (n < 9 || n > 49 || (n & 1) == 0) return none;
    return Tables().tables[static_cast<size_t>((n - 9) / 2)];
}

const unsigned char* DataMatrixEcc000To140Decoder::MasterRandomStream() { return kMaster; }

// A header not in the list counts as level 1, so no header is rejected here.
int DataMatrixEcc000To140Decoder::LevelForHeader(uint32_t header) {
    for (int i = 0; i < 4; ++i)
        if (kHeaders[i] == header) return i + 2;
    return 1;
}

// Runs over the format, a zero byte and the decoded characters, not over the packed bits. Bits
// enter lowest first, so the register ends up mirrored and is reversed to compare with a field
// read most significant bit first: 0x0001 becomes 0x8000.
uint16_t DataMatrixEcc000To140Decoder::Crc(int formatValue, const std::string& text) {
    uint32_t reg = 0;
    auto feed = [&reg](unsigned char byte) {
        for (int b = 0; b < 8; ++b) {
            const uint32_t bit = (byte >> b) & 1u;
            reg = bit != (reg & 1u) ? (reg >> 1) ^ 0x8408u : reg >> 1;
        }
    };
    feed(static_cast<unsigned char>(formatValue));
    feed(0);
    for (char ch : text) feed(static_cast<unsigned char>(ch));
    uint16_t reversed = 0;
    for (int b = 0; b < 16; ++b)
        if (reg & (1u << b)) reversed = static_cast<uint16_t>(reversed | (1u << (15 - b)));
    return reversed;
}

bool DataMatrixEcc000To140Decoder::BaseLayout(int f, int& base, int& groupChars, int& groupBits,
                                              const int*& lastBits, const char*& alphabet) {
    switch (f) {
        case 1: base = 11; groupChars = 6; groupBits = 21; lastBits = kLast11; alphabet = " 0123456789"; return true;
        case 2: base = 27; groupChars = 5; groupBits = 24; lastBits = kLast27; alphabet = " ABCDEFGHIJKLMNOPQRSTUVWXYZ"; return true;
        case 3:
            base = 41; groupChars = 4; groupBits = 22; lastBits = kLast41;
            alphabet = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/";
            return true;
        case 4:
            base = 37; groupChars = 4; groupBits = 21; lastBits = kLast37;
            alphabet = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            return true;
        default: return false;
    }
}

bool DataMatrixEcc000To140Decoder::DecodeData(const ByteArrayRef& stream, int start, std::string& text) const {
    text.clear();
    int base = 0, groupChars = 0, groupBits = 0;
    const int* lastBits = nullptr;
    const char* alphabet = nullptr;
    if (BaseLayout(format, base, groupChars, groupBits, lastBits, alphabet)) {
        // Eight characters in format 1 make one group of 21 bits and a rest of two in 7 bits. The
        // loop runs once past the full groups for the rest and stops early if there is none.
        const int groups = dataLength / groupChars, rest = dataLength % groupChars;
        const int restBits = rest > 0 ? lastBits[rest - 1] : 0;
        const int64_t needed = (static_cast<int64_t>(start) + static_cast<int64_t>(groups) * groupBits + restBits + 7) / 8;
        if (stream->Length() < needed) return false;
        text.reserve(dataLength);
        int pos = start;
        for (int g = 0; g <= groups; ++g) {
            const int chars = g < groups ? groupChars : rest;
            if (chars == 0) break;
            const int bits = g < groups ? groupBits : restBits;
            uint32_t value = ReadLsbFirst(stream, pos, bits);
            pos += bits;
            for (int i = 0; i < chars; ++i) {
                // The first character is the lowest digit: in format 1 the value 35 gives 35 % 11
                // = 2, which is '1', then 35 / 11 = 3, which is '2'.
                text.push_back(alphabet[value % static_cast<uint32_t>(base)]);
                value /= static_cast<uint32_t>(base);
            }
        }
        return true;
    }
    if (format != 5 && format != 6) return false;
    const int width = format == 5 ? 7 : 8;
    text.reserve(dataLength);
    for (int i = 0; i < dataLength; ++i) text.push_back(static_cast<char>(ReadLsbFirst(stream, start + i * width, width)));
    return true;
}

VLRef<DecoderResult> DataMatrixEcc000To140Decoder::Attempt(const BitMatrix& bits, bool mirrored) {
    const int n = static_cast<int>(bits.GetHeight());
    const int c = n - 2;
    const std::vector<uint16_t>& table = PlacementTable(n);
    dataBits = c * c;
    byteCount = (dataBits + 7) / 8;
    padBits = 8 * byteCount - dataBits;
    ByteArrayRef stream = NewByteArrayOf(static_cast<size_t>(byteCount));
    unsigned char* s = stream->Data();
    // The walk covers the cells of the upright data region; mirrored only changes which module is
    // fetched. With n = 9, cell (0, 0) is module (1, 1) as sampled and (7, 7) mirrored.
    for (int r = 0; r < c; ++r)
        for (int c0 = 0; c0 < c; ++c0) {
            // The data region is the symbol less its one-module border on every side.
            const size_t x = static_cast<size_t>(mirrored ? n - 2 - r : c0 + 1);
            const size_t y = static_cast<size_t>(mirrored ? n - 2 - c0 : r + 1);
            if (!bits.Get(x, y)) continue;
            const int p = table[static_cast<size_t>(r * c + c0)];
            s[p / 8] = static_cast<unsigned char>(s[p / 8] | (0x80 >> (p % 8)));
        }
    for (int i = 0; i < byteCount; ++i) s[i] ^= kMaster[i];
    // The mask may have set bits beyond the data. c is odd, so c * c leaves 1 modulo 8 and padBits
    // is 7 for every size: only the top bit of the last byte is data.
    s[byteCount - 1] = static_cast<unsigned char>(s[byteCount - 1] & (0xFF << padBits));

    eccLevel = LevelForHeader(ReadMsbFirst(stream, 0, 19));
    headerBits = eccLevel == 1 ? 7 : 19;
    ByteArrayRef decoded = stream;
    if (eccLevel > 1) {
        ConvolutionalViterbiDecoder viterbi;
        if (!viterbi.Setup(stream, eccLevel, headerBits)) return VLRef<DecoderResult>();
        decoded = viterbi.Decode();
    }
    const int fieldStart = eccLevel == 1 ? 7 : 0;
    // The 30 field bits are the format (5, stored less one), the CRC (16) and the length (9,
    // lowest bit first). At level 1 they follow the 7-bit header; the Viterbi output is read as
    // starting with them.
    format = static_cast<uint8_t>(ReadMsbFirst(decoded, fieldStart, 5) + 1);
    crc = static_cast<uint16_t>(ReadMsbFirst(decoded, fieldStart + 5, 16));
    dataLength = static_cast<uint16_t>(ReadLsbFirst(decoded, fieldStart + 21, 9));
    std::string text;
    if (!DecodeData(decoded, fieldStart + 30, text)) return VLRef<DecoderResult>();
    if (Crc(format, text) != crc) return VLRef<DecoderResult>();
    ByteArrayRef raw = NewByteArrayOf(text.size(), text.data());
    // The 8-bit format's bytes are ISO-8859-1.
    VLRef<DecoderResult> result(new DecoderResult(raw, common::ToUtf8(text, "ISO8859_1"), ByteSegmentList(),
                                                  std::string(1, static_cast<char>('0' + eccLevel - 1))));
    result->mirrored = mirrored;
    return result;
}

// Mode 2 tries just the mirrored reading, mode 4 tries it after the sampled one fails, and other
// modes read as sampled. The size check has to come before Attempt, which relies on a placement
// table that is not empty.
VLRef<DecoderResult> DataMatrixEcc000To140Decoder::Decode(const VLRef<BitMatrix>& bits) {
    if (!bits) return VLRef<DecoderResult>();
    const int n = static_cast<int>(bits->GetHeight());
    // Square symbols only: a wider or narrower grid would be read outside its rows.
    if (n - 9 < 0 || n - 9 > 40 || ((n - 9) & 1) || static_cast<int>(bits->GetWidth()) != n)
        return VLRef<DecoderResult>();
    VLRef<DecoderResult> result = Attempt(*bits, mode == 2);
    if (result || mode != 4) return result;
    return Attempt(*bits, true);
}

}  // namespace datamatrix
}  // namespace zxing
