// Which pixel rows of the upright code image are read, in which order, and the
// code's length measured over the rows whose two ends are known.
#include <algorithm>
#include <cmath>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"

namespace velorin {
namespace qtx {

using namespace oned;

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
    while (d >= 21 && v < 64) {
        v *= 2;
        d = std::max(1, h / v);
    }
    rowPlan = {d, h - d};
    rowPlanSorted = {d, h - d};
    const double limit = std::max(2.0, 1.5 * d);
    while (rowPlanSorted.size() > 1) {
        int best = -1, gap = 0;
        for (size_t i = 0; i + 1 < rowPlanSorted.size(); ++i) {
            const int g = rowPlanSorted[i + 1] - rowPlanSorted[i];
            if (g > gap) {
                gap = g;
                best = static_cast<int>(i);
            }
        }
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
    if (rangeHint && rangeHint->Length() >= 2) {
        x0 = std::max(0, (*rangeHint)[0]);
        x1 = std::min(width - 1, (*rangeHint)[1]);
    }
    const int segment[4] = {x0, position, x1, position};
    VLRef<QTXOnedRowDecoder> row(new QTXOnedRowDecoder(this, segment, reversed));
    row->SetRowIndex(position);
    return row;
}

void QTXOnedDecoderBase::AlignRowEnds(bool /*reversed*/) {
    if (formatBits == kDataBarExpanded) return;
    for (VLRef<QTXOnedRowDecoder>& row : rows) {
        row->startKnown = row->startUnit >= 0;
        row->stopKnown = row->stopUnit >= 0;
    }
    long sum = 0;
    int count = 0;
    for (const VLRef<QTXOnedRowDecoder>& row : rows) {
        if (row->units.empty() || !row->startKnown || !row->stopKnown) continue;
        sum += std::abs(row->startPoint[0] - row->endPoint[0]) + 1;
        ++count;
    }
    // Negative: unknown to every consumer of the span.
    codeSpan = count > 0 ? static_cast<int>(std::lround(static_cast<double>(sum) / count)) : -1;
}

int QTXOnedDecoderBase::FindRowPosition(int rowNumber) const {
    for (size_t i = 0; i < workingRows.size(); ++i)
        if (workingRows[i]->GetRowIndex() == rowNumber) return static_cast<int>(i);
    return -1;
}

}  // namespace qtx
}  // namespace velorin
