// TIFF reader over libtiff: every page of a file, single-sample pages strip
// by strip, pages of two or more samples through libtiff's RGBA reader.
#include "imaging/TiffCodec.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <tiffio.h>

#include "core/VLLogger.h"
#include "imaging/ImageLimits.h"

namespace velorin {

namespace {

// Largest single allocation for one file, by libtiff and by the RGBA raster.
const tmsize_t kTiffMaxSingleAlloc = tmsize_t(1) << 30;
// Bounds the walk along the chain of directories, however long the file makes it.
const int kTiffMaxPages = 32767;
const int kLogLevelTiffError = 2;
const int kLogLevelTiffWarning = 5;

// Gathers pieces until the request is met or the stream runs short. An error after some bytes have
// arrived returns those bytes; one at the very start returns -1.
tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    VLImageIO* stream = static_cast<VLImageIO*>(handle);
    if (size < 0) return -1;
    tmsize_t total = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The stream counts in 32 bits; larger requests go in pieces.
    while (total < size) {
        const tmsize_t chunk = size - total > 0x40000000 ? 0x40000000 : size - total;
        const int got = stream->Read(out + total, 1, static_cast<uint32_t>(chunk));
        if (got < 0) return total ? total : -1;
        total += got;
        if (got < chunk) break;
    }
    return total;
}

// libtiff refuses to open a file when a client callback is missing, so this one is supplied
// although files are opened for reading. Sizes beyond 31 bits are refused, since the count has to
// come back from the stream as an int.
tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
    VLImageIO* stream = static_cast<VLImageIO*>(handle);
    if (size < 0 || size > 0x7FFFFFFF) return -1;
    return stream->Write(buffer, 1, static_cast<uint32_t>(size));
}

// libtiff expects the resulting position, so a successful seek is followed by a query for it. The
// offset arrives unsigned; the cast to a signed type restores backward offsets.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    VLImageIO* stream = static_cast<VLImageIO*>(handle);
    if (stream->Seek(static_cast<int64_t>(offset), whence) < 0) return static_cast<toff_t>(-1);
    const int64_t position = stream->Tell();
    return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}

int TiffClose(thandle_t) { return 0; }  // the stream's owner closes the file

