/*
 * Turns caller pixel buffers and in-memory bitmaps into 8-bit grey or blue-green-red matrices.
 * ImportRawBuffer checks the geometry, derives palette and channel order from the format and
 * dispatches by mode, while DIBToMatrix reads the same facts from a bitmap header. Both paths end
 * in RawBufferToGray or RawBufferToColor, which check depth and stride again, fill a fresh matrix
 * in row bands that may run in parallel, and attach it to the target last. Input refused before
 * that point leaves the target as it was. The only state kept between calls is the cached
 * processor test.
 */
#include "imaging/PixelImport.h"

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "imaging/ImageLimits.h"
#include <opencv2/core/hal/intrin.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Says only that the AVX2 row function can be compiled for this architecture. CpuHasAvx2 decides
// at run time whether it may be called.
#define KV_IMPORT_HAVE_AVX2_PATH 1
#endif

namespace velorin {

namespace {

// Large images are spread over the library's worker threads by row bands.
constexpr int64_t kParallelPixels = 1 << 18;

// Calls fn with half-open row ranges. Bands may run at the same time, so fn may write only to its
// own rows and must not depend on their order.
template <typename RowFn>
void ForEachRow(int width, int height, const RowFn& fn) {
    // The 64-bit product avoids overflow for large sizes. The limit is 262144 pixels: 512 x 511
    // runs on the calling thread, 512 x 512 is split.
    if (static_cast<int64_t>(width) * height < kParallelPixels) {
        fn(0, height);
        return;
    }
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& r) { fn(r.start, r.end); });
}

// Maps an output row, counted from the top, to its place in the buffer. With height 4 and
// bottomUp, output row 0 reads stored row 3. The offset is 64-bit because row times stride can
// pass the int range: row 30000 at stride 100000 is 3000000000.
inline const unsigned char* SourceRow(const unsigned char* src, int y, int height, int stride, bool bottomUp) {
    const int64_t row = bottomUp ? static_cast<int64_t>(height) - 1 - y : y;
    return src + row * static_cast<int64_t>(stride);
}

