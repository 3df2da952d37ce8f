// How the text of a region runs: angle votes from long thin strokes and from grown lines of
// characters, evaluated on a smoothed histogram of angles.
#include <algorithm>
#include <cmath>

#include "blocks/TextDetection.h"
#include "imaging/ProfileAnalyzer.h"

namespace velorin {

namespace {

// Either limit ends the collecting of votes in IsVoteDue: 20 votes, or a summed weight above 55.
constexpr size_t kVoteLimit = 20;
constexpr int kWeightLimit = 55;
// Side lengths above this are not histogrammed (no image of the engine's limits has them).
constexpr int kMaxSideBin = 1 << 16;

VLPoint_<int> Middle(const ContourCorner& a, const ContourCorner& b) {
    return VLPoint_<int>((a.x + b.x) >> 1, (a.y + b.y) >> 1);
}

// Folding by 180 makes the order of the two points irrelevant: directions of 90 and 270 both give
// 90.
int SegmentAngle(const VLPoint_<int>& from, const VLPoint_<int>& to) {
    return VL_LineSegmentEnhanced(from, to).GetDirectionAngle() % 180;
}

// The smoothed (half width 2) histogram's first strict maximum; `mode` keeps its value when
// every bin is 0.
void SmoothedHistogramMode(const std::vector<int>& hist, int32_t& mode) {
    std::vector<int> smoothed(hist.size());
    MovingWindowSum(hist.data(), smoothed.data(), static_cast<int>(hist.size()), 2);
    int best = 0;
    for (size_t b = 0; b < smoothed.size(); ++b)
        if (smoothed[b] > best) {
            best = smoothed[b];
            mode = static_cast<int32_t>(b);
        }
}

}  // namespace

// Finds the most common lengths of two adjacent sides and tells which of them is typical of the
// blocks: 1 for side 0 alone, 2 for side 3 alone, 3 for both, 0 for neither. With no valid block
// it returns 0 and leaves both modes as they were.
int VLTextDetection::EstimateSideLengthModes(std::vector<VLContourInfo>& records, int32_t& modeA,
                                             int32_t& modeB) const {
    std::vector<int32_t> listed;
    for (int32_t c : m_image->m_blockIndices)
        if (c >= 0 && static_cast<size_t>(c) < records.size()) listed.push_back(c);
    if (listed.empty()) return 0;
    float longest = 0;
    for (int32_t c : listed) {
        VLContourInfo& r = records[static_cast<size_t>(c)];
        r.ComputeSideLengths();
        longest = std::max({longest, r.sideLengths[0], r.sideLengths[3]});
    }
    const int L = static_cast<int>(std::min(longest, static_cast<float>(kMaxSideBin)));
    std::vector<int> histA(static_cast<size_t>(L) + 1, 0), histB(static_cast<size_t>(L) + 1, 0);
    for (int32_t c : listed) {
        const VLContourInfo& r = records[static_cast<size_t>(c)];
        const float a = r.sideLengths[0], b = r.sideLengths[3];
        // A block counts in both histograms or in neither. One left out still belongs to `count`,
        // so it lowers both shares.
        if (a >= 0 && a <= L && b >= 0 && b <= L) {
            ++histA[static_cast<size_t>(a)];
            ++histB[static_cast<size_t>(b)];
        }
    }
    SmoothedHistogramMode(histA, modeA);
    SmoothedHistogramMode(histB, modeB);
    const double count = static_cast<double>(listed.size());
    // Share of blocks whose side lies roughly within 35 percent of the mode. For m = 20 the bins
    // are 13 to 27, or 13 to 26 without the upper one. Clamping to 0 and L keeps the indices
    // inside the histogram.
    auto share = [&](const std::vector<int>& hist, int m, bool upperIncluded) {
        const int lo = std::max(0, static_cast<int>(std::min(0.65 * m, static_cast<double>(L))));
        int hi = static_cast<int>(std::min(1.35 * m + 0.5, static_cast<double>(L)));
        if (!upperIncluded) --hi;
        double sum = 0;
        for (int b = lo; b <= hi; ++b) sum += hist[static_cast<size_t>(b)];
        return sum / count;
    };
    const double shareA = share(histA, modeA, true), shareB = share(histB, modeB, false);
    if (shareA > 0.6 && shareB < 0.6) return 1;
    if (shareA < 0.6 && shareB > 0.6) return 2;
    // When both sides are concentrated, side 3 has to lead by more than 0.15 to win alone: 0.95
    // against 0.75 gives 2, 0.80 against 0.70 gives 3.
    if (shareA > 0.6 && shareB > 0.6) return shareB - shareA > 0.15 ? 2 : 3;
    return 0;
}

// Expects an angle of 0 to 179. Near horizontal (0 to 19 and 161 to 179) is 1, 20 to 70 is 2, near
// vertical (71 to 109) is 3, and 110 to 160 is 4.
void VLTextDetection::ClassifyTextAngle(int angle) {
    if (angle < 20 || angle >= 161) m_textDirection = 1;
    else if (std::abs(angle - 90) <= 19) m_textDirection = 3;
    else if (angle <= 89) m_textDirection = 2;
    else m_textDirection = 4;
}

// Decides the direction if the votes agree well enough. Votes at 2 (weight 8), 178 (6) and 90 (5)
// peak at 0; the window around it holds 14 of 19, above 60 percent, so the text is near horizontal
// with direction 1.
void VLTextDetection::VoteTextAngle(const std::vector<TextAngleVote>& votes) {
    std::vector<int> hist(180, 0), smoothed(180, 0);
    int64_t total = 0;
    for (const TextAngleVote& v : votes) {
        if (v.angle < 0 || v.angle > 179) continue;
        hist[static_cast<size_t>(v.angle)] += v.weight;
        total += v.weight;
    }
    MovingWindowSum(hist.data(), smoothed.data(), 180, 2);
    int peak = 0, best = 0;
    for (int b = 0; b < 180; ++b)
        if (smoothed[static_cast<size_t>(b)] > best) {
            best = smoothed[static_cast<size_t>(b)];
            peak = b;
        }
    int64_t window = 0;
    // Wraps around because 179 and 0 are neighbouring angles: a peak at 3 also collects bins 173
    // to 179. The unsmoothed histogram is summed, so no vote counts twice.
    for (int j = -10; j <= 10; ++j) window += hist[static_cast<size_t>((peak + j + 180) % 180)];
    if (static_cast<double>(window) > 0.6 * static_cast<double>(total)) {
        m_isNearHorizontal = (peak < 46 || peak > 134) ? 1 : 0;
        ClassifyTextAngle(peak);
    }
    // Stored even when the votes are too scattered to set the direction; without any weight it
    // becomes 0.
    m_textAngle = peak;
}

// Lets a few strong votes end the search early: four lines of 15 characters weigh 60 and suffice
// without reaching 20 votes.
bool VLTextDetection::IsVoteDue(const std::vector<TextAngleVote>& votes) {
    int64_t weight = 0;
    for (const TextAngleVote& v : votes)
        if (v.angle <= 179) weight += v.weight;
    return votes.size() >= kVoteLimit || weight > kWeightLimit;
}

// Collects angle votes over the grid until IsVoteDue holds, then evaluates them once and returns.
// If the walk ends or is interrupted before that, no vote is taken and the direction members keep
// their values.
void VLTextDetection::EstimateTextOrientation(std::vector<VLContourInfo>& records) {
    if (!m_image) return;
    VLRef<VLSpatialIndexOfContours> index = GetContourSpatialIndex();
    // Both modes at -1 mean not yet estimated; otherwise the stored result is reused.
    if (m_modalSideA == -1 && m_modalSideB == -1)
        m_sideSizeMode = EstimateSideLengthModes(records, m_modalSideA, m_modalSideB);
    TextAnchorSet anchors;
    ComputeAnchorPoints(anchors);
    if (m_gridCellCount == -1) UpdateGridSize();
    const size_t n = m_candidateRects.size();
    const std::vector<int32_t>& blocks = m_image->m_blockIndices;
    if (!index || index->IsInvalid() || m_gridCellCount <= 0) return;

    std::vector<uint8_t> visited(n, 0), cellClosed(static_cast<size_t>(m_gridCellCount), 0),
        cellDirection(static_cast<size_t>(m_gridCellCount), 255);
    std::vector<TextAngleVote> votes;
    votes.reserve(kVoteLimit);
    const int W = m_charWidth, H = m_charHeight;
    for (int row = 0; row < m_gridRows; ++row) {
        if (VLContourImgBase::IsNeedExiting(m_image)) return;
        for (int col = 0; col < m_gridCols; ++col) {
            const std::vector<int32_t> items = index->Cell(row, col).items;
            for (int32_t p : items) {
                if (p < 0 || static_cast<size_t>(p) >= n || static_cast<size_t>(p) >= blocks.size()) continue;
                const int contour = blocks[static_cast<size_t>(p)];
                if (contour < 0 || static_cast<size_t>(contour) >= records.size()) continue;
                VLContourInfo& r = records[static_cast<size_t>(contour)];
                const VLRect& box = m_candidateRects[static_cast<size_t>(p)];
                float s = 0, S = 0;
                r.GetSideLengthRange(s, S);
                const bool pair02Longer = (r.sideLengths[0] + r.sideLengths[2]) >= (r.sideLengths[1] + r.sideLengths[3]);
                const double boxArea = (box.width + 1.0) * (box.height + 1.0);
                // Compares the block's own rectangle with its upright box. A stroke of 100 by 4 at
                // 45 degrees has a box of about 74 by 74 and fills some 7 percent, so its box says
                // nothing about its shape and the side lengths are used instead.
                const double fill = boxArea > 0 ? static_cast<double>(S) * s / boxArea : 1.0;
                const bool thinSlanted = fill < 0.3;
                const double a = thinSlanted ? s : box.height + 1.0;
                const double b = thinSlanted ? S : box.width + 1.0;
                bool F;
                // F tells whether `a` is taken as the length. A character size mode of 1 or 2
                // presets the answer unless the side statistics point the other way; then, as in
                // the other modes, the larger value decides.
                if (m_charSizeMode == 1) F = m_sideSizeMode == 2 ? b <= a : true;
                else if (m_charSizeMode == 2) F = m_sideSizeMode == 1 ? b <= a : false;
                else F = b <= a;
                const double length = F ? a : b, thickness = F ? b : a;
                // Zero thickness yields 0, which sends the block to the line-growing branch
                // instead of dividing by zero.
                const double elongation = thickness > 0 ? length / thickness : 0.0;

                if (!visited[static_cast<size_t>(p)]) {
                    if (elongation >= 4) {
                        // A stroke votes when it is about as thick as the modal side A (half to
                        // twice) and more than four modal sides B long. The tests for positive
                        // modes come first because they guard the divisions.
                        if (m_modalSideA > 0 && m_modalSideB > 0 && thickness / m_modalSideA > 0.5 &&
                            thickness / m_modalSideA < 2 && length / m_modalSideB > 4 && !(r.typeFlags & 0x4)) {
                            VLPoint_<int> from, to;
                            if (thinSlanted) {
                                // The midpoints are chosen so that the segment runs along the
                                // longer pair of opposite sides.
                                if (pair02Longer) {
                                    from = Middle(r.corners[1], r.corners[2]);
                                    to = Middle(r.corners[3], r.corners[0]);
                                } else {
                                    from = Middle(r.corners[0], r.corners[1]);
                                    to = Middle(r.corners[2], r.corners[3]);
                                }
                            } else {
                                // An upright block needs no corners: one edge of its box gives an
                                // exactly vertical or horizontal direction.
                                from = VLPoint_<int>(box.x, box.y);
                                to = F ? VLPoint_<int>(box.x, box.y + box.height) : VLPoint_<int>(box.x + box.width, box.y);
                            }
                            // Longer strokes weigh more: length 50 with a modal side of 10 gives
                            // weight 5.
                            votes.push_back({SegmentAngle(from, to), static_cast<int32_t>(length / m_modalSideB)});
                        }
                    } else {
                        // Without a preset mode, blocks large against the character size start no
                        // line: 50 by 40 with W = H = 20 gives 90 / 40 = 2.25. The `continue` also
                        // skips the visited flag below.
                        if (m_charSizeMode != 1 && m_charSizeMode != 2 &&
                            (W + H <= 0 || (a + b) / (W + H) > 2))
                            continue;
                        const std::vector<int32_t> line =
                            GrowTextLine(p, anchors, visited, cellClosed, cellDirection, W, H, true);
                        // Fewer than four members give too unsteady an angle. The vote runs from
                        // the first centre to the last and weighs as much as the line has members.
                        if (line.size() >= 4)
                            votes.push_back({SegmentAngle(anchors.centres[static_cast<size_t>(line.front())],
                                                          anchors.centres[static_cast<size_t>(line.back())]),
                                             static_cast<int32_t>(line.size())});
                    }
                }
                visited[static_cast<size_t>(p)] = 1;
                if (IsVoteDue(votes)) {
                    VoteTextAngle(votes);
                    return;
                }
            }
        }
    }
}

}  // namespace velorin
