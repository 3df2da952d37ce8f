/*
 * Builds and edits in-memory images, each held in one zeroed heap block that contains the fixed
 * fields, a bitmap header, an optional palette or three colour masks, and then the pixel rows.
 * Allocate fixes that layout, and the accessors recompute palette, mask and row positions from the
 * stored type and depth instead of keeping pointers, so both sides must use the same size helpers.
 * Everything after Allocate reaches the block through a null-tolerant lookup. The 16-bit reducers
 * create fresh 8-bit or 32-bit images, and ToPackedDIB uses them before it serialises the result.
 * The free functions at the end flip images and repack rows using the public accessors.
 */
#include "imaging/VLImage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velorin {

namespace {

// Compression value in a Windows bitmap header meaning that three 32-bit colour masks follow the
// header.
constexpr uint32_t kBiBitFields = 3;

// Bytes from the start of the block to the first pixel row.
size_t HeaderSizeFor(int bitsPerPixel, bool hasMasks) {
    // Starts from the offset of info plus 40, not sizeof(VLImageBlock), because the palette or
    // masks begin directly behind the header, where the struct may have tail padding. With 8-byte
    // pointers, info sits at 292, so a 24-bit image has 332 bytes, rounded to 336; an 8-bit one
    // has 332 + 1024 = 1356, rounded to 1360.
    size_t size = offsetof(VLImageBlock, info) + sizeof(VLBitmapInfoHeader);
    size += 4u * static_cast<size_t>(VLImage::PaletteEntriesFor(bitsPerPixel));
    if (hasMasks) size += 12;
    return (size + 15) & ~static_cast<size_t>(15);
}

// Rounds bits up to whole bytes, then bytes up to a multiple of four, as DIB rows require. Five
// 24-bit pixels take 15 bytes and get a pitch of 16; ten 1-bit pixels take 2 bytes and get 4.
uint64_t PitchFor(uint64_t width, uint64_t bpp) { return ((width * bpp + 7) / 8 + 3) & ~static_cast<uint64_t>(3); }

// Only type 1 listens to the requested depth, and an unsupported request such as 2 or 15 becomes 8
// instead of failing. Other types have a fixed depth. Allocate rejects types outside the enum
// first, so it does not see the 0 result.
int BitsForType(int imageType, int requested) {
    switch (imageType) {
        case kImageTypeBitmap:
            switch (requested) {
                case 1: case 4: case 8: case 16: case 24: case 32: return requested;
                default: return 8;
            }
        case kImageTypeUInt16: case kImageTypeInt16: return 16;
        case kImageTypeUInt32: case kImageTypeInt32: case kImageTypeFloat: return 32;
        case kImageTypeDouble: case kImageTypeRgba16: return 64;
        case kImageTypeComplex: case kImageTypeRgbaF: return 128;
        case kImageTypeRgb16: return 48;
        case kImageTypeRgbF: return 96;
        default: return 0;
    }
}

}  // namespace

// Access to the private block for the helpers in this file.
struct VLImageAccess {
    // Hands out a writable block even for a const image, which is what lets getters taking a const
    // image return pointers that callers can write through.
    static VLImageBlock* Block(const VLImage* image) { return image ? image->m_block : nullptr; }
};

namespace {
inline VLImageBlock* BlockOf(const VLImage* image) { return VLImageAccess::Block(image); }

// The type test matters because 16-bit grey images share the depth but have no masks. GetBits must
// reach the same answer as Allocate did, or it would compute a different header size and point
// away from the first row.
bool HasMasks(const VLImageBlock* b) {
    return b->imageType == kImageTypeBitmap && b->info.biBitCount == 16 && b->info.biCompression == kBiBitFields;
}
}  // namespace

int VLImage::PaletteEntriesFor(int bitsPerPixel) {
    // The result feeds both the block layout and the DIB size: 1 gives 2 entries, 4 gives 16, 8
    // gives 256, and deeper images have none.
    return (bitsPerPixel >= 1 && bitsPerPixel <= 8) ? (1 << bitsPerPixel) : 0;
}