// Bytes one row occupies without padding, with a partly used last byte counted whole: 10 pixels of
// 1 bit need 2 bytes, 5 pixels of 4 bits need 3.
inline int64_t RowBytes(int width, int bitsPerPixel) {
    return (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8;
}

// 16-bit pixel: blue in bits 0-4; 5-6-5 or 5-5-5 above it. Channels shifted
// into the high bits.
inline void Unpack16(unsigned v, bool is565, unsigned& r, unsigned& g, unsigned& b) {
    // The low bits are left at zero, so full intensity is 248 for a 5-bit channel and 252 for the
    // 6-bit green, not 255.
    b = (v & 0x1Fu) << 3;
    if (is565) {
        g = ((v >> 5) & 0x3Fu) << 2;
        r = ((v >> 11) & 0x1Fu) << 3;
    } else {
        g = ((v >> 5) & 0x1Fu) << 3;
        r = ((v >> 10) & 0x1Fu) << 3;
    }
}

#ifdef KV_IMPORT_HAVE_AVX2_PATH
// 24-bit rows with AVX2, 16 pixels a step. The weights are all even, so the
// halved ones fit signed 16 bits and pairs can be summed with madd:
// grey = (B x 3712 + G x 19275 + R x 9781) >> 15, exactly the import weighting.
__attribute__((target("avx2"))) int GreyRow24Avx2(const unsigned char* s, unsigned char* d, int width,
                                                  bool redFirst) {
    // Byte positions of each channel within three 16-byte loads (-1: none).
    const __m128i c0a = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Sixteen pixels fill 48 bytes, with channel 0 at offsets 0, 3, up to 45. Offsets 18 to 30 lie
    // in the second load as 2 to 14, and 33 to 45 in the third as 1 to 13. A -1 entry yields a
    // zero byte, so the three partial results can be merged with OR.
    const __m128i c0b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i c0c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i c1a = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c1b = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i c1c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i c2a = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c2b = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i c2c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    // The low half of each 32-bit weight meets the first member of the unpacked pair. The order
    // here must therefore match the (b16, g16) order in the unpack calls.
    const __m256i wBG = _mm256_set1_epi32((19275 << 16) | 3712);  // (B, G) pairs
    const __m256i wR = _mm256_set1_epi32(9781);                   // (R, 0) pairs
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    // A step reads exactly 48 bytes, so this bound keeps the loads inside the row's pixels.
    for (; x + 16 <= width; x += 16) {
        const unsigned char* p = s + 3 * x;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i ch0 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, c0a), _mm_shuffle_epi8(b, c0b)),
                                         _mm_shuffle_epi8(c, c0c));
        const __m128i ch1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, c1a), _mm_shuffle_epi8(b, c1b)),
                                         _mm_shuffle_epi8(c, c1c));
        const __m128i ch2 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, c2a), _mm_shuffle_epi8(b, c2b)),
                                         _mm_shuffle_epi8(c, c2c));
        // Only the roles of the outer channels change with redFirst; green is always the middle
        // one.
        const __m256i b16 = _mm256_cvtepu8_epi16(redFirst ? ch2 : ch0);
        const __m256i g16 = _mm256_cvtepu8_epi16(ch1);
        const __m256i r16 = _mm256_cvtepu8_epi16(redFirst ? ch0 : ch2);
        // unpack and pack both work within 128-bit lanes, so the order comes back.
        const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(b16, g16), wBG),
                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(r16, zero), wR));
        const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(b16, g16), wBG),
                                            _mm256_madd_epi16(_mm256_unpackhi_epi16(r16, zero), wR));
        // The weights sum to 32768, so a shifted sum is at most 255 and neither pack instruction
        // saturates.
        const __m256i grey16 = _mm256_packus_epi32(_mm256_srli_epi32(lo, 15), _mm256_srli_epi32(hi, 15));
        const __m128i grey8 =
            _mm_packus_epi16(_mm256_castsi256_si128(grey16), _mm256_extracti128_si256(grey16, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), grey8);
    }
    // Number of pixels done, a multiple of 16. The caller finishes the rest: a width of 50 returns
    // 48.
    return x;
}

