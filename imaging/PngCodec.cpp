#include "imaging/PngCodec.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "imaging/ImageLimits.h"

namespace velorin {

namespace {

// Hostile headers must not drive allocations: dimensions are capped, and
// ancillary chunks are limited in number and decompressed size.
constexpr png_uint_32 kMaxDimension = 1u << 17;
// Set on the read struct before png_read_info, because the chunks ahead of the pixels are already
// parsed there.
constexpr png_uint_32 kMaxCachedChunks = 256;
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
// Deflate cannot expand data by more than about 1032:1.
constexpr uint64_t kMaxInflateRatio = 1100;

// libpng requires that an error handler does not return. The jump runs no destructors, so memory
// that must survive an error path has to hang on PngLoadState or PngSaveState, not on a local
// owner.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Drops warnings; with a null handler libpng would print them to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Asks for the whole length as one item, so a short read counts as a failure and ends in the
// setjmp handler. The UINT32_MAX test keeps the cast from cutting off high bits.
void OnPngRead(png_structp png, png_bytep data, png_size_t length) {
    VLImageNode* node = static_cast<VLImageNode*>(png_get_io_ptr(png));
    VLImageIO* s = node ? node->GetStream() : nullptr;
    if (length == 0) return;
    if (!s || length > UINT32_MAX || s->Read(data, static_cast<uint32_t>(length), 1) != 1)
        png_error(png, "Read error: invalid or corrupted PNG file");
}

// Mirror of OnPngRead: one item of the full length, and anything other than one item written
// aborts Save.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
    VLImageNode* node = static_cast<VLImageNode*>(png_get_io_ptr(png));
    VLImageIO* s = node ? node->GetStream() : nullptr;
    if (length == 0) return;
    if (!s || length > UINT32_MAX || s->Write(data, static_cast<uint32_t>(length), 1) != 1)
        png_error(png, "Write error");
}

// Has to exist although it does nothing: given a null flush function, libpng falls back to its
// default, which treats the io pointer as a FILE.
void OnPngFlush(png_structp) {}

// Objects that must be released however Load or Save ends. Fields are
// volatile because they change between setjmp and a possible longjmp.
struct PngLoadState {
    // Holds the row pointer array alone, from malloc; the pixels it points at belong to the image.
    // Null means nothing to free, which std::free accepts.
    png_bytep* volatile rows = nullptr;
};

// Both buffers come from png_malloc, so they go back through png_free, and that must happen before
// the write struct is destroyed.
struct PngSaveState {
    png_colorp volatile palette = nullptr;
    png_bytep volatile rowBuffer = nullptr;
};

// Grey level of an 8-bit value at a lower bit depth, and back.
png_uint_16 ScaleGreyTo8(png_uint_16 value, int depth) {
    // Maps the highest level of the depth to 255: level 5 at 4 bits gives 5 * 255 / 15 = 85.
    // Depths of 8 and more pass through unchanged.
    return depth >= 8 ? value : static_cast<png_uint_16>(value * 255 / ((1 << depth) - 1));
}

}  // namespace

VL_PNGNode::~VL_PNGNode() {}

// The reference lives here, outside the frame that calls setjmp, and Decode fills it in place. On
// a libpng error Decode resets it, so a half-decoded image does not reach the caller.
VLRef<VLImage> VL_PNGNode::Load() {
    VLRef<VLImage> image;
    Decode(image);
    return image;
}

