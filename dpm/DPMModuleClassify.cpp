// Module colours from the learnt feature levels: one module by one feature, a whole matrix by one
// feature with its uncertain modules settled from decided neighbours, and the feature-by-feature
// neighbourhood refinement of a matrix's uncertain modules with its vote.
#include <algorithm>
#include <cmath>

#include "dpm/DPMMeasures.h"
#include "dpm/DPMModuleSteps.h"

namespace velorin {
namespace qtx {

namespace {

bool Has(const std::vector<int>& sides, int k) { return std::find(sides.begin(), sides.end(), k) != sides.end(); }

// Class 0 is light and becomes 255, class 1 is dark and becomes 0, class 2 is uncertain and
// becomes 127. Anything else means no decision and becomes 200, which the neighbour step neither
// resolves nor uses as evidence.
uint8_t ClassValue(int c) { return c == 0 ? 255 : c == 1 ? 0 : c == 2 ? 127 : 200; }

const DPMModuleCell* WindowCell(const DPMCellGrid& grid, const DPMGridWindow& w, int r, int c) {
    // The window pair holds the grid column first and the grid row second, the reverse of the
    // index order of the grid. Entries outside the grid give null, so a window may reach past it.
    const std::pair<int, int>& p = w[static_cast<size_t>(r)][static_cast<size_t>(c)];
    if (p.second < 0 || p.second >= static_cast<int>(grid.size()) || p.first < 0 ||
        p.first >= static_cast<int>(grid[p.second].size()))
        return nullptr;
    return &grid[p.second][p.first];
}

}  // namespace

int ClassifyModuleByFeature(const DPMModuleCell& cell, const DPMFeature& S) {
    const int i = S.featureId;
    // Answers are 0 light, 1 dark, 2 uncertain and 3 no decision. A cell without features or an
    // unknown feature number gives 3.
    if (!cell.HasFeatures() || i < 0 || i >= kDPMFeatureCount) return 3;
    const float v = cell.features[static_cast<size_t>(i)].value;
    const float D = S.darkLevel, L = S.lightLevel;
    if (i <= 10) {
        // A strong left-right difference can only speak for light. The limit is 15 or three times
        // the dark level: a level of 4 gives 15, a level of 8 gives 24.
        if (i == 4) return std::fabs(v) > std::max(15.0f, 3.0f * std::fabs(D)) ? 0 : 3;
        // Equal levels would make the scaling below divide by zero.
        if (D == L) return 2;
        // Scaling puts the light level at 0 and the dark level at 1 whichever is larger, so one
        // set of comparisons serves all these features. With D = 60 and L = 180 a value of 90
        // becomes 0.75.
        auto n = [&](float x) { return (x - L) / (D - L); };
        // Here a is the darkest end of the light range and b the lightest end of the dark range; b
        // above a means the ranges are apart. With D = 60, L = 180, light 150 to 200 and dark 40
        // to 80, a is 0.25 and b 0.83, so the thresholds are about 0.64 and 0.44.
        const float a = std::max(n(S.lightMinimum), n(S.lightMaximum));
        const float b = std::min(n(S.darkMinimum), n(S.darkMaximum));
        float t0, t1;
        if (b - 0.05f > a) {
            const float m = (a + b) / 2.0f;
            t0 = m + 0.1f;
            t1 = m - 0.1f;
            if (i == 6 && S.darkMaximum < 10.0f && b < t0) t0 = b - 0.05f;
        } else {
            // Touching or overlapping ranges leave the whole overlap uncertain, with 0.1 added at
            // both ends: a = 0.7 and b = 0.4 give 0.8 and 0.3.
            t0 = a + 0.1f;
            t1 = b - 0.1f;
            if (i == 10) {
                t0 = 0.5f;
                t1 = 0.35f;
            }
            // This happens when the light range reaches past the dark level itself; a module at
            // that level would otherwise never be called dark.
            if (i == 0 && t0 > 1.1f) {
                t0 = b;
                t1 = 0.4f;
            }
        }
        const float h = n(v);
        // The light test must stay first: the thresholds can cross, and a value that passes both
        // tests then comes out light.
        if (h < t1) return 0;
        if (h > t0) return 1;
        return 2;
    }
    const float lo = std::min(S.darkMinimum, D), hi = std::max(S.darkMaximum, D);
    if (i == 11) {
        const int p = cell.pixelCount;
        // The margin grows with the cell: 400 pixels give 12, 150 give 7, and 80 give the minimum
        // of 5. Outside the widened dark range the module is light. Dark needs a count inside the
        // dark range and more than two margins away from the light range; otherwise there is no
        // decision.
        const float m = p > 250 ? static_cast<float>(p) * 0.03f : static_cast<float>(std::max(5, static_cast<int>(p * 0.05)));
        if (v < lo - m || v > hi + m) return 0;
        if (v > S.darkMinimum && v < S.darkMaximum && (v > S.lightMaximum + 2 * m || v < S.lightMinimum - 2 * m)) return 1;
        return 3;
    }
    // The last two features can only rule a dark module out, so their answer is light or no
    // decision, never dark.
    if (i == 12) return (v < lo || v > hi) ? 0 : 3;
    return (v < 0.0f || v > 1.5f * hi) ? 0 : 3;
}

void PaintFinderClasses(std::vector<std::vector<int>>& g, const std::vector<int>& solid, const std::vector<int>& clock) {
    if (solid.size() != 2 || clock.size() != 2 || g.empty() || g[0].empty()) return;
    const int R = static_cast<int>(g.size()), C = static_cast<int>(g[0].size());
    const bool top = Has(solid, 0), right = Has(solid, 1), bottom = Has(solid, 2), left = Has(solid, 3);
    // The phase makes each alternating side dark where it meets the solid side and, for even
    // sizes, light at the far corner. With left and bottom solid and 10 columns, the top row runs
    // 1, 0, 1 and so on to 0, and the right column starts with 0 and ends with 1.
    const int rowStart = right ? 0 : (left ? 1 : 0);
    const int columnStart = bottom ? 0 : (top ? 1 : 0);
    for (int c = 0; c < C; ++c) g[0][c] = top ? 1 : (rowStart + c) % 2;
    for (int r = 0; r < R; ++r) g[r][C - 1] = right ? 1 : (columnStart + r) % 2;
    for (int c = 0; c < C; ++c) g[R - 1][c] = bottom ? 1 : (rowStart + c) % 2;
    // Later sides overwrite the shared corners, so the left column has the last word on both of
    // its ends.
    for (int r = 0; r < R; ++r) g[r][0] = left ? 1 : (columnStart + r) % 2;
}

void ClassifyModulesByFeature(VLMatrix& matrix, const DPMGridBlock& block, const DPMCellGrid& grid, int feature,
                              const std::vector<int>& solid, const std::vector<int>& clock) {
    const int R = block.lastRow - block.firstRow + 1, C = block.lastColumn - block.firstColumn + 1;
    if (R <= 0 || C <= 0 || feature < 0 || feature >= kDPMFeatureCount ||
        block.features.size() <= static_cast<size_t>(feature) || block.firstRow < 0 || block.firstColumn < 0 ||
        block.lastRow >= static_cast<int>(grid.size()) || block.lastColumn >= static_cast<int>(grid[0].size()))
        return;
    // Feature 0 is the mean grey, where dark is the smaller number. The sign turns it round so
    // that larger means darker in each comparison below.
    const float s = feature == 0 ? -1.0f : 1.0f;
    const float D = block.features[feature].darkLevel, L = block.features[feature].lightLevel;
    auto cell = [&](int r, int c) -> const DPMModuleCell& { return grid[block.firstRow + r][block.firstColumn + c]; };
    auto value = [&](int r, int c) { return cell(r, c).features[feature].value; };
    std::vector<std::vector<int>> cls(R, std::vector<int>(C, 3));
    int uncertain = 0;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if (!cell(r, c).HasFeatures()) continue;
            const float v = value(r, c);
            cls[r][c] = s * v >= s * D ? 1 : s * v <= s * L ? 0 : 2;
            uncertain += cls[r][c] == 2;
        }
    // The border pattern is known in advance and replaces whatever was measured there, which also
    // gives the settling loop reliable neighbours. It may cover modules already counted as
    // uncertain, so the loop cannot rely on the count alone and also stops after a pass without
    // change.
    PaintFinderClasses(cls, solid, clock);
    bool changed = true;
    while (uncertain > 0 && changed) {
        changed = false;
        // Each pass reads only the classes of the pass before, so the result does not depend on
        // the scan order. Every change removes one uncertain module for good, so the loop ends.
        const std::vector<std::vector<int>> before = cls;
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) {
                if (before[r][c] != 2) continue;
                float sl = 0.0f, sd = 0.0f;
                int nl = 0, nd = 0;
                for (int y = std::max(0, r - 1); y <= std::min(R - 1, r + 1); ++y)
                    for (int x = std::max(0, c - 1); x <= std::min(C - 1, c + 1); ++x) {
                        // A painted border module can have a class but no measured value, so it
                        // must not enter the means.
                        if ((y == r && x == c) || !cell(y, x).HasFeatures()) continue;
                        if (before[y][x] == 0) {
                            sl += value(y, x);
                            ++nl;
                        } else if (before[y][x] == 1) {
                            sd += value(y, x);
                            ++nd;
                        }
                    }
                if (nl == 0 || nd == 0) continue;
                const float ML = sl / static_cast<float>(nl), MD = sd / static_cast<float>(nd);
                const float v = s * value(r, c);
                // The interval between the neighbour means is cut at 11/30 and 19/30. For feature
                // 0 with a light mean of 180 and a dark mean of 60, values up to 104 become dark,
                // values from 136 become light, and those between wait for another pass.
                if (v >= s * (11.0f * ML + 19.0f * MD) / 30.0f) cls[r][c] = 1;
                else if (v <= s * (19.0f * ML + 11.0f * MD) / 30.0f) cls[r][c] = 0;
                if (cls[r][c] != 2) {
                    changed = true;
                    --uncertain;
                }
            }
    }
    matrix.Create(R, C, CV_8UC1);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) matrix.Mat().at<uint8_t>(r, c) = ClassValue(cls[r][c]);
}