bool CpuHasAvx2() {
    // Initialisation of a local static is thread-safe, which matters because row bands can reach
    // this from several threads at once.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Grey of a row of 3- or 4-byte pixels, red first or blue first (green is
// always byte 1).
template <int kStep>
void GreyRowFromColour(const unsigned char* s, unsigned char* d, int width, bool redFirst) {
    // All three stages share x and each continues where the one before stopped. A 24-bit row of 50
    // pixels on an AVX2 machine gets 48 from the first stage and the last 2 from the scalar loop.
    int x = 0;
#ifdef KV_IMPORT_HAVE_AVX2_PATH
    if (kStep == 3 && CpuHasAvx2()) x = GreyRow24Avx2(s, d, width, redFirst);
#endif
#if CV_SIMD
    const int lanes = cv::v_uint8::nlanes;
    // These are twice the AVX2 weights and sum to 65536, hence the shift by 16 instead of 15.
    // 38550 does not fit a signed 16-bit lane, so this path multiplies unsigned.
    const cv::v_uint16 wr = cv::v_setall_u16(19562), wg = cv::v_setall_u16(38550), wb = cv::v_setall_u16(7424);
    for (; x + lanes <= width; x += lanes) {
        cv::v_uint8 c0, c1, c2, c3;
        // The fourth byte of a 32-bit pixel is loaded into c3 only to separate the channels and
        // takes no part in the grey value.
        if (kStep == 3)
            cv::v_load_deinterleave(s + x * kStep, c0, c1, c2);
        else
            cv::v_load_deinterleave(s + x * kStep, c0, c1, c2, c3);
        cv::v_uint8 vb = redFirst ? c2 : c0;
        cv::v_uint8 vr = redFirst ? c0 : c2;
        cv::v_uint16 r0, r1, g0, g1, b0, b1;
        cv::v_expand(vr, r0, r1);
        cv::v_expand(c1, g0, g1);
        cv::v_expand(vb, b0, b1);
        cv::v_uint32 a0, a1, a2, a3, t0, t1, t2, t3;
        // Each 8-bit vector widens to four 32-bit ones, a0 to a3, which collect red, then green,
        // then blue. The largest sum, 255 x 65536, fits 32 bits.
        cv::v_mul_expand(r0, wr, a0, a1);
        cv::v_mul_expand(r1, wr, a2, a3);
        cv::v_mul_expand(g0, wg, t0, t1);
        a0 += t0; a1 += t1;
        cv::v_mul_expand(g1, wg, t2, t3);
        a2 += t2; a3 += t3;
        cv::v_mul_expand(b0, wb, t0, t1);
        a0 += t0; a1 += t1;
        cv::v_mul_expand(b1, wb, t2, t3);
        a2 += t2; a3 += t3;
        // Packing a0 to a3 in order restores the pixel order that the widening split up.
        cv::v_uint16 lo = cv::v_pack(a0 >> 16, a1 >> 16);
        cv::v_uint16 hi = cv::v_pack(a2 >> 16, a3 >> 16);
        cv::v_store(d + x, cv::v_pack(lo, hi));
    }
#endif
    const int ri = redFirst ? 0 : 2;
    const int bi = redFirst ? 2 : 0;
    // Handles the end of the row, or the whole row where no vector code is available. Its formula
    // must agree with the vector stages, or the last columns would differ in grey from the others.
    for (; x < width; ++x) {
        const unsigned char* p = s + x * kStep;
        d[x] = ImportGreyOf(p[ri], p[1], p[bi]);
    }
}

bool IsIdentityPalette(const unsigned char* lut, size_t length) {
    // A shorter table cannot count as identity, since indices past its end must read black and not
    // their own value.
    if (length != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (lut[i] != i) return false;
    return true;
}

}  // namespace

// Converts to one grey byte per pixel. Palette entries are grey levels and matter only up to 8
// bits. An empty palette means the values themselves are the grey at 8 bits, but makes every pixel
// black at 1 and 4 bits.
void RawBufferToGray(const unsigned char* src, int width, int height, int stride, int bitsPerPixel, bool bottomUp,
                     bool is565, int horizontalDpi, int verticalDpi, const std::vector<unsigned char>& palette,
                     VLMatrix* target, bool swapped) {
    if (src == nullptr || target == nullptr || width <= 0 || height <= 0) return;
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return;
    }
    // A stride shorter than a row would read into the next row or past the end.
    if (static_cast<int64_t>(stride) < RowBytes(width, bitsPerPixel)) return;

    cv::Mat R(height, width, CV_8UC1);
    // Indices beyond the palette read black.
    unsigned char lut[256] = {0};
    // Entries past 256 are ignored because no index of up to 8 bits can reach them.
    const size_t paletteLength = palette.size() < 256 ? palette.size() : 256;
    if (paletteLength > 0) std::memcpy(lut, palette.data(), paletteLength);

    switch (bitsPerPixel) {
        case 1: {
            // Eight output bytes per source byte, looked up whole.
            unsigned char expand[256][8];
            // The highest bit is the leftmost pixel. With a palette of 0 and 255, byte 0xA0
            // expands to 255, 0, 255 and five zeros.
            for (int b = 0; b < 256; ++b)
                for (int k = 0; k < 8; ++k) expand[b][k] = lut[(b >> (7 - k)) & 1];
            ForEachRow(width, height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const unsigned char* s = SourceRow(src, y, height, stride, bottomUp);
                    unsigned char* d = R.ptr<unsigned char>(y);
                    // For a width of 13 one whole byte is expanded and pixels 8 to 12 are read bit
                    // by bit from the second. Expanding that byte whole would write past the row.
                    const int whole = width >> 3;
                    for (int i = 0; i < whole; ++i) std::memcpy(d + 8 * i, expand[s[i]], 8);
                    for (int x = whole * 8; x < width; ++x) d[x] = lut[(s[x >> 3] >> (7 - (x & 7))) & 1];
                }
            });
            break;
        }
        case 4:
            ForEachRow(width, height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const unsigned char* s = SourceRow(src, y, height, stride, bottomUp);
                    unsigned char* d = R.ptr<unsigned char>(y);
                    // The high nibble is the left pixel: byte 0x3A gives index 3, then index 10.
                    for (int x = 0; x < width; ++x) d[x] = lut[(x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)];
                }
            });
            break;
        case 8:
            // A full identity grey palette (what greyscale files carry) reads like no palette.
            if (palette.empty() || IsIdentityPalette(lut, paletteLength)) {
                // One copy is possible only if source rows run top-down and are spaced exactly
                // like the rows of R. Otherwise rows are copied singly, taking width bytes and
                // skipping the padding.
                if (!bottomUp && static_cast<size_t>(stride) == R.step[0]) {
                    std::memcpy(R.data, src, static_cast<size_t>(stride) * static_cast<size_t>(height));
                } else {
                    ForEachRow(width, height, [&](int y0, int y1) {
                        for (int y = y0; y < y1; ++y)
                            std::memcpy(R.ptr<unsigned char>(y), SourceRow(src, y, height, stride, bottomUp), width);
                    });
                }
            } else {
                ForEachRow(width, height, [&](int y0, int y1) {
                    for (int y = y0; y < y1; ++y) {
                        const unsigned char* s = SourceRow(src, y, height, stride, bottomUp);
                        unsigned char* d = R.ptr<unsigned char>(y);
                        for (int x = 0; x < width; ++x) d[x] = lut[s[x]];
                    }
                });
            }
            break;
        case 16:
            ForEachRow(width, height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const unsigned char* s = SourceRow(src, y, height, stride, bottomUp);
                    unsigned char* d = R.ptr<unsigned char>(y);
                    for (int x = 0; x < width; ++x) {
                        unsigned r, g, b;
                        // The pixel is assembled low byte first, so neither the buffer's alignment
                        // nor the host's byte order matters.
                        Unpack16(s[2 * x] | (static_cast<unsigned>(s[2 * x + 1]) << 8), is565, r, g, b);
                        d[x] = ImportGreyOf(r, g, b);
                    }
                }
            });
            break;
        case 24:
            // The row pointers are computed per row, so swapped and the stride mean the same for
            // every band.
            ForEachRow(width, height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    GreyRowFromColour<3>(SourceRow(src, y, height, stride, bottomUp), R.ptr<unsigned char>(y), width,
                                         swapped);
            });
            break;
        case 32:
            ForEachRow(width, height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    GreyRowFromColour<4>(SourceRow(src, y, height, stride, bottomUp), R.ptr<unsigned char>(y), width,
                                         swapped);
            });
            break;
    }

    // The target is first touched here, after all bands have finished, so it never shows a partly
    // converted picture.
    target->m_mat = R;
    target->SetResolution(horizontalDpi, verticalDpi);
    if (bitsPerPixel == 1) target->SetBinary(true);
}

