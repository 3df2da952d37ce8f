// Aztec deblur: the steps on small grids, the entry on blurred fixtures and the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ReaderTexts.h"
#include "TickingClock.h"
#include "deblur/BlurModelModules.h"
#include "deblur/DeblurAztecCode.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"
#include "params/FormatParameters.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

const std::string kDir = std::string(KORVATH_TEST_DATA) + "/deblur/aztec/";
// Blur of 0.6 to 0.85 module: rings merged into grey, no ring contour once binarised.
const std::string kHeavyDir = std::string(KORVATH_TEST_DATA) + "/deblur/aztec-heavy/";

// The JSON sidecar of a fixture: text, symbol and bull's-eye corners (top-left first, clockwise).
struct AztecFixture {
    std::string dir, name, file, text;
    bool compact = false, mirrored = false;
    int layers = 0;
    float corners[4][2] = {};
    float bullseye[4][2] = {};
};

std::string JsonValue(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return "";
    size_t start = at + key.size() + 4;
    if (json[start] == '"') return json.substr(start + 1, json.find('"', start + 1) - start - 1);
    return json.substr(start, json.find_first_of(",\n}", start) - start);
}

void JsonPoints(const std::string& json, const std::string& key, float out[4][2]) {
    const char* p = json.c_str() + json.find("\"" + key + "\"") + key.size() + 3;
    for (int i = 0; i < 8; ++i) {
        while (*p && !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-')) ++p;
        char* end = nullptr;
        out[i / 2][i % 2] = std::strtof(p, &end);
        p = end;
    }
}

AztecFixture ReadFixture(const std::string& name, const std::string& dir = kDir) {
    std::ifstream in(dir + name + ".json");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string json = ss.str();
    AztecFixture f;
    f.dir = dir;
    f.name = name;
    f.file = JsonValue(json, "file");
    f.text = JsonValue(json, "text");
    f.compact = JsonValue(json, "compact") == "true";
    f.mirrored = JsonValue(json, "mirrored") == "true";
    f.layers = std::atoi(JsonValue(json, "layers").c_str());
    JsonPoints(json, "corners", f.corners);
    JsonPoints(json, "bullseye", f.bullseye);
    return f;
}

std::vector<AztecFixture> Fixtures(const std::string& from = kDir) {
    std::vector<AztecFixture> out;
    DIR* dir = opendir(from.c_str());
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            out.push_back(ReadFixture(name.substr(0, name.size() - 5), from));
    }
    closedir(dir);
    return out;
}

VLRef<VLMatrix> Load(const std::string& file, const std::string& dir = kDir) {
    int error = 0;
    return VLMatrix::LoadFromFile((dir + file).c_str(), &error, 0);
}

// The entry's arguments from a fixture: the bull's-eye box and corners.
VLRef<zxing::Result> RunOn(const AztecFixture& f, const VLMatrix& image, bool fullRangeFlag,
                           CImageParameters* settings = nullptr, VLContourImg* stop = nullptr) {
    int box[4] = {1 << 20, 0, 1 << 20, 0};
    VLPoint_<int> corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = VLPoint_<int>(static_cast<int>(f.bullseye[i][0]), static_cast<int>(f.bullseye[i][1]));
        box[0] = std::min(box[0], corners[i].y);
        box[1] = std::max(box[1], corners[i].y);
        box[2] = std::min(box[2], corners[i].x);
        box[3] = std::max(box[3], corners[i].x);
    }
    VLRef<zxing::Result> r;
    RunDeblurAztecCode(&r, const_cast<VLMatrix*>(&image), box, corners, fullRangeFlag, settings, nullptr, stop);
    return r;
}

}  // namespace

// A decided grid of n x n light modules with the given modules dark.
VLRef<ImageModuleInfo> DecidedGrid(int n, const std::vector<std::pair<int, int>>& dark) {
    const int counts[2] = {n, n};
    VLRef<ImageModuleInfo> info(new ImageModuleInfo(nullptr, counts));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) info->State(r, c) = ModuleState(kModuleLight, 10);
    for (const auto& p : dark) info->State(p.first, p.second) = ModuleState(kModuleDark, 10);
    return info;
}

