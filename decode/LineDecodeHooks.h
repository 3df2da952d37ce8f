// What the lines localisation hands the decode stage besides areas: results decoded from the
// bar widths measured along line segments are placed on those segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/ContourLine.h"
#include "matrix/Result.h"

class CImageParameters;

namespace velorin {

class VLContourImgBase;

namespace qtx {

class CodeAreaDecoder;

// Creates four corner points from the integer points when the result has none, otherwise
// moves its first four points (a result holds none or at least four).
void SetResultCornerPoints(zxing::Result& result, const VLPoint_<int> corners[4]);

// Places a result decoded from a width list on its bar segments: elements first..last of the
// decoded span, indices mapping element positions to segments (two per element when it holds
// at least twice as many entries as there are widths). Sets the corners, width, height and
// angle; false (the result untouched) when the span names no segment.
bool PlaceResultOnBarSegments(zxing::Result& result, int first, int last, bool reversed,
                              const std::vector<VL_ContourLine>& segments, const std::vector<int>& indices,
                              size_t widthCount);

// Decodes the pixel widths measured between a bar-line group's lines (bar first) and places the
// result on those lines. Widths below 1 are removed from the list in place. Null when nothing
// decodes.
VLRef<zxing::Result> DecodeLinesCodeWidths(CImageParameters* settings, std::vector<int>& widths,
                                           const std::vector<VL_ContourLine>& segments,
                                           const std::vector<int>& indices);

// One area assembled from vector lines: its widths (gaps between consecutive lines) and its member
// lines, indices into the region's segments. Nothing is tried once the decoder's region must stop.
VLRef<zxing::Result> DecodeAreaFromLineSegments(CodeAreaDecoder& decoder, CImageParameters* settings,
                                                std::vector<int>& widths,
                                                const std::vector<VL_ContourLine>& segments,
                                                const std::vector<int>& members);

// What the one-dimensional fast scan hands its decode hooks: whose stop test the decoders call and
// whose settings they read.
struct FastScanDecodeContext {
    VLContourImgBase* stopContext = nullptr;
    CImageParameters* settings = nullptr;
};

// Formats the fast scan's width lists suggest (forward and reversed readings, best first), from
// the multi-format decoder reading at most eight rows. The fast scan passes the mask 0x33FFFF.
std::pair<std::vector<int32_t>, std::vector<int32_t>> DecodeFastScanMultiFormat(
    const FastScanDecodeContext& context, const std::vector<std::vector<int>>& runLists, int64_t mask);

}  // namespace qtx
}  // namespace velorin
