// Peaks, valleys, modes and flank edges of one-dimensional integer profiles
// (grey histograms, row/column sums, run and angle histograms).
#pragma once

#include <vector>

#include "core/VLObject.h"

namespace velorin {

// Mirrored moving-window sums (not means): dst[p] = sum of src[p - n .. p + n],
// n = min(halfWidth, (count - 1) / 2), positions outside mirrored about the end
// samples without repeating them. Fewer than 3 values or halfWidth <= 0: plain copy.
// src and dst must not overlap.
void MovingWindowSum(const int* src, int* dst, int count, int halfWidth);

struct VLExtremum {
    int position;
    int height;
};

struct VLPeakExtent {
    int left;
    int right;
    int mass;
    int total;
    int peak;
};

// One peak found by DecomposePeaks.
struct VLPeakSegment {
    int left;
    int right;
    int peak;
    int mass;
};

class VLProfileAnalyzer {
public:
    // halfWidth < 0: analyse the profile as given; otherwise analyse its moving-window sums.
    // pad adds three trailing zero entries to the smoothed copy so a profile still high at
    // its end can close with a peak.
    VLProfileAnalyzer(const int* profile, int profileLength, int halfWidth, bool pad);
    ~VLProfileAnalyzer();

    VLProfileAnalyzer(const VLProfileAnalyzer&) = delete;
    VLProfileAnalyzer& operator=(const VLProfileAnalyzer&) = delete;

    // kind 0 peaks, 1 valleys, 2 both. Appends; call once per analyser.
    void FindExtrema(int minSpan, int minStep, int kind);
    // which 0 peaks, 1 valleys, 2 both.
    void SortExtrema(int which, bool descending);

    // Heights are in-out; callers start with positions -1 and heights 0.
    void FindTwoModes(std::vector<int>* peakList, int* secondPos, int* firstPos, int* secondHeight,
                      int* firstHeight, int minDistance, bool refine);
    int GetMainPeakDistance();
    int GetModeSpread();
    int GetEdgeWidth(int rank, bool ofPeaks);
    int GetSteepestEdgeSpan(int position, int leftBound, int rightBound);

    // Where the dark and the light populations of a grey histogram end towards each other.
    // The last four outputs may be null.
    void FindTwoMainPeaks(int* darkEdge, int* lightEdge, bool refineDark, bool refineLight,
                          int* lightPeak, int* darkPeak, unsigned char* threeModeFlag,
                          std::vector<int>* result);

    // The analysed data: the smoothed copy when present, else the profile.
    const int* Data() const;
    int DataLength() const;

    const int* profile;
    VLRef<VLArray<int>> smoothed;
    int profileLength;
    int analysisLength;
    bool peaksSorted;
    bool valleysSorted;
    std::vector<VLExtremum> peaks;
    std::vector<VLExtremum> valleys;
    std::vector<VLExtremum> peaksByPosition;
    std::vector<VLExtremum> valleysByPosition;

private:
    // Analysed value at i; 0 outside the data.
    int At(int i) const;

    struct Flank {
        bool ends;
        double maxRatio;
    };
    Flank TestFlank(int b, int dir, int reference) const;
    // Refinement walk shared by the dark, light and third-mode edges.
    bool RefineEdge(int* edge, int dir, int stopBin, int reference) const;
};

// Peaks of a 256-bin histogram in ascending bin order; returns the highest one's bin or -1.
int FindHistogramPeaks(std::vector<int>* out, const int* histogram, int minHeight);
// The extent of the main peak of raw values; returns its bin, or -1 when it holds too
// little of the total (or nothing is positive).
int LocateMainPeakExtent(const int* values, int count, VLPeakExtent* out);
// Peels main peaks off values (zeroing them in place) until 95 % of the total is covered;
// returns the covered sum.
int DecomposePeaks(std::vector<VLPeakSegment>* out, int* values, int count);

}  // namespace velorin
