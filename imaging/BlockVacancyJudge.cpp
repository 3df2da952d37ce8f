/*
 * Darkens light holes after the local block threshold, deciding block by block rather than by
 * connected regions. Pixels well clear of their local mean are marked confident and counted per
 * block, the counts give each block a type and grey levels, and doubtful light pixels are then
 * darkened by a level from the block and its neighbours. Passes repeat until no pixel changes or a
 * limit is reached, after which some blocks are quartered and judged again on the same images. The
 * order is fixed: gather pixels, classify, then fill. Two helpers probe the marks and draw the
 * blocks.
 */
#include "imaging/BlockVacancyJudge.h"

#include <algorithm>
#include <cstring>

#include "core/VLLogger.h"
#include "imaging/Binarization.h"
#include "imaging/DebugDraw.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

// Confident pixels differ from their local mean by more than this.
constexpr int kConfidentMargin = 15;

}  // namespace

// Members initialise in declaration order, so m_shift has to be declared before m_side, and both
// before the block counts. An area below 1 becomes 1 because local means divide by it. Fills write
// through to the caller's binary and mark pixels.
VacancyJudge::VacancyJudge(const cv::Mat& grey, cv::Mat& binary, cv::Mat& mark, const cv::Mat& sums,
                           int64_t blockArea, int shift)
    : m_grey(grey),
      m_binary(binary),
      m_mark(mark),
      m_sums(sums),
      m_area(blockArea > 0 ? blockArea : 1),
      m_shift(shift < 0 ? 0 : shift),
      m_side(1 << m_shift),
      m_blocksX((grey.cols + m_side - 1) >> m_shift),
      m_blocksY((grey.rows + m_side - 1) >> m_shift) {
    const size_t count = static_cast<size_t>(m_blocksX) * m_blocksY;
    m_blocks = new VLArray<VacancyJudgeBlock>(static_cast<int>(count));
    for (int y = 0; y < m_blocksY; ++y) {
        for (int x = 0; x < m_blocksX; ++x) {
            VacancyJudgeBlock& b = Block(x, y);
            b.blockX = x;
            b.blockY = y;
            b.type = VacancyJudgeBlock::kUndecided;
            b.threshold = 255;
            b.neighbourIndex = -1;
            b.darkMin = 255;
            b.lightMin = 255;
        }
    }
    m_darkSums.assign(count, 0);
    m_meanSums.assign(count, 0);
    const int64_t area = static_cast<int64_t>(m_side) * m_side;
    // The limits are shares of a full block. For side 32, 1024 pixels, they come to 102, 204, 51
    // and 307. Blocks clipped at the image's edge are held to the same counts.
    m_darkLimit = static_cast<int64_t>(0.1 * area);
    m_lightLimit = static_cast<int64_t>(0.2 * area);
    m_sparseLimit = static_cast<int64_t>(0.05 * area);
    m_filledLimit = static_cast<int64_t>(0.3 * area);
    std::memset(m_darkHistogram, 0, sizeof(m_darkHistogram));
    std::memset(m_lightHistogram, 0, sizeof(m_lightHistogram));
}

cv::Rect VacancyJudge::BlockRect(int x, int y) const {
    const int x0 = x << m_shift, y0 = y << m_shift;
    return cv::Rect(x0, y0, std::min(x0 + m_side, m_grey.cols) - x0, std::min(y0 + m_side, m_grey.rows) - y0);
}

// The sums take the raw grey and only the extremes the raised level. Local means are collected for
// dark pixels alone, as only the dark types use them. Nothing is reset here, so a pixel must be
// added only once per judge.
void VacancyJudge::AddPixel(size_t index, int x, int y) {
    VacancyJudgeBlock& b = (*m_blocks)[index];
    const int g = m_grey.at<uint8_t>(y, x);
    const uint8_t level = static_cast<uint8_t>(g == 0 ? 1 : g);  // grey 0 counts as 1
    if (m_binary.at<uint8_t>(y, x) != 0) {
        ++b.lightCount;
        b.lightMin = std::min(b.lightMin, level);
        b.lightMax = std::max(b.lightMax, level);
    } else {
        ++b.darkCount;
        m_darkSums[index] += g;
        m_meanSums[index] += m_sums.at<int32_t>(y, x) / m_area;
        b.darkMin = std::min(b.darkMin, level);
        b.darkMax = std::max(b.darkMax, level);
    }
}

