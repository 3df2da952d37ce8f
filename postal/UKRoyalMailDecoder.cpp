/*
 * Reads four-state bars in groups of four: the ascender pattern of a group gives the row and the
 * descender pattern the column of a 6 by 6 character grid. DecodeStates turns the groups into
 * characters, then checks the last one against the rest and drops it. Success appends to the
 * caller's text, failure clears that text.
 */
#include <algorithm>

#include "postal/FourStateFormatDecoders.h"

namespace velorin {
namespace qtx {
namespace {

const char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The two bars (1-based within the group) that carry the mark for a row or column value 1..6.
const int kPairs[6][2] = {{3, 4}, {2, 4}, {2, 3}, {1, 4}, {1, 3}, {1, 2}};

// Value 1..6 of the marked pair, 0 when the marks form no pair of the table.
int PairValue(int mask) {
    for (int v = 0; v < 6; ++v)
        if (mask == ((1 << (kPairs[v][0] - 1)) | (1 << (kPairs[v][1] - 1)))) return v + 1;
    return 0;
}

}  // namespace

bool QTXUKRoyalMailDecoder::DecodeCharacters(std::string& text, int count, const BarStateList& bars) {
    for (int j = 0; j < count; ++j) {
        int up = 0, down = 0, sum = 0, low = 100;
        // Bar 0 is passed over, so group j covers bars 1 + 4j to 4 + 4j.
        for (int k = 0; k < 4; ++k) {
            const size_t index = static_cast<size_t>(1 + 4 * j + k);
            if (index >= bars.size()) return false;
            const BarStateRecord& bar = bars[index];
            if (bar.state < 0 || bar.state > 3) return false;
            if (bar.state == 0 || bar.state == 1) up |= 1 << k;
            if (bar.state == 0 || bar.state == 2) down |= 1 << k;
            sum += bar.confidence;
            low = std::min(low, static_cast<int>(bar.confidence));
        }
        const int row = PairValue(up), column = PairValue(down);
        if (!row || !column) return false;
        // Ascenders on bars 3 and 4 give row 1, descenders on bars 1 and 2 give column 6: index 5,
        // the character 5.
        text += kCharacters[(row - 1) * 6 + (column - 1)];
        // The mean averaged with the lowest, so one weak bar shows: 90, 90, 90 and 50 give (80 +
        // 50) / 2 = 65.
        confidences.push_back(((sum >> 2) + low) >> 1);
    }
    return true;
}

bool QTXUKRoyalMailDecoder::ComputeCheckCharacter(std::string& text) {
    if (text.empty()) return false;
    int rows = 0, columns = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char* p = std::find(kCharacters, kCharacters + 36, text[i]);
        if (p == kCharacters + 36) {
            text.clear();
            return false;
        }
        const int index = static_cast<int>(p - kCharacters);
        // Row and column 6 count as 0 here and come back as 6 below. In A1C, A is row 2, column 5
        // and 1 is row 1, column 2: the sums 3 and 7 % 6 = 1 pick row 3, column 1, which is C.
        rows += (index / 6 + 1) % 6;
        columns += (index % 6 + 1) % 6;
    }
    int r = rows % 6, c = columns % 6;
    if (r == 0) r = 6;
    if (c == 0) c = 6;
    if (text.back() != kCharacters[(r - 1) * 6 + (c - 1)]) {
        text.clear();
        return false;
    }
    text.pop_back();
    return true;
}

bool QTXUKRoyalMailDecoder::DecodeStates(std::string& text, BarStateList& bars, const std::string&, bool&) {
    confidences.clear();
    std::string out;
    if (!DecodeCharacters(out, static_cast<int>(bars.size() / 4), bars) || !ComputeCheckCharacter(out)) {
        text.clear();
        return false;
    }
    text += out;
    return true;
}

}  // namespace qtx
}  // namespace velorin
