// Device-independent bitmap: the in-memory image every image-file codec
// produces and consumes, and its packing into a DIB buffer for the reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/VLObject.h"

namespace velorin {

// The 40-byte Windows bitmap information header, little-endian in memory
// (the engine runs on little-endian hosts only).
struct VLBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(VLBitmapInfoHeader) == 40, "bitmap info header must be 40 bytes");

// One palette entry as stored in a DIB.
struct VLRgbQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

struct VLICCProfile {
    uint16_t flags;  // bit 0: pixel data is CMYK
    uint32_t size;
    uint8_t* data;   // owned by the image
};

// Image types (pixel layouts), see VLImage::Allocate.
enum VLImageType {
    kImageTypeBitmap = 1,   // 1/4/8 palette, 16 masks, 24 BGR, 32 BGRA
    kImageTypeUInt16 = 2,   // 16-bit grey
    kImageTypeInt16 = 3,
    kImageTypeUInt32 = 4,
    kImageTypeInt32 = 5,
    kImageTypeFloat = 6,
    kImageTypeDouble = 7,
    kImageTypeComplex = 8,
    kImageTypeRgb16 = 9,    // R, G, B 16-bit each
    kImageTypeRgba16 = 10,  // R, G, B, A 16-bit each
    kImageTypeRgbF = 11,
    kImageTypeRgbaF = 12
};

enum VLColorClass {
    MinIsWhite = 0,
    MinIsBlack = 1,
    Rgb = 2,
    Palette = 3,
    RgbAlpha = 4,
    Cmyk = 5
};

// Fixed part of the image block; the information header, palette or masks
// and the 16-byte aligned pixel rows follow it in the same allocation.
struct VLImageBlock {
    int32_t imageType;
    uint8_t background[4];  // blue, green, red, set flag
    uint8_t transparencyTable[256];
    int32_t transparencyCount;
    int32_t transparent;
    VLICCProfile icc;
    int32_t orientation;
    VLBitmapInfoHeader info;
};

class VLImage : public VLObjectBase {
public:
    ~VLImage() override;

    // New image held by the returned reference, or null. Masks are kept only
    // for a type-1 image of 16 bits per pixel.
    static VLRef<VLImage> Allocate(int width, int height, int bitsPerPixel, int imageType,
                                   uint32_t maskRed, uint32_t maskGreen, uint32_t maskBlue);

    static int GetImageType(const VLImage* image);
    static int GetBitsPerPixel(const VLImage* image);
    static int GetWidth(const VLImage* image);
    static int GetHeight(const VLImage* image);
    static int GetPitch(const VLImage* image);
    static int GetLineBytes(const VLImage* image);
    static VLBitmapInfoHeader* GetInfoHeader(const VLImage* image);
    static VLRgbQuad* GetPalette(const VLImage* image);
    static uint32_t* GetColorMasks(const VLImage* image);
    static uint32_t GetMaskRed(const VLImage* image);
    static uint32_t GetMaskGreen(const VLImage* image);
    static uint32_t GetMaskBlue(const VLImage* image);
    static uint8_t* GetBits(const VLImage* image);
    static uint8_t* GetScanLine(const VLImage* image, int y);
    static int GetDotsPerMeterX(const VLImage* image);
    static int GetDotsPerMeterY(const VLImage* image);
    static void SetDotsPerMeterX(VLImage* image, int value);
    static void SetDotsPerMeterY(VLImage* image, int value);
    static int GetOrientation(const VLImage* image);
    static void SetOrientation(VLImage* image, int value);
    static int GetColorClass(const VLImage* image);
    static int IsTransparent(const VLImage* image);
    static void SetTransparent(VLImage* image, int flag);
    static int GetTransparencyCount(const VLImage* image);
    static uint8_t* GetTransparencyTable(const VLImage* image);
    static void SetTransparencyTable(VLImage* image, const uint8_t* table, int count);
    static int HasBackgroundColor(const VLImage* image);
    static void SetBackgroundColor(VLImage* image, const VLRgbQuad* colour);
    static int GetBackgroundColor(const VLImage* image, VLRgbQuad* colour);
    static VLICCProfile* GetICCProfile(const VLImage* image);
    static VLICCProfile* CreateICCProfile(VLImage* image, const void* data, uint32_t size);
    static void DestroyICCProfile(VLImage* image);

    // 16-bit colour (types 9, 10) to a new type-1 32-bit image; empty otherwise.
    static VLRef<VLImage> ReduceRgb16ToBitmap32(const VLImage* image);
    // 16-bit grey (type 2) to a new type-1 8-bit image; empty otherwise.
    static VLRef<VLImage> ReduceGrey16ToBitmap8(const VLImage* image);
    // Packed DIB (header, masks or palette, rows) allocated with new[];
    // null for images that are not type 1 after conversion. The caller must
    // hold the image in a VLRef.
    static uint8_t* ToPackedDIB(VLImage* image, int* outSize);

    // Number of palette entries stored for a depth (2^bpp for 1..8, else 0).
    static int PaletteEntriesFor(int bitsPerPixel);

private:
    friend struct VLImageAccess;
    VLImage() : m_block(nullptr), m_raw(nullptr) {}
    VLImage(const VLImage&) = delete;
    VLImage& operator=(const VLImage&) = delete;

    VLImageBlock* m_block;
    void* m_raw;  // start of the allocation that holds the block
};

// Turns the image upside down (destination and source may be the same).
void FlipVertical(VLImage* destination, const VLImage* source);
// Mirrors every row left to right (destination and source may be the same).
void FlipHorizontal(VLImage* destination, const VLImage* source);
// Copies count 4-byte pixels into 3-byte pixels, dropping the fourth byte.
void ConvertRow32To24(uint8_t* destination, const uint8_t* source, int count);

}  // namespace velorin
