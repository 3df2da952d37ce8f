// The boundary-search context a localisation driver builds for one region (or
// the rectification stage for one image): the pixel boundary searcher over the
// region's binary image, plus the iterative bound detection of located areas.
//
// Use from a driver:
//     CodeAreaBoundFinder finder(region);              // once per region
//     for each located area:
//         BoundInfo info(area);
//         int32_t status = -1;
//         if (finder.DetectCodeAreaBound(info, allGood, imageParameters, status)) ... keep the area
// The area's sides are moved in place; its format group is narrowed on the way.
#pragma once

#include <cstdint>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "locate/PixBoundSearcher.h"
#include "params/ImageParameters.h"
#include "region/BoundInfo.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

class CodeAreaBoundFinder : public PixBoundSearcher {
public:
    // Over a binary image, without a region (code-area rectification).
    explicit CodeAreaBoundFinder(const VLMatrix* binaryImage);
    // Over the region's binary image (localisation drivers).
    explicit CodeAreaBoundFinder(QtxImgROI* region);

    // Bounds info.m_codeArea. status receives 0 (a pass broke the area), 1 (bounded,
    // not every side good) or 2 (all four sides good), and stays as the caller set
    // it when the requested formats or the area's shape rule the search out.
    // boundsGood is set to true on status 2 and otherwise left alone, so it can
    // collect over several areas. Returns whether the area keeps a usable format
    // (false also without an area or a binary image).
    bool DetectCodeAreaBound(BoundInfo& info, bool& boundsGood, CImageParameters* imageParameters,
                             int32_t& status);
};

}  // namespace qtx
}  // namespace velorin