toff_t TiffSize(thandle_t handle) {
    const int64_t size = static_cast<VLImageIO*>(handle)->Size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

// Returning 0 says that no memory mapping is available, so libtiff falls back on the read and seek
// callbacks.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages go to the engine log instead of stderr.
int TiffLogMessage(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    // The level was packed into the user-data pointer when the file was opened, which lets one
    // handler serve both errors and warnings.
    const int level = static_cast<int>(reinterpret_cast<intptr_t>(userData));
    if (IsLogEnabled(level, VLLogger::kModeLogLines)) {
        char text[1024];
        // Longer messages are cut to 1023 characters and a terminator.
        vsnprintf(text, sizeof(text), format, args);
        VLLogger::GetInstance().Log(level, "libtiff %s: %s", module ? module : "", text);
    }
    // A non-zero result tells libtiff the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

// Opens a new libtiff handle on the stream, positioned at the first page. The caller must pass it
// to TIFFClose, which leaves the stream itself open.
TIFF* OpenTiff(VLImageIO* stream) {
    if (!stream || !stream->Handle()) return nullptr;
    // The stream is opened again for each page count or page load, so it is rewound from wherever
    // the last use left it.
    if (stream->Seek(0, 0) < 0) return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffLogMessage,
                                       reinterpret_cast<void*>(intptr_t(kLogLevelTiffError)));
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffLogMessage,
                                         reinterpret_cast<void*>(intptr_t(kLogLevelTiffWarning)));
    TIFF* tiff = TIFFClientOpenExt("TIFFIMAGE", "rb", static_cast<thandle_t>(stream), TiffRead, TiffWrite,
                                   TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap, options);
    // libtiff copies what it needs from the options, so they can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

// Rounds to whole dots per metre: 300 per inch gives 300 / 0.0254 = 11811, and 118 per centimetre
// gives 11800. Any unit other than centimetres is taken as inches.
bool ToDotsPerMeter(float resolution, int unit, int* out) {
    const double value = unit == RESUNIT_CENTIMETER ? std::floor(double(resolution) * 100 + 0.5)
                                                    : std::floor(double(resolution) / 0.0254 + 0.5);
    // Written as a negated range test so that NaN is rejected too, before the cast to int.
    if (!(value >= 0 && value <= 2147483647.0)) return false;
    *out = static_cast<int>(value);
    return true;
}

void ReadResolution(TIFF* tiff, VLImage* image) {
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // libtiff keeps both resolutions under one presence flag and reports a
    // missing one as 0, so only a positive value counts as present.
    float x = 0, y = 0;
    const bool hasX = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 && x > 0;
    const bool hasY = TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1 && y > 0;
    if (!hasX && !hasY) return;
    // A page with one resolution is taken to have square pixels.
    if (!hasX) x = y;
    if (!hasY) y = x;
    int dpm;
    // Each axis is set on its own, so an out-of-range value leaves just that axis as it was.
    if (ToDotsPerMeter(x, unit, &dpm)) VLImage::SetDotsPerMeterX(image, dpm);
    if (ToDotsPerMeter(y, unit, &dpm)) VLImage::SetDotsPerMeterY(image, dpm);
}

// Depths that the bitmap stores as they are; any other single-sample depth
// is unpacked to one byte per pixel.
bool IsStoredAsIs(int bitsPerSample) {
    return bitsPerSample == 1 || bitsPerSample == 4 || bitsPerSample == 8 || bitsPerSample == 16 ||
           bitsPerSample == 32;
}

// One row of packed big-endian samples to bytes: the sample itself up to 8
// bits (a palette index or grey level), its top 8 bits above. The source
// must be readable 8 bytes past the row.
void UnpackRow(const uint8_t* source, uint8_t* destination, int width, int bitsPerSample) {
    // Rows are unpacked through a 64-bit window that starts at the byte holding the sample's first
    // bit. With 12 bits, sample 1 starts at bit 12: the window begins at byte 1, is shifted left
    // by 4 and then right by 52, and the low 4 bits of the sample are dropped.
    const int dropBits = bitsPerSample > 8 ? bitsPerSample - 8 : 0;
    uint64_t bit = 0;
    for (int x = 0; x < width; ++x, bit += unsigned(bitsPerSample)) {
        const uint8_t* p = source + (bit >> 3);
        uint64_t window = 0;
        for (int i = 0; i < 8; ++i) window = (window << 8) | p[i];
        // The left shift pushes out the bits of the previous sample, the right shift those of the
        // following ones. At most 7 leading bits plus the sample are needed, well within the
        // window.
        const uint64_t sample = (window << (bit & 7)) >> (64 - bitsPerSample);
        destination[x] = static_cast<uint8_t>(sample >> dropBits);
    }
}

// Single-sample pages, strip by strip into one reusable buffer.
bool ReadStrips(TIFF* tiff, VLImage* image, int width, int height, int bitsPerSample, bool invert16) {
    uint32_t rowsPerStrip = 0;
    if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1 || rowsPerStrip == 0 ||
        rowsPerStrip > uint32_t(height)) {
        rowsPerStrip = uint32_t(height);
        // The value is written back so that TIFFComputeStrip divides by the same strip height as
        // the loop below, which then treats the page as one strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    }
    // Rows are padded to whole bytes: 5 samples of 12 bits are 60 bits and take 8 bytes.
    const size_t lineBytes = (size_t(bitsPerSample) * size_t(width) + 7) / 8;
    const size_t pitch = size_t(VLImage::GetPitch(image));
    const bool unpack = !IsStoredAsIs(bitsPerSample);
    // The shorter of the two row lengths, so the copy neither overruns the bitmap line nor reads
    // into the following source row.
    const size_t copyLength = unpack ? 0 : (pitch < lineBytes ? pitch : lineBytes);
    const size_t stripBytes = size_t(rowsPerStrip) * lineBytes;
    if (stripBytes > size_t(kTiffMaxSingleAlloc)) return false;
    // Padding lets the unpacker read whole 8-byte windows at the row end.
    std::vector<uint8_t> strip;
    try {
        strip.resize(stripBytes + 8);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* buffer = strip.data();

    bool ok = true;
    for (uint32_t r = 0; r < uint32_t(height); r += rowsPerStrip) {
        // The last strip may be shorter: 100 rows in strips of 32 leave 4.
        const uint32_t rows = rowsPerStrip < uint32_t(height) - r ? rowsPerStrip : uint32_t(height) - r;
        // Cleared for each strip, so a strip that decodes to fewer bytes shows zeros there and not
        // pixels of the previous strip.
        std::memset(buffer, 0, stripBytes + 8);
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, r, 0), buffer, tmsize_t(rows * lineBytes)) ==
            static_cast<tmsize_t>(-1)) {
            // One unreadable strip fails the whole page; the caller then drops the partly filled
            // image.
            ok = false;
            break;
        }
        for (uint32_t k = 0; k < rows; ++k) {
            const uint8_t* source = buffer + k * lineBytes;
            // The bitmap's scan lines run the other way from the file's rows: file row 0 goes to
            // scan line height - 1.
            uint8_t* line = VLImage::GetScanLine(image, height - 1 - int(r + k));
            if (unpack) {
                UnpackRow(source, line, width, bitsPerSample);
            } else if (invert16) {
                const uint16_t* samples = reinterpret_cast<const uint16_t*>(source);
                uint16_t* out = reinterpret_cast<uint16_t*>(line);
                // Min-is-white samples are turned over so that the image holds min-is-black greys:
                // 0 becomes 65535.
                for (int x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(0xFFFF - samples[x]);
            } else {
                std::memcpy(line, source, copyLength);
            }
        }
    }
    return ok;
}

