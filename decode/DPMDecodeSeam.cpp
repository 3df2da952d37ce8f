// The direct-part-marking decode is not in the engine yet: it decodes nothing until it lands.
#include "decode/CodeAreaDecoder.h"

namespace velorin {
namespace qtx {

void CodeAreaDecoder::TryDecodeDPM(const VLRef<VLMatrix>&, const VLRef<VLMatrix>&, const std::vector<VLRef<QTX_CodeArea>>&,
                                   zxing::ResultList&) {}

}  // namespace qtx
}  // namespace velorin
