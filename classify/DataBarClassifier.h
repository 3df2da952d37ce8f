// Classifier of the DataBar family: finder patterns across the area, grouped
// into rows, stacked rows and the rows above and below the located one.
#pragma once

#include <cstdint>
#include <vector>

#include "classify/OneDBarcodeClassifier.h"
#include "databar/DataBarFinderRows.h"

namespace velorin {
namespace qtx {

class DataBarClassifier : public OneDBarcodeClassifier {
public:
    DataBarClassifier(QtxImgROI* region, const QTX_CodeArea* area, CImageParameters* imageParameters);

    void ComputeFeatures() override { Classify(); }
    bool ApplyVerdict(QTX_CodeArea& target) override { return ApplyToCodeArea(target); }
    void AfterVerdict() override {}

    void Classify();
    bool ApplyToCodeArea(QTX_CodeArea& target);
    float GetModuleSize();

    // Looks beyond the long edges of the area for further rows; the first finder
    // found on each side becomes record A or B.
    bool SearchNeighbourRows(DataBarScanArea& scanArea, bool stackedKnown, int knownRowHeight,
                             std::vector<FinderRecord>& records);

    int verdict() const { return verdict_; }
    bool isDataBar() const { return dataBar_; }
    bool stackedFound() const { return stackedFound_; }
    float score() const { return score_; }
    const FinderRowResult& rows() const { return rows_; }
    const std::vector<std::vector<FinderRecord>>& finderLists() const { return finderLists_; }

private:
    std::vector<std::vector<FinderRecord>> finderLists_;
    bool examined_ = false;
    bool dataBar_ = false;
    bool stackedFound_ = false;
    bool stacked_;
    bool dataBarOnly_;
    bool knownDataBar_;
    bool firstClassification_;
    bool recheck_;
    FinderRecord recordA_, recordB_;
    bool hasRecordA_ = false, hasRecordB_ = false;
    float score_ = 0.0f;
    float moduleCache_;
    bool moduleComputed_ = false;
    int32_t rowHeight_ = -1;
    bool group400_;
    bool runMode_;
    bool foundOnRetry_ = false;
    int32_t verdict_ = 0;
    FinderRowResult rows_;
    bool onedFlag_;
    bool orientationFlag_;
};

// 1 DataBar possible, 2 confirmed, from the rows' mean score.
int DataBarRowVerdict(int meanScore, bool stackedEvidence);
// The rows into the area's row table: at most 11 rows of at most 11 cells.
void CopyFinderRowsToTable(const FinderRowResult& rows, OnedInfoRecord& info);

// Copies the sequence (at most 11 identifiers) into out with -1 after every f
// identifiers; rowCount grows by one per break.
void SplitSequenceIntoRows(const std::vector<int>& sequence, int f, int& lastRowLength, int& rowCount,
                           std::vector<int>& out);
// Records of one found row, largest start sample first. span = c - b + 1 of the
// positions that start and end their sequence row.
bool LocateRowInSequence(const std::vector<FinderRecord>& row, const std::vector<int>& split, int& span,
                         int& sequenceRow);

}  // namespace qtx
}  // namespace velorin
