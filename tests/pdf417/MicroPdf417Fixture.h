// Micro PDF417 symbols from zint's module dumps (tests/data/micropdf417): one per layout, with
// their text, drawn into a binary image at a few pixels a module.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/VLMatrix.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/MicroPdf417Layouts.h"
#include "pdf417/PDF417CodewordTables.h"
#include "scripts/ZintDump.h"

namespace micropdf417test {

// One line of layouts.tsv together with its module dump. Non-zero modules are black.
struct LayoutFixture {
    std::string name;
    int columns = 0;  // data columns
    int rows = 0;
    std::string text;
    std::vector<std::vector<int>> modules;  // rows x symbol width
};

// Each data codeword takes 17 modules, each RAP 10 and the termination bar 1. Up to two columns
// have two RAPs: 17 + 21 = 38 for one column. From three columns on there is a centre RAP too: 3 *
// 17 + 3 * 10 + 1 = 82, the same as 17 * 4 + 14.
inline int SymbolWidth(int columns) { return columns <= 2 ? 17 * columns + 21 : 17 * (columns + 1) + 14; }

// Two digits make one byte, so "4142" gives "AB"; an odd last digit is dropped. A pair that does
// not start with a hex digit makes std::stoi throw.
inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The path is relative to the micropdf417 data directory. The stream is not checked here, so a
// missing file reaches ReadZintDump as a failed stream.
inline std::vector<std::vector<int>> ReadDump(const std::string& path, int width) {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/micropdf417/" + path);
    return ReadZintDump(in, width);
}

// Each line holds the name, a tab, then columns, rows and the text in hex. If the table cannot be
// opened the result is empty, and a loop over it runs no checks.
inline std::vector<LayoutFixture> ReadLayouts() {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/micropdf417/layouts.tsv");
    std::vector<LayoutFixture> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        LayoutFixture f;
        std::string hex;
        // The name is read up to the tab; the remaining fields are split at any whitespace, which
        // hex text cannot contain.
        std::getline(fields, f.name, '\t');
        fields >> f.columns >> f.rows >> hex;
        if (f.name.empty()) continue;
        f.text = FromHex(hex);
        f.modules = ReadDump("layouts/" + f.name + ".txt", SymbolWidth(f.columns));
        out.push_back(f);
    }
    return out;
}

// The modules drawn at `module` pixels a module and `rowHeight` pixels a row, with a white
// margin of `quiet` pixels; 0 black, 255 white.
inline velorin::VLRef<velorin::VLMatrix> Draw(const std::vector<std::vector<int>>& modules, int module, int rowHeight,
                                              int quiet) {
    const int rows = static_cast<int>(modules.size());
    // The first row sets the width, so the other rows must be at least as long. Without rows the
    // image is just the margins, 2 * quiet on each side.
    const int width = rows ? static_cast<int>(modules[0].size()) : 0;
    const double white = 255;
    velorin::VLRef<velorin::VLMatrix> image(
        new velorin::VLMatrix(rows * rowHeight + 2 * quiet, width * module + 2 * quiet, CV_8UC1, &white, true));
    // Integer division maps a pixel back to its module: at 2 px a module and 4 px a row, pixel (5,
    // 9) belongs to module 2 of row 2, and a margin of 10 puts it at (15, 19).
    for (int y = 0; y < rows * rowHeight; ++y)
        for (int x = 0; x < width * module; ++x)
            if (modules[static_cast<size_t>(y / rowHeight)][static_cast<size_t>(x / module)])
                image->Ptr<uint8_t>(y + quiet)[x + quiet] = 0;
    return image;
}

// A symbol's cells voted into a grid of rows x (grid columns + 2): RAP columns hold their RAP
// numbers, data columns their codewords.
struct CandidateGrid {
    explicit CandidateGrid(const micropdf417test::LayoutFixture& f) : fixture(f) {
        gridColumns = f.columns > 2 ? f.columns + 1 : f.columns;
        width = gridColumns + 2;
        // The row count picks the layout among those with this many columns; 11 rows of one column
        // give 7 check codewords. With no match ec stays 0.
        for (const zxing::pdf417::MicroPdf417Layout& l : zxing::pdf417::MicroPdf417Layouts(f.columns, false))
            if (l.rows == f.rows) ec = l.ecCodewords;
        cells.resize(static_cast<size_t>(f.rows * width));
        // Grid column 0 is the left outer column, so the centre RAP follows one codeword in a
        // 3-column symbol and two in a 4-column one.
        const int centre = gridColumns == 4 ? 2 : gridColumns == 5 ? 3 : -1;
        for (int r = 0; r < f.rows; ++r) {
            // Starts past the 10 modules of the left RAP. x must advance over the centre RAP as
            // well, or the codewords after it would be cut at the wrong modules.
            size_t x = 10;
            for (int m = 1; m <= gridColumns; ++m) {
                if (m == centre) {
                    // RAP 1 is voted in each row, whatever RAP the drawn row really has.
                    Cell(r, m).SetValue(1, zxing::pdf417::CentreRapPattern(1), 0, 0);
                    x += 10;
                    continue;
                }
                int pattern = 0;
                // The leftmost module ends up as the highest of the 17 bits, the form in which the
                // codeword table is searched.
                for (int i = 0; i < 17; ++i) pattern = (pattern << 1) | f.modules[static_cast<size_t>(r)][x + i];
                x += 17;
                Cell(r, m).SetValue(zxing::pdf417::LookupCodewordBySymbol(pattern).first, pattern, 0, 0);
                values.push_back(zxing::pdf417::LookupCodewordBySymbol(pattern).first);
            }
        }
    }
    zxing::pdf417::BarcodeValue& Cell(int r, int m) { return cells[static_cast<size_t>(r * width + m)]; }
    // The row pointers are rebuilt on each call, so a test may change cells through Cell() first
    // and the assembly sees the changes.
    velorin::VLRef<zxing::DecoderResult> Assemble(zxing::pdf417::CodewordList& codewords) {
        rows.clear();
        for (int r = 0; r < fixture.rows; ++r) rows.push_back(&cells[static_cast<size_t>(r * width)]);
        return zxing::pdf417::AssembleMicroPdf417Codewords(candidateRows, candidateTable, codewords, fixture.rows, width, ec, nullptr,
                                            nullptr, rows.data(), nullptr, nullptr, false);
    }

    // Held by reference: the fixture must outlive the grid, so a temporary must not be passed to
    // the constructor.
    const micropdf417test::LayoutFixture& fixture;
    int gridColumns = 0, width = 0, ec = 0;
    std::vector<zxing::pdf417::BarcodeValue> cells;
    std::vector<zxing::pdf417::BarcodeValue*> rows;
    std::vector<int> values;  // the data codewords in row order
    // Both stay null until an assembly fills them, so read them only after Assemble.
    velorin::VLRef<velorin::VLArray<zxing::PDF417CandidateCell*>> candidateRows;
    velorin::VLRef<velorin::VLArray<zxing::PDF417CandidateCell>> candidateTable;
};

}  // namespace micropdf417test
