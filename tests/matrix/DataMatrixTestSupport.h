// Fixture loading and module-level helpers for the DataMatrix tests.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DataMatrixBitMatrixParser.h"
#include "matrix/DataMatrixVersion.h"

namespace dmtest {

using velorin::VLArray;
using velorin::VLRef;
using zxing::BitMatrix;

// One symbol from a fixture file together with what it should decode to. A null grid marks a
// failed load, so a test has to check it before use; the header fields may still be filled in that
// case.
struct GridFixture {
    std::string name;
    std::string zintArgs;
    std::string expect;  // the decoded bytes
    int uses = -1;       // a codeword the data must contain, -1 for none
    int rows = 0;
    int columns = 0;
    VLRef<BitMatrix> grid;
};

inline std::string FixtureDir() { return std::string(KORVATH_TEST_DATA) + "/datamatrix/"; }

// Takes two digits at a time, so "4142" gives "AB"; a single digit left over at the end is
// dropped. std::stoi throws on a pair that holds no hex digit.
inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads tests/data/datamatrix/<name>.txt; an empty grid when the file is missing or malformed.
inline GridFixture LoadFixture(const std::string& name) {
    GridFixture f;
    f.name = name;
    std::ifstream in(FixtureDir() + name + ".txt");
    std::string line;
    std::vector<std::string> gridLines;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. A line that matches none of the prefixes is taken as a grid row.
        if (line.rfind("zint: ", 0) == 0) f.zintArgs = line.substr(6);
        else if (line.rfind("expect: ", 0) == 0) f.expect = FromHex(line.substr(8));
        else if (line.rfind("uses: ", 0) == 0) f.uses = std::stoi(line.substr(6));
        else if (line.rfind("size: ", 0) == 0) std::sscanf(line.c_str() + 6, "%dx%d", &f.rows, &f.columns);
        else gridLines.push_back(line);
    }
    // A missing file ends here too, because rows is still 0. The name and any headers already read
    // stay in the result.
    if (f.rows <= 0 || f.columns <= 0 || static_cast<int>(gridLines.size()) != f.rows) return f;
    f.grid = new BitMatrix(static_cast<size_t>(f.columns), static_cast<size_t>(f.rows));
    for (int y = 0; y < f.rows; ++y) {
        const std::string& hex = gridLines[static_cast<size_t>(y)];
        // Each digit holds four modules, so 10 columns need at least 3 digits; spare digits are
        // ignored. A short row gives back a blank fixture, without even the name.
        if (static_cast<int>(hex.size()) * 4 < f.columns) return GridFixture();
        for (int x = 0; x < f.columns; ++x) {
            int nibble = std::stoi(hex.substr(static_cast<size_t>(x / 4), 1), nullptr, 16);
            // The leftmost module is the digit's high bit: x = 5 lies in digit 1 and is tested
            // after a shift by 3 - 1 = 2.
            if ((nibble >> (3 - x % 4)) & 1) f.grid->Set(static_cast<size_t>(x), static_cast<size_t>(y));
        }
    }
    return f;
}

// Builds a separate matrix, so a test can flip modules in the copy and keep the source grid as it
// was. The grid must not be null.
inline VLRef<BitMatrix> CopyGrid(const VLRef<BitMatrix>& grid) {
    VLRef<BitMatrix> copy = new BitMatrix(grid->GetWidth(), grid->GetHeight());
    for (size_t y = 0; y < grid->GetHeight(); ++y)
        for (size_t x = 0; x < grid->GetWidth(); ++x)
            if (grid->Get(x, y)) copy->Set(x, y);
    return copy;
}

// The grid reflected about its anti-diagonal: module (x, y) goes to (H - 1 - y, W - 1 - x).
inline VLRef<BitMatrix> ReflectAntiDiagonal(const VLRef<BitMatrix>& grid) {
    const size_t w = grid->GetWidth(), h = grid->GetHeight();
    // Width and height change places. The bottom-left corner stays put: in a grid 18 wide and 8
    // high, (0, 7) goes to (0, 17). Reflecting twice restores the grid.
    VLRef<BitMatrix> out = new BitMatrix(h, w);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            if (grid->Get(x, y)) out->Set(h - 1 - y, w - 1 - x);
    return out;
}

// A failed read comes back as an empty vector instead of a null reference. The mirror flag is set
// on the parser before it reads.
inline std::vector<unsigned char> ReadCodewords(const VLRef<BitMatrix>& grid, bool mirror = false) {
    VLRef<zxing::datamatrix::BitMatrixParser> parser = new zxing::datamatrix::BitMatrixParser(grid);
    if (mirror) parser->SetMirror(true);
    VLRef<VLArray<unsigned char>> cw = parser->ReadCodewords();
    if (!cw) return {};
    return std::vector<unsigned char>(cw->Data(), cw->Data() + cw->Length());
}

