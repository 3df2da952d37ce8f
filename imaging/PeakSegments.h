// Extent of the main peak of an integer profile, and its decomposition into peak segments.
// A peak segment is {peak bin, first bin, last bin, summed count}.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace velorin {

int WidenPeakExtent(const int* values, int* first, int* last, int window, int count, int level, float reference,
                    bool wrap);

int MeasurePeakExtent(const int* values, int count, int* first, int* last, int* peak, int level);

bool FindNextPeakSegment(const int* values, std::vector<std::vector<int>>* segments, int count);

// Working lists of the decomposition: first bins, last bins, {peak bin, mass}; a first bin of -1
// marks a segment for removal.
struct PeakSegmentLists {
    std::vector<int> firsts;
    std::vector<int> lasts;
    std::vector<std::pair<int, int>> peaks;

    size_t Size() const { return firsts.size(); }
    void Remove(size_t i) {
        firsts.erase(firsts.begin() + static_cast<long>(i));
        lasts.erase(lasts.begin() + static_cast<long>(i));
        peaks.erase(peaks.begin() + static_cast<long>(i));
    }
};

void TakeNextMode(const int* values, PeakSegmentLists* lists, int* taken, int* remaining, int count, float mean,
                  bool wrap);

void DecomposePeakSegments(const int* values, std::vector<std::vector<int>>* segments, int count, int maxSegments,
                           int level, bool wrap);

}  // namespace velorin
