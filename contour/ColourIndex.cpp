/*
 * Divides an image into square cells on several levels, each with twice the cell side of the one
 * below, and stores for each cell how well its colours or brightness fit what is wanted. The
 * constructor fixes the mode, the size limits and the bin count, all of which Build needs. Build
 * counts pixels at level 0 only and adds the histograms upward, and each finished histogram passes
 * through WriteStatistics into its cell. The mode decides what the bins mean, so counting and
 * scoring must agree on it.
 */
#include "contour/ColourIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/utility.hpp>

#include "imaging/CircularHistogram.h"
#include "imaging/ProfileAnalyzer.h"
#include "imaging/VLMatrix.h"

namespace velorin {

namespace {

const int kLevels = 12;

// Level 255 + j counts as 255 - j, level -j as j.
inline int Mirror(int level) {
    if (level < 0) return -level;
    if (level > 255) return 510 - level;
    return level;
}

// The upper 256 entries receive 11-bin sums of the lower 256. Mirroring keeps the window full at
// the ends: level 0 counts bins 1 to 5 twice.
void AddWindowSums(int* block) {
    for (int k = 0; k < 256; ++k) {
        int sum = 0;
        for (int d = -5; d <= 5; ++d) sum += block[Mirror(k + d)];
        block[256 + k] = sum;
    }
}

// Hue has no ends, so the window wraps: the sum for bin 2 starts at bin 253.
void AddCircularWindowSums(int* h) {
    for (int k = 0; k < 256; ++k) {
        int sum = 0;
        for (int d = -5; d <= 5; ++d) sum += h[(k + d + 256) & 255];
        h[256 + k] = sum;
    }
}

inline int CircularDistance(int x, int y) {
    const int d = std::abs(x - y);
    return std::min(d, 256 - d);
}

// The first 4 bins of distance are free: 4 gives 0, 5 gives 1 and 14 gives 10.
inline int Excess(int distance) { return distance < 5 ? 0 : distance - 4; }

// A score at or above the cap is replaced by cap plus level, so the byte then tells the level and
// no longer the score: 95 at level 3 with cap 90 is stored as 93.
inline uint8_t ScoreByte(int score, int level, int cap) {
    if (score >= cap) return static_cast<uint8_t>(level + cap);
    return static_cast<uint8_t>(std::max(0, score));
}

}  // namespace

VLSpatialIndexOfColors::VLSpatialIndexOfColors(const VLMatrix& image, const ColourBlockSettings& settings)
    : m_image(&image), m_descriptorCount(1), m_acceptSinglePeak(settings.acceptSinglePeak),
      m_rejectSecondPeak(settings.rejectSecondPeak), m_singleChannel(image.Mat().channels() == 1), m_binCount(0),
      m_mode(settings.colourMode), m_scratchCount(std::max(1, settings.scratchCount)) {
    std::memset(m_quarterArea, 0, sizeof(m_quarterArea));
    std::memset(m_tenthArea, 0, sizeof(m_tenthArea));
    std::memset(m_sixtyPercentArea, 0, sizeof(m_sixtyPercentArea));
    std::memset(m_peakHeight, 0, sizeof(m_peakHeight));
    if (image.Mat().empty() || image.Mat().depth() != CV_8U) {
        m_invalid = 1;
        return;
    }
    if (m_mode == 2 && m_singleChannel) m_mode = 1;
    Init(image.Rows(), image.Cols(), m_mode == 6 ? kSpatialKindBrightness : kSpatialKindColours, settings.baseLog2);
    if (IsInvalid()) return;

    for (int i = 0; i < kLevels; ++i) {
        const double side = static_cast<double>(m_cellSize) * std::ldexp(1.0, i);
        // This is the nominal cell area divided by the base cell size: with 16-pixel cells, level
        // 2 has 4096 pixels and a limit of 256. The clamp matters at level 11, where a base size
        // of 512 would pass the int32 range.
        m_peakHeight[i] = static_cast<int32_t>(std::min(2147483647.0, m_cellSize * std::ldexp(1.0, 2 * i)));
        if (m_mode == 3) {
            m_quarterArea[i] = static_cast<int32_t>(std::min(2147483647.0, side * side * 0.25));
            m_tenthArea[i] = static_cast<int32_t>(std::min(2147483647.0, side * side * 0.1));
        }
        if (m_mode == 6) m_sixtyPercentArea[i] = static_cast<int32_t>(std::min(2147483647.0, side * side * 0.6));
    }
    if (m_mode == 6) {
        m_brightnessMap = new VLMatrix(image.Rows(), image.Cols(), CV_8UC1);
        // 255 stays on pixels that are not counted; counted ones get their bin, 0 to 22.
        m_brightnessMap->Mat().setTo(255);
    }
    m_descriptors = settings.descriptors;
    // Match bits share one byte, which limits the descriptors to 8. With none given, one score
    // slot is still filled.
    m_descriptorCount = m_descriptors.empty() ? 1 : std::min<int>(8, static_cast<int>(m_descriptors.size()));
    switch (m_mode) {
        case 0: m_binCount = 2; break;
        case 1: m_binCount = 512; break;
        case 2: m_binCount = 1536; break;
        case 3: m_binCount = 512; break;
        case 6: m_binCount = 23; break;
        default: m_binCount = 0; break;
    }
    Build();
}

VLSpatialIndexOfColors::~VLSpatialIndexOfColors() {}

void VLSpatialIndexOfColors::CellHistogram(int row, int col, int* h) {
    std::fill(h, h + m_binCount, 0);
    const cv::Mat& img = m_image->Mat();
    const int s = m_cellSize;
    const int y0 = row * s, y1 = std::min((row + 1) * s, img.rows);
    const int x0 = col * s, x1 = std::min((col + 1) * s, img.cols);
    const int ch = img.channels();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* p = img.ptr<uint8_t>(y);
        switch (m_mode) {
            case 0:
                for (int x = x0; x < x1; ++x) ++h[p[x * ch] == 255 ? 0 : 1];
                break;
            case 1:
                for (int x = x0; x < x1; ++x) ++h[p[x * ch]];
                break;
            case 2:
                for (int x = x0; x < x1; ++x)
                    for (int j = 0; j < 3 && j < ch; ++j) ++h[512 * j + p[x * ch + j]];
                break;
            case 3:
                // Fewer than three channels have no hue, so the histogram stays empty.
                if (ch < 3) break;
                for (int x = x0; x < x1; ++x) {
                    const float b = p[x * ch] / 255.0f, g = p[x * ch + 1] / 255.0f, r = p[x * ch + 2] / 255.0f;
                    const float v = std::max(r, std::max(g, b));
                    const float delta = v - std::min(r, std::min(g, b));
                    float sat = 0.0f, hue = 0.0f;
                    if (delta >= 0.00001f) {
                        sat = delta / v;
                        if (v == r) hue = 60.0f * (g - b) / delta;
                        else if (v == g) hue = 120.0f + 60.0f * (b - r) / delta;
                        else hue = 240.0f + 60.0f * (r - g) / delta;
                        if (hue < 0.0f) hue += 360.0f;
                    }
                    // Dark or pale pixels are left out because their hue is unreliable. Grey ones
                    // have saturation 0 and drop out here too.
                    if (static_cast<int>(v * 255.0f + 0.5f) > 50 && static_cast<int>(sat * 255.0f + 0.5f) > 70)
                        ++h[static_cast<int>(hue * 255.0f / 360.0f + 0.5f) & 255];
                }
                break;
            case 6: {
                uint8_t* out = m_brightnessMap->Mat().ptr<uint8_t>(y);
                for (int x = x0; x < x1; ++x) {
                    int bin;
                    if (ch >= 3) {
                        const int hi = std::max(p[x * ch], std::max(p[x * ch + 1], p[x * ch + 2]));
                        const int lo = std::min(p[x * ch], std::min(p[x * ch + 1], p[x * ch + 2]));
                        // At 10 or below a pixel counts as grey, since small differences there
                        // would look like strong colour. Above that, 200 with a minimum of 150
                        // gives 0.25 and is skipped, while a minimum of 170 gives 0.15 and bin 17.
                        const float sat = hi > 10 ? static_cast<float>(hi - lo) / hi : 0.0f;
                        if (sat >= 0.2f) continue;
                        bin = static_cast<int>(hi * 0.08627451f + 0.5f);
                    } else {
                        bin = static_cast<int>(p[x * ch] * 0.08627451f + 0.5f);
                    }
                    ++h[bin];
                    out[x] = static_cast<uint8_t>(bin);
                }
                break;
            }
            default:
                break;
        }
    }
    // Window sums are made at level 0 only. They are plain sums, so adding the children's upper
    // halves in Build gives the parent's window sums without smoothing again.
    if (m_mode == 1) AddWindowSums(h);
    if (m_mode == 2)
        for (int j = 0; j < 3; ++j) AddWindowSums(h + 512 * j);
    if (m_mode == 3) AddCircularWindowSums(h);
}