VLImage::~VLImage() {
    if (m_block) {
        // The profile bytes are a separate allocation whose pointer lives inside the block, so
        // they must be freed before m_raw, which holds the block itself.
        std::free(m_block->icc.data);
        m_block->icc.data = nullptr;
    }
    std::free(m_raw);
}

VLRef<VLImage> VLImage::Allocate(int width, int height, int bitsPerPixel, int imageType, uint32_t maskRed,
                                 uint32_t maskGreen, uint32_t maskBlue) {
    if (imageType < kImageTypeBitmap || imageType > kImageTypeRgbaF) return nullptr;
    // INT_MIN has no positive counterpart.
    if (width == 0 || height == 0 || width == INT32_MIN || height == INT32_MIN) return nullptr;
    // The sign of either dimension is dropped: a height of -100 is stored as 100, and no row
    // reordering takes place.
    const int w = width < 0 ? -width : width;
    const int h = height < 0 ? -height : height;
    const int bpp = BitsForType(imageType, bitsPerPixel);
    const bool masks = imageType == kImageTypeBitmap && bpp == 16;

    const size_t headerSize = HeaderSizeFor(bpp, masks);
    const uint64_t pitch = PitchFor(static_cast<uint64_t>(w), static_cast<uint64_t>(bpp));
    // The product can wrap only when pitch is above INT32_MAX, and the test below refuses such a
    // pitch regardless of the product.
    const uint64_t pixelSize = pitch * static_cast<uint64_t>(h);
    // The pixel block must be addressable with 32-bit sizes and pitches.
    if (pitch > static_cast<uint64_t>(INT32_MAX) || pixelSize > UINT32_MAX) return nullptr;
    const size_t total = headerSize + static_cast<size_t>(pixelSize);

    // Owned by a reference from the start, so the return on a failed calloc needs no cleanup. The
    // destructor copes with the null block in that state.
    VLRef<VLImage> held(new (std::nothrow) VLImage());
    VLImage* image = held.Get();
    if (!image) return nullptr;
    // Zeroing matters beyond the pixels: it leaves the background unset, the transparency count at
    // 0 and the profile empty. The 32 spare bytes cover the shift of at most 15 made by the
    // alignment below.
    void* raw = std::calloc(1, total + 32);
    if (!raw) return nullptr;
    // Moves up to the next multiple of 16: an address ending in 8 advances by 8, one ending in 0
    // stays. Since the header size is also a multiple of 16, the first pixel row is aligned too.
    // The original pointer is kept because only that one may be passed to free.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 15) & ~static_cast<uintptr_t>(15);
    image->m_raw = raw;
    image->m_block = reinterpret_cast<VLImageBlock*>(aligned);

    VLImageBlock* b = image->m_block;
    b->imageType = imageType;
    // Undoes the zero fill for this table, so that entries start out opaque.
    std::memset(b->transparencyTable, 255, sizeof(b->transparencyTable));
    VLBitmapInfoHeader& info = b->info;
    info.biSize = 40;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = static_cast<uint16_t>(bpp);
    info.biCompression = masks ? kBiBitFields : 0;
    info.biXPelsPerMeter = 2835;
    info.biYPelsPerMeter = 2835;
    const int entries = PaletteEntriesFor(bpp);
    info.biClrUsed = static_cast<uint32_t>(entries);
    info.biClrImportant = static_cast<uint32_t>(entries);

    // Only 8-bit images get a grey ramp. Palettes of 1-bit and 4-bit images stay all zero, which
    // GetColorClass reports as Palette until the codec fills them in.
    if (bpp == 8) {
        VLRgbQuad* pal = GetPalette(image);
        for (int i = 0; i < 256; ++i) {
            pal[i].blue = pal[i].green = pal[i].red = static_cast<uint8_t>(i);
            pal[i].reserved = 0;
        }
    }
    if (masks) {
        uint32_t* m = GetColorMasks(image);
        m[0] = maskRed;
        m[1] = maskGreen;
        m[2] = maskBlue;
    }
    return held;
}