// Pages of two to four samples through libtiff's RGBA reader. The raster is
// asked for in the file's own orientation, so it holds the rows as stored
// and the orientation is applied once, below, as for the strip path.
bool ReadRgba(TIFF* tiff, VLImage* image, int width, int height, int orientation) {
    // The caller has already held the pixel count to a quarter of the allocation limit, so the
    // raster's byte size stays within that limit.
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint32_t> rgba;
    try {
        rgba.resize(pixels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t* raster = rgba.data();
    // The final 0 asks libtiff to carry on after a decoding error instead of stopping at the first
    // one.
    if (!TIFFReadRGBAImageOriented(tiff, uint32_t(width), uint32_t(height), raster, orientation, 0)) return false;
    for (int i = 0; i < height; ++i) {
        const uint32_t* source = raster + size_t(i) * size_t(width);
        uint8_t* line = VLImage::GetScanLine(image, height - 1 - i);
        for (int j = 0; j < width; ++j, line += 4) {
            const uint32_t abgr = source[j];
            // libtiff packs red into the lowest bits of each value. The macros extract each
            // channel by shifting, and the bytes go out in blue, green, red, alpha order.
            line[0] = static_cast<uint8_t>(TIFFGetB(abgr));
            line[1] = static_cast<uint8_t>(TIFFGetG(abgr));
            line[2] = static_cast<uint8_t>(TIFFGetR(abgr));
            line[3] = static_cast<uint8_t>(TIFFGetA(abgr));
        }
    }
    return true;
}

// Palette of an 8-bit-or-less page: its ColorMap, or a grey ramp by its
// photometric interpretation.
void SetPalette(TIFF* tiff, VLImage* image, int bitsPerSample) {
    // Samples above 8 bits were reduced to their top 8, so they index a full palette of 256
    // entries.
    const int paletteBits = bitsPerSample > 8 ? 8 : bitsPerSample;
    const int entries = 1 << paletteBits;
    VLRgbQuad* palette = VLImage::GetPalette(image);
    if (!palette) return;

    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // A ColorMap is indexed by the full sample value, so it is used just for depths where the
    // stored pixel is still that value.
    if (bitsPerSample <= 8 && TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 && red &&
        green && blue) {
        for (int i = 0; i < entries; ++i) {
            // ColorMap entries are 16 bits wide; the high byte is the 8-bit colour.
            palette[i].blue = static_cast<uint8_t>(blue[i] >> 8);
            palette[i].green = static_cast<uint8_t>(green[i] >> 8);
            palette[i].red = static_cast<uint8_t>(red[i] >> 8);
        }
        return;
    }

    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    uint16_t photometric = 0;
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        // Without a photometric tag, fax-compressed pages are read as black on white, where 0 is
        // white, and others with 0 as black.
        const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                         compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
        photometric = fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    }
    // Other interpretations without a ColorMap keep the palette the image already has.
    if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) return;
    // One bit gives a step of 255, two bits 85, four bits 17 and eight bits 1, so these ramps end
    // exactly at 255.
    const int step = 255 / (entries - 1);
    for (int i = 0; i < entries; ++i) {
        const int grey = photometric == PHOTOMETRIC_MINISBLACK ? i * step : 255 - i * step;
        palette[i].blue = palette[i].green = palette[i].red = static_cast<uint8_t>(grey);
    }
}

