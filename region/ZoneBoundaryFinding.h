// Rules of the boundary finding for suspected zones that tests reach directly.
#pragma once

#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

// A QR zone whose boundary search failed is still taken (1) when every two neighbouring sides
// differ by less than half; otherwise its group becomes 0 (0). Either way its angle becomes the
// direction from the midpoint of edge 3 to that of edge 1.
int RescueSquareQRZone(QTX_CodeArea& zone);

}  // namespace qtx
}  // namespace velorin
