// The deblur path of a located linear-code area that did not decode from its binarised images.
#pragma once

#include "decode/BinCandidateTask.h"
#include "decode/CodeAreaDecodeUnit.h"

namespace velorin {
namespace qtx {

class CodeAreaDecoder;

// Strip scale for a module of m pixels: modules under 4 pixels enlarged two or four times,
// over 8 halved until at most 8 (at most by 256).
float StripScaleFactor(float m);

// Null when the area is blank, leaves the image, or nothing decodes.
VLRef<zxing::Result> StripDeblurDecode(CodeAreaDecoder& decoder, CodeAreaDecodeUnit& unit, CImageParameters* params,
                                       int equaliseFirst, TaskFormatMasks& masks);

}  // namespace qtx
}  // namespace velorin
