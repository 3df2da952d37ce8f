// Grid fixtures of tests/data/maxidot: expected text, width, then the zint dump.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "matrix/BitMatrix.h"
#include "scripts/ZintDump.h"

// bits stays null when the fixture could not be read.
struct MaxiDotGrid {
    std::string text;
    velorin::VLRef<zxing::BitMatrix> bits;
};

inline MaxiDotGrid LoadMaxiDotGrid(const std::string& name) {
    MaxiDotGrid grid;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/maxidot/" + name + ".txt");
    std::string hex, widthLine;
    if (!std::getline(in, hex) || !std::getline(in, widthLine)) return grid;
    // Two hex digits give one byte, so "41" becomes 'A'. Storing the text as hex lets it hold line
    // breaks and control characters on a single line.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) grid.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const int width = std::stoi(widthLine);
    const std::vector<std::vector<int>> rows = ReadZintDump(in, width);
    // The height is the number of rows read from the dump.
    grid.bits = new zxing::BitMatrix(width, rows.size());
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][x]) grid.bits->Set(x, y);
    return grid;
}

// The grid turned by a quarter turn clockwise (turns 1), a half turn (2) or three quarters (3),
// optionally mirrored left to right first.
inline velorin::VLRef<zxing::BitMatrix> TurnGrid(const zxing::BitMatrix& in, int turns, bool mirror) {
    const size_t w = in.GetWidth(), h = in.GetHeight();
    const bool swap = turns % 2 == 1;
    velorin::VLRef<zxing::BitMatrix> out(new zxing::BitMatrix(swap ? h : w, swap ? w : h));
    for (size_t y = 0; y < h; ++y) {
        for (size_t x0 = 0; x0 < w; ++x0) {
            const size_t x = mirror ? w - 1 - x0 : x0;
            // The source is read at x0 while the writes below use the mirrored x, so mirroring
            // takes effect before the turn.
            if (!in.Get(x0, y)) continue;
            switch (turns % 4) {
                case 0: out->Set(x, y); break;
                // On a 30 x 33 grid the top left module (0, 0) moves to (32, 0), the top right
                // corner of the 33 x 30 result.
                case 1: out->Set(h - 1 - y, x); break;
                case 2: out->Set(w - 1 - x, h - 1 - y); break;
                default: out->Set(y, w - 1 - x); break;
            }
        }
    }
    return out;
}
