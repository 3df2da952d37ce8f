// Classifying one located area of the committed classification fixtures: the shape test
// and the family classifiers that the area's family and the others run through.
#include <benchmark/benchmark.h>

#include <string>

#include "classify/BarcodeFormatClassifier.h"
#include "contour/QuadWarp.h"
#include "params/ImageParameters.h"
#include "region/QtxImgROI.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Corners run clockwise as seen on screen, starting at the symbol's upper left, in pixels of the
// named image.
struct Case {
    const char* file;
    VLPoint_<int> corners[4];
};

// Names and true corners as in tests/data/classify/manifest.txt.
const Case kCases[] = {
    {"qr_a17.png", {{69, 33}, {183, 70}, {151, 187}, {33, 151}}},
    {"datamatrix_a17.png", {{69, 37}, {167, 69}, {140, 171}, {39, 140}}},
    {"ean13_a17.png", {{58, 23}, {319, 105}, {294, 219}, {23, 136}}},
};

void BM_ClassifyFixture(benchmark::State& state) {
    // The benchmark argument indexes kCases directly, so the DenseRange bounds at the registration
    // must follow the table: three entries, 0 to 2.
    const Case& c = kCases[state.range(0)];
    const std::string path = std::string(KORVATH_BENCH_DATA) + "/classify/" + c.file;
    int error = 0;
    VLRef<VLMatrix> image = VLMatrix::LoadFromFile(path.c_str(), &error, 2);
    // The null test comes before IsEmpty, which is called through the reference. A missing fixture
    // ends this benchmark with an error before anything is timed.
    if (error != 0 || !image || image->IsEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    VLRef<CImageParameters> params(new CImageParameters());
    VLRef<QtxImgROI> region(new QtxImgROI("bench", VLRect{0, 0, image->Cols(), image->Rows()}, params));
    // The loaded picture is used directly as the binary image; no threshold is applied here.
    region->m_binaryImage = image;
    BarcodeFormatContainer requested;
    requested.locatedFormatGroup = 0x3F;
    for (auto _ : state) {
        // Classification works on the area through a pointer, and its format group is read
        // afterwards. A new area with the group set again gives each pass the same starting state.
        QTX_CodeArea area(image->Cols(), image->Rows());
        area.SetCorners(c.corners);
        area.formatContainer.locatedFormatGroup = 0x10F;
        BarcodeFormatClassifier classifier(region.Get(), &area, params.Get());
        classifier.Classify(requested);
        benchmark::DoNotOptimize(area.formatContainer.locatedFormatGroup);
    }
    state.SetLabel(c.file);
}
BENCHMARK(BM_ClassifyFixture)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
