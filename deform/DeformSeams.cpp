#include "deform/DeformSeams.h"

namespace velorin {
namespace qtx {


}  // namespace qtx
}  // namespace velorin
