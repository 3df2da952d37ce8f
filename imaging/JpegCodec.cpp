// JPEG reader over libjpeg (6.2 API): grey, colour and CMYK/YCCK files, with
// the EXIF orientation left to the reader.
#include "imaging/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace velorin {

namespace {

const int kMarkerApp1 = JPEG_APP0 + 1;

// Error manager that turns libjpeg's fatal errors into a long jump back to
// Load. The end of the file is only a warning to libjpeg: it pads the scan
// and goes on. When the entropy decoder then runs short of data the file
// was cut inside the image and is refused like a fatal error; a file that
// lacks no more than its end marker still loads.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    void (*defaultEmit)(j_common_ptr, int);
    bool sawEndOfFile;
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    longjmp(err->jump, 1);
}

void JpegEmitMessage(j_common_ptr cinfo, int msgLevel) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (msgLevel < 0) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) err->sawEndOfFile = true;
        if (cinfo->err->msg_code == JWRN_HIT_MARKER && err->sawEndOfFile) {
            (*cinfo->err->output_message)(cinfo);
            longjmp(err->jump, 1);
        }
    }
    err->defaultEmit(cinfo, msgLevel);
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

// Adobe CMYK as libjpeg delivers it (inverted samples): one channel from
// its ink and the black sample.
inline uint8_t InkToChannel(unsigned x, unsigned k) {
    int v = 255 - static_cast<int>((255 - x) * k / 255) - static_cast<int>(255 - k);
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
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

VLImage* VL_JPEGNode::Load() {
    if (!m_stream || !m_stream->Handle()) return nullptr;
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
    s->err.defaultEmit = s->err.base.emit_message;
    s->err.base.emit_message = JpegEmitMessage;
    s->err.sawEndOfFile = false;

    if (setjmp(s->err.jump)) {
        jpeg_destroy_decompress(&s->cinfo);
        delete[] s->rowBuffer;
        VLImage::Unload(s->image);
        return nullptr;
    }

    jpeg_create_decompress(&s->cinfo);
    if (s->sourceKind == kStreamKindMemory && s->sourceSize > 0) {
        jpeg_mem_src(&s->cinfo, static_cast<const unsigned char*>(s->source),
                     static_cast<unsigned long>(s->sourceSize));
    } else if (s->sourceKind == kStreamKindFile) {
        jpeg_stdio_src(&s->cinfo, static_cast<FILE*>(s->source));
    } else {
        jpeg_destroy_decompress(&s->cinfo);
        return nullptr;
    }

    jpeg_save_markers(&s->cinfo, kMarkerApp1, 0xFFFF);
    jpeg_read_header(&s->cinfo, TRUE);
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = 1;
    jpeg_calc_output_dimensions(&s->cinfo);

    const int components = s->cinfo.output_components;
    const bool inks = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    if (components != 1 && components != 3 && !(components == 4 && inks)) {
        jpeg_destroy_decompress(&s->cinfo);
        return nullptr;
    }
    // Colour comes out of libjpeg-turbo in the image's own byte order, so
    // rows are decoded straight into the image; only the fourth byte is
    // cleared afterwards.
    const bool directBgr = components == 3 && s->cinfo.out_color_space == JCS_RGB;
    if (directBgr) {
        s->cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_calc_output_dimensions(&s->cinfo);
    }

    const int width = static_cast<int>(s->cinfo.output_width);
    const int height = static_cast<int>(s->cinfo.output_height);
    s->image = VLImage::Allocate(width, height, components == 1 ? 8 : 32, kImageTypeBitmap, 0xFF0000,
                                 0xFF00, 0xFF);
    if (!s->image) {
        jpeg_destroy_decompress(&s->cinfo);
        return nullptr;
    }
    if (components == 3 && !directBgr) {
        s->rowBuffer = new (std::nothrow) uint8_t[size_t(width) * 3];
        if (!s->rowBuffer) {
            jpeg_destroy_decompress(&s->cinfo);
            VLImage::Unload(s->image);
            return nullptr;
        }
    }

    jpeg_start_decompress(&s->cinfo);
    VLImage::SetOrientation(s->image, ReadExifOrientation(&s->cinfo));

    for (int i = 0; i < height; ++i) {
        uint8_t* line = VLImage::GetScanLine(s->image, height - 1 - i);
        JSAMPROW row = s->rowBuffer ? s->rowBuffer : line;
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(&s->cinfo);
            delete[] s->rowBuffer;
            VLImage::Unload(s->image);
            return nullptr;
        }
        if (components == 1) continue;
        if (directBgr) {
            for (int x = 0; x < width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, line + x * 4, 4);
                pixel &= 0x00FFFFFFu;
                std::memcpy(line + x * 4, &pixel, 4);
            }
        } else if (components == 3) {
            const uint8_t* src = s->rowBuffer;
            for (int x = 0; x < width; ++x, src += 3, line += 4) {
                line[0] = src[2];
                line[1] = src[1];
                line[2] = src[0];
                line[3] = 0;
            }
        } else {
            // In place: each pixel's four samples are read before it is written.
            for (int x = 0; x < width; ++x, line += 4) {
                const unsigned c = line[0], m = line[1], y = line[2], k = line[3];
                line[0] = InkToChannel(y, k);
                line[1] = InkToChannel(m, k);
                line[2] = InkToChannel(c, k);
                line[3] = 0;
            }
        }
    }

    VLImage::SetDotsPerMeterX(s->image, DensityToDotsPerMeter(s->cinfo.density_unit, s->cinfo.X_density,
                                                              VLImage::GetDotsPerMeterX(s->image)));
    VLImage::SetDotsPerMeterY(s->image, DensityToDotsPerMeter(s->cinfo.density_unit, s->cinfo.Y_density,
                                                              VLImage::GetDotsPerMeterY(s->image)));

    jpeg_finish_decompress(&s->cinfo);
    jpeg_destroy_decompress(&s->cinfo);
    delete[] s->rowBuffer;
    return s->image;
}

}  // namespace velorin
