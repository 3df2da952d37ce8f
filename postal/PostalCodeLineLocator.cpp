#include "postal/PostalCodeLineLocator.h"

namespace velorin {
namespace qtx {

bool QTXPostalCodeLineLocator::LocatePostalCode(std::vector<VLRef<QTX_CodeArea>>&, std::vector<BarLineRecord>&, int*,
                                                int, bool) {
    return false;
}

bool VerifyPostalBarLines(const VLContourImg*, const std::vector<BarLineRecord>&) { return false; }

}  // namespace qtx
}  // namespace velorin
