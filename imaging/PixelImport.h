// Import of raw pixel buffers and packed device-independent bitmaps into
// 8-bit grey or blue-green-red matrices.
#pragma once

#include <vector>

#include "imaging/VLMatrix.h"
#include "params/PublicEnums.h"

namespace velorin {

// Conversion modes of the imports.
enum {
    kImportGrey = 0,
    kImportColour = 1,
    kImportAuto = 2  // grey up to 8 bits per pixel, colour above
};

// Engine error code for a missing target or an unusable raw buffer.
constexpr int kErrorInvalidBuffer = -10018;
// Engine error code for a raw-buffer layout that names no known pixel format.
constexpr int kErrorUnsupportedPixelFormat = -10007;

// Grey of one 8-bit colour pixel as the imports weight it.
inline unsigned char ImportGreyOf(unsigned r, unsigned g, unsigned b) {
    return static_cast<unsigned char>((r * 19562u + g * 38550u + b * 7424u) >> 16);
}

// Replaces target's pixels by the raw buffer (top row first, stride bytes
// apart) at 96 x 96 dpi. A null data pointer does nothing; a null target, a
// non-positive width or height, a stride shorter than one row or more than
// kMaxImagePixels pixels (imaging/ImageLimits.h) sets *error = -10018. An unknown format converts nothing and reports nothing.
// The format is the caller's integer, judged before it is taken as an ImagePixelFormat.
void ImportRawBuffer(const unsigned char* data, int width, int height, int stride, int format, int* error, int mode,
                     VLMatrix* target);

// Bits per pixel of a raw-buffer format value; 0 for a value that names no format.
int RawBufferBitsPerPixel(int format);
// 0 when a raw buffer of this geometry and format can be imported; -10007 for an
// unknown format; -10018 for a non-positive size, a stride shorter than one row or
// more than kMaxImagePixels pixels.
int CheckRawBufferGeometry(int width, int height, int stride, int format);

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
