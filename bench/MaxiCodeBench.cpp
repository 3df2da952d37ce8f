// Decoding a sampled 30 x 33 MaxiCode grid, beside zxing-cpp reading the same symbol rendered by
// zint as a pure image with the format fixed (when the library is installed).
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"
#include "maxidot/MXSampler.h"
#include "maxidot/MaxiCodeDecoder.h"
#include "MatrixBenchSupport.h"
#include "scripts/ZintDump.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

using velorin::VLRef;

namespace {

const char* const kText = "MaxiCode standard symbol 1234567890 abc";

// The grid of tests/data/maxidot/maxi-mode4.txt: text, width, then the zint dump.
VLRef<zxing::BitMatrix> Grid() {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/maxidot/maxi-mode4.txt");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    const std::vector<std::vector<int>> rows = ReadZintDump(in, 30);
    VLRef<zxing::BitMatrix> grid(new zxing::BitMatrix(30, 33));
    for (size_t y = 0; y < rows.size() && y < 33; ++y)
        for (int x = 0; x < 30; ++x)
            if (rows[y][x]) grid->Set(x, y);
    return grid;
}

bool DecodeGrid(const VLRef<zxing::BitMatrix>& grid) {
    VLRef<zxing::DecoderResult> r = velorin::qtx::DecodeMaxiCodeBitMatrix(grid);
    return r && r->GetText() == kText;
}

void BM_MaxiCodeDecodeGrid(benchmark::State& state) {
    VLRef<zxing::BitMatrix> grid = Grid();
    if (!DecodeGrid(grid)) state.SkipWithError("the grid does not decode");
    for (auto _ : state) benchmark::DoNotOptimize(velorin::qtx::DecodeMaxiCodeBitMatrix(grid).Get());
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MaxiCodeDecodeGrid)->Unit(benchmark::kMicrosecond);

// The side tilts of a symbol turned a little (5 px modules, 180 x 179): the bands above and below
// and the strips of the image turned by 60 degrees either way. Nine turns in a row, so that
// the per-thread answers kept for the last eight images never serve.
void BM_MaxiCodeSideTilts(benchmark::State& state) {
    const std::string path = std::string(KORVATH_TEST_DATA) + "/maxidot/maxi-image-5px.png";
    int error = 0;
    const VLRef<velorin::VLMatrix> upright(velorin::VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    if (error != 0 || !upright || upright->IsEmpty()) {
        state.SkipWithError("no rendered symbol");
        return;
    }
    std::vector<velorin::VLMatrix> turned(9);
    const cv::Point2f centre(upright->Cols() / 2.0f, upright->Rows() / 2.0f);
    for (size_t i = 0; i < turned.size(); ++i)
        cv::warpAffine(upright->Mat(), turned[i].Mat(), cv::getRotationMatrix2D(centre, 0.5 * i, 1.0),
                       upright->Mat().size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    const VLPoint_<int> c(upright->Cols() / 2, upright->Rows() / 2);
    size_t next = 0;
    int tilts[4];
    for (auto _ : state) {
        velorin::qtx::EstimateMaxiCodeSideTilts(turned[next], c, 5.0f, 4.33f, tilts);
        benchmark::DoNotOptimize(tilts);
        next = (next + 1) % turned.size();
    }
}
BENCHMARK(BM_MaxiCodeSideTilts)->Unit(benchmark::kMicrosecond);

#ifdef KORVATH_HAVE_ZXING
VLRef<velorin::VLMatrix> PureRender() {
    const std::string path = std::string(KORVATH_TEST_DATA) + "/maxidot/maxi-mode4-pure.png";
    int error = 0;
    VLRef<velorin::VLMatrix> m(velorin::VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    return error == 0 ? m : VLRef<velorin::VLMatrix>();
}

ZXing::DecodeHints PureHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::MaxiCode);
    hints.setIsPure(true);
    hints.setTryRotate(false);
    return hints;
}

bool ZXingRead(const velorin::VLMatrix& image, const ZXing::DecodeHints& hints) {
    ZXing::ImageView view(image.Data(), image.Cols(), image.Rows(), ZXing::ImageFormat::Lum,
                          static_cast<int>(image.Step()));
    return ZXing::ReadBarcode(view, hints).isValid();
}

void BM_ZXingMaxiCodePure(benchmark::State& state) {
    const VLRef<velorin::VLMatrix> image = PureRender();
    const ZXing::DecodeHints hints = PureHints();
    if (!image || !ZXingRead(*image, hints)) state.SkipWithError("zxing-cpp does not read the rendered symbol");
    for (auto _ : state) benchmark::DoNotOptimize(ZXingRead(*image, hints));
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZXingMaxiCodePure)->Unit(benchmark::kMicrosecond);

// Both in one run so the printed ratio compares like with like; below 1 the engine is faster.
void BM_MaxiCodeVsZXingRatio(benchmark::State& state) {
    VLRef<zxing::BitMatrix> grid = Grid();
    const VLRef<velorin::VLMatrix> image = PureRender();
    const ZXing::DecodeHints hints = PureHints();
    if (!image) {
        state.SkipWithError("no rendered symbol");
        return;
    }
    double ratio = 0.0;
    for (auto _ : state) {
        const double ours = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(DecodeGrid(grid)); }, 9, 200);
        const double lib = matrixbench::MedianSeconds([&] { benchmark::DoNotOptimize(ZXingRead(*image, hints)); }, 9, 200);
        ratio = ours / lib;
        state.counters["ours_us"] = ours * 1e6;
        state.counters["zxing_us"] = lib * 1e6;
    }
    state.counters["ratio"] = ratio;
    std::printf("MaxiCode grid decode / zxing-cpp pure read: %.2f\n", ratio);
}
BENCHMARK(BM_MaxiCodeVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
