// Decoding a sampled version-10 QR grid and correcting a 255-codeword Reed-Solomon block, each
// beside the same work by zxing-cpp (when installed): its read of the symbol rendered as a pure
// image with the format fixed, and its Reed-Solomon decoder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/MatrixBenchSupport.h"
#include "blocks/ContourClassifier.h"
#include "contour/VLContourImg.h"
#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/QRDecoder.h"
#include "matrix/ReedSolomon.h"

#include <opencv2/imgproc.hpp>
#include "locate/QRContourLocator.h"

#ifdef KORVATH_HAVE_ZXING
#include <ZXing/ReadBarcode.h>

// Exported by the library without a public header.
namespace ZXing {
// Times three engine steps on fixed input: decoding a sampled QR grid, correcting a damaged
// Reed-Solomon block, and locating a turned symbol on a page. The grid comes from the hex rows,
// and the page and zxing-cpp's image are both drawn from that same grid, so all of them show one
// symbol. The plain benchmarks first check that the step works on their input and skip the timing
// if it does not. With zxing-cpp compiled in, Ratio times an engine step and its counterpart in
// turn and prints the quotient.
class GenericGF {
public:
    static const GenericGF& QRCodeField256();
};
// Must match the library's own signature exactly, or the link fails. The message is corrected in
// place.
bool ReedSolomonDecode(const GenericGF& field, std::vector<int>& message, int numECCodeWords);
}  // namespace ZXing
#endif

using velorin::VLArray;
using velorin::VLRef;