// Converts to three bytes per pixel, blue first. 1-bit and 8-bit sources become three equal
// channels, and depth 4 is not accepted, so such a call returns with the target unchanged.
void RawBufferToColor(const unsigned char* src, int width, int height, int stride, int bitsPerPixel, bool bottomUp,
                      bool is565, int horizontalDpi, int verticalDpi, VLMatrix* target, bool swapped) {
    if (src == nullptr || target == nullptr || width <= 0 || height <= 0) return;
    switch (bitsPerPixel) {
        case 1: case 8: case 16: case 24: case 32: case 48: case 64: break;
        default: return;
    }
    if (static_cast<int64_t>(stride) < RowBytes(width, bitsPerPixel)) return;

    cv::Mat R(height, width, CV_8UC3);
    ForEachRow(width, height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const unsigned char* s = SourceRow(src, y, height, stride, bottomUp);
            unsigned char* d = R.ptr<unsigned char>(y);
            // Chosen once per row rather than per pixel, which keeps the inner loops free of depth
            // tests.
            switch (bitsPerPixel) {
                case 1:
                    for (int x = 0; x < width; ++x) {
                        const unsigned char v = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
                        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
                    }
                    break;
                case 8:
                    for (int x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
                    break;
                case 16:
                    for (int x = 0; x < width; ++x) {
                        unsigned r, g, b;
                        Unpack16(s[2 * x] | (static_cast<unsigned>(s[2 * x + 1]) << 8), is565, r, g, b);
                        d[3 * x] = static_cast<unsigned char>(b);
                        d[3 * x + 1] = static_cast<unsigned char>(g);
                        d[3 * x + 2] = static_cast<unsigned char>(r);
                    }
                    break;
                case 24:
                    // Unswapped 24-bit rows already have the output's byte order, so a plain copy
                    // is enough.
                    if (!swapped) {
                        std::memcpy(d, s, static_cast<size_t>(width) * 3);
                    } else {
                        for (int x = 0; x < width; ++x) {
                            d[3 * x] = s[3 * x + 2];
                            d[3 * x + 1] = s[3 * x + 1];
                            d[3 * x + 2] = s[3 * x];
                        }
                    }
                    break;
                case 32: {
                    // Green stays at byte 1 and the fourth byte is dropped, so only the two outer
                    // positions depend on swapped.
                    const int b = swapped ? 2 : 0, r = swapped ? 0 : 2;
                    for (int x = 0; x < width; ++x) {
                        d[3 * x] = s[4 * x + b];
                        d[3 * x + 1] = s[4 * x + 1];
                        d[3 * x + 2] = s[4 * x + r];
                    }
                    break;
                }
                case 48:
                    for (int x = 0; x < width; ++x) {
                        // Samples are 16 bits with the low byte first, and the odd offsets pick
                        // the high byte: 0x12F0, stored as F0 12, becomes 0x12. swapped has no
                        // effect at this depth.
                        d[3 * x] = s[6 * x + 1];
                        d[3 * x + 1] = s[6 * x + 3];
                        d[3 * x + 2] = s[6 * x + 5];
                    }
                    break;
                case 64: {
                    // swapped has the opposite sense to the 24- and 32-bit cases: here true means
                    // blue comes first, at byte 1, and false means red comes first. A change to
                    // the flag in ImportRawBuffer has to respect this.
                    const int b = swapped ? 1 : 5, r = swapped ? 5 : 1;
                    for (int x = 0; x < width; ++x) {
                        d[3 * x] = s[8 * x + b];
                        d[3 * x + 1] = s[8 * x + 3];
                        d[3 * x + 2] = s[8 * x + r];
                    }
                    break;
                }
            }
        }
    });

    target->m_mat = R;
    target->SetResolution(horizontalDpi, verticalDpi);
}