void VLSpatialIndexOfColors::Build() {
    if (m_binCount == 0) return;
    const int coarsest = GetCoarsestLevel();
    // Level 3 is the first level kept in memory and the unit of the stripes, so a shallower index
    // gets no statistics. The upper bound protects the per-level limit arrays.
    if (coarsest < 3 || coarsest >= kLevels) return;
    const size_t bins = static_cast<size_t>(m_binCount);

    // Levels 3 and above keep their histograms; the finer ones are streamed.
    std::vector<std::vector<int>> pyramid(coarsest + 1);
    for (int L = 3; L <= coarsest; ++L)
        pyramid[L].assign(static_cast<size_t>(GetLevelRows(L)) * GetLevelCols(L) * bins, 0);
    auto add = [bins](int* dst, const int* src) {
        for (size_t i = 0; i < bins; ++i) dst[i] += src[i];
    };
    static const int kOrder[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

    // Rows of level-3 cells in stripes; every stripe keeps its own three scratch histograms, and
    // the cells and pixels it writes belong to its rows alone.
    auto stripe = [&](const cv::Range& range) {
        std::vector<int> h0(bins), h1(bins), h2(bins);
        for (int r3 = range.start; r3 < range.end; ++r3) {
            for (int c3 = 0; c3 < GetLevelCols(3); ++c3) {
                int* h3 = &pyramid[3][(static_cast<size_t>(r3) * GetLevelCols(3) + c3) * bins];
                for (const auto& o2 : kOrder) {
                    const int r2 = 2 * r3 + o2[0], c2 = 2 * c3 + o2[1];
                    if (!IsInside(2, r2, c2)) continue;
                    std::fill(h2.begin(), h2.end(), 0);
                    for (const auto& o1 : kOrder) {
                        const int r1 = 2 * r2 + o1[0], c1 = 2 * c2 + o1[1];
                        if (!IsInside(1, r1, c1)) continue;
                        std::fill(h1.begin(), h1.end(), 0);
                        for (const auto& o0 : kOrder) {
                            const int r0 = 2 * r1 + o0[0], c0 = 2 * c1 + o0[1];
                            if (!IsInside(0, r0, c0)) continue;
                            CellHistogram(r0, c0, h0.data());
                            WriteStatistics(0, r0, c0, h0.data());
                            add(h1.data(), h0.data());
                        }
                        // Statistics are written only after all four children have been added;
                        // children beyond the image are skipped.
                        WriteStatistics(1, r1, c1, h1.data());
                        add(h2.data(), h1.data());
                    }
                    WriteStatistics(2, r2, c2, h2.data());
                    add(h3, h2.data());
                }
                WriteStatistics(3, r3, c3, h3);
            }
        }
    };
    const int rows3 = GetLevelRows(3);
    if (m_scratchCount > 1 && rows3 > 1)
        cv::parallel_for_(cv::Range(0, rows3), stripe, std::min(m_scratchCount, rows3));
    else
        stripe(cv::Range(0, rows3));
    // These levels run one after another once level 3 is complete, since each one reads the
    // histograms of the level below.
    for (int L = 4; L <= coarsest; ++L) {
        const int cols = GetLevelCols(L), childCols = GetLevelCols(L - 1);
        for (int r = 0; r < GetLevelRows(L); ++r) {
            for (int c = 0; c < cols; ++c) {
                int* h = &pyramid[L][(static_cast<size_t>(r) * cols + c) * bins];
                for (const auto& o : kOrder) {
                    const int rc = 2 * r + o[0], cc = 2 * c + o[1];
                    if (!IsInside(L - 1, rc, cc)) continue;
                    add(h, &pyramid[L - 1][(static_cast<size_t>(rc) * childCols + cc) * bins]);
                }
                WriteStatistics(L, r, c, h);
            }
        }
    }
    if (m_mode == 6) {
        m_wholeHistogram = new VLArray<int>(23);
        std::copy(pyramid[coarsest].begin(), pyramid[coarsest].begin() + 23, m_wholeHistogram->Data());
    }
}

void VLSpatialIndexOfColors::WriteStatistics(int level, int row, int col, const int* h) {
    if (m_mode == 6) {
        VLPeakExtent extent = {};
        const int r = LocateMainPeakExtent(h, 23, &extent);
        // 255 means no main brightness. The 60 percent refers to the nominal area, so a cell cut
        // by the image edge needs a larger share: at 16 pixels the limit is 153, which a cell cut
        // to 128 pixels cannot reach.
        BrightnessCell(level, row, col).bin =
            (extent.total < m_sixtyPercentArea[level] || r < 0) ? 255 : static_cast<uint8_t>(r);
        return;
    }
    uint8_t* cell = StatisticsCell(level, row, col).bytes;
    switch (m_mode) {
        case 0: {
            const int total = h[0] + h[1];
            const int p = total == 0 ? 0 : static_cast<int>(static_cast<int64_t>(h[1]) * 100 / total);
            // The score rises with the share of pixels that are not 255, and a nearly full cell
            // scores nothing: 50 percent gives 71, 71 percent gives 100, 96 percent gives 0. The
            // match bit is set from 39 to 95 percent.
            int v = p > 95 ? 0 : static_cast<int>(p * 1.42);
            v = std::min(v, 100);
            cell[kColourCellScores] = ScoreByte(v, level, 80);
            if (v > 54) cell[kColourCellMatchBits] |= 1;
            break;
        }
        case 1:
        case 2: {
            VLColourRecord* rec = reinterpret_cast<VLColourRecord*>(cell + kColourCellRecord);
            int s;
            if (m_mode == 2) {
                signed char scratch = 0;
                s = FindDominantColour(h, &scratch, m_peakHeight[level], rec);
            } else {
                std::vector<int> peaks;
                s = FindDominantHistogramValue(h + 256, &peaks, 3, m_peakHeight[level], rec);
                rec->lower = (s <= 0 || peaks.empty() || peaks.front() < 0) ? 255 : static_cast<uint8_t>(peaks.front());
            }
            for (int i = 0; i < m_descriptorCount; ++i) {
                bool pass = true;
                if (!m_descriptors.empty()) {
                    const std::vector<int>& d = m_descriptors[i];
                    const int a = d.size() > 0 ? d[0] : 0, b = d.size() > 1 ? d[1] : 0, t = d.size() > 2 ? d[2] : 0;
                    // Both record values must lie within t of their targets: with a target of 100
                    // and t of 10, 90 to 110 passes.
                    pass = rec->lower >= a - t && rec->lower <= a + t && rec->upper >= b - t && rec->upper <= b + t;
                }
                const int score = pass ? s : 0;
                if (pass && s >= 70) cell[kColourCellMatchBits] |= static_cast<uint8_t>(1u << i);
                cell[kColourCellScores + i] = ScoreByte(score, level, 90);
            }
            break;
        }
        case 3: {
            int total = 0;
            // Only the raw bins are added; the window sums would count each pixel eleven times.
            for (int b = 0; b < 256; ++b) total += h[b];
            // With too few coloured pixels the cell's bytes are left as they were.
            if (total < m_tenthArea[level]) return;
            int r[3] = {0, -1, -1};
            r[0] = FindDominantHue(h + 256, &r[1], &r[2], m_peakHeight[level]);
            const int dominant = (r[2] >= 0 && r[1] >= 0 && h[256 + r[2]] > h[256 + r[1]]) ? r[2] : r[1];
            int bestBin = 0, bestCount = 0;
            // The window sum only locates the peak roughly, so the fullest raw bin within 10 of it
            // is stored. Indices wrap: a peak at 3 searches bins 249 to 13.
            for (int j = dominant - 10; j <= dominant + 10; ++j) {
                const int bin = (j + 512) & 255;
                if (h[bin] > bestCount) {
                    bestCount = h[bin];
                    bestBin = bin;
                }
            }
            cell[kColourCellHueBin] = static_cast<uint8_t>(bestBin);
            if (m_descriptors.empty()) return;
            for (int i = 0; i < m_descriptorCount; ++i) {
                const int g = HueMatchScore(r, m_descriptors[i], total >= m_quarterArea[level]);
                if (g >= 70) cell[kColourCellMatchBits] |= static_cast<uint8_t>(1u << i);
                cell[kColourCellScores + i] = ScoreByte(g, level, 90);
            }
            break;
        }
        default:
            break;
    }
}

// Scales the peak score r[0] by the closeness of the found hues to the wanted ones, so the result
// never exceeds r[0]. r[1] and r[2] are the peak bins, negative if absent. A tolerance of zero or
// less returns 0, which also avoids dividing by it.
int VLSpatialIndexOfColors::HueMatchScore(const int r[3], const std::vector<int>& descriptor, bool enoughPixels) const {
    const int a = descriptor.size() > 0 ? descriptor[0] : -1;
    const int b = descriptor.size() > 1 ? descriptor[1] : -1;
    const int t = descriptor.size() > 2 ? descriptor[2] : 0;
    if (t <= 0 || r[1] < 0) return 0;
    const int main = r[1], second = r[2];
    float x;
    if (second < 0) {
        if (!m_acceptSinglePeak) return 0;
        const int dA = a >= 0 ? std::abs(a - main) : 9999;
        const int dB = b >= 0 ? std::abs(b - main) : 9999;
        // With few coloured pixels only the first hue may match a single peak.
        const int g = enoughPixels ? std::min(dA, dB) : dA;
        if (g == 9999) return 0;
        // Distance is taken around the circle: for a lone wanted hue of 10, a peak at 250 is 16
        // away, not 240. With t of 20 that leaves (20 - 12) / 20 = 0.4, so a peak score of 90
        // becomes 36.
        x = static_cast<float>(t - Excess(std::min(g, 256 - g))) / t;
    } else {
        const int lo = std::min(a, b), hi = std::max(a, b);
        if (lo < 0) {
            const int e = Excess(std::min(CircularDistance(main, hi), CircularDistance(second, hi)));
            x = static_cast<float>(t - e) / t;
            if (m_rejectSecondPeak) return 0;
        } else {
            // Both hues must fit, and the worse one decides: distances of 6 and 14 with t of 20
            // leave 18 and 10, so the factor is 0.5.
            x = static_cast<float>(std::min(t - Excess(CircularDistance(lo, main)),
                                            t - Excess(CircularDistance(hi, second)))) / t;
        }
    }
    if (x <= 0.0f) return 0;
    return static_cast<int>(x * r[0] + 0.5f);
}

}  // namespace velorin
