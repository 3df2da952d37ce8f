// The Aztec sampler and reader on rendered zint symbols: upright and mirrored images, runes, the
// full-range re-fit and the probe-line helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../matrix/QRFixture.h"
#include "GridTestSupport.h"
#include "decode/AztecReader.h"
#include "decode/AztecSampler.h"
#include "modules/QTXModuleLoader.h"
#include "tests/matrix/Latin1Text.h"

namespace velorin {
namespace qtx {
namespace {

std::string AztecDir() { return std::string(KORVATH_TEST_DATA) + "/aztec"; }

QRFixture LoadAztec(const std::string& name) {
    QRFixture f;
    EXPECT_TRUE(LoadQRFixture(name, f, AztecDir())) << name;
    return f;
}

// 0 dark, 255 light; scale pixels a module, quiet modules around it, optionally mirrored.
VLRef<VLMatrix> Render(const QRFixture& f, int scale, int quiet = 4, bool mirror = false) {
    const int d = static_cast<int>(f.rows.size()), size = (d + 2 * quiet) * scale;
    VLRef<VLMatrix> m(new VLMatrix(size, size, CV_8UC1));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int mx = x / scale - quiet, my = y / scale - quiet;
            const int gx = mirror ? d - 1 - mx : mx;
            const bool dark = mx >= 0 && my >= 0 && mx < d && my < d && f.rows[static_cast<size_t>(my)][static_cast<size_t>(gx)];
            m->Ptr<uint8_t>(y)[x] = dark ? 0 : 255;
        }
    return m;
}

// quarters / 4 pixels a module, 4 quiet modules; a pixel is dark only when the pixels right of
// and below it are too, so every dark run loses a pixel (a print short of ink).
VLRef<VLMatrix> RenderThin(const QRFixture& f, int quarters) {
    const int d = static_cast<int>(f.rows.size()), quiet = 4, size = (d + 2 * quiet) * quarters / 4 + 2;
    const auto dark = [&](int x, int y) {
        const int mx = x * 4 / quarters - quiet, my = y * 4 / quarters - quiet;
        return mx >= 0 && my >= 0 && mx < d && my < d && f.rows[static_cast<size_t>(my)][static_cast<size_t>(mx)];
    };
    VLRef<VLMatrix> m(new VLMatrix(size, size, CV_8UC1));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            m->Ptr<uint8_t>(y)[x] = dark(x, y) && dark(x + 1, y) && dark(x, y + 1) && dark(x + 1, y + 1) ? 0 : 255;
    return m;
}

// The symbol (quiet modules around it) seen under a keystone: the square's far (top) edge
// shortened to `far` of its near edge of `side` pixels. grid gets the pixel positions of the
// grid points given, in modules from the symbol's top-left corner.
VLRef<VLMatrix> RenderKeystoned(const QRFixture& f, int side, float far, std::vector<VLPoint_<float>>& grid) {
    const int d = static_cast<int>(f.rows.size()), quiet = 4, margin = 8;
    const float inset = 0.5f * (1.0f - far) * static_cast<float>(side), s = static_cast<float>(side);
    const float m = static_cast<float>(margin), q = static_cast<float>(quiet);
    const VLPoint_<float> square[4] = {{-q, -q}, {d + q, -q}, {d + q, d + q}, {-q, d + q}};
    const VLPoint_<float> seen[4] = {{m + inset, m}, {m + s - inset, m}, {m + s, m + s}, {m, m + s}};
    const int size = side + 2 * margin;
    std::vector<VLPoint_<float>> back;
    back.reserve(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) back.emplace_back(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    MapGridPoints(*QuadToQuadTransform(seen, square), back);
    VLRef<VLMatrix> image(new VLMatrix(size, size, CV_8UC1));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const VLPoint_<float>& g = back[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
            const int mx = static_cast<int>(std::floor(g.x)), my = static_cast<int>(std::floor(g.y));
            const bool dark = mx >= 0 && my >= 0 && mx < d && my < d && f.rows[static_cast<size_t>(my)][static_cast<size_t>(mx)];
            image->Ptr<uint8_t>(y)[x] = dark ? 0 : 255;
        }
    MapGridPoints(*QuadToQuadTransform(square, seen), grid);
    return image;
}

VLRef<VLMatrix> Filled(int rows, int cols, double value) {
    return VLRef<VLMatrix>(new VLMatrix(rows, cols, CV_8UC1, &value, true));
}

VLRef<zxing::Result> ReadAztec(const VLRef<VLMatrix>& bin, float moduleSize, int angle = 0) {
    QTXModuleLoader::GetInstance().BindModuleFunctions();  // as every reader does
    QTX_CodeArea area(bin->Cols(), bin->Rows());
    area.moduleSize = moduleSize;
    area.angle = angle;
    ReaderFormatMasks masks;
    masks.taskFormatMasks[0] = kReaderBitAztec;
    VLRef<AztecReader> reader(new AztecReader(nullptr, &masks, &area, nullptr));
    VLRef<VLMatrix> moduleGray;
    return reader->Decode(bin, VLRef<VLMatrix>(), moduleGray);
}

// A sampler over bin (kept by the sampler) and its detection, in an area of the given module size.
ModuleObjectRef DetectIn(const VLRef<VLMatrix>& bin, float moduleSize, ModuleObjectRef& sampler) {
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    loader.BindModuleFunctions();
    sampler = loader.CreateAztecSampler(ModuleObjectRef(bin.Get()), ModuleObjectRef(), nullptr);
    QTX_CodeArea area(bin->Cols(), bin->Rows());
    area.moduleSize = moduleSize;
    return loader.DetectAztecSymbol(sampler, &area, nullptr);
}

// The first four corner points of a sampler result against (x, y) pairs.
void ExpectCorners(const AztecSamplerResult& r, const float expect[4][2], float tolerance) {
    ASSERT_GE(r.GetCornerPoints().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.GetCornerPoints()[i]->GetX(), expect[i][0], tolerance) << i;
        EXPECT_NEAR(r.GetCornerPoints()[i]->GetY(), expect[i][1], tolerance) << i;
    }
}

}  // namespace

TEST(AztecReader, ReadsEveryRenderedSymbolWithItsDetails) {
    struct Case {
        const char* name;
        int layerNumber;
        int dimension;
    } cases[] = {{"compact1", -1, 15}, {"compact2", -2, 19}, {"compact3", -3, 23}, {"compact4", -4, 27},
                 {"full1", 1, 19},     {"full4", 4, 31},     {"full12", 12, 67},   {"binary", -3, 23},
                 {"eci", -2, 19},      {"gs1", -3, 23},
                 // Reader initialisation sets the top bit of the codeword count where the size
                 // leaves it free; with more than 1024 data codewords that bit is part of the count.
                 {"init_compact1", -1, 15}, {"init_full1", 1, 19}, {"init_full22", 22, 109}, {"full32", 32, 151}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRFixture f = LoadAztec(c.name);
        VLRef<zxing::Result> r = ReadAztec(Render(f, 4), 4.0f, 7);
        ASSERT_TRUE(r);
        // The ECI fixture's bytes are UTF-8; without a designator they are ISO-8859-1.
        EXPECT_EQ(r->GetText(), std::string(c.name) == "eci" ? f.expected : texttest::Latin1ToUtf8(f.expected));
        ASSERT_TRUE(r->GetRawBytes());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                              static_cast<size_t>(r->GetRawBytes()->Length())),
                  f.expected);
        EXPECT_EQ(r->GetBarcodeFormat(), kReaderBitAztec);
        const tagAztecDetails details = r->aztecDetails;  // packed: copied before comparing
        EXPECT_EQ(static_cast<int>(details.layerNumber), c.layerNumber);
        EXPECT_EQ(static_cast<int>(details.rows), c.dimension);
        EXPECT_EQ(static_cast<int>(details.columns), c.dimension);
        EXPECT_EQ(r->GetAngle(), 7);
        EXPECT_EQ(r->GetResultPoints().size(), c.layerNumber > 0 ? 8u : 4u);
        EXPECT_EQ(r->isMirrored, 0);
        EXPECT_GT(r->GetConfidence(), 30);
        EXPECT_TRUE(r->samplingMatrix);
    }
}