int VLImage::GetImageType(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->imageType : 0;
}

int VLImage::GetBitsPerPixel(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->info.biBitCount : 0;
}

int VLImage::GetWidth(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->info.biWidth : 0;
}

int VLImage::GetHeight(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->info.biHeight : 0;
}

int VLImage::GetPitch(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    if (!b) return 0;
    // The pitch is recomputed, not stored, so changing biWidth or biBitCount through GetInfoHeader
    // changes the row layout seen here. The cast to int fits because Allocate refuses larger
    // pitches.
    return static_cast<int>(PitchFor(static_cast<uint32_t>(b->info.biWidth), b->info.biBitCount));
}

int VLImage::GetLineBytes(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    if (!b) return 0;
    // Bytes that hold pixels, without the padding GetPitch includes: ten 1-bit pixels give 2 here
    // against a pitch of 4.
    return static_cast<int>((static_cast<uint64_t>(static_cast<uint32_t>(b->info.biWidth)) * b->info.biBitCount + 7) / 8);
}

VLBitmapInfoHeader* VLImage::GetInfoHeader(const VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    return b ? &b->info : nullptr;
}

VLRgbQuad* VLImage::GetPalette(const VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    // Depths stored by Allocate are 1, 4 and 8 below this limit, so those images alone have a
    // palette. The pointer leads into the block and lives only as long as the image.
    if (!b || b->info.biBitCount > 15) return nullptr;
    return reinterpret_cast<VLRgbQuad*>(reinterpret_cast<uint8_t*>(&b->info) + sizeof(VLBitmapInfoHeader));
}

uint32_t* VLImage::GetColorMasks(const VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    if (!b || b->info.biCompression != kBiBitFields) return nullptr;
    // Same position as the palette; the two cannot collide because a 16-bit image has no palette
    // entries.
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&b->info) + sizeof(VLBitmapInfoHeader));
}

namespace {
// Stored masks win; 24-bit and 32-bit bitmaps use the fixed value, which matches blue, green, red
// byte order read as a little-endian number. Palette images and non-bitmap types give 0.
uint32_t MaskAt(const VLImage* image, int index, uint32_t direct) {
    const VLImageBlock* b = BlockOf(image);
    if (!b || b->imageType != kImageTypeBitmap) return 0;
    if (b->info.biCompression == kBiBitFields) {
        const uint32_t* m = VLImage::GetColorMasks(image);
        return m ? m[index] : 0;
    }
    if (b->info.biBitCount == 24 || b->info.biBitCount == 32) return direct;
    return 0;
}
}  // namespace

uint32_t VLImage::GetMaskRed(const VLImage* image) { return MaskAt(image, 0, 0xFF0000u); }
uint32_t VLImage::GetMaskGreen(const VLImage* image) { return MaskAt(image, 1, 0xFF00u); }
uint32_t VLImage::GetMaskBlue(const VLImage* image) { return MaskAt(image, 2, 0xFFu); }

uint8_t* VLImage::GetBits(const VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    if (!b) return nullptr;
    return reinterpret_cast<uint8_t*>(b) + HeaderSizeFor(b->info.biBitCount, HasMasks(b));
}

uint8_t* VLImage::GetScanLine(const VLImage* image, int y) {
    uint8_t* bits = GetBits(image);
    if (!bits) return nullptr;
    // The pitch is widened before multiplying, since a pitch of 65536 times row 40000 already
    // exceeds a 32-bit int. No range check is made: y must be from 0 to height - 1.
    return bits + static_cast<ptrdiff_t>(GetPitch(image)) * y;
}

int VLImage::GetDotsPerMeterX(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->info.biXPelsPerMeter : 0;
}

int VLImage::GetDotsPerMeterY(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->info.biYPelsPerMeter : 0;
}

void VLImage::SetDotsPerMeterX(VLImage* image, int value) {
    if (VLImageBlock* b = BlockOf(image)) b->info.biXPelsPerMeter = value;
}

