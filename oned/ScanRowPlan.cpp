// Which pixel rows of the upright code image are read, in which order, and the
// code's length measured over the rows whose two ends are known.
#include <algorithm>
#include <cmath>

#include "imaging/ProfileAnalyzer.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

// rowPlan holds the reading order, rowPlanSorted the same rows ascending for the gap search. A
// missing or empty image or a non-convex code area returns before the clears, so an earlier plan
// stays.
void QTXOnedDecoderBase::PlanScanRowOrder() {
    VLMatrix* image = GetBinaryImage();
    if (!image || image->IsEmpty()) return;
    if (codeArea && !codeArea->IsConvex()) return;
    const int h = image->Rows();
    rowPlan.clear();
    rowPlanSorted.clear();
    if (h == 1) {
        rowPlan.push_back(0);
        rowPlanSorted.push_back(0);
        return;
    }
    int v = formatBits == kDataBarExpandedStacked ? 32 : 16;
    int d = std::max(1, h / v);
    // Tall images get more rows: 480 rows start at v = 16, d = 30 and end at v = 32, d = 15.
    while (d >= 21 && v < 64) {
        v *= 2;
        d = std::max(1, h / v);
    }
    rowPlan = {d, h - d};
    rowPlanSorted = {d, h - d};
    // Halving stops at gaps of 1.5 d, so about 4 h / (3 d) rows: 2 v covers them.
    rowPlan.reserve(static_cast<size_t>(2 * v + 4));
    rowPlanSorted.reserve(static_cast<size_t>(2 * v + 4));
    const double limit = std::max(2.0, 1.5 * d);
    // Each pass halves the widest gap, the upper one on a tie, so the first rows read already
    // spread over the height. With 480 rows, 15 and 465 give 240, then 127, then 352.
    while (rowPlanSorted.size() > 1) {
        int best = -1, gap = 0;
        for (size_t i = 0; i + 1 < rowPlanSorted.size(); ++i) {
            const int g = rowPlanSorted[i + 1] - rowPlanSorted[i];
            if (g > gap) {
                gap = g;
                best = static_cast<int>(i);
            }
        }
        // The limit is at least 2, so a gap being split is 3 or more and its middle is a new row
        // between its neighbours.
        if (best < 0 || gap <= limit) break;
        const int m = rowPlanSorted[best] + gap / 2;
        rowPlan.push_back(m);
        rowPlanSorted.insert(rowPlanSorted.begin() + best + 1, m);
    }
    // The rows next to the edges are read last.
    rowPlan.erase(rowPlan.begin(), rowPlan.begin() + 2);
    rowPlan.push_back(d);
    rowPlan.push_back(h - d);
}

VLRef<QTXOnedRowDecoder> QTXOnedDecoderBase::CreateRowAt(int position, bool reversed) {
    VLMatrix* image = GetBinaryImage();
    const int width = image ? image->Cols() : 0;
    int x0 = 0, x1 = width - 1;
    // After FindAddOnGap has stored its range, new rows cover only the kept side of the gap.
    if (rangeHint && rangeHint->Length() >= 2) {
        x0 = std::max(0, (*rangeHint)[0]);
        x1 = std::min(width - 1, (*rangeHint)[1]);
    }
    const int segment[4] = {x0, position, x1, position};
    VLRef<QTXOnedRowDecoder> row(new QTXOnedRowDecoder(this, segment, reversed));
    row->SetRowIndex(position);
    return row;
}

// Rows vote for the position of a wide white run, and the image from there towards the farther row
// end is kept. range, reversed and rangeHint are written only on success.
bool QTXOnedDecoderBase::FindAddOnGap(int range[2], bool* reversed) {
    VLMatrix* image = GetBinaryImage();
    if (rows.empty() || !image || image->IsEmpty()) return false;
    const float m = MeanModuleWidth(-1);
    const float wide = m < 1.8f ? m * 8.0f : m * 6.0f;
    if (!(wide > 0.0f)) return false;
    const int W = image->Cols();
    std::vector<int> centres;
    centres.reserve(rows.size());
    int counted = 0, top = -1, low = W;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        // Rows here hold units only when read whole, so every row that crosses
        // enough elements to hold a gap counts.
        const int first = row->firstRun, last = std::min(row->lastRun, row->RunCount() - 1);
        if (last - first < 7) continue;
        ++counted;
        const bool leftward = row->endPoint[0] < row->startPoint[0];
        // Three runs at each end are skipped, and only a row's first wide white run can vote.
        for (int i = first + 3; i <= last - 3; ++i) {
            const ProbeLineRun& r = row->runs[static_cast<size_t>(i)];
            if (r.colour != 255 || r.length < wide) continue;
            // In a leftward row firstX is the run's right end, so the centre lies at smaller x.
            const int x = leftward ? r.firstX - r.length / 2 : r.firstX + r.length / 2;
            if (x < 0 || x >= W) break;
            centres.push_back(x);
            top = std::max(top, x);
            low = std::min(low, x);
            break;
        }
    }
    // At least half the counted rows must vote: of 5, 3 suffice and 2 do not.
    if (counted == 0 || 2 * static_cast<int>(centres.size()) < counted) return false;
    std::vector<int> histogram(static_cast<size_t>(top) + 1, 0);
    for (int x : centres) ++histogram[static_cast<size_t>(x)];
    const int halfWidth = static_cast<int>(std::min((top - low) * 0.1f, m));
    // Padded so that a peak in the last bin still closes.
    VLProfileAnalyzer analyzer(histogram.data(), static_cast<int>(histogram.size()), halfWidth, true);
    analyzer.FindExtrema(0, 3, 0);
    analyzer.SortExtrema(0, true);
    if (analyzer.peaks.empty()) return false;
    const int x0 = analyzer.peaks.front().position;
    int nearStart = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows)
        if (std::abs(row->startPoint[0] - x0) < std::abs(row->endPoint[0] - x0)) ++nearStart;
    const bool lastLeftward = rows.back()->endPoint[0] < rows.back()->startPoint[0];
    // Rightward rows from 0 to 499 with the gap at 400 end nearer to it, so side is false and 0 to
    // 400 is kept; a gap at 100 makes side true and keeps 100 to W - 1.
    const bool side = lastLeftward != (static_cast<double>(nearStart) / counted > 0.6);
    range[0] = side ? x0 : 0;
    range[1] = side ? W - 1 : x0;
    if (reversed) *reversed = side;
    rangeHint = new VLArray<int>(2);
    (*rangeHint)[0] = range[0];
    (*rangeHint)[1] = range[1];
    return true;
}

// The result indexes workingRows, not rows; -1 means no row has that number.
int QTXOnedDecoderBase::FindRowPosition(int rowNumber) const {
    for (size_t i = 0; i < workingRows.size(); ++i)
        if (workingRows[i]->GetRowIndex() == rowNumber) return static_cast<int>(i);
    return -1;
}

}  // namespace qtx
}  // namespace velorin