int ImportRawBufferByMode(const unsigned char* data, int width, int height, int stride, int bitsPerPixel,
                          const std::vector<unsigned char>& palette, int mode, VLMatrix* target, bool swapped) {
    // An unknown mode is handed back as the result and nothing is converted.
    if (mode != kImportGrey && mode != kImportColour && mode != kImportAuto) return mode;
    // Auto mode picks grey up to 8 bits and colour above. Both calls treat rows as top-down and
    // record 96 dpi.
    if (mode == kImportGrey || (mode == kImportAuto && bitsPerPixel <= 8))
        RawBufferToGray(data, width, height, stride, bitsPerPixel, false, false, 96, 96, palette, target, swapped);
    else
        RawBufferToColor(data, width, height, stride, bitsPerPixel, false, false, 96, 96, target, swapped);
    // The converters return nothing, so 0 means the mode was known, not that the target was
    // filled.
    return 0;
}

int RawBufferBitsPerPixel(int format) {
    switch (format) {
        case IPF_BINARY: case IPF_BINARY_INVERTED: return 1;
        case IPF_GRAYSCALE: case IPF_LUMA_PLANE: return 8;
        case IPF_RGB_16: case IPF_RGB_555: return 16;
        case IPF_BGR_888: case IPF_RGB_888: return 24;
        case IPF_BGRA_8888: case IPF_RGBA_8888: return 32;
        case IPF_BGR_161616: return 48;
        case IPF_RGBA_16161616: case IPF_BGRA_16161616: return 64;
        // No listed format yields 0, so it can stand for an unknown one, as CheckRawBufferGeometry
        // relies on.
        default: return 0;
    }
}