namespace {

// zint -b QRCODE --vers=10 --secure=4 (level H), rows as dumped.
const char* const kText = "V10-H 012345678901234567890123456789 mixed Text mixed Text";
// Each row is 15 hex digits, 60 bits, of which the first 57 are modules, with the highest bit
// leftmost. The first row opens with FE, 11111110: the seven dark modules of a finder pattern's
// top edge and the light separator beside it.
const char* const kRows[] = {
    "FE1A4C52C9533F8",
    "8250AE20A7E9208",
    "BA9EF7BFA4BB2E8",
    "BAB8E90D46852E8",
    "BA31463F4A7D2E8",
    "822796A254EA208",
    "FEAAAAAAAAAABF8",
    "003A73E2662F000",
    "1B4D71FE2075860",
    "A4F8C098D23CB28",
    "EF826EDC96ACF30",
    "D863ACACBA93968",
    "E3FBF8BB2D5BD20",
    "E8F0D67457CF648",
    "6A84DD1222B4480",
    "1C6826C7EAAB3C0",
    "DB5F0EC0D830F78",
    "1554254F406F9E0",
    "4F6E8450CEA4BB0",
    "F07CACFE8ACC930",
    "46A8D48D7B11FE8",
    "8856DD43BF585B8",
    "D2C52191936D330",
    "CD88AB5E88848E0",
    "4A2284F17245A38",
    "D111127176D6EF8",
    "0F8C44BE082EFE8",
    "28A612A31C8A8C0",
    "FA895A2B40B9AB0",
    "389E1B63F64B8A0",
    "AFA884FF760BF80",
    "84102076B76EB90",
    "BB5D861E61CC2C8",
    "88EB702CEB848F8",
    "CE0B17885F7D408",
    "8426FF5686B38D0",
    "D24457C8542B1F8",
    "7055E3AD08E8DB8",
    "274D54A26C32368",
    "C11D9212D5CAB20",
    "5F0BE28A1951330",
    "11C619E87F8BB80",
    "039F31DD97E3E58",
    "8C6584B4F738358",
    "1A7418C698EF930",
    "010CBD4A22236A8",
    "A6D62AD9DE326B8",
    "F842791C69939F0",
    "037447FE72DDFA8",
    "00B441225EC98C8",
    "FE80D9AAE0B6A88",
    "8260686297AE8D0",
    "BA89ADFF3C37FF8",
    "BACB7B57F4EFD80",
    "BA7B5F7E41225D8",
    "825E0B492328050",
    "FE5AD3EF65F31B0",
};
// Taken from the number of rows and used as the width too, since the symbol is square. Version 10
// has 17 + 4 * 10 = 57 modules a side.
const int kSide = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

VLRef<zxing::BitMatrix> Grid() { return matrixbench::HexGrid(kRows, kSide, kSide); }

using matrixbench::MedianSeconds;

// Builds a fresh decoder on each call, so its construction is part of the time. A null result and
// a wrong text both count as failure.
bool DecodeGrid(const VLRef<zxing::BitMatrix>& grid) {
    zxing::qrcode::Decoder decoder(zxing::qrcode::kMirrorBoth, false);
    VLRef<zxing::DecoderResult> r = decoder.Decode(grid);
    return r && r->GetText() == kText;
}

// A 255-codeword block (223 data, 32 check) over the QR field and the same block with 16 errors.
struct RsBlock {
    std::vector<int> clean;
    std::vector<int> corrupted;
    // Encodes systematically: the data stay as they are, and the remainder of their division by
    // the generator polynomial becomes the 32 check codewords.
    RsBlock() {
        const zxing::GenericGF& field = zxing::GenericGF::QR_CODE_FIELD_256;
        VLRef<zxing::GenericGFPoly> generator = field.GetOne();
        for (int i = 0; i < 32; ++i) {
            const int factor[2] = {1, field.Exp(i)};
            // Multiplies in the factors (x + a^i) for i = 0 to 31, highest coefficient first.
            // Subtraction equals addition in this field, so each factor has the root a^i, and the
            // result has degree 32 and leading coefficient 1.
            generator = generator->Multiply(VLRef<zxing::GenericGFPoly>(new zxing::GenericGFPoly(&field, factor, 2)));
        }
        clean.assign(255, 0);
        // A repeatable pattern over the byte range: positions 0, 1 and 7 hold 11, 48 and 270 &
        // 0xFF = 14.
        for (int i = 0; i < 223; ++i) clean[static_cast<size_t>(i)] = (i * 37 + 11) & 0xFF;
        std::vector<int> rem(clean);
        for (int i = 0; i < 223; ++i) {
            // The generator's leading coefficient is 1, so the current codeword is itself the
            // quotient digit. Its own position is not cleared, because it is never read again.
            const int c = rem[static_cast<size_t>(i)];
            // A zero digit would subtract nothing, so the inner loop is skipped. The highest index
            // written is 222 + 32 = 254, the last of the block.
            if (c)
                for (int j = 1; j <= 32; ++j) rem[static_cast<size_t>(i + j)] ^= field.Multiply(generator->GetCoefficient(32 - j), c);
        }
        // Only the last 32 places hold the remainder; the data part of rem was used up by the
        // division and is not copied.
        for (int i = 223; i < 255; ++i) clean[static_cast<size_t>(i)] = rem[static_cast<size_t>(i)];
        corrupted = clean;
        // Errors fall at 7, 22, and so on up to 232, 15 in the data and one in the check part. The
        // XOR values run from 0x5A to 0x69 and are never zero, so 16 distinct codewords really
        // change, which is the most that 32 check codewords can correct.
        for (int e = 0; e < 16; ++e) corrupted[static_cast<size_t>(e * 15 + 7)] ^= 0x5A + e;
    }
};

bool CorrectBlock(const RsBlock& block) {
    // Decoding works in place, so each call starts from a new copy of the damaged block; that copy
    // is part of the time.
    VLRef<VLArray<int>> received(new VLArray<int>(255));
    std::copy(block.corrupted.begin(), block.corrupted.end(), received->Data());
    int count = 0;
    zxing::ReedSolomonDecoder decoder(&zxing::GenericGF::QR_CODE_FIELD_256);
    // A success report is not enough: the count must be 16 and all 255 codewords must equal the
    // clean block, so a wrong correction is caught.
    return decoder.Decode(received, 32, &count) && count == 16 &&
           std::equal(block.clean.begin(), block.clean.end(), received->Data());
}

void BM_QRDecodeVersion10(benchmark::State& state) {
    VLRef<zxing::BitMatrix> grid = Grid();
    // SkipWithError before the loop makes the loop below run zero times, so no return is needed.
    if (!DecodeGrid(grid)) state.SkipWithError("the grid does not decode");
    for (auto _ : state) benchmark::DoNotOptimize(DecodeGrid(grid));
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QRDecodeVersion10)->Unit(benchmark::kMicrosecond);

void BM_ReedSolomon255With16Errors(benchmark::State& state) {
    const RsBlock block;
    if (!CorrectBlock(block)) state.SkipWithError("the block is not corrected");
    for (auto _ : state) benchmark::DoNotOptimize(CorrectBlock(block));
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReedSolomon255With16Errors)->Unit(benchmark::kMicrosecond);


// The version-10 symbol, 4 pixels a module, turned by 8 degrees on a 400 x 400 page and
// thresholded: the image the connected-blocks mode locates from.
VLRef<velorin::VLMatrix> TurnedPage() {
    VLRef<zxing::BitMatrix> grid = Grid();
    cv::Mat page(400, 400, CV_8UC1, cv::Scalar(255));
    // The symbol is 57 * 4 = 228 pixels wide, which leaves a margin of 86 on each side. Its half
    // diagonal is about 161 pixels, under the 200 to the page edge, so turning it cuts nothing
    // off.
    const int m = 4, off = (400 - kSide * m) / 2;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (grid->Get(x, y)) cv::rectangle(page, cv::Rect(off + x * m, off + y * m, m, m), cv::Scalar(0), cv::FILLED);
    const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(200, 200), 8, 1.0);
    cv::Mat turned;
    // The corners uncovered by the turn are filled with white, matching the paper; black there
    // would add false dark shapes.
    cv::warpAffine(page, turned, rot, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    // Interpolation leaves grey values along the module edges, and this brings the page back to
    // pure 0 and 255.
    cv::threshold(turned, turned, 127, 255, cv::THRESH_BINARY);
    VLRef<velorin::VLMatrix> out(new velorin::VLMatrix());
    // The pixels are shared and reference-counted, so they outlive the local variable.
    out->Mat() = turned;
    return out;
}

// Contour classification and QR assembly over the page; true when one QR area comes out.
bool LocateQR(const VLRef<velorin::VLMatrix>& page) {
    // A new region for each call keeps the results of one pass from reaching the next.
    velorin::VLContourImg region;
    region.m_binaryImage = page;
    region.m_width = page->Cols();
    region.m_height = page->Rows();
    region.m_formatIds = static_cast<int32_t>(0x44000000u);
    velorin::qtx::QTXContourClassifier classifier(&region);
    // Classifier and locator work on the same region, and classification has to come before the
    // assembly of the areas.
    classifier.ClassifyContours();
    std::vector<VLRef<velorin::qtx::QTX_CodeArea>> areas;
    velorin::qtx::QTXQRContourLocator locator(&region);
    locator.GetAssembledQRCodeArea(areas);
    // Only the number of areas is checked, not their position or content.
    return areas.size() == 1;
}

void BM_QRLocateTurnedPage(benchmark::State& state) {
    const VLRef<velorin::VLMatrix> page = TurnedPage();
    if (!LocateQR(page)) state.SkipWithError("the symbol is not located");
    for (auto _ : state) benchmark::DoNotOptimize(LocateQR(page));
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QRLocateTurnedPage)->Unit(benchmark::kMicrosecond);

#ifdef KORVATH_HAVE_ZXING
constexpr int kModulePixels = 3;
constexpr int kQuietModules = 4;

// (57 + 2 * 4) * 3 = 195 pixels.
int ImageSide() { return (kSide + 2 * kQuietModules) * kModulePixels; }

// The grid drawn dark on white, 3 pixels a module, with a 4-module quiet zone.
std::vector<uint8_t> Rendered() {
    VLRef<zxing::BitMatrix> grid = Grid();
    const int side = ImageSide();
    std::vector<uint8_t> image(static_cast<size_t>(side) * side, 255);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Maps a pixel to its module, with the quiet zone falling outside the range. Pixels 0
            // to 11 give -4 to -1, pixel 12 gives module 0, pixel 182 gives 56, and 183 gives 57,
            // which the test below rejects.
            const int mx = x / kModulePixels - kQuietModules, my = y / kModulePixels - kQuietModules;
            if (mx >= 0 && my >= 0 && mx < kSide && my < kSide && grid->Get(mx, my)) image[static_cast<size_t>(y) * side + x] = 0;
        }
    return image;
}

