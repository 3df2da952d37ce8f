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

inline std::vector<RowFixture> LoadRows(int kind) {
    std::vector<RowFixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/databar/rows.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        RowFixture f;
        std::string k, hex;
        std::getline(fields, k, '\t');
        std::getline(fields, f.label, '\t');
        std::getline(fields, f.text, '\t');
        std::getline(fields, hex);
        f.kind = std::stoi(k);
        f.modules = ElementsOfHex(hex);
        if (f.kind == kind) out.push_back(f);
    }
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
