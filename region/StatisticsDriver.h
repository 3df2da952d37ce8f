// The statistics localisation mode: textured blocks of the binary image judged by row and
// column statistics, classified and bounded, then decoded.
#pragma once

#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

// Decides between QR and Micro QR by the size of the area's finder patterns against the area.
void ResolveQRGroupByFinderSize(QTX_CodeArea& area, int minScore);

// The area's sides span more than eight tenths of a width x height region each way.
bool CoversRegion(const QTX_CodeArea& area, int width, int height);

// The QR, Micro QR, Aztec and DataMatrix bits of the area's group whose family's largest symbol
// spans less than half the area's shorter side, at the area's module size: on such an area the
// classifier saw texture, not a symbol of that family.
int32_t FamiliesTooSmallForArea(const QTX_CodeArea& area);

// The DataMatrix shape test of the statistics driver: true when the area is too thin for one.
bool IsThinDataMatrixArea(const QTX_CodeArea& area);

}  // namespace qtx
}  // namespace velorin
