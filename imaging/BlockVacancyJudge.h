// Block-wise variant of the vacancy fill: square blocks are classified by the grey levels of
// their confidently dark and confidently light pixels, and light pixels of ambiguous blocks
// are filled with levels taken from their neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/VLObject.h"

namespace velorin {

class VLMatrix;

struct VacancyJudgeBlock {
    enum Type {
        kDark = 1,
        kFilled = 2,
        kRejected = 4,
        kLight = 8,
        kUndecided = 16,
        kSparseDark = 32,
        kDarkWithLight = 64,
    };
    int32_t blockX;
    int32_t blockY;
    int32_t type;
    uint8_t threshold;
    uint8_t referenceLevel;  // min(mean dark grey + 70, mean local mean of the dark pixels)
    int32_t neighbourIndex;  // block whose threshold a filled block took, -1 none
    int32_t darkCount;
    int32_t lightCount;
    int32_t darkGreySum;  // the mean once classified
    int32_t localMeanSum;  // the mean once classified
    uint8_t mixed;
    uint8_t darkMin;
    uint8_t darkMax;
    uint8_t lightMin;
    uint8_t lightMax;
    uint8_t done;
};

class VacancyJudge {
public:
    // Same arguments and result as the region-based BinImgWithFillInnerSpace.
    static int BinImgWithFillInnerSpace(const VLMatrix& src, VLMatrix& dst, int blockWidth, int blockHeight,
                                        int compensation, int threadCount, bool fill, int timeBudget);

    // Blocks of side 2^shift over the images; grey, binary and mark share one size, sums is
    // the int32 block-sum image of a block of area blockArea.
    VacancyJudge(const cv::Mat& grey, cv::Mat& binary, cv::Mat& mark, const cv::Mat& sums, int64_t blockArea,
                 int shift);

    // Marks confident pixels (0) and gathers their statistics per block; others get 255.
    void MarkConfidentPixels();
    // Gathers the statistics of one block from pixels already marked confident.
    void GatherBlock(int blockX, int blockY);
    void ClassifyBlock(VacancyJudgeBlock& block);
    // Fills light pixels of a block of type 1, 16 or 32; returns the number of pixels changed.
    int FillFromNeighbours(VacancyJudgeBlock& block);

    int BlocksX() const { return m_blocksX; }
    int BlocksY() const { return m_blocksY; }
    int Side() const { return m_side; }
    VacancyJudgeBlock& Block(int x, int y) { return (*m_blocks)[static_cast<size_t>(y) * m_blocksX + x]; }
    const VacancyJudgeBlock& Block(int x, int y) const { return (*m_blocks)[static_cast<size_t>(y) * m_blocksX + x]; }
    cv::Rect BlockRect(int x, int y) const;

private:
    void AddPixel(size_t index, int x, int y);
    int FindNeighbour(const VacancyJudgeBlock& block, int dir, int reach, int* distance) const;
    int LevelFromBottom(const int* histogram, int64_t target) const;

    const cv::Mat& m_grey;
    cv::Mat& m_binary;
    cv::Mat& m_mark;
    const cv::Mat& m_sums;
    int64_t m_area;
    int m_shift;
    int m_side;
    int m_blocksX;
    int m_blocksY;
    VLRef<VLArray<VacancyJudgeBlock>> m_blocks;
    std::vector<int64_t> m_darkSums;  // exact sums behind the int32 fields
    std::vector<int64_t> m_meanSums;
    int64_t m_darkLimit;         // 0.1 x side^2
    int64_t m_lightLimit;        // 0.2 x side^2
    int64_t m_sparseLimit;       // 0.05 x side^2
    int64_t m_filledLimit;       // 0.3 x side^2
    int m_darkHistogram[256];
    int m_lightHistogram[256];
};

// Walks up to steps pixels from (x, y) in direction 0 up, 1 down, 2 left, 3 right: skips
// marks of 255, returns a mark that is neither 0 nor 255, at a mark of 0 returns the value
// image there; -1 when it leaves the image or finds nothing.
int ProbeFirstMarkedPixel(const cv::Mat& mark, const cv::Mat& values, int x, int y, int direction, int steps);

// Debug view: crosses the blocks of type 64 and of type 1 with their diagonals.
void DrawJudgeBlocks(VLMatrix* image, const VacancyJudge& judge);

}  // namespace velorin
