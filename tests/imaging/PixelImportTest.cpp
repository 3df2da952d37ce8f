/*
 * Builds raw pixel buffers and packed bitmaps byte by byte and checks the matrix the importer
 * makes of them. Raw buffers go through Import, and bitmaps are assembled by MakeDib and then
 * decoded by DIBToMatrix or ConvertDIBToMatrix. The mode argument picks the result: 0 asks for
 * grey, 1 for colour, and 2 lets the source's depth decide. Input that cannot be converted leaves
 * the target as it was, and only some of the refusals also set the error code, so the tests look
 * at both.
 */
#include "imaging/PixelImport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

using velorin::VLMatrix;

namespace {

struct Imported {
    VLMatrix m;
    // Starts at 0, so a 0 after the call means that the import reported nothing.
    int error = 0;
};

// The format is a plain int so that a test can also pass numbers with no matching layout, such as
// 13 and -1. The stride is the distance in bytes from one row to the next, padding included.
Imported Import(const std::vector<unsigned char>& bytes, int width, int height, int stride, int format, int mode) {
    Imported r;
    velorin::ImportRawBuffer(bytes.data(), width, height, stride, static_cast<ImagePixelFormat>(format), &r.error,
                             mode, &r.m);
    return r;
}

std::vector<unsigned char> Row(const VLMatrix& m, int y) {
    const unsigned char* p = m.Ptr(y);
    // Takes exactly columns x channels bytes, so padding after a row never enters a comparison.
    // This holds for 8-bit channels only.
    return std::vector<unsigned char>(p, p + m.Cols() * m.Channels());
}

// Writes the lowest byte first, the order bitmap headers use, whatever the byte order of the
// machine. The vector must already reach to at + 4, as nothing is grown here.
void PutU32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(x >> (8 * i));
}

// Packed bottom-up bitmap: header, optional masks, optional colour table, rows.
std::vector<unsigned char> MakeDib(int width, int height, int bits, uint32_t compression,
                                   const std::vector<uint32_t>& masks, const std::vector<uint32_t>& table,
                                   const std::vector<unsigned char>& rows, int32_t pelsPerMeter = 3780,
                                   uint32_t colourCount = 0) {
    // The vector starts as zeros, so header fields that are not set below read as 0.
    std::vector<unsigned char> d(40 + masks.size() * 4 + table.size() * 4);
    PutU32(d, 0, 40);
    PutU32(d, 4, static_cast<uint32_t>(width));
    PutU32(d, 8, static_cast<uint32_t>(height));
    d[12] = 1;
    d[14] = static_cast<unsigned char>(bits);
    PutU32(d, 16, compression);
    // Resolution is stored in pixels per metre: 3780 x 0.0254 is about 96 per inch, and 2835 gives
    // 72.
    PutU32(d, 24, static_cast<uint32_t>(pelsPerMeter));
    PutU32(d, 28, static_cast<uint32_t>(pelsPerMeter));
    // A count of 0 stands for the full table of the bit depth, 256 entries at 8 bits, so a shorter
    // table needs its count given.
    PutU32(d, 32, colourCount);
    size_t at = 40;
    for (uint32_t m : masks) { PutU32(d, at, m); at += 4; }
    for (uint32_t e : table) { PutU32(d, at, e); at += 4; }  // 0x00RRGGBB is blue, green, red, 0 in memory
    // The rows are appended as they come. The caller has to pad each one to a multiple of four
    // bytes and put the image's bottom row first.
    d.insert(d.end(), rows.begin(), rows.end());
    return d;
}

}  // namespace