// A missing tag counts as min-is-black.
bool IsMinIsWhite(TIFF* tiff) {
    uint16_t photometric = 0;
    return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 && photometric == PHOTOMETRIC_MINISWHITE;
}

// Rows to turn over and to mirror for each orientation, and what is left
// for the reader: only the turns by a quarter remain (6 or 8).
struct OrientationStep {
    bool flipVertical;
    bool mirror;
    int remaining;
};
// Indexed by the TIFF orientation 1 to 8, with entry 0 as a filler. Orientation 3, a half turn,
// becomes both flips with 1 remaining; orientation 5, a transposition, becomes a mirror with the
// quarter turn 8 remaining.
const OrientationStep kOrientationSteps[9] = {
    {false, false, 0}, {false, false, 1}, {false, true, 1}, {true, true, 1}, {true, false, 1},
    {false, true, 8},  {false, false, 6}, {false, true, 6}, {false, false, 8},
};

// Decodes the directory the handle stands on, without moving to another. The tags are checked
// before anything is allocated; then pixels, resolution, palette and orientation are filled in
// that order. A failed step returns null and the reference held here releases the image.
VLRef<VLImage> DecodeDirectory(TIFF* tiff) {
    uint16_t bitsPerSample = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Two samples are sent down the RGBA path by counting them as three, so the depth limit below
    // also sees three: 8 bits pass as 24, 16 bits fail as 48.
    if (samples == 2) samples = 3;
    if (bitsPerSample == 0 || int(samples) * int(bitsPerSample) > 32) return nullptr;
    int bitsPerPixel;
    if (samples == 3 || samples == 4) {
        bitsPerPixel = 32;
    } else if (samples == 1) {
        bitsPerPixel = IsStoredAsIs(bitsPerSample) ? bitsPerSample : 8;
    } else {
        return nullptr;
    }

    uint32_t width32 = 0, height32 = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width32);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height32);
    // Both sides must fit a positive int, since the code below works with signed widths and
    // heights.
    if (width32 == 0 || height32 == 0 || width32 > 0x7FFFFFFF || height32 > 0x7FFFFFFF) return nullptr;
    if (ExceedsImagePixelLimit(width32, height32)) return nullptr;
    const int width = int(width32), height = int(height32);
    // The RGBA raster is one allocation of 4 bytes per pixel.
    if (samples != 1 && uint64_t(width32) * height32 > uint64_t(kTiffMaxSingleAlloc) / 4) return nullptr;

    uint16_t orientation = 0;
    // Read without the library default, so a page lacking the tag can be told apart from one that
    // states orientation 1.
    const bool hasOrientation = TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) == 1;
    const bool knownOrientation = hasOrientation && orientation >= 1 && orientation <= 8;

    // A 16-bit grey page stays grey: 16-bit samples, min-is-black.
    const bool grey16 = samples == 1 && bitsPerSample == 16;
    VLRef<VLImage> held = grey16 ? VLImage::Allocate(width, height, 16, kImageTypeUInt16, 0, 0, 0)
                                 : VLImage::Allocate(width, height, bitsPerPixel, kImageTypeBitmap, 0xFF0000,
                                                     0xFF00, 0xFF);
    VLImage* image = held.Get();
    if (!image) return nullptr;

    const bool ok = samples == 1
                        ? ReadStrips(tiff, image, width, height, bitsPerSample, grey16 && IsMinIsWhite(tiff))
                        : ReadRgba(tiff, image, width, height, knownOrientation ? orientation : ORIENTATION_TOPLEFT);
    if (!ok) return nullptr;

    ReadResolution(tiff, image);
    // Pages of 16 and 32 bits hold their values directly and take no palette.
    if (samples == 1 && bitsPerSample <= 15) SetPalette(tiff, image, bitsPerSample);

    if (!hasOrientation) return held;
    if (knownOrientation) {
        const OrientationStep& step = kOrientationSteps[orientation];
        // The flips change the pixels in place, so afterwards the image may carry just the turn
        // that is still to be made.
        if (step.flipVertical) FlipVertical(image, image);
        if (step.mirror) FlipHorizontal(image, image);
        VLImage::SetOrientation(image, step.remaining);
    } else {
        // A value outside 1..8 has no known meaning here, so it is passed on unchanged and the
        // pixels stay as stored.
        VLImage::SetOrientation(image, orientation);
    }
    return held;
}

}  // namespace

