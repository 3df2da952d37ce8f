// The GS1 DataBar Omnidirectional and Truncated row decoder: one element list, or the sampled
// rows of a located area, read as two finders with two characters beside each and turned into
// the 14-digit GTIN.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "oned/OnedDecoder.h"

namespace velorin {
namespace qtx {

class QTXDatabarDecoder : public QTXOnedDecoder {
public:
    QTXDatabarDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXDatabarDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea, CImageParameters* imageParameters);

    // One element list; result width and height are the caller's row number, no points.
    bool DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                      const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber, int64_t format,
                      int32_t format2, OnedRegionRecord* region, bool rowFlag, int qualityValue) override;
    // The sampled rows of the code area; the text most rows agree on, located by those rows.
    VLRef<zxing::Result> FinishCode(bool reversed, bool keepRowEnds) override;

    // The finders and the four characters of one row into unitSequence (position order); false,
    // sequence emptied, when the row holds no complete symbol. first and last receive the
    // symbol's outer elements. For a stacked row, parts (when given) receives the character
    // before the finder, the finder and the character after it, -1 for a character that fails,
    // whenever the finder is found; first and last are then set even if the row fails.
    bool DecodeRowSequence(const std::vector<ProbeLineRun>& runs, int64_t format, int* first, int* last,
                           std::vector<int>* parts = nullptr);

private:
    // A character of the given DataBar position from the eight elements at first; its unit id or -1.
    int DecodeCharacterAt(FragmentDecodeContext& ctx, const std::vector<ProbeLineRun>& runs, int first,
                          int position, int elements);
};

namespace databar {
// The elements in which a single stacked row's finder is searched: from the end of the row's left
// quarter window to the start of its right one ({-1, -1} for a row too short to have them).
std::pair<int, int> StackedRowFinderRange(const QTXIFragmentDecoder& decoder, const std::vector<ProbeLineRun>& runs);
// Runs with widths in a common unit: rows sampled from an image carry their length in samples
// only, which is scaled here so that integer module widths keep their precision.
std::vector<ProbeLineRun> RunsWithWidths(const std::vector<ProbeLineRun>& runs);
// Runs with widths straight from their lengths in samples, one scale across the row. The row
// sampling scales the runs between the row's first-guess start and stop units apart from those
// beyond them; where that guess is wrong, as on a stacked row read against its printed
// direction, a finder or character is cut into two scales and no longer matches.
std::vector<ProbeLineRun> RunsWithSampleWidths(const std::vector<ProbeLineRun>& runs);
// Pixel ends of runs [first, last]: {x1, y1, x2, y2}.
void RunSpanPoints(const std::vector<ProbeLineRun>& runs, int first, int last, int out[4]);
// Corners of a code from the start and end points of the rows that read it and the area's top and
// bottom edges (corners 0..3 of area); reading order, start side first.
void CornersFromRowEnds(const std::vector<std::array<int, 4>>& rowEnds, const QTX_CodeArea* area, bool reversed,
                        int corners[4][2]);
// The text of the decoder's unit sequence as the single-line result of a row: width and height the
// row number, no points, the text confidence times the decoder's factor; false when no text checks.
bool LineResultFromSequence(QTXOnedDecoder& decoder, const std::vector<ProbeLineRun>& runs,
                            const std::vector<SubpixelEdge>& edges, bool reversed, int rowNumber, int64_t format,
                            OnedLineResult& result);
// True when the corners (reading order) of an Omnidirectional symbol make it less than 25 modules
// tall, in modules of its length from the first character to the last (92 modules).
bool IsTruncatedHeight(const int corners[4][2]);
// One sampled row into the decoder's unit sequence; false when the row holds no symbol. first and
// last receive the symbol's outer elements.
using RowReader = std::function<bool(const std::vector<ProbeLineRun>& runs, int* first, int* last)>;
// The given rows each read by readRow (runs with pixel positions; lengths are the widths when
// none are measured) and the text at least two rows agree on, and no other text half as often,
// built into a result located by the reading rows' ends. Without a code area the module size is
// what those rows measured and the result's width and height are imageWidth. For rows sampled
// across the whole symbol a format of Omnidirectional becomes Truncated for a symbol under 25
// modules tall. best (when given) gets the most elements one row's symbol spanned.
VLRef<zxing::Result> ResultFromRowReadings(QTXOnedDecoder& decoder, const std::vector<std::vector<ProbeLineRun>>& rows,
                                           bool reversed, int64_t format, const RowReader& readRow, int imageWidth,
                                           bool sampledRows, int* best);
// The located result of a whole-area decode: the text, its corners (reading order), format and
// module size; the confidence is the text confidence times the decoder's factor (at most 100 when
// capped); the sampling matrix and element widths come from the module widths.
struct LocatedText {
    const std::string& text;
    const std::vector<int>& moduleCounts;
    int confidence;
    bool composite;
};
VLRef<zxing::Result> BuildLocatedResult(QTXOnedDecoder& decoder, const LocatedText& read, const int corners[4][2],
                                        int64_t format, float module, int width, bool reversed, bool capConfidence);
// Samples the planned rows the cursor has not sampled yet: a stacked symbol needs rows across
// all its printed rows at once.
void SampleRemainingRows(QTXOnedDecoder& decoder, bool reversed);
// The end of a whole-area decode: the decoder's rows sampled, each read by readRow, and the text
// at least two rows agree on (and no other text half as often) built into a located result of the
// given format; when the first rows read a text but do not decide, the rest of the planned rows
// are sampled and vote with them. A format of Omnidirectional becomes Truncated for a symbol under
// 25 modules tall.
VLRef<zxing::Result> FinishFromRowReadings(QTXOnedDecoder& decoder, bool reversed, bool keepRowEnds, int64_t format,
                                           const RowReader& readRow);
}  // namespace databar

}  // namespace qtx
}  // namespace velorin
