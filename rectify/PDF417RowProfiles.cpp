// Row-level helpers of the PDF417 deblur: a row's extremes cut into codewords, darkness
// statistics of one symbol row and the boundary lines of the codeword columns.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "classify/CodeAreaBoundFinder.h"
#include "imaging/Threshold.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Thins the extremes of one codeword towards eight, the four bars and four spaces a PDF417
// codeword has. An inner entry scores the sum of its height differences to both neighbours; the
// first and last get no score and therefore stay. Entries leave in adjacent pairs, so peaks and
// valleys still alternate. With 11 entries toRemove is 3, one pair goes and 9 remain.
void PDF417_Deblur::PruneExtremesByPairs(int count, const int* e, const float* v, std::vector<int>& group) {
    group.assign(e, e + std::max(count, 0));
    if (count <= 8) return;
    std::vector<std::pair<int, float>> scores;
    std::vector<float> score(static_cast<size_t>(count), 0.0f);
    for (int i = 1; i < count - 1; ++i) {
        score[static_cast<size_t>(i)] = std::fabs(v[e[i]] - v[e[i - 1]]) + std::fabs(v[e[i]] - v[e[i + 1]]);
        scores.emplace_back(i, score[static_cast<size_t>(i)]);
    }
    // Stable, so entries of equal score keep their left-to-right order.
    std::stable_sort(scores.begin(), scores.end(), CompareSecondFloatAsc);
    std::vector<uint8_t> used(static_cast<size_t>(count), 0);
    int toRemove = count - 8;
    // A spurious peak comes with a spurious valley: remove an entry with its weaker free neighbour.
    for (const auto& s : scores) {
        if (toRemove < 2) break;
        const int i = s.first;
        if (used[static_cast<size_t>(i)]) continue;
        int partner = -1;
        for (int j : {i - 1, i + 1})
            if (j >= 1 && j < count - 1 && !used[static_cast<size_t>(j)] &&
                (partner < 0 || score[static_cast<size_t>(j)] < score[static_cast<size_t>(partner)]))
                partner = j;
        // An entry whose inner neighbours are already taken stays, so a long list can end with
        // more than eight entries.
        if (partner < 0) continue;
        used[static_cast<size_t>(i)] = used[static_cast<size_t>(partner)] = 1;
        toRemove -= 2;
    }
    group.clear();
    for (int i = 0; i < count; ++i)
        if (!used[static_cast<size_t>(i)]) group.push_back(e[i]);
}

// Walks the row's extremes from left to right, gives each codeword those before its right boundary
// and brings the group to at least eight. The regrouped positions replace the caller's list. A
// flag of 0 marks a codeword that was padded or got no extremes; 256 and -1 are starting values
// outside the 8-bit range, so the first real value replaces them.
void PDF417_Deblur::SplitRowExtremesIntoCodewords(const float* v, int count, const std::vector<int>& columnBounds,
                                                  std::vector<int>& extremes, int codewordCount, int window,
                                                  std::vector<uint8_t>& flags, std::vector<float>& lowestPeaks,
                                                  std::vector<float>& highestValleys) {
    codewordCount = std::max(codewordCount, 0);
    flags.assign(static_cast<size_t>(codewordCount), 1);
    lowestPeaks.assign(static_cast<size_t>(codewordCount), 256.0f);
    highestValleys.assign(static_cast<size_t>(codewordCount), -1.0f);
    std::vector<int> gathered;
    size_t p = 0;
    int k = 0;
    for (; k < codewordCount && p < extremes.size(); ++k) {
        // The codeword ends at the strongest rise near the next column boundary.
        int boundary = count;
        const size_t next = static_cast<size_t>(k) + 1;
        if (next < columnBounds.size() && k + 1 < codewordCount && !columnBounds.empty()) {
            // Bounds are image columns while v starts at the first bound, so the difference is an
            // index into v.
            const int cb = columnBounds[next] - columnBounds.front();
            FindSteepestStep(v, count, std::max(0, cb - window), std::min(count - 1, cb + window), &boundary, true);
        }
        size_t q = p;
        while (q < extremes.size() && extremes[q] < boundary) ++q;
        // An odd group borrows the next extreme, so the following codeword starts at an even
        // position again. The even/odd test for peaks and valleys below depends on this.
        if ((q - p) % 2 && q < extremes.size()) ++q;
        std::vector<int> group;
        if (q - p > 8) {
            PruneExtremesByPairs(static_cast<int>(q - p), extremes.data() + p, v, group);
        } else {
            group.assign(extremes.begin() + static_cast<long>(p), extremes.begin() + static_cast<long>(q));
            if (group.size() < 8) {
                flags[static_cast<size_t>(k)] = 0;
                // Padding repeats the last known position, taken from the previous codeword when
                // this group is empty, or 0 at the start of the row. Positions thus never run
                // backwards because of padding.
                const int fill = !group.empty() ? group.back() : gathered.empty() ? 0 : gathered.back();
                group.resize(8, fill);
            }
        }
        for (size_t i = 0; i < group.size(); ++i) {
            const float value = v[std::min(std::max(group[i], 0), count - 1)];
            if (i % 2 == 0)
                lowestPeaks[static_cast<size_t>(k)] = std::min(lowestPeaks[static_cast<size_t>(k)], value);
            else
                highestValleys[static_cast<size_t>(k)] = std::max(highestValleys[static_cast<size_t>(k)], value);
        }
        gathered.insert(gathered.end(), group.begin(), group.end());
        p = q;
    }
    // The extremes ran out before these codewords: they keep 256 and -1 and add nothing to the
    // list.
    for (; k < codewordCount; ++k) flags[static_cast<size_t>(k)] = 0;
    extremes.swap(gathered);
}

