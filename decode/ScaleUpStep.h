// The scale-up level of the decode attempts: resizes a unit's standard image so that modules
// have a size the decoders handle well.
#pragma once

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

// Factor and interpolation chosen by a scale-up entry.
struct ScaleUpChoice {
    float factor = -1.0f;     // applied only within (0, 1024)
    int interpolation = 1;    // 1 linear, 0 nearest
    bool explicitRule = false;
};

// The factor rule: c is the module size in source pixels, located the area as located,
// sourceBinary whether the source is marked binary, deblurMode the current mode.
ScaleUpChoice ChooseScaleUpFactor(const ScaleUpModeEntry& entry, const QTX_CodeArea& located, float c,
                                  bool sourceBinary, int deblurMode);

// Scales the area's corners (about the offset, truncated), module size and group-specific
// pattern points by f.
void ScaleAreaGeometry(QTX_CodeArea& area, const VLPoint_<int>& offset, float f);

}  // namespace qtx
}  // namespace velorin