// Rewrites the whole mark image and gathers the block counts in the same walk. It has to run
// before ClassifyBlock, and a second run would count every confident pixel twice.
void VacancyJudge::MarkConfidentPixels() {
    for (int y = 0; y < m_grey.rows; ++y) {
        const uint8_t* g = m_grey.ptr<uint8_t>(y);
        const uint8_t* b = m_binary.ptr<uint8_t>(y);
        const int32_t* s = m_sums.ptr<int32_t>(y);
        uint8_t* mk = m_mark.ptr<uint8_t>(y);
        const size_t rowBase = static_cast<size_t>(y >> m_shift) * m_blocksX;
        for (int x = 0; x < m_grey.cols; ++x) {
            const int64_t mean = s[x] / m_area;
            // With a local mean of 100 a light pixel is confident above 115 and a dark one below
            // 85. Light pixels in between stay at 255 in the mark and are the ones
            // FillFromNeighbours may darken.
            const bool confident = b[x] != 0 ? g[x] > mean + kConfidentMargin : g[x] < mean - kConfidentMargin;
            mk[x] = confident ? 0 : 255;
            if (confident) AddPixel(rowBase + (x >> m_shift), x, y);
        }
    }
}

// Gathers one block from marks another judge has already made. Pixels darkened by a fill carry
// their fill level in the mark, which is at least 1, so they are not taken as confident.
void VacancyJudge::GatherBlock(int blockX, int blockY) {
    const cv::Rect r = BlockRect(blockX, blockY);
    const size_t index = static_cast<size_t>(blockY) * m_blocksX + blockX;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (m_mark.at<uint8_t>(y, x) == 0) AddPixel(index, x, y);
}

// A target of 0 gives level 0, and a histogram holding fewer pixels than target gives 255.
int VacancyJudge::LevelFromBottom(const int* histogram, int64_t target) const {
    int64_t count = 0;
    for (int level = 0; level < 256; ++level) {
        count += histogram[level];
        if (count >= target) return level;
    }
    return 255;
}

