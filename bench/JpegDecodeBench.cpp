// JPEG reader against a bare libjpeg-turbo decode loop over the same
// 12-megapixel file, which is made at start-up and never committed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <sys/mman.h>

#include "imaging/JpegCodec.h"
#include "imaging/VLImage.h"

namespace {

const int kWidth = 4000;
const int kHeight = 3000;

// A photo-like picture: smooth shading, edges and sensor-like noise, so the
// entropy coder has realistic work.
FILE* MakePhotoFile() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8;
            const double shade = 0.5 + 0.5 * std::sin(x * 0.003) * std::cos(y * 0.004);
            const bool bar = ((x / 37) + (y / 211)) % 5 == 0;
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            const int base = bar ? 30 : int(60 + 160 * shade);
            p[0] = uint8_t(std::min(255, std::max(0, base + n + (x >> 6) % 40)));
            p[1] = uint8_t(std::min(255, std::max(0, base + n)));
            p[2] = uint8_t(std::min(255, std::max(0, 255 - base + n)));
        }
    }
    FILE* file = std::tmpfile();
    if (!file) return nullptr;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * kWidth * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fflush(file);
    return file;
}

FILE* PhotoFile() {
    static FILE* file = MakePhotoFile();
    return file;
}

double g_bareSameLayoutSeconds = 0;
double g_bareFreshRgbSeconds = 0;
double g_bareReusedRgbSeconds = 0;

// Huge-page advice for a fresh buffer, as the reader gives its images.
void AdviseHuge(uint8_t* p, size_t bytes) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(4095);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The plain library loop: header, one row per call into a full-size buffer.
// With fresh set, each decode gets a new buffer (as any decode into a new
// image does); otherwise one buffer is reused, so no page is ever faulted
// in: the pure decode time. Four bytes per pixel is the reader's layout
// (blue, green, red, x straight from libjpeg-turbo); three is plain RGB.
double BareDecode(benchmark::State& state, bool fresh, int bytesPerPixel) {
    FILE* file = PhotoFile();
    if (!file) {
        state.SkipWithError("cannot make the test file");
        return 0;
    }
    const size_t bytes = size_t(kWidth) * kHeight * size_t(bytesPerPixel);
    std::vector<uint8_t> reused(fresh ? 0 : bytes);
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        uint8_t* pixels = reused.data();
        if (fresh) {
            pixels = static_cast<uint8_t*>(std::malloc(bytes));
            AdviseHuge(pixels, bytes);
        }
        std::rewind(file);
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        if (bytesPerPixel == 4) cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&cinfo);
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &pixels[size_t(cinfo.output_scanline) * stride];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels);
        if (fresh) std::free(pixels);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    return runs ? total / double(runs) : 0;
}

void BM_BareDecodeNewBgrxBuffer(benchmark::State& state) { g_bareSameLayoutSeconds = BareDecode(state, true, 4); }
void BM_BareDecodeNewRgbBuffer(benchmark::State& state) { g_bareFreshRgbSeconds = BareDecode(state, true, 3); }
void BM_BareDecodeReusedRgbBuffer(benchmark::State& state) { g_bareReusedRgbSeconds = BareDecode(state, false, 3); }

// The engine's reader over a file stream, the image freed each time.
void BM_JpegNodeLoad(benchmark::State& state) {
    FILE* file = PhotoFile();
    if (!file) {
        state.SkipWithError("cannot make the test file");
        return;
    }
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        velorin::VL_JPEGNode node;
        node.SetStream(new velorin::VLImage_FileIO(file));
        velorin::VLRef<velorin::VLImage> image = node.Load();
        if (!image) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(velorin::VLImage::GetBits(image.Get()));
        image.Reset();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    if (runs && g_bareSameLayoutSeconds > 0 && g_bareFreshRgbSeconds > 0 && g_bareReusedRgbSeconds > 0) {
        const double mean = total / double(runs);
        state.counters["vs_bare"] = mean / g_bareSameLayoutSeconds;
        state.counters["vs_bare_rgb"] = mean / g_bareFreshRgbSeconds;
        state.counters["vs_bare_reused_rgb"] = mean / g_bareReusedRgbSeconds;
        std::printf("JPEG reader time / bare decode into a new 4-byte buffer %.3f, into a new RGB buffer %.3f, "
                    "into a reused RGB buffer %.3f\n",
                    mean / g_bareSameLayoutSeconds, mean / g_bareFreshRgbSeconds, mean / g_bareReusedRgbSeconds);
    }
}

}  // namespace

BENCHMARK(BM_BareDecodeNewBgrxBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDecodeNewRgbBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDecodeReusedRgbBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JpegNodeLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
