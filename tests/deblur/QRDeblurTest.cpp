// QR and Micro QR deblur: the entries on blurred fixtures and through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "KorvathSettings.h"
#include "BlurredFixtures.h"
#include "ReaderTexts.h"
#include "deblur/BlurModelModules.h"
#include "deblur/DeblurMicroQRCode.h"
#include "deblur/DeblurQRCode.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const std::string kDir = std::string(KORVATH_TEST_DATA) + "/deblur/qr/";

using blurred::BoxOf;
using blurred::Has;
using blurred::ReadFile;
using blurred::Sidecar;

Sidecar ReadSidecar(const std::string& name) { return blurred::ReadSidecar(kDir, name); }
std::vector<Sidecar> Fixtures() { return blurred::Fixtures(kDir); }
VLRef<VLMatrix> Load(const std::string& file) { return blurred::Load(kDir + file); }

// A Model 1 symbol is read only when a format specification enables Model 1. Each text comes
// with the model of its QR details.
std::vector<std::pair<std::string, int>> ReadModelOne(const std::string& file, bool deepAnalysis) {
    const std::string modes = deepAnalysis ? "" :
        ", \"DeblurModes\": [{\"Mode\": \"DM_BASED_ON_LOC_BIN\"}, {\"Mode\": \"DM_THRESHOLD_BINARIZATION\"}, "
        "{\"Mode\": \"DM_DIRECT_BINARIZATION\"}, {\"Mode\": \"DM_SMOOTHING\"}, {\"Mode\": \"DM_GRAY_EQUALIZATION\"}, "
        "{\"Mode\": \"DM_MORPHING\"}]";
    const std::string settings =
        "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"q\", \"BarcodeFormatIds\": [\"BF_QR_CODE\"], "
        "\"EnableQRCodeModel1\": 1}, \"ImageParameter\": {\"Name\": \"m1\", \"FormatSpecificationNameArray\": [\"q\"]" +
        modes + "}}";
    CBarcodeReader reader;
    char error[256] = {0};
    EXPECT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
        << error;
    readertest::AllowAllTheTimeNeeded(reader);
    std::vector<std::pair<std::string, int>> out;
    if (reader.DecodeFile(file.c_str()) != 0) return out;
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) == 0 && results) {
        for (int i = 0; i < results->resultsCount; ++i) {
            const tagTextResult* r = results->results[i];
            const tagQRCodeDetails* d = static_cast<const tagQRCodeDetails*>(r->detailedResult);
            out.emplace_back(r->barcodeText, d ? d->model : 0);
        }
        CBarcodeReader::FreeTextResults(&results);
    }
    return out;
}

}  // namespace

TEST(QRDeblur, BlurredFixturesReadOnlyWithDeepAnalysis) {
    const std::vector<Sidecar> fixtures = Fixtures();
    ASSERT_GE(fixtures.size(), 10u);
    int qr = 0, micro = 0;
    for (const Sidecar& s : fixtures) {
        if (s.model1) continue;  // the default template leaves Model 1 off
        (s.name[0] == 'q' ? qr : micro) += 1;
        const std::string path = kDir + s.file;
        const std::vector<std::string> deep = ReadFile(path, true);
        // M1 detects codeword errors but corrects none: its blurred fixture, sampled with one
        // codeword wrong, gives nothing rather than a text.
        if (s.name.rfind("mqr-m1", 0) == 0)
            EXPECT_TRUE(deep.empty()) << s.name;
        else
            EXPECT_TRUE(Has(deep, s.text)) << s.name;
        for (const std::string& t : deep) EXPECT_EQ(t, s.text) << s.name;  // no wrong text
        EXPECT_FALSE(Has(ReadFile(path, false), s.text)) << s.name;
    }
    EXPECT_GT(qr, 0);
    EXPECT_GT(micro, 0);
}

TEST(QRDeblur, EntryReadsTheFixturesFromTheirBoxes) {
    int reads = 0;
    for (const Sidecar& s : Fixtures()) {
        VLRef<VLMatrix> image = Load(s.file);
        ASSERT_TRUE(image) << s.name;
        const VLMatrix copy(*VLMatrix::Clone(*image));
        int box[4];
        BoxOf(s, box);
        VLRef<zxing::Result> r;
        if (s.name[0] == 'q') {
            RunDeblurQRCode(&r, image.Get(), box, s.model1, nullptr, nullptr, s.px, nullptr, false);
            if (r) EXPECT_EQ(r->GetBarcodeFormat(), 0x4000000);
        } else {
            RunDeblurMicroQRCode(&r, image.Get(), box, nullptr, nullptr, nullptr, s.px);
            if (r) EXPECT_EQ(r->GetBarcodeFormat(), 0x40000000);
        }
        if (r) EXPECT_EQ(r->text, s.text) << s.name;
        reads += r ? 1 : 0;
        EXPECT_EQ(cv::norm(image->Mat(), copy.Mat(), cv::NORM_INF), 0.0) << s.name;  // pixels untouched
    }
    // Turned symbols need the located corners of the decode stage; about half read from the box.
    EXPECT_GE(reads, 10);
}

