// JPEG reader over libjpeg (6.2 API): grey, colour and CMYK/YCCK files, with
// the EXIF orientation left to the reader.
#include "imaging/JpegCodec.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "core/VLLogger.h"
#include "imaging/ImageLimits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velorin {

namespace {

const int kMarkerApp1 = JPEG_APP0 + 1;

const int kLogLevelJpegError = 2;
const int kLogLevelJpegWarning = 5;

// Error manager that turns libjpeg's fatal errors into a long jump back to
// Load. libjpeg only warns when the coded pixels end early (the file is cut,
// or a marker comes before the scan is complete) or are corrupt, and then
// fills the rest of the picture with grey; such a file is refused like a
// fatal error. The end of the file alone is harmless: the decoder reads
// ahead, so a file that lacks no more than its end marker still loads.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg's messages go to the engine log instead of stderr.
void LogJpegMessage(j_common_ptr cinfo, int level) {
    if (!IsLogEnabled(level, VLLogger::kModeLogLines)) return;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    VLLogger::GetInstance().Log(level, "libjpeg: %s", text);
}

void JpegOutputMessage(j_common_ptr cinfo) { LogJpegMessage(cinfo, kLogLevelJpegWarning); }

void JpegErrorExit(j_common_ptr cinfo) {
    LogJpegMessage(cinfo, kLogLevelJpegError);
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

bool IsMissingOrCorruptData(int code) {
    return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
           code == JWRN_MUST_RESYNC;
}

void JpegEmitMessage(j_common_ptr cinfo, int msgLevel) {
    if (msgLevel >= 0) return;  // trace messages
    if (IsMissingOrCorruptData(cinfo->err->msg_code)) JpegErrorExit(cinfo);
    LogJpegMessage(cinfo, kLogLevelJpegWarning);
    ++cinfo->err->num_warnings;
}

inline uint16_t ReadU16(const uint8_t* p, bool littleEndian) {
    return littleEndian ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                        : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadU32(const uint8_t* p, bool littleEndian) {
    return littleEndian ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                           (uint32_t(p[3]) << 24))
                        : ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                           (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

int DensityToDotsPerMeter(int unit, unsigned density, int current) {
    if (unit == 2) return static_cast<int>(density) * 100;
    if (unit == 1) return static_cast<int>(density / 0.0254 + 0.5);
    return current;
}

const int kMaxRowBatch = 4;
const long kMaxLibraryMemory = 1L << 30;
const size_t kScratchPad = 64;
const size_t kHugePageMinBytes = size_t(4) << 20;

uint8_t* AlignUp(uint8_t* p, size_t alignment) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~(alignment - 1));
}

// Large pictures are faulted in as huge pages: with 4 KB pages the first
// touch of a 12-megapixel image costs more than decoding it.
void AdviseHugePages(VLImage* image) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t bytes = size_t(VLImage::GetPitch(image)) * size_t(VLImage::GetHeight(image));
    if (bytes < kHugePageMinBytes) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(VLImage::GetBits(image));
    const uintptr_t page = 4096;
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t last = (begin + bytes) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)image;
#endif
}

// Blue, green, red, x to blue, green, red, 0. The destination is written
// with streaming stores: the image is far larger than the cache.
void CopyBgrxClearingFourth(uint8_t* destination, const uint8_t* source, int width) {
    int x = 0;
#if defined(__SSE2__)
    for (; x < width && (reinterpret_cast<uintptr_t>(destination + x * 4) & 15) != 0; ++x) {
        std::memcpy(destination + x * 4, source + x * 4, 3);
        destination[x * 4 + 3] = 0;
    }
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x * 4));
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + x * 4), _mm_and_si128(pixels, mask));
    }
#endif
    for (; x < width; ++x) {
        std::memcpy(destination + x * 4, source + x * 4, 3);
        destination[x * 4 + 3] = 0;
    }
}

// Three samples taken as red, green, blue (colour spaces libjpeg does not
// convert) to blue, green, red, 0.
void CopyRgbToBgr0(uint8_t* destination, const uint8_t* source, int width) {
    for (int x = 0; x < width; ++x, source += 3, destination += 4) {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
        destination[3] = 0;
    }
}