TEST(AztecReader, RunesReadAsTheirValue) {
    for (int value : {0, 7, 255}) {
        const QRFixture f = LoadAztec("rune" + std::to_string(value));
        VLRef<zxing::Result> r = ReadAztec(Render(f, 5), 5.0f);
        ASSERT_TRUE(r) << value;
        EXPECT_EQ(r->GetText(), std::to_string(value));
        ASSERT_TRUE(r->GetRawBytes());
        ASSERT_EQ(r->GetRawBytes()->Length(), 1);
        EXPECT_EQ((*r->GetRawBytes())[0], value);
        const tagAztecDetails details = r->aztecDetails;
        EXPECT_EQ(static_cast<int>(details.layerNumber), 0);
        EXPECT_EQ(static_cast<int>(details.rows), 11);
        EXPECT_EQ(r->GetConfidence(), 60);  // 60 blended with 60
        EXPECT_EQ(r->samplingConfidence, 60);
        EXPECT_FALSE(r->samplingMatrix);
    }
}

TEST(AztecReader, RuneCoreInsideDataLayersIsNoRune) {
    // The rune 23's core in the centre of a 3-layer compact symbol: the rune's check words pass,
    // but the data layers around the core show a damaged message of a larger symbol.
    const QRFixture f = LoadAztec("rune23_in_layers");
    VLRef<zxing::Result> r = ReadAztec(Render(f, 4), 4.0f);
    EXPECT_FALSE(r) << r->GetText();
    // Cropped tight, with no quiet zone in the image, a lone rune still reads.
    const QRFixture rune = LoadAztec("rune7");
    r = ReadAztec(Render(rune, 5, 0), 5.0f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetText(), "7");
}

