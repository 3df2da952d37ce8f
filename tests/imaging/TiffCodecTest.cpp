/*
 * Checks the TIFF reader against small known pictures whose pixels are recomputed here by formula,
 * so a wrong sample shows up with its coordinates. Most tests pass a fixture's bytes to
 * `LoadTiff`, which reads one page through a `VL_TiffNode`, and then inspect the resulting image's
 * depth, palette, orientation or pixels. Some also run the same bytes through `DecodePages` to
 * check the result code and the page list a caller of the whole reader gets. Damaged and odd
 * variants are made in memory, by cutting the byte vector or by patching a directory entry with
 * `SetTag`. The tests share no state, because every test reads its own fixture bytes.
 */
#include "imaging/TiffCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/VLLogger.h"
#include "tests/imaging/CodecTestSupport.h"

using namespace codectest;
using velorin::VLImage;
using velorin::VLRef;
using velorin::VL_TiffNode;

namespace {

// The pictures the fixture script writes (see scripts/make-codec-fixtures.py).
int Grey8(int x, int y) { return (y * 6 + x) * 10; }
// Period 5 in both directions, so neighbouring rows and byte columns differ and a shifted bit is
// noticed. For example (0,0) gives 0 and is set, while (2,0) gives 4 and is clear.
int Bit1(int x, int y) { return (x * x + 3 * y) % 5 < 2 ? 1 : 0; }
// Over the 6 x 4 picture every channel stays within a byte: the corner (5,3) gives 200, 180 and
// 90. Red depends on x alone and green on y alone, which lets a test tell a mirrored row from a
// flipped column.
void Rgb8(int x, int y, int out[3]) {
    out[0] = x * 40;
    out[1] = y * 60;
    out[2] = 200 - x * 10 - y * 20;
}

// A new node is built for each call and is gone when the function returns, so the picture has to
// stay valid without it. `page` counts from zero, and a page that cannot be read comes back as an
// empty reference.
VLRef<VLImage> LoadTiff(const Bytes& data, int page = 0) {
    VL_TiffNode node;
    node.SetStream(new velorin::VLImage_MemIO(data.data(), static_cast<uint32_t>(data.size())));
    return node.LoadPage(page);
}

// Uses `EXPECT`, so one wrong channel does not hide the other two. The index is not checked
// against the palette length, so callers must pass one that the depth allows.
void ExpectPalette(const VLImage* image, int index, int red, int green, int blue) {
    const velorin::VLRgbQuad& e = VLImage::GetPalette(image)[index];
    EXPECT_EQ(e.red, red) << "entry " << index;
    EXPECT_EQ(e.green, green) << "entry " << index;
    EXPECT_EQ(e.blue, blue) << "entry " << index;
}

// The size is asserted before the loop so that `PixelAt` is not asked for pixels outside a smaller
// picture. A failed `ASSERT` leaves only this helper; the calling test carries on. The image must
// not be null.
void ExpectGreyPicture(const VLImage* image) {
    ASSERT_EQ(VLImage::GetBitsPerPixel(image), 8);
    ASSERT_EQ(VLImage::GetWidth(image), 6);
    ASSERT_EQ(VLImage::GetHeight(image), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(PixelAt(image, x, y)[0], Grey8(x, y)) << x << "," << y;
}

TEST(TiffCodec, EightBitGreyPagesReadStripByStrip) {
    // One strip, one row per strip (PackBits), a RowsPerStrip beyond the height.
    for (const char* name : {"tiff_grey8.tif", "tiff_grey8_packbits.tif", "tiff_grey8_tallstrip.tif"}) {
        SCOPED_TRACE(name);
        VLRef<VLImage> image = LoadTiff(ReadFixture(name));
        ASSERT_TRUE(image);
        ExpectGreyPicture(image.Get());
        EXPECT_EQ(VLImage::GetColorClass(image.Get()), velorin::MinIsBlack);
    }
    VLRef<VLImage> white = LoadTiff(ReadFixture("tiff_grey8_miniswhite.tif"));
    ASSERT_TRUE(white);
    ExpectGreyPicture(white.Get());  // samples stay, the palette descends
    EXPECT_EQ(VLImage::GetColorClass(white.Get()), velorin::MinIsWhite);
    ExpectPalette(white.Get(), 0, 255, 255, 255);
    // The inverted ramp is 255 minus the index: 255 - 200 = 55. The stored samples are thus the
    // same as in the min-is-black files, and only their meaning changes.
    ExpectPalette(white.Get(), 200, 55, 55, 55);
    EXPECT_EQ(VLImage::GetOrientation(white.Get()), 0);  // no Orientation tag
}

TEST(TiffCodec, BilevelPagesKeepTheirBitsAndGetThePhotometricPalette) {
    const struct {
        const char* name;
        bool minIsWhite;
    } cases[] = {
        {"tiff_bilevel.tif", false},
        {"tiff_bilevel_g3.tif", false},
        // Fax compression without a Photometric tag reads as min-is-white.
        {"tiff_bilevel_g4_nophoto.tif", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VLRef<VLImage> image = LoadTiff(ReadFixture(c.name));
        ASSERT_TRUE(image);
        // One-bit pages are not widened to bytes, so the pixels are read with `BitAt`. Width 13
        // leaves a second byte only partly used, which covers the row's tail.
        ASSERT_EQ(VLImage::GetBitsPerPixel(image.Get()), 1);
        ASSERT_EQ(VLImage::GetWidth(image.Get()), 13);
        ASSERT_EQ(VLImage::GetHeight(image.Get()), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(BitAt(image.Get(), x, y), Bit1(x, y)) << x << "," << y;
        // The two entries are complements: min-is-white gives 255 then 0, min-is-black gives 0
        // then 255. The bits themselves are compared with the same formula in both cases.
        const int first = c.minIsWhite ? 255 : 0;
        ExpectPalette(image.Get(), 0, first, first, first);
        ExpectPalette(image.Get(), 1, 255 - first, 255 - first, 255 - first);
    }
}

// Depths that the image does not keep are widened to 8 bits. The two-bit page keeps its raw values
// 0 to 3 as indexes, and the palette gives them their brightness.
TEST(TiffCodec, TwoAndTwelveBitSamplesAreUnpackedToBytes) {
    VLRef<VLImage> two = LoadTiff(ReadFixture("tiff_grey2.tif"));
    ASSERT_TRUE(two);
    ASSERT_EQ(VLImage::GetBitsPerPixel(two.Get()), 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(PixelAt(two.Get(), x, y)[0], (x + y) % 4) << x << "," << y;
    // Four levels are spread over the full range in steps of 255 / 3 = 85, so index 3 is white.
    // Only these four entries can occur in the pixels.
    for (int i = 0; i < 4; ++i) ExpectPalette(two.Get(), i, i * 85, i * 85, i * 85);

    VLRef<VLImage> twelve = LoadTiff(ReadFixture("tiff_grey12.tif"));
    ASSERT_TRUE(twelve);
    ASSERT_EQ(VLImage::GetBitsPerPixel(twelve.Get()), 8);
    ASSERT_EQ(VLImage::GetWidth(twelve.Get()), 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(PixelAt(twelve.Get(), x, y)[0], Grey8(x, y)) << x << "," << y;
    EXPECT_EQ(VLImage::GetColorClass(twelve.Get()), velorin::MinIsBlack);
}

TEST(TiffCodec, SixteenBitGreyStaysGrey) {
    for (bool minIsWhite : {false, true}) {
        SCOPED_TRACE(minIsWhite ? "min-is-white" : "min-is-black");
        const Bytes data = ReadFixture(minIsWhite ? "tiff_grey16_miniswhite.tif" : "tiff_grey16.tif");
        VLRef<VLImage> image = LoadTiff(data);
        ASSERT_TRUE(image);
        ASSERT_EQ(VLImage::GetImageType(image.Get()), velorin::kImageTypeUInt16);
        // Both files must answer min-is-black: a 16-bit image has no palette to turn round, so the
        // samples themselves are inverted on loading.
        EXPECT_EQ(VLImage::GetColorClass(image.Get()), velorin::MinIsBlack);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const uint8_t* p = PixelAt(image.Get(), x, y);
                // Multiplying by 257 repeats the grey value in both bytes, and adding x makes the
                // low byte differ from the high one, so swapped bytes are caught. At (5,3) this is
                // 230 * 257 + 5 = 59115, or 0xE6EB; the min-is-white file must then yield 65535 -
                // 59115 = 6420.
                const int stored = Grey8(x, y) * 257 + x;
                ASSERT_EQ(p[0] | (p[1] << 8), minIsWhite ? 65535 - stored : stored) << x << "," << y;
            }
        }
        // The reader receives 8-bit grey.
        const PageLog log = DecodePages(data);
        ASSERT_EQ(log.result, 0);
        ASSERT_EQ(log.pages.size(), 1u);
        EXPECT_EQ(log.pages[0].bitCount, 8);
    }
}

TEST(TiffCodec, FourBitPaletteTakesTheHighBytesOfTheColorMap) {
    VLRef<VLImage> image = LoadTiff(ReadFixture("tiff_palette4.tif"));
    ASSERT_TRUE(image);
    ASSERT_EQ(VLImage::GetBitsPerPixel(image.Get()), 4);
    // Each channel follows its own rule so that exchanged channels are visible: entry 15 is red
    // 240, green 15, blue 15.
    for (int i = 0; i < 16; ++i) ExpectPalette(image.Get(), i, i * 16, 255 - i * 16, i);
    const uint8_t* top = PixelAt(image.Get(), 0, 0);
    EXPECT_EQ(top[0], 0x01);  // indexes 0, 1 in the first byte
    // Row 1 starts with indexes 5 and 6; the left pixel sits in the high nibble.
    EXPECT_EQ(PixelAt(image.Get(), 0, 1)[0], 0x56);
}

TEST(TiffCodec, ColourPagesGoThroughTheRgbaReader) {
    for (const char* name : {"tiff_rgb8.tif", "tiff_rgb8_lzw.tif", "tiff_rgba8.tif"}) {
        SCOPED_TRACE(name);
        const bool alpha = std::string(name) == "tiff_rgba8.tif";
        VLRef<VLImage> image = LoadTiff(ReadFixture(name));
        ASSERT_TRUE(image);
        ASSERT_EQ(VLImage::GetBitsPerPixel(image.Get()), 32);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                int rgb[3];
                Rgb8(x, y, rgb);
                // Pixels lie in memory as blue, green, red, alpha, which is why `p[2]` is compared
                // with `rgb[0]`.
                const uint8_t* p = PixelAt(image.Get(), x, y);
                // libtiff's RGBA reader premultiplies an unassociated alpha.
                const int a = alpha ? 255 - 20 * x : 255;
                // One step of tolerance covers rounding in the premultiplication. At (5,0) alpha
                // is 155 and red 200, so 200 * 155 / 255 is 121.57: the integer division here
                // gives 121, and a rounding reader gives 122. Alpha itself is not scaled and must
                // match exactly.
                ASSERT_NEAR(p[2], rgb[0] * a / 255, 1) << x << "," << y;
                ASSERT_NEAR(p[1], rgb[1] * a / 255, 1) << x << "," << y;
                ASSERT_NEAR(p[0], rgb[2] * a / 255, 1) << x << "," << y;
                ASSERT_EQ(p[3], a) << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(LoadTiff(ReadFixture("tiff_rgb16.tif")));  // 48 bits per pixel
}

TEST(TiffCodec, JpegCompressedPagesDecode) {
    // 16 x 16 gradients, top to bottom: black to white, red to blue.
    VLRef<VLImage> grey = LoadTiff(ReadFixture("tiff_grey8_jpeg.tif"));
    ASSERT_TRUE(grey);
    ASSERT_EQ(VLImage::GetBitsPerPixel(grey.Get()), 8);
    // JPEG is lossy, so the ends of the gradient are checked with wide margins instead of exact
    // values. The comparison of rows 4 and 11 adds that the brightness rises in between.
    EXPECT_LT(PixelAt(grey.Get(), 8, 0)[0], 30);
    EXPECT_GT(PixelAt(grey.Get(), 8, 15)[0], 225);
    EXPECT_LT(PixelAt(grey.Get(), 8, 4)[0], PixelAt(grey.Get(), 8, 11)[0]);

    VLRef<VLImage> colour = LoadTiff(ReadFixture("tiff_rgb8_jpeg.tif"));
    ASSERT_TRUE(colour);
    ASSERT_EQ(VLImage::GetBitsPerPixel(colour.Get()), 32);
    const uint8_t* top = PixelAt(colour.Get(), 8, 0);
    const uint8_t* bottom = PixelAt(colour.Get(), 8, 15);
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);
    EXPECT_GT(bottom[0], 200);
    EXPECT_LT(bottom[2], 60);
}

// Sets the value of a SHORT or LONG entry of the first directory.
void SetTag(Bytes& tiff, int tag, uint32_t value) {
    // The byte-order mark decides how every later number is read and written: "II" is
    // little-endian, anything else is taken as big-endian.
    const bool le = tiff[0] == 'I';
    auto u16 = [&](size_t at) { return le ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1]; };
    auto u32 = [&](size_t at) {
        return le ? uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16) : (uint32_t(u16(at)) << 16) | u16(at + 2);
    };
    // Bytes 4 to 7 of the header hold the offset of the first directory, which starts with a
    // two-byte entry count.
    const uint32_t ifd = u32(4);
    for (int i = 0, n = u16(ifd); i < n; ++i) {
        // Entries are 12 bytes each: tag at 0, field type at 2, count at 4, value at 8.
        const size_t entry = ifd + 2 + 12 * size_t(i);
        if (u16(entry) != tag) continue;
        // Type 3 is SHORT; its value fills the first two of the four value bytes in either byte
        // order, and only the low 16 bits of `value` are kept.
        const int bytes = u16(entry + 2) == 3 ? 2 : 4;
        // Writes from the least significant byte on. For the value 6 in a big-endian SHORT, the 6
        // goes to offset 9 and a 0 to offset 8.
        for (int b = 0; b < bytes; ++b) tiff[entry + 8 + (le ? b : bytes - 1 - b)] = uint8_t(value >> (8 * b));
        return;
    }
    FAIL() << "no entry " << tag;
}

TEST(TiffCodec, OrientationIsAppliedOnceForGreyAndColourPages) {
    // Rows turned over, rows mirrored, and what is left for the reader.
    const struct {
        // The loader turns rows over and mirrors them but does not swap width and height. What
        // needs a quarter turn stays in the image's orientation as 6 or 8, so the mirrored forms 5
        // and 7 become plain rotations.
        int orientation;
        bool flip;
        bool mirror;
        int remaining;
    } table[] = {
        {1, false, false, 1}, {2, false, true, 1}, {3, true, true, 1}, {4, true, false, 1},
        {5, false, true, 8},  {6, false, false, 6}, {7, false, true, 6}, {8, false, false, 8},
    };
    for (const char* name : {"tiff_grey8.tif", "tiff_rgb8.tif"}) {
        const bool colour = std::string(name) == "tiff_rgb8.tif";
        for (const auto& row : table) {
            SCOPED_TRACE(testing::Message() << name << " orientation " << row.orientation);
            Bytes data = ReadFixture(name);
            // 274 is the Orientation tag. The stored pixels stay as they are, so any change in the
            // picture comes from the loader.
            SetTag(data, 274, uint32_t(row.orientation));
            VLRef<VLImage> image = LoadTiff(data);
            ASSERT_TRUE(image);
            EXPECT_EQ(VLImage::GetOrientation(image.Get()), row.remaining);
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x) {
                    // Finds the stored pixel that must appear at (x,y). With orientation 3, (0,0)
                    // comes from (5,3), so grey is 230. Were a flip applied twice, it would cancel
                    // out and (0,0) would show 0.
                    const int sx = row.mirror ? 5 - x : x;
                    const int sy = row.flip ? 3 - y : y;
                    const uint8_t* p = PixelAt(image.Get(), x, y);
                    if (colour) {
                        int rgb[3];
                        Rgb8(sx, sy, rgb);
                        ASSERT_EQ(p[2], rgb[0]) << x << "," << y;
                        ASSERT_EQ(p[1], rgb[1]) << x << "," << y;
                    } else {
                        ASSERT_EQ(p[0], Grey8(sx, sy)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(TiffCodec, ResolutionFromEitherTagAndUnit) {
    VLRef<VLImage> inch = LoadTiff(ReadFixture("tiff_res_inch_xonly.tif"));
    ASSERT_TRUE(inch);
    // 200 dots per inch is 200 / 0.0254 = 7874.02 per metre, kept as a whole number. The vertical
    // value has to follow even when only the horizontal one is given.
    EXPECT_EQ(VLImage::GetDotsPerMeterX(inch.Get()), 7874);
    EXPECT_EQ(VLImage::GetDotsPerMeterY(inch.Get()), 7874);
    VLRef<VLImage> cm = LoadTiff(ReadFixture("tiff_res_cm.tif"));
    ASSERT_TRUE(cm);
    // 80 dots per centimetre is exactly 8000 per metre.
    EXPECT_EQ(VLImage::GetDotsPerMeterX(cm.Get()), 8000);
    EXPECT_EQ(VLImage::GetDotsPerMeterY(cm.Get()), 8000);
}

TEST(TiffCodec, EveryPageOfAMultiPageFile) {
    const Bytes data = ReadFixture("tiff_multipage.tif");
    VL_TiffNode node;
    node.SetStream(new velorin::VLImage_MemIO(data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_EQ(node.GetPageCount(), 3);
    VLRef<VLImage> third(node.LoadPage(2));
    ASSERT_TRUE(third);
    EXPECT_EQ(VLImage::GetBitsPerPixel(third.Get()), 32);
    // Pages count from zero, so 3 is one past the end. The failure must leave the node usable,
    // because `Load` is called on it next and has to return the first page.
    EXPECT_FALSE(node.LoadPage(3));
    VLRef<VLImage> first(node.Load());
    ASSERT_TRUE(first);
    ExpectGreyPicture(first.Get());

    const PageLog log = DecodePages(data);
    EXPECT_EQ(log.result, 0);
    EXPECT_EQ(log.pageCount, 3);
    ASSERT_EQ(log.pages.size(), 3u);
    // Each page has its own depth and width, so a page decoded twice or out of order does not
    // match.
    const int bits[3] = {8, 1, 32}, widths[3] = {6, 13, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log.pages[i].index, i);
        EXPECT_EQ(log.pages[i].bitCount, bits[i]);
        EXPECT_EQ(log.pages[i].width, widths[i]);
    }
}

TEST(TiffCodec, DamagedFilesFailWithoutHarm) {
    // Directory first, pixels last: a cut tail leaves the directory readable.
    const Bytes grey = ReadFixture("tiff_grey8.tif");
    const Bytes cutPixels(grey.begin(), grey.end() - 5);
    EXPECT_FALSE(LoadTiff(cutPixels));
    EXPECT_EQ(DecodePages(cutPixels).result, velorin::kImageFileTiffPageFailed);

    // Sizes far beyond the data: strip path, and the RGBA path whose raster
    // alone would take gigabytes.
    Bytes wide = grey;
    // Tag 256 is the width and 257 the height. The pixel data stays the same size, so the loader
    // must notice the shortage instead of reading on.
    SetTag(wide, 256, 100000);
    EXPECT_FALSE(LoadTiff(wide));
    Bytes giant = ReadFixture("tiff_rgb8.tif");
    // 30000 * 30000 pixels at 4 bytes each is 3.6 GB.
    SetTag(giant, 256, 30000);
    SetTag(giant, 257, 30000);
    EXPECT_FALSE(LoadTiff(giant));

    // The "MM" mark is right, but the bytes after it do not hold the TIFF version number 42, so
    // opening has to fail.
    Bytes notTiff(64, 0x33);
    notTiff[0] = notTiff[1] = 'M';
    EXPECT_EQ(DecodePages(notTiff).result, velorin::kImageFileTiffPageFailed);

    // Every cut of a three-page file: never all three pages.
    const Bytes multi = ReadFixture("tiff_multipage.tif");
    // `keep` stays below the full size, so the last page or its directory always lacks something.
    // Pages before the cut may still decode; an error code is demanded only when none did.
    for (size_t keep = 2; keep < multi.size(); keep += 3) {
        const PageLog log = DecodePages(Bytes(multi.begin(), multi.begin() + long(keep)));
        ASSERT_LT(log.pages.size(), 3u) << keep;
        if (log.pages.empty()) {
            ASSERT_NE(log.result, 0) << keep;
        }
    }
}

TEST(TiffCodec, LibraryMessagesGoToTheLogNotToStderr) {
    const Bytes grey = ReadFixture("tiff_grey8.tif");
    // Starts as true so that the final check can pass only if the load really returned an empty
    // reference.
    bool loaded = true;
    std::string err, log;
    {
        codectest::ScopedLogLines lines("tiff-log");
        // The capture has to be ended by `GetCapturedStderr` before the checks, and the log text
        // must be taken while `lines` still exists. Hence the results are copied out and examined
        // after the block.
        testing::internal::CaptureStderr();
        loaded = bool(LoadTiff(Bytes(grey.begin(), grey.end() - 5)));
        err = testing::internal::GetCapturedStderr();
        log = lines.Text();
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(err, "");
    EXPECT_NE(log.find("libtiff"), std::string::npos) << log;
}

}  // namespace
