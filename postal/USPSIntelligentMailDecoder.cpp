/*
 * Turns 65 four-state bars into the digits of an Intelligent Mail barcode. The ascenders and
 * descenders are spread over ten 13-bit characters, which the two tables map to codewords; the
 * codewords are the digits of one large mixed-base number. An 11-bit frame check, hidden in which
 * characters are complemented and in the first codeword, must match the one computed from that
 * number before it is split into tracking and routing digits. DecodeStates tries the given
 * orientation first and then the turned one.
 */
#include <array>
#include <cstdio>

#include "postal/FourStateFormatDecoders.h"

namespace velorin {
namespace qtx {
namespace {

// The 13-bit characters with n bits set: each character and its bit reversal side by side,
// palindromes from the end of the table.
template <size_t Size>
constexpr std::array<int32_t, Size> BuildNOf13Table(int n) {
    // Size must equal the count of n-bit patterns, 1287 for five of 13 and 78 for two, so that the
    // two fill positions meet without a hole. For n = 2 the first pair is 3 and its reversal 6144
    // at 0 and 1, while the first palindrome, 160, takes index 77.
    std::array<int32_t, Size> table{};
    size_t lower = 0, upper = Size - 1;
    for (int c = 0; c < 8192; ++c) {
        int bits = 0;
        for (int b = 0; b < 13; ++b) bits += (c >> b) & 1;
        if (bits != n) continue;
        int reverse = 0;
        for (int b = 0; b < 13; ++b)
            if ((c >> b) & 1) reverse |= 1 << (12 - b);
        if (reverse < c) continue;
        if (reverse == c) {
            table[upper--] = c;
        } else {
            table[lower++] = c;
            table[lower++] = reverse;
        }
    }
    return table;
}

constexpr std::array<int32_t, 1287> kFiveOf13 = BuildNOf13Table<1287>(5);
constexpr std::array<int32_t, 78> kTwoOf13 = BuildNOf13Table<78>(2);

// Per bar, left to right: the character (A = 0 .. J = 9) and bit of its descender, then of its
// ascender.
constexpr uint8_t kBarMap[65][4] = {
    {7, 2, 4, 3}, {1, 10, 0, 0}, {9, 12, 2, 8}, {5, 5, 6, 11}, {8, 9, 3, 1},
    {0, 1, 5, 12}, {2, 5, 1, 8}, {4, 4, 9, 11}, {6, 3, 8, 10}, {3, 9, 7, 6},
    {5, 11, 1, 4}, {8, 5, 2, 12}, {9, 10, 0, 2}, {7, 1, 6, 7}, {3, 6, 4, 9},
    {0, 3, 8, 6}, {6, 4, 2, 7}, {1, 1, 9, 9}, {7, 10, 5, 2}, {4, 0, 3, 8},
    {6, 2, 0, 4}, {8, 11, 1, 0}, {9, 8, 3, 12}, {2, 6, 7, 7}, {5, 1, 4, 10},
    {1, 12, 6, 9}, {7, 3, 8, 0}, {5, 8, 9, 7}, {4, 6, 2, 10}, {3, 4, 0, 5},
    {8, 4, 5, 7}, {7, 11, 1, 9}, {6, 0, 9, 6}, {0, 6, 4, 8}, {2, 1, 3, 2},
    {5, 9, 8, 12}, {4, 11, 6, 1}, {9, 5, 7, 4}, {3, 3, 1, 2}, {0, 7, 2, 0},
    {1, 3, 4, 1}, {6, 10, 3, 5}, {8, 7, 9, 4}, {2, 11, 5, 6}, {0, 8, 7, 12},
    {4, 2, 8, 1}, {5, 10, 3, 0}, {9, 3, 0, 9}, {6, 5, 2, 4}, {7, 8, 1, 7},
    {5, 0, 4, 5}, {2, 3, 0, 10}, {6, 12, 9, 2}, {3, 11, 1, 6}, {8, 8, 7, 9},
    {5, 4, 0, 11}, {1, 5, 2, 2}, {9, 1, 4, 12}, {8, 3, 6, 6}, {7, 0, 3, 7},
    {4, 7, 7, 5}, {0, 12, 1, 11}, {2, 9, 9, 0}, {6, 8, 5, 3}, {3, 10, 8, 2},
};

int CountBits13(int v) {
    int n = 0;
    for (int b = 0; b < 13; ++b) n += (v >> b) & 1;
    return n;
}

typedef unsigned __int128 Value102;

void AppendDecimal(std::string& text, unsigned long long v, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llu", width, v);
    text += buffer;
}

}  // namespace

const int32_t* QTXUSPSIntelligentMailDecoder::FiveOfThirteenTable() { return kFiveOf13.data(); }
const int32_t* QTXUSPSIntelligentMailDecoder::TwoOfThirteenTable() { return kTwoOf13.data(); }

int QTXUSPSIntelligentMailDecoder::LookupCodeword(const int32_t* table, int size, int value) {
    for (int i = 0; i < size; ++i)
        if (table[i] == value) return i;
    return -1;
}

int QTXUSPSIntelligentMailDecoder::ComputeFrameCheck(const uint8_t bytes[13]) {
    const int generator = 0x0F35;
    // An 11-bit CRC register that starts with all bits set. Each byte is shifted so that its next
    // bit lines up with bit 10 (0x400): by 5 for the six bits used of the first byte, by 3 for the
    // eight of the others, 6 + 12 * 8 = 102 bits in all.
    int fcs = 0x07FF;
    // The top two bits of the 102-bit value's first byte are always zero and left out.
    int data = bytes[0] << 5;
    for (int bit = 2; bit < 8; ++bit) {
        fcs = ((fcs ^ data) & 0x400) ? (fcs << 1) ^ generator : fcs << 1;
        fcs &= 0x7FF;
        data <<= 1;
    }
    for (int i = 1; i < 13; ++i) {
        data = bytes[i] << 3;
        for (int bit = 0; bit < 8; ++bit) {
            fcs = ((fcs ^ data) & 0x400) ? (fcs << 1) ^ generator : fcs << 1;
            fcs &= 0x7FF;
            data <<= 1;
        }
    }
    return fcs;
}

bool QTXUSPSIntelligentMailDecoder::BarsToCodewords(const uint8_t ascenders[65], const uint8_t descenders[65],
                                                    int codewords[10], int* frameCheck) {
    int characters[10] = {0};
    for (int bar = 0; bar < 65; ++bar) {
        if (descenders[bar]) characters[kBarMap[bar][0]] |= 1 << kBarMap[bar][1];
        if (ascenders[bar]) characters[kBarMap[bar][2]] |= 1 << kBarMap[bar][3];
    }
    int f = 0;
    for (int i = 0; i < 10; ++i) {
        const int bits = CountBits13(characters[i]);
        int c = characters[i];
        // Eight or eleven set bits mark a complemented character of five or two, and the
        // complement itself carries bit i of the frame check. 0x1FE0 has eight bits set: it
        // becomes 31, index 0 of the five-bit table, and sets its bit.
        if (bits == 8 || bits == 11) {
            c ^= 0x1FFF;
            f |= 1 << i;
        }
        int index = -1;
        if (bits == 5 || bits == 8) {
            index = LookupCodeword(kFiveOf13.data(), 1287, c);
        } else if (bits == 2 || bits == 11) {
            index = LookupCodeword(kTwoOf13.data(), 78, c);
            // The two-bit characters follow the 1287 five-bit ones, so codewords run from 0 to
            // 1364, the digits of base 1365.
            if (index >= 0 && i != 9) index += 1287;
        }
        // A character of neither table is no misread to hand on: its value would overflow the
        // data value and could pass the frame check by chance.
        if (index < 0) return false;
        codewords[i] = index;
    }
    // The eleventh frame check bit rides on the first codeword as an offset of 659: 700 becomes 41
    // and sets bit 10.
    if (codewords[0] > 658) {
        f |= 1 << 10;
        codewords[0] -= 659;
    }
    // The last codeword enters the data value in base 636, at half its table index: 200 counts as
    // 100.
    codewords[9] >>= 1;
    *frameCheck = f;
    return true;
}

bool QTXUSPSIntelligentMailDecoder::ReadOrientation(std::string& text, BarStateList& bars, bool turn) {
    confidences.clear();
    if (bars.size() < 65) return false;
    if (turn) TurnBarList(bars);
    uint8_t up[65], down[65];
    for (int i = 0; i < 65; ++i) {
        up[i] = bars[static_cast<size_t>(i)].hasAscender != 0;
        down[i] = bars[static_cast<size_t>(i)].hasDescender != 0;
    }
    int codewords[10], f = 0;
    // For a turned list the ascender flags go in as descenders and the other way round.
    const bool ok = turn ? BarsToCodewords(down, up, codewords, &f) : BarsToCodewords(up, down, codewords, &f);
    if (!ok) return false;
    Value102 v = static_cast<Value102>(codewords[0]);
    for (int i = 1; i <= 8; ++i) v = v * 1365 + static_cast<Value102>(codewords[i]);
    v = v * 636 + static_cast<Value102>(codewords[9]);
    uint8_t bytes[13];
    // Thirteen bytes, most significant first, as ComputeFrameCheck reads them.
    Value102 w = v;
    for (int i = 12; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(w & 0xFF);
        w >>= 8;
    }
    if (w != 0 || ComputeFrameCheck(bytes) != f) return false;
    const Value102 e18 = static_cast<Value102>(1000000000000000000ull);
    // The low 18 decimal digits are the tracking part; what lies above holds a digit 0 to 4, a
    // digit 0 to 9 and the routing value. With s = 123456 the first two digits are 1 and 1, and r
    // = 2469.
    const unsigned long long tracking = static_cast<unsigned long long>(v % e18);
    const Value102 s = v / e18;
    const Value102 r = s / 50;
    std::string routing;
    // Each routing length has its own value range, so leading zeros survive: 0 is no routing code,
    // 1 to 100000 five digits, up to 1000100000 nine, above that eleven. r = 2469 gives 02468.
    if (r == 0) {
    } else if (r <= 100000) {
        AppendDecimal(routing, static_cast<unsigned long long>(r - 1), 5);
    } else if (r < 1000100001) {
        AppendDecimal(routing, static_cast<unsigned long long>(r - 100001), 9);
    } else {
        const Value102 zip = r - 1000100001;
        if (zip > 99999999999ull) return false;
        AppendDecimal(routing, static_cast<unsigned long long>(zip), 11);
    }
    for (int i = 0; i < 65; ++i) confidences.push_back(bars[static_cast<size_t>(i)].confidence);
    // Text is first touched here, after the last check, so a failed orientation leaves it
    // unchanged for the next try.
    text += static_cast<char>('0' + static_cast<int>((s / 5) % 10));
    text += static_cast<char>('0' + static_cast<int>(s % 5));
    AppendDecimal(text, tracking, 18);
    text += routing;
    return true;
}

bool QTXUSPSIntelligentMailDecoder::DecodeStates(std::string& text, BarStateList& bars, const std::string&,
                                                 bool& upsideDown) {
    if (ReadOrientation(text, bars, upsideDown)) return true;
    upsideDown = true;
    return ReadOrientation(text, bars, true);
}

}  // namespace qtx
}  // namespace velorin