// Adobe CMYK as libjpeg delivers it (inverted samples): one channel from
// its ink and the black sample.
inline uint8_t InkToChannel(unsigned x, unsigned k) {
    int v = 255 - static_cast<int>((255 - x) * k / 255) - static_cast<int>(255 - k);
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Each pixel's four samples are read before the pixel is written.
void CmykToBgr0InPlace(uint8_t* line, int width) {
    for (int x = 0; x < width; ++x, line += 4) {
        const unsigned c = line[0], m = line[1], y = line[2], k = line[3];
        line[0] = InkToChannel(y, k);
        line[1] = InkToChannel(m, k);
        line[2] = InkToChannel(c, k);
        line[3] = 0;
    }
}

}  // namespace

int ReadExifOrientation(jpeg_decompress_struct* decompressor) {
    if (!decompressor) return -1;
    jpeg_saved_marker_ptr marker = decompressor->marker_list;
    while (marker && marker->marker != kMarkerApp1) marker = marker->next;
    if (!marker || !marker->data) return -1;

    // Every offset below is checked against the segment before it is read.
    const uint8_t* segment = marker->data;
    const size_t length = marker->data_length;
    static const uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (length < sizeof(kExifId) || std::memcmp(segment, kExifId, sizeof(kExifId)) != 0) return -1;

    const uint8_t* tiff = segment + sizeof(kExifId);
    const size_t tiffLength = length - sizeof(kExifId);
    if (tiffLength < 8) return -1;
    bool littleEndian;
    if (tiff[0] == 0x49 && tiff[1] == 0x49 && tiff[2] == 0x2A && tiff[3] == 0x00) {
        littleEndian = true;
    } else if (tiff[0] == 0x4D && tiff[1] == 0x4D && tiff[2] == 0x00 && tiff[3] == 0x2A) {
        littleEndian = false;
    } else {
        return -1;
    }

    const uint32_t directory = ReadU32(tiff + 4, littleEndian);
    if (directory > tiffLength || tiffLength - directory < 2) return -1;
    const uint16_t count = ReadU16(tiff + directory, littleEndian);
    if (count == 0) return -1;

    size_t entry = size_t(directory) + 2;
    for (uint16_t i = 0; i < count; ++i, entry += 12) {
        if (entry > tiffLength || tiffLength - entry < 12) break;
        if (ReadU16(tiff + entry, littleEndian) == 0x0112) return ReadU16(tiff + entry + 8, littleEndian);
    }
    return -1;
}

VL_JPEGNode::~VL_JPEGNode() {}

int VL_JPEGNode::Save(VLImage*) { return 0; }

VLRef<VLImage> VL_JPEGNode::Load() {
    VLRef<VLImage> image;
    Decode(image);
    return image;
}

