// Texture (halftone, woven or printed patterns) told apart from codes and text by how
// concentrated the run widths along a few lines are.
#pragma once

#include <utility>
#include <vector>

namespace velorin {

class VLMatrix;

// A run record as (start, length).
typedef std::vector<std::pair<int, int>> VLRunRecordList;

void PeakConcentration(const int* histogram, int* peak, int* total, float* share, int n);
int ScoreRunLengthHistogram(const int* histogram, int* peak, int n, int expectedWidth, int minimumTotal);
bool DetectTextureByRunWidths(const VLMatrix& binaryImage, int* meanWidth, int sensitivity,
                              const std::vector<VLRunRecordList>* runLists = nullptr);

}  // namespace velorin
