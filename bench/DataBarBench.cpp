// Whole GS1 DataBar reads through the public reader (the template asks for DataBar alone): zint's
// Omnidirectional and Expanded symbols at 2 px a module, upright and turned by 15 and 30 degrees,
// beside zxing-cpp (when installed) reading the same pixels with DataBar formats only. zxing-cpp
// brackets the application identifiers of Expanded, which are dropped before comparing.
#include <benchmark/benchmark.h>

#include <cstdio>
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

struct Image {
    const char* file;
    const char* text;
};
// The order matters: the single-symbol benchmarks take entries 0 to 2 as Omnidirectional and 3 to
// 5 as Expanded.
const Image kImages[] = {
    {"omni_m2.png", "20012345678909"},
    {"omni_m2_r15.png", "00000000000017"},
    {"omni_m2_r30.png", "20012345678909"},
    {"expanded_m2.png", "0198898765432106320201234515991231"},
    {"expanded_m2_r15.png", "01900123456789083922795"},
    {"expanded_m2_r30.png", "0198898765432106320201234515991231"},
};

// Returns a null reference when loading reports an error, so callers test it before use.
VLRef<VLMatrix> Grey(const char* file) {
    int error = 0;
    VLRef<VLMatrix> m = VLMatrix::LoadFromFile((std::string(KORVATH_BENCH_DATA "/databar/") + file).c_str(), &error, 0);
    return error == 0 ? m : VLRef<VLMatrix>();
}

// Holds one reader with its template already applied, so template parsing is not timed with the
// reads.
struct Engine {
    CBarcodeReader reader;
    bool ready = false;
    Engine() {
        char error[256] = "";
        // A zero return means the template was accepted. On failure the message goes to stderr and
        // ready stays false, which callers must check because the constructor does not throw.
        ready = reader.InitRuntimeSettingsWithString(
                    "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"databar\",\"BarcodeFormatIds\":"
                    "[\"BF_GS1_DATABAR\"],\"BarcodeFormatIds_2\":[\"BF2_NULL\"],\"ExpectedBarcodesCount\":1}}",
                    CM_REPLACE_EXISTING, error, sizeof(error)) == 0;
        if (!ready) std::fprintf(stderr, "template: %s\n", error);
    }
    // Counts as a success only when there is exactly one result and its text matches completely.
    // An extra symbol or a wrong digit is a miss.
    bool Read(const VLMatrix& g, const std::string& text) {
        // The row step is passed on its own, so rows padded beyond the image width are read
        // correctly.
        if (reader.DecodeBuffer(g.Data(), g.Cols(), g.Rows(), static_cast<int>(g.Step()), IPF_GRAYSCALE, "") != 0)
            return false;
        tagTextResultArray* results = nullptr;
        if (reader.GetAllTextResults(&results) != 0 || !results) return false;
        // The tests run left to right: the first result is touched only when the count is 1, and
        // its text is compared only when it is not null.
        const bool ok = results->resultsCount == 1 && results->results[0]->barcodeText &&
                        text == results->results[0]->barcodeText;
        // The comparison has to be finished before this call, since it reads memory that is
        // released here.
        CBarcodeReader::FreeTextResults(&results);
        return ok;
    }
};

void EngineBench(benchmark::State& state, const Image& image) {
    const VLRef<VLMatrix> g = Grey(image.file);
    Engine engine;
    // A trial read before timing makes a symbol that cannot be read show up as an error instead of
    // as a fast failure. The null test comes first because the read dereferences the image.
    if (!g || !engine.ready || !engine.Read(*g, image.text)) {
        state.SkipWithError("the engine does not read the symbol");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine.Read(*g, image.text));
}

void BM_DataBarOmniRead(benchmark::State& state) { EngineBench(state, kImages[state.range(0)]); }
BENCHMARK(BM_DataBarOmniRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// The argument runs from 0 to 2 and is shifted by 3 to reach the Expanded entries.
void BM_DataBarExpandedRead(benchmark::State& state) { EngineBench(state, kImages[3 + state.range(0)]); }
BENCHMARK(BM_DataBarExpandedRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#ifdef KORVATH_HAVE_ZXING
bool ZXingRead(const VLMatrix& g, const std::string& text) {
    ZXing::ImageView view(g.Data(), g.Cols(), g.Rows(), ZXing::ImageFormat::Lum, static_cast<int>(g.Step()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataBar | ZXing::BarcodeFormat::DataBarExpanded);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) return false;
    std::string plain;
    // Example: (01)90012345678908(3922)795 becomes 01900123456789083922795, the form the table
    // stores. Narrowing to char is enough for these digits.
    for (wchar_t c : r.text())
        if (c != L'(' && c != L')') plain += static_cast<char>(c);
    return plain == text;
}

// Both readers alternating in one run over every image; below 1 the engine is faster. A reader
// that misses an image is timed all the same and named.
void BM_DataBarVsZXingRatio(benchmark::State& state) {
    Engine engine;
    if (!engine.ready) {
        state.SkipWithError("no template");
        return;
    }
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        for (const Image& image : kImages) {
            const VLRef<VLMatrix> g = Grey(image.file);
            // An image that does not load is left out of both totals, so the overall ratio still
            // compares the same set.
            if (!g) continue;
            // Whether each reader succeeds is settled here, outside the timed calls, and is used
            // only in the printed line.
            const bool a = engine.Read(*g, image.text), b = ZXingRead(*g, image.text);
            const double e1 = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(engine.Read(*g, image.text)); }, 9, 5);
            const double z = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(ZXingRead(*g, image.text)); }, 9, 5);
            // The engine is timed before and after zxing-cpp and the two are averaged, so a steady
            // drift in machine speed largely cancels: 2.0 ms and 2.4 ms count as 2.2 ms.
            const double e2 = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(engine.Read(*g, image.text)); }, 9, 5);
            const double e = 0.5 * (e1 + e2);
            ours += e;
            theirs += z;
            std::printf("DataBar %-20s engine %.3f ms (%s), zxing-cpp %.3f ms (%s), ratio %.3f\n", image.file, 1000.0 * e,
                        a ? "read" : "MISSED", 1000.0 * z, b ? "read" : "MISSED", e / z);
        }
    }
    // This is a ratio of sums, so slow images weigh more. Times of 2 and 6 against 4 and 3 give 8
    // / 7 = 1.14, not the mean of the two ratios, 1.25. With no image loaded it reports 0.
    state.counters["engine/zxing"] = theirs > 0.0 ? ours / theirs : 0.0;
    std::printf("DataBar all images: engine/zxing-cpp time ratio %.3f\n", theirs > 0.0 ? ours / theirs : 0.0);
}
BENCHMARK(BM_DataBarVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
