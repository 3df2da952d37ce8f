// Per-cell colour statistics over a spatial index pyramid, read by region predetection.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "contour/SpatialIndex.h"

namespace velorin {

class VLMatrix;

// What region predetection hands to the colour index.
struct ColourBlockSettings {
    int32_t colourMode = 1;    // 0 two-level, 1 grey, 2 three channels, 3 hue, 6 brightness
    int32_t baseLog2 = 3;
    int32_t scratchCount = 1;  // -1: predetection skips the index
    int32_t reserved0 = 0;
    std::vector<std::vector<int>> descriptors;  // (first value, second value, tolerance); at most 8 used
    int32_t reserved1 = 0;
    uint8_t acceptSinglePeak = 0;
    uint8_t rejectSecondPeak = 0;
};

// Byte positions in a statistics cell.
enum ColourCellByte {
    kColourCellFlags = 0,
    kColourCellMatchBits = 1,
    kColourCellScores = 2,  // 2..9, one per descriptor
    kColourCellHueBin = 12,
    kColourCellRecord = 24,  // 24..27: dominant, share, lower, upper
};

class VLSpatialIndexOfColors : public VLSpatialIndex {
public:
    VLSpatialIndexOfColors(const VLMatrix& image, const ColourBlockSettings& settings);
    ~VLSpatialIndexOfColors() override;

    int GetMode() const { return m_mode; }
    int GetBinCount() const { return m_binCount; }
    int GetDescriptorCount() const { return m_descriptorCount; }
    SpatialColourCell& StatisticsCell(int level, int row, int col) const {
        return CellAt<SpatialColourCell>(level, row, col);
    }
    SpatialBrightnessCell& BrightnessCell(int level, int row, int col) const {
        return CellAt<SpatialBrightnessCell>(level, row, col);
    }
    const VLRef<VLMatrix>& GetBrightnessMap() const { return m_brightnessMap; }
    const VLRef<VLArray<int>>& GetWholeImageHistogram() const { return m_wholeHistogram; }

    // Score (0..100) of a hue cell {score, main, second} against descriptor (a, b, tolerance).
    int HueMatchScore(const int r[3], const std::vector<int>& descriptor, bool enoughPixels) const;

private:
    void Build();
    void CellHistogram(int row, int col, int* h);
    void WriteStatistics(int level, int row, int col, const int* h);

    const VLMatrix* m_image;
    std::vector<std::vector<int>> m_descriptors;
    int32_t m_descriptorCount;
    uint8_t m_acceptSinglePeak;
    uint8_t m_rejectSecondPeak;
    uint8_t m_singleChannel;
    int32_t m_binCount;
    VLRef<VLArray<int>> m_wholeHistogram;
    int32_t m_mode;
    int32_t m_quarterArea[12];
    int32_t m_tenthArea[12];
    int32_t m_sixtyPercentArea[12];
    int32_t m_peakHeight[12];
    VLRef<VLMatrix> m_brightnessMap;
    int32_t m_scratchCount;  // stripes built in parallel, each with its own scratch histograms
};

}  // namespace velorin
