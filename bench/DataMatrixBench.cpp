// Decoding a sampled 32 x 32 DataMatrix grid, beside zxing-cpp reading the same symbol rendered
// as a pure image with the format fixed (when the library is installed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "MatrixBenchSupport.h"
#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DataMatrixDecoder.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

using velorin::VLRef;

namespace {

// zint --vers=10 -d <kText>: every data codeword in use.
const char* const kText =
    "9067903774208751350629566447245273796090323485358767195823630074918126959211723566734298214742227556308055314769267384879712";
// Each row is eight hex digits of four modules each, 32 modules in all.
const char* const kRows[32] = {
    "aaaaaaaa",
    "f265fd5d",
    "8f88c668",
    "d32dd1f9",
    "e9fc8e1e",
    "948fa937",
    "f3d8b2f2",
    "f751df27",
    "a62eb09a",
    "c3c5b72d",
    "cf7ebace",
    "d743c565",
    "a8a4cdd4",
    "e765966b",
    "90eefc94",
    "ffffffff",
    "aaaaaaaa",
    "9d19f985",
    "8f8ad80e",
    "c4cba125",
    "c9c8de32",
    "db05d9d3",
    "b9f29ebe",
    "e69390bb",
    "a190a29a",
    "d5bdb5ef",
    "ed34af7a",
    "c223803f",
    "d582fb2a",
    "cfb3d87d",
    "d6e8ebbe",
    "ffffffff",
};

VLRef<zxing::BitMatrix> Grid() { return matrixbench::HexGrid(kRows, 32, 32); }

// Uses a new decoder on each call, so nothing is carried over between decodes. A null result is a
// failure, and so is any text other than kText.
bool DecodeGrid(const VLRef<zxing::BitMatrix>& grid) {
    zxing::datamatrix::Decoder decoder(zxing::datamatrix::Decoder::MIRROR_BOTH);
    VLRef<zxing::DecoderResult> r = decoder.Decode(grid);
    return r && r->GetText() == kText;
}

void BM_DataMatrixDecode32(benchmark::State& state) {
    VLRef<zxing::BitMatrix> grid = Grid();
    // Once a state is marked as skipped, the range-for below runs no iterations, so no return is
    // needed.
    if (!DecodeGrid(grid)) state.SkipWithError("the grid does not decode");
    for (auto _ : state) {
        // Building the decoder is part of the timed work, as in DecodeGrid, but the text
        // comparison is not repeated here.
        zxing::datamatrix::Decoder decoder(zxing::datamatrix::Decoder::MIRROR_BOTH);
        VLRef<zxing::DecoderResult> r = decoder.Decode(grid);
        benchmark::DoNotOptimize(r.Get());
    }
    // kIsRate divides the iteration count by the elapsed time: 10,000 decodes in half a second are
    // shown as 20,000 per second.
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DataMatrixDecode32)->Unit(benchmark::kMicrosecond);

#ifdef KORVATH_HAVE_ZXING
constexpr int kModulePixels = 4;
constexpr int kQuietModules = 2;
// (32 + 2 * 2) * 4 = 144 pixels a side.
constexpr int kImageSide = (32 + 2 * kQuietModules) * kModulePixels;

// The grid drawn dark on white, 4 pixels a module, with a 2-module quiet zone.
std::vector<uint8_t> Rendered() {
    // The pixels come from the same grid the engine decodes, so both readers work on one symbol.
    VLRef<zxing::BitMatrix> grid = Grid();
    std::vector<uint8_t> image(kImageSide * kImageSide, 255);
    for (int y = 0; y < kImageSide; ++y)
        for (int x = 0; x < kImageSide; ++x) {
            // Pixels 0 to 7 map to modules -2 and -1, the quiet zone; pixel 8 is module 0, and
            // pixel 136 is module 32, past the far side. Dividing before subtracting matters,
            // because integer division of a negative value would round towards zero and widen
            // module 0.
            const int mx = x / kModulePixels - kQuietModules, my = y / kModulePixels - kQuietModules;
            // The range tests come before Get, so the grid is asked only for coordinates 0 to 31;
            // everything else keeps the white fill.
            if (mx >= 0 && my >= 0 && mx < 32 && my < 32 && grid->Get(mx, my)) image[y * kImageSide + x] = 0;
        }
    return image;
}

// Tells zxing-cpp that the image holds just one upright, undistorted symbol, so it can skip the
// general search and the rotated attempts. That keeps its time close to decoding alone.
ZXing::DecodeHints PureHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setIsPure(true);
    hints.setTryRotate(false);
    return hints;
}

bool ZXingRead(const std::vector<uint8_t>& image, const ZXing::DecodeHints& hints) {
    // No row stride is given because the rows lie back to back, 144 bytes each.
    ZXing::ImageView view(image.data(), kImageSide, kImageSide, ZXing::ImageFormat::Lum);
    // Success here means a valid result; the text is not compared, unlike in DecodeGrid.
    return ZXing::ReadBarcode(view, hints).isValid();
}

void BM_ZXingDataMatrixPure32(benchmark::State& state) {
    const std::vector<uint8_t> image = Rendered();
    const ZXing::DecodeHints hints = PureHints();
    if (!ZXingRead(image, hints)) state.SkipWithError("zxing-cpp does not read the rendered symbol");
    for (auto _ : state) benchmark::DoNotOptimize(ZXingRead(image, hints));
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZXingDataMatrixPure32)->Unit(benchmark::kMicrosecond);

// Both in one run so the printed ratio compares like with like; below 1 the engine is faster.
void BM_DataMatrixVsZXingRatio(benchmark::State& state) {
    VLRef<zxing::BitMatrix> grid = Grid();
    // Rendering and hints are prepared once, outside the timed calls, so zxing-cpp is charged only
    // for reading.
    const std::vector<uint8_t> image = Rendered();
    const ZXing::DecodeHints hints = PureHints();
    double ratio = 0.0;
    for (auto _ : state) {
        // This goes through DecodeGrid, so the engine's time includes building the decoder and
        // comparing the text.
        const double ours = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(DecodeGrid(grid)); }, 9, 200);
        const double lib = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(ZXingRead(image, hints)); }, 9, 200);
        // Both values are seconds, so the ratio has no unit: 30 us against 40 us gives 0.75.
        ratio = ours / lib;
        state.counters["ours_us"] = ours * 1e6;
        state.counters["zxing_us"] = lib * 1e6;
    }
    state.counters["ratio"] = ratio;
    std::printf("DataMatrix 32x32 grid decode / zxing-cpp pure read: %.2f\n", ratio);
}
BENCHMARK(BM_DataMatrixVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
