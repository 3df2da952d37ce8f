// Helpers of the matrix-code benchmarks: a module grid from hex rows and a median timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"

namespace matrixbench {

// Rows of hex digits, most significant bit first, upper or lower case; a set bit is dark.
inline velorin::VLRef<zxing::BitMatrix> HexGrid(const char* const* rows, int width, int height) {
    velorin::VLRef<zxing::BitMatrix> grid = new zxing::BitMatrix(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const char c = rows[y][x / 4];
            const int nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if ((nibble >> (3 - x % 4)) & 1) grid->Set(x, y);
        }
    return grid;
}

// Median over runs of the mean time of repeat calls, in seconds.
inline double MedianSeconds(const std::function<void()>& f, int runs, int repeat) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        for (int k = 0; k < repeat; ++k) f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count() / repeat);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace matrixbench