TEST(QRDeblur, BlurredModelOneSymbolsReadOnlyWithDeepAnalysis) {
    int count = 0;
    for (const Sidecar& s : Fixtures()) {
        if (!s.model1) continue;
        ++count;
        const std::string path = kDir + s.file;
        const auto deep = ReadModelOne(path, true);
        ASSERT_FALSE(deep.empty()) << s.name;
        for (const auto& [text, model] : deep) {
            EXPECT_EQ(text, s.text) << s.name;
            EXPECT_EQ(model, 1) << s.name;
        }
        for (const auto& read : ReadModelOne(path, false)) EXPECT_NE(read.first, s.text) << s.name;

        // The entry reads the Model 1 grid when the caller's area says Model 1.
        VLRef<VLMatrix> image = Load(s.file);
        ASSERT_TRUE(image);
        int box[4];
        BoxOf(s, box);
        VLRef<zxing::Result> r;
        RunDeblurQRCode(&r, image.Get(), box, true, nullptr, nullptr, s.px, nullptr, false);
        ASSERT_TRUE(r) << s.name;
        EXPECT_EQ(r->text, s.text) << s.name;
        const tagQRCodeDetails* d = static_cast<const tagQRCodeDetails*>(r->GetFormatDetails(0x4000000));
        ASSERT_TRUE(d) << s.name;
        EXPECT_EQ(d->model, 1) << s.name;
    }
    EXPECT_GE(count, 2);
}

TEST(QRDeblur, SampledMatrixOfAnUprightSymbolMatchesItsModules) {
    const Sidecar s = ReadSidecar("qr-v2-upright-sampling");
    VLRef<VLMatrix> image = Load(s.file);
    ASSERT_TRUE(image);
    int box[4];
    BoxOf(s, box);
    DeblurQRCode deblur(image.Get(), box, false, nullptr, nullptr, s.px, nullptr, false);
    ASSERT_TRUE(deblur.sampledMatrix);
    std::ifstream dump(kDir + "qr-v2-upright-sampling.dump");
    std::string row;
    int y = 0, wrong = 0;
    while (std::getline(dump, row)) {
        ASSERT_EQ(row.size(), deblur.sampledMatrix->GetWidth());
        for (size_t x = 0; x < row.size(); ++x) wrong += (row[x] == '1') != deblur.sampledMatrix->Get(x, y);
        ++y;
    }
    EXPECT_EQ(y, 25);
    // Light modules alone among dark ones blur below the threshold and are decided by their
    // firm neighbours: a few are lost, and the decode corrects them.
    EXPECT_LE(wrong, 8);
    // The result is placed on the symbol in the caller's image, with the caller's module size.
    ASSERT_TRUE(deblur.result);
    EXPECT_EQ(deblur.result->text, s.text);
    EXPECT_EQ(deblur.result->GetModuleSize(), 4);
    ASSERT_EQ(deblur.result->resultPoints.size(), 4u);
    const int order[4] = {0, 1, 2, 3};  // top-left, top-right, bottom-right, bottom-left
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(deblur.result->resultPoints[i]->GetX(), s.corners[order[i]][0], 4.0f) << i;
        EXPECT_NEAR(deblur.result->resultPoints[i]->GetY(), s.corners[order[i]][1], 4.0f) << i;
    }
    EXPECT_GT(deblur.result->GetConfidence(), 0);
}

