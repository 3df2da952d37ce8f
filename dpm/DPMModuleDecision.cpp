// The module decisions of a fitted dot grid: a quick pass on the dark share of each cell, one
// matrix per feature learnt from the finder pattern, their vote with a neighbourhood refinement,
// and the decoding of each matrix until one reads.
#include <algorithm>

#include "contour/VLContourImgBase.h"
#include "dpm/DPMModuleSteps.h"

namespace velorin {
namespace qtx {

namespace {

// Line ranges of one direction: the whole when the count is even, else without the last and
// without the first line.
std::vector<std::pair<int, int>> LineRanges(int n) {
    // With n = 10 the one range is 0..9; with n = 11 the ranges are 0..9 and 1..10, ten lines
    // each, so a window has an even number of lines. With n = 1 both ranges are empty, and the
    // driver skips the windows they give.
    if (n % 2 == 0) return {{0, n - 1}};
    return {{0, n - 2}, {1, n - 1}};
}

VLMatrix NewModuleMatrix(int rows, int columns) {
    VLMatrix m;
    m.Mat() = cv::Mat(rows, columns, CV_8UC1, cv::Scalar(0));
    return m;
}

// Assigning a cv::Mat shares its pixel buffer; the clone gives the copy its own, so painting or
// refining it leaves the source matrix as it was.
VLMatrix DeepCopy(const VLMatrix& m) {
    VLMatrix out;
    out.Mat() = m.Mat().clone();
    return out;
}

// DecodeModuleMatrix writes the decoder result and the sampled grid on success alone, and the text
// is stored after that, so a failed attempt leaves the results already in the decoder untouched.
struct Attempt {
    DPMDataMatrixDecoder& decoder;
    bool operator()(const VLMatrix& m) const {
        std::string text;
        if (!DecodeModuleMatrix(m, text, decoder.decoderResult, decoder.sampledGrid)) return false;
        decoder.decodedText = text;
        return true;
    }
};

// Steps on one block of one window; true when a matrix decoded.
bool DecideBlock(DPMDataMatrixDecoder& decoder, const DPMCellGrid& grid, const DPMGridWindow& window,
                 const DPMGridBlock& block, std::vector<DPMFeatureMatrix>& refinements) {
    DPMCodeAreaUnit& unit = *decoder.unit;
    // The window needs at least one row and one column here; the driver skips the empty ones
    // before it calls.
    const int R = static_cast<int>(window.size()), C = static_cast<int>(window[0].size());
    const Attempt attempt{decoder};
    auto cell = [&](int r, int c) -> const DPMModuleCell& {
        return grid[window[r][c].second][window[r][c].first];
    };
    if (unit.codeAreaHasNoMarks)
        for (int feature : {0, 5}) {
            if (!block.features[feature].enabled) continue;
            VLMatrix m = NewModuleMatrix(R, C);
            ClassifyModulesByFeature(m, block, grid, feature, unit.solidSides, unit.clockSides);
            NormalizeModuleMatrixOrientation(m);
            // Eleven uncertain modules have 2048 colourings, while DecodeModuleMatrix stops after
            // 100 decodes, so near this limit a part of them is tried.
            if (CountUncertainModules(m) <= 11 && attempt(m)) {
                decoder.symbolColumns = C;
                decoder.symbolRows = R;
                return true;
            }
        }

    std::vector<DPMFeature> ranked = block.features;
    // Highest score first; the stable sort keeps features of equal score in their block order,
    // which makes the ranking repeatable.
    std::stable_sort(ranked.begin(), ranked.end(), [](const DPMFeature& a, const DPMFeature& b) { return a.score > b.score; });
    std::vector<DPMFeatureMatrix> list;
    std::vector<int> ids;
    for (int j = 0; j <= 13 && j < decoder.featureRankLimit && j < static_cast<int>(ranked.size()); ++j) {
        const DPMFeature& rec = ranked[j];
        // A disabled feature is dropped at ranks 0 to 10 but still takes part at ranks 11 to 13.
        // Features 8 and 9 stay out at any rank.
        if ((j <= 10 && !rec.enabled) || rec.featureId == 8 || rec.featureId == 9) continue;
        DPMFeatureMatrix fm;
        fm.matrix = NewModuleMatrix(R, C);
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) {
                const int k = ClassifyModuleByFeature(cell(r, c), rec);
                // Indexed by class: light 255, dark 0, uncertain 127, unresolved 200. Unresolved
                // modules enter none of the three counters below.
                static const uint8_t kValue[4] = {255, 0, 127, 200};
                fm.matrix.Mat().at<uint8_t>(r, c) = kValue[k];
                fm.lightCount += k == 0;
                fm.darkCount += k == 1;
                fm.uncertainCount += k == 2;
            }
        list.push_back(fm);
        ids.push_back(rec.featureId);
    }