TEST(AztecDeblurSteps, ModeMessageStartsAndRunsOfTheRing) {
    struct Case {
        bool fullRange;
        int rotation;
        bool mirrored;
        int row, column;  // the one dark module, from the centre
        int bit;          // the bit it lands in
    };
    const Case cases[] = {
        {false, 0, false, -5, -3, 0},  // top-left of the ring first
        {false, 0, false, -3, 5, 7},
        {false, 1, false, -3, 5, 0},   // rotation 1 starts at entry 7
        {true, 1, false, -5, 7, 0},    // and at entry 10 in full range
        {false, 0, true, -3, -5, 0},   // mirrored: entry 27 first, then backwards
        {false, 0, true, -2, -5, 1},
        {true, 0, false, -7, 1, 5},    // the reference-grid module (-7, 0) is skipped
        {true, 2, false, 7, 5, 0},
        {true, 3, true, 7, 5, 9},
    };
    for (const Case& c : cases) {
        const int n = c.fullRange ? 19 : 15, m = n / 2;
        VLRef<ImageModuleInfo> info = DecidedGrid(n, {{m + c.row, m + c.column}});
        std::vector<uint8_t> bits;
        ASSERT_TRUE(DeblurAztecCode::ModeMessageBits(*info, c.fullRange, c.rotation, c.mirrored, bits));
        ASSERT_EQ(bits.size(), c.fullRange ? 40u : 28u);
        std::vector<uint8_t> expected(bits.size(), 0);
        expected[static_cast<size_t>(c.bit)] = 1;
        EXPECT_EQ(bits, expected) << c.fullRange << " " << c.rotation << " " << c.mirrored << " " << c.row << ","
                                  << c.column;
    }
    VLRef<ImageModuleInfo> none = DecidedGrid(19, {{9, 2}});
    std::vector<uint8_t> bits;
    EXPECT_TRUE(DeblurAztecCode::ModeMessageBits(*none, true, 0, false, bits));
    for (uint8_t b : bits) EXPECT_EQ(b, 0);  // the reference grid line carries no bit
    VLRef<ImageModuleInfo> small = DecidedGrid(13, {});
    EXPECT_FALSE(DeblurAztecCode::ModeMessageBits(*small, true, 0, false, bits));
}

TEST(AztecDeblurSteps, OrientationFromTheTwelveMarks) {
    const int dark[6] = {0, 1, 2, 4, 5, 6};
    const int starts[8] = {0, 3, 6, 9, 2, 5, 8, 11};
    for (int i = 0; i < 8; ++i) {
        int means[12];
        for (int& m : means) m = 210;
        for (int d : dark) means[i < 4 ? (starts[i] + d) % 12 : (starts[i] + 12 - d) % 12] = 40;
        int rotation = -1;
        bool mirrored = false;
        DeblurAztecCode::FindOrientation(means, rotation, mirrored);
        EXPECT_EQ(rotation, i % 4) << i;
        EXPECT_EQ(mirrored, i > 3) << i;
    }
    // A flat ring: the first hypothesis.
    int flat[12];
    for (int& m : flat) m = 100;
    int rotation = -1;
    bool mirrored = true;
    DeblurAztecCode::FindOrientation(flat, rotation, mirrored);
    EXPECT_EQ(rotation, 0);
    EXPECT_FALSE(mirrored);
}