TEST(QRDeblur, ImplausibleModuleSizesReadNothing) {
    const Sidecar s = ReadSidecar("qr-v2-upright-sampling");
    VLRef<VLMatrix> image = Load(s.file);
    ASSERT_TRUE(image);
    int box[4];
    BoxOf(s, box);
    for (float m : {0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 1e6f, -4.0f}) {
        VLRef<zxing::Result> r(new zxing::Result("stale", zxing::ByteArrayRef(), zxing::ByteArrayRef(), {}, 0, 0));
        RunDeblurQRCode(&r, image.Get(), box, false, nullptr, nullptr, m, nullptr, false);
        EXPECT_FALSE(r) << m;
        RunDeblurMicroQRCode(&r, image.Get(), box, nullptr, nullptr, nullptr, m);
        EXPECT_FALSE(r) << m;
    }
    VLRef<zxing::Result> r;
    const int outside[4] = {5000, 5100, 10, 100};
    RunDeblurQRCode(&r, image.Get(), outside, false, nullptr, nullptr, 4.0f, nullptr, false);
    EXPECT_FALSE(r);
}

TEST(QRDeblur, VersionBlocksOfAnUprightVersionSevenSymbol) {
    const Sidecar s = ReadSidecar("qr-v7-upright-version");
    VLRef<VLMatrix> image = Load(s.file);
    ASSERT_TRUE(image);
    int box[4];
    BoxOf(s, box);
    DeblurQRCode deblur(image.Get(), box, false, nullptr, nullptr, s.px, nullptr, false);
    ASSERT_EQ(deblur.rowLines.size(), 46u);
    ASSERT_TRUE(deblur.ReadVersionInformation());
    EXPECT_EQ(deblur.versionIndex, 5);
}

TEST(QRDeblurSteps, VersionChoice) {
    struct Case {
        int R, S, rowLines, index;
    };
    const Case cases[] = {
        {7, 7, 30, 5},   // both blocks agree: the grid does not matter
        {7, 0, 47, 5},   // grid 7, u = 7.25: the reading 7 lies nearest
        {0, 0, 46, 5},   // no reading: the grid's version 7
        {0, 0, 30, 1},   // grid version 3
        {9, 0, 46, 5},   // 9 and nothing: the grid is nearer
        {8, 12, 50, 6},  // u = 8: the top-right reading
    };
    for (const Case& c : cases) EXPECT_EQ(DeblurQRCode::ChooseVersionIndex(c.R, c.S, c.rowLines), c.index) << c.R << " " << c.S;
}

TEST(QRDeblurSteps, MatrixAndRunHelpers) {
    zxing::BitMatrix matrix(3);
    WriteZeroModulesToMatrix({0, 1, 1, 1, 0, 5, 1, 1, 0}, matrix);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix.Get(i % 3, i / 3), i % 4 == 0) << i;

    VLMatrix binary(20, 20, CV_8UC1);
    binary.Mat().setTo(255);
    binary.Mat()(cv::Rect(4, 6, 9, 5)).setTo(0);  // columns 4..12, rows 6..10
    EXPECT_EQ(CentreInDarkRun(binary, VLPoint_<int>(5, 7)), VLPoint_<int>(8, 8));
    EXPECT_EQ(CentreInDarkRun(binary, VLPoint_<int>(1, 1)), VLPoint_<int>(1, 1));
}

namespace {

const std::string kHeavyDir = std::string(KORVATH_TEST_DATA) + "/deblur/qr-heavy/";

// Rows of 0/1 characters, 1 dark, row-major.
std::vector<uint8_t> ReadDump(const std::string& name, int& n) {
    std::ifstream in(kHeavyDir + name + ".dump");
    std::vector<uint8_t> modules;
    std::string row;
    n = 0;
    while (std::getline(in, row) && !row.empty()) {
        for (char c : row) modules.push_back(c == '1' ? 1 : 0);
        ++n;
    }
    return modules;
}

}  // namespace

// Blurred by 0.6-0.7 module at 3 px a module, too many modules fall on the wrong side of any
// threshold; these read only through the fitted blur model, and never as another text.
TEST(QRDeblur, HeavilyBlurredSymbolsReadThroughTheBlurModel) {
    std::ifstream table(kHeavyDir + "symbols.tsv");
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string file = kHeavyDir + line.substr(0, tab), text = line.substr(tab + 1);
        const std::vector<std::string> deep = ReadFile(file, true);
        EXPECT_TRUE(Has(deep, text)) << file;
        for (const std::string& t : deep) EXPECT_EQ(t, text) << file;
        EXPECT_FALSE(Has(ReadFile(file, false), text)) << file;
        ++rows;
    }
    EXPECT_EQ(rows, 4);
}

