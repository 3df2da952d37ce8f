// Base of the contour classifiers and of the text detection: the contour image they judge
// and the tuning defaults the region receives with a classifier set.
#pragma once

#include <cstdint>

#include "contour/VLContourImg.h"
#include "core/VLObject.h"

namespace velorin {

class VLContourTypeClassifierBase : public VLObjectBase {
public:
    explicit VLContourTypeClassifierBase(VLContourImg* image);

    // Defaults only: the tests read the region's live values.
    int32_t m_minDMBlockSide;
    int32_t m_maxCharSize;
    int32_t m_minBlockArea;
    VLContourImg* m_contourImg;  // not owned
    int32_t m_minContourPoints;
};

}  // namespace velorin
