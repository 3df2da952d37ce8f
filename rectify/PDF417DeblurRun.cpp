// The deblur run of one PDF417 area: upright crop, codeword columns, row lines (from the voted
// row count or from profiles), the codeword grid, and corners widened over a missed start or
// stop pattern once the symbol has decoded.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

// Takes each list as consecutive pairs of points and uses the median of the pairs' middle x as
// that side's boundary, so one bad attempt hardly moves it. For middles 10, 12 and 90 the boundary
// is 12. A side without a full pair keeps its former value.
void PDF417_Deblur::MedianSideBoundaries(const std::vector<VLPoint_<float>>& left,
                                         const std::vector<VLPoint_<float>>& right) {
    auto median = [](const std::vector<VLPoint_<float>>& list, float& out) {
        // A point without a partner is left out.
        std::vector<float> mids;
        for (size_t i = 0; i + 1 < list.size(); i += 2) mids.push_back((list[i].x + list[i + 1].x) / 2.0f);
        if (mids.empty()) return;
        std::sort(mids.begin(), mids.end());
        const size_t n = mids.size();
        out = n % 2 ? mids[n / 2] : (mids[n / 2 - 1] + mids[n / 2]) / 2.0f;
    };
    median(left, leftBoundary);
    median(right, rightBoundary);
    // Swaps sides that came out reversed, but only if the right one was really measured.
    if (leftBoundary > rightBoundary && rightBoundary > 0.0f) std::swap(leftBoundary, rightBoundary);
}

// Settles the column count by comparing the vote with the distance between the side boundaries. It
// applies only when both indicator sides were seen, where columns is the data count plus two.
void PDF417_Deblur::ReconcileColumnCount(const PDF417PatternRecord& pattern) {
    if (indicatorSides != 3) return;
    if (columns < 2) {
        columns = -1;
        return;
    }
    const float w0 = pattern.startWidth, w1 = pattern.stopWidth;
    const float m = (w0 + w1) / 2.0f;
    float e;
    if (m < 0.0f)
        e = codewordWidth;
    else if (w1 - w0 > 0.4f * w0)
        e = std::fabs(w0 - codewordWidth) > std::fabs(w1 - codewordWidth) ? w1 : w0;
    else
        e = m;
    // Without both sides measured there is no width to count columns in.
    if (leftBoundary < 0.0f || rightBoundary < 0.0f || codewordWidth <= 0.0f || e <= 0.0f) return;
    const float D = rightBoundary - leftBoundary;
    const int g = static_cast<int>(D / codewordWidth + 0.5f), h = static_cast<int>(D / e + 0.5f);
    // The count from the measured pattern width replaces the voted one only if it lies closer to
    // the count from codewordWidth. A distance of 1000 with widths 85 and 100 gives g = 12 and h =
    // 10: voted columns of 15 change to 10, while 12 stays.
    const int C = std::abs(g - h) < std::abs(g - columns) ? h : columns;
    int best = 0;
    bool set = false;
    // Data counts within 2 of the estimate gain a vote and the others are cleared for good, as the
    // map is a member. For C = 12 the keys 8 to 12 survive. Ties go to the smallest key.
    for (auto& vote : columnVotes) {
        if (std::abs(C - 2 - vote.first) <= 2)
            ++vote.second;
        else
            vote.second = 0;
        if (vote.second > best) {
            best = vote.second;
            columns = vote.first + 2;
            dataColumns = vote.first;
            set = true;
        }
    }
    // No vote lies near the estimate, so the estimate itself is used.
    if (!set) {
        columns = C;
        dataColumns = C - 2;
    }
}

// Chooses the enlargement for narrow patterns: the widths must sum to less than 240, and the
// result is then 2 or 3. A sum of 150 gives 2.6, cut to 2; a sum of 100 gives 3.4, cut to 3.
// Unmeasured widths or a top edge longer than 1000 leave the image as it is.
int RunUpscaleFactor(float w0, float w1, float topSpan) {
    const float sum = w0 + w1;
    if (w0 <= 0.0f || w1 <= 0.0f || sum >= 240.0f || topSpan > 1000.0f) return 1;
    return std::min(static_cast<int>(240.0f / sum + 1.0f), 3);
}

