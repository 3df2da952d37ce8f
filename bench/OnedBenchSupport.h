// Module lists of the 1D benchmark codes: a Code 128 text in code set B and
// the EAN-13 5901234123457, each with 10-module quiet zones, space first.
#pragma once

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

}  // namespace korvath_bench
