/*
 * Turns compacted bit streams into the text of GS1 element strings. The entry point for composite
 * data unpacks bytes into a text of '0' and '1', picks one of three methods from the leading bits,
 * and lets the method write its fixed fields before the general-purpose decoder reads the rest.
 * That decoder is a state machine whose modes switch on latch codes found in the stream, and it
 * hands back the bit position it reached so that a caller can resume there. Some small confidence
 * formulas, independent of the bit decoding, close the file.
 */
#include "databar/GS1ElementStrings.h"

#include <algorithm>
#include <cstdio>

namespace velorin {
namespace qtx {

namespace {

// False when the stream ends inside the prefix, so a latch cut short is never taken for a whole
// one.
bool HasPrefix(const std::string& bits, int p, const char* prefix) {
    const size_t len = std::char_traits<char>::length(prefix);
    return p >= 0 && static_cast<size_t>(p) + len <= bits.size() && bits.compare(static_cast<size_t>(p), len, prefix) == 0;
}

void AppendPadded(std::string& text, int value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    text += buf;
}

// Indexed by the eight-bit value less 232, so the order of the characters is part of the code.
const char kIsoPunctuation[] = "!\"%&'()*+,-./:;<=>?_ ";  // 21 characters
const char kAlphaPunctuation[] = "*,-./";
const char kFiveBitSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ*,-./";  // one character per group value 0..30

}  // namespace

int BitFieldValue(const std::string& bits, int p, int len) {
    int v = 0;
    const int n = static_cast<int>(bits.size());
    for (int i = p; i < p + len && i < n; ++i) v = (v << 1) | (bits[static_cast<size_t>(i)] == '1' ? 1 : 0);
    return v;
}

// Works digit by digit because the bit text may be longer than an integer type holds. For "1101"
// the value runs 1, 3, 6, 13.
std::string BitsToDecimalText(const std::string& bits) {
    // Decimal digits, least significant first, doubled once per bit.
    std::vector<int> digits(1, 0);
    for (char c : bits) {
        int carry = c == '1' ? 1 : 0;
        for (int& d : digits) {
            const int v = d * 2 + carry;
            d = v % 10;
            carry = v / 10;
        }
        // The carry is at most 1 (9 * 2 + 1 = 19), so one new digit is enough.
        if (carry) digits.push_back(carry);
    }
    std::string out;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += static_cast<char>('0' + *it);
    return out;
}

// The mode is local: a caller learns the position reached but not the mode in force there, and
// must name a start mode for its next call.
int DecodeGeneralPurposeData(std::string& text, const std::string& bits, int start, int mode, bool ai90,
                             bool* check) {
    const int n = static_cast<int>(bits.size());
    int p = std::max(0, start);
    while (p < n) {
        const int left = n - p;
        if (mode == kGpNumeric) {
            // Tested before a digit pair is read: pair values start at 8 (0001000), so no pair
            // begins with four zeros and w - 8 below cannot be negative.
            if (HasPrefix(bits, p, "0000")) {
                mode = kGpAlphanumeric;
                p += 4;
                continue;
            }
            if (left < 4) return p;
            if (left <= 6) {
                // A final digit alone; 11..15 name no digit.
                const int v = BitFieldValue(bits, p, 4);
                if (v > 0 && v <= 10) text += static_cast<char>('0' + v - 1);
                return p + 4;
            }
            const int w = BitFieldValue(bits, p, 7);
            // The pair is stored as 11 * d1 + d2 + 8, with 10 standing for FNC1. For 0110011 = 51,
            // 43 gives d1 = 3 and d2 = 10: the digit 3, then FNC1. Both cannot be FNC1, as that
            // would need 128.
            const int d1 = (w - 8) / 11, d2 = (w - 8) % 11;
            const bool fnc1 = d1 == 10 || d2 == 10;
            if (check && fnc1) {
                if (d1 == 10) *check = true;
                return p + 7;
            }
            // FNC1 adds no character to the text, so no separator marks the end of a field.
            if (d1 != 10) text += static_cast<char>('0' + d1);
            if (d2 != 10) text += static_cast<char>('0' + d2);
            p += 7;
            if (n - p <= 1 || (ai90 && fnc1)) return p;
        } else if (mode == kGpAlphanumeric) {
            if (bits[static_cast<size_t>(p)] == '1') {
                if (left < 6) return p;
                const int v = BitFieldValue(bits, p, 6);
                // The leading 1 makes v at least 32: 32 to 57 are A to Z, and 58 to 62 index the
                // punctuation table.
                if (v <= 57) text += static_cast<char>('A' + v - 32);
                else if (v <= 62) text += kAlphaPunctuation[v - 58];
                else return p;  // 63 names no character
                p += 6;
            } else if (HasPrefix(bits, p, "000")) {
                mode = kGpNumeric;
                p += 3;
                continue;
            } else if (HasPrefix(bits, p, "00100")) {
                mode = kGpIso646;
                p += 5;
                continue;
            } else if (HasPrefix(bits, p, "01111")) {
                if (check) {
                    *check = true;
                    return p + 5;
                }
                p += 5;
                if (ai90) return p;
                mode = kGpNumeric;
                continue;
            } else {
                if (left < 5) return p;
                // The latches and FNC1 above have taken 0 to 4 and 15, so only 5 to 14 arrive
                // here, the digits 0 to 9. For example, 01000 = 8 gives 3.
                text += static_cast<char>('0' + BitFieldValue(bits, p, 5) - 5);
                p += 5;
            }
            if (p >= n - 1) return p;
        } else if (mode == kGpIso646) {
            if (HasPrefix(bits, p, "000")) {
                mode = kGpNumeric;
                p += 3;
                continue;
            }
            if (HasPrefix(bits, p, "00100")) {
                mode = kGpAlphanumeric;
                p += 5;
                continue;
            }
            if (HasPrefix(bits, p, "01111")) {
                if (check) {
                    *check = true;
                    return p + 5;
                }
                p += 5;
                mode = kGpNumeric;
                continue;
            }
            if (left < 6) return p;
            // The first five bits tell the width of the character: 5 to 14 is a five-bit digit, 16
            // to 28 opens a seven-bit letter, and 29 or more an eight-bit punctuation mark.
            const int u = BitFieldValue(bits, p, 5);
            if (u >= 5 && u <= 14) {
                text += static_cast<char>('0' + u - 5);
                p += 5;
            } else if (u >= 16 && u <= 28) {
                if (left < 7) return p;
                const int y = BitFieldValue(bits, p, 7);
                // Here y runs from 64 to 115: 64 to 89 are capitals and 90 to 115 small letters.
                text += static_cast<char>(y < 90 ? 'A' + (y - 64) : 'a' + (y - 90));
                p += 7;
            } else if (u >= 29) {
                if (left < 8) return p;
                const int z = BitFieldValue(bits, p, 8) - 232;
                if (z < 0 || z >= 21) return p;  // beyond the table
                text += kIsoPunctuation[z];
                p += 8;
            } else {
                return p;
            }
        } else {
            if (left < 5) return p;
            const int g = BitFieldValue(bits, p, 5);
            p += 5;
            if (g == 31) {
                if (check) {
                    *check = true;
                    return p;
                }
                if (ai90) return p;
                mode = kGpNumeric;
                continue;
            }
            text += kFiveBitSet[g];
            if (n - p <= 5) return p;
        }
    }
    return p;
}

int DecodeCompositeMethod10(std::string& text, const std::string& bits) {
    int p;
    // These two bits cannot begin a valid date: they make the 16-bit value at least 49152, while
    // the last day field of year 99 ends at 38399.
    if (HasPrefix(bits, 0, "11")) {
        text += "10";
        p = 2;
    } else {
        const int h = BitFieldValue(bits, 0, 16);
        // The date is year * 384 + (month - 1) * 32 + day. For 8977, the year is 23, 280 % 12 + 1
        // gives month 5 and 8977 % 32 gives day 17, written as 230517.
        const int year = h / 384;
        if (year > 99) {
            text.clear();
            return -1;
        }
        text += (bits.size() > 16 && bits[16] == '1') ? "17" : "11";
        AppendPadded(text, year, 2);
        AppendPadded(text, (h / 32) % 12 + 1, 2);
        AppendPadded(text, h % 32, 2);
        // The trial run writes to a scratch text, because "10" has to stand in the real text
        // before the data it introduces.
        std::string scratch;
        bool fnc1 = false;
        const int stopped = DecodeGeneralPurposeData(scratch, bits, 17, kGpNumeric, false, &fnc1);
        if (!fnc1 && !scratch.empty()) {
            text += "10";
            p = 17;
        } else {
            p = stopped;
        }
    }
    return DecodeGeneralPurposeData(text, bits, p, kGpNumeric, false, nullptr);
}

int DecodeCompositeMethod11(std::string& text, const std::string& bits) {
    text += "90";
    int mode, p;
    // One bit selects alphanumeric, two select numeric (10) or five-bit (11), so p starts at 1 or
    // 2.
    if (bits.empty() || bits[0] == '0') {
        mode = kGpAlphanumeric;
        p = 1;
    } else {
        mode = (bits.size() > 1 && bits[1] == '1') ? kGpFiveBit : kGpNumeric;
        p = 2;
    }
    // The AI is only chosen here; it is appended once the AI 90 data has ended.
    const char* following = nullptr;
    if (p < static_cast<int>(bits.size()) && bits[static_cast<size_t>(p)] == '1') {
        following = (p + 1 < static_cast<int>(bits.size()) && bits[static_cast<size_t>(p + 1)] == '1') ? "8004" : "21";
        p += 2;
    } else {
        p += 1;
    }
    const int v = BitFieldValue(bits, p, 5);
    // 31 is the escape to the long form of 20 bits: 11111, 0001111011, 00010 gives 123C.
    if (v >= 31) {
        // Three digits and a letter A-Z.
        const int number = BitFieldValue(bits, p + 5, 10), letter = BitFieldValue(bits, p + 15, 5);
        if (number > 999 || letter > 25) {
            text.clear();
            return -1;
        }
        text += std::to_string(number);
        text += static_cast<char>('A' + letter);
        p += 20;
    } else {
        static const char kLetters[] = "BDHIJKLNPQRSTVWZ";
        text += std::to_string(v);
        // The short form takes nine bits, the last four indexing the 16 letters: 00101, 0010 gives
        // 5H.
        text += kLetters[BitFieldValue(bits, p + 5, 4)];
        p += 9;
    }
    p = DecodeGeneralPurposeData(text, bits, p, mode, true, nullptr);
    if (following) {
        text += following;
        p = DecodeGeneralPurposeData(text, bits, p, kGpNumeric, false, nullptr);
    }
    return p;
}

void DecodeCompositeDataBytes(std::string& text) {
    if (text.empty()) return;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    // A first bit of 0 is the general-purpose field alone, 10 the date and lot method, 11 the AI
    // 90 method. The method bits are left out of the stream, so 0xA5 selects method 1 and its bits
    // begin 100101.
    const int method = (first & 0x80) == 0 ? 0 : ((first & 0x40) == 0 ? 1 : 2);
    std::string bits;
    for (int b = method == 0 ? 6 : 5; b >= 0; --b) bits += ((first >> b) & 1) ? '1' : '0';
    for (size_t i = 1; i < text.size(); ++i)
        for (int b = 7; b >= 0; --b) bits += ((static_cast<unsigned char>(text[i]) >> b) & 1) ? '1' : '0';
    // The text is both input and output, so it may be emptied only after its bytes are unpacked.
    text.clear();
    if (method == 0) DecodeGeneralPurposeData(text, bits, 0, kGpNumeric, false, nullptr);
    else if (method == 1) DecodeCompositeMethod10(text, bits);
    else DecodeCompositeMethod11(text, bits);
}

int32_t MinMeanBlend(const std::vector<int32_t>& values, float x) {
    if (values.empty()) return 0;
    int64_t sum = 0;
    for (int32_t v : values) sum += v;
    const int32_t smallest = *std::min_element(values.begin(), values.end());
    // The mean is cut to an integer before blending. For 60, 80, 100 and x = 0.5 the result is 60
    // * 0.5 + 80 * 0.5 = 70.
    const int32_t mean = static_cast<int32_t>(sum / static_cast<int64_t>(values.size()));
    return static_cast<int32_t>(static_cast<float>(smallest) * x + (1.0f - x) * static_cast<float>(mean));
}

int32_t ScaledConfidence(int32_t a, int32_t b, int32_t c, float x) {
    if (c == 0) return a;
    float v = static_cast<float>(b) * x;
    v = v / static_cast<float>(c);
    v = v + 1.0f;
    v = v * static_cast<float>(a);
    return static_cast<int32_t>(v);
}

int32_t AverageOverCount(int32_t a, int32_t b) {
    if (b <= 0) return 0;
    // A sum of 90 gives 30 for one reading, 45 for two and 30 for three, so a lone reading counts
    // for a third of its value.
    return b == 1 ? a / 3 : a / b;
}

}  // namespace qtx
}  // namespace velorin