void VacancyJudge::ClassifyBlock(VacancyJudgeBlock& b) {
    if (b.done) return;
    const size_t index = static_cast<size_t>(b.blockY) * m_blocksX + b.blockX;
    auto takeMeans = [&]() {
        const int64_t meanDark = b.darkCount > 0 ? m_darkSums[index] / b.darkCount : 0;
        const int64_t meanLocal = b.darkCount > 0 ? m_meanSums[index] / b.darkCount : 0;
        // From here on these two fields hold means rather than sums; FillFromNeighbours relies on
        // that.
        b.darkGreySum = static_cast<int32_t>(meanDark);
        b.localMeanSum = static_cast<int32_t>(meanLocal);
        // A dark mean of 40 with a local mean of 120 gives min(110, 120) = 110. The local mean
        // wins when it lies less than 70 above the dark mean.
        b.referenceLevel = static_cast<uint8_t>(std::min<int64_t>(std::min(meanDark + 70, meanLocal), 255));
    };
    // Dark is tested first, so a block with plenty of both kinds counts as dark.
    if (b.darkCount > m_darkLimit) {
        b.type = VacancyJudgeBlock::kDark;
        takeMeans();
        if (b.darkMax - b.darkMin <= 24) {
            // Nearly even dark levels need no histogram: a darkMax of 60 gives threshold 54.
            b.threshold = static_cast<uint8_t>(0.9 * b.darkMax);
            b.done = 1;
            return;
        }
    } else if (b.lightCount <= m_lightLimit) {
        // Too few confident pixels of either kind. With fewer dark ones still, the block stays
        // kUndecided; both types can later take a level from their neighbours.
        if (b.darkCount > m_sparseLimit) {
            b.type = VacancyJudgeBlock::kSparseDark;
            takeMeans();
        }
        b.done = 1;
        return;
    } else {
        // A light block gets no referenceLevel, so its neighbours compare against its threshold.
        b.type = VacancyJudgeBlock::kLight;
        if (b.lightMax - b.lightMin <= 24) {
            b.threshold = static_cast<uint8_t>(std::max(0, b.lightMin - 10));
            b.done = 1;
            return;
        }
    }

    // Spread-out levels: take the 70 % level of the confident pixels.
    const bool light = b.type == VacancyJudgeBlock::kLight;
    // The histograms are scratch shared by all blocks of the judge, so blocks cannot be classified
    // in parallel on one judge.
    int* hist = light ? m_lightHistogram : m_darkHistogram;
    std::memset(hist, 0, sizeof(int) * 256);
    const cv::Rect r = BlockRect(b.blockX, b.blockY);
    for (int y = r.y; y < r.y + r.height; ++y) {
        const uint8_t* mk = m_mark.ptr<uint8_t>(y);
        const uint8_t* bin = m_binary.ptr<uint8_t>(y);
        const uint8_t* g = m_grey.ptr<uint8_t>(y);
        for (int x = r.x; x < r.x + r.width; ++x)
            if (mk[x] == 0 && (bin[x] != 0) == light) ++hist[g[x]];
    }
    if (light) {
        // Counted from the bright end: for 1000 light pixels this finds the level with 700 of them
        // at or above it. A level of 180 then gives threshold 165.
        const int64_t target = static_cast<int64_t>(0.7 * b.lightCount + 0.5);
        int64_t count = 0;
        int level = 0;
        for (level = 255; level > 0; --level) {
            count += hist[level];
            if (count >= target) break;
        }
        b.threshold = static_cast<uint8_t>(std::max(0, level - 15));
    } else {
        b.threshold = static_cast<uint8_t>(LevelFromBottom(hist, static_cast<int64_t>(0.7 * b.darkCount + 0.5)));
        // The 70 % level lies above the reference level, so a good part of the dark pixels is
        // brighter than the reference. Such a block is not filled at this size but quartered
        // later.
        if (b.referenceLevel < b.threshold) b.type = VacancyJudgeBlock::kDarkWithLight;
    }
    b.done = 1;
}

// Returns a block index, or -1 with *distance left unset. Blocks still undecided or sparse are
// looked past, up to reach steps out.
int VacancyJudge::FindNeighbour(const VacancyJudgeBlock& b, int dir, int reach, int* distance) const {
    static const int kDx[4] = {0, 0, -1, 1};  // up, down, left, right
    static const int kDy[4] = {-1, 1, 0, 0};
    const int px = kDy[dir] != 0 ? 1 : 0, py = kDx[dir] != 0 ? 1 : 0;  // across the band
    for (int k = 1; k <= reach; ++k) {
        const int cx = b.blockX + kDx[dir] * k, cy = b.blockY + kDy[dir] * k;
        if (cx < 0 || cy < 0 || cx >= m_blocksX || cy >= m_blocksY) return -1;
        // A rejected block in line hides whatever lies behind it.
        if (Block(cx, cy).type == VacancyJudgeBlock::kRejected) return -1;
        // The block in line first, then the two beside it.
        for (int side : {0, -1, 1}) {
            const int nx = cx + px * side, ny = cy + py * side;
            if (nx < 0 || ny < 0 || nx >= m_blocksX || ny >= m_blocksY) continue;
            const int t = Block(nx, ny).type;
            if (t == VacancyJudgeBlock::kDark || t == VacancyJudgeBlock::kFilled || t == VacancyJudgeBlock::kLight ||
                t == VacancyJudgeBlock::kDarkWithLight) {
                *distance = k + (side != 0 ? 1 : 0);
                return ny * m_blocksX + nx;
            }
        }
    }
    return -1;
}