void VLImage::SetDotsPerMeterY(VLImage* image, int value) {
    if (VLImageBlock* b = BlockOf(image)) b->info.biYPelsPerMeter = value;
}

int VLImage::GetOrientation(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    // A null image gives -1, which keeps it distinct from the 0 a new image carries.
    return b ? b->orientation : -1;
}

void VLImage::SetOrientation(VLImage* image, int value) {
    if (VLImageBlock* b = BlockOf(image)) b->orientation = value;
}

// Derives the class from type, palette contents and, for 32-bit bitmaps, the pixels themselves.
// Nothing is cached, so the answer follows later edits, and a call can cost a full scan of the
// image.
int VLImage::GetColorClass(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    if (!b) return MinIsBlack;
    switch (b->imageType) {
        case kImageTypeRgb16: case kImageTypeRgbF: return Rgb;
        case kImageTypeRgba16: case kImageTypeRgbaF: return RgbAlpha;
        case kImageTypeBitmap: break;
        default: return MinIsBlack;
    }
    const int bpp = b->info.biBitCount;
    const VLRgbQuad* pal = GetPalette(image);
    switch (bpp) {
        case 1: {
            auto is = [](const VLRgbQuad& q, uint8_t v) { return q.blue == v && q.green == v && q.red == v; };
            if (is(pal[0], 0) && is(pal[1], 255)) return MinIsBlack;
            if (is(pal[0], 255) && is(pal[1], 0)) return MinIsWhite;
            return Palette;
        }
        case 4:
        case 8: {
            // A colour table never holds more than 2^bpp entries.
            int64_t used = b->info.biClrUsed;
            // With no entries in use the palette is not examined, and the image counts as plain
            // grey.
            if (used <= 0) return MinIsBlack;
            const int64_t cap = PaletteEntriesFor(bpp);
            if (used > cap) used = cap;
            bool descending = false;
            for (int64_t i = 0; i < used; ++i) {
                const VLRgbQuad& q = pal[i];
                if (q.blue != q.green || q.green != q.red) return Palette;
                // Each entry is compared with its own index and then with the mirrored index. With
                // four entries used, 0, 1, 2, 3 gives MinIsBlack and 3, 2, 1, 0 gives MinIsWhite.
                // Greys are measured against indices, so a 4-bit ramp of 0, 17, 34 and so on
                // counts as Palette.
                if (q.red == i) continue;
                if (q.red == used - 1 - i) {
                    descending = true;
                    continue;
                }
                return Palette;
            }
            return descending ? MinIsWhite : MinIsBlack;
        }
        case 16:
        case 24:
            return Rgb;
        case 32: {
            // Must come before the alpha scan, because in CMYK data the fourth byte is an ink
            // value and not opacity.
            if (b->icc.flags & 1) return Cmyk;
            const int w = b->info.biWidth;
            const int h = b->info.biHeight;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = GetScanLine(image, y);
                // The first byte other than 255 ends the scan; only a fully opaque image is read
                // to the end. A newly allocated 32-bit image is all zero and therefore reports
                // RgbAlpha until it is filled.
                for (int x = 0; x < w; ++x)
                    if (row[4 * x + 3] != 255) return RgbAlpha;
            }
            return Rgb;
        }
        default:
            return MinIsBlack;
    }
}

int VLImage::IsTransparent(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    if (!b) return 0;
    if (b->imageType == kImageTypeBitmap) {
        // For 32-bit bitmaps the pixels decide and the stored flag is not consulted; a CMYK image
        // therefore gives 0.
        if (b->info.biBitCount == 32) return GetColorClass(image) == RgbAlpha ? 1 : 0;
        return b->transparent ? 1 : 0;
    }
    return (b->imageType == kImageTypeRgba16 || b->imageType == kImageTypeRgbaF) ? 1 : 0;
}

