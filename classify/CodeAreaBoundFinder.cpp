/*
 * Runs one bound detector over a located area and passes on its answer, after turning away a
 * missing area or an empty image; the detector lives on the stack for this single call.
 */
#include "classify/CodeAreaBoundFinder.h"

#include "classify/CodeAreaBoundDetector.h"

namespace velorin {
namespace qtx {

CodeAreaBoundFinder::CodeAreaBoundFinder(const VLMatrix* binaryImage) : PixBoundSearcher(binaryImage) {}

CodeAreaBoundFinder::CodeAreaBoundFinder(QtxImgROI* roi) : PixBoundSearcher(roi) {}

bool CodeAreaBoundFinder::DetectCodeAreaBound(BoundInfo& info, bool& boundsGood, CImageParameters* imageParameters,
                                              int32_t& status) {
    // These early returns come before the detector exists, so status keeps the caller's value.
    if (!info.m_codeArea || !image || image->IsEmpty()) return false;
    CodeAreaBoundDetector detector(info.m_codeArea, image, imageParameters, region);
    const bool ok = detector.DetectBound(status);
    if (status == kBoundAllGood) boundsGood = true;
    return ok;
}

}  // namespace qtx
}  // namespace velorin
