// The four-state format decoders: a classified bar list to the text of a USPS Intelligent Mail,
// Australia Post or Royal Mail 4-State Customer Code symbol.
#pragma once

#include <cstdint>
#include <string>

#include "postal/PostalDecoderBase.h"

namespace velorin {
namespace qtx {

// 65 bars, ten 13-bit characters, an 11-bit frame check; text: 20 tracking digits and 0, 5, 9
// or 11 routing digits.
class QTXUSPSIntelligentMailDecoder : public QTXMultiFourStateBarcodeDecoder {
public:
    bool DecodeStates(std::string& text, BarStateList& bars, const std::string& encodingTable,
                      bool& upsideDown) override;
    bool ReadOrientation(std::string& text, BarStateList& bars, bool turn);

    // False when a character is found in neither character table.
    static bool BarsToCodewords(const uint8_t ascenders[65], const uint8_t descenders[65], int codewords[10],
                                int* frameCheck);
    static int ComputeFrameCheck(const uint8_t bytes[13]);
    // Index of the value in the table, -1 when absent.
    static int LookupCodeword(const int32_t* table, int size, int value);
    // The 1287 characters with five bits set and the 78 with two.
    static const int32_t* FiveOfThirteenTable();
    static const int32_t* TwoOfThirteenTable();
};

// 37, 52 or 67 bars of base-4 symbols corrected over GF(64).
class QTXAustralianPostDecoder : public QTXMultiFourStateBarcodeDecoder {
public:
    bool DecodeStates(std::string& text, BarStateList& bars, const std::string& encodingTable,
                      bool& upsideDown) override;

    static bool BarsToSymbols(const BarStateList& bars, std::vector<int>& symbols);
    static void SymbolsToBars(const std::vector<int>& symbols, BarStateList& bars);
    static char DecodeNTable(int a, int b);
    static char DecodeCTable(int a, int b, int c);
    void AppendParitySymbols(std::string& text, int firstParityBar, const BarStateList& bars);
};

// Four bars per character between a start and a stop bar, the last character a check.
class QTXUKRoyalMailDecoder : public QTXMultiFourStateBarcodeDecoder {
public:
    bool DecodeStates(std::string& text, BarStateList& bars, const std::string& encodingTable,
                      bool& upsideDown) override;
    bool DecodeCharacters(std::string& text, int count, const BarStateList& bars);
    static bool ComputeCheckCharacter(std::string& text);
};

}  // namespace qtx
}  // namespace velorin