// The rendered image is upright and holds nothing but the symbol, so the reader is told to expect
// a pure image and not to try rotations.
ZXing::DecodeHints PureHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setIsPure(true);
    hints.setTryRotate(false);
    return hints;
}

bool ZXingRead(const std::vector<uint8_t>& image, const ZXing::DecodeHints& hints) {
    // No row step is passed, because the rendered rows are packed without padding.
    ZXing::ImageView view(image.data(), ImageSide(), ImageSide(), ZXing::ImageFormat::Lum);
    return ZXing::ReadBarcode(view, hints).isValid();
}

bool ZXingCorrectBlock(const RsBlock& block) {
    // Copied for the same reason as in CorrectBlock, so both sides of the ratio pay for one copy.
    std::vector<int> received(block.corrupted);
    return ZXing::ReedSolomonDecode(ZXing::GenericGF::QRCodeField256(), received, 32) && received == block.clean;
}

void BM_ZXingQRPureVersion10(benchmark::State& state) {
    const std::vector<uint8_t> image = Rendered();
    const ZXing::DecodeHints hints = PureHints();
    if (!ZXingRead(image, hints)) state.SkipWithError("zxing-cpp does not read the rendered symbol");
    for (auto _ : state) benchmark::DoNotOptimize(ZXingRead(image, hints));
    state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZXingQRPureVersion10)->Unit(benchmark::kMicrosecond);