    if (list.size() > 5) {
        const DPMFeatureMatrix& best = list[0];
        const int total = best.uncertainCount + best.darkCount + best.lightCount;
        // The best-ranked matrix serves as the yardstick for the others, provided that less than
        // 40 % of its counted modules are uncertain; otherwise the list stays as it is.
        if (total > 0 && static_cast<float>(best.uncertainCount) / static_cast<float>(total) < 0.4f) {
            std::vector<int> agreements(list.size(), 0), comparisons(list.size(), 0);
            const cv::Mat& b = best.matrix.Mat();
            for (int r = 0; r < R; ++r)
                for (int c = 0; c < C; ++c) {
                    const uint8_t v = b.at<uint8_t>(r, c);
                    // Modules count for the comparison when both matrices give a definite colour,
                    // so uncertainty does not lower a feature's agreement.
                    if (v != 0 && v != 255) continue;
                    for (size_t l = 1; l < list.size(); ++l) {
                        const uint8_t w = list[l].matrix.Mat().at<uint8_t>(r, c);
                        if (w != 0 && w != 255) continue;
                        ++comparisons[l];
                        agreements[l] += w == v;
                    }
                }
            // Running from the end keeps the indexes still to be visited valid after an erase, and
            // stopping at 1 keeps the yardstick in place. A matrix that agrees on 85 of 100
            // compared modules goes, one with 95 stays, and one with nothing to compare stays too.
            for (size_t l = list.size() - 1; l >= 1; --l)
                if (comparisons[l] > 0 && static_cast<float>(agreements[l]) / static_cast<float>(comparisons[l]) < 0.9f) {
                    list.erase(list.begin() + static_cast<long>(l));
                    ids.erase(ids.begin() + static_cast<long>(l));
                }
        }
    }

    for (const DPMFeatureMatrix& fm : list) {
        // Trimming and turning work on a copy because the vote below reads every matrix of the
        // list at the window's full size.
        VLMatrix m = DeepCopy(fm.matrix);
        TrimLightBorderLines(m);
        NormalizeModuleMatrixOrientation(m);
        // Five uncertain modules have 32 colourings, which fit into the 100 decodes.
        if (CountUncertainModules(m) <= 5 && attempt(m)) {
            decoder.moduleMatrix = DeepCopy(m);
            // Trimming may have removed border lines, so the size comes from the matrix and not
            // from the window.
            decoder.symbolColumns = m.Cols();
            decoder.symbolRows = m.Rows();
            return true;
        }
    }

    VLMatrix vote = NewModuleMatrix(R, C);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            int dark = 0, uncertain = 0, light = 0;
            for (const DPMFeatureMatrix& fm : list) {
                const uint8_t v = fm.matrix.Mat().at<uint8_t>(r, c);
                dark += v == 0;
                uncertain += v == 127;
                light += v == 255;
            }
            const float total = static_cast<float>(dark + uncertain + light);
            uint8_t v = 127;
            // One light against one dark opinion is enough to leave the module uncertain. Without
            // such a conflict a colour needs more than 60 %: 3 dark and 1 uncertain give 0.75 and
            // dark, 3 dark and 2 uncertain give 0.6 and stay 127. Unresolved opinions are not
            // counted, and an empty list yields 127 everywhere.
            if (dark > 0 && light > 0) v = 127;
            else if (total > 0 && dark / total > 0.6f) v = 0;
            else if (total > 0 && light / total > 0.6f) v = 255;
            vote.Mat().at<uint8_t>(r, c) = v;
        }
    VLMatrix second = DeepCopy(vote);
    // The finder sides are numbered as they lie in the window, so they are painted before any
    // turn.
    PaintFinderPattern(second, unit.solidSides, unit.clockSides);
    ResolveUncertainModulesByNeighbours(second, grid, window, refinements);
    // The turn is applied to the decoder's copy. The matrix second has to keep the window's
    // orientation, since the refinement pairs its modules with the cells of grid and window.
    decoder.moduleMatrix = DeepCopy(second);
    NormalizeModuleMatrixOrientation(decoder.moduleMatrix);
    if (CountUncertainModules(decoder.moduleMatrix) <= 5 && attempt(decoder.moduleMatrix)) {
        decoder.symbolColumns = decoder.moduleMatrix.Cols();
        decoder.symbolRows = decoder.moduleMatrix.Rows();
        return true;
    }
    // After a failure the twice refined matrix is handed on unturned:
    // DecodeWithNeighbourRefinement refines it again with the same window.
    ResolveUncertainModulesByNeighbours(second, grid, window, refinements);
    decoder.moduleMatrix = DeepCopy(second);
    return false;
}

}  // namespace

// Despite its name the value grows with lightness. A cell with half of its pixels dark has 127 and
// becomes dark, one with a quarter has 191 and is uncertain, one with an eighth has 223 and
// becomes light.
uint8_t QuickPassModule(int darkness) { return darkness < 190 ? 0 : darkness <= 199 ? 127 : 255; }