void VL_JPEGNode::Decode(VLRef<VLImage>& result) {
    if (!m_stream || !m_stream->Handle()) return;
    m_stream->Seek(0, 0);

    // Everything the error path frees lives in this frame's memory, not in
    // registers, so the long jump sees the current values.
    struct LoadState {
        jpeg_decompress_struct cinfo;
        JpegErrorManager err;
        VLImage* image;
        uint8_t* rowBuffer;
        int sourceKind;
        void* source;
        int64_t sourceSize;
    };
    LoadState state;
    std::memset(&state, 0, sizeof(state));
    LoadState* volatile s = &state;
    s->sourceKind = m_stream->GetKind();
    s->source = m_stream->Handle();
    s->sourceSize = m_stream->Size();

    s->cinfo.err = jpeg_std_error(&s->err.base);
    s->err.base.error_exit = JpegErrorExit;
    s->err.base.emit_message = JpegEmitMessage;
    s->err.base.output_message = JpegOutputMessage;

    if (setjmp(s->err.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        delete[] s->rowBuffer;
        result.Reset();
        return;
    }

    jpeg_create_decompress(&s->cinfo);
    if (s->sourceKind == kStreamKindMemory && s->sourceSize > 0) {
        jpeg_mem_src(&s->cinfo, static_cast<const unsigned char*>(s->source),
                     static_cast<unsigned long>(s->sourceSize));
    } else if (s->sourceKind == kStreamKindFile) {
        jpeg_stdio_src(&s->cinfo, static_cast<FILE*>(s->source));
    } else {
        jpeg_destroy_decompress(&s->cinfo);
        return;
    }

    // A few header bytes can claim a picture of gigabytes; multi-scan files
    // keep all coefficients in memory, so libjpeg's own memory is bounded.
    s->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_save_markers(&s->cinfo, kMarkerApp1, 0xFFFF);
    jpeg_read_header(&s->cinfo, TRUE);
    if (ExceedsImagePixelLimit(s->cinfo.image_width, s->cinfo.image_height)) {
        jpeg_destroy_decompress(&s->cinfo);
        return;
    }
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = 1;
    jpeg_calc_output_dimensions(&s->cinfo);

    const int components = s->cinfo.output_components;
    const bool inks = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    if (components != 1 && components != 3 && !(components == 4 && inks)) {
        jpeg_destroy_decompress(&s->cinfo);
        return;
    }
    // Colour comes out of libjpeg-turbo already in the image's byte order;
    // only the fourth byte has to be cleared on the way into the image.
    const bool bgrx = components == 3 && s->cinfo.out_color_space == JCS_RGB;
    if (bgrx) {
        s->cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_calc_output_dimensions(&s->cinfo);
    }
    const int batch = s->cinfo.rec_outbuf_height < 1
                          ? 1
                          : (s->cinfo.rec_outbuf_height > kMaxRowBatch ? kMaxRowBatch : s->cinfo.rec_outbuf_height);

    // Started before the image exists: a multi-scan file whose coefficients
    // would not fit fails here without a giant allocation first.
    jpeg_start_decompress(&s->cinfo);
    const int width = static_cast<int>(s->cinfo.output_width);
    const int height = static_cast<int>(s->cinfo.output_height);
    result = VLImage::Allocate(width, height, components == 1 ? 8 : 32, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF);
    s->image = result.Get();
    if (!s->image) {
        jpeg_destroy_decompress(&s->cinfo);
        return;
    }
    AdviseHugePages(s->image);
    // Grey and CMYK rows are decoded in place; colour rows pass through a
    // small scratch block that stays in cache.
    const size_t scratchStride = size_t(width) * (bgrx ? 4 : 3) + kScratchPad;
    if (components == 3) {
        s->rowBuffer = new (std::nothrow) uint8_t[scratchStride * size_t(batch) + 64];
        if (!s->rowBuffer) {
            jpeg_destroy_decompress(&s->cinfo);
            result.Reset();
            return;
        }
    }

    VLImage::SetOrientation(s->image, ReadExifOrientation(&s->cinfo));

    // libjpeg-turbo writes aligned rows with non-temporal stores, which
    // would push the scratch rows out of cache; an odd offset keeps them in.
    uint8_t* scratch = s->rowBuffer ? AlignUp(s->rowBuffer, 64) + 4 : nullptr;
    JSAMPROW rows[kMaxRowBatch];
    for (int i = 0; i < height;) {
        const int want = batch < height - i ? batch : height - i;
        for (int k = 0; k < want; ++k)
            rows[k] = scratch ? scratch + scratchStride * size_t(k) : VLImage::GetScanLine(s->image, height - 1 - i - k);
        const int got = static_cast<int>(jpeg_read_scanlines(&s->cinfo, rows, JDIMENSION(want)));
        if (got <= 0) {
            jpeg_destroy_decompress(&s->cinfo);
            delete[] s->rowBuffer;
            result.Reset();
            return;
        }
        for (int k = 0; k < got; ++k) {
            uint8_t* line = VLImage::GetScanLine(s->image, height - 1 - i - k);
            if (bgrx) {
                CopyBgrxClearingFourth(line, rows[k], width);
            } else if (components == 3) {
                CopyRgbToBgr0(line, rows[k], width);
            } else if (components == 4) {
                CmykToBgr0InPlace(line, width);
            }
        }
        i += got;
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif

    VLImage::SetDotsPerMeterX(s->image, DensityToDotsPerMeter(s->cinfo.density_unit, s->cinfo.X_density,
                                                              VLImage::GetDotsPerMeterX(s->image)));
    VLImage::SetDotsPerMeterY(s->image, DensityToDotsPerMeter(s->cinfo.density_unit, s->cinfo.Y_density,
                                                              VLImage::GetDotsPerMeterY(s->image)));

    jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
    delete[] s->rowBuffer;
}

}  // namespace velorin