// Needs a classified block. Dark blocks are filled from their own level, lowered by direct
// neighbours, and are visited again in each pass. Undecided and sparse ones borrow a level and are
// given a final type once they do. Other types return 0.
int VacancyJudge::FillFromNeighbours(VacancyJudgeBlock& b) {
    const bool darkBlock = b.type == VacancyJudgeBlock::kDark;
    if (!darkBlock && b.type != VacancyJudgeBlock::kUndecided && b.type != VacancyJudgeBlock::kSparseDark) return 0;
    const int reach = darkBlock ? 1 : 2;
    int neighbours[4], distances[4];
    for (int d = 0; d < 4; ++d) neighbours[d] = FindNeighbour(b, d, reach, &distances[d]);

    int v = 0;
    int nearestDark = -1, nearestDistance = 1 << 30;
    if (darkBlock) {
        // darkGreySum is the dark mean by now, so the level goes at most 20 above it.
        v = std::min<int>(b.referenceLevel, b.darkGreySum + 20);
        for (int d = 0; d < 4; ++d) {
            if (neighbours[d] < 0) continue;
            const VacancyJudgeBlock& n = (*m_blocks)[neighbours[d]];
            if (n.type == VacancyJudgeBlock::kLight) {
                if (n.threshold < b.referenceLevel) return 0;  // light next door darker than our dark
            } else if (n.referenceLevel < v && n.referenceLevel < b.threshold) {
                v = n.referenceLevel;
            }
        }
    } else {
        int darkMax = -1, lightMin = 256, sum = 0, count = 0;
        for (int d = 0; d < 4; ++d) {
            if (neighbours[d] < 0) continue;
            const VacancyJudgeBlock& n = (*m_blocks)[neighbours[d]];
            if (n.type == VacancyJudgeBlock::kLight) {
                lightMin = std::min<int>(lightMin, n.threshold);
                continue;
            }
            // A filled neighbour speaks with the level of the block it took its threshold from.
            int source = neighbours[d];
            // neighbourIndex was itself resolved this way when it was stored, so it names a
            // classified dark block and one step is enough.
            if (n.type == VacancyJudgeBlock::kFilled && n.neighbourIndex >= 0) source = n.neighbourIndex;
            const int level = (*m_blocks)[source].referenceLevel;
            darkMax = std::max(darkMax, level);
            sum += level;
            ++count;
            if (distances[d] < nearestDistance) {
                nearestDistance = distances[d];
                nearestDark = source;
            }
        }
        // A dark level above a light threshold means the neighbours contradict each other. No
        // pixel is changed, and the flag later sends a sparse block to the finer judge. Without a
        // light neighbour lightMin stays 256 and cannot trigger this.
        if (count > 0 && darkMax > lightMin) {
            b.mixed = 1;
            return 0;
        }
        if (count == 0 || nearestDistance > 3) return 0;
        // Plain average of the dark neighbours' levels: 90 and 110 give 100.
        v = sum / count;
    }

    const cv::Rect r = BlockRect(b.blockX, b.blockY);
    int hist[256] = {0};
    int changed = 0, dark = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint8_t* bin = m_binary.ptr<uint8_t>(y);
        uint8_t* mk = m_mark.ptr<uint8_t>(y);
        const uint8_t* g = m_grey.ptr<uint8_t>(y);
        for (int x = r.x; x < r.x + r.width; ++x) {
            if (bin[x] != 0) {
                // Confident light pixels, marked 0, are never darkened.
                if (mk[x] != 0 && g[x] < v) {
                    bin[x] = 0;
                    mk[x] = static_cast<uint8_t>(v);
                    ++changed;
                }
            } else {
                // Counts the pixels that were dark before this visit; those darkened just above
                // are not among them.
                ++hist[g[x]];
                ++dark;
            }
        }
    }
    if (!darkBlock) {
        // Either outcome takes the block out of the types accepted at the top, so it borrows a
        // level only once. As kFilled it can pass a level on to the next block, as kRejected it
        // blocks the search.
        if (dark > m_filledLimit) {
            b.type = VacancyJudgeBlock::kFilled;
            b.neighbourIndex = nearestDark;
            b.threshold = static_cast<uint8_t>(LevelFromBottom(hist, static_cast<int64_t>(0.7 * dark + 0.5)));
            b.referenceLevel = static_cast<uint8_t>(v);
        } else {
            b.type = VacancyJudgeBlock::kRejected;
        }
    }
    return changed;
}