// Finds the rows + 1 horizontal lines that bound the rows in each codeword column. The outer lines
// are searched and repaired first, because the inner ones are traced from them. It returns false
// for rows lower than 1.5 pixels, for a failed edge search, or when stopped.
bool PDF417_Deblur::TrackRowLines(const VLMatrix& upright, const VLPoint_<float> corners[4],
                                  const std::vector<int>& boundaries, float score, std::vector<float>& heights,
                                  PDF417RowGrid& grid) {
    const float top = (corners[0].y + corners[1].y) / 2.0f, bottom = (corners[2].y + corners[3].y) / 2.0f;
    if (rows < 1 || columns < 1) return false;
    const float h = (bottom - top) / static_cast<float>(rows);
    if (h < 1.5f) return false;
    const int C = columns;
    grid.Reset(rows + 1, C);
    // The search reaches about a fifth of a row each way, and at least one pixel. A row height of
    // 20 gives r = 4, so the windows hold 9 samples.
    const int r = static_cast<int>(std::max((h + 1.0f) * 0.2f, 1.0f) + 0.5f);
    std::vector<float> w0(2 * r + 1), w1(2 * r + 1);
    heights.assign(C, 0.0f);
    float topY = top, bottomY = bottom;
    int flags = 3, topCount = 0, bottomCount = 0;
    // Sets the share of columns without an edge that moves an outer line: over a third for fewer
    // than five columns, otherwise over half. That is 2 of 4 columns, or 6 of 10.
    const int F = C < 5 ? 3 : 2;
    // Bit 1 of flags stands for the top line and bit 2 for the bottom. A line that too many
    // columns missed moves half a row inwards and is searched again; one that was accepted drops
    // out. Ten rounds are the limit.
    for (int round = 0; round < 10 && flags; ++round) {
        for (int c = 0; c < C; ++c) {
            if (!FindTopBottomEdges(upright, w0, w1, r, boundaries, topY, bottomY, h, grid, c, flags)) return false;
            heights[c] = static_cast<float>((grid.Line(rows)[c].first - grid.Line(0)[c].first) / rows);
            if ((flags & 1) && grid.Line(0)[c].second == 0) ++topCount;
            if ((flags & 2) && grid.Line(rows)[c].second == 0) ++bottomCount;
        }
        int next = 0;
        if (topCount * F > C) {
            topY += h / 2.0f;
            topCount = 0;
            next |= 1;
        }
        if (bottomCount * F > C) {
            bottomY -= h / 2.0f;
            bottomCount = 0;
            next |= 2;
        }
        flags = next;
    }
    float strengthSum = 0.0f;
    int strengthCount = 0;
    for (int c = 0; c < C; ++c)
        for (int line : {0, rows})
            if (grid.Line(line)[c].second > 0) {
                strengthSum += static_cast<float>(grid.Line(line)[c].second);
                ++strengthCount;
            }
    // The threshold is 70 percent of the mean strength of the outer edges that were found, so
    // strengths 100 and 60 give about 56. Without such an edge it is 0.
    const int T = strengthCount > 0 ? static_cast<int>(0.7f * strengthSum / static_cast<float>(strengthCount)) : 0;
    RepairRowLine(grid, 0, C, 0, heights, T, upright.Rows());
    RepairRowLine(grid, 0, C, rows, heights, T, upright.Rows());
    // Repair may have moved the outer lines, so the row heights are taken again before the inner
    // rows are traced with them.
    for (int c = 0; c < C; ++c)
        heights[c] = static_cast<float>(grid.Line(rows)[c].first - grid.Line(0)[c].first) / static_cast<float>(rows);
    for (int c = 0; c < C; ++c) {
        if (c % 2 == 1 && NeedExit()) return false;
        const int y0 = grid.Line(0)[c].first;
        if (rowsInUse < 2 || y0 < 0) continue;
        TraceInnerRows(upright, grid, c, rows, heights[c], r, boundaries, w0, w1, &score);
    }
    // Runs after all columns are traced, since the repair of a line works across the columns. Its
    // threshold is the score that was passed by pointer to the tracing above.
    for (int j = 1; j < rows; ++j) {
        if (CheapStop()) return false;
        RepairRowLine(grid, 0, C, j, heights, static_cast<int>(score), upright.Rows());
    }
    return true;
}

