// Module matrices on their way to the DataMatrix decoder: turned so that the solid L runs down the
// left and along the bottom, finder repainted, spare light border lines trimmed, and decoded with
// the uncertain modules tried in both colours.
#include <algorithm>
#include <cstdlib>

#include "dpm/DPMModuleSteps.h"
#include "imaging/Enumerators.h"
#include "imaging/GeometricTransforms.h"
#include "matrix/DataMatrixDecoder.h"

namespace velorin {
namespace qtx {

namespace {

// A turn resamples at this many pixels per module so that each module comes back as itself.
constexpr int kTurnScale = 16;

// Sums the grey steps along one border line; sides are 0 top, 1 right, 2 bottom, 3 left. A solid
// line gives 0, while a clean clock line of 10 modules gives 9 * 255 = 2295, which is how the L is
// told from the clock sides.
int BorderVariation(const cv::Mat& m, int side) {
    const int R = m.rows, C = m.cols;
    const bool row = side == 0 || side == 2;
    const int n = row ? C : R;
    int s = 0;
    for (int k = 1; k < n; ++k) {
        const int a = row ? m.at<uint8_t>(side == 0 ? 0 : R - 1, k - 1) : m.at<uint8_t>(k - 1, side == 3 ? 0 : C - 1);
        const int b = row ? m.at<uint8_t>(side == 0 ? 0 : R - 1, k) : m.at<uint8_t>(k, side == 3 ? 0 : C - 1);
        s += std::abs(a - b);
    }
    return s;
}

// An uncertain (127) or unresolved (200) module makes the line not light, so a line in doubt is
// not trimmed.
bool AllLight(const cv::Mat& m, bool row, int index) {
    const int n = row ? m.cols : m.rows;
    for (int k = 0; k < n; ++k)
        if ((row ? m.at<uint8_t>(index, k) : m.at<uint8_t>(k, index)) != 255) return false;
    return true;
}

bool Has(const std::vector<int>& sides, int k) { return std::find(sides.begin(), sides.end(), k) != sides.end(); }

VLMatrix DeepCopy(const VLMatrix& m) {
    VLMatrix out;
    out.Mat() = m.Mat().clone();
    return out;
}

// Settles the 200 modules in one go and leaves the 127 ones for DecodeModuleMatrix to enumerate.
VLMatrix ReplaceUnresolved(const VLMatrix& m, uint8_t value) {
    VLMatrix out = DeepCopy(m);
    out.Mat().setTo(value, out.Mat() == 200);
    return out;
}

}  // namespace

// Writes the upright finder over whatever the border held: solid left and bottom, clocks on top
// and right.
void PaintStandardFinderPattern(VLMatrix& matrix) {
    cv::Mat& m = matrix.Mat();
    const int R = m.rows, C = m.cols;
    if (R == 0 || C == 0) return;
    for (int c = 0; c < C; ++c) {
        m.at<uint8_t>(0, c) = (c % 2) ? 255 : 0;
        m.at<uint8_t>(R - 1, c) = 0;
    }
    for (int r = 0; r < R; ++r) {
        // The right clock starts light at the top. With even counts this agrees with the other
        // loop: for C = 10 the top line ends light at c = 9, and for R = 10 the right side ends
        // dark at r = 9 on the solid bottom line.
        m.at<uint8_t>(r, C - 1) = (r % 2) ? 0 : 255;
        m.at<uint8_t>(r, 0) = 0;
    }
}

void PaintFinderPattern(VLMatrix& matrix, const std::vector<int>& solid, const std::vector<int>& clock) {
    cv::Mat& m = matrix.Mat();
    const int R = m.rows, C = m.cols;
    if (R == 0 || C == 0) return;
    auto paint = [&](int side, uint8_t first, bool alternate) {
        const bool row = side == 0 || side == 2;
        const int n = row ? C : R;
        for (int k = 0; k < n; ++k) {
            const uint8_t v = alternate && (k % 2) ? static_cast<uint8_t>(255 - first) : first;
            if (row) m.at<uint8_t>(side == 0 ? 0 : R - 1, k) = v;
            else m.at<uint8_t>(k, side == 3 ? 0 : C - 1) = v;
        }
    };
    // Solid sides go first, so a clock side overwrites the corner it shares with one of them. Side
    // numbers outside 0..3 are ignored.
    for (int s : solid)
        if (s >= 0 && s < 4) paint(s, 0, false);
    for (int s : clock) {
        if (s < 0 || s > 3) continue;
        const bool vertical = s == 1 || s == 3;
        // The corner where two clock sides meet must be light. For clocks on top and right the top
        // starts dark and, over 10 modules, ends light, and the right side starts light in that
        // same corner. For clocks on top and left both start light at the top left.
        const uint8_t first = vertical ? (Has(clock, 0) ? 255 : 0) : (Has(clock, 3) ? 255 : 0);
        paint(s, first, true);
    }
}

// Takes the two calmest border lines for the solid L and turns the matrix until they lie left and
// bottom, then repaints the finder. An empty matrix is left alone.
void NormalizeModuleMatrixOrientation(VLMatrix& matrix) {
    const cv::Mat& m = matrix.Mat();
    if (m.empty()) return;
    int order[4] = {0, 1, 2, 3};
    int variation[4];
    for (int k = 0; k < 4; ++k) variation[k] = BorderVariation(m, k);
    // Most restless side first, so the last two entries are the L. On equal variation the lower
    // side number stays in front; four equal sides therefore pick 2 and 3, the upright position.
    std::stable_sort(order, order + 4, [&](int a, int b) { return variation[a] > variation[b]; });
    const int a0 = std::min(order[2], order[3]), a1 = std::max(order[2], order[3]);
    // Opposite sides cannot form an L, so the matrix stays unturned and its border is not
    // repainted.
    if (a1 - a0 == 2) return;
    // Counter-clockwise angles: top and right (0, 1) need 180, right and bottom (1, 2) 270, bottom
    // and left (2, 3) a full 360, and top and left (0, 3), whose difference is 3, need 90.
    const double angle = a1 - a0 == 1 ? a1 * 90 + 90 : 90;
    VLMatrix big, turned, small;
    scale(&matrix, &big, 3, kTurnScale, kTurnScale);
    RotateImage(&big, &turned, 3, nullptr, 1, 0, angle, nullptr);
    scale(&turned, &small, 3, 1.0 / kTurnScale, 1.0 / kTurnScale);
    cv::Mat out = small.Mat().clone();
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.cols; ++c) {
            uint8_t& v = out.at<uint8_t>(r, c);
            // Brings resampled greys back to module values. The unresolved value 200 lies above
            // 180 and turns into light here, while 127 stays uncertain.
            v = v < 80 ? 0 : v <= 180 ? 127 : 255;
        }
    VLMatrix result;
    result.Mat() = out;
    PaintStandardFinderPattern(result);
    matrix.Mat() = result.Mat();
}

void TrimLightBorderLines(VLMatrix& matrix) {
    const cv::Mat& m = matrix.Mat();
    if (m.empty()) return;
    int c0 = 0, c1 = m.cols - 1, r0 = 0, r1 = m.rows - 1;
    // An even count loses both outer lines or none, so it stays even: 12 columns become 10 or
    // remain 12.
    if (m.cols % 2 == 0) {
        if (m.cols >= 2 && AllLight(m, false, 0) && AllLight(m, false, m.cols - 1)) ++c0, --c1;
    } else if (AllLight(m, false, m.cols - 1)) {
        --c1;
    } else if (AllLight(m, false, 0)) {
        ++c0;
    }
    if (m.rows % 2 == 0) {
        if (m.rows >= 2 && AllLight(m, true, 0) && AllLight(m, true, m.rows - 1)) ++r0, --r1;
    } else if (AllLight(m, true, 0)) {
        ++r0;
    } else if (AllLight(m, true, m.rows - 1)) {
        --r1;
    }
    cv::Mat out;
    // When nothing is left, for instance of two columns that are both light, the matrix becomes
    // empty, and DecodeModuleMatrix refuses it.
    if (c1 >= c0 && r1 >= r0) out = m(cv::Rect(c0, r0, c1 - c0 + 1, r1 - r0 + 1)).clone();
    matrix.Mat() = out;
}

int CountUncertainModules(const VLMatrix& matrix) {
    const cv::Mat& m = matrix.Mat();
    // An empty matrix counts as 0 and so passes a caller's limit; the decode that follows has to
    // reject it.
    if (m.empty()) return 0;
    return cv::countNonZero(m == 127) + cv::countNonZero(m == 200);
}

bool DecodeModuleMatrix(const VLMatrix& matrix, std::string& text, VLRef<zxing::DecoderResult>& decoderResult,
                        VLRef<zxing::BitMatrix>& sampledGrid, int* attempts) {
    // Set before the early return, so a refused matrix reports 0 attempts.
    if (attempts) *attempts = 0;
    const cv::Mat& m = matrix.Mat();
    if (m.empty() || m.type() != CV_8UC1) return false;
    const int R = m.rows, C = m.cols;
    std::vector<uint8_t> light(static_cast<size_t>(R) * C);
    std::vector<int> listed;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const uint8_t v = m.at<uint8_t>(r, c);
            // Anything but 255 starts as dark, which makes the first attempt the one with all
            // doubtful modules dark.
            light[static_cast<size_t>(r) * C + c] = v == 255;
            if (v == 127 || v == 200) listed.push_back(r * C + c);
        }
    std::vector<VLCandidateGroup> groups(listed.size());
    for (size_t k = 0; k < listed.size(); ++k) {
        groups[k].candidates = {0, 1};
        groups[k].key = 10;
        // The slot ties enumerator.values[k] to module listed[k]; for C = 10 the entry 23 is row
        // 2, column 3.
        groups[k].slot = static_cast<int32_t>(k);
    }
    VLCandidateGroupEnumerator enumerator(2, &groups);
    zxing::datamatrix::Decoder decoder(zxing::datamatrix::Decoder::MIRROR_BOTH);
    for (int attempt = 0; attempt < kMaxModuleDecodeAttempts; ++attempt) {
        // A new bit matrix per attempt, because the one that decodes is handed out as sampledGrid.
        VLRef<zxing::BitMatrix> bits(new zxing::BitMatrix(static_cast<size_t>(C), static_cast<size_t>(R)));
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                if (!light[static_cast<size_t>(r) * C + c]) bits->Set(static_cast<size_t>(c), static_cast<size_t>(r));
        if (attempts) ++*attempts;
        VLRef<zxing::DecoderResult> decoded = decoder.Decode(bits);
        if (decoded) {
            decoderResult = decoded;
            text = decoded->GetText();
            sampledGrid = bits;
            return true;
        }
        // With no doubtful module another round would repeat the same bits, so one failure is
        // final. Otherwise the search ends when the colourings run out or the attempt limit is
        // reached.
        if (listed.empty() || !enumerator.Next()) return false;
        for (size_t k = 0; k < listed.size(); ++k) light[static_cast<size_t>(listed[k])] = enumerator.values[k] != 0;
    }
    return false;
}

