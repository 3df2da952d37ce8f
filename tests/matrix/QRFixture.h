// Reads the QR module-grid fixtures written by scripts/make-qr-fixtures.py.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/BitMatrix.h"

// Holds one symbol read from a text file: its header values and its module grid. LoadQRFixture
// fills it and makes the grid square, and Matrix() then builds a new BitMatrix on each call, so a
// test can change its grid without affecting the fixture.
struct QRFixture {
    std::string name;
    std::string expected;  // decoded bytes
    std::string level;
    int version = 0;
    std::vector<std::vector<bool>> rows;
    std::map<std::string, std::string> keys;  // every key line, for fixtures of other symbologies

    // Needs at least as many entries in each row as there are rows, which a successful load
    // ensures.
    velorin::VLRef<zxing::BitMatrix> Matrix() const {
        const size_t d = rows.size();
        velorin::VLRef<zxing::BitMatrix> m(new zxing::BitMatrix(d, d));
        for (size_t y = 0; y < d; ++y)
            for (size_t x = 0; x < d; ++x)
                if (rows[y][x]) m->Set(x, y);
        return m;
    }
};

inline std::string QRFixtureDir(const char* topic = "qr") { return std::string(KORVATH_TEST_DATA) + "/" + topic; }

inline std::string HexToBytes(const std::string& hex) {
    std::string out;
    // Two digits make one byte, so "4142" gives "AB". An odd digit at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The same grid format serves the other matrix symbologies' fixtures under dir.
inline bool LoadQRFixture(const std::string& name, QRFixture& f, const std::string& dir) {
    std::ifstream in(dir + "/" + name + ".txt");
    if (!in) return false;
    // Clears rows and keys left from an earlier load, so one fixture object can be reused. If the
    // file does not open, the old contents stay.
    f = QRFixture();
    f.name = name;
    std::string line;
    std::vector<std::string> gridLines;
    bool grid = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Once the grid key has been seen, each remaining line that is neither blank nor a comment
        // is a row.
        if (grid) {
            gridLines.push_back(line);
            continue;
        }
        std::istringstream s(line);
        std::string key, value;
        s >> key >> value;
        if (!grid) f.keys[key] = value;
        if (key == "expect") f.expected = HexToBytes(value);
        if (key == "level") f.level = value;
        if (key == "version") f.version = std::stoi(value);
        if (key == "grid") grid = true;
    }
    const size_t d = gridLines.size();
    for (const std::string& g : gridLines) {
        std::istringstream s(g);
        std::string token;
        std::vector<bool> bits;
        while (s >> token) {
            const int v = std::stoi(token, nullptr, 16);
            // The width comes from the number of digits, so leading zeros count: "0A" gives the
            // eight modules 00001010. A token has to fit an int.
            const int n = static_cast<int>(token.size()) * 4;
            for (int b = n - 1; b >= 0; --b) bits.push_back(((v >> b) & 1) != 0);
        }
        // The number of rows sets the width. With 21 rows, six hex digits give 24 bits and the
        // last 3 are cut off as padding, while a shorter row makes the load fail.
        if (bits.size() < d) return false;
        bits.resize(d);
        f.rows.push_back(bits);
    }
    return d > 0;
}

inline bool LoadQRFixture(const std::string& name, QRFixture& f, const char* topic = "qr") {
    return LoadQRFixture(name, f, QRFixtureDir(topic));
}

inline std::vector<std::string> QRFixtureNames(const char* topic = "qr") {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list and no error, so callers should check
    // the size.
    if (DIR* dir = opendir(QRFixtureDir(topic).c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(dir);
    }
    // The order of readdir is unspecified; sorting keeps test runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
