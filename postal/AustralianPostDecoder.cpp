/*
 * Turns the 37, 52 or 67 bar states of an Australia Post symbol into text. The bars between the
 * outer two at each end are packed in threes into 6-bit symbols, corrected over GF(64) and written
 * back, so the text is read from corrected states. It holds two digits, a comma, eight digits,
 * customer characters where the encoding table selects them, and the four parity symbols as
 * numbers. Each decoded item also adds the mean confidence of its bars to confidences.
 */
#include <array>
#include <cstdio>

#include "matrix/ReedSolomon.h"
#include "postal/FourStateFormatDecoders.h"

namespace velorin {
namespace qtx {
namespace {

// The 64 bar triples in increasing order of their symbol value: those without a tracker in the
// second or third bar spell A-Z and 0-9, the others space, '#' and a-z.
std::array<char, 64> BuildCTable() {
    static const char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char kSecond[] = " #abcdefghijklmnopqrstuvwxyz";
    std::array<char, 64> table{};
    int first = 0, second = 0;
    // Of the 64 values, 36 have neither b nor c equal to 3 and 28 do, exactly the lengths of the
    // two strings. Values 0, 1, 2 become A, B, C, value 3 the space, 4 is D and 7 is '#'.
    for (int s = 0; s < 64; ++s) {
        const int b = (s >> 2) & 3, c = s & 3;
        table[static_cast<size_t>(s)] = (b != 3 && c != 3) ? kFirst[first++] : kSecond[second++];
    }
    return table;
}

const std::array<char, 64> kCTable = BuildCTable();

int MeanConfidence(const BarStateList& bars, size_t first, size_t count) {
    int sum = 0;
    for (size_t i = first; i < first + count; ++i) sum += bars[i].confidence;
    return count == 2 ? sum >> 1 : sum / static_cast<int>(count);
}

}  // namespace

bool QTXAustralianPostDecoder::BarsToSymbols(const BarStateList& bars, std::vector<int>& symbols) {
    symbols.clear();
    if (bars.size() < 4) return false;
    // Two bars at each end carry no symbol: 37, 52 and 67 bars give 11, 16 and 21 symbols.
    const size_t count = (bars.size() - 4) / 3;
    for (size_t i = 0; i < count; ++i) {
        int value = 0;
        for (size_t k = 0; k < 3; ++k) {
            const int s = bars[2 + 3 * i + k].state;
            if (s < 0 || s > 3) return false;
            // The first bar is the most significant base-4 digit: states 1, 2, 3 give 16 + 8 + 3 =
            // 27.
            value = value * 4 + s;
        }
        symbols.push_back(value);
    }
    return true;
}

void QTXAustralianPostDecoder::SymbolsToBars(const std::vector<int>& symbols, BarStateList& bars) {
    // Only the state is rewritten, so a corrected bar keeps its measured confidence.
    for (size_t i = 0; i < symbols.size() && 4 + 3 * i < bars.size(); ++i) {
        const int s = symbols[i] & 63;
        bars[2 + 3 * i].state = s >> 4;
        bars[3 + 3 * i].state = (s >> 2) & 3;
        bars[4 + 3 * i].state = s & 3;
    }
}

char QTXAustralianPostDecoder::DecodeNTable(int a, int b) {
    // A first bar of 3 means 9 whatever b is; otherwise the pair is a base-3 number, 2 and 1
    // giving 7.
    if (a == 3) return '9';
    if (b == 3) return '\n';  // no digit: marks the place in the text
    return static_cast<char>('0' + 3 * a + b);
}

char QTXAustralianPostDecoder::DecodeCTable(int a, int b, int c) {
    return kCTable[static_cast<size_t>(((a & 3) << 4) | ((b & 3) << 2) | (c & 3))];
}

void QTXAustralianPostDecoder::AppendParitySymbols(std::string& text, int firstParityBar, const BarStateList& bars) {
    text += ',';
    for (int j = 0; j < 4; ++j) {
        const size_t r = static_cast<size_t>(firstParityBar + 3 * j);
        const int value = 16 * bars[r].state + 4 * bars[r + 1].state + bars[r + 2].state;
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02d", value & 63);
        text += buffer;
        if (j < 3) text += ' ';
        confidences.push_back(MeanConfidence(bars, r, 3));
    }
}

bool QTXAustralianPostDecoder::DecodeStates(std::string& text, BarStateList& bars, const std::string& encodingTable,
                                            bool&) {
    confidences.clear();
    const size_t n = bars.size();
    if (n != 37 && n != 52 && n != 67) return false;
    std::vector<int> symbols;
    if (!BarsToSymbols(bars, symbols)) return false;
    velorin::VLRef<velorin::VLArray<int>> received(new velorin::VLArray<int>(static_cast<int>(symbols.size())));
    for (size_t i = 0; i < symbols.size(); ++i) (*received)[static_cast<int>(i)] = symbols[i];
    zxing::ReedSolomonDecoder rs(&zxing::GenericGF::MAXICODE_FIELD_64);
    // Four check symbols allow up to two wrong symbols to be corrected. On failure the bars and
    // the text are still as the caller passed them.
    if (!rs.Decode(received, 4)) return false;
    for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = (*received)[static_cast<int>(i)];
    SymbolsToBars(symbols, bars);

    std::string out;
    auto digit = [&](size_t first) {
        out += DecodeNTable(bars[first].state, bars[first + 1].state);
        confidences.push_back(MeanConfidence(bars, first, 2));
    };
    digit(2);
    digit(4);
    out += ',';
    for (size_t b = 6; b <= 20; b += 2) digit(b);
    // Ends, leading digits and parity take 36 bars. The other 16 of a 52-bar symbol hold eight N
    // digits, or five C characters with one bar left over.
    if ((n == 52 || n == 67) && !encodingTable.empty()) {
        if (encodingTable[0] == 'C') {
            const size_t count = (n - 36) / 3;
            for (size_t k = 0; k < count; ++k) {
                const size_t b = 22 + 3 * k;
                out += DecodeCTable(bars[b].state, bars[b + 1].state, bars[b + 2].state);
                confidences.push_back(MeanConfidence(bars, b, 3));
            }
        } else if (encodingTable[0] == 'N') {
            const size_t count = (n - 36) / 2;
            for (size_t k = 0; k < count; ++k) digit(22 + 2 * k);
        }
    }
    // Parity fills the twelve bars before the last two, starting at bar 23, 38 or 53 for the three
    // lengths.
    AppendParitySymbols(out, n == 37 ? 23 : static_cast<int>(n) - 14, bars);
    text += out;
    return true;
}

}  // namespace qtx
}  // namespace velorin
