#include <algorithm>
#include <cstdio>
#include <string>

#include "maxidot/MaxiCodeDecoder.h"

namespace zxing {

namespace {

// Function markers, above every code point.
enum : char32_t {
    kShiftA = 0x110000,
    kShiftB,
    kShiftC,
    kShiftD,
    kShiftE,
    kTwoShiftA,
    kThreeShiftA,
    kLatchA,
    kLatchB,
    kLockIn,
    kEci,
    kNumericShift,
    kPad,
};

// The five code sets; characters are ISO/IEC 8859-1 code points.
const char32_t* CodeSet(int set) {
    static const char32_t kA[64] = {
        '\r', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
        'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', kEci, 0x1C, 0x1D, 0x1E, kNumericShift,
        ' ', kPad, '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
        '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', kShiftB, kShiftC, kShiftD, kShiftE, kLatchB};
    static const char32_t kB[64] = {
        '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
        'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', kEci, 0x1C, 0x1D, 0x1E, kNumericShift,
        '{', kPad, '}', '~', 0x7F, ';', '<', '=', '>', '?', '[', '\\', ']', '^', '_', ' ',
        ',', '.', '/', ':', '@', '!', '|', kPad, kTwoShiftA, kThreeShiftA, kPad, kShiftA, kShiftC, kShiftD, kShiftE,
        kLatchA};
    static const char32_t kC[64] = {
        0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
        0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, kEci, 0x1C, 0x1D, 0x1E, kNumericShift,
        0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xAA, 0xAC, 0xB1, 0xB2, 0xB3, 0xB5, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE,
        0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, kLatchA, ' ', kLockIn, kShiftD, kShiftE, kLatchB};
    static const char32_t kD[64] = {
        0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, kEci, 0x1C, 0x1D, 0x1E, kNumericShift,
        0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0xA1, 0xA8, 0xAB, 0xAF, 0xB0, 0xB4, 0xB7, 0xB8, 0xBB, 0xBF, 0x8A,
        0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, kLatchA, ' ', kShiftC, kLockIn, kShiftE, kLatchB};
    static const char32_t kE[64] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, kEci, kPad, kPad, 0x1B, kNumericShift,
        0x1C, 0x1D, 0x1E, 0x1F, 0x9F, 0xA0, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA9, 0xAD, 0xAE, 0xB6,
        0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, kLatchA, ' ', kShiftC, kShiftD, kLockIn, kLatchB};
    static const char32_t* const kSets[5] = {kA, kB, kC, kD, kE};
    return kSets[set];
}

// UTF-8 of the text up to its first NUL or function marker.
std::string ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c == 0 || c > 0x10FFFF) break;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string Ascii(const std::string& s) { return std::u32string(s.begin(), s.end()); }

std::u32string Decimal(uint32_t value, int minDigits) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.*u", minDigits, value);
    return Ascii(buf);
}

const int kPostalMode2[30] = {33, 34, 35, 36, 25, 26, 27, 28, 29, 30, 19, 20, 21, 22, 23,
                              24, 13, 14, 15, 16, 17, 18, 7,  8,  9,  10, 11, 12, 1,  2};
const int kPostalLength[6] = {39, 40, 41, 42, 31, 32};
const int kPostalMode3[36] = {39, 40, 41, 42, 31, 32, 33, 34, 35, 36, 25, 26, 27, 28, 29, 30, 19, 20,
                              21, 22, 23, 24, 13, 14, 15, 16, 17, 18, 7,  8,  9,  10, 11, 12, 1,  2};
const int kCountry[10] = {53, 54, 43, 44, 45, 46, 47, 48, 37, 38};
const int kService[10] = {55, 56, 57, 58, 59, 60, 49, 50, 51, 52};

}  // namespace

uint32_t MaxiCodeBitField(const ByteArrayRef& codewords, const int* bitNumbers, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const int b = bitNumbers[i] - 1;
        const int index = b / 6;
        const int bit = codewords && b >= 0 && index < codewords->Length() ? ((*codewords)[index] >> (5 - b % 6)) & 1 : 0;
        value = (value << 1) | static_cast<uint32_t>(bit);
    }
    return value;
}

std::u32string MaxiCodeRangeText(const ByteArrayRef& codewords, int first, int count) {
    std::u32string text;
    if (!codewords) return text;
    const int length = codewords->Length();
    const int end = std::min(first + count, length);
    int set = 0, saved = 0, counter = -1;
    for (int i = std::max(first, 0); i < end; ++i) {
        const char32_t c = CodeSet(set)[(*codewords)[i] & 0x3F];
        switch (c) {
            case kShiftA: case kShiftB: case kShiftC: case kShiftD: case kShiftE:
                saved = set;
                set = static_cast<int>(c - kShiftA);
                counter = 1;
                break;
            case kTwoShiftA:
                saved = set;
                set = 0;
                counter = 2;
                break;
            case kThreeShiftA:
                saved = set;
                set = 0;
                counter = 3;
                break;
            case kLatchA:
                set = 0;
                counter = -1;
                break;
            case kLatchB:
                set = 1;
                counter = -1;
                break;
            case kLockIn:
                counter = -1;
                break;
            case kNumericShift: {
                // Five codewords follow; a shift cut off by the array's end keeps the text so far.
                if (i + 5 >= length) return text;
                uint32_t value = 0;
                for (int k = 1; k <= 5; ++k) value = (value << 6) | ((*codewords)[i + k] & 0x3F);
                text += Decimal(value, 9);
                i += 5;
                break;
            }
            default:
                text += c;
                break;
        }
        if (counter == 0) set = saved;
        --counter;
    }
    while (!text.empty() && text.back() == kPad) text.pop_back();
    return text;
}

velorin::VLRef<DecoderResult> ParseMaxiCodeMessage(const ByteArrayRef& data, int mode) {
    std::u32string message;
    const int length = data ? data->Length() : 0;
    if (mode == 2 || mode == 3) {
        std::u32string postal;
        if (mode == 2) {
            const int digits = static_cast<int>(MaxiCodeBitField(data, kPostalLength, 6));
            postal = Decimal(MaxiCodeBitField(data, kPostalMode2, 30), digits);
            if (postal.size() > 15) postal.resize(15);
        } else {
            for (int k = 0; k < 6; ++k) postal += CodeSet(0)[MaxiCodeBitField(data, kPostalMode3 + 6 * k, 6)];
        }
        const std::u32string country = Decimal(MaxiCodeBitField(data, kCountry, 10), 3);
        const std::u32string service = Decimal(MaxiCodeBitField(data, kService, 10), 3);
        message = MaxiCodeRangeText(data, 10, std::min(84, length - 10));
        const std::u32string header = postal + U'\x1D' + country + U'\x1D' + service + U'\x1D';
        const std::u32string prefix = U"[)>\x1E" U"01\x1D";
        if (message.compare(0, prefix.size(), prefix) == 0 && message.size() >= 9)
            message.insert(9, header);
        else
            message = header + message;
    } else if (mode == 4) {
        message = MaxiCodeRangeText(data, 1, 93);
    } else if (mode == 5) {
        message = MaxiCodeRangeText(data, 1, 77);
    }
    return velorin::VLRef<DecoderResult>(new DecoderResult(data, ToUtf8(message)));
}

}  // namespace zxing