TEST(PixelImport, OneBitFormatsGiveBinaryImages) {
    // The highest bit is the leftmost pixel: 0xB0 is 10110000 and 0x40 starts with 01, which gives
    // the ten pixels below. The last six bits are left over and must not become pixels.
    const std::vector<unsigned char> bytes = {0xB0, 0x40};
    const std::vector<unsigned char> plain = {255, 0, 255, 255, 0, 0, 0, 0, 0, 255};

    Imported a = Import(bytes, 10, 1, 2, IPF_BINARY, 2);
    ASSERT_EQ(a.m.Type(), CV_8UC1);
    EXPECT_EQ(Row(a.m, 0), plain);
    EXPECT_TRUE(a.m.IsBinary());
    EXPECT_EQ(a.m.GetXResolution(), 96);
    EXPECT_EQ(a.m.GetYResolution(), 96);

    Imported b = Import(bytes, 10, 1, 2, IPF_BINARY_INVERTED, 2);
    std::vector<unsigned char> inverse(plain);
    for (auto& v : inverse) v = 255 - v;
    EXPECT_EQ(Row(b.m, 0), inverse);
    EXPECT_TRUE(b.m.IsBinary());

    // Colour ignores the palette: both formats read bit 1 as white.
    Imported c = Import(bytes, 10, 1, 2, IPF_BINARY_INVERTED, 1);
    ASSERT_EQ(c.m.Type(), CV_8UC3);
    EXPECT_EQ(c.m.Mat().at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(c.m.Mat().at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
    // The pixels are only black and white, yet a three-channel result does not carry the binary
    // flag.
    EXPECT_FALSE(c.m.IsBinary());
}

TEST(PixelImport, OnePixelOfEveryFormat) {
    struct Case {
        int format;
        std::vector<unsigned char> bytes;
        int grey;          // -1: grey mode converts nothing
        cv::Vec3b colour;  // blue, green, red
    };
    // Each 16-bit sample has its low byte first, and only the high byte is kept: 0x11, 0xAA
    // becomes 0xAA. Low and high bytes all differ, so reading the wrong half would show. The
    // fourth sample is dropped.
    const unsigned char w16[] = {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC, 0x44, 0xDD};
    const std::vector<unsigned char> sixteen(w16, w16 + 8);
    // Grey is (red x 19562 + green x 38550 + blue x 7424) >> 16, cut off rather than rounded. The
    // bytes 10, 20, 30 give 21 with blue first (21.85) and 18 with red first (18.15), so a swapped
    // order shows. Five-bit channels are only shifted up by three, so full white is 31 x 8 = 248,
    // not 255.
    const Case cases[] = {
        {IPF_GRAYSCALE, {77}, 77, {77, 77, 77}},
        {IPF_LUMA_PLANE, {5}, 5, {5, 5, 5}},
        {IPF_RGB_16, {0xFF, 0x7F}, 248, {248, 248, 248}},
        {IPF_RGB_555, {0xFF, 0xFF}, 248, {248, 248, 248}},  // bit 15 ignored
        {IPF_RGB_16, {0x1F, 0x00}, 7424 * 248 >> 16, {248, 0, 0}},
        {IPF_BGR_888, {10, 20, 30}, 21, {10, 20, 30}},
        {IPF_RGB_888, {10, 20, 30}, 18, {30, 20, 10}},
        {IPF_BGRA_8888, {10, 20, 30, 99}, 21, {10, 20, 30}},
        {IPF_RGBA_8888, {10, 20, 30, 99}, 18, {30, 20, 10}},
        {IPF_BGR_161616, {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC}, -1, {0xAA, 0xBB, 0xCC}},
        {IPF_RGBA_16161616, sixteen, -1, {0xCC, 0xBB, 0xAA}},
        {IPF_BGRA_16161616, sixteen, -1, {0xAA, 0xBB, 0xCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const int stride = static_cast<int>(c.bytes.size());
        Imported g = Import(c.bytes, 1, 1, stride, c.format, 0);
        // A format that grey mode cannot convert gives an empty image with the error still 0, so a
        // caller has to look at the image as well as the code.
        if (c.grey < 0) {
            EXPECT_TRUE(g.m.IsEmpty());
        } else {
            ASSERT_EQ(g.m.Type(), CV_8UC1);
            EXPECT_EQ(g.m.Mat().at<unsigned char>(0, 0), c.grey);
        }
        Imported col = Import(c.bytes, 1, 1, stride, c.format, 1);
        ASSERT_EQ(col.m.Type(), CV_8UC3);
        EXPECT_EQ(col.m.Mat().at<cv::Vec3b>(0, 0), c.colour);
        EXPECT_FALSE(col.m.IsBinary());
        EXPECT_EQ(g.error, 0);
    }
}

TEST(PixelImport, AutomaticModePicksGreyOrColourByDepth) {
    EXPECT_EQ(Import({1, 2}, 2, 1, 2, IPF_GRAYSCALE, 2).m.Type(), CV_8UC1);
    EXPECT_EQ(Import({1, 2, 3, 4}, 1, 1, 4, IPF_BGRA_8888, 2).m.Type(), CV_8UC3);
    EXPECT_TRUE(Import(std::vector<unsigned char>(6), 1, 1, 6, IPF_BGR_161616, 0).m.IsEmpty());

    VLMatrix target;
    std::vector<unsigned char> px = {1};
    // Mode 3 is none of the three used elsewhere in these tests: the call returns 3 and the target
    // stays empty.
    EXPECT_EQ(velorin::ImportRawBufferByMode(px.data(), 1, 1, 1, 8, {}, 3, &target, false), 3);
    EXPECT_TRUE(target.IsEmpty());
}

TEST(PixelImport, RejectedBuffersReportOrLeaveTargetAlone) {
    const std::vector<unsigned char> px(64, 9);
    // Unknown layouts convert nothing and report nothing.
    for (int format : {13, -1}) {
        Imported r = Import(px, 2, 2, 8, format, 2);
        EXPECT_TRUE(r.m.IsEmpty());
        EXPECT_EQ(r.error, 0);
    }
    // Sizes that would drive reads outside the buffer are refused with -10018.
    struct Bad { int width, height, stride, format; };
    // The strides are too short by a little: 4 grey pixels need 4 bytes, 2 pixels of 3 bytes need
    // 6, and 9 one-bit pixels need 2. The last two sizes just pass the limit: 16385 x 16384 is
    // 2^28 + 16384, and the other is one pixel over.
    const Bad bad[] = {{0, 2, 8, IPF_GRAYSCALE}, {2, 0, 8, IPF_GRAYSCALE}, {-3, 2, 8, IPF_GRAYSCALE},
                       {4, 2, 3, IPF_GRAYSCALE}, {2, 2, 5, IPF_BGR_888}, {9, 1, 1, IPF_BINARY},
                       {2, 2, -8, IPF_GRAYSCALE},
                       // Beyond the engine's 2^28 pixels; the buffer would be far too short.
                       {16385, 16384, 16385, IPF_GRAYSCALE}, {1, (1 << 28) + 1, 1, IPF_GRAYSCALE}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << b.width << "x" << b.height << " stride " << b.stride);
        Imported r;
        // The target starts as a 1 x 1 image, so one row afterwards shows that it was left alone
        // and not cleared.
        r.m = VLMatrix(1, 1, CV_8UC1);
        velorin::ImportRawBuffer(px.data(), b.width, b.height, b.stride, static_cast<ImagePixelFormat>(b.format),
                                 &r.error, 2, &r.m);
        EXPECT_EQ(r.error, -10018);
        EXPECT_EQ(r.m.Rows(), 1);
    }
    int error = 0;
    velorin::ImportRawBuffer(px.data(), 2, 2, 2, IPF_GRAYSCALE, &error, 2, nullptr);
    EXPECT_EQ(error, -10018);
    error = 0;
    VLMatrix target;
    // A missing source is passed over without an error, unlike the missing target above, which
    // gives -10018.
    velorin::ImportRawBuffer(nullptr, 2, 2, 2, IPF_GRAYSCALE, &error, 2, &target);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(target.IsEmpty());
}

TEST(PixelImport, PaddedRowsAndWideColourRowsMatchTheWeighting) {
    // Widths not a multiple of the vector width, rows padded, every colour order.
    std::mt19937 rng(7);
    for (int format : {IPF_BGR_888, IPF_RGB_888, IPF_BGRA_8888, IPF_RGBA_8888}) {
        SCOPED_TRACE(format);
        const int bpp = (format == IPF_BGR_888 || format == IPF_RGB_888) ? 3 : 4;
        const bool redFirst = format == IPF_RGB_888 || format == IPF_RGBA_8888;
        // The five extra bytes keep rows from following one another directly, so stepping by width
        // alone would go wrong from the second row on.
        const int width = 37, height = 3, stride = width * bpp + 5;
        std::vector<unsigned char> px(static_cast<size_t>(stride) * height);
        // The padding gets random bytes too, so taking it for pixels would change the result.
        for (auto& v : px) v = static_cast<unsigned char>(rng());
        Imported r = Import(px, width, height, stride, format, 0);
        ASSERT_EQ(r.m.Rows(), height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = &px[y * stride + x * bpp];
                const unsigned red = redFirst ? p[0] : p[2], blue = redFirst ? p[2] : p[0];
                // The weights add up to 65536, so the largest sum is 255 x 65536, which fits in 32
                // bits and shifts back to 255. The result must match exactly, also in the pixels
                // left at the end of a row.
                ASSERT_EQ(r.m.Mat().at<unsigned char>(y, x), (red * 19562 + p[1] * 38550 + blue * 7424) >> 16)
                    << x << "," << y;
            }
    }
    // Grey rows with padding are copied row by row.
    std::vector<unsigned char> grey = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    Imported g = Import(grey, 3, 2, 4, IPF_GRAYSCALE, 2);
    EXPECT_EQ(Row(g.m, 1), (std::vector<unsigned char>{4, 5, 6}));
}

TEST(PixelImport, LargeImageThreadedPathMatchesReference) {
    const int width = 700, height = 400;
    std::vector<unsigned char> px(static_cast<size_t>(width) * height * 3);
    // The first term alone repeats every 256 bytes, which would make rows 64 apart identical,
    // since 64 x 2100 is a multiple of 256. The second term shifts the pattern every 512 bytes, so
    // a row written to the wrong place shows.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    Imported r = Import(px, width, height, width * 3, IPF_BGR_888, 0);
    ASSERT_EQ(r.m.Type(), CV_8UC1);
    ASSERT_EQ(r.m.Rows(), height);
    for (int y = 0; y < height; y += 37)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &px[(static_cast<size_t>(y) * width + x) * 3];
            // ImportGreyOf takes red, green, blue while the buffer holds blue first, hence the
            // reversed indices.
            ASSERT_EQ(r.m.Mat().at<unsigned char>(y, x), velorin::ImportGreyOf(p[2], p[1], p[0])) << x << "," << y;
        }
}

TEST(PixelImport, DibHeaderFieldsAndRefusals) {
    // 8-bit, 2 x 2, bottom-up: the first stored row is the image's last row.
    const std::vector<uint32_t> ramp = [] {
        std::vector<uint32_t> t(256);
        // Multiplying by 0x010101 copies the level into blue, green and red: entry 5 is 0x050505.
        // With this table an 8-bit pixel keeps its own value.
        for (uint32_t i = 0; i < 256; ++i) t[i] = i * 0x010101u;
        return t;
    }();
    // Each row is two pixels and two bytes of padding up to the multiple of four.
    const std::vector<unsigned char> rows = {1, 2, 0, 0, 3, 4, 0, 0};
    {
        std::vector<unsigned char> d = MakeDib(2, 2, 8, 0, {}, ramp, rows, 2835);
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &m);
        ASSERT_EQ(m.Type(), CV_8UC1);
        EXPECT_EQ(Row(m, 0), (std::vector<unsigned char>{3, 4}));
        EXPECT_EQ(Row(m, 1), (std::vector<unsigned char>{1, 2}));
        EXPECT_EQ(m.GetXResolution(), 72);
        EXPECT_EQ(m.GetYResolution(), 72);
        EXPECT_FALSE(m.IsBinary());

        // One byte short of the pixel rows.
        VLMatrix shortOne;
        // The byte cut off is only padding of the last stored row, yet the bitmap is refused: the
        // length must cover complete padded rows.
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()) - 1, 2, &shortOne);
        EXPECT_TRUE(shortOne.IsEmpty());
    }
    {
        std::vector<unsigned char> d = MakeDib(2, 2, 8, 0, {}, ramp, rows);
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &m);
        EXPECT_EQ(m.GetXResolution(), 96);
    }
    // A full table one entry off the grey ramp still maps every pixel through it.
    {
        std::vector<uint32_t> table(ramp);
        // Only the pixel with value 4 uses this entry, so it alone turns to 0. Treating the table
        // as a plain grey ramp would leave it at 4.
        table[4] = 0;
        std::vector<unsigned char> d = MakeDib(2, 2, 8, 0, {}, table, rows);
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &m);
        EXPECT_EQ(Row(m, 0), (std::vector<unsigned char>{3, 0}));
        EXPECT_EQ(Row(m, 1), (std::vector<unsigned char>{1, 2}));
    }
    // Colour count 16: pixels start 64 bytes after the header.
    {
        std::vector<uint32_t> table(ramp.begin(), ramp.begin() + 16);
        table[3] = 0x00FFFFFF;
        // The whole bitmap is 40 + 64 + 4 = 108 bytes. Assuming 256 entries would look for the
        // pixel at 40 + 1024, far past the end. Pixel 3 finds the white entry.
        std::vector<unsigned char> d = MakeDib(1, 1, 8, 0, {}, table, {3, 0, 0, 0}, 3780, 16);
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 0, &m);
        ASSERT_FALSE(m.IsEmpty());
        EXPECT_EQ(m.Mat().at<unsigned char>(0, 0), 255);
    }
    // Refusals leave the target empty.
    struct Refused { const char* what; std::vector<unsigned char> dib; };
    std::vector<unsigned char> negative = MakeDib(2, 2, 8, 0, {}, ramp, rows);
    // A negative height marks rows stored top-down, which the importer does not take.
    PutU32(negative, 8, static_cast<uint32_t>(-2));
    // At four bytes an entry this count does not fit in 32 bits: the product wraps to -4, which
    // would place the pixel rows inside the header.
    std::vector<unsigned char> hugeTable = MakeDib(2, 2, 8, 0, {}, {}, rows, 3780, 0xFFFFFFFFu);
    std::vector<unsigned char> hugeSize = MakeDib(1, 1, 32, 0, {}, {}, {1, 2, 3, 4});
    // In 32 bits, 4 x 0x7FFFFFFF x 0x7FFFFFFF wraps round to 4, exactly the number of row bytes
    // present. The size therefore has to be checked in wider arithmetic or against a limit first.
    PutU32(hugeSize, 4, 0x7FFFFFFF);
    PutU32(hugeSize, 8, 0x7FFFFFFF);
    std::vector<unsigned char> headerOnly = MakeDib(2, 2, 24, 0, {}, {}, {});
    // One byte less than the 40-byte header, so not even its fields can be read in full.
    headerOnly.resize(39);
    const Refused refused[] = {
        {"negative height", negative},
        {"run-length", MakeDib(2, 2, 8, 1, {}, ramp, rows)},
        {"2 bits", MakeDib(2, 2, 2, 0, {}, {0, 0xFFFFFF, 0, 0}, rows)},
        {"huge colour count", hugeTable},
        {"huge width and height", hugeSize},
        {"short header", headerOnly},
    };
    for (const Refused& r : refused) {
        VLMatrix m;
        velorin::DIBToMatrix(r.dib.data(), static_cast<int>(r.dib.size()), 2, &m);
        EXPECT_TRUE(m.IsEmpty()) << r.what;
    }
    VLMatrix m;
    velorin::DIBToMatrix(nullptr, 100, 2, &m);
    EXPECT_TRUE(m.IsEmpty());
}

