// Import of raw pixel buffers and packed device-independent bitmaps into
// 8-bit grey or blue-green-red matrices.
#pragma once

#include <vector>

#include "imaging/VLMatrix.h"

// Public raw-buffer layouts; the public API header defines the same enumeration
// under the same guard.
#ifndef KORVATH_IMAGE_PIXEL_FORMAT_DEFINED
#define KORVATH_IMAGE_PIXEL_FORMAT_DEFINED
typedef enum ImagePixelFormat {
    IPF_BINARY = 0,             // 1 bit, MSB first, 0 black / 1 white
    IPF_BINARY_INVERTED = 1,    // 1 bit, MSB first, 0 white / 1 black
    IPF_GRAYSCALE = 2,          // 8-bit grey
    IPF_LUMA_PLANE = 3,         // 8-bit luma plane first (only height rows are read)
    IPF_RGB_16 = 4,             // 16-bit little-endian, 5-5-5 (blue in the low bits)
    IPF_RGB_555 = 5,            // as IPF_RGB_16
    IPF_BGR_888 = 6,            // blue, green, red
    IPF_BGRA_8888 = 7,          // blue, green, red, unused
    IPF_BGR_161616 = 8,         // three little-endian 16-bit samples blue, green, red
    IPF_RGBA_16161616 = 9,      // four 16-bit samples red, green, blue, unused
    IPF_RGBA_8888 = 10,         // red, green, blue, unused
    IPF_BGRA_16161616 = 11,     // four 16-bit samples blue, green, red, unused
    IPF_RGB_888 = 12            // red, green, blue
} ImagePixelFormat;
#endif

namespace velorin {

// Conversion modes of the imports.
enum {
    kImportGrey = 0,
    kImportColour = 1,
    kImportAuto = 2  // grey up to 8 bits per pixel, colour above
};

// Engine error code for a missing target or an unusable raw buffer.
constexpr int kErrorInvalidBuffer = -10018;

// Grey of one 8-bit colour pixel as the imports weight it.
inline unsigned char ImportGreyOf(unsigned r, unsigned g, unsigned b) {
    return static_cast<unsigned char>((r * 19562u + g * 38550u + b * 7424u) >> 16);
}

// Replaces target's pixels by the raw buffer (top row first, stride bytes
// apart) at 96 x 96 dpi. A null data pointer does nothing; a null target, a
// non-positive width or height, or a stride shorter than one row sets
// *error = -10018. An unknown format converts nothing and reports nothing.
void ImportRawBuffer(const unsigned char* data, int width, int height, int stride, ImagePixelFormat format,
                     int* error, int mode, VLMatrix* target);

// Returns 0 after a conversion attempt, or mode itself when it is not 0, 1 or 2.
int ImportRawBufferByMode(const unsigned char* data, int width, int height, int stride, int bitsPerPixel,
                          const std::vector<unsigned char>& palette, int mode, VLMatrix* target, bool swapped);

// 1, 4, 8, 16, 24 or 32 bits per pixel to an 8-bit grey matrix; other depths
// leave the target as it was. Palette entries missing for an index read 0.
void RawBufferToGray(const unsigned char* src, int width, int height, int stride, int bitsPerPixel, bool bottomUp,
                     bool is565, int horizontalDpi, int verticalDpi, const std::vector<unsigned char>& palette,
                     VLMatrix* target, bool swapped);

// 1, 8, 16, 24, 32, 48 or 64 bits per pixel to an 8-bit blue-green-red matrix.
void RawBufferToColor(const unsigned char* src, int width, int height, int stride, int bitsPerPixel, bool bottomUp,
                      bool is565, int horizontalDpi, int verticalDpi, VLMatrix* target, bool swapped);

// With dib non-null and size > 0: a null target sets *error = -10018,
// otherwise DIBToMatrix.
void ConvertDIBToMatrix(const unsigned char* dib, int size, int* error, int mode, VLMatrix* target);

// Converts a packed bottom-up bitmap; anything it cannot read leaves the
// target as it was.
void DIBToMatrix(const unsigned char* dib, int size, int mode, VLMatrix* target);

}  // namespace velorin
