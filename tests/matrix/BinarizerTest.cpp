// Binarizers and the white rectangle detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "matrix/Binarizer.h"
#include "matrix/WhiteRectangleDetector.h"

using velorin::VLMatrix;
using velorin::VLRef;
using zxing::BitArray;
using zxing::BitMatrix;

namespace {

VLRef<VLMatrix> Grey(int width, int height, int value) {
    const double v = value;
    return VLRef<VLMatrix>(new VLMatrix(height, width, CV_8UC1, &v, true));
}

void Fill(VLMatrix& m, int x0, int y0, int x1, int y1, int value) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) m.Ptr<unsigned char>(y)[x] = static_cast<unsigned char>(value);
}

// Dark squares of 4 pixels on a light ground.
VLRef<VLMatrix> Checker(int width, int height) {
    VLRef<VLMatrix> m = Grey(width, height, 220);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((x / 4) + (y / 4)) % 2 == 0) m->Ptr<unsigned char>(y)[x] = 30;
    return m;
}

}  // namespace

TEST(HybridBinarizer, BlockSizeFollowsTheImageSize) {
    struct Case {
        int w, h, block;
    } cases[] = {{2000, 900, 8}, {2000, 1100, 64}, {1023, 4000, 8}, {30, 30, 8}};
    for (const Case& c : cases) {
        zxing::HybridBinarizer b(Grey(c.w, c.h, 200));
        EXPECT_EQ(c.block, b.GetBlockSize()) << c.w << "x" << c.h;
    }
}

TEST(HybridBinarizer, SmallImagesUseOneGlobalThreshold) {
    // 30 x 30: a dark left half, a light right half with a slightly darker stripe that a local
    // threshold would split but the global black point keeps white.
    VLRef<VLMatrix> m = Grey(30, 30, 200);
    Fill(*m, 0, 0, 15, 30, 20);
    Fill(*m, 20, 0, 25, 30, 170);
    zxing::HybridBinarizer b(m);
    VLRef<BitMatrix> bits = b.GetBlackMatrix();
    ASSERT_TRUE(bits);
    EXPECT_TRUE(bits->Get(3, 3));
    EXPECT_FALSE(bits->Get(22, 3));
    EXPECT_FALSE(bits->Get(28, 28));
    // A flat image pairs its one peak with the empty bucket 0: everything stays white.
    zxing::HybridBinarizer flat(Grey(30, 30, 120));
    ASSERT_TRUE(flat.GetBlackMatrix());
    EXPECT_FALSE(flat.GetBlackMatrix()->GetEnclosingRectangle());
}

TEST(HybridBinarizer, LocalThresholdsAndKeptImage) {
    for (int size : {30, 100}) {
        VLRef<VLMatrix> m = Checker(size == 30 ? 30 : 100, 100);
        zxing::HybridBinarizer b(m);
        VLRef<BitMatrix> bits = b.GetBlackMatrix();
        ASSERT_TRUE(bits);
        for (int y = 0; y < 100; y += 7)
            for (int x = 0; x < m->Cols(); x += 5)
                EXPECT_EQ(m->Ptr<unsigned char>(y)[x] < 100, bits->Get(x, y)) << x << "," << y;
        VLRef<BitArray> row;
        ASSERT_TRUE(b.GetBlackRow(5, row));
        EXPECT_EQ(bits->Get(1, 5), row->Get(1));

        zxing::HybridBinarizer keep(m, 0, 0, true);
        EXPECT_FALSE(keep.GetBlackMatrix());
        VLRef<VLMatrix> image = keep.GetBinaryImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(0, image->Ptr<unsigned char>(1)[1]);
        EXPECT_EQ(255, image->Ptr<unsigned char>(1)[5]);
    }
    // A uniformly white area stays white.
    zxing::HybridBinarizer white(Grey(200, 200, 250));
    VLRef<BitMatrix> bits = white.GetBlackMatrix();
    ASSERT_TRUE(bits);
    EXPECT_FALSE(bits->GetEnclosingRectangle());
}