void BuildQuickPassMatrix(const std::vector<std::vector<int>>& darkness, const DPMGridWindow& w, VLMatrix& m) {
    m = NewModuleMatrix(static_cast<int>(w.size()), w.empty() ? 0 : static_cast<int>(w[0].size()));
    for (size_t r = 0; r < w.size(); ++r)
        for (size_t c = 0; c < w[0].size(); ++c) {
            const int d = darkness[w[r][c].second][w[r][c].first];
            // The -1 of a cell without pixels must be caught first, as QuickPassModule would class
            // it dark.
            m.Mat().at<uint8_t>(static_cast<int>(r), static_cast<int>(c)) = d < 0 ? 200 : QuickPassModule(d);
        }
    // Turning comes before counting because it repaints the finder border and so settles uncertain
    // modules there.
    NormalizeModuleMatrixOrientation(m);
    // Too many to enumerate: a dot that is only partly dark is a dot.
    if (CountUncertainModules(m) > 6) {
        // Six uncertain modules have 64 colourings and fit into the 100 decodes, seven have 128.
        // Once both replacements are made nothing is left to enumerate, and the matrix gets a
        // single decode.
        m.Mat().setTo(0, m.Mat() == 127);
        m.Mat().setTo(255, m.Mat() == 200);
    }
}

void BuildGridWindows(int rows, int columns, std::vector<DPMGridWindow>& windows) {
    windows.clear();
    if (rows <= 0 || columns <= 0) return;
    // An 11 by 11 grid gives four windows of 10 by 10, an 11 by 10 grid two, and a 10 by 10 grid
    // one. Windows without the last line come before those without the first.
    for (const std::pair<int, int>& rr : LineRanges(rows))
        for (const std::pair<int, int>& cr : LineRanges(columns)) {
            DPMGridWindow w;
            for (int r = rr.first; r <= rr.second; ++r) {
                std::vector<std::pair<int, int>> row;
                for (int c = cr.first; c <= cr.second; ++c) row.emplace_back(c, r);
                w.push_back(row);
            }
            windows.push_back(w);
        }
}

// Runs the cheap quick pass over the windows first, then learns and decides window by window, and
// returns at the first matrix that decodes. Results go into the decoder; false means that nothing
// was read, that the grid is empty or that a stop was requested.
bool DecideModulesAndDecode(DPMDataMatrixDecoder& decoder, const DPMRectifiedArea& area) {
    if (!decoder.unit) return false;
    DPMCodeAreaUnit& unit = *decoder.unit;
    DPMCellGrid grid;
    MeasureModuleCells(decoder, area, grid);
    if (grid.empty() || grid[0].empty()) return false;
    const int R = static_cast<int>(grid.size()), C = static_cast<int>(grid[0].size());
    for (std::vector<DPMModuleCell>& row : grid)
        for (DPMModuleCell& cell : row) cell.ComputeFeatures();

    // Darkness of each cell, -1 for a cell without pixels.
    std::vector<std::vector<int>> darkness;
    if (unit.codeAreaHasNoMarks) {
        darkness.assign(R, std::vector<int>(C, -1));
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) {
                const DPMModuleCell& cell = grid[r][c];
                // Skipping keeps the -1 and avoids a division by a pixel count of zero.
                if (!cell.HasFeatures()) continue;
                const float d = std::min(1.0f, std::max(0.0f, static_cast<float>(cell.darkCount) / static_cast<float>(cell.pixelCount)));
                // The dark share is inverted here: 0 dark pixels give 255, all dark gives 0.
                darkness[r][c] = static_cast<int>((1.0f - d) * 255.0f);
            }
    }
    if (unit.StopRequested()) return false;

    std::vector<DPMGridWindow> windows;
    BuildGridWindows(R, C, windows);
    const Attempt attempt{decoder};
    if (unit.codeAreaHasNoMarks)
        for (const DPMGridWindow& w : windows) {
            if (w.empty() || w[0].empty()) continue;
            VLMatrix m;
            BuildQuickPassMatrix(darkness, w, m);
            if (attempt(m)) {
                decoder.symbolColumns = static_cast<int32_t>(w[0].size());
                decoder.symbolRows = static_cast<int32_t>(w.size());
                return true;
            }
        }

    for (const DPMGridWindow& w : windows) {
        if (w.empty() || w[0].empty()) continue;
        DetectFinderSides(decoder, grid, w);
        // Block and refinements start afresh for each window, so nothing learnt from one window is
        // carried in them to the next.
        DPMGridBlock block;
        LearnFeatureThresholds(decoder, grid, w, block);
        block.firstColumn = w[0].front().first;
        block.lastColumn = w[0].back().first;
        block.firstRow = w.front()[0].second;
        block.lastRow = w.back()[0].second;
        std::vector<DPMFeatureMatrix> refinements;
        const bool decoded = DecideBlock(decoder, grid, w, block, refinements);
        // A window that decoded is kept even when the time runs out right after it.
        if (decoded) return true;
        if (unit.StopRequested()) return false;
        std::string text;
        // Relies on DecideBlock having left its refined matrix in decoder.moduleMatrix, still
        // aligned with w, and on the refinement records it passed through.
        if (DecodeWithNeighbourRefinement(decoder.moduleMatrix, grid, w, refinements, text, decoder.decoderResult,
                                          decoder.symbolColumns, decoder.symbolRows, decoder.sampledGrid)) {
            decoder.decodedText = text;
            return true;
        }
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