int VacancyJudge::BinImgWithFillInnerSpace(const VLMatrix& src, VLMatrix& dst, int blockWidth, int blockHeight,
                                           int compensation, int threadCount, bool fill, int timeBudget) {
    VLLogScope scope("BinImgWithFillInnerSpace");
    (void)threadCount;  // the block judge works in one pass over the whole image
    if (src.IsBinary()) {
        src.CopyTo(&dst);
        return 0;
    }
    VLMatrix sums;
    int sizes[2] = {0, 0};
    const int64_t pixels = static_cast<int64_t>(src.Rows()) * src.Cols();
    // Block sides as BinarizeImage will choose them, for when the image is too small to threshold.
    for (int i = 0; i < 2; ++i) {
        int side = i == 0 ? blockWidth : blockHeight;
        // Must stay in step with the block side rules in Binarization.cpp.
        if (side <= 0) side = pixels < 1500000 ? 21 : (pixels < 3750000 ? 51 : 101);
        else if (side % 2 == 0) ++side;
        sizes[i] = side <= 2 ? 3 : side;
    }
    BinarizeImage(src, dst, blockWidth, blockHeight, compensation, timeBudget, fill ? &sums : nullptr, sizes);
    const int W = sizes[0], H = sizes[1];
    if (!fill) return W;
    cv::Mat& bin = dst.m_mat;
    const cv::Mat& grey = src.m_mat;
    if (bin.cols < 1 || bin.cols > 99999 || bin.rows < 1 || bin.rows > 99999) return W;
    // The fill reads grey, binary and sums at the same coordinates, so all three must match in
    // size and have the expected types.
    if (bin.type() != CV_8UC1 || grey.type() != CV_8UC1 || grey.size() != bin.size() ||
        sums.m_mat.size() != bin.size() || sums.m_mat.type() != CV_32SC1)
        return W;

    const int64_t area = static_cast<int64_t>(W) * H;
    // The judge's blocks are the smallest power of two not below the threshold block's width: 21
    // gives 32, 51 gives 64 and 101 gives 128.
    int shift = 0;
    while ((1 << shift) < W) ++shift;
    cv::Mat mark(bin.rows, bin.cols, CV_8UC1);
    VacancyJudge judge(grey, bin, mark, sums.m_mat, area, shift);
    judge.MarkConfidentPixels();
    for (int y = 0; y < judge.BlocksY(); ++y)
        for (int x = 0; x < judge.BlocksX(); ++x) judge.ClassifyBlock(judge.Block(x, y));
    // Each pass can hand levels on one block further; a pass per block bounds the loop.
    const int maxPasses = judge.BlocksX() * judge.BlocksY() + 1;
    // Fills act at once, so a block sees what earlier blocks of the same pass did. Pixels only go
    // from light to dark, never back.
    for (int pass = 0; pass < maxPasses; ++pass) {
        int changed = 0;
        for (int y = 0; y < judge.BlocksY(); ++y)
            for (int x = 0; x < judge.BlocksX(); ++x) changed += judge.FillFromNeighbours(judge.Block(x, y));
        if (changed == 0) break;
    }

    if (shift > 0) {
        // Works on the same binary and mark images with half the block side. Its blocks start
        // empty, and those not gathered below stay undecided and lend no level.
        VacancyJudge fine(grey, bin, mark, sums.m_mat, area, shift - 1);
        std::vector<int> refined;
        for (int y = 0; y < judge.BlocksY(); ++y) {
            for (int x = 0; x < judge.BlocksX(); ++x) {
                const VacancyJudgeBlock& b = judge.Block(x, y);
                if (!(b.type == VacancyJudgeBlock::kDarkWithLight ||
                      (b.type == VacancyJudgeBlock::kSparseDark && b.mixed)))
                    continue;
                for (int q = 0; q < 4; ++q) {
                    // The low bit of q picks the column and the high bit the row of the quarter.
                    const int fx = 2 * x + (q & 1), fy = 2 * y + (q >> 1);
                    // A clipped block at the right or bottom edge may have only one column or row
                    // of quarters.
                    if (fx >= fine.BlocksX() || fy >= fine.BlocksY()) continue;
                    fine.GatherBlock(fx, fy);
                    fine.ClassifyBlock(fine.Block(fx, fy));
                    refined.push_back(fy * fine.BlocksX() + fx);
                }
            }
        }
        // A separate loop, so that every quarter has been classified before any looks at its
        // neighbours.
        for (int index : refined)
            fine.FillFromNeighbours(fine.Block(index % fine.BlocksX(), index / fine.BlocksX()));
    }
    return W;
}