// Builds the upright image together with corners, side hints and pattern widths in that image's
// pixels. Everything measured in pixels must follow an enlargement, which is why s returns the
// combined scale.
bool PDF417_Deblur::PrepareWorkImage(const VLMatrix& grey, const QTX_CodeArea& area, int scale, bool alternateSides,
                                     VLMatrix& upright, VLPoint_<float> corners[4], StandardPointList hints[2],
                                     float* w0, float* w1, int* s) {
    if (m_candidates)
        for (const VLRef<VLObjectBase>& ref : *m_candidates) {
            const PDF417DeblurCandidate* c = static_cast<const PDF417DeblurCandidate*>(ref.Get());
            if (!c) continue;
            // A PDF417 attempt's points 4-7 end its start and stop patterns: the sides of the
            // codeword columns, where the column walk begins and ends. Its points 0-3 are the
            // patterns' outer ends, a codeword further out.
            for (int k = 0; k < 4; ++k) {
                const int32_t* p = c->cornerPoints[k];
                if (!alternateSides && c->cornerPoints[k + 4][0] != -1) p = c->cornerPoints[k + 4];
                // A coordinate of -1 marks a point that was not found. Normally points 0 and 1 go
                // to the first side and 2 and 3 to the second; with alternateSides the even and
                // odd points are split instead.
                if (p[0] != -1)
                    hints[alternateSides ? k % 2 : k / 2].push_back(
                        VLPoint_<float>(static_cast<float>(p[0]), static_cast<float>(p[1])));
            }
        }
    PDF417_StandardLization standardiser;
    if (!standardiser.CropAndRotateUpright(grey, area, scale, upright, corners, hints) || upright.IsEmpty())
        return false;
    *w0 = area.startCodewordWidth * scale;
    *w1 = area.stopCodewordWidth * scale;
    *s = scale;
    const int f = RunUpscaleFactor(*w0, *w1, std::fabs(corners[1].x - corners[0].x));
    if (f > 1) {
        cv::Mat big;
        cv::resize(upright.Mat(), big, cv::Size(), f, f, cv::INTER_LINEAR);
        upright.Mat() = big;
        *w0 *= f;
        *w1 *= f;
        for (int i = 0; i < 4; ++i) corners[i] = VLPoint_<float>(corners[i].x * f, corners[i].y * f);
        // Hints with a negative x stay as they are, so scaling does not alter a marker for a
        // missing point.
        for (int k = 0; k < 2; ++k)
            for (VLPoint_<float>& p : hints[k])
                if (p.x >= 0.0f) p = VLPoint_<float>(p.x * f, p.y * f);
        codewordWidth *= f;
        *s = scale * f;
    }
    // Must follow the enlargement, so that the boundaries are in the same pixels as codewordWidth.
    if (!hints[0].empty() || !hints[1].empty()) MedianSideBoundaries(hints[0], hints[1]);
    return true;
}

