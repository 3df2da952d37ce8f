#include "pdf417/PDF417ResultMetadata.h"

namespace zxing {
namespace pdf417 {

PDF417ResultMetadata::~PDF417ResultMetadata() {}

}  // namespace pdf417
}  // namespace zxing
