// 1D decoding of a located code area through the module-table entry: a
// 600 x 200 grey Code 128 area and an EAN-13 area at 2 pixels per module,
// binarized and decoded, areas per second; beside it zxing-cpp (when found)
// reading the same grey crop with the format fixed. The banded EAN-13 area is
// drawn in three bands shifted against each other, as a code printed three
// times over: its rows fall into three groups of equal runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/OnedBenchSupport.h"
#include "geometry/CodeArea.h"
#include "matrix/Result.h"
#include "oned/OnedEntries.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

using namespace velorin;
using namespace velorin::qtx;
using namespace korvath_bench;

namespace {

const int kModule = 2;
const int kMargin = 10;

struct Area {
    VLRef<VLMatrix> grey;
    VLRef<QTX_CodeArea> area;
    std::string text;
};

// Bars over the full height but the margins; grey edges where a module edge
// falls between pixels (none here at 2 pixels per module, as in a sharp print).
Area MakeArea(const std::vector<int>& modules, int width, int height, const std::string& text, int bandShift = 0) {
    Area a;
    a.text = text;
    double white = 255;
    a.grey = VLRef<VLMatrix>(new VLMatrix(height, width, CV_8UC1, &white, true));
    const int x0 = (width - [&] { int s = 0; for (int m : modules) s += m; return s * kModule; }()) / 2;
    const int band = (height - 2 * kMargin + 2) / 3;
    for (int y = kMargin; y < height - kMargin; ++y) {
        uint8_t* row = a.grey->Ptr<uint8_t>(y);
        int x = x0 + bandShift * ((y - kMargin) / band);
        for (size_t i = 0; i < modules.size(); ++i) {
            const int w = modules[i] * kModule;
            if (i % 2 == 1)
                for (int k = std::max(0, x); k < x + w && k < width; ++k) row[k] = 0;
            x += w;
        }
    }
    a.area = VLRef<QTX_CodeArea>(new QTX_CodeArea(width, height));
    const VLPoint_<int> corners[4] = {{0, kMargin}, {width - 1, kMargin}, {width - 1, height - 1 - kMargin},
                                      {0, height - 1 - kMargin}};
    a.area->SetCorners(corners);
    a.area->moduleSize = kModule;
    a.area->angle = 0;
    return a;
}

// Fixed threshold into the one binary image of the area, on the calling thread.
void Binarize(const VLMatrix& grey, VLMatrix& binary) {
    const int cols = grey.Cols();
    for (int y = 0; y < grey.Rows(); ++y) {
        const uint8_t* __restrict in = grey.Ptr<uint8_t>(y);
        uint8_t* __restrict out = binary.Ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) out[x] = static_cast<uint8_t>(in[x] > 128 ? 255 : 0);
    }
}

std::string EngineDecode(const Area& a, int32_t format) {
    static VLRef<VLMatrix> binary;
    if (!binary || binary->Rows() != a.grey->Rows() || binary->Cols() != a.grey->Cols())
        binary = VLRef<VLMatrix>(new VLMatrix(a.grey->Rows(), a.grey->Cols(), CV_8UC1));
    Binarize(*a.grey, *binary);
    binary->SetBinary(true);
    static CImageParameters parameters;
    OnedDecodeControl control;
    control.formatBits = format;
    unsigned int directions[2] = {0, 1};
    OnedInfoRecord info;
    ResultRef result;
    DecodeDataBar(&result, nullptr, &parameters, a.area.Get(), binary.Get(), false, &info, 0, 0, 0, 0, directions,
                  reinterpret_cast<const int32_t*>(&control));
    return result ? result->GetText() : std::string();
}

#ifdef KORVATH_HAVE_ZXING
std::string ZXingDecode(const Area& a, ZXing::BarcodeFormat format) {
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(false);
    hints.setTryRotate(false);
    const ZXing::ImageView view(a.grey->Ptr<uint8_t>(0), a.grey->Cols(), a.grey->Rows(), ZXing::ImageFormat::Lum,
                                static_cast<int>(a.grey->Mat().step[0]));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::string();
    const std::wstring wide = result.text();
    return std::string(wide.begin(), wide.end());
}
#endif

void RunArea(benchmark::State& state, const Area& a, int32_t format, const char* name,
             [[maybe_unused]] int zxingFormat) {
    if (EngineDecode(a, format) != a.text) state.SkipWithError("the engine does not read the area");
#ifdef KORVATH_HAVE_ZXING
    if (ZXingDecode(a, static_cast<ZXing::BarcodeFormat>(zxingFormat)) != a.text)
        state.SkipWithError("zxing-cpp does not read the area");
#endif
    const int perIteration = 20;
    std::function<void()> zxingCall;
#ifdef KORVATH_HAVE_ZXING
    zxingCall = [&] { benchmark::DoNotOptimize(ZXingDecode(a, static_cast<ZXing::BarcodeFormat>(zxingFormat))); };
#endif
    const std::function<void()> engine = [&] { benchmark::DoNotOptimize(EngineDecode(a, format)); };
    CompareRates(state, name, "areas", perIteration, engine, zxingCall);
}

void BM_OnedCode128Area(benchmark::State& state) {
    const std::string text = "Korvath area 128 test";
    static const Area a = MakeArea(Code128Modules(text), 600, 200, text);
#ifdef KORVATH_HAVE_ZXING
    RunArea(state, a, 0x2, "Code 128 area 600x200", static_cast<int>(ZXing::BarcodeFormat::Code128));
#else
    RunArea(state, a, 0x2, "Code 128 area 600x200", 0);
#endif
}

void BM_OnedEan13Area(benchmark::State& state) {
    static const Area a = MakeArea(Ean13Modules(), 300, 200, "5901234123457");
#ifdef KORVATH_HAVE_ZXING
    RunArea(state, a, 0x20, "EAN-13 area 300x200", static_cast<int>(ZXing::BarcodeFormat::EAN13));
#else
    RunArea(state, a, 0x20, "EAN-13 area 300x200", 0);
#endif
}

void BM_OnedEan13BandedArea(benchmark::State& state) {
    static const Area a = MakeArea(Ean13Modules(), 300, 200, "5901234123457", 3);
#ifdef KORVATH_HAVE_ZXING
    RunArea(state, a, 0x20, "EAN-13 banded area 300x200", static_cast<int>(ZXing::BarcodeFormat::EAN13));
#else
    RunArea(state, a, 0x20, "EAN-13 banded area 300x200", 0);
#endif
}

}  // namespace

BENCHMARK(BM_OnedCode128Area)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnedEan13Area)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnedEan13BandedArea)->Iterations(20)->Unit(benchmark::kMillisecond);