void VLImage::SetTransparent(VLImage* image, int flag) {
    VLImageBlock* b = BlockOf(image);
    if (!b) return;
    const int bpp = b->info.biBitCount;
    // Depths other than palette depths and 32 force the flag to 0, whatever the caller passed.
    b->transparent = (bpp <= 8 || bpp == 32) ? (flag ? 1 : 0) : 0;
}

int VLImage::GetTransparencyCount(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    return b ? b->transparencyCount : 0;
}

uint8_t* VLImage::GetTransparencyTable(const VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    return b ? b->transparencyTable : nullptr;
}

void VLImage::SetTransparencyTable(VLImage* image, const uint8_t* table, int count) {
    VLImageBlock* b = BlockOf(image);
    if (!b || b->info.biBitCount > 8) return;
    // Set from the count before clamping: zero or a negative count switches transparency off,
    // while 300 switches it on and is then stored as 256. A null table marks the first count
    // entries opaque. Entries past count keep their earlier values.
    b->transparent = count > 0 ? 1 : 0;
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    b->transparencyCount = count;
    if (table)
        std::memcpy(b->transparencyTable, table, static_cast<size_t>(count));
    else
        std::memset(b->transparencyTable, 255, static_cast<size_t>(count));
}

int VLImage::HasBackgroundColor(const VLImage* image) {
    const VLImageBlock* b = BlockOf(image);
    // The fourth byte is a set marker, not a colour, so a black background can be told apart from
    // none.
    return (b && b->background[3] != 0) ? 1 : 0;
}

void VLImage::SetBackgroundColor(VLImage* image, const VLRgbQuad* colour) {
    VLImageBlock* b = BlockOf(image);
    if (!b) return;
    if (!colour) {
        std::memset(b->background, 0, 4);
        return;
    }
    b->background[0] = colour->blue;
    b->background[1] = colour->green;
    b->background[2] = colour->red;
    b->background[3] = 1;
}

int VLImage::GetBackgroundColor(const VLImage* image, VLRgbQuad* colour) {
    const VLImageBlock* b = BlockOf(image);
    if (!b || !b->background[3]) return 0;
    if (colour) {
        colour->blue = b->background[0];
        colour->green = b->background[1];
        colour->red = b->background[2];
        colour->reserved = 0;
    }
    return 1;
}

VLICCProfile* VLImage::GetICCProfile(const VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    return b ? &b->icc : nullptr;
}

// Replaces the profile with a private copy of the data. The result is non-null for any real image,
// even when size is 0 or malloc fails, so callers must look at size or data to learn whether a
// profile was stored.
VLICCProfile* VLImage::CreateICCProfile(VLImage* image, const void* data, uint32_t size) {
    VLImageBlock* b = BlockOf(image);
    if (!b) return nullptr;
    DestroyICCProfile(image);
    if (size != 0 && data) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
        if (copy) {
            std::memcpy(copy, data, size);
            b->icc.data = copy;
            b->icc.size = size;
        }
    }
    return &b->icc;
}

void VLImage::DestroyICCProfile(VLImage* image) {
    VLImageBlock* b = BlockOf(image);
    if (!b) return;
    // The flags field is left alone, so the CMYK mark, and with it the result of GetColorClass,
    // survives removing or replacing the profile.
    std::free(b->icc.data);
    b->icc.data = nullptr;
    b->icc.size = 0;
}

VLRef<VLImage> VLImage::ReduceRgb16ToBitmap32(const VLImage* image) {
    const int type = GetImageType(image);
    if (type != kImageTypeRgb16 && type != kImageTypeRgba16) return VLRef<VLImage>();
    const int w = GetWidth(image);
    const int h = GetHeight(image);
    // Only pixels are carried over; resolution, background and profile are those of a new image.
    // Allocate ignores the masks passed here because the depth is 32.
    VLRef<VLImage> out(Allocate(w, h, 32, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF));
    if (!out) return out;
    const int samples = type == kImageTypeRgba16 ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = GetScanLine(image, y);
        uint8_t* dst = GetScanLine(out.Get(), y);
        // Samples are little-endian, so the odd offsets hold the high bytes. A sample of 0x1234
        // becomes 0x12, cut off and not rounded. Red comes first in the source but third in the
        // destination, hence the reversed offsets.
        for (int x = 0; x < w; ++x, src += 2 * samples, dst += 4) {
            dst[0] = src[5];  // high byte of blue (third sample)
            dst[1] = src[3];
            dst[2] = src[1];
            dst[3] = samples == 4 ? src[7] : 255;
        }
    }
    return out;
}

