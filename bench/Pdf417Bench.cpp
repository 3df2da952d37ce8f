// A whole PDF417 read through the public reader (the template asks for PDF417 alone): zint's
// 10-column, level-4 symbol at 3 px a module, turned by 10 degrees, beside zxing-cpp (when
// installed) reading the same pixels with the format fixed. zxing-cpp 1.4 misses the turned
// symbol, so the ratio is printed for the upright one too, where both read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Korvath.h"
#include "MatrixBenchSupport.h"
#include "imaging/VLMatrix.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

using velorin::VLMatrix;
using velorin::VLRef;
using velorin::qtx::CBarcodeReader;

namespace {

// Measures how fast the engine reads two stored PDF417 images, and with zxing-cpp compiled in, how
// its time compares on the same pixels. Each benchmark loads the image and the expected text, sets
// up one Engine and reads once outside the timing. EngineBench goes on only if that read gives the
// right text, whereas RatioBench uses it only to label the printed line. The template is applied
// in the Engine constructor, so the timed reads hold no template parsing.
const char* const kTurned = "c10-e4-turn10.png";
const char* const kUpright = "c10-e4-upright.png";

// KORVATH_BENCH_DATA is joined to the folder name by literal concatenation, so the build must
// define it as a quoted string.
std::string Path(const char* file) { return std::string(KORVATH_BENCH_DATA "/pdf417bench/") + file; }

// Returns the file byte for byte, so a trailing newline would count as part of the expected text.
// A file that cannot be opened gives an empty string.
std::string Text() {
    std::ifstream in(Path("text.txt"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Any load error becomes a null reference, which both benches test before they dereference the
// image.
VLRef<VLMatrix> Grey(const char* file) {
    int error = 0;
    VLRef<VLMatrix> m = VLMatrix::LoadFromFile(Path(file).c_str(), &error, 0);
    return error == 0 ? m : VLRef<VLMatrix>();
}

struct Engine {
    CBarcodeReader reader;
    bool ready = false;
    Engine() {
        char error[256] = "";
        ready = reader.InitRuntimeSettingsWithString(
                    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"pdf417\",\"BarcodeFormatIds\":[\"BF_PDF417\"],"
                    "\"BarcodeFormatIds_2\":[\"BF2_NULL\"],\"ExpectedBarcodesCount\":1}}",
                    CM_REPLACE_EXISTING, error, sizeof(error)) == 0;
        if (!ready) std::fprintf(stderr, "template: %s\n", error);
    }
    // A read counts only when exactly one result comes back and its text equals the expected one;
    // a second result or a wrong text is a miss.
    bool Read(const VLMatrix& g, const std::string& text) {
        if (reader.DecodeBuffer(g.Data(), g.Cols(), g.Rows(), static_cast<int>(g.Step()), IPF_GRAYSCALE, "") != 0)
            return false;
        tagTextResultArray* results = nullptr;
        if (reader.GetAllTextResults(&results) != 0 || !results) return false;
        // The verdict is taken before FreeTextResults, since the text belongs to the result array
        // released there.
        const bool ok = results->resultsCount == 1 && results->results[0]->barcodeText &&
                        text == results->results[0]->barcodeText;
        CBarcodeReader::FreeTextResults(&results);
        return ok;
    }
};

void EngineBench(benchmark::State& state, const char* file) {
    const VLRef<VLMatrix> g = Grey(file);
    const std::string text = Text();
    Engine engine;
    // The conditions run left to right, so the image is dereferenced and the trial read made only
    // after both setup steps succeeded.
    if (!g || !engine.ready || !engine.Read(*g, text)) {
        state.SkipWithError("the engine does not read the symbol");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine.Read(*g, text));
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PDF417ReadTurned10(benchmark::State& state) { EngineBench(state, kTurned); }
BENCHMARK(BM_PDF417ReadTurned10)->Unit(benchmark::kMillisecond);
void BM_PDF417ReadUpright(benchmark::State& state) { EngineBench(state, kUpright); }
BENCHMARK(BM_PDF417ReadUpright)->Unit(benchmark::kMillisecond);

#ifdef KORVATH_HAVE_ZXING
bool ZXingRead(const VLMatrix& g, const std::string& text) {
    // The row step goes in explicitly, so rows with padding are still read correctly.
    ZXing::ImageView view(g.Data(), g.Cols(), g.Rows(), ZXing::ImageFormat::Lum, static_cast<int>(g.Step()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::PDF417);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    return r.isValid() && r.text() == std::wstring(text.begin(), text.end());  // an ASCII text
}

// Both sides alternating in one run; below 1 the engine is faster. A reader that misses the
// symbol is timed all the same and named.
void RatioBench(benchmark::State& state, const char* file) {
    const VLRef<VLMatrix> g = Grey(file);
    const std::string text = Text();
    Engine engine;
    if (!g || !engine.ready) {
        state.SkipWithError("no image or template");
        return;
    }
    const bool ours = engine.Read(*g, text), theirs = ZXingRead(*g, text);
    double ratio = 0.0, a = 0.0, b = 0.0, c = 0.0;
    for (auto _ : state) {
        // The engine is timed on both sides of the zxing-cpp run and the two medians are averaged,
        // which evens out a steady drift in machine speed. With a = 2 ms, b = 4 ms and c = 3 ms
        // the ratio is 2.5 / 4 = 0.625.
        a = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(engine.Read(*g, text)); }, 9, 10);
        b = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(ZXingRead(*g, text)); }, 9, 10);
        c = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(engine.Read(*g, text)); }, 9, 10);
        ratio = 0.5 * (a + c) / b;
    }
    state.counters["engine/zxing"] = ratio;
    // 500 * (a + c) is the mean of the two engine medians turned from seconds into milliseconds:
    // 0.002 and 0.004 give 3 ms.
    std::printf("PDF417 %s: engine %.3f ms (%s), zxing-cpp %.3f ms (%s), engine/zxing-cpp time ratio %.3f\n", file,
                500.0 * (a + c), ours ? "read" : "MISSED", 1000.0 * b, theirs ? "read" : "MISSED", ratio);
}

void BM_PDF417ReadTurned10VsZXingRatio(benchmark::State& state) { RatioBench(state, kTurned); }
// One iteration is enough, because the loop body already repeats the work and takes medians.
BENCHMARK(BM_PDF417ReadTurned10VsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_PDF417ReadUprightVsZXingRatio(benchmark::State& state) { RatioBench(state, kUpright); }
BENCHMARK(BM_PDF417ReadUprightVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