TEST(GlobalHistogramBinarizer, BlackPointAndRows) {
    int32_t buckets[32] = {0};
    buckets[4] = 100;
    buckets[6] = 80;  // two apart: too close
    int bp = -1;
    EXPECT_FALSE(zxing::GlobalHistogramBinarizer::EstimateBlackPoint(buckets, bp));
    buckets[6] = 0;
    buckets[28] = 80;
    buckets[10] = 5;
    ASSERT_TRUE(zxing::GlobalHistogramBinarizer::EstimateBlackPoint(buckets, bp));
    EXPECT_EQ(8 * 20, bp);  // the valley between the peaks, weighted towards the second

    VLRef<VLMatrix> m = Grey(40, 3, 230);
    Fill(*m, 0, 1, 20, 2, 20);
    zxing::GlobalHistogramBinarizer g(m);
    VLRef<BitArray> row;
    ASSERT_TRUE(g.GetBlackRow(1, row));
    EXPECT_FALSE(row->Get(0));  // the first pixel stays white
    EXPECT_TRUE(row->Get(10));
    EXPECT_FALSE(row->Get(30));
    buckets[28] = 0;
    buckets[10] = 0;
    buckets[5] = 90;  // adjacent peaks
    EXPECT_FALSE(zxing::GlobalHistogramBinarizer::EstimateBlackPoint(buckets, bp));
}

TEST(BinarizerToNothing, FixedCutAt100) {
    VLRef<VLMatrix> m = Grey(4, 1, 99);
    m->Ptr<unsigned char>(0)[2] = 100;
    zxing::BinarizerToNothing b(m, true);
    VLRef<VLMatrix> image = b.GetBinaryImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(0, image->Ptr<unsigned char>(0)[1]);
    EXPECT_EQ(255, image->Ptr<unsigned char>(0)[2]);
    VLRef<BitMatrix> bits = b.GetBlackMatrix();
    EXPECT_TRUE(bits->Get(0, 0));
    EXPECT_FALSE(bits->Get(2, 0));
    VLRef<BitArray> row;
    ASSERT_TRUE(b.GetBlackRow(0, row));
    EXPECT_FALSE(row->Get(0));
    EXPECT_TRUE(row->Get(1));
    EXPECT_FALSE(row->Get(2));
    EXPECT_FALSE(row->Get(3));
    VLRef<zxing::Binarizer> other = b.CreateBinarizer(Grey(5, 5, 0));
    EXPECT_FALSE(other->GetBinaryImage());
    EXPECT_TRUE(other->GetBlackMatrix()->Get(4, 4));
}

TEST(Binarizers, UnusableSourcesGiveNothing) {
    VLRef<VLMatrix> colour(new VLMatrix(10, 10, CV_8UC3));
    VLRef<VLMatrix> empty(new VLMatrix());
    for (const VLRef<VLMatrix>& source : {colour, empty, VLRef<VLMatrix>(), Grey(5000, 0, 0)}) {
        zxing::HybridBinarizer h(source, 0, 0, false);
        EXPECT_FALSE(h.GetBlackMatrix());
        zxing::BinarizerToNothing n(source, true);
        EXPECT_FALSE(n.GetBlackMatrix());
        VLRef<BitArray> row;
        EXPECT_FALSE(n.GetBlackRow(0, row));
    }
}

TEST(WhiteRectangleDetector, ConstructionAndCreate) {
    EXPECT_FALSE(zxing::WhiteRectangleDetector(Grey(19, 100, 255)).IsValid());
    EXPECT_FALSE(zxing::WhiteRectangleDetector(Grey(20, 20, 255)).IsValid());
    EXPECT_TRUE(zxing::WhiteRectangleDetector(Grey(21, 21, 255)).IsValid());
    EXPECT_FALSE(zxing::WhiteRectangleDetector::Create(Grey(100, 100, 255), 20, 10, 50));  // touches x = 0
    EXPECT_TRUE(zxing::WhiteRectangleDetector::Create(Grey(100, 100, 255), 20, 11, 50));
    EXPECT_FALSE(zxing::WhiteRectangleDetector::Create(VLRef<VLMatrix>(), 20, 50, 50));
}