VLRef<VLImage> VLImage::ReduceGrey16ToBitmap8(const VLImage* image) {
    if (GetImageType(image) != kImageTypeUInt16 || GetColorClass(image) != MinIsBlack) return VLRef<VLImage>();
    const int w = GetWidth(image);
    const int h = GetHeight(image);
    VLRef<VLImage> out(Allocate(w, h, 8, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF));
    if (!out) return out;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = GetScanLine(image, y);
        uint8_t* dst = GetScanLine(out.Get(), y);
        // Keeps the high byte of each sample. The grey ramp Allocate puts in an 8-bit palette
        // makes that byte display as its own grey level.
        for (int x = 0; x < w; ++x) dst[x] = src[2 * x + 1];
    }
    return out;
}

uint8_t* VLImage::ToPackedDIB(VLImage* image, int* outSize) {
    // The conversions below read the source through the raw pointer and build a separate image
    // before held is reassigned, so the source is not modified.
    VLRef<VLImage> held(image);
    const int type = GetImageType(image);
    if (type == kImageTypeRgb16 || type == kImageTypeRgba16)
        held = ReduceRgb16ToBitmap32(image);
    else if (type == kImageTypeUInt16)
        held = ReduceGrey16ToBitmap8(image);
    VLImage* img = held.Get();
    // Catches a null input, a failed conversion and the types that have no conversion, such as
    // float or 32-bit integer images. outSize is left untouched on this path.
    if (!img || GetImageType(img) != kImageTypeBitmap) return nullptr;

    const int bpp = GetBitsPerPixel(img);
    // 52 is the 40-byte header plus three 4-byte masks. A 10 by 10 image of 8 bits needs 40 + 1024
    // + 12 * 10 = 1184 bytes.
    const uint64_t headerBytes = bpp == 16 ? 52 : 40;
    const uint64_t paletteBytes = 4u * static_cast<uint64_t>(PaletteEntriesFor(bpp));
    const uint64_t rowBytes = static_cast<uint64_t>(GetPitch(img)) * static_cast<uint64_t>(GetHeight(img));
    const uint64_t total = headerBytes + paletteBytes + rowBytes;
    // The size is reported through an int, so anything larger is refused before memory is
    // requested.
    if (total > static_cast<uint64_t>(INT32_MAX)) return nullptr;

    uint8_t* dib = new uint8_t[total];
    uint8_t* p = dib;
    // The parts are copied one by one because the block pads its header to 16 bytes, while a
    // packed DIB has the rows directly after the palette or masks. biHeight is positive, so DIB
    // readers take row 0 as the bottom row.
    std::memcpy(p, GetInfoHeader(img), 40);
    p += 40;
    if (bpp == 16) {
        const uint32_t masks[3] = {GetMaskRed(img), GetMaskGreen(img), GetMaskBlue(img)};
        std::memcpy(p, masks, 12);
        p += 12;
    }
    if (paletteBytes) {
        std::memcpy(p, GetPalette(img), paletteBytes);
        p += paletteBytes;
    }
    std::memcpy(p, GetBits(img), rowBytes);
    if (outSize) *outSize = static_cast<int>(total);
    return dib;
}