int CheckRawBufferGeometry(int width, int height, int stride, int format) {
    // The format is checked first because the row length cannot be computed without its depth. The
    // buffer's length is not passed in, so the caller must supply height rows spaced stride bytes
    // apart.
    const int bits = RawBufferBitsPerPixel(format);
    if (bits == 0) return kErrorUnsupportedPixelFormat;
    // Sizes that would make the row loops read outside the caller's buffer,
    // or a picture larger than the engine takes from outside.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(stride) < RowBytes(width, bits) ||
        ExceedsImagePixelLimit(width, height))
        return kErrorInvalidBuffer;
    return 0;
}

// error is written only on a reported failure and is not cleared on success, so the caller must
// initialise it.
void ImportRawBuffer(const unsigned char* data, int width, int height, int stride, int format, int* error, int mode,
                     VLMatrix* target) {
    if (data == nullptr) return;
    if (target == nullptr) {
        if (error) *error = kErrorInvalidBuffer;
        return;
    }
    const int check = CheckRawBufferGeometry(width, height, stride, format);
    if (check == kErrorUnsupportedPixelFormat) return;  // unknown layout: nothing converted, nothing reported
    if (check != 0) {
        if (error) *error = check;
        return;
    }
    std::vector<unsigned char> palette;
    // The palette is indexed by the bit value, so a set bit becomes white for IPF_BINARY and black
    // for IPF_BINARY_INVERTED.
    if (format == IPF_BINARY) palette = {0, 255};
    if (format == IPF_BINARY_INVERTED) palette = {255, 0};
    // True for the red-first 24- and 32-bit layouts but for the blue-first 64-bit one, matching
    // how RawBufferToColor reads the flag at each depth.
    const bool swapped = format == IPF_RGBA_8888 || format == IPF_BGRA_16161616 || format == IPF_RGB_888;
    ImportRawBufferByMode(data, width, height, stride, RawBufferBitsPerPixel(format), palette, mode, target, swapped);
}