void BM_ZXingReedSolomon255With16Errors(benchmark::State& state) {
    const RsBlock block;
    if (!ZXingCorrectBlock(block)) state.SkipWithError("zxing-cpp does not correct the block");
    for (auto _ : state) benchmark::DoNotOptimize(ZXingCorrectBlock(block));
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZXingReedSolomon255With16Errors)->Unit(benchmark::kMicrosecond);

// Both sides in one run, alternating, so the printed ratio compares like with like; below 1 the
// engine is faster.
void Ratio(benchmark::State& state, const char* what, const std::function<void()>& ours,
           const std::function<void()>& reference) {
    double ratio = 0.0;
    for (auto _ : state) {
        // The engine is timed before and after the reference and the two are averaged, so a steady
        // drift in speed does not favour either side. Medians of 90, 100 and 94 microseconds give
        // 92 / 100 = 0.92.
        const double a = MedianSeconds(ours, 9, 100);
        const double b = MedianSeconds(reference, 9, 100);
        const double c = MedianSeconds(ours, 9, 100);
        ratio = 0.5 * (a + c) / b;
    }
    state.counters["engine/zxing"] = ratio;
    std::printf("%s: engine/zxing-cpp time ratio %.3f (%s)\n", what, ratio, ratio <= 1.0 ? "no slower" : "slower");
}

void BM_QRDecodeVsZXingRatio(benchmark::State& state) {
    VLRef<zxing::BitMatrix> grid = Grid();
    const std::vector<uint8_t> image = Rendered();
    const ZXing::DecodeHints hints = PureHints();
    Ratio(state, "QR version 10 decode", [&] { benchmark::DoNotOptimize(DecodeGrid(grid)); },
          [&] { benchmark::DoNotOptimize(ZXingRead(image, hints)); });
}
BENCHMARK(BM_QRDecodeVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

// Location alone against zxing-cpp's whole read (location, sampling and decoding) of the same
// page: the engine side should stay well below 1.
void BM_QRLocateVsZXingReadRatio(benchmark::State& state) {
    const VLRef<velorin::VLMatrix> page = TurnedPage();
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // The view only points at the page's pixels, so page has to stay alive as long as view is in
    // use.
    const ZXing::ImageView view(page->Mat().data, page->Cols(), page->Rows(), ZXing::ImageFormat::Lum,
                                static_cast<int>(page->Mat().step[0]));
    if (!ZXing::ReadBarcode(view, hints).isValid()) state.SkipWithError("zxing-cpp does not read the page");
    Ratio(state, "QR location (engine) against a whole read (zxing-cpp)", [&] { benchmark::DoNotOptimize(LocateQR(page)); },
          [&] { benchmark::DoNotOptimize(ZXing::ReadBarcode(view, hints).isValid()); });
}
BENCHMARK(BM_QRLocateVsZXingReadRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReedSolomonVsZXingRatio(benchmark::State& state) {
    // One block feeds both decoders, so they correct the same 16 errors.
    const RsBlock block;
    Ratio(state, "Reed-Solomon 255/16", [&] { benchmark::DoNotOptimize(CorrectBlock(block)); },
          [&] { benchmark::DoNotOptimize(ZXingCorrectBlock(block)); });
}
BENCHMARK(BM_ReedSolomonVsZXingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
