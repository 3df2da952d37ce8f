// The 1D decoders as the module function table reaches them, and the result
// record of a single-line decode.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/Result.h"
#include "modules/ModuleFunctionTable.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

// The fragment decoder that serves a format value; null for formats without one
// (among them DataBar Truncated, Stacked and their combinations).
const QTXIFragmentDecoder* SelectFragmentDecoderByFormat(int64_t format);

// Position 2, DecodeDataBarStacked, stays empty until the GS1 DataBar Stacked and Expanded
// Stacked row decoders exist: it joins the rows that DecodeStackedRow (StackedRows.h) decodes
// with them.

// Position 3: per-format scores of a located linear area, one record per format
// tried, with the score of each reading direction.
void DecodeOnedMultiFormat(std::vector<OnedFormatScore>* out, QtxImgROI* region, QTX_CodeArea* area,
                           CImageParameters* params, const VLRef<VLMatrix>& image, const BarcodeFormatContainer& formats,
                           bool* found);

// Position 4: decodes one linear format of an area. onedInfo is the caller's
// OnedInfoRecord, directions two direction codes (0 forward, 1 reversed, 2 or
// more skipped), control the caller's OnedDecodeControl.
void DecodeDataBar(ResultRef* out, QtxImgROI* region, CImageParameters* params, QTX_CodeArea* area, VLMatrix* image,
                   bool retryPass, void* onedInfo, int extraGroupScore, int initialScore, int rowFractionSelector,
                   int nonStandard, unsigned int* directions, const int32_t* control);

// Position 5: run counts and bar sums of up to 8 planned rows, no decoding.
void DecodeOnedScanLines(std::vector<int>* runCounts, std::vector<int>* barSums, int* rowCount, VLMatrix* image,
                         QtxImgROI* region, CImageParameters* params);

// Position 7: a Patch Code in the margins of a binary image; null without an image.
ResultRef DecodePatchCode(QtxImgROI* region, CImageParameters* params, VLMatrix* image);
// The module table's stacked DataBar entry: rowRecords a std::vector<StackedRow>, rowData a
// std::vector<StackedRowGroups> (or null), dataBarFormat 0x4000 or 0x10000.
ResultRef DecodeDataBarStackedRows(std::vector<int>* units, QtxImgROI* region, CImageParameters* params,
                                   void* rowRecords, void* rowData, int dataBarFormat);

// Position 6: decodes the element-width lists a direct-scan locator measured on the area;
// directScanState is the locator's list of scan lines (one segment per list), or null.
VLRef<zxing::Result> DecodeOned(QtxImgROI* region, CImageParameters* params, VLMatrix* image, QTX_CodeArea* area,
                                void* directScanState);

// The result record of a single-line decode.
VLRef<zxing::Result> MakeResultFromLine(const OnedLineResult& line, bool reversed);

}  // namespace qtx
}  // namespace velorin