// The fixtures' symbols start at (24, 24) with 3 px modules. The fit finds the grid from a start
// off by a third of a module and 1.7 % in pitch, and from one off by two thirds of a module, where
// only the fixed patterns tell which module is the first; every module then matches the dump.
TEST(BlurModelModules, DecidesEveryModuleFromAnOffsetStart) {
    struct Start {
        float x, y, pitch;
    };
    const Start starts[] = {{24, 24, 3}, {25, 23, 3.05f}, {23, 25, 2.95f}, {26, 22, 3}};
    for (const char* name : {"qr-v2-s065", "mqr-m3-s060"}) {
        int n = 0;
        const std::vector<uint8_t> truth = ReadDump(name, n);
        ASSERT_EQ(truth.size(), static_cast<size_t>(n) * n) << name;
        VLRef<VLMatrix> image = blurred::Load(kHeavyDir + name + ".png");
        ASSERT_TRUE(image && !image->IsEmpty()) << name;
        const std::vector<int8_t> fixed = name[0] == 'q' ? QRFixedModules(n) : MicroQRFixedModules(n);
        for (const Start& s : starts) {
            BlurGrid grid;
            grid.origin[0] = s.x;
            grid.origin[1] = s.y;
            grid.pitch[0] = grid.pitch[1] = s.pitch;
            std::vector<uint8_t> dark;
            ASSERT_TRUE(DecideModulesByBlurModel(*image, n, fixed, grid, dark)) << name << " " << s.x;
            int wrong = 0;
            for (size_t i = 0; i < truth.size(); ++i) wrong += dark[i] != truth[i] ? 1 : 0;
            EXPECT_EQ(wrong, 0) << name << " " << s.x;
            for (int a = 0; a < 2; ++a) {
                EXPECT_NEAR(grid.origin[a], 24.0f, 0.5f) << name << " " << s.x;
                EXPECT_NEAR(grid.pitch[a], 3.0f, 0.03f) << name << " " << s.x;
            }
            EXPECT_GT(grid.sigma, 1.0f) << name;  // blurred by 1.8 and 1.95 px
            EXPECT_LT(grid.sigma, 2.8f) << name;
        }
    }
}

TEST(BlurModelModules, RefusesGridsOffTheImageAndOversizedSymbols) {
    VLRef<VLMatrix> image = blurred::Load(kHeavyDir + "qr-v2-s065.png");
    ASSERT_TRUE(image && !image->IsEmpty());
    std::vector<uint8_t> dark;
    BlurGrid grid;
    grid.origin[0] = grid.origin[1] = 24;
    grid.pitch[0] = grid.pitch[1] = 3;
    EXPECT_FALSE(DecideModulesByBlurModel(*image, 25, QRFixedModules(21), grid, dark));  // pattern of another size
    EXPECT_FALSE(DecideModulesByBlurModel(*image, 61, QRFixedModules(61), grid, dark));   // above the size limit
    grid.origin[0] = 60;  // the right side beyond the image
    EXPECT_FALSE(DecideModulesByBlurModel(*image, 25, QRFixedModules(25), grid, dark));
    grid.origin[0] = 24;
    grid.pitch[0] = 0.5f;
    EXPECT_FALSE(DecideModulesByBlurModel(*image, 25, QRFixedModules(25), grid, dark));
    grid.pitch[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(DecideModulesByBlurModel(*image, 25, QRFixedModules(25), grid, dark));
}

TEST(BlurModelModules, FixedPatterns) {
    const std::vector<int8_t> qr = QRFixedModules(21);
    auto at = [](const std::vector<int8_t>& f, int n, int r, int c) { return f[static_cast<size_t>(r) * n + c]; };
    // Finder rings dark, light, dark from the outside; the separator light; timing from dark at 8.
    const int finderRow3[9] = {0, 1, 0, 0, 0, 1, 0, 1, -1};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(at(qr, 21, 3, c), finderRow3[c]) << c;
    EXPECT_EQ(at(qr, 21, 3, 13), 1);  // top-right separator
    EXPECT_EQ(at(qr, 21, 17, 3), 0);  // bottom-left finder centre
    EXPECT_EQ(at(qr, 21, 6, 8), 0);
    EXPECT_EQ(at(qr, 21, 6, 9), 1);
    EXPECT_EQ(at(qr, 21, 9, 6), 1);
    EXPECT_EQ(at(qr, 21, 20, 20), -1);
    const std::vector<int8_t> micro = MicroQRFixedModules(11);
    EXPECT_EQ(at(micro, 11, 0, 8), 0);
    EXPECT_EQ(at(micro, 11, 0, 9), 1);
    EXPECT_EQ(at(micro, 11, 10, 0), 0);
    EXPECT_EQ(at(micro, 11, 7, 7), 1);   // separator corner
    EXPECT_EQ(at(micro, 11, 1, 1), 1);
    EXPECT_EQ(at(micro, 11, 10, 10), -1);
    const std::vector<int8_t> tooSmall = QRFixedModules(20);
    EXPECT_TRUE(std::all_of(tooSmall.begin(), tooSmall.end(), [](int8_t v) { return v < 0; }));
}

namespace {

// A 7 x 7 pattern (1 dark) drawn at 8 px a module inside a light border of 5 modules and seen
// through a Gaussian blur of sigma modules: each pixel integrates every module exactly.
VLRef<VLMatrix> BlurredPattern(const int (&pattern)[7][7], double sigma) {
    constexpr int kModule = 8, kBorder = 5, kSide = (7 + 2 * kBorder) * kModule;
    const double s = std::max(sigma * kModule, 1e-3) * std::sqrt(2.0);
    std::vector<double> share(static_cast<size_t>(kSide) * 7);  // [pixel][module]
    for (int px = 0; px < kSide; ++px)
        for (int module = 0; module < 7; ++module) {
            const double lo = (kBorder + module) * kModule, c = px + 0.5;
            share[static_cast<size_t>(px) * 7 + module] = 0.5 * (std::erf((c - lo) / s) - std::erf((c - lo - kModule) / s));
        }
    VLRef<VLMatrix> image(new VLMatrix(kSide, kSide, CV_8UC1, nullptr, false));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            double dark = 0;
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 7; ++c)
                    if (pattern[r][c]) dark += share[static_cast<size_t>(y) * 7 + r] * share[static_cast<size_t>(x) * 7 + c];
            image->Ptr<uint8_t>(y)[x] = static_cast<uint8_t>(std::lround(230 - 170 * dark));
        }
    return image;
}

}  // namespace