// A sixth of the size, held between 3 and 10: 10 modules give 3, 24 give 4, 72 give 10.
int NeighbourRadius(int n) { return std::min(10, std::max(3, n / 6)); }

int VoteNeighbourDecisions(int dark, int uncertain, int light) {
    // A tie of dark and light stays uncertain whatever the third count is. Otherwise a decision
    // beats an equal number of uncertain votes: 2 dark, 4 uncertain and 4 light give 255, and 5
    // dark, 5 uncertain and 2 light give 0.
    if (dark == light) return 127;
    int best = 0, count = dark;
    if (uncertain > count) best = 127, count = uncertain;
    if (light > count) best = 255, count = light;
    if (best == 127 && uncertain == light) best = 255;
    return best;
}

void ResolveUncertainModulesByNeighbours(VLMatrix& matrix, const DPMCellGrid& grid, const DPMGridWindow& window,
                                         std::vector<DPMFeatureMatrix>& records) {
    records.assign(kDPMFeatureCount, DPMFeatureMatrix());
    const int R = matrix.Rows(), C = matrix.Cols();
    if (R == 0 || C == 0 || static_cast<int>(window.size()) != R || static_cast<int>(window[0].size()) != C) return;
    const int ry = NeighbourRadius(R), rx = NeighbourRadius(C);
    // This refers to the matrix itself, which stays unchanged until the final assignment. Every
    // feature therefore judges from the same decided neighbours and no feature sees another's
    // result.
    const cv::Mat& in = matrix.Mat();
    bool mask[kDPMFeatureCount] = {};
    for (int h = 0; h < kDPMFeatureCount; ++h) {
        // Skipped features keep an empty record and a false mask; the vote reads a record only
        // where the mask is true.
        if (h == 8 || h == 9) continue;
        cv::Mat first = in.clone(), second = in.clone();
        int processed = 0, resolved = 0;
        for (int t = 0; t < R; ++t)
            for (int k = 0; k < C; ++k) {
                if (in.at<uint8_t>(t, k) != 127) continue;
                ++processed;
                std::vector<float> dark, light;
                for (int y = std::max(0, t - ry); y <= std::min(t + ry, R - 1); ++y)
                    for (int x = std::max(0, k - rx); x <= std::min(k + rx, C - 1); ++x) {
                        const uint8_t v = in.at<uint8_t>(y, x);
                        const DPMModuleCell* c = WindowCell(grid, window, y, x);
                        if ((v != 0 && v != 255) || !c || !c->HasFeatures()) continue;
                        (v == 0 ? dark : light).push_back(c->features[h].value);
                    }
                const DPMModuleCell* own = WindowCell(grid, window, t, k);
                // The value a goes to the matrix that votes and b to the refined one. The default
                // 127 votes for uncertain, while 200 is counted by no side.
                uint8_t a = 127, b = 200;
                if (!dark.empty() && !light.empty() && own && own->HasFeatures()) {
                    const float darkMean = MeanOfLeadingFraction(dark, 1.0f), lightMean = MeanOfLeadingFraction(light, 1.0f);
                    std::sort(dark.begin(), dark.end());
                    std::sort(light.begin(), light.end());
                    const float K = own->features[h].value;
                    const float dlo = dark.front(), dhi = dark.back(), llo = light.front(), lhi = light.back();
                    if (h == 3 || h == 4) {
                        // These two differences can only argue for light, when the size of the
                        // value exceeds twice that of the largest dark neighbour's; otherwise they
                        // abstain.
                        a = b = std::fabs(K) > 2.0f * std::fabs(dhi) ? 255 : 200;
                    } else if (h <= 10) {
                        const bool inDark = K >= dlo && K <= dhi, inLight = K >= llo && K <= lhi;
                        if (inDark && !inLight) a = b = 0;
                        else if (inLight && !inDark) a = b = 255;
                        else if (inDark && inLight) {
                            // Where both ranges contain the value, the vote stays uncertain and
                            // only the refined matrix takes the nearer mean, with a tie going to
                            // light.
                            a = 127;
                            b = std::fabs(K - lightMean) <= std::fabs(K - darkMean) ? 255 : 0;
                        } else {
                            // Outside both ranges the nearer range end wins, with a tie going to
                            // light. For dark 20 to 60, light 120 to 200 and a value of 80, the
                            // distances are 20 and 40, so the module is dark.
                            const float toLight = std::min(std::fabs(K - llo), std::fabs(K - lhi));
                            const float toDark = std::min(std::fabs(K - dlo), std::fabs(K - dhi));
                            a = b = toLight <= toDark ? 255 : 0;
                        }
                    } else {
                        bool lightDecision;
                        if (h == 11) lightDecision = K < dlo - 5.0f || K > dhi + 5.0f;
                        else if (h == 12) lightDecision = K < dlo || K > dhi;
                        else lightDecision = K < 0.0f || K > 1.5f * dhi;
                        // A value that fits the dark neighbours is no proof of dark, so the vote
                        // abstains with 200 while the refined matrix records 0.
                        a = lightDecision ? 255 : 200;
                        b = lightDecision ? 255 : 0;
                    }
                }
                first.at<uint8_t>(t, k) = a;
                second.at<uint8_t>(t, k) = b;
                resolved += a == 0 || a == 255;
            }
        // A feature up to 10 that settles under 30 percent of the uncertain modules loses its
        // vote: 5 of 20 is dropped, 6 of 20 is kept. Features 11 to 13 abstain by design and are
        // exempt. The records are stored either way.
        mask[h] = !(h <= 10 && processed > 0 && static_cast<float>(resolved) / static_cast<float>(processed) < 0.3f);
        records[h].matrix.Mat() = first;
        records[h].refined.Mat() = second;
    }
    cv::Mat out = in.clone();
    for (int t = 0; t < R; ++t)
        for (int k = 0; k < C; ++k) {
            // Only modules at 127 are put to the vote; light, dark and 200 pass through unchanged.
            if (in.at<uint8_t>(t, k) != 127) continue;
            int n0 = 0, n127 = 0, n255 = 0;
            for (int h = 0; h < kDPMFeatureCount; ++h) {
                if (!mask[h]) continue;
                const uint8_t v = records[h].matrix.Mat().at<uint8_t>(t, k);
                n0 += v == 0;
                n127 += v == 127;
                n255 += v == 255;
            }
            out.at<uint8_t>(t, k) = static_cast<uint8_t>(VoteNeighbourDecisions(n0, n127, n255));
        }
    matrix.Mat() = out;
}

}  // namespace qtx
}  // namespace velorin