TEST(AztecDeblurSteps, SymbolSizes) {
    struct Case {
        bool fullRange;
        int layers, dimension;
    };
    for (const Case& c : {Case{false, 1, 15}, Case{false, 4, 27}, Case{true, 1, 19}, Case{true, 4, 31},
                          Case{true, 5, 37}, Case{true, 12, 67}, Case{true, 27, 131}, Case{true, 32, 151}})
        EXPECT_EQ(2 * DeblurAztecCode::HalfSize(c.fullRange, c.layers) + 1, c.dimension) << c.layers;
    // Every full-range size of ISO/IEC 24778.
    const int iso[32] = {19, 23, 27, 31, 37, 41, 45, 49, 53, 57, 61, 67, 71, 75, 79, 83,
                         87, 91, 95, 101, 105, 109, 113, 117, 121, 125, 131, 135, 139, 143, 147, 151};
    for (int layers = 1; layers <= 32; ++layers)
        EXPECT_EQ(2 * DeblurAztecCode::HalfSize(true, layers) + 1, iso[layers - 1]) << layers;
    struct Snap {
        float measured;
        int size;
    };
    for (const Snap& s : {Snap{16, 15}, Snap{34, 35}, Snap{50, 49}, Snap{70, 71}, Snap{100, 101}, Snap{130, 131}})
        EXPECT_EQ(DeblurAztecCode::SnapAztecSymbolSize(s.measured), s.size) << s.measured;
}

TEST(AztecDeblurSteps, ModeMessageFieldsAndMarks) {
    // Compact: 2 layer bits, 6 codeword bits; full range: 5 and 11.
    std::vector<uint8_t> compact = {0, 1, 0, 0, 0, 0, 1, 1};
    compact.resize(28, 0);
    int layers = 0, words = 0;
    DeblurAztecCode::ParseModeMessage(compact, false, layers, words);
    EXPECT_EQ(layers, 2);
    EXPECT_EQ(words, 4);
    std::vector<uint8_t> full = {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
    full.resize(40, 0);
    DeblurAztecCode::ParseModeMessage(full, true, layers, words);
    EXPECT_EQ(layers, 12);
    EXPECT_EQ(words, 50);

    int marks[12][2];
    DeblurAztecCode::FillOrientationMarkPositions(15, false, marks);
    EXPECT_EQ(marks[0][0], 3);  // below the top-left corner
    EXPECT_EQ(marks[0][1], 2);
    EXPECT_EQ(marks[7][0], 12);  // the bottom-right corner
    EXPECT_EQ(marks[7][1], 12);
    DeblurAztecCode::FillOrientationMarkPositions(19, true, marks);
    EXPECT_EQ(marks[1][0], 2);
    EXPECT_EQ(marks[4][1], 16);
}

TEST(AztecDeblurSteps, MatrixTurnedIntoTheReferenceOrientation) {
    // Module (row 0, column 1) of a 4 x 4 grid, and where each reading puts it.
    struct Case {
        int rotation;
        bool mirrored;
        int x, y;
    };
    const Case cases[] = {{0, false, 1, 0}, {1, false, 0, 2}, {2, false, 2, 3}, {3, false, 3, 1},
                          {0, true, 0, 1},  {1, true, 2, 0},  {2, true, 3, 2}, {3, true, 1, 3}};
    VLRef<ImageModuleInfo> info = DecidedGrid(4, {{0, 1}});
    for (const Case& c : cases) {
        VLRef<zxing::BitMatrix> m = DeblurAztecCode::OrientedMatrix(*info, c.rotation, c.mirrored);
        int set = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) set += m->Get(x, y) ? 1 : 0;
        EXPECT_EQ(set, 1);
        EXPECT_TRUE(m->Get(c.x, c.y)) << c.rotation << " " << c.mirrored;
    }
}

