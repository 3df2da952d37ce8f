// The 1D deblur's module-table entries: one row of a stacked symbol measured from its grey band
// as module counts, ambiguous runs given as groups of alternatives for the row decoders to try.
#include <algorithm>

#include "contour/VLContourImgBase.h"
#include "geometry/CodeArea.h"
#include "deblur/OnedDebluring.h"
#include "oned/StackedRows.h"

namespace velorin {
namespace qtx {

void CreateOnedDeblur(VLRef<VLObjectBase>* out, void* a, void* b) {
    if (!out) return;
    *out = VLRef<VLObjectBase>(new OneD_Debluring(static_cast<VLContourImgBase*>(a), static_cast<CImageParameters*>(b),
                                                  VLRef<VLMatrix>()));
}

int DecodeWithOnedDeblur(VLRef<VLObjectBase> a, VLRef<VLObjectBase> b, void* v0, void* v1, void* v2, void* v3,
                         void*, void* v5, bool wholeRow, int value) {
    OneD_Debluring* deblur = dynamic_cast<OneD_Debluring*>(a.Get());
    VLMatrix* band = dynamic_cast<VLMatrix*>(b.Get());
    StackedRow* row = static_cast<StackedRow*>(v2);
    if (!deblur || !band || band->IsEmpty() || band->Cols() < 8 || !row) return 1;
    deblur->greyStrip = VLRef<VLMatrix>(band);
    deblur->elements.clear();
    deblur->directionVotes = nullptr;
    deblur->dataBarFinders.clear();
    // A whole row of a two-row DataBar symbol: 48 modules from the first bar to the last in the
    // top row, 50 in the bottom one, as the caller gives them in the count; 49, within 2 % of
    // either, when it gives none.
    const int* asked = static_cast<const int*>(v1);
    deblur->rowSpanModules = !wholeRow ? 0.0f : asked && *asked > 0 ? static_cast<float>(*asked) : 49.0f;
    if (const QTX_CodeArea* area = static_cast<const QTX_CodeArea*>(v0)) {
        const OnedInfoRecord& info = area->onedInfo;
        if (value >= 0 && value < std::min<int>(info.rowCount, 11)) {
            const OnedInfoGroup& g = info.groups[value];
            for (int k = 0; k < std::min<int>(g.cellCount, 11); ++k)
                deblur->dataBarFinders.push_back({static_cast<float>(g.cells[k].startPoint.x),
                                                  static_cast<float>(g.cells[k].endPoint.x)});
        }
    }
    // Up to eight modules an element, and the DataBar quiet zone.
    const uint32_t masks[2] = {0x3F800u, 0u};
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> records;
    int size = 0;
    bool measured = false;
    // The sampled elements with the module refined from single modules first; then the
    // elements re-extracted from the slope.
    static const int kPlan[][2] = {{0, 1}, {0, 0}, {3, 1}};
    for (const auto& step : kPlan) {
        deblur->retryKind = step[0];
        deblur->mode = step[1];
        deblur->patternFlag = false;
        deblur->PrepareElements(false);
        deblur->format = 0;
        deblur->direction = 0;
        int twoWidth = 0;
        if (deblur->Deblur(static_cast<QTX_CodeArea*>(v0), &twoWidth, sequence, groups, records, &size, masks, value) ==
                0 &&
            !sequence.empty()) {
            measured = true;
            break;
        }
        if (deblur->contourImage && VLContourImgBase::IsNeedExiting(deblur->contourImage)) break;
    }
    deblur->greyStrip = VLRef<VLMatrix>();
    if (!measured) return 1;
    row->clear();
    for (const DeblurSequenceEntry& e : sequence) row->push_back({10 * e.value, e.groupIndex});
    if (StackedRowGroups* out = static_cast<StackedRowGroups*>(v3)) {
        out->clear();
        for (const DeblurCandidateGroup& g : groups) {
            StackedElementGroup s;
            const int n = std::min<int>(std::min<int>(g.numCandidates, static_cast<int>(g.candidates.size())), 8);
            // The row decoders try a group's alternatives in order and keep the first row that
            // decodes, and a row read with a count one module off can still decode (a character
            // one module short is mended): the best-scoring alternative goes first.
            int order[8];
            for (int k = 0; k < n; ++k) order[k] = k;
            std::stable_sort(order, order + n, [&](int x, int y) {
                return g.candidates[static_cast<size_t>(x)].score > g.candidates[static_cast<size_t>(y)].score;
            });
            for (int k = 0; k < n; ++k) {
                const auto& c = g.candidates[static_cast<size_t>(order[k])];
                for (int count : c.counts) s.alternatives[k].push_back(10 * count);
                s.weights[k] = c.score;
            }
            s.count = std::max(n, 0);
            out->push_back(s);
        }
    }
    if (int* count = static_cast<int*>(v1)) *count = static_cast<int>(records.size());
    if (int* moduleSize = static_cast<int*>(v5)) *moduleSize = size;
    return 0;
}

}  // namespace qtx
}  // namespace velorin