namespace {

inline uint32_t ReadU32(const unsigned char* p) {
    // Bytes are joined low first, which works at any alignment. The casts come before the shifts
    // because a top byte of 128 or more shifted by 24 would overflow a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32(const unsigned char* p) { return static_cast<int32_t>(ReadU32(p)); }
inline uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Reads a device-independent bitmap whose 40-byte BITMAPINFOHEADER is followed by optional channel
// masks, the colour table and the pixels. Any refusal returns silently with the target unchanged.
void DIBToMatrix(const unsigned char* dib, int size, int mode, VLMatrix* target) {
    if (dib == nullptr || size < 40) return;
    const int32_t width = ReadI32(dib + 4);
    const int32_t height = ReadI32(dib + 8);
    const int bits = ReadU16(dib + 14);
    const uint32_t compression = ReadU32(dib + 16);
    const int32_t xPelsPerMeter = ReadI32(dib + 24);
    const uint32_t colourCount = ReadU32(dib + 32);
    // Only uncompressed data (0) and explicit channel masks (3) are read. A negative height marks
    // a top-down bitmap and is refused here, which is why the converters below are always called
    // with bottomUp true.
    if ((compression != 0 && compression != 3) || width <= 0 || height <= 0) return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return;

    int64_t offset = 40;
    bool is565 = false;
    // Three 4-byte masks follow the header in this case, moving the start of the table or pixels
    // from 40 to 52. is565 is set only if all three match the 5-6-5 layout.
    if (compression == 3) {
        if (size < 52) return;
        is565 = ReadU32(dib + 40) == 0xF800u && ReadU32(dib + 44) == 0x07E0u && ReadU32(dib + 48) == 0x001Fu;
        offset = 52;
    }
    // Bitmap rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits take 30 bytes and the
    // stride is 32.
    const int64_t stride = ((static_cast<int64_t>(width) * bits + 31) / 32) * 4;
    int64_t available = static_cast<int64_t>(size) - offset;
    int64_t tableLength = 0;
    if (bits <= 8) {
        // A count of 0 means a full table, such as 256 entries or 1024 bytes at 8 bits. 64-bit
        // arithmetic keeps large counts from wrapping, so a table longer than the data makes
        // available negative and is refused below.
        tableLength = colourCount != 0 ? static_cast<int64_t>(colourCount) : (int64_t{1} << bits);
        available -= 4 * tableLength;
    }
    // Divide rather than multiply: stride x height of a hostile header
    // overflows 64 bits.
    if (available < 0 || stride > available || height > available / stride) return;

    std::vector<unsigned char> palette;
    if (bits <= 8) {
        // The size check has already shown that the table fits in the data, so this allocation is
        // limited by size and not by the header's count alone.
        palette.resize(static_cast<size_t>(tableLength));
        const unsigned char* entry = dib + offset;
        // Entries are stored blue, green, red and an unused byte, so the indices run backwards to
        // give red first. Colours are reduced to grey here, before any pixel is read.
        for (int64_t i = 0; i < tableLength; ++i, entry += 4) palette[i] = ImportGreyOf(entry[2], entry[1], entry[0]);
        if (bits == 1) {
            // A 1-bit bitmap always becomes black and white.
            if (palette.size() < 2) palette.resize(2, 0);
            // The darker entry becomes black: greys 200 and 30 turn into 255 and 0. If both are
            // equal, index 0 becomes black and index 1 white.
            const bool firstDarker = palette[0] <= palette[1];
            palette[0] = firstDarker ? 0 : 255;
            palette[1] = firstDarker ? 255 : 0;
        }
    }
    // tableLength is 0 above 8 bits, so the pixels then start directly at offset.
    const unsigned char* pixels = dib + offset + 4 * tableLength;
    // A metre has about 39.37 inches, so 3780 pixels per metre gives 96 dpi after rounding. The
    // horizontal value is used for both directions.
    const int dpi = static_cast<int>(xPelsPerMeter / 39.37 + 0.5);

    // The narrowing of stride to int cannot lose bits, since stride was shown to be no larger than
    // the data, whose size is an int. A mode matching neither branch leaves the target unchanged.
    if (mode == kImportGrey || (mode == kImportAuto && bits <= 8))
        RawBufferToGray(pixels, width, height, static_cast<int>(stride), bits, true, is565, dpi, dpi, palette, target,
                        false);
    else if (mode == kImportColour || mode == kImportAuto)
        RawBufferToColor(pixels, width, height, static_cast<int>(stride), bits, true, is565, dpi, dpi, target, false);
}

// Reports only a missing target through error. A bitmap that DIBToMatrix refuses changes neither
// error nor target, so callers must inspect the target to see whether anything was imported.
void ConvertDIBToMatrix(const unsigned char* dib, int size, int* error, int mode, VLMatrix* target) {
    if (dib == nullptr || size <= 0) return;
    if (target == nullptr) {
        if (error) *error = kErrorInvalidBuffer;
        return;
    }
    DIBToMatrix(dib, size, mode, target);
}

}  // namespace velorin