TEST(AztecReader, MirroredSymbolIsReadOnTheSecondTry) {
    const QRFixture f = LoadAztec("compact2");
    VLRef<zxing::Result> r = ReadAztec(Render(f, 4, 4, true), 4.0f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetText(), f.expected);
    EXPECT_EQ(r->isMirrored, 1);

    // Mirror mode 1 reads only the symbol as sampled.
    VLRef<VLMatrix> bin = Render(f, 4, 4, true);
    AztecSampler sampler(bin, VLRef<VLMatrix>(), nullptr);
    std::vector<VLPoint_<int>> points;
    int dimension = 0;
    EXPECT_TRUE(sampler.Detect(nullptr, points, dimension));
    EXPECT_TRUE(sampler.mirrored);
}

TEST(AztecReader, ThinPrintReadsFromTheRingsOutermostPixels) {
    // Dark modules a pixel thin at 3.25 px a module: the light ring measures wide, and placed from
    // its edges the mode message and the grid land too far out; the estimate from the walk's
    // pixels, a little further in, reads it. A compact symbol has no re-fit to fall back on.
    const QRFixture f = LoadAztec("compact3");
    VLRef<VLMatrix> bin = RenderThin(f, 13);
    AztecSampler first(bin, VLRef<VLMatrix>(), nullptr);
    QTX_CodeArea area(bin->Cols(), bin->Rows());
    area.moduleSize = 3.25f;
    VLRef<AztecSamplerResult> detected = first.DetectSymbol(&area, nullptr);
    VLRef<VLMatrix> moduleGray;
    EXPECT_FALSE(detected && first.SampleSymbol(*detected, moduleGray) &&
                 DecodeAztecBitMatrixEntry(ModuleObjectRef(detected.Get()), nullptr));

    VLRef<zxing::Result> r = ReadAztec(bin, 3.25f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetText(), f.expected);
}

TEST(AztecReader, EmptyOrFeaturelessImagesGiveNothing) {
    QTXModuleLoader::GetInstance().BindModuleFunctions();
    VLRef<VLMatrix> moduleGray;
    ReaderFormatMasks masks;
    QTX_CodeArea area(10, 10);
    VLRef<AztecReader> reader(new AztecReader(nullptr, &masks, &area, nullptr));
    EXPECT_FALSE(reader->Decode(VLRef<VLMatrix>(), VLRef<VLMatrix>(), moduleGray));
    VLRef<VLMatrix> white = (Filled(60, 60, 255));
    EXPECT_FALSE(reader->Decode(white, VLRef<VLMatrix>(), moduleGray));
    VLRef<VLMatrix> black = Filled(60, 60, 0);
    EXPECT_FALSE(reader->Decode(black, VLRef<VLMatrix>(), moduleGray));
    VLRef<VLMatrix> tiny = Filled(5, 5, 255);
    EXPECT_FALSE(reader->Decode(tiny, VLRef<VLMatrix>(), moduleGray));
}