// A caller may abandon the page walk halfway; the handle it left open is closed here.
VL_TiffNode::~VL_TiffNode() { CloseTiffPages(); }

VLRef<VLImage> VL_TiffNode::Load() { return m_stream ? LoadPage(0) : nullptr; }

int VL_TiffNode::Save(VLImage*) { return 0; }

int VL_TiffNode::GetPageCount() {
    TIFF* tiff = OpenTiff(m_stream);
    if (!tiff) return 0;
    // Opening has already read the first directory, so the count starts at one.
    int count = 1;
    while (count < kTiffMaxPages && TIFFReadDirectory(tiff)) ++count;
    TIFFClose(tiff);
    return count;
}

// Walks the directories from the first on a handle of its own, so reaching page n takes n steps. A
// page number past the end or below zero yields null.
VLRef<VLImage> VL_TiffNode::LoadPage(int page) {
    TIFF* tiff = OpenTiff(m_stream);
    if (!tiff) return nullptr;
    VLRef<VLImage> image;
    for (int index = 0; index < kTiffMaxPages; ++index) {
        if (index == page) {
            image = DecodeDirectory(tiff);
            break;
        }
        if (!TIFFReadDirectory(tiff)) break;
    }
    TIFFClose(tiff);
    return image;
}

// Starts a walk over the pages that keeps one handle open, sparing the repeated search of
// LoadPage. The first page is current straight away, so LoadCurrentTiffPage comes before the first
// NextTiffPage. An earlier walk is closed first.
int VL_TiffNode::OpenTiffPages() {
    CloseTiffPages();
    m_tiff = OpenTiff(m_stream);
    return m_tiff ? 1 : 0;
}

// Returns 0 after the last page and also when no walk is open.
int VL_TiffNode::NextTiffPage() { return m_tiff ? TIFFReadDirectory(m_tiff) : 0; }

VLRef<VLImage> VL_TiffNode::LoadCurrentTiffPage() { return m_tiff ? DecodeDirectory(m_tiff) : nullptr; }

void VL_TiffNode::CloseTiffPages() {
    if (m_tiff) TIFFClose(m_tiff);
    // Cleared so that a second close, such as the one in the destructor, does nothing.
    m_tiff = nullptr;
}

}  // namespace velorin
