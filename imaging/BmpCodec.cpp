/*
 * Decodes a bitmap from the node's stream into a VLImage and encodes one back. Loading checks the
 * headers and the claimed sizes against the stream before allocating, then reads the colour table
 * or the channel masks, jumps to the pixel offset and reads the rows; a failed step yields a null
 * reference. Saving works out the layout first and then writes headers, masks, colour table and
 * pixels in file order. Both share the little-endian and exact-length helpers and start at the
 * stream's current position.
 */
#include "imaging/BmpCodec.h"

#include <cstring>

#include "imaging/ImageLimits.h"

namespace velorin {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The request is made as one item of the full length, so any result other than one whole item is a
// failure. Lengths beyond 32 bits are refused because the cast would cut them short.
bool ReadExact(VLImageIO* s, void* buffer, uint64_t bytes) {
    if (bytes == 0) return true;
    if (bytes > UINT32_MAX) return false;
    return s->Read(buffer, static_cast<uint32_t>(bytes), 1) == 1;
}

bool WriteExact(VLImageIO* s, const void* buffer, uint64_t bytes) {
    if (bytes == 0) return true;
    if (bytes > UINT32_MAX) return false;
    return s->Write(buffer, static_cast<uint32_t>(bytes), 1) == 1;
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiAlphaBitFields = 6;

// Rows bottom-up in one block, or top-down row by row.
bool ReadRows(VLImageIO* s, VLImage* image, int fileHeight) {
    const uint64_t pitch = static_cast<uint64_t>(VLImage::GetPitch(image));
    const int h = VLImage::GetHeight(image);
    if (fileHeight > 0) return ReadExact(s, VLImage::GetBits(image), pitch * static_cast<uint64_t>(h));
    for (int i = 0; i < h; ++i)
        if (!ReadExact(s, VLImage::GetScanLine(image, h - 1 - i), pitch)) return false;
    return true;
}

}  // namespace

VL_BMPNode::~VL_BMPNode() {}

VLRef<VLImage> VL_BMPNode::Load() {
    VLImageIO* s = m_stream;
    if (!s) return nullptr;
    const int64_t base = s->Tell();
    const int64_t streamSize = s->Size();
    if (base < 0 || streamSize < base) return nullptr;

    uint8_t fileHeader[14];
    if (!ReadExact(s, fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return nullptr;
    const uint32_t dataOffset = Le32(fileHeader + 10);

    uint8_t sizeBytes[4];
    // The size field belongs to the 40 bytes read next, so the stream steps back over it to keep
    // the field offsets below counted from the start of the info header.
    if (!ReadExact(s, sizeBytes, 4) || s->Seek(-4, SEEK_CUR) < 0) return nullptr;
    const uint32_t headerSize = Le32(sizeBytes);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return nullptr;

    uint8_t h40[40];
    if (!ReadExact(s, h40, 40)) return nullptr;
    const int32_t width = static_cast<int32_t>(Le32(h40 + 4));
    const int32_t height = static_cast<int32_t>(Le32(h40 + 8));
    const int bpp = Le16(h40 + 14);
    const uint32_t compression = Le32(h40 + 16);
    const int32_t xppm = static_cast<int32_t>(Le32(h40 + 24));
    const int32_t yppm = static_cast<int32_t>(Le32(h40 + 28));
    const uint32_t clrUsed = Le32(h40 + 32);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    // The sign of the height carries only the row order. INT32_MIN is refused because its
    // magnitude has no int32_t value.
    if (width <= 0 || height == 0 || height == INT32_MIN || ExceedsImagePixelLimit(width, height)) return nullptr;
    const uint64_t absHeight = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);

    // The header's size claim must fit in what the stream holds before any
    // memory is committed to it.
    const uint64_t pitch = ((static_cast<uint64_t>(width) * bpp + 7) / 8 + 3) & ~static_cast<uint64_t>(3);
    // The pitch pads rows to four bytes: 5 pixels at 24 bits need 15 bytes and take 16.
    const uint64_t pixelBytes = pitch * absHeight;
    const uint64_t available = static_cast<uint64_t>(streamSize - base);
    // The subtraction runs only once pixelBytes is known to fit, so the unsigned difference cannot
    // wrap. With 1000 bytes available and 900 of pixels, an offset above 100 is refused.
    if (pixelBytes > available || dataOffset > available - pixelBytes) return nullptr;
    const int64_t dataStart = base + static_cast<int64_t>(dataOffset);

    VLRef<VLImage> image;
    if (bpp <= 8) {
        // Run-length and any other compression of palette images is not read.
        if (compression != kBiRgb) return nullptr;
        const uint32_t maxColours = 1u << bpp;
        // At 4 bits a count of 0 and a count of 300 both give 16, so the table read never asks for
        // more than 2^bpp entries.
        const uint32_t colours = (clrUsed == 0 || clrUsed > maxColours) ? maxColours : clrUsed;
        image = VLImage::Allocate(width, height, bpp, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF);
        if (!image) return nullptr;
        VLImage::SetDotsPerMeterX(image.Get(), xppm);
        VLImage::SetDotsPerMeterY(image.Get(), yppm);
        // The colour table follows the whole header, so a 108-byte header has 68 more bytes to
        // pass. The absolute seek then jumps any gap between table and pixels.
        if ((headerSize > 40 && s->Skip(headerSize - 40) < 0) ||
            !ReadExact(s, VLImage::GetPalette(image.Get()), 4ull * colours) || s->Seek(dataStart, SEEK_SET) < 0 ||
            !ReadRows(s, image.Get(), height))
            return nullptr;
        return image;
    }

    // The masks start 40 bytes into the info header area, whether they follow a short header or
    // lie inside a longer one, so one read serves both. Of 16 bytes, the last four are read but
    // not passed on.
    uint32_t maskBytes = 0;
    if (compression == kBiBitFields)
        maskBytes = 12;
    else if (compression == kBiAlphaBitFields)
        maskBytes = 16;
    else if (headerSize == 52)
        maskBytes = 12;
    else if (headerSize >= 56)
        maskBytes = 16;
    if (maskBytes) {
        uint8_t masks[16];
        if (!ReadExact(s, masks, maskBytes)) return nullptr;
        image = VLImage::Allocate(width, height, bpp, kImageTypeBitmap, Le32(masks), Le32(masks + 4), Le32(masks + 8));
    } else {
        image = bpp == 16 ? VLImage::Allocate(width, height, bpp, kImageTypeBitmap, 0x7C00, 0x3E0, 0x1F)
                          : VLImage::Allocate(width, height, bpp, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF);
    }
    if (!image) return nullptr;
    VLImage::SetDotsPerMeterX(image.Get(), xppm);
    VLImage::SetDotsPerMeterY(image.Get(), yppm);
    // A short read is a broken file, not an image with blank rows.
    if (s->Seek(dataStart, SEEK_SET) < 0 || !ReadRows(s, image.Get(), height)) return nullptr;
    VLImage::SetTransparent(image.Get(), VLImage::GetColorClass(image.Get()) == RgbAlpha);
    return image;
}

// Returns 1 on success. A write that fails midway returns 0 and leaves the bytes already written
// in the stream.
int VL_BMPNode::Save(VLImage* image) {
    VLImageIO* s = m_stream;
    if (!s || !s->Handle() || s->GetKind() == kStreamKindMemory) return 0;
    if (!image || VLImage::GetImageType(image) != kImageTypeBitmap) return 0;

    const VLBitmapInfoHeader* info = VLImage::GetInfoHeader(image);
    const int bpp = info->biBitCount;
    // The colour table never holds more than 2^bpp entries.
    // (0 means all of them, as readers take it).
    const uint64_t maxColours = static_cast<uint64_t>(VLImage::PaletteEntriesFor(bpp));
    uint64_t colours = info->biClrUsed;
    if (colours == 0 || colours > maxColours) colours = maxColours;
    // An 8-bit image with 256 colours has its pixels at 54 + 1024 = 1078; the 12 extra bytes at 16
    // bits are the three masks.
    const uint64_t offset = 54 + 4 * colours + (bpp == 16 ? 12 : 0);
    const uint64_t pixelBytes = static_cast<uint64_t>(VLImage::GetPitch(image)) * VLImage::GetHeight(image);
    const uint64_t fileSize = offset + pixelBytes;
    if (fileSize > UINT32_MAX) return 0;

    uint8_t fileHeader[14] = {'B', 'M'};
    PutLe32(fileHeader + 2, static_cast<uint32_t>(fileSize));
    PutLe32(fileHeader + 10, static_cast<uint32_t>(offset));

    uint8_t h40[40];
    std::memcpy(h40, info, 40);
    // Compression and colour count are overwritten in the copied header so that they agree with
    // the masks and the table written after it.
    PutLe32(h40 + 16, bpp == 16 ? kBiBitFields : kBiRgb);
    PutLe32(h40 + 32, static_cast<uint32_t>(colours));

    if (!WriteExact(s, fileHeader, 14) || !WriteExact(s, h40, 40)) return 0;
    if (bpp == 16) {
        uint8_t masks[12];
        PutLe32(masks, VLImage::GetMaskRed(image));
        PutLe32(masks + 4, VLImage::GetMaskGreen(image));
        PutLe32(masks + 8, VLImage::GetMaskBlue(image));
        if (!WriteExact(s, masks, 12)) return 0;
    }
    if (colours && !WriteExact(s, VLImage::GetPalette(image), 4 * colours)) return 0;
    return WriteExact(s, VLImage::GetBits(image), pixelBytes) ? 1 : 0;
}

}  // namespace velorin
