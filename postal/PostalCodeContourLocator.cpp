#include "postal/PostalCodeContourLocator.h"

namespace velorin {
namespace qtx {

void QTXPostalCodeContourLocator::LocatePostalCode(std::vector<VLRef<QTXCodeAreaUnit>>&, int, const ContourBlockZone&,
                                                   int, uint8_t*, bool) {}

bool LocatePostalCodeByBarContours(VLContourImg*, const ContourBlockZone&) { return false; }

}  // namespace qtx
}  // namespace velorin
