// Peaks, runs, dominant values and clusters of short histograms, most with a wrapping axis
// (hue-like channels of 256 bins, angle histograms of 180 or 360 bins), and ratings of how
// clearly a histogram is made of one or two compact modes.
#pragma once

#include <cstdint>
#include <vector>

namespace velorin {

// Written by the rating functions; callers zero it beforehand.
struct VLColourRecord {
    uint8_t dominant;  // dominant bin
    uint8_t share;     // share of the dominant mode in percent
    uint8_t lower;     // lower bin of the outermost significant modes (255 while unset)
    uint8_t upper;     // upper bin (0 while unset)
};

struct VLAngleCluster {
    int32_t peak;
    int32_t first;
    int32_t last;  // smaller than first when the cluster wraps through bin 0
    int32_t count;
};

int FindCircularPeaks(std::vector<int>* out, const int* histogram, int last, int minHeight);
int SumCircularRun(const int* histogram, int* firstBin, int* lastBin, int centre, int threshold, bool wrap);
int FindDominantCircularValue(std::vector<int>* values, int period, int tolerance, int* clusterSize);
bool FindNextCluster(int* histogram, std::vector<VLAngleCluster>* clusters, int period, bool wrap, int window,
                     int minCount);
void FindCircularClusters(const std::vector<int>* angles, std::vector<VLAngleCluster>* out, int period, int window,
                          int minCount);
void FindLinearClusters(const std::vector<int>* values, std::vector<VLAngleCluster>* out, int window, int minCount);
int FindDominantHistogramValue(const int* histogram, std::vector<int>* peaksOut, int maxPeaks, int minHeight,
                               VLColourRecord* record);
int FindDominantColour(const int* channelHistograms, signed char* bestScore, int minHeight, VLColourRecord* record);
int FindDominantHue(const int* hueHistogram, int* mainPeak, int* secondPeak, int minHeight);

}  // namespace velorin
