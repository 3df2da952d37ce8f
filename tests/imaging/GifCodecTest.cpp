/*
 * Decodes small GIF fixtures, whole, cut short or edited byte by byte, and checks the picture or
 * the refusal. Pixels are compared as colours looked up through the palette, so the tests do not
 * depend on how indices are numbered. Some cases run from memory and from a file, and the failure
 * cases also check the result code of page decoding.
 */
#include "imaging/GifCodec.h"

#include <gtest/gtest.h>

#include "tests/imaging/CodecTestSupport.h"

using namespace codectest;
using velorin::VLImage;
using velorin::VLRef;
using velorin::VL_GIFNode;

namespace {

struct Rgb {
    int red, green, blue;
};

// Takes the pixel's first byte as a palette index, which holds for images of 8 bits per pixel.
Rgb ColourAt(const VLImage* image, int x, int y) {
    const velorin::VLRgbQuad& entry = VLImage::GetPalette(image)[PixelAt(image, x, y)[0]];
    return {entry.red, entry.green, entry.blue};
}

void ExpectColour(const VLImage* image, int x, int y, Rgb want) {
    const Rgb got = ColourAt(image, x, y);
    EXPECT_EQ(got.red, want.red) << x << "," << y;
    EXPECT_EQ(got.green, want.green) << x << "," << y;
    EXPECT_EQ(got.blue, want.blue) << x << "," << y;
}

TEST(GifCodec, AnimationGivesItsFirstFrameOnly) {
    const Bytes data = ReadFixture("gif_animated.gif");
    for (bool fromFile : {false, true}) {
        VLRef<VLImage> image = fromFile ? LoadFromFile<VL_GIFNode>(data) : LoadFromMemory<VL_GIFNode>(data);
        ASSERT_TRUE(image);
        ASSERT_EQ(VLImage::GetWidth(image.Get()), 5);
        ASSERT_EQ(VLImage::GetHeight(image.Get()), 6);
        ASSERT_EQ(VLImage::GetBitsPerPixel(image.Get()), 8);
        // Frame one is red over blue; frame two (all green) must not show.
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 3; ++y) ExpectColour(image.Get(), x, y, {255, 0, 0});
            for (int y = 3; y < 6; ++y) ExpectColour(image.Get(), x, y, {0, 0, 255});
        }
    }
}

TEST(GifCodec, InterlacedRowsLandInDisplayOrderAndUnusedEntriesKeepTheRamp) {
    VLRef<VLImage> image = LoadFromMemory<VL_GIFNode>(ReadFixture("gif_interlaced.gif"));
    ASSERT_TRUE(image);
    ASSERT_EQ(VLImage::GetHeight(image.Get()), 11);
    const Rgb bands[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Interlaced GIFs store rows 0 and 8 first, then 4, then 2, 6, 10, then the odd ones. Left in
    // stored order, row 1 would show the green of row 8 instead of black.
    const int bandOfRow[11] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 7; ++x) ExpectColour(image.Get(), x, y, bands[bandOfRow[y]]);
    // The global map has four entries; the rest of the palette is grey.
    const velorin::VLRgbQuad* palette = VLImage::GetPalette(image.Get());
    for (int i = 4; i < 256; ++i) {
        ASSERT_EQ(palette[i].red, i);
        ASSERT_EQ(palette[i].green, i);
        ASSERT_EQ(palette[i].blue, i);
    }
}

TEST(GifCodec, FileWithoutAnyColourMapYieldsNoImage) {
    Bytes data = ReadFixture("gif_interlaced.gif");
    ASSERT_TRUE(data[10] & 0x80);
    // Bit 7 of byte 10 says that a global table follows, and the low three bits give its size: a
    // value of 1 means 3 << 2 = 12 bytes, or four entries.
    const size_t tableBytes = 3u << ((data[10] & 7) + 1);
    data[10] &= 0x7F;  // drop the global colour table; the frame has none either
    // The table begins after the 6-byte signature and the 7-byte screen descriptor. Its bytes must
    // go along with the flag, or they would be read as blocks.
    data.erase(data.begin() + 13, data.begin() + 13 + long(tableBytes));
    EXPECT_FALSE(LoadFromMemory<VL_GIFNode>(data));
    EXPECT_EQ(DecodePages(data).result, velorin::kImageFileDecodeFailed);
}

TEST(GifCodec, TruncatedFilesYieldNoImage) {
    for (const char* name : {"gif_animated.gif", "gif_interlaced.gif"}) {
        const Bytes full = ReadFixture(name);
        // Signature only, inside the colour table, inside the first frame's pixels.
        for (size_t keep : {size_t(6), size_t(16), full.size() / 2 + 4}) {
            SCOPED_TRACE(testing::Message() << name << " cut to " << keep);
            const Bytes cut(full.begin(), full.begin() + long(keep));
            EXPECT_FALSE(LoadFromMemory<VL_GIFNode>(cut));
            EXPECT_FALSE(LoadFromFile<VL_GIFNode>(cut));
        }
    }
    const Bytes full = ReadFixture("gif_interlaced.gif");
    EXPECT_EQ(DecodePages(Bytes(full.begin(), full.begin() + 40)).result, velorin::kImageFileDecodeFailed);
}

TEST(GifCodec, AnimationMayEndRightAfterItsFirstFrame) {
    // Everything after the first frame's pixel data is cut away.
    const Bytes full = ReadFixture("gif_animated.gif");
    // Shows that the full file decodes, so a search that finds nothing points to the cutting.
    VLRef<VLImage> reference = LoadFromMemory<VL_GIFNode>(full);
    ASSERT_TRUE(reference);
    size_t end = 0;
    // Lengthens the prefix a byte at a time and stops at the first that decodes, so end is the
    // shortest length that works, or 0 if none does.
    for (size_t keep = 20; keep <= full.size() && !end; ++keep)
        if (LoadFromMemory<VL_GIFNode>(Bytes(full.begin(), full.begin() + long(keep)))) end = keep;
    ASSERT_GT(end, 0u);
    EXPECT_LT(end, full.size() - 20);  // well before the second frame ends
}

}  // namespace