// The gate of the fit: a finder's thin rings keep their contrast while thresholds still separate
// the modules and lose it once the blur nears half a module; a pattern whose core is not dark (a
// bull's eye) or a flat area is no finder at all. The quad is the pattern's, {TR, TL, BL, BR}.
TEST(BlurModelModules, FinderRingContrastMeasuresTheBlur) {
    int finder[7][7], bullsEye[7][7];
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
            finder[r][c] = ring == 2 ? 0 : 1;
            bullsEye[r][c] = ring % 2 == 0 ? 1 : 0;
        }
    const VLPoint_<int> quad[4] = {{96, 40}, {40, 40}, {40, 96}, {96, 96}};
    struct Case {
        double sigma;
        float low, high;
    };
    const Case cases[] = {{0.0, 0.95f, 1.0f}, {0.25, 0.85f, 0.95f}, {0.3, kBlurredRingContrast, 0.9f},
                          {0.45, 0.3f, kBlurredRingContrast}, {0.6, 0.1f, 0.35f}, {0.9, -0.2f, 0.05f}};
    for (const Case& k : cases) {
        const float contrast = FinderRingContrast(*BlurredPattern(finder, k.sigma), quad);
        EXPECT_GE(contrast, k.low) << k.sigma;
        EXPECT_LE(contrast, k.high) << k.sigma;
    }
    EXPECT_LT(FinderRingContrast(*BlurredPattern(bullsEye, 0.0), quad), 0.0f);
    const int flat[7][7] = {};
    EXPECT_LT(FinderRingContrast(*BlurredPattern(flat, 0.0), quad), 0.0f);
    // A sharp finder flush with the image's corner (no quiet zone) is measured on its inner sides;
    // profiles clamped at the border would repeat one pixel and read as a ring without contrast.
    const VLRef<VLMatrix> sharp = BlurredPattern(finder, 0.0);
    const VLMatrix flush(*sharp, 40, 40, sharp->Cols() - 40, sharp->Rows() - 40);
    const VLPoint_<int> flushQuad[4] = {{56, 0}, {0, 0}, {0, 56}, {56, 56}};
    EXPECT_GT(FinderRingContrast(flush, flushQuad), 0.95f);
    // A quad two modules off finds a light core: no finder, so no fit.
    const VLPoint_<int> offQuad[4] = {{112, 40}, {56, 40}, {56, 96}, {112, 96}};
    EXPECT_LT(FinderRingContrast(*sharp, offQuad), 0.0f);
    // A quad of modules under a pixel cannot be measured.
    const VLPoint_<int> tiny[4] = {{46, 40}, {40, 40}, {40, 46}, {46, 46}};
    EXPECT_LT(FinderRingContrast(*BlurredPattern(finder, 0.0), tiny), 0.0f);
}