void VL_PNGNode::Decode(VLRef<VLImage>& result) {
    VLImageIO* s = m_stream;
    if (!s) return;
    png_byte signature[8];
    // The stream must stand at the first signature byte. These eight bytes are consumed here,
    // which is why png_set_sig_bytes later tells libpng not to expect them.
    if (s->Read(signature, 8, 1) != 1 || png_sig_cmp(signature, 0, 8) != 0) return;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return;
    }
    PngLoadState state;
    PngLoadState* const st = &state;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(st->rows);
        result.Reset();
        return;
    }

    png_set_user_limits(png, kMaxDimension, kMaxDimension);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_read_fn(png, this, OnPngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Bits per pixel as stored in the file, before any transformation; the output depth is worked
    // out again further down as bpp.
    const int pixelDepth = png_get_channels(png, info) * bitDepth;
    if (ExceedsImagePixelLimit(width, height)) png_error(png, "image larger than the engine takes");

    // The decoded size must be reachable from what is left of the stream.
    const int64_t here = s->Tell();
    const int64_t size = s->Size();
    // Packed row size rounded up to bytes, plus the filter byte that leads each PNG row. At 1000 x
    // 1000 pixels of 24 bits a row takes 3001 bytes and the image 3001000, so at least 2665 bytes
    // must remain: (2665 + 64) * 1100 = 3001900. One byte less is refused before the image is
    // allocated.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * pixelDepth + 7) / 8 + 1;
    if (here < 0 || size < here ||
        rowBytes * height > (static_cast<uint64_t>(size - here) + 64) * kMaxInflateRatio)
        png_error(png, "image larger than its data");

    int imageType = kImageTypeBitmap;
    bool supported = true;
    // Chooses the transformations that turn the file's layout into the image's. 8-bit colour
    // becomes blue first, while 16-bit colour keeps red first and has its big-endian samples
    // swapped. All of these calls must precede png_read_update_info.
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            if (bitDepth <= 8) {
                // 1-bit and 4-bit grey stay packed unless a transparent level exists. With one,
                // pixels are widened to 8 bits so that they match the 256-entry transparency table
                // built below.
                if (pixelDepth == 2 || (hasTrns && pixelDepth < 8)) png_set_expand_gray_1_2_4_to_8(png);
            } else if (bitDepth == 16) {
                png_set_swap(png);
                imageType = kImageTypeUInt16;
                // A 16-bit grey image with a transparent level becomes four 16-bit channels, 64
                // bits per pixel, with the transparency held in alpha.
                if (hasTrns) {
                    png_set_tRNS_to_alpha(png);
                    png_set_gray_to_rgb(png);
                    imageType = kImageTypeRgba16;
                }
            } else {
                supported = false;
            }
            break;
        case PNG_COLOR_TYPE_RGB:
            if (bitDepth == 8) {
                png_set_bgr(png);
                if (hasTrns) png_set_tRNS_to_alpha(png);
            } else if (bitDepth == 16) {
                png_set_swap(png);
                imageType = kImageTypeRgb16;
                if (hasTrns) {
                    png_set_tRNS_to_alpha(png);
                    imageType = kImageTypeRgba16;
                }
            } else {
                supported = false;
            }
            break;
        case PNG_COLOR_TYPE_PALETTE:
            if (bitDepth <= 8) {
                // Unpacks to one index per byte without scaling the values, unlike the grey
                // expansion above: these are palette indices, and index 3 must stay 3.
                if (pixelDepth == 2 || (hasTrns && pixelDepth < 8)) png_set_packing(png);
            } else {
                supported = false;
            }
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            // Grey is copied to all three colour channels beside the alpha, so the 8-bit case
            // needs no blue-red exchange.
            png_set_gray_to_rgb(png);
            if (bitDepth == 16) {
                png_set_swap(png);
                imageType = kImageTypeRgba16;
            } else if (bitDepth != 8) {
                supported = false;
            }
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            if (bitDepth == 8) {
                png_set_bgr(png);
            } else if (bitDepth == 16) {
                png_set_swap(png);
                imageType = kImageTypeRgba16;
            } else {
                supported = false;
            }
            break;
        default:
            supported = false;
    }
    if (!supported) png_error(png, "unsupported PNG layout");

    double fileGamma = 0;
    // Pixels are adjusted for a display gamma of 2.2 only when the file states its own gamma.
    if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);

    // Transparency and background as the file states them, before the
    // transformations touch the info structure.
    png_bytep trnsAlpha = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColour = nullptr;
    if (hasTrns) png_get_tRNS(png, info, &trnsAlpha, &trnsCount, &trnsColour);
    png_byte alphaCopy[256];
    // Clamped to 0..256 so that the copy fits alphaCopy.
    const int alphaCount = trnsAlpha ? (trnsCount < 0 ? 0 : trnsCount > 256 ? 256 : trnsCount) : 0;
    if (alphaCount) std::memcpy(alphaCopy, trnsAlpha, static_cast<size_t>(alphaCount));
    const bool hasTrnsColour = trnsColour != nullptr;
    const png_uint_16 trnsGrey = trnsColour ? trnsColour->gray : 0;
    png_color_16p background = nullptr;
    const bool hasBackground = png_get_bKGD(png, info, &background) != 0 && background;
    png_color_16 backgroundCopy{};
    if (hasBackground) backgroundCopy = *background;

    png_set_interlace_handling(png);
    // From here on the libpng getters describe the output rows instead of the file. An 8-bit RGB
    // file with a transparent colour now reports 4 channels of 8 bits, so bpp is 32 where
    // pixelDepth was 24.
    png_read_update_info(png, info);
    const int outType = png_get_color_type(png, info);
    const int outDepth = png_get_bit_depth(png, info);
    const int bpp = png_get_channels(png, info) * outDepth;

    switch (outType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
        case PNG_COLOR_TYPE_PALETTE:
            break;
        default:
            png_error(png, "unsupported PNG layout");
    }
    result = VLImage::Allocate(static_cast<int>(width), static_cast<int>(height), bpp, imageType, 0xFF0000,
                               0xFF00, 0xFF);
    VLImage* image = result.Get();
    // The rows libpng writes must fit the rows the image holds.
    if (!image || VLImage::GetBitsPerPixel(image) != bpp ||
        png_get_rowbytes(png, info) > static_cast<png_size_t>(VLImage::GetPitch(image)))
        png_error(png, "no image for this layout");

    const int entries = VLImage::PaletteEntriesFor(bpp);
    if (outType == PNG_COLOR_TYPE_GRAY && entries) {
        VLRgbQuad* pal = VLImage::GetPalette(image);
        for (int i = 0; i < entries; ++i) {
            // Even ramp from black to white: with 16 entries, entry 5 gets 5 * 255 / 15 = 85. The
            // test for entries above keeps the divisor from being -1.
            const uint8_t v = static_cast<uint8_t>(i * 255 / (entries - 1));
            pal[i] = VLRgbQuad{v, v, v, 0};
        }
    }
    png_colorp plte = nullptr;
    int plteCount = 0;
    if (outType == PNG_COLOR_TYPE_PALETTE) {
        png_get_PLTE(png, info, &plte, &plteCount);
        VLRgbQuad* pal = VLImage::GetPalette(image);
        // Limited by both the file's palette and the image's; a shorter file palette leaves the
        // remaining entries as allocated.
        const int n = plte ? (plteCount < entries ? plteCount : entries) : 0;
        for (int i = 0; i < n; ++i) pal[i] = VLRgbQuad{plte[i].blue, plte[i].green, plte[i].red, 0};
    }

    if (hasTrns) {
        if (outType == PNG_COLOR_TYPE_GRAY && hasTrnsColour) {
            // The transparent level in the decoded (8-bit) grey scale.
            const png_uint_16 grey = bitDepth < 8 ? ScaleGreyTo8(trnsGrey, bitDepth) : trnsGrey;
            if (grey <= 255) {
                // PNG names a single transparent grey level, so every entry is opaque except that
                // one. Level 3 of a 4-bit file becomes 3 * 255 / 15 = 51, the same value its
                // pixels were expanded to.
                png_byte table[256];
                std::memset(table, 255, sizeof(table));
                table[grey] = 0;
                VLImage::SetTransparencyTable(image, table, 256);
            } else if (bpp <= 8 && alphaCount) {
                VLImage::SetTransparencyTable(image, alphaCopy, alphaCount);
            }
        } else if (outType == PNG_COLOR_TYPE_PALETTE && alphaCount) {
            VLImage::SetTransparencyTable(image, alphaCopy, alphaCount);
        }
    }

    // The image's background colour has 8-bit channels, so it is taken over only for the bitmap
    // type, not for the 16-bit types.
    if (imageType == kImageTypeBitmap && hasBackground) {
        VLRgbQuad colour{};
        bool known = true;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            // bKGD holds a palette index here: look the colour up.
            if (plte && backgroundCopy.index < plteCount) {
                const png_color& c = plte[backgroundCopy.index];
                colour = VLRgbQuad{c.blue, c.green, c.red, 0};
            } else {
                known = false;
            }
        } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            // The copied level is still on the file's scale, hence the file's bitDepth here and
            // not outDepth.
            const uint8_t v = static_cast<uint8_t>(ScaleGreyTo8(backgroundCopy.gray, bitDepth));
            colour = VLRgbQuad{v, v, v, 0};
        } else {
            colour = VLRgbQuad{static_cast<uint8_t>(backgroundCopy.blue), static_cast<uint8_t>(backgroundCopy.green),
                               static_cast<uint8_t>(backgroundCopy.red), 0};
        }
        if (known) VLImage::SetBackgroundColor(image, &colour);
    }

    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // Without the metre unit, pHYs gives only a pixel aspect ratio, so it is ignored. Values above
    // INT32_MAX are capped because the setters are given an int.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        VLImage::SetDotsPerMeterX(image, resX > INT32_MAX ? INT32_MAX : static_cast<int>(resX));
        VLImage::SetDotsPerMeterY(image, resY > INT32_MAX ? INT32_MAX : static_cast<int>(resY));
    }

    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep iccData = nullptr;
    png_uint_32 iccLength = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &iccData, &iccLength) && iccData && iccLength)
        VLImage::CreateICCProfile(image, iccData, iccLength);

    st->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!st->rows) png_error(png, "out of memory");
    for (png_uint_32 i = 0; i < height; ++i)
        st->rows[i] = VLImage::GetScanLine(image, static_cast<int>(height - 1 - i));
    // Errors that libpng classes as benign become warnings from here on, and OnPngWarning drops
    // them; other errors still discard the image.
    png_set_benign_errors(png, 1);
    png_read_image(png, st->rows);

    if (bpp == 32 && imageType == kImageTypeBitmap)
        VLImage::SetTransparent(image, VLImage::GetColorClass(image) == RgbAlpha);

    std::free(st->rows);
    // png_read_end can still raise an error, and the handler frees st->rows; without this reset
    // the array would be freed twice.
    st->rows = nullptr;
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// Returns 1 once the whole file is written and 0 otherwise. A failure after writing has begun does
// not take back bytes already sent to the stream.
int VL_PNGNode::Save(VLImage* image) {
    VLImageIO* s = m_stream;
    // A memory stream would swallow the data and report success.
    if (!image || !s || !s->Handle() || s->GetKind() == kStreamKindMemory) return 0;
    const int type = VLImage::GetImageType(image);
    const int bpp = VLImage::GetBitsPerPixel(image);
    if (type != kImageTypeBitmap && type != kImageTypeUInt16 && type != kImageTypeRgb16 && type != kImageTypeRgba16)
        return 0;
    // 16-bit bit-field pixels have no PNG row layout.
    if (type == kImageTypeBitmap && bpp == 16) return 0;
    const int colorClass = VLImage::GetColorClass(image);
    if (colorClass == Cmyk) return 0;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    PngSaveState state;
    PngSaveState* const st = &state;
    if (setjmp(png_jmpbuf(png))) {
        // Either buffer may still be null here, which png_free ignores.
        png_free(png, st->palette);
        png_free(png, st->rowBuffer);
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, this, OnPngWrite, OnPngFlush);

    const int width = VLImage::GetWidth(image);
    const int height = VLImage::GetHeight(image);
    const int dpmX = VLImage::GetDotsPerMeterX(image);
    const int dpmY = VLImage::GetDotsPerMeterY(image);
    if (dpmX > 0 && dpmY > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(dpmX), static_cast<png_uint_32>(dpmY), PNG_RESOLUTION_METER);

    png_set_compression_level(png, -1);
    if (bpp > 16) {
        png_set_compression_strategy(png, 1);
        // Above 16 bits per pixel libpng may pick among no filter, Sub and Paeth for a row.
        png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_PAETH);
    } else {
        png_set_compression_strategy(png, 0);
    }

    // Bits per channel: a 4-bit bitmap keeps 4, 24-bit and 32-bit bitmaps give 8, and the other
    // accepted types give 16.
    const int bitDepth = type == kImageTypeBitmap ? (bpp < 9 ? bpp : 8) : 16;
    // A grey image with a transparency table is written as a palette image, because PNG allows one
    // transparent level for grey but an alpha for each palette entry.
    const bool useTable = type == kImageTypeBitmap && VLImage::IsTransparent(image) &&
                          VLImage::GetTransparencyCount(image) > 0;

    enum { kGrey, kPalette, kRgb, kRgba } layout = kGrey;
    switch (colorClass) {
        case MinIsWhite: layout = useTable ? kPalette : kGrey; break;
        case MinIsBlack: layout = useTable ? kPalette : kGrey; break;
        case Palette: layout = kPalette; break;
        case Rgb: layout = kRgb; break;
        default: layout = kRgba; break;
    }
    // Palettes exist only for packed and 8-bit pixels.
    if (layout == kPalette && bitDepth > 8) png_error(png, "no palette");
    const VLRgbQuad* imagePalette = VLImage::GetPalette(image);
    int paletteEntries = 0;

    switch (layout) {
        case kGrey:
            // PNG grey takes 0 as black, so the samples of an image whose 0 is white are inverted
            // on the way out.
            if (colorClass == MinIsWhite) png_set_invert_mono(png);
            png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            break;
        case kPalette: {
            png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            // Bit depth is at most 8 here because of the check above, so this is at most 256. The
            // loop reads that many entries from the image's palette.
            paletteEntries = 1 << bitDepth;
            st->palette = static_cast<png_colorp>(png_malloc(png, sizeof(png_color) * paletteEntries));
            for (int i = 0; i < paletteEntries; ++i) {
                st->palette[i].red = imagePalette[i].red;
                st->palette[i].green = imagePalette[i].green;
                st->palette[i].blue = imagePalette[i].blue;
            }
            png_set_PLTE(png, info, st->palette, paletteEntries);
            break;
        }
        case kRgb:
        case kRgba:
            png_set_IHDR(png, info, width, height, bitDepth, layout == kRgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (type == kImageTypeBitmap) png_set_bgr(png);
            break;
    }

    const VLICCProfile* icc = VLImage::GetICCProfile(image);
    if (icc && icc->data && icc->size)
        png_set_iCCP(png, info, "Embedded Profile", 0, icc->data, icc->size);

    if (useTable && layout == kPalette) {
        int count = VLImage::GetTransparencyCount(image);
        // PNG does not allow more alpha values than palette entries.
        if (count > paletteEntries) count = paletteEntries;
        png_set_tRNS(png, info, VLImage::GetTransparencyTable(image), count, nullptr);
    }

    VLRgbQuad colour;
    if (VLImage::GetBackgroundColor(image, &colour)) {
        png_color_16 bkgd{};
        bool known = true;
        if (layout == kPalette) {
            // The chunk names a palette entry: find the one of that colour.
            known = false;
            for (int i = 0; i < paletteEntries && !known; ++i) {
                const VLRgbQuad& q = imagePalette[i];
                if (q.red == colour.red && q.green == colour.green && q.blue == colour.blue) {
                    bkgd.index = static_cast<png_byte>(i);
                    known = true;
                }
            }
        } else if (layout == kGrey) {
            const int maxLevel = (1 << bitDepth) - 1;
            // Rounds the 8-bit level to the target depth, reading blue as the grey value. At 4
            // bits, 85 gives (85 * 15 + 127) / 255 = 5, which Load turns back into 85.
            bkgd.gray = static_cast<png_uint_16>((colour.blue * maxLevel + 127) / 255);
        } else {
            // 257 spreads 8 bits over the full 16-bit range: 255 * 257 = 65535.
            const int scale = bitDepth == 16 ? 257 : 1;
            bkgd.red = static_cast<png_uint_16>(colour.red * scale);
            bkgd.green = static_cast<png_uint_16>(colour.green * scale);
            bkgd.blue = static_cast<png_uint_16>(colour.blue * scale);
        }
        // A background colour that matches no palette entry is left out, since the chunk could not
        // express it.
        if (known) png_set_bKGD(png, info, &bkgd);
    }

    png_write_info(png, info);
    // Must follow png_write_info: png_set_swap takes effect only if the write struct already knows
    // its depth is 16, and writing the header records that.
    if (bitDepth == 16) png_set_swap(png);

    // A 32-bit bitmap whose colour class is Rgb is declared as three channels above, so each row
    // is squeezed from four bytes per pixel to three before libpng reads it. The image itself is
    // not changed.
    const bool dropAlpha = type == kImageTypeBitmap && bpp == 32 && layout == kRgb;
    if (dropAlpha) st->rowBuffer = static_cast<png_bytep>(png_malloc(png, static_cast<png_alloc_size_t>(width) * 3));
    for (int y = height - 1; y >= 0; --y) {
        png_bytep row = VLImage::GetScanLine(image, y);
        if (dropAlpha) {
            ConvertRow32To24(st->rowBuffer, row, width);
            row = st->rowBuffer;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_free(png, st->palette);
    st->palette = nullptr;
    png_free(png, st->rowBuffer);
    st->rowBuffer = nullptr;
    png_destroy_write_struct(&png, &info);
    return 1;
}

}  // namespace velorin
