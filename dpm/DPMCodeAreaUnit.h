// A dot-marked candidate area prepared for the direct-part-marking stage. The edge refinement
// by grey projection is not in the engine yet: until it is, the candidate keeps its corners.
#pragma once

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

class QtxImgROI;

class DPMCodeAreaUnit : public VLObjectBase {
public:
    DPMCodeAreaUnit(const VLRef<VLMatrix>& image, const VLRef<VLMatrix>& secondImage, QtxImgROI* region,
                    const VLRef<QTX_CodeArea>& candidate, CImageParameters* settings);
    ~DPMCodeAreaUnit() override;

    // Writes the refined corners into the candidate's refined corner list; false when the
    // edges cannot be found.
    bool RefineQuadEdges();

private:
    VLRef<VLMatrix> m_image;
    VLRef<VLMatrix> m_secondImage;
    QtxImgROI* m_region;
    VLRef<QTX_CodeArea> m_candidate;
    CImageParameters* m_settings;
};

}  // namespace qtx
}  // namespace velorin