TEST(AztecDeblur, EntryRefusesCornersOutsideAndTinyModules) {
    const std::vector<AztecFixture> fixtures = Fixtures();
    ASSERT_FALSE(fixtures.empty());
    VLRef<VLMatrix> image = Load(fixtures[0].file);
    ASSERT_TRUE(image);
    const int box[4] = {10, 60, 10, 60};
    VLRef<zxing::Result> r;
    // One past the last column or the last row is outside.
    const VLPoint_<int> right[4] = {{10, 10}, {image->Cols(), 10}, {60, 60}, {10, 60}};
    const VLPoint_<int> below[4] = {{10, 10}, {60, 10}, {60, image->Rows()}, {10, 60}};
    for (const VLPoint_<int>* outside : {right, below}) {
        RunDeblurAztecCode(&r, image.Get(), box, outside, false, nullptr, nullptr, nullptr);
        EXPECT_FALSE(r);
    }
    const VLPoint_<int> tiny[4] = {{30, 30}, {30, 30}, {30, 30}, {30, 30}};
    RunDeblurAztecCode(&r, image.Get(), box, tiny, true, nullptr, nullptr, nullptr);
    EXPECT_FALSE(r);
    RunDeblurAztecCode(&r, image.Get(), box, nullptr, true, nullptr, nullptr, nullptr);
    EXPECT_FALSE(r);
}

TEST(AztecDeblur, EntryReadsBlurredFixturesFromTheirBullseye) {
    int reads = 0, compact = 0, full = 0, mirrored = 0;
    for (const AztecFixture& f : Fixtures()) {
        VLRef<VLMatrix> image = Load(f.file);
        ASSERT_TRUE(image) << f.name;
        const VLMatrix copy(*VLMatrix::Clone(*image));
        VLRef<zxing::Result> r = RunOn(f, *image, !f.compact);
        EXPECT_EQ(cv::norm(image->Mat(), copy.Mat(), cv::NORM_INF), 0.0) << f.name;  // pixels untouched
        if (!r) continue;
        ++reads;
        (f.compact ? compact : full) += 1;
        mirrored += f.mirrored ? 1 : 0;
        EXPECT_EQ(r->text, f.text) << f.name;
        EXPECT_EQ(r->GetBarcodeFormat(), 0x10000000);
        EXPECT_EQ(r->angle, 1);
        EXPECT_EQ(r->isMirrored, f.mirrored ? 1 : 0) << f.name;
        tagAztecDetails details;  // the result record is packed
        std::memcpy(&details, &r->aztecDetails, sizeof(details));
        EXPECT_EQ(details.layerNumber, f.compact ? -f.layers : f.layers) << f.name;
        const int dimension = 2 * DeblurAztecCode::HalfSize(!f.compact, f.layers) + 1;
        EXPECT_EQ(details.rows, dimension);
        // Each corner within a module of one of the symbol's (the result keeps image order).
        const float module = std::hypot(f.corners[1][0] - f.corners[0][0], f.corners[1][1] - f.corners[0][1]) / dimension;
        ASSERT_EQ(r->GetResultPoints().size(), 4u);
        for (const auto& p : r->GetResultPoints()) {
            float best = 1e9f;
            for (const auto& c : f.corners) best = std::min(best, std::hypot(p->GetX() - c[0], p->GetY() - c[1]));
            EXPECT_LE(best, module) << f.name;
        }
    }
    EXPECT_GE(reads, 3);
    EXPECT_GT(compact, 0);
    EXPECT_GT(full, 0);
    EXPECT_GT(mirrored, 0);
}

TEST(AztecDeblur, MirrorModeOfTheAztecFormat) {
    // 1 normal only, 2 mirrored only, 4 both.
    struct Case {
        int mode;
        bool readsMirrored, readsNormal;
    };
    const Case cases[] = {{1, false, true}, {2, true, false}, {4, true, true}};
    const AztecFixture mirrored = ReadFixture("az-c2-mirror"), normal = ReadFixture("az-f1");
    VLRef<VLMatrix> a = Load(mirrored.file), b = Load(normal.file);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(RunOn(mirrored, *a, false));  // both read by default
    ASSERT_TRUE(RunOn(normal, *b, true));
    for (const Case& c : cases) {
        CImageParameters settings;
        CFormatParameters aztec(0x10000000);
        aztec.SetMirrorMode(c.mode);
        settings.SetFormatParametersList({aztec});
        EXPECT_EQ(static_cast<bool>(RunOn(mirrored, *a, false, &settings)), c.readsMirrored) << c.mode;
        EXPECT_EQ(static_cast<bool>(RunOn(normal, *b, true, &settings)), c.readsNormal) << c.mode;
    }
}

