// Single-line 1D decoding: a 40-character Code 128 line and an EAN-13 line
// handed over as runs, lines per second; beside it zxing-cpp (when found)
// reading a one-row image of the same line with the format fixed.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/OnedBenchSupport.h"
#include "oned/OnedDecoderBase.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

using namespace velorin;
using namespace velorin::qtx;

using namespace korvath_bench;

namespace {

// Compares the engine's single-line decoder with zxing-cpp on one synthetic line. MakeLine turns a
// module list into runs for the engine and a pixel row for zxing-cpp, so both get the same bars.
// RunLine first checks that each side reads the line, then hands both calls to CompareRates for
// timing.
const int kPixelsPerModule = 3;
const std::string kCode128Text = "Code 128 line of forty characters 012345";

struct Line {
    std::vector<ProbeLineRun> runs;
    int length = 0;
    std::vector<uint8_t> pixels;  // one row, dark 0 and light 255
};

Line MakeLine(const std::vector<int>& modules) {
    Line line;
    int x = 0, start = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        ProbeLineRun r{};
        // Lengths and sample positions are in pixels, width and start in tenths of a module. A
        // 10-module quiet zone gives length 30, width 100 and samples 0 to 29; a 2-module bar
        // after it gives length 6, width 20, start 100 and samples 30 to 35.
        r.runIndex = static_cast<int>(i);
        r.length = modules[i] * kPixelsPerModule;
        r.width = modules[i] * 10;
        r.startSample = r.firstX = x;
        r.start = start;
        // Module lists begin with a space, so even runs are light.
        r.colour = i % 2 == 0 ? 255 : 0;
        r.lastSample = r.lastX = x + r.length - 1;
        line.runs.push_back(r);
        line.pixels.insert(line.pixels.end(), r.length, static_cast<uint8_t>(r.colour));
        x += r.length;
        start += r.width;
    }
    line.length = x;
    return line;
}

// A new decoder is built on each call, so its construction counts in the measured time. The text
// is copied only on success and when a pointer is given; the timed calls pass null.
bool EngineDecode(const Line& line, int64_t format, std::string* text) {
    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
    OnedLineResult result;
    OnedRegionRecord region;
    const bool ok = decoder.DecodeRegion(result, line.runs, {}, false, line.length, format, 0, &region, true, 10);
    if (ok && text) *text = result.text;
    return ok;
}

#ifdef KORVATH_HAVE_ZXING
bool ZXingDecode(const Line& line, ZXing::BarcodeFormat format, std::string* text) {
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(false);
    hints.setTryRotate(false);
    hints.setIsPure(true);  // a one-row image is read only as a pure symbol
    const ZXing::ImageView view(line.pixels.data(), static_cast<int>(line.pixels.size()), 1, ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (result.isValid() && text) {
        const std::wstring wide = result.text();
        text->assign(wide.begin(), wide.end());  // ASCII lines
    }
    return result.isValid();
}
#endif

void RunLine(benchmark::State& state, const Line& line, int64_t format, const char* name,
             [[maybe_unused]] int zxingFormat) {
    std::string text;
    if (!EngineDecode(line, format, &text)) state.SkipWithError("the engine does not read the line");
#ifdef KORVATH_HAVE_ZXING
    std::string reference;
    // The reference is held against the engine's text, so a line that the two read differently is
    // reported as an error.
    if (!ZXingDecode(line, static_cast<ZXing::BarcodeFormat>(zxingFormat), &reference) || reference != text)
        state.SkipWithError("zxing-cpp does not read the line as the engine does");
#endif
    const int perIteration = 200;
    // Stays empty without the library; CompareRates tests for that and times the engine alone.
    std::function<void()> zxingCall;
#ifdef KORVATH_HAVE_ZXING
    zxingCall = [&] {
        benchmark::DoNotOptimize(ZXingDecode(line, static_cast<ZXing::BarcodeFormat>(zxingFormat), nullptr));
    };
#endif
    // The lambdas capture by reference, which holds because CompareRates runs them before this
    // function returns.
    const std::function<void()> engine = [&] { benchmark::DoNotOptimize(EngineDecode(line, format, nullptr)); };
    CompareRates(state, name, "lines", perIteration, engine, zxingCall);
}

void BM_OnedCode128Line(benchmark::State& state) {
    static const Line line = MakeLine(Code128Modules(kCode128Text));
#ifdef KORVATH_HAVE_ZXING
    RunLine(state, line, oned::kCode128, "Code 128, 40 characters", static_cast<int>(ZXing::BarcodeFormat::Code128));
#else
    RunLine(state, line, oned::kCode128, "Code 128, 40 characters", 0);
#endif
}

void BM_OnedEan13Line(benchmark::State& state) {
    // With quiet zones the symbol has 115 modules, so the row is 345 pixels long.
    static const Line line = MakeLine(Ean13Modules());
#ifdef KORVATH_HAVE_ZXING
    RunLine(state, line, oned::kEan13, "EAN-13", static_cast<int>(ZXing::BarcodeFormat::EAN13));
#else
    RunLine(state, line, oned::kEan13, "EAN-13", 0);
#endif
}

}  // namespace

// 50 iterations of 200 calls make 10000 decodes for each reader.
BENCHMARK(BM_OnedCode128Line)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnedEan13Line)->Iterations(50)->Unit(benchmark::kMillisecond);
