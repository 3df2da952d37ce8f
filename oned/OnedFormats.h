// Format values of the 1D decoders (first format word) and their groups.
#pragma once

#include <cstdint>

namespace velorin {
namespace qtx {
namespace oned {

constexpr int64_t kCode39 = 0x1;
constexpr int64_t kCode128 = 0x2;
constexpr int64_t kCode93 = 0x4;
constexpr int64_t kCodabar = 0x8;
constexpr int64_t kItf = 0x10;
constexpr int64_t kEan13 = 0x20;
constexpr int64_t kEan8 = 0x40;
constexpr int64_t kUpcA = 0x80;
constexpr int64_t kUpcE = 0x100;
constexpr int64_t kIndustrial25 = 0x200;
constexpr int64_t kCode39Extended = 0x400;
constexpr int64_t kDataBarOmni = 0x800;
constexpr int64_t kDataBarTruncated = 0x1000;
constexpr int64_t kDataBarStacked = 0x2000;
constexpr int64_t kDataBarStackedOmni = 0x4000;
constexpr int64_t kDataBarExpanded = 0x8000;
constexpr int64_t kDataBarExpandedStacked = 0x10000;
constexpr int64_t kDataBarLimited = 0x20000;
constexpr int64_t kPatchCode = 0x40000;
constexpr int64_t kMsi = 0x100000;
constexpr int64_t kCode11 = 0x200000;

constexpr int64_t kCode39Group = 1025;  // Code 39 with Code 39 Extended
constexpr int64_t kEanGroup = 224;      // EAN-13, EAN-8, UPC-A (scoring only)

constexpr int64_t kClassicMask = 0x3007FF;
constexpr int64_t kDataBarMask = 0x3F800;
constexpr int64_t kEanUpcMask = 0x1E0;
constexpr int64_t kGreyEdgeCheckedMask = 0x1E2;      // EAN/UPC and Code 128: rows read again from grey edges
constexpr int64_t kTwoWidthMask = 0x200219;          // Code 39, Codabar, ITF, Industrial 2 of 5, Code 11
constexpr int64_t kTwoWidthMeanMask = 0x200619;      // the same with Code 39 Extended
constexpr int64_t kManyWidthMask = 0x13E9E6;
constexpr int64_t kInterCharacterSpaceMask = 0x200009;  // Code 39, Codabar, Code 11

}  // namespace oned
}  // namespace qtx
}  // namespace velorin