void FlipVertical(VLImage* destination, const VLImage* source) {
    if (!destination || !source) return;
    const int h = VLImage::GetHeight(source);
    const int pitch = VLImage::GetPitch(source);
    // Rows move whole, padding included, so pitch and height must agree; otherwise the call
    // silently does nothing.
    if (VLImage::GetPitch(destination) != pitch || VLImage::GetHeight(destination) != h) return;
    if (destination == source) {
        std::vector<uint8_t> row(static_cast<size_t>(pitch));
        // Swaps pairs from the outside inwards, using one spare row. With five rows, 0 and 4 then
        // 1 and 3 change places, and row 2 stays.
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = VLImage::GetScanLine(destination, top);
            uint8_t* b = VLImage::GetScanLine(destination, bottom);
            std::memcpy(row.data(), a, pitch);
            std::memcpy(a, b, pitch);
            std::memcpy(b, row.data(), pitch);
        }
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(VLImage::GetScanLine(destination, y), VLImage::GetScanLine(source, h - 1 - y), pitch);
}

void FlipHorizontal(VLImage* destination, const VLImage* source) {
    if (!destination || !source) return;
    const int w = VLImage::GetWidth(source);
    const int h = VLImage::GetHeight(source);
    const int bpp = VLImage::GetBitsPerPixel(source);
    const int lineBytes = VLImage::GetLineBytes(source);
    if (VLImage::GetWidth(destination) != w || VLImage::GetHeight(destination) != h ||
        VLImage::GetBitsPerPixel(destination) != bpp)
        return;
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes are rounded up
    // to 32.
    uint8_t* scratch = static_cast<uint8_t*>(std::aligned_alloc(16, (static_cast<size_t>(lineBytes) + 15) & ~static_cast<size_t>(15)));
    if (!scratch) return;
    const int pixelBytes = bpp / 8;
    for (int y = 0; y < h; ++y) {
        // Each row is read from this copy, which is what allows destination and source to be the
        // same image.
        std::memcpy(scratch, VLImage::GetScanLine(source, y), lineBytes);
        uint8_t* dst = VLImage::GetScanLine(destination, y);
        switch (bpp) {
            case 1:
                for (int x = 0; x < w; ++x) {
                    // The leftmost pixel is the highest bit. At width 10, pixel 0 goes to position
                    // 9, which is byte 1 with mask 0x40. Only that bit is changed, so the padding
                    // bits after the last pixel keep their values.
                    const int bit = (scratch[x >> 3] >> (7 - (x & 7))) & 1;
                    const int d = w - 1 - x;
                    const uint8_t mask = static_cast<uint8_t>(0x80 >> (d & 7));
                    dst[d >> 3] = bit ? (dst[d >> 3] | mask) : (dst[d >> 3] & ~mask);
                }
                break;
            case 4:
                // Pixel by pixel, so an odd width keeps its padding nibble.
                for (int x = 0; x < w; ++x) {
                    // Even pixels sit in the high nibble. At width 3, pixel 0 moves to position 2,
                    // the high nibble of byte 1.
                    const int v = (x & 1) ? (scratch[x >> 1] & 0x0F) : (scratch[x >> 1] >> 4);
                    const int d = w - 1 - x;
                    uint8_t& byte = dst[d >> 1];
                    byte = (d & 1) ? static_cast<uint8_t>((byte & 0xF0) | v) : static_cast<uint8_t>((byte & 0x0F) | (v << 4));
                }
                break;
            case 8: case 16: case 24: case 32: case 48: case 64: case 96: case 128:
                // Moves each pixel as a unit, so the order of channels and of bytes inside a
                // sample is unchanged.
                for (int x = 0; x < w; ++x)
                    std::memcpy(dst + static_cast<size_t>(w - 1 - x) * pixelBytes,
                                scratch + static_cast<size_t>(x) * pixelBytes, pixelBytes);
                break;
            default:
                break;
        }
    }
    std::free(scratch);
}

void ConvertRow32To24(uint8_t* destination, const uint8_t* source, int count) {
    // Writing never gets ahead of reading: pixel 2 is read at offset 8 and written at offset 6, so
    // a row can be packed in place with both pointers equal. A count of zero or less copies
    // nothing.
    for (int i = 0; i < count; ++i, destination += 3, source += 4) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
    }
}

}  // namespace velorin