TEST(WhiteRectangleDetector, GrowsAroundADarkSquare) {
    VLRef<VLMatrix> white = Grey(100, 100, 255);
    zxing::WhiteRectangleDetector plain(white);
    int l, r, u, d;
    EXPECT_FALSE(plain.ExpandRectangle(l, r, u, d, nullptr, 0, false));
    EXPECT_TRUE(plain.Detect(nullptr, 0, 0, 0, 0, true).empty());

    VLRef<VLMatrix> square = Grey(100, 100, 255);
    Fill(*square, 30, 35, 70, 65, 0);
    zxing::WhiteRectangleDetector detector(square);
    ASSERT_TRUE(detector.ExpandRectangle(l, r, u, d, nullptr, 0, false));
    EXPECT_EQ(70, r);
    EXPECT_EQ(29, l);
    EXPECT_EQ(65, d);
    EXPECT_EQ(34, u);
    zxing::ResultPointList corners = detector.Detect(nullptr, 0, 0, 0, 0, true);
    ASSERT_EQ(4u, corners.size());
    EXPECT_EQ(30.0f, corners[0]->GetX());  // t: top-left
    EXPECT_EQ(35.0f, corners[0]->GetY());
    EXPECT_EQ(69.0f, corners[3]->GetX());  // y: bottom-right
    EXPECT_EQ(64.0f, corners[3]->GetY());
    zxing::ResultPointList moved = detector.CenterEdges(*corners[0], *corners[1], *corners[2], *corners[3], 1.0f);
    EXPECT_EQ(31.0f, moved[0]->GetX());
    EXPECT_EQ(36.0f, moved[0]->GetY());

    const volatile uint8_t stop = 1;
    EXPECT_FALSE(detector.ExpandRectangle(l, r, u, d, &stop, 0, false));
    EXPECT_TRUE(detector.Detect(&stop, 0, 0, 0, 0, true).empty());

    // Dark pixels reaching each image edge: the search ends at the border without reading past it.
    const int edges[4][4] = {{30, 35, 100, 65}, {0, 35, 70, 65}, {30, 0, 70, 65}, {30, 35, 70, 100}};
    for (const auto& e : edges) {
        VLRef<VLMatrix> m = Grey(100, 100, 255);
        Fill(*m, e[0], e[1], e[2], e[3], 0);
        EXPECT_FALSE(zxing::WhiteRectangleDetector(m).ExpandRectangle(l, r, u, d, nullptr, 0, false));
    }
}

TEST(WhiteRectangleDetector, MinimumSizeWidening) {
    VLRef<VLMatrix> m = Grey(100, 100, 255);
    m->Ptr<unsigned char>(50)[60] = 0;  // on the starting square's right border
    zxing::WhiteRectangleDetector detector(m);
    int l, r, u, d;
    ASSERT_TRUE(detector.ExpandRectangle(l, r, u, d, nullptr, 30, false));
    EXPECT_GE(r - l, 30);
    EXPECT_GE(d - u, 30);
    // Widening to the border returns allowBorder and atLeastOne.
    EXPECT_FALSE(detector.ExpandRectangle(l, r, u, d, nullptr, 200, false));
    EXPECT_TRUE(detector.ExpandRectangle(l, r, u, d, nullptr, 200, true));
}

namespace {

// Grey noise with flat patches (blocks of low dynamic range take their neighbours' black point)
// and a few bars, from a fixed generator.
VLRef<VLMatrix> Patchwork(int width, int height, uint32_t seed) {
    VLRef<VLMatrix> m = Grey(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int v = 60 + static_cast<int>((seed >> 24) % 140);
            if ((x / 23 + y / 17) % 3 == 0) v = 150 + static_cast<int>((seed >> 28) % 8);
            if (x % 29 < 5) v /= 3;
            m->Ptr<unsigned char>(y)[x] = static_cast<unsigned char>(v);
        }
    return m;
}

uint64_t Fnv(const VLMatrix& m) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < m.Rows(); ++y)
        for (int x = 0; x < m.Cols(); ++x) h = (h ^ m.Ptr<unsigned char>(y)[x]) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(HybridBinarizer, KeptImageMatchesTheBitMatrixAtOverlappingEdgeBlocks) {
    // Sizes that are no multiple of the block, so the last block row and column overlap their
    // neighbours; one grid narrower than five blocks. The values pin the thresholds down.
    struct Case {
        int w, h, power;
        uint64_t hash;
    } cases[] = {{203, 157, 3, 8075223769078793216ull},
                 {90, 45, 4, 15386580194648717353ull},
                 {131, 260, 5, 5719472356649732950ull}};
    for (const Case& c : cases) {
        VLRef<VLMatrix> source = Patchwork(c.w, c.h, static_cast<uint32_t>(c.w * 31 + c.h));
        zxing::HybridBinarizer bits(source, c.power, 0, false);
        zxing::HybridBinarizer kept(source, c.power, 0, true);
        ASSERT_TRUE(bits.GetBlackMatrix());
        ASSERT_TRUE(kept.GetBinaryImage());
        const VLMatrix& image = *kept.GetBinaryImage();
        int mismatches = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if ((image.Ptr<unsigned char>(y)[x] == 0) != bits.GetBlackMatrix()->Get(x, y)) ++mismatches;
        EXPECT_EQ(0, mismatches) << c.w << "x" << c.h;
        EXPECT_EQ(c.hash, Fnv(image)) << c.w << "x" << c.h;
    }
}

