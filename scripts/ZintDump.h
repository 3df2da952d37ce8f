// Reads the module matrix that `zint --dump` prints: one line per row, hex digits, four
// modules each (spaces ignored). Width 0 keeps every bit; otherwise rows are cut to width.
#pragma once

#include <istream>
#include <string>
#include <vector>

inline std::vector<std::vector<int>> ReadZintDump(std::istream& in, int width) {
    std::vector<std::vector<int>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<int> bits;
        for (char ch : line) {
            if (ch == ' ') continue;
            const int v = std::stoi(std::string(1, ch), nullptr, 16);
            for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1);
        }
        if (bits.empty()) continue;
        if (width > 0) bits.resize(width);
        rows.push_back(bits);
    }
    return rows;
}
