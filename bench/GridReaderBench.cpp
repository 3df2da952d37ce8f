// The QR and DataMatrix readers on a located area (the committed test renderings, cut upright as
// the decode stage hands them over): sampling and decoding, beside zxing-cpp (when installed)
// reading the same cut-out image with the format fixed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/MatrixBenchSupport.h"
#include "decode/MultiFormatReader.h"
#include "tests/decode/GridTestSupport.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// Loads a test rendering with its expected text, confirms that it can be read, and then times
// repeated reads. Load runs once before timing, so file access and cutting stay out of the
// figures. EngineRead builds a new reader on each call, so the reader's construction is included.
// RatioBench puts the same Located data through both libraries.
struct Located {
    velorin::test::UprightArea upright;
    std::string text;
    int32_t formatBit = 0;
};

// When the file is not in the manifest or its image cannot be loaded, the result stays empty;
// callers notice this by the null binary image. A format other than QR_CODE is taken as
// DataMatrix.
Located Load(const char* file) {
    Located out;
    for (const velorin::test::GridFixture& fx : velorin::test::LoadGridManifest())
        if (fx.file == file)
            if (VLRef<VLMatrix> grey = velorin::test::LoadGrey(fx.file)) {
                out.upright = velorin::test::CutUpright(fx, *grey);
                out.text = fx.text;
                out.formatBit = fx.format == "QR_CODE" ? velorin::qtx::kReaderBitQR : velorin::qtx::kReaderBitDataMatrix;
            }
    return out;
}

bool EngineRead(const Located& l) {
    velorin::qtx::ReaderFormatMasks masks;
    // The mask carries just the fixture's own format bit, which matches the fixed format on the
    // zxing-cpp side.
    masks.taskFormatMasks[0] = l.formatBit;
    VLRef<velorin::qtx::MultiFormatReader> reader(
        new velorin::qtx::MultiFormatReader(nullptr, l.upright.area.Get(), nullptr, &masks));
    VLRef<VLMatrix> moduleGrey;
    VLRef<zxing::Result> r = reader->Decode(l.upright.binary, l.upright.grey, moduleGrey);
    // A read counts only if the text matches, so a wrong result fails just as a missing one does.
    return r && r->GetText() == l.text;
}

void EngineBench(benchmark::State& state, const char* file) {
    const Located l = Load(file);
    // The null test comes first so that EngineRead is not run on an empty area. SkipWithError does
    // not leave the function, hence the explicit return.
    if (!l.upright.binary || !EngineRead(l)) {
        state.SkipWithError("the engine does not read the fixture");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(EngineRead(l));
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_QRReaderVersion10(benchmark::State& state) { EngineBench(state, "qr-v10-L.png"); }
BENCHMARK(BM_QRReaderVersion10)->Unit(benchmark::kMicrosecond);
void BM_QRReaderVersion25(benchmark::State& state) { EngineBench(state, "qr-v25-M.png"); }
BENCHMARK(BM_QRReaderVersion25)->Unit(benchmark::kMicrosecond);
void BM_DataMatrixReader32x32(benchmark::State& state) { EngineBench(state, "dm-32x32.png"); }
BENCHMARK(BM_DataMatrixReader32x32)->Unit(benchmark::kMicrosecond);

#ifdef KORVATH_HAVE_ZXING
bool ZXingReadCut(const Located& l) {
    const VLMatrix& g = *l.upright.grey;
    // The view refers to the grey pixels without copying them. It needs the row step because rows
    // may be longer than the image is wide.
    ZXing::ImageView view(g.Data(), g.Cols(), g.Rows(), ZXing::ImageFormat::Lum, static_cast<int>(g.Step()));
    ZXing::DecodeHints hints;
    hints.setFormats(l.formatBit == velorin::qtx::kReaderBitQR ? ZXing::BarcodeFormat::QRCode
                                                               : ZXing::BarcodeFormat::DataMatrix);
    // The cut is already upright, so trying other rotations would only add time to this side.
    hints.setTryRotate(false);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    return r.isValid() && r.text() == std::wstring(l.text.begin(), l.text.end());  // ASCII texts
}

// Both sides alternating in one run; below 1 the engine is faster.
void RatioBench(benchmark::State& state, const char* file) {
    const Located l = Load(file);
    if (!l.upright.binary || !EngineRead(l) || !ZXingReadCut(l)) {
        state.SkipWithError("a reader does not read the fixture");
        return;
    }
    double ratio = 0.0;
    for (auto _ : state) {
        // The engine is timed before and after zxing-cpp and the two medians are averaged, which
        // evens out a steady drift in machine speed. With 1.0 and 1.2 ms around 2.2 ms, the ratio
        // is 0.5 * 2.2 / 2.2 = 0.50.
        const double a = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(EngineRead(l)); }, 9, 20);
        const double b = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(ZXingReadCut(l)); }, 9, 20);
        const double c = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(EngineRead(l)); }, 9, 20);
        ratio = 0.5 * (a + c) / b;
    }
    state.counters["engine/zxing"] = ratio;
    std::printf("%s located read: engine/zxing-cpp time ratio %.3f (%s)\n", file, ratio,
                ratio <= 1.0 ? "no slower" : "slower");
}

void BM_QRReaderVsZXingRatio(benchmark::State& state) { RatioBench(state, "qr-v10-L.png"); }
BENCHMARK(BM_QRReaderVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DataMatrixReaderVsZXingRatio(benchmark::State& state) { RatioBench(state, "dm-32x32.png"); }
BENCHMARK(BM_DataMatrixReaderVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
