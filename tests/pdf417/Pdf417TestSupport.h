// Boxes and codewords the PDF417 tests build their symbols and codeword streams from.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/VLMatrix.h"
#include "pdf417/BoundingBox.h"
#include "pdf417/Codeword.h"
#include "pdf417/CodewordEntry.h"
#include "pdf417/PDF417CodewordTables.h"

namespace pdf417test {

typedef velorin::VLRef<zxing::ResultPoint> Pt;

inline Pt P(float x, float y) { return Pt(new zxing::ResultPoint(x, y)); }

// A box over image rows top .. bottom between image columns left and right of a 100 x 400 image.
inline velorin::VLRef<zxing::pdf417::BoundingBox> Box(int top, int bottom, int left = 5, int right = 90) {
    const float t = static_cast<float>(top), b = static_cast<float>(bottom);
    const float l = static_cast<float>(left), r = static_cast<float>(right);
    return velorin::VLRef<zxing::pdf417::BoundingBox>(new zxing::pdf417::BoundingBox(
        velorin::VLRef<velorin::VLMatrix>(new velorin::VLMatrix(100, 400, 0)), P(l, t), P(l, b), P(r, t), P(r, b)));
}

// A codeword decoded with the standard pattern of its value in its cluster.
inline velorin::VLRef<zxing::pdf417::Codeword> Decoded(int value, int bucket, int row = -1, int imageRow = 0) {
    velorin::VLRef<zxing::pdf417::Codeword> cw(new zxing::pdf417::Codeword(
        5, 22, bucket, value, imageRow, 100.0f, 1, zxing::pdf417::LookupSymbolForCodeword(value % 929, bucket)));
    cw->SetRowNumber(row);
    return cw;
}

// The row-indicator codeword of a symbol row, its row number not yet set.
inline velorin::VLRef<zxing::pdf417::Codeword> Indicator(int row, bool left, int columns, int rows, int level,
                                                         int imageRow = 0) {
    const int bucket = 3 * (row % 3);
    return Decoded(zxing::pdf417::RowIndicatorValue(row, bucket, columns, rows, level, left), bucket, -1, imageRow);
}

// Codewords of the given values, each with a pattern word of its own (0x10000 + position), so a
// test can tell which ones error correction changed.
inline zxing::pdf417::CodewordList Entries(const std::vector<int>& values) {
    zxing::pdf417::CodewordList list;
    for (size_t i = 0; i < values.size(); ++i) list.push_back({values[i], 0x10000 + static_cast<int>(i)});
    return list;
}

inline int64_t PowMod(int64_t base, int64_t exponent, int64_t p) {
    int64_t result = 1;
    for (int64_t i = 0; i < exponent; ++i) result = result * base % p;
    return result;
}

// Systematic encoding with plain modular arithmetic: data x^R minus its remainder by
// g(x) = (x - 3)(x - 3^2)...(x - 3^R), so that the block vanishes at 3^1 .. 3^R.
inline std::vector<int> Encode(const std::vector<int>& data, int r, int p) {
    std::vector<int64_t> g{1};  // highest degree first
    for (int j = 1; j <= r; ++j) {
        const int64_t root = PowMod(3, j, p);
        std::vector<int64_t> next(g.size() + 1, 0);
        for (size_t i = 0; i < g.size(); ++i) {
            next[i] = (next[i] + g[i]) % p;
            next[i + 1] = (next[i + 1] + p - g[i] * root % p) % p;
        }
        g = next;
    }
    std::vector<int64_t> rem(data.begin(), data.end());
    rem.resize(data.size() + static_cast<size_t>(r), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        const int64_t c = rem[i];
        if (c == 0) continue;
        for (int j = 0; j <= r; ++j) rem[i + j] = ((rem[i + j] - c * g[j]) % p + p) % p;
    }
    std::vector<int> block(data);
    for (size_t i = data.size(); i < rem.size(); ++i) block.push_back(static_cast<int>((p - rem[i]) % p));
    return block;
}

}  // namespace pdf417test
