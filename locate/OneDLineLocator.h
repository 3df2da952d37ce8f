// Linear-code areas (1D, GS1 DataBar, PDF417, Micro PDF417) from one group of parallel bar
// lines, and the PDF417 column structure of such a group.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "locate/LineLocatorBase.h"

namespace velorin {
namespace qtx {

// One bar between two neighbouring group lines.
struct BarBetweenLines {
    float width;
    int32_t firstLine;
    int32_t secondLine;
};

// One element of the column search: from a straight record to the next straight record.
struct ColumnElement {
    int32_t start;  // record index
    float width;
};

// Records in position order carrying the gap to the next record (the last the largest float):
// whether the gaps around the middle record are nearly all equal (ruled lines).
bool IsRegularlySpaced(const std::vector<BarLineRecord>& group);
// Bars listed in increasing width: whether the spaces are on average more than five times as
// wide as the bars (or either mean is not positive).
bool AreSpacesTooWide(const std::vector<float>& spaces, const std::vector<BarBetweenLines>& bars);
// Whether the line's contour points exceed its pixel span by more than 12 %.
bool IsLineRagged(const VL_ContourLine& line);

// The second stage of the column search: columns bounded by lines of one direction.
int FindPDF417ColumnsByDirection(const std::vector<ColumnElement>& ordered, const std::vector<BarLineRecord>& group,
                                 float& largest, float& smallest, int& first, float span, int& last, int wideCount);

class QTX1DLineLocator : public QTXLineSegsLocatorBase {
public:
    QTX1DLineLocator(VLContourImg* region, uint8_t* lineFlags, int32_t formatMask);
    ~QTX1DLineLocator() override = default;

    // Appends the areas of the group's runs; true when one was appended and no stop happened
    // (a stop writes -1 into *seedHolder).
    bool LocateOneDCodeFromLines(std::vector<VLRef<QTX_CodeArea>>& out, std::vector<BarLineRecord>& group,
                                 const VLPoint_<int> groupCorners[4], int* seedHolder, bool fromPdf, int medianLine);
    float GetBlackRatioBetweenLines(int a, int b) const;
    bool IsAreaCoveredByBlobs(const QTX_CodeArea& area, const std::vector<BarBetweenLines>& bars);

    // Kind 2 or -2 (by the direction of the column lines) for a PDF417 column structure, else 1.
    int FindPDF417ColumnStructure(std::vector<BarLineRecord>& group, float& largest, float& smallest, int& first,
                                  int& last, float span, float seedLength, int seedSpan);
    // A Micro PDF417 area from a group of 5 or 6 lines; false only on a stop.
    bool LocateMicroPDF417FromFewLines(std::vector<VLRef<QTX_CodeArea>>& out, std::vector<BarLineRecord>& group,
                                       int seedLine);

    VLRef<VLMatrix> m_debugImage;
    bool m_pdf417Wanted;
    bool m_microPdf417Wanted;
    bool m_onedWanted;
    bool m_dataBarWanted;
    bool m_columnStructureSeen;
};

}  // namespace qtx
}  // namespace velorin