// Appends one value per pixel column to each of the three lists: the mean of the central sorted
// darkness values, of their darker part and of their lighter part. The lists stay equally long,
// and stay empty when the row has no lower line or the image is empty.
void PDF417_Deblur::ComputeRowBandDarknessMeans(const VLMatrix& image, const std::vector<int>& columnBounds,
                                                const PDF417RowGrid& rowLines, int row, std::vector<float> means[3]) {
    for (int i = 0; i < 3; ++i) means[i].clear();
    if (row < 0 || row + 1 >= rowLines.lines || image.Rows() == 0 || image.Cols() == 0) return;
    std::vector<int> values;
    for (size_t c = 0; c + 1 < columnBounds.size() && static_cast<int>(c) < rowLines.columns; ++c) {
        int top = rowLines.Line(row)[c].first, bottom = rowLines.Line(row + 1)[c].first;
        const int height = bottom - top;
        // Trimming keeps rows blurred into the neighbouring symbol row out of the statistics: a
        // height of 12 loses one pixel row at both ends, a height of 20 loses two.
        const int trim = height >= 16 ? 2 : height >= 11 ? 1 : 0;
        top = std::max(top + trim, 0);
        bottom = std::min(bottom - trim, image.Rows());
        if (bottom <= top) break;
        const int m = bottom - top;
        // The middle 60 % of a tall band; a short band keeps all its values.
        const int central = height >= 16 ? static_cast<int>(std::lround(0.6 * m)) : m;
        // Height 20 leaves m = 16, central = 10, cStart = 3, cEnd = 13 and quarter = 4, so the
        // lighter part is one value and the darker part nine.
        const int cStart = (m - central) / 2, cEnd = cStart + central, quarter = m / 4;
        for (int x = std::max(columnBounds[c], 0); x < columnBounds[c + 1] && x < image.Cols(); ++x) {
            values.clear();
            for (int y = top; y < bottom; ++y) values.push_back(255 - image.Ptr<uint8_t>(y)[x]);
            std::sort(values.begin(), values.end());
            auto mean = [&](int a, int b) {
                // A band of three rows has quarter = 0, which makes the lighter range empty and
                // its mean 0.
                if (central == 0 || b <= a) return 0.0f;
                float sum = 0.0f;
                for (int i = a; i < b; ++i) sum += static_cast<float>(values[static_cast<size_t>(i)]);
                return sum / static_cast<float>(b - a);
            };
            means[0].push_back(mean(cStart, cEnd));
            means[1].push_back(mean(quarter, cEnd));
            means[2].push_back(mean(cStart, quarter));
        }
    }
}

// Yields one line per requested column, in the same order, so callers can pair them by index. A
// column outside the image gets its vertical probe unchanged. On a false return the list is empty.
bool PDF417_Deblur::TraceColumnBoundaryLines(const VLMatrix& image, const std::vector<int>& columns,
                                             std::vector<VL_LineSegmentEnhanced>& lines) {
    lines.clear();
    const int width = image.Cols(), height = image.Rows();
    // The probe runs from y = 5 to height - 6.
    if (image.IsEmpty() || image.Mat().type() != CV_8UC1 || height < 12) return false;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int block = pixels <= 1499999 ? 21 : pixels <= 3749999 ? 51 : 101;
    VLMatrix binary;
    AdaptiveThresholdMatrix(&image, &binary, 0, 0, block, block, 255, 10, 0);
    if (binary.Rows() != height || binary.Cols() != width) return false;
    CodeAreaBoundFinder finder(&binary);
    for (int x : columns) {
        const VL_LineSegmentEnhanced probe(VLPoint_<int>(x, 5), VLPoint_<int>(x, height - 6));
        if (x < 0 || x >= width) {
            lines.push_back(probe);
            continue;
        }
        // A column boundary is where a codeword's first bar begins: the code lies to its right.
        VL_LineSegmentEnhanced found = probe;
        float ratio = 0.0f;
        bool judged = false;
        finder.SearchBoundOnProbeLine(probe, 2, false, 3, found, ratio, judged, nullptr, false, 0, false, -1, nullptr,
                                      nullptr, false);
        const double middle = (static_cast<double>(found.start.x) + found.end.x) / 2.0;
        // A found line counts if its middle is within 6 pixels of the expected column: ends at 203
        // and 207 pass for x = 200, ends at 204 and 210 do not.
        lines.push_back(std::fabs(middle - x) <= 6.0 ? found : probe);
    }
    return true;
}

}  // namespace qtx
}  // namespace velorin
