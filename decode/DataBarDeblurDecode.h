// The deblur path of a located DataBar area: the area warped to an upright strip, a single-row
// symbol read by the 1D deblur decode on the strip's middle, and the result placed back on the area.
#pragma once

#include <functional>
#include <vector>

#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {
namespace qtx {

class QtxImgROI;

// One decode of a band of the strip (equalised or not); null when nothing decodes.
using DataBarBandDecode = std::function<VLRef<zxing::Result>(const VLRef<VLMatrix>& band, bool equalised)>;

// The single-row decode: the middle third of a strip taller than 20 pixels, an equalised retry
// when the first result reaches no more than 59 and the band is flat enough; the result kept has
// the first result's confidence less 10.
VLRef<zxing::Result> DecodeDataBarStrip(const VLRef<VLMatrix>& strip, const DataBarBandDecode& decode);

// One row of a stacked symbol in the strip: its band's top and height.
struct DataBarStripRow {
    int top, height;
};

// Rows of a stacked area known only by their finder records (the classifier's table, no percents)
// take the percents from those records: each row's finder line as a fraction of the way from
// edge 0 to edge 2, every row reaching halfway to its neighbours and the outer rows to the edges;
// the rows are put in that order. False, leaving the area alone, when a row already has its
// percents or has no record.
bool RangeRowsByTheirFinders(QTX_CodeArea& area);

// Moves the finder records of the row table from the area's corners onto the strip's: each end
// keeps its share of the way from the middle of edge 3 to the middle of edge 1.
void PlaceFindersAlongStrip(OnedInfoRecord& info, const VLPoint_<int> areaCorners[4], const VLPoint_<int> stripCorners[4]);

// The bands of a stacked area's rows from the row table of its 1D information (top and bottom
// percent of the code height, measured between the midpoints of the long edges); a band taller
// than 20 pixels keeps its middle third. Empty when a band falls outside the strip.
std::vector<DataBarStripRow> CutDataBarStripRows(const QTX_CodeArea& area, int stripWidth, int stripHeight);

// A stacked symbol from its strip: every row measured by the module table's 1D deblur, the rows
// decoded together by its stacked DataBar entry. Null when a row is not measured, the deblur
// level is below 9 or the rows decode to nothing. moduleSize receives the rows' mean module size.
VLRef<zxing::Result> DecodeDataBarStackStrip(const VLMatrix& strip, QTX_CodeArea& stripArea, QtxImgROI* region,
                                             CImageParameters* params, int* moduleSize);

// What a stacked strip read takes besides the strip's pixels: the strip area's corners and module
// size (with the rest of its geometry words), whether its located group holds DataBar, the row
// table's bands and finder ends, and the settings (which object, their format ids and deblur
// level). Reads of equal pixels under equal words end alike.
std::vector<int64_t> StackStripWords(const QTX_CodeArea& stripArea, const CImageParameters* params);

// The same on bands already cut from the strip; wholeRows: each band holds one whole row of a
// two-row symbol (its module is then measured from the row's length).
VLRef<zxing::Result> DecodeDataBarStackBands(const VLMatrix& strip, const std::vector<DataBarStripRow>& bands,
                                             QTX_CodeArea& stripArea, QtxImgROI* region, CImageParameters* params,
                                             int* moduleSize, bool wholeRows);

// Puts a strip result on the area: corners (image coordinates) in area order, or 2, 3, 0, 1 when
// it was read reversed; the centre line's angle (turned by 180 when reversed); the size of the
// strip-space box and the module size in image pixels.
void PlaceDataBarDeblurResult(zxing::Result& result, const VLPoint_<int> imageCorners[4], int centreAngle,
                              const VLPoint_<int> stripCorners[4], float moduleSize);

}  // namespace qtx
}  // namespace velorin
