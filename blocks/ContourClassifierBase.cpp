/*
 * Sets the classifier defaults, taking the character size limit from the image: a sixteenth of the
 * binary rows, at least 10.
 */
#include "blocks/ContourClassifierBase.h"

#include <algorithm>

namespace velorin {

VLContourTypeClassifierBase::VLContourTypeClassifierBase(VLContourImg* image)
    : m_minDMBlockSide(0),
      m_maxCharSize(std::max(10, image && image->m_binaryImage ? image->m_binaryImage->Rows() / 16 : 0)),
      m_minBlockArea(9),
      m_contourImg(image),
      m_minContourPoints(16) {}

}  // namespace velorin