TEST(PixelImport, DibPalettesAndMasks) {
    // 1-bit with the table (white, black): black still becomes 0.
    {
        // The byte 0x40 holds the indices 0 and 1. Index 0 is white in this table and index 1
        // black, so the colours decide the result and not the bit values.
        std::vector<unsigned char> d = MakeDib(2, 1, 1, 0, {}, {0xFFFFFF, 0x000000}, {0x40, 0, 0, 0});
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &m);
        EXPECT_EQ(Row(m, 0), (std::vector<unsigned char>{255, 0}));
        EXPECT_TRUE(m.IsBinary());
    }
    // 4-bit with an index beyond a two-entry table.
    {
        // The high half of a byte is the left pixel: 0x1F gives index 1, which is white, then
        // index 15, which has no entry and becomes 0. The third pixel is a regular index 0.
        std::vector<unsigned char> d = MakeDib(3, 1, 4, 0, {}, {0x000000, 0xFFFFFF}, {0x1F, 0x00, 0, 0}, 3780, 2);
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &m);
        EXPECT_EQ(Row(m, 0), (std::vector<unsigned char>{255, 0, 0}));
    }
    // 16 bits: 5-6-5 only for exactly these masks.
    const std::vector<unsigned char> pixel = {0xE0, 0x07, 0, 0};  // all green bits of 5-6-5
    {
        // Compression 3 puts three masks between header and pixels. The pixel 0x07E0 has all six
        // green bits set: 63 x 4 = 252.
        std::vector<unsigned char> d = MakeDib(1, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, pixel);
        VLMatrix grey, colour;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 0, &grey);
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 1, &colour);
        EXPECT_EQ(colour.Mat().at<cv::Vec3b>(0, 0), cv::Vec3b(0, 252, 0));
        EXPECT_EQ(grey.Mat().at<unsigned char>(0, 0), (252 * 38550) >> 16);
    }
    {
        // The same pixel under other masks is read as 5-5-5: green is 31 x 8 = 248, and the bit
        // left over is the lowest of red, giving 8.
        std::vector<unsigned char> d = MakeDib(1, 1, 16, 3, {0x7C00, 0x03E0, 0x001F}, {}, pixel);
        VLMatrix colour;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &colour);
        EXPECT_EQ(colour.Mat().at<cv::Vec3b>(0, 0), cv::Vec3b(0, 248, 8));
    }
    // 32-bit bit-field bitmap in automatic mode gives colour.
    {
        // The fourth byte of the pixel, here 4, is not covered by a mask and does not reach the
        // result.
        std::vector<unsigned char> d = MakeDib(1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {}, {1, 2, 3, 4});
        VLMatrix m;
        velorin::DIBToMatrix(d.data(), static_cast<int>(d.size()), 2, &m);
        EXPECT_EQ(m.Mat().at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    }
    int error = 0;
    std::vector<unsigned char> d = MakeDib(1, 1, 24, 0, {}, {}, {1, 2, 3, 0});
    velorin::ConvertDIBToMatrix(d.data(), static_cast<int>(d.size()), &error, 2, nullptr);
    EXPECT_EQ(error, -10018);
    error = 0;
    // The target is missing here too, yet no error is set: a length of 0 is settled before the
    // target is looked at.
    velorin::ConvertDIBToMatrix(d.data(), 0, &error, 2, nullptr);
    EXPECT_EQ(error, 0);
}
