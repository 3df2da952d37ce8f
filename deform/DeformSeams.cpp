#include "deform/DeformSeams.h"

namespace velorin {
namespace qtx {

bool ModuleSplitterSplit(const VLMatrix&, QTX_CodeArea&, VLRef<VLMatrix>&, int, VLRef<zxing::Result>&) {
    return false;
}

}  // namespace qtx
}  // namespace velorin