// Expects the matrix in the window's size and orientation. The copy first is trimmed and turned
// for a direct decode; second stays aligned with the window for the refinement. The records are
// turned in place and may no longer match the window afterwards.
bool DecodeWithNeighbourRefinement(const VLMatrix& matrix, const DPMCellGrid& grid, const DPMGridWindow& window,
                                   std::vector<DPMFeatureMatrix>& records, std::string& text,
                                   VLRef<zxing::DecoderResult>& decoderResult, int32_t& columns, int32_t& rows,
                                   VLRef<zxing::BitMatrix>& sampledGrid) {
    VLMatrix first = DeepCopy(matrix), second = DeepCopy(matrix);
    auto report = [&](const VLMatrix& m) {
        columns = m.Cols();
        rows = m.Rows();
        return true;
    };
    TrimLightBorderLines(first);
    NormalizeModuleMatrixOrientation(first);
    if (CountUncertainModules(first) <= 5 && DecodeModuleMatrix(first, text, decoderResult, sampledGrid)) return report(first);
    ResolveUncertainModulesByNeighbours(second, grid, window, records);
    for (int h = 0; h < kDPMFeatureCount && h < static_cast<int>(records.size()); ++h) {
        if (h == 8 || h == 9 || records[h].matrix.IsEmpty()) continue;
        VLMatrix& a = records[h].matrix;
        NormalizeModuleMatrixOrientation(a);
        // The feature matrix is tried with at most 2 uncertain modules, so 4 colourings. The
        // refined one below has no such limit and is bounded by the 100 decodes per call.
        if (CountUncertainModules(a) <= 2 && DecodeModuleMatrix(a, text, decoderResult, sampledGrid)) return report(a);
        VLMatrix& b = records[h].refined;
        NormalizeModuleMatrixOrientation(b);
        // These two records get their unresolved modules filled all dark and then all light, which
        // can cost two full rounds of decodes.
        if (h == 3 || h == 4) {
            if (DecodeModuleMatrix(ReplaceUnresolved(b, 0), text, decoderResult, sampledGrid) ||
                DecodeModuleMatrix(ReplaceUnresolved(b, 255), text, decoderResult, sampledGrid))
                return report(b);
        } else if (DecodeModuleMatrix(b, text, decoderResult, sampledGrid)) {
            return report(b);
        }
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin
