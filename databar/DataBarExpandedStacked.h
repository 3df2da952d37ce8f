// GS1 DataBar Expanded Stacked: the Expanded symbol cut into rows of equal finder count (the last
// row may hold fewer), every second row printed backwards when a row holds an even number of
// finders. The sampled rows are grouped into printed rows by the finders they carry, ordered by
// the ISO/IEC 24724 finder sequences, backward rows read the other way, and the rows' readings
// joined into one symbol.
#pragma once

#include <cstdint>
#include <vector>

#include "databar/DataBarExpanded.h"

namespace velorin {
namespace qtx {

class QTXDataBarExpandedStackedDecoder : public QTXDatabarExpandedDecoder {
public:
    // The finders a sampled row carries: leftmost and rightmost finder index, the colour of each
    // one's first element (0 bar, 255 space), their module widths and the pixel distance between
    // their first elements (-1 when unknown).
    struct RowSignature {
        int left = -1, right = -1;
        int leftColour = 255, rightColour = 255;
        int leftModule = 0, rightModule = 0;
        int distance = -1;
        int first = -1, last = -1;  // the row's elements from the left finder's outer character on
        bool backwardRead = false;  // found only on the row read backwards (a backward printed row)
        bool operator==(const RowSignature& o) const {
            return left == o.left && right == o.right && leftColour == o.leftColour && rightColour == o.rightColour;
        }
    };

    QTXDataBarExpandedStackedDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXDataBarExpandedStackedDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea,
                                     CImageParameters* imageParameters);

    VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds) override;
    // One printed row for the format 0x10000: its units stay in unitSequence for the caller and
    // no line result is made; other formats as the Expanded decoder.
    bool DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                      const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber, int64_t format,
                      int32_t format2, OnedRegionRecord* region, bool rowFlag, int bound) override;
    // True when finder index next may follow finder index previous in a finder sequence.
    bool IsValidFinderSequence(int previous, int next) const override;
    // The symbol's module image: one matrix row per printed row, 49 modules per finder of a row,
    // backward rows written from their last element; writes stay inside the matrix.
    VLRef<zxing::BitMatrix> RenderModuleRow(const std::vector<int>& moduleWidths) const override;

    // The sampled rows (in image order) with their signatures, read backwards where only that
    // reading finds the finders; rows without both finders are signed as left -1.
    void SetSampledRows(const std::vector<std::vector<ProbeLineRun>>& sampled);
    // Printed rows as lists of sampled-row indexes, top first.
    void GroupRowsIntoSegments(bool reversed);
    // Finders of the symbol, finders per row and the backward rows; false when the last finder
    // names no finder sequence or the last row would hold no finder.
    bool ResolveSegmentLayout(bool reversed);
    // The units of one printed row read left to right (outer characters included).
    bool DecodeSegmentRow(const std::vector<ProbeLineRun>& runs, std::vector<int>& sequence, int* first, int* last);
    // Finders of a symbol by its last finder and the span of its rows in elements; 0 for none.
    static int FinderCountOfLastFinder(int lastFinder, int span);
    // The join rule of a row with a group: the module widths, colours and distance against the
    // group's references (t and u the module widths, o the finder distance; -1 unknown).
    static bool JoinsGroup(const RowSignature& row, const RowSignature& group, int t, int u, int o);

    std::vector<std::vector<ProbeLineRun>> sampledRows;
    std::vector<RowSignature> rowSignatures;
    std::vector<std::vector<size_t>> segments;
    std::vector<RowSignature> segmentSignatures;
    std::vector<bool> backwardSegments;
    int findersPerRow = 0;
    int findersInLastRow = 0;
    int renderFinderCount = 0;
    int firstRowFinders[2] = {-1, -1};
    int lastFinder = -1;
    int distanceReference = -1;
};

}  // namespace qtx
}  // namespace velorin