// Looks up, down, left or right for 0 to 3, starting one pixel away from (x, y). A mark other than
// 0 and 255 is returned itself, a mark of 0 yields the pixel's value from values, and -1 means
// that nothing was found before the edge or within steps.
int ProbeFirstMarkedPixel(const cv::Mat& mark, const cv::Mat& values, int x, int y, int direction, int steps) {
    static const int kDx[4] = {0, 0, -1, 1};
    static const int kDy[4] = {-1, 1, 0, 0};
    if (direction < 0 || direction > 3 || mark.empty() || mark.type() != CV_8UC1) return -1;
    for (int i = 1; i <= steps; ++i) {
        const int px = x + kDx[direction] * i, py = y + kDy[direction] * i;
        if (px < 0 || py < 0 || px >= mark.cols || py >= mark.rows) return -1;
        const int m = mark.at<uint8_t>(py, px);
        if (m == 255) continue;
        if (m != 0) return m;
        if (px >= values.cols || py >= values.rows) return -1;
        if (values.type() == CV_32SC1) return values.at<int32_t>(py, px);
        // elemSize steps over whole pixels, so the first byte of the pixel is read whatever the
        // channel count.
        return values.ptr<uint8_t>(py)[px * values.elemSize()];
    }
    return -1;
}

void DrawJudgeBlocks(VLMatrix* image, const VacancyJudge& judge) {
    if (!image) return;
    for (int y = 0; y < judge.BlocksY(); ++y) {
        for (int x = 0; x < judge.BlocksX(); ++x) {
            const int type = judge.Block(x, y).type;
            // Only these two types get a cross, told apart by the green value of 128 or 0.
            if (type != VacancyJudgeBlock::kDarkWithLight && type != VacancyJudgeBlock::kDark) continue;
            const cv::Rect r = judge.BlockRect(x, y);
            const int green = type == VacancyJudgeBlock::kDarkWithLight ? 128 : 0;
            // The corners are inclusive, hence the - 1, which keeps each cross inside its own
            // block.
            const VLPoint_<int> tl(r.x, r.y), br(r.x + r.width - 1, r.y + r.height - 1);
            const VLPoint_<int> tr(r.x + r.width - 1, r.y), bl(r.x, r.y + r.height - 1);
            DrawSegment(image, tl, br, 255, green, 0);
            DrawSegment(image, tr, bl, 255, green, 0);
        }
    }
}

}  // namespace velorin
