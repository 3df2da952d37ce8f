// zint's DataBar module rows (tests/data/databar/rows.txt) as element widths and as the runs a
// scan line would give for them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/ProbeLine.h"

namespace databartest {

struct RowFixture {
    int kind = 0;  // zint symbology: 29 Omnidirectional, 30 Limited, 31 Expanded
    std::string label;
    std::string text;
    std::vector<int> modules;  // element widths in modules from the first bar; a last space kept
};

// The modules of a zint --dump row, '1' dark.
inline std::string BitsOfHex(const std::string& hex) {
    std::string bits;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte)
        for (int b = 4 * static_cast<int>(byte.size()) - 1; b >= 0; --b)
            bits += ((std::stoi(byte, nullptr, 16) >> b) & 1) ? '1' : '0';
    return bits;
}

inline std::vector<int> ElementsOfHex(const std::string& hex) {
    const std::string bits = BitsOfHex(hex);
    std::vector<int> out;
    size_t i = bits.find('1');
    while (i != std::string::npos && i < bits.size()) {
        size_t j = i;
        while (j < bits.size() && bits[j] == bits[i]) ++j;
        out.push_back(static_cast<int>(j - i));
        i = j;
    }
    return out;
}

// Calls read(kind, label, text, rest) for each record of a tab-separated zint fixture file under
// tests/data/databar: kind, label, text, then the modules.
template <class Read>
void ForEachRecord(const std::string& file, Read read) {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/databar/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind, label, text, rest;
        std::getline(fields, kind, '\t');
        std::getline(fields, label, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, rest);
        read(std::stoi(kind), label, text, rest);
    }
}

inline std::vector<RowFixture> LoadRows(int kind) {
    std::vector<RowFixture> out;
    ForEachRecord("rows.txt", [&](int k, const std::string& label, const std::string& text, const std::string& hex) {
        if (k == kind) out.push_back(RowFixture{k, label, text, ElementsOfHex(hex)});
    });
    return out;
}

struct StackedFixture {
    int kind = 0;
    std::string text;
    std::vector<std::string> rows;  // hex module rows, top first
};

// kind 0: every symbol of tests/data/databar/stacked.txt.
inline std::vector<StackedFixture> LoadStacked(int kind) {
    std::vector<StackedFixture> out;
    ForEachRecord("stacked.txt", [&](int k, const std::string&, const std::string& text, const std::string& rows) {
        if (k != kind && kind != 0) return;
        StackedFixture f{k, text, {}};
        std::istringstream parts(rows);
        std::string row;
        while (std::getline(parts, row, '|')) f.rows.push_back(row);
        out.push_back(f);
    });
    return out;
}

// Runs of element widths (first a bar): width in unit per module, pixels px per module.
inline std::vector<velorin::ProbeLineRun> RunsOf(const std::vector<int>& modules, int unit = 100, int px = 2) {
    std::vector<velorin::ProbeLineRun> runs;
    int x = 0, start = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        velorin::ProbeLineRun r{};
        r.runIndex = static_cast<int>(i);
        r.length = modules[i] * px;
        r.width = modules[i] * unit;
        r.start = start;
        r.startSample = x;
        r.firstX = x;
        r.lastX = x + r.length - 1;
        r.lastSample = r.lastX;
        r.colour = i % 2 == 0 ? 0 : 255;
        runs.push_back(r);
        x += r.length;
        start += r.width;
    }
    return runs;
}

}  // namespace databartest