// The budget may run out at any step, on an image enlarged to several times the caller's: the
// entry then answers nothing, whatever it had built by then, and once the budget outlasts the
// read it answers the symbol's text.
TEST(AztecDeblur, BudgetRunningOutAtAnyStepGivesNothing) {
    const AztecFixture f = ReadFixture("az-f1");
    VLRef<VLMatrix> image = Load(f.file);
    ASSERT_TRUE(image);
    const VLMatrix copy(*VLMatrix::Clone(*image));
    EXPECT_GT(ticking::FirstBudgetThatReads([&](VLContourImg& stop) {
                  const VLRef<zxing::Result> r = RunOn(f, *image, true, nullptr, &stop);
                  EXPECT_EQ(cv::norm(image->Mat(), copy.Mat(), cv::NORM_INF), 0.0);
                  if (r) { EXPECT_EQ(r->text, f.text); }
                  return static_cast<bool>(r);
              }),
              0);
}

TEST(AztecDeblurSteps, FixedModulesOfTheBlurModel) {
    struct Case {
        int n;
        bool fullRange;
        int row, column, state;  // -1 unknown, 0 dark, 1 light
    };
    const Case cases[] = {
        {15, false, 7, 7, 0},   // centre
        {15, false, 7, 8, 1},   // first light ring
        {15, false, 3, 11, 0},  // corner of the outer dark ring
        {15, false, 2, 7, -1},  // mode message ring: left to the read
        {15, false, 7, 0, -1},  // no reference grid in a compact symbol
        {19, true, 9, 15, 0},   // outer dark ring of the full-range bull's eye
        {19, true, 9, 16, 1},   // reference grid through the mode message ring
        {19, true, 9, 0, 1},
        {19, true, 1, 9, 0},
        {19, true, 2, 2, -1},
        {37, true, 2, 18, 0},   // grid line 16 modules above the centre, crossing the centre column
        {37, true, 2, 17, 1},
        {37, true, 34, 0, 0},
        {37, true, 1, 1, -1},
    };
    for (const Case& c : cases) {
        const std::vector<int8_t> f = AztecFixedModules(c.n, c.fullRange);
        ASSERT_EQ(f.size(), static_cast<size_t>(c.n * c.n));
        EXPECT_EQ(f[static_cast<size_t>(c.row * c.n + c.column)], c.state) << c.n << " " << c.row << "," << c.column;
    }
    // Too small or even: nothing fixed.
    for (const int n : {8, 16}) {
        const std::vector<int8_t> f = AztecFixedModules(n, false);
        EXPECT_EQ(std::count(f.begin(), f.end(), -1), n * n) << n;
    }
}

