// The decode of a blurred linear code from its grey strip: the deblur object re-fits the
// element widths through a fixed plan of modes and guessed formats, and every width list it
// rebuilds is decoded as an ideal run list.
#pragma once

#include <cstdint>
#include <vector>

#include "deblur/OnedDebluring.h"
#include "matrix/Result.h"

namespace velorin {
namespace qtx {

class CodeAreaDecoder;

// The formats a deblurred width list may be decoded as.
int32_t DeblurFormatMask(bool twoWidthCode, int format, size_t widthCount, int32_t mask1);

// Decodes a module-count list (bar first) as each format of the mask, both ways unless
// direction fixes one; the best result by confidence, or null. On success the vote of its
// format is raised and its element range noted.
VLRef<zxing::Result> DecodeWidthList(const std::vector<int>& widths, CImageParameters* settings,
                                     VLContourImgBase* stop, std::vector<DirectionVote>& votes, int direction,
                                     int32_t mask);

VLRef<zxing::Result> DecodeDeblurredWidths(const std::vector<DeblurSequenceEntry>& sequence,
                                           const std::vector<DeblurCandidateGroup>& groups, bool twoWidthCode,
                                           CImageParameters* settings, VLContourImgBase* stop,
                                           std::vector<DirectionVote>& votes, int direction, int format,
                                           const int32_t masks[2]);

// How well the decoded module pattern fits the centres of the deblurred elements, from its two
// weakest characters (may be negative); first and last are the result's element range in
// reading order.
int ScoreDeblurredResult(std::vector<DeblurElement> elements, const zxing::Result& result, int first, int last);

// Pairs of neighbouring elements of a deblurred result whose width, measured on the strip's
// edges, is off its module count by most of a module; -1 when the strip's edges over the
// result do not give one element per entry of its module pattern.
int CountMisfitEdgePairs(const VLMatrix& strip, const zxing::Result& result);

// stop may be null; moduleSize receives the module size of the deblur that decoded. A memo
// (may be null) replays the deblur steps of a strip decoded before under other masks.
VLRef<zxing::Result> OnedDeblurDecode(VLContourImgBase* stop, const VLRef<VLMatrix>& strip, QTX_CodeArea* area,
                                      CImageParameters* settings, int* moduleSize, const int32_t masks[2],
                                      bool equalised, OnedDeblurMemo* memo = nullptr);

}  // namespace qtx
}  // namespace velorin
