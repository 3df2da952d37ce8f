// Every latch and shift of the Aztec character tables on hand-built bit streams: each case names
// the codes it uses and the text the symbology's tables give for them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "matrix/AztecDecoder.h"

using zxing::aztec::Decoder;

namespace {

// (value, width) pairs, most significant bit first.
std::string Decode(const std::vector<std::pair<int, int>>& fields, bool* ok) {
    std::vector<uint8_t> bits;
    for (const auto& f : fields)
        for (int b = f.second - 1; b >= 0; --b) bits.push_back(static_cast<uint8_t>((f.first >> b) & 1));
    std::string text;
    *ok = Decoder::DecodeText(bits, static_cast<int>(bits.size()), text);
    return text;
}

// Five-bit codes of UPPER, LOWER and MIXED, four-bit codes of DIGIT.
constexpr int PS = 0, SP = 1, BS = 31;
constexpr int U_LL = 28, U_ML = 29, U_DL = 30;       // UPPER
constexpr int L_US = 28, L_ML = 29, L_DL = 30;       // LOWER
constexpr int M_LL = 28, M_UL = 29, M_PL = 30;       // MIXED
constexpr int P_UL = 31;                             // PUNCT
constexpr int D_PS = 0, D_UL = 14, D_US = 15;        // DIGIT
constexpr int A = 2, B = 3, Z = 27;                  // UPPER / LOWER letters
constexpr int M_AT = 20, M_TILDE = 26;               // MIXED
constexpr int P_EXCL = 6, P_PERIOD = 19, P_RBRACE = 30;  // PUNCT
constexpr int D0 = 2, D9 = 11, D_COMMA = 12, D_DOT = 13;

std::pair<int, int> C5(int v) { return {v, 5}; }
std::pair<int, int> C4(int v) { return {v, 4}; }
std::pair<int, int> Byte(int v) { return {v, 8}; }

}  // namespace

TEST(AztecLatchShift, EveryModeChangeOfEveryTable) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> fields;
        std::string text;
    } cases[] = {
        // UPPER
        {"U L/L latches LOWER", {C5(A), C5(U_LL), C5(A), C5(B)}, "Aab"},
        {"U M/L latches MIXED", {C5(U_ML), C5(M_AT), C5(M_TILDE)}, "@~"},
        {"U D/L latches DIGIT", {C5(U_DL), C4(D0), C4(D9), C4(D_COMMA), C4(D_DOT), C4(SP)}, "09,. "},
        {"U P/S shifts one PUNCT code", {C5(PS), C5(P_EXCL), C5(A)}, "!A"},
        {"U B/S returns to UPPER", {C5(BS), C5(1), Byte(0xE9), C5(Z)}, "\xE9Z"},
        // LOWER
        {"L U/S shifts one UPPER code", {C5(U_LL), C5(L_US), C5(A), C5(A)}, "Aa"},
        {"L M/L latches MIXED", {C5(U_LL), C5(L_ML), C5(M_AT), C5(M_LL), C5(B)}, "@b"},
        {"L D/L latches DIGIT", {C5(U_LL), C5(L_DL), C4(D0 + 4), C4(D_UL), C5(B)}, "4B"},
        {"L P/S returns to LOWER", {C5(U_LL), C5(PS), C5(P_PERIOD), C5(A)}, ".a"},
        {"L B/S returns to LOWER", {C5(U_LL), C5(BS), C5(2), Byte('1'), Byte(0xFF), C5(Z)}, "1\xFFz"},
        // MIXED
        {"M L/L latches LOWER", {C5(U_ML), C5(M_LL), C5(Z)}, "z"},
        {"M U/L latches UPPER", {C5(U_ML), C5(M_UL), C5(Z)}, "Z"},
        {"M P/L latches PUNCT", {C5(U_ML), C5(M_PL), C5(P_RBRACE), C5(P_EXCL), C5(P_UL), C5(A)}, "}!A"},
        {"M P/S returns to MIXED", {C5(U_ML), C5(PS), C5(1), C5(M_AT)}, "\r@"},
        {"M B/S returns to MIXED", {C5(U_ML), C5(BS), C5(1), Byte(0x80), C5(M_TILDE)}, "\x80~"},
        // PUNCT
        {"P U/L latches UPPER", {C5(U_ML), C5(M_PL), C5(2), C5(P_UL), C5(B)}, "\r\nB"},
        // DIGIT
        {"D U/L latches UPPER", {C5(U_DL), C4(D0 + 1), C4(D_UL), C5(A), C5(B)}, "1AB"},
        {"D U/S shifts one UPPER code", {C5(U_DL), C4(D0 + 1), C4(D_US), C5(A), C4(D0 + 2)}, "1A2"},
        {"D P/S returns to DIGIT", {C5(U_DL), C4(D_PS), C5(5), C4(D0 + 7)}, ": 7"},
        // A binary shift taken through a shift: the bytes come first, then the latched table.
        {"D U/S B/S returns to DIGIT",
         {C5(U_DL), C4(D0 + 1), C4(D0 + 2), C4(D_US), C5(BS), C5(2), Byte('A'), Byte('b'), C4(D0 + 3)}, "12Ab3"},
        {"D U/S B/S with the long length stops at the end",
         {C5(U_DL), C4(D_US), C5(BS), C5(0), {1, 11}, std::pair<int, int>(0x41, 8)}, "A"},
        {"L U/S B/S returns to LOWER", {C5(U_LL), C5(L_US), C5(BS), C5(1), Byte('Q'), C5(A)}, "Qa"},
        // A latch read under a shift is undone with the shift.
        {"U/S then L/L stays in DIGIT", {C5(U_DL), C4(D_US), C5(U_LL), C4(D0 + 5)}, "5"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Decode(c.fields, &ok), c.text) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}