// Grid position (x, y) of every bit of every codeword, most significant bit first, found by
// reading bit planes of the module index through the parser.
using CodewordModules = std::vector<std::array<std::pair<int, int>, 8>>;

inline CodewordModules MapCodewordModules(int rows, int columns) {
    // Sixteen planes can number 65535 modules; a 144 x 144 symbol needs 20736.
    const int planes = 16;
    std::vector<std::array<int, 8>> index;
    for (int k = 0; k < planes; ++k) {
        // Probe k is dark where bit k of the module's number is 1. Numbers start at 1 so that
        // module (0, 0) also shows up in a probe. With 10 columns, module (3, 2) has number 24,
        // binary 11000, and is dark in probes 3 and 4 only.
        VLRef<BitMatrix> probe = new BitMatrix(static_cast<size_t>(columns), static_cast<size_t>(rows));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                if (((y * columns + x + 1) >> k) & 1) probe->Set(static_cast<size_t>(x), static_cast<size_t>(y));
        std::vector<unsigned char> cw = ReadCodewords(probe);
        // The first probe that yields codewords sizes the table, which relies on later probes of
        // the same dimensions giving the same count.
        if (index.empty()) index.assign(cw.size(), std::array<int, 8>{});
        for (size_t c = 0; c < cw.size(); ++c)
            for (int b = 0; b < 8; ++b)
                if ((cw[c] >> (7 - b)) & 1) index[c][static_cast<size_t>(b)] |= 1 << k;
    }
    CodewordModules map(index.size());
    for (size_t c = 0; c < index.size(); ++c)
        for (int b = 0; b < 8; ++b) {
            // Undoes the numbering: 24 becomes 23, which with 10 columns is x = 3, y = 2.
            int i = index[c][static_cast<size_t>(b)] - 1;
            map[c][static_cast<size_t>(b)] = {i % columns, i / columns};
        }
    return map;
}

// Writes codeword values into the grid at their modules.
inline void PlaceCodewords(const VLRef<BitMatrix>& grid, const CodewordModules& map,
                           const std::vector<unsigned char>& codewords) {
    // Stops at the shorter of the two lists; modules of codewords without a value keep their
    // colour.
    for (size_t c = 0; c < map.size() && c < codewords.size(); ++c)
        for (int b = 0; b < 8; ++b) {
            auto [x, y] = map[c][static_cast<size_t>(b)];
            bool dark = (codewords[c] >> (7 - b)) & 1;
            // Flipping only where the colour differs writes light modules as well as dark ones,
            // whatever the grid held before.
            if (dark != grid->Get(static_cast<size_t>(x), static_cast<size_t>(y)))
                grid->Flip(static_cast<size_t>(x), static_cast<size_t>(y));
        }
}

// Inverts the eight modules of codeword c.
inline void CorruptCodeword(const VLRef<BitMatrix>& grid, const CodewordModules& map, size_t c) {
    // Value v becomes v ^ 0xFF, so the codeword is certain to change, and a second call restores
    // it. c must be below map.size().
    for (auto [x, y] : map[c]) grid->Flip(static_cast<size_t>(x), static_cast<size_t>(y));
}

// Codeword indices of each block, data then EC, in block order: the symbol's interleaving read
// back through two passes over the index bytes.
inline std::vector<std::vector<int>> BlockCodewords(const VLRef<zxing::datamatrix::DMVersion>& v) {
    const int total = v->GetTotalCodewords();
    // Indices run past 255 in the larger symbols, so each is carried as a low and a high byte.
    VLRef<VLArray<unsigned char>> low = new VLArray<unsigned char>(total), high = new VLArray<unsigned char>(total);
    for (int i = 0; i < total; ++i) {
        (*low)[i] = static_cast<unsigned char>(i & 0xFF);
        (*high)[i] = static_cast<unsigned char>(i >> 8);
    }
    // Both passes use the same version and length, so slot k of block b comes from the same
    // codeword in each. Index 1558 travels as 6 and 22 and is rebuilt as 6 * 256 + 22.
    auto lo = zxing::datamatrix::DataBlock::GetDataBlocks(low, v), hi = zxing::datamatrix::DataBlock::GetDataBlocks(high, v);
    std::vector<std::vector<int>> blocks(lo.size());
    for (size_t b = 0; b < lo.size(); ++b)
        for (int k = 0; k < lo[b]->GetCodewords()->Length(); ++k)
            blocks[b].push_back((*hi[b]->GetCodewords())[k] << 8 | (*lo[b]->GetCodewords())[k]);
    return blocks;
}

}  // namespace dmtest