TEST(AztecSampler, DetectionPointsTransformAndGrid) {
    const QRFixture f = LoadAztec("full4");
    VLRef<VLMatrix> bin = Render(f, 5);
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    ModuleObjectRef sampler;
    ModuleObjectRef detected = DetectIn(bin, -1.0f, sampler);
    AztecSamplerResult* r = dynamic_cast<AztecSamplerResult*>(detected.Get());
    ASSERT_TRUE(r);
    unsigned char compact = 9;
    int dataBlocks = 0, layers = 0;
    float line = 0.0f;
    loader.GetAztecSamplerStats(detected, &compact, &dataBlocks, &layers, &line);
    EXPECT_EQ(compact, 0);
    EXPECT_EQ(layers, 4);
    EXPECT_EQ(dataBlocks, std::stoi(f.keys.at("datablocks")));
    EXPECT_NEAR(line, 5.0f, 0.5f);
    EXPECT_FLOAT_EQ(r->GetModuleSize(), line + 0.5f);
    EXPECT_EQ(r->GetModuleCountX(), 31);
    // d, a, b, c: the centres of the corner modules, then the bull's-eye corners.
    ASSERT_EQ(r->GetCornerPoints().size(), 8u);
    const float lo = 4 * 5 + 2.5f, hi = (4 + 30) * 5 + 2.5f;
    const float expect[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    ExpectCorners(*r, expect, 3.0f);
    VLRef<VLMatrix> moduleGray;
    ASSERT_TRUE(loader.DecodeAztecSample(sampler, detected, &moduleGray));
    ASSERT_TRUE(r->bits);
    for (size_t y = 0; y < 31; ++y)
        for (size_t x = 0; x < 31; ++x) ASSERT_EQ(r->bits->Get(x, y), f.rows[y][x]) << x << "," << y;
    EXPECT_TRUE(r->allowOutsideModules);

    // The re-fit puts the outer corners back where they are, in the order a, b, c, d.
    ModuleObjectRef refitted = loader.SampleAztecGrid(sampler, detected);
    AztecSamplerResult* r2 = dynamic_cast<AztecSamplerResult*>(refitted.Get());
    ASSERT_TRUE(r2);
    ASSERT_EQ(r2->GetCornerPoints().size(), 4u);
    const float order[4][2] = {{hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
    ExpectCorners(*r2, order, 3.0f);
    EXPECT_FALSE(r2->mirrored);
    EXPECT_EQ(r2->GetModuleCountX(), 31);
    ASSERT_TRUE(loader.DecodeAztecSample(sampler, refitted, &moduleGray));
    int confidence = -1;
    VLRef<zxing::DecoderResult> decoded = loader.DecodeAztecBitMatrix(refitted, &confidence);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->GetText(), f.expected);

    // Compact symbols are not re-fitted.
    const QRFixture c = LoadAztec("compact2");
    ModuleObjectRef csampler;
    ModuleObjectRef cdetected = DetectIn(Render(c, 5), -1.0f, csampler);
    ASSERT_TRUE(cdetected);
    EXPECT_EQ(dynamic_cast<AztecSamplerResult*>(cdetected.Get())->GetCornerPoints().size(), 4u);
    EXPECT_FALSE(loader.SampleAztecGrid(csampler, cdetected));
}

TEST(AztecSampler, RefitKeepsToTheOneModuleCentreLine) {
    // At 3 px a module the probe lines tilted by 2 px at their ends leave the centre column and
    // miscount its runs there, although they are as even as the straight line in the middle.
    const QRFixture f = LoadAztec("sparse16");
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    ModuleObjectRef sampler;
    ModuleObjectRef detected = DetectIn(Render(f, 3), 3.0f, sampler);
    ASSERT_TRUE(detected);
    ModuleObjectRef refitted = loader.SampleAztecGrid(sampler, detected);
    AztecSamplerResult* r = dynamic_cast<AztecSamplerResult*>(refitted.Get());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->GetCornerPoints().size(), 4u);
    const float lo = 4 * 3 + 1.5f, hi = (4 + 82) * 3 + 1.5f;  // centres of the corner modules
    const float order[4][2] = {{hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
    ExpectCorners(*r, order, 1.0f);
    VLRef<VLMatrix> moduleGray;
    ASSERT_TRUE(loader.DecodeAztecSample(sampler, refitted, &moduleGray));
    VLRef<zxing::DecoderResult> decoded = loader.DecodeAztecBitMatrix(refitted, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->GetText(), f.expected);
}

TEST(AztecSampler, CornersSitOnTheCornerModuleCentresAtThreePixels) {
    // The bull's-eye walk ends on the ring's outermost pixels, half a pixel inside its edges; the
    // corners extrapolated from that ring fell short by up to 2 px, and at 3 px a module the
    // outer rows and columns were sampled from their neighbours.
    struct Case {
        const char* name;
        int dimension;
    } cases[] = {{"compact1", 15}, {"compact3", 23}, {"compact4", 27}, {"full1", 19}, {"full4", 31}, {"full12", 67}};
    QTXModuleLoader& loader = QTXModuleLoader::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRFixture f = LoadAztec(c.name);
        ModuleObjectRef sampler;
        ModuleObjectRef detected = DetectIn(Render(f, 3), 3.0f, sampler);
        AztecSamplerResult* r = dynamic_cast<AztecSamplerResult*>(detected.Get());
        ASSERT_TRUE(r);
        const float lo = 4 * 3 + 1, hi = (4 + c.dimension - 1) * 3 + 1;
        const float expect[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};  // d, a, b, c
        ExpectCorners(*r, expect, 0.0f);
        VLRef<VLMatrix> moduleGray;
        ASSERT_TRUE(loader.DecodeAztecSample(sampler, detected, &moduleGray));
        const size_t d = static_cast<size_t>(c.dimension);
        for (size_t y = 0; y < d; ++y)
            for (size_t x = 0; x < d; ++x) ASSERT_EQ(r->bits->Get(x, y), f.rows[y][x]) << x << "," << y;
    }
}

TEST(AztecSampler, KeystonedLayersArePlacedByTheBullsEyesPerspective) {
    // Corners extended along the bull's-eye diagonals in proportion put the outer layers of a
    // keystoned symbol a module or more off. The perspective through the mode-message ring's
    // corners, five or seven modules from the centre module, puts every module where it is at a
    // mild keystone; at a strong one those corners are a pixel off, and the outer light ring's
    // sides fitted to its edges place the grid instead.
    struct Case {
        const char* name;
        int side;
        float far;
        bool fitted;
    } cases[] = {{"compact3", 300, 0.8f, false}, {"compact3", 186, 0.6f, true}, {"full4", 186, 0.7f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fitted ? " fitted" : " ring corners"));
        const QRFixture f = LoadAztec(c.name);
        const size_t D = f.rows.size();
        const float d = static_cast<float>(D);
        std::vector<VLPoint_<float>> corners = {{0.5f, 0.5f}, {d - 0.5f, 0.5f}, {d - 0.5f, d - 0.5f}, {0.5f, d - 0.5f}};
        VLRef<VLMatrix> bin = RenderKeystoned(f, c.side, c.far, corners);
        AztecSampler sampler(bin, VLRef<VLMatrix>(), nullptr);
        EXPECT_FALSE(sampler.PlaceFromRing(c.fitted));  // nothing detected yet
        VLRef<AztecSamplerResult> linear = sampler.DetectSymbol(nullptr, nullptr);
        ASSERT_TRUE(linear);
        ASSERT_EQ(static_cast<size_t>(linear->GetModuleCountX()), D);
        VLRef<VLMatrix> moduleGray;
        ASSERT_TRUE(sampler.SampleSymbol(*linear, moduleGray));
        int misplaced = 0;
        for (size_t y = 0; y < D; ++y)
            for (size_t x = 0; x < D; ++x) misplaced += linear->bits->Get(x, y) != f.rows[y][x] ? 1 : 0;
        EXPECT_GT(misplaced, 50);

        VLRef<AztecSamplerResult> placed = sampler.PlaceFromRing(c.fitted);
        ASSERT_TRUE(placed);
        EXPECT_EQ(static_cast<size_t>(placed->GetModuleCountX()), D);
        EXPECT_EQ(placed->GetLayerCount(), linear->GetLayerCount());
        EXPECT_EQ(placed->IsCompact(), linear->IsCompact());
        // d, a, b, c: the top-left, top-right, bottom-right and bottom-left corner modules'
        // centres (pixel centres at whole coordinates), within the far edge's module.
        const float expect[4][2] = {{corners[0].x - 0.5f, corners[0].y - 0.5f}, {corners[1].x - 0.5f, corners[1].y - 0.5f},
                                    {corners[2].x - 0.5f, corners[2].y - 0.5f}, {corners[3].x - 0.5f, corners[3].y - 0.5f}};
        ExpectCorners(*placed, expect, static_cast<float>(c.side) * c.far / (d + 8.0f));
        ASSERT_TRUE(sampler.SampleSymbol(*placed, moduleGray));
        for (size_t y = 0; y < D; ++y)
            for (size_t x = 0; x < D; ++x) ASSERT_EQ(placed->bits->Get(x, y), f.rows[y][x]) << x << "," << y;
        VLRef<zxing::DecoderResult> decoded = DecodeAztecBitMatrixEntry(ModuleObjectRef(placed.Get()), nullptr);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->GetText(), f.expected);
    }
}

