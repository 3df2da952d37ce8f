// What the lines localisation hands the decode stage besides areas: results decoded from the
// bar widths measured along line segments are placed on those segments.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/LineSegment.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

// Creates four corner points from the integer points when the result has none, otherwise
// moves its first four points (a result holds none or at least four).
void SetResultCornerPoints(zxing::Result& result, const VLPoint_<int> corners[4]);

// Places a result decoded from a width list on its bar segments: elements first..last of the
// decoded span, indices mapping element positions to segments (two per element when it holds
// at least twice as many entries as there are widths). Sets the corners, width, height and
// angle; false (the result untouched) when the span names no segment.
bool PlaceResultOnBarSegments(zxing::Result& result, int first, int last, bool reversed,
                              const std::vector<VL_LineSegmentEnhanced>& segments, const std::vector<int>& indices,
                              size_t widthCount);

}  // namespace qtx
}  // namespace velorin