// Decodes one area from its pixels, settling the columns first, then the rows, then the codewords.
// The area is passed by reference, and its corners may change, but only after a successful decode.
VLRef<zxing::DecoderResult> PDF417_Deblur::Run(const VLMatrix& grey, QTX_CodeArea& area, int scale,
                                               PDF417DecodeSlots& slots) {
    VLRef<zxing::DecoderResult> none;
    // Some measure of the codeword width is needed: a start pattern, a stop pattern or a voted
    // width.
    if (!area.startPatternFound && !area.stopPatternFound && codewordWidth < 0.0f) return none;
    if (grey.IsEmpty() || scale < 1) return none;
    StandardPointList hints[2];
    VLMatrix upright;
    VLPoint_<float> corners[4];
    PDF417PatternRecord pattern;
    pattern.startFound = area.startPatternFound ? 1 : 0;
    pattern.stopFound = area.stopPatternFound ? 1 : 0;
    int s = scale;
    if (!PrepareWorkImage(grey, area, scale, false, upright, corners, hints, &pattern.startWidth, &pattern.stopWidth,
                          &s))
        return none;
    if (NeedExit()) return none;
    // With neither pattern located, points from earlier attempts replace the corners. Corners run
    // top left, top right, bottom right, bottom left, so the left pair fills 0 and 3 and the right
    // pair 1 and 2.
    if (!pattern.startFound && !pattern.stopFound) {
        const StandardPointList& l = hints[0].size() >= 2 ? hints[0] : hints[1];
        const StandardPointList& r = hints[1].size() >= 2 ? hints[1] : hints[0];
        if (l.size() >= 2 && r.size() >= 2) {
            corners[0] = l[0];
            corners[3] = l[1];
            corners[1] = r[0];
            corners[2] = r[1];
        }
    }
    // Kept from before the reconciliation, so that the row stage can tell whether the column count
    // has changed since the vote.
    const int votedColumns = columns;
    ReconcileColumnCount(pattern);
    for (VLPoint_<float>& c : corners) {
        c.x = std::min(std::max(c.x, 0.0f), static_cast<float>(upright.Cols() - 1));
        c.y = std::min(std::max(c.y, 0.0f), static_cast<float>(upright.Rows() - 1));
    }
    std::vector<int> boundaries;
    // Four boundaries enclose three columns, the fewest that can hold two indicators and one data
    // column.
    if (!AnalyseGrayHistogram(upright, corners, pattern, boundaries) || boundaries.size() < 4) return none;
    const int n = static_cast<int>(boundaries.size());
    // n boundaries enclose n - 1 columns. Thirteen of them give 12 columns, of which 10 hold data
    // when both sides are known and 11 otherwise. The width becomes the mean over the span, and a
    // PDF417 codeword is 17 modules wide.
    columns = n - 1;
    dataColumns = ((pattern.startFound && pattern.stopFound) || indicatorSides == 3) ? n - 3 : n - 2;
    codewordWidth = static_cast<float>(boundaries.back() - boundaries.front()) / static_cast<float>(n - 1);
    moduleWidth = codewordWidth / 17.0f;
    // Width and boundaries are noted before the row stage, because the corner mapping at the end
    // needs them in the present frame.
    const float pitch = codewordWidth;
    const int firstBoundary = boundaries.front(), lastBoundary = boundaries.back();
    const int uprightWidth = upright.Cols();

    VLRef<zxing::DecoderResult> result;
    const bool profilePath = rows <= 0;
    if (profilePath) {
        result = SegmentRowsByProfiles(upright, corners, s, scale, boundaries, pattern, slots);
        if (!result) return none;
    } else {
        rowsInUse = rows;
        const int before = rows;
        std::vector<float> heights;
        float score = 0.0f;
        if (!ChooseRowCount(upright, corners, boundaries, heights, &score)) return none;
        firstRow = 0;
        lastRow = rows - 1;
        rowsInUse = rows;
        // The counts differ from the voted ones, so the pooled votes are first decoded at the new
        // size. Success here saves tracing the rows in the image.
        if (columns != votedColumns || rows != before) {
            VLRef<zxing::DecoderResult> voted = DecodeVotedGrid(slots, rows, columns, ecLevel);
            if (voted) {
                voted->pdf417Rows = rows;
                voted->pdf417Columns = columns;
                voted->pdf417SecondConfidence = std::trunc(voted->pdf417Confidence);
                return voted;
            }
            if (NeedExit()) return none;
        }
        PDF417RowGrid grid;
        if (!TrackRowLines(upright, corners, boundaries, score, heights, grid)) return none;
        result = ReadCodewordGrid(upright, boundaries, grid, pattern, slots);
        if (!result) return none;
    }

    // The symbol decoded: widen the area over a start or stop pattern the locator missed.
    if (area.startPatternFound && area.stopPatternFound) return result;
    std::vector<cv::Point2f> from(4), to(4);
    for (int i = 0; i < 4; ++i) {
        from[i] = cv::Point2f(corners[i].x, corners[i].y);
        to[i] = cv::Point2f(static_cast<float>(area.corners[i].x), static_cast<float>(area.corners[i].y));
    }
    // Maps the upright frame back onto the area's own coordinates by matching the four corners.
    const cv::Mat M = cv::getPerspectiveTransform(from, to);
    const float upscale = static_cast<float>(s) / static_cast<float>(scale);
    const float p = pitch;
    // With columns still at n - 1 this is 1, so a missed side is placed one codeword pitch outside
    // the outer boundary.
    const int k = columns + 2 - n;
    auto mapped = [&](float x, float y) {
        std::vector<cv::Point2f> in{cv::Point2f(x, y)}, out;
        cv::perspectiveTransform(in, out, M);
        return VLPoint_<int>(static_cast<int>(out[0].x), static_cast<int>(out[0].y));
    };
    // The boundaries may have been doubled with the image; corners stay in the run's frame.
    const float widen = static_cast<float>(boundaries.back() - boundaries.front()) /
                        static_cast<float>(std::max(1, lastBoundary - firstBoundary));
    (void)upscale;
    // Undoes any enlargement of the boundaries: 100 to 1300 that became 200 to 2600 has widen = 2
    // and returns to 100 and 1300.
    const float first = static_cast<float>(boundaries.front()) / widen, last = static_cast<float>(boundaries.back()) / widen;
    if (!area.startPatternFound) {
        const int x = static_cast<int>(first - k * p);
        // On the profile path a new side nearer than 10 pixels to the image edge is not used.
        if (!(profilePath && x < 10)) {
            VLPoint_<int> c[4] = {mapped(static_cast<float>(x), corners[0].y), mapped(corners[1].x, corners[1].y),
                                  mapped(corners[2].x, corners[2].y), mapped(static_cast<float>(x), corners[3].y)};
            if (c[0].x > area.corners[0].x && c[3].x > area.corners[3].x) area.SetCorners(c);
        }
    }
    if (!area.stopPatternFound) {
        const int x = static_cast<int>(last + k * p);
        // The same margin on the right: in an image 1005 wide, x may be at most 994.
        if (!(profilePath && x > uprightWidth - 11)) {
            VLPoint_<int> c[4] = {mapped(corners[0].x, corners[0].y), mapped(static_cast<float>(x), corners[0].y),
                                  mapped(static_cast<float>(x), corners[3].y), mapped(corners[3].x, corners[3].y)};
            if (c[1].x < area.corners[1].x && c[2].x < area.corners[2].x) area.SetCorners(c);
        }
    }
    return result;
}

}  // namespace qtx
}  // namespace velorin