TEST(AztecSampler, PixelEstimateOfTheRingLiesFurtherIn) {
    // The second estimate keeps the ring at its outermost pixels and lengthens the diagonals by
    // a pixel: for 3-layer compact at 3 px, 2 px inside every corner module centre.
    const QRFixture f = LoadAztec("compact3");
    VLRef<VLMatrix> bin = Render(f, 3);
    AztecSampler sampler(bin, VLRef<VLMatrix>(), nullptr);
    sampler.ringEdgeCorners = false;
    std::vector<VLPoint_<int>> points;
    int dimension = 0;
    ASSERT_TRUE(sampler.Detect(nullptr, points, dimension));
    EXPECT_EQ(dimension, 23);
    ASSERT_EQ(points.size(), 4u);
    const int lo = 4 * 3 + 1 + 2, hi = (4 + 22) * 3 + 1 - 2;
    EXPECT_EQ(points, (std::vector<VLPoint_<int>>{{hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}}));  // a, b, c, d
}

TEST(AztecSampler, ModuleSizeFromProbeRuns) {
    auto runs = [](std::initializer_list<int> lengths) {
        std::vector<ProbeLineRun> out;
        int colour = 0;
        for (int l : lengths) {
            ProbeLineRun r = {};
            r.length = l;
            r.colour = colour;
            colour = 255 - colour;
            out.push_back(r);
        }
        return out;
    };
    float module = 0.0f, deviation = 0.0f;
    EXPECT_FALSE(EstimateModuleSizeFromRuns(runs({4, 4, 4, 4, 4, 4, 4, 4, 4}), module, deviation));
    EXPECT_EQ(deviation, -1.0f);
    // 10 runs: window of 8 from index 1; dark (even) mean 4, light mean 6.
    ASSERT_TRUE(EstimateModuleSizeFromRuns(runs({9, 6, 4, 6, 4, 6, 4, 6, 4, 1}), module, deviation));
    EXPECT_FLOAT_EQ(module, 5.0f);
    EXPECT_FLOAT_EQ(deviation, 0.0f);
    // One width 50 % off its class mean rejects the line.
    EXPECT_FALSE(EstimateModuleSizeFromRuns(runs({9, 6, 4, 6, 4, 12, 4, 6, 4, 1}), module, deviation));
    // A one-sample run joins the entry before it together with the run after it.
    EXPECT_EQ(MergeThinRuns(runs({5, 1, 3, 4, 1, 1, 2}), 1), (std::vector<int>{9, 6, 2}));
}

TEST(AztecSampler, SideColourOfUniformAndMixedSides) {
    VLRef<VLMatrix> img = Filled(40, 40, 255);
    for (int x = 0; x < 40; ++x) img->Ptr<uint8_t>(10)[x] = 0;
    for (int x = 0; x < 20; ++x) img->Ptr<uint8_t>(20)[x] = 0;
    AztecSampler sampler(img, VLRef<VLMatrix>(), nullptr);
    EXPECT_EQ(sampler.GetSideColor({0, 10}, {30, 10}), -1);  // dark all along
    EXPECT_EQ(sampler.GetSideColor({0, 30}, {30, 30}), -1);  // light all along
    EXPECT_EQ(sampler.GetSideColor({0, 20}, {39, 20}), 0);   // half and half
    EXPECT_EQ(sampler.GetSideColor({5, 10}, {5, 30}), 1);    // dark start, light after
    EXPECT_EQ(sampler.GetSideColor({5, 10}, {5, 10}), 1);    // no length, dark
    EXPECT_EQ(sampler.GetSideColor({5, 30}, {5, 30}), -1);   // no length, light
}

}  // namespace qtx
}  // namespace velorin
