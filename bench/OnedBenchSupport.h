// Module lists of the 1D benchmark codes: a Code 128 text in code set B and
// the EAN-13 5901234123457, each with 10-module quiet zones, space first.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "oned/FragmentDecoder.h"
#include "oned/OnedRecords.h"

namespace korvath_bench {

using namespace velorin::qtx;

inline void Append(std::vector<int>& m, const int* row, int n) { m.insert(m.end(), row, row + n); }

inline std::vector<int> Code128Modules(const std::string& text) {
    OnedSymbologyDescriptor d;
    Code128FragmentDecoder().GetSymbologyDescriptor(d, false);
    std::vector<int> m{10};
    Append(m, GuardPatternTable::kStart[4], 6);
    int sum = 104, position = 1;
    for (char c : text) {
        Append(m, d.Row(c - 32), 6);
        sum += (c - 32) * position++;
    }
    Append(m, d.Row(sum % 103), 6);
    Append(m, GuardPatternTable::kStop[3], 7);
    m.push_back(10);
    return m;
}

// 5901234123457: first digit 5 gives the left parity L G G L L G.
inline std::vector<int> Ean13Modules() {
    OnedSymbologyDescriptor d;
    EanUpcFragmentDecoder().GetSymbologyDescriptor(d, false);
    const std::string digits = "901234123457";
    const bool even[6] = {false, true, true, false, false, true};
    std::vector<int> m{10};
    Append(m, GuardPatternTable::kStart[0], 3);
    for (int i = 0; i < 6; ++i) Append(m, d.Row(digits[i] - '0' + (even[i] ? 10 : 0)), 4);
    Append(m, GetMiddleGuardPattern(), 5);
    for (int i = 6; i < 12; ++i) Append(m, d.Row(digits[i] - '0'), 4);
    Append(m, GuardPatternTable::kStop[0], 3);
    m.push_back(10);
    return m;
}

// Times perIteration calls of engine and, when given, of reference per
// benchmark iteration; reports both rates per second and their ratio.
inline void CompareRates(benchmark::State& state, const char* name, const char* unit, int perIteration,
                         const std::function<void()>& engine, const std::function<void()>& reference) {
    double engineSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < perIteration; ++i) engine();
        engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (reference) {
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < perIteration; ++i) reference();
            referenceSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    const double count = static_cast<double>(state.iterations()) * perIteration;
    state.counters[std::string("engine ") + unit + "/s"] = count / engineSeconds;
    if (referenceSeconds > 0.0) {
        state.counters[std::string("zxing ") + unit + "/s"] = count / referenceSeconds;
        state.counters["ratio"] = referenceSeconds / engineSeconds;
        std::printf("%s: engine %.0f %s/s, zxing-cpp %.0f %s/s, ratio %.2fx\n", name, count / engineSeconds, unit,
                    count / referenceSeconds, unit, referenceSeconds / engineSeconds);
    } else {
        std::printf("%s: engine %.0f %s/s (zxing-cpp not built in)\n", name, count / engineSeconds, unit);
    }
}

}  // namespace korvath_bench
