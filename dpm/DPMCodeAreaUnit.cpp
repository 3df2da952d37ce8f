#include "dpm/DPMCodeAreaUnit.h"

namespace velorin {
namespace qtx {

DPMCodeAreaUnit::DPMCodeAreaUnit(const VLRef<VLMatrix>& image, const VLRef<VLMatrix>& secondImage, QtxImgROI* region,
                                 const VLRef<QTX_CodeArea>& candidate, CImageParameters* settings)
    : m_image(image), m_secondImage(secondImage), m_region(region), m_candidate(candidate), m_settings(settings) {}

DPMCodeAreaUnit::~DPMCodeAreaUnit() {}

// Seam of the direct-part-marking stage: the corners stay as the locator fitted them.
bool DPMCodeAreaUnit::RefineQuadEdges() { return static_cast<bool>(m_candidate); }

}  // namespace qtx
}  // namespace velorin