TEST(HybridBinarizer, TallBrightBlocksAverageWithoutOverflow) {
    // Light pixels of 250-255 with a grey pixel in every 35 and a black one in every 143: a
    // block's mean stays near 247, so exactly the grey and black pixels fall below it. Column
    // sums over 257 rows of 255 just fit 16 bits; over 300 rows they do not, and a wrapped sum
    // would put the threshold near zero and turn the grey pixels white.
    struct Case {
        int w, h, power;
    } cases[] = {{2600, 257, 9}, {2600, 300, 9}, {1400, 256, 8}, {1400, 300, 8}, {700, 130, 7}};
    for (const Case& c : cases) {
        VLRef<VLMatrix> m = Grey(c.w, c.h, 0);
        uint32_t seed = static_cast<uint32_t>(c.w + c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                int v = 250 + static_cast<int>((seed >> 24) % 6);
                if (x % 7 == 3 && y % 5 == 2) v = 200;
                if (x % 13 == 0 && y % 11 == 0) v = 0;
                m->Ptr<unsigned char>(y)[x] = static_cast<unsigned char>(v);
            }
        zxing::HybridBinarizer kept(m, c.power, 0, true);
        ASSERT_TRUE(kept.GetBinaryImage()) << c.w << "x" << c.h;
        const VLMatrix& image = *kept.GetBinaryImage();
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if ((image.Ptr<unsigned char>(y)[x] == 0) != (m->Ptr<unsigned char>(y)[x] <= 200)) ++wrong;
        EXPECT_EQ(0, wrong) << c.w << "x" << c.h << " blocks of 2^" << c.power;
    }
}

namespace {

// A grey scene with shading, noise and flat patches (blocks of little contrast take their
// neighbours' thresholds), from a fixed generator.
VLRef<VLMatrix> Scene(int width, int height, uint32_t seed) {
    VLRef<VLMatrix> m = Grey(width, height, 0);
    uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return s >> 24;
    };
    for (int y = 0; y < height; ++y) {
        unsigned char* row = m->Ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) {
            const bool flat = (x / 40 + y / 30) % 5 == 0;
            const int shade = 60 + (x * 7 + y * 3) % 120;
            row[x] = static_cast<unsigned char>(flat ? 90 + (x + y) % 3 : std::min(255, shade + static_cast<int>(next() % 70)));
        }
    }
    return m;
}

uint64_t Fnv(uint64_t h, unsigned v) { return (h ^ v) * 1099511628211ull; }

}  // namespace

// The thresholds of every block size, on both outputs, against hashes recorded from a plain
// per-row implementation: widths off the vector width, block rows of 8 to 300 pixels (the wide
// column sums) and the one-threshold path of small images.
TEST(HybridBinarizer, OutputsMatchRecordedHashes) {
    const struct {
        int width, height, power;
        uint64_t bits, image;
    } cases[] = {
        {53, 47, 3, 8444706590350806218ull, 4014037926072132167ull},
        {200, 131, 3, 2242848167803863048ull, 5277103187888160370ull},
        {333, 257, 4, 745363395978761282ull, 11939228098997471549ull},
        {517, 300, 5, 9075974489013421712ull, 9360765747102043170ull},
        {300, 1029, 6, 12703193622343500011ull, 1387389413609947831ull},
        {2600, 40, 9, 13822955372317949853ull, 3751772816979348337ull},
        {2600, 300, 9, 17742779033840073257ull, 15358633715558075817ull},
        {1031, 1030, 0, 7434020424047152844ull, 13631150913905645340ull},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        const VLRef<VLMatrix> scene = Scene(c.width, c.height, seed++);
        zxing::HybridBinarizer packed(scene, c.power, 0, false);
        uint64_t bits = 1469598103934665603ull;
        VLRef<BitMatrix> matrix = packed.GetBlackMatrix();
        ASSERT_TRUE(matrix);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) bits = Fnv(bits, matrix->Get(x, y) ? 1u : 0u);
        zxing::HybridBinarizer kept(scene, c.power, 0, true);
        uint64_t image = 1469598103934665603ull;
        ASSERT_TRUE(kept.GetBinaryImage());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) image = Fnv(image, kept.GetBinaryImage()->Ptr<unsigned char>(y)[x]);
        EXPECT_EQ(bits, c.bits) << c.width << " x " << c.height << ", block power " << c.power;
        EXPECT_EQ(image, c.image) << c.width << " x " << c.height << ", block power " << c.power;
    }
}
