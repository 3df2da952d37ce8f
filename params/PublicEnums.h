// The public enumerations live with the public header.
#pragma once

#include <cstring>
#include <type_traits>

#include "KorvathEnums.h"

namespace velorin {

// The integer a caller passed as an ImagePixelFormat. Callers hand in any int there;
// loading a value outside the named ones as the enum is undefined, so the public
// calls read the bits as the underlying integer and judge that.
inline int PixelFormatValue(const ImagePixelFormat& format) {
    std::underlying_type_t<ImagePixelFormat> raw;
    std::memcpy(&raw, &format, sizeof raw);
    return static_cast<int>(raw);
}

}  // namespace velorin
