// Finds the start and stop patterns of a PDF417 symbol inside the rectangle of a located code
// area of a binary image, and the eight corners they give.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "decode/MultiFormatReader.h"
#include "geometry/ResultPoint.h"
#include "imaging/VLMatrix.h"
#include "pdf417/PDF417DetectorResult.h"

namespace zxing {
namespace pdf417 {

// The decode's cancel record: its bDone byte asks every PDF417 loop to stop.
typedef velorin::qtx::ReaderFormatMasks PDF417CancelRecord;

// Corner indexes: 0/1 start pattern outer top/bottom, 2/3 stop pattern outer top/bottom,
// 4/5 start pattern inner top/bottom, 6/7 stop pattern inner top/bottom; absent ones are null.
typedef std::vector<velorin::VLRef<ResultPoint>> Pdf417Corners;

// The searched rectangle: left, top, width, height.
struct Pdf417SearchRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Where a guard pattern lies on one row: its first column and the column just past its end.
struct GuardLocation {
    int32_t left;
    int32_t right;
};

// Module widths of the two guard patterns.
extern const std::vector<int32_t> kPdf417StartPattern;  // 8 elements, 17 modules
extern const std::vector<int32_t> kPdf417StopPattern;   // 9 elements, 18 modules

// One symbol's corners. When nothing is found and a cancel record is given and clear, a copy of
// the image turned by 180 degrees is searched over the mirrored rectangle; that copy is then the
// result's bits and the result is marked rotated. The caller's image is never changed. Null
// when nothing is found or the image is not one byte per pixel.
velorin::VLRef<PDF417DetectorResult> DetectPdf417Symbol(const velorin::VLRef<velorin::VLMatrix>& image,
                                                        bool multiple, const Pdf417SearchRect& region,
                                                        const PDF417CancelRecord* cancel);

// At most one corner set: the system reads one symbol per code area, with or without multiple.
// Empty when cancelled or when neither the start nor the stop pattern is found.
std::vector<Pdf417Corners> DetectPdf417Corners(bool multiple, const velorin::VLMatrix& image,
                                               const Pdf417SearchRect& region, const PDF417CancelRecord* cancel);

// The start pattern scanned rightwards from the left edge up to the middle, then the stop pattern
// scanned leftwards from the right edge.
Pdf417Corners FindVertices(const velorin::VLMatrix& image, const Pdf417SearchRect& region);

// The pattern's top-left, top-right, bottom-left and bottom-right points (columns as in
// GuardLocation), or nothing. direction +1 scans to the right, -1 to the left.
std::vector<velorin::VLRef<ResultPoint>> FindRowsWithPattern(const velorin::VLMatrix& image, int32_t bottom,
                                                             int32_t middle, int32_t top, int32_t start,
                                                             const std::vector<int32_t>& pattern, int32_t direction);

// Mean deviation of the run counts from the pattern in 1/256 of a module, counts read backwards
// for direction -1; INT_MAX when they do not match. With score 0 up to two elements may exceed
// the individual limit.
int32_t PatternMatchVariance(const int32_t* counters, const std::vector<int32_t>& pattern, int32_t individualLimit,
                             int32_t direction, int32_t score);

// Unflags rows whose width, then whose outer edge (left for the 8-element start pattern, right
// for the stop pattern), lies far from the others.
void RejectOutlierRows(const std::vector<GuardLocation>& locations, std::vector<bool>& flags,
                       const std::vector<int32_t>& widths, size_t patternLength);

}  // namespace pdf417
}  // namespace zxing