// Rings drawn at 8 px a module, blurred by sigma modules: the contrast left to them falls with the
// blur, below the fit's threshold from half a module on.
TEST(AztecDeblurSteps, RingContrastFallsWithTheBlur) {
    const int px = 8, n = 15, margin = 2;
    cv::Mat sharp((n + 2 * margin) * px, (n + 2 * margin) * px, CV_8UC1, cv::Scalar(255));
    const std::vector<int8_t> fixed = AztecFixedModules(n, false);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // Unknown modules alternate like data would.
            const int v = fixed[static_cast<size_t>(r * n + c)];
            const bool dark = v == 0 || (v < 0 && (r * 7 + c * 3) % 5 < 2);
            if (dark) sharp(cv::Rect((margin + c) * px, (margin + r) * px, px, px)).setTo(0);
        }
    const float centre = (margin + n / 2 + 0.5f) * px;
    float previous = 2.0f;
    for (const float sigma : {0.0f, 0.3f, 0.5f, 0.8f}) {
        VLMatrix image;
        if (sigma > 0)
            cv::GaussianBlur(sharp, image.Mat(), cv::Size(0, 0), sigma * px);
        else
            image.Mat() = sharp.clone();
        const float contrast = BullseyeRingContrast(image, centre, centre, px, 4);
        EXPECT_LT(contrast, previous) << sigma;
        previous = contrast;
        if (sigma == 0.0f) { EXPECT_GT(contrast, 0.9f); }
        if (sigma >= 0.5f) { EXPECT_LT(contrast, kBlurredRingContrast) << sigma; }
    }
    // The heavy blur binarised: its edges are steps again, whatever is left of the rings.
    VLMatrix binarised;
    cv::GaussianBlur(sharp, binarised.Mat(), cv::Size(0, 0), 0.8 * px);
    cv::threshold(binarised.Mat(), binarised.Mat(), 128, 255, cv::THRESH_BINARY);
    EXPECT_FLOAT_EQ(BullseyeRingContrast(binarised, centre, centre, px, 4), 1.0f);
    VLMatrix flat;
    flat.Mat() = cv::Mat(sharp.size(), CV_8UC1, cv::Scalar(128));
    EXPECT_LT(BullseyeRingContrast(flat, centre, centre, px, 4), 0.0f);
    EXPECT_LT(BullseyeRingContrast(VLMatrix(), centre, centre, px, 4), 0.0f);
    VLMatrix shown;
    shown.Mat() = sharp;
    EXPECT_LT(BullseyeRingContrast(shown, 10.0f, 10.0f, px, 4), 0.0f);  // rings off the image
}

// Symbols blurred by 0.6 to 0.85 module: the rings are grey, the entry's last try fits the modules to
// the blur; exact text, corners within a module of the symbol's.
TEST(AztecDeblur, HeavyBlurReadFromTheBullseye) {
    const std::vector<AztecFixture> fixtures = Fixtures(kHeavyDir);
    ASSERT_EQ(fixtures.size(), 6u);
    for (const AztecFixture& f : fixtures) {
        VLRef<VLMatrix> image = Load(f.file, kHeavyDir);
        ASSERT_TRUE(image) << f.name;
        const VLMatrix copy(*VLMatrix::Clone(*image));
        VLRef<zxing::Result> r = RunOn(f, *image, !f.compact);
        EXPECT_EQ(cv::norm(image->Mat(), copy.Mat(), cv::NORM_INF), 0.0) << f.name;
        ASSERT_TRUE(r) << f.name;
        EXPECT_EQ(r->text, f.text) << f.name;
        EXPECT_EQ(r->angle, 1);
        EXPECT_EQ(r->isMirrored, f.mirrored ? 1 : 0) << f.name;
        tagAztecDetails details;
        std::memcpy(&details, &r->aztecDetails, sizeof(details));
        EXPECT_EQ(details.layerNumber, f.compact ? -f.layers : f.layers) << f.name;
        const int dimension = 2 * DeblurAztecCode::HalfSize(!f.compact, f.layers) + 1;
        const float module = std::hypot(f.corners[1][0] - f.corners[0][0], f.corners[1][1] - f.corners[0][1]) / dimension;
        ASSERT_EQ(r->GetResultPoints().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const auto& p = r->GetResultPoints()[i];
            EXPECT_LE(std::hypot(p->GetX() - f.corners[i][0], p->GetY() - f.corners[i][1]), module) << f.name << " " << i;
        }
    }
}

// Located in the grey image and read through the reader; without the deep analysis, nothing.
TEST(AztecDeblur, HeavyBlurReadThroughTheReader) {
    static const int32_t direct[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const AztecFixture& f : Fixtures(kHeavyDir)) {
        EXPECT_EQ(ReadTexts(kHeavyDir + f.file, nullptr), std::vector<std::string>{f.text}) << f.name;
        EXPECT_TRUE(ReadTexts(kHeavyDir + f.file, direct).empty()) << f.name;
    }
}
