/*
 * Pins down the memory layout and the edge behaviour of `VLImage`: row pitch, palette, colour
 * masks, transparency, colour profile, conversions and row flips. Images come from
 * `VLImage::Allocate`, mostly through `Make`, and are kept alive by an `ImageHolder` while the
 * static accessors work on its raw pointer. Tests write bytes straight into scan lines or the
 * palette and then compare what the accessors or converters answer. Each test allocates its own
 * images, but within a test the steps build on each other, so their order matters.
 */
#include "imaging/VLImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace velorin;

namespace {

// Owns one reference for the length of a test, so the pointer from `get()` is valid only while the
// holder is. A refused allocation is held as null.
struct ImageHolder {
    VLRef<VLImage> ref;
    explicit ImageHolder(const VLRef<VLImage>& image) : ref(image) {}
    VLImage* get() const { return ref.Get(); }
};

// Passes 8-bit red, green and blue masks for every depth. Callers give a depth of 0 for image
// types that fix their own.
VLRef<VLImage> Make(int w, int h, int bpp, int type = kImageTypeBitmap) {
    return VLImage::Allocate(w, h, bpp, type, 0xFF0000, 0xFF00, 0xFF);
}

// Fields are in the order blue, green, red, reserved. Only the first entries are replaced and the
// rest of the palette stays, so the list must not be longer than the palette.
void SetPalette(VLImage* image, std::initializer_list<VLRgbQuad> entries) {
    int i = 0;
    for (const VLRgbQuad& q : entries) VLImage::GetPalette(image)[i++] = q;
}

}  // namespace

TEST(VLImageAllocate, SizesDepthsAndRefusals) {
    struct Case {
        int w, h, bpp, type;
        bool ok;
        int expectW, expectH, expectBpp, expectPitch;
    };
    // The pitch is the row's bits rounded up to whole bytes and then to a multiple of four: 33
    // pixels at 1 bit take 5 bytes and give 8, and 5 at 24 bits take 15 and give 16. A negative
    // width is taken as its absolute value, which is why INT32_MIN, having none in 32 bits, is
    // refused. Types other than 1 ignore the requested depth, so 99 with type 9 becomes 48.
    const Case cases[] = {
        {-5, 3, 24, 1, true, 5, 3, 24, 16},
        {33, 2, 1, 1, true, 33, 2, 1, 8},
        {5, 3, 4, 1, true, 5, 3, 4, 4},
        {7, 1, 2, 1, true, 7, 1, 8, 8},   // unsupported request becomes 8
        {7, 1, 12, 1, true, 7, 1, 8, 8},
        {3, 2, 99, 9, true, 3, 2, 48, 20},
        {3, 2, 0, 12, true, 3, 2, 128, 48},
        {0, 3, 8, 1, false, 0, 0, 0, 0},
        {3, 0, 8, 1, false, 0, 0, 0, 0},
        {3, 3, 8, 13, false, 0, 0, 0, 0},
        {3, 3, 8, 0, false, 0, 0, 0, 0},
        {INT32_MIN, 3, 8, 1, false, 0, 0, 0, 0},
        {70000, 70000, 32, 1, false, 0, 0, 0, 0},    // pixel block beyond 32 bits
        {INT32_MAX, 1, 128, 12, false, 0, 0, 0, 0},  // pitch beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bpp " << c.bpp << " type " << c.type);
        ImageHolder img(VLImage::Allocate(c.w, c.h, c.bpp, c.type, 0, 0, 0));
        ASSERT_EQ(img.get() != nullptr, c.ok);
        // A refused case has no image, so the size checks are left out.
        if (!c.ok) continue;
        EXPECT_EQ(VLImage::GetWidth(img.get()), c.expectW);
        EXPECT_EQ(VLImage::GetHeight(img.get()), c.expectH);
        EXPECT_EQ(VLImage::GetBitsPerPixel(img.get()), c.expectBpp);
        EXPECT_EQ(VLImage::GetPitch(img.get()), c.expectPitch);
        // Pixel data starts on a 16-byte boundary, a promise about the start of the block and not
        // about every row, since the pitch may be 4 or 8.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(VLImage::GetBits(img.get())) % 16, 0u);
        // The last row is writable to its end (ASan checks the block size).
        std::memset(VLImage::GetScanLine(img.get(), c.expectH - 1), 0xAB, c.expectPitch);
    }
}

TEST(VLImageAllocate, HeaderPaletteAndMasks) {
    ImageHolder grey(Make(4, 2, 8));
    const VLBitmapInfoHeader* info = VLImage::GetInfoHeader(grey.get());
    EXPECT_EQ(info->biSize, 40u);
    EXPECT_EQ(info->biPlanes, 1);
    EXPECT_EQ(info->biClrUsed, 256u);
    // 2835 dots per metre is the default, about 72 per inch (72 / 0.0254 = 2834.6).
    EXPECT_EQ(info->biXPelsPerMeter, 2835);
    // A new 8-bit image starts with a grey ramp in which entry i holds i in all three channels.
    for (int i : {0, 77, 255}) {
        const VLRgbQuad& q = VLImage::GetPalette(grey.get())[i];
        EXPECT_EQ(q.blue, i);
        EXPECT_EQ(q.green, i);
        EXPECT_EQ(q.red, i);
    }
    EXPECT_EQ(VLImage::GetColorClass(grey.get()), MinIsBlack);

    ImageHolder w16(VLImage::Allocate(3, 3, 16, kImageTypeBitmap, 0x7C00, 0x3E0, 0x1F));
    // Compression 3 is BI_BITFIELDS: the masks are stored along with the header and are the ones
    // passed to `Allocate`, here five bits per channel.
    EXPECT_EQ(VLImage::GetInfoHeader(w16.get())->biCompression, 3u);
    EXPECT_EQ(VLImage::GetMaskRed(w16.get()), 0x7C00u);
    EXPECT_EQ(VLImage::GetMaskGreen(w16.get()), 0x3E0u);
    EXPECT_EQ(VLImage::GetMaskBlue(w16.get()), 0x1Fu);

    ImageHolder rgb(Make(3, 3, 24));
    // A 24-bit image stores no mask block, yet the single-mask getters still answer its fixed byte
    // layout.
    EXPECT_EQ(VLImage::GetColorMasks(rgb.get()), nullptr);
    EXPECT_EQ(VLImage::GetMaskRed(rgb.get()), 0xFF0000u);
    ImageHolder grey16(Make(3, 3, 16, kImageTypeUInt16));
    // The image type counts, not the depth: 16-bit grey has no channels, so the masks given by
    // `Make` are not reported.
    EXPECT_EQ(VLImage::GetMaskRed(grey16.get()), 0u);

    // Null images answer the documented defaults.
    EXPECT_EQ(VLImage::GetWidth(nullptr), 0);
    // -1 marks a missing image and stays distinct from any orientation an image can carry.
    EXPECT_EQ(VLImage::GetOrientation(nullptr), -1);
    EXPECT_EQ(VLImage::GetColorClass(nullptr), MinIsBlack);
    EXPECT_EQ(VLImage::GetBits(nullptr), nullptr);
}

TEST(VLImageColorClass, PalettesAndAlpha) {
    ImageHolder bw(Make(3, 1, 1));
    // The reserved byte of 9 must not influence the result; only the colours count.
    SetPalette(bw.get(), {{0, 0, 0, 0}, {255, 255, 255, 9}});
    EXPECT_EQ(VLImage::GetColorClass(bw.get()), MinIsBlack);
    SetPalette(bw.get(), {{255, 255, 255, 0}, {0, 0, 0, 0}});
    EXPECT_EQ(VLImage::GetColorClass(bw.get()), MinIsWhite);
    // A single coloured entry is enough to leave the two grey classes.
    SetPalette(bw.get(), {{0, 0, 255, 0}, {0, 0, 0, 0}});
    EXPECT_EQ(VLImage::GetColorClass(bw.get()), Palette);

    ImageHolder g8(Make(3, 1, 8));
    VLRgbQuad* pal = VLImage::GetPalette(g8.get());
    for (int i = 0; i < 256; ++i) pal[i] = VLRgbQuad{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
    EXPECT_EQ(VLImage::GetColorClass(g8.get()), MinIsWhite);
    // Entry 10 was 245 in all channels. One differing channel breaks the descending ramp, so all
    // entries have to be examined, not just the ends.
    pal[10].red = 1;
    EXPECT_EQ(VLImage::GetColorClass(g8.get()), Palette);
    // A colour-table count beyond 2^bpp is capped instead of read past the table.
    for (int i = 0; i < 256; ++i) pal[i] = VLRgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    VLImage::GetInfoHeader(g8.get())->biClrUsed = 0x7FFFFFFF;
    EXPECT_EQ(VLImage::GetColorClass(g8.get()), MinIsBlack);

    ImageHolder c32(Make(4, 3, 32));
    // 4 pixels of 4 bytes fill the 16-byte row. With every alpha at 255 the image counts as plain
    // RGB, so the class depends on pixel content.
    for (int y = 0; y < 3; ++y) std::memset(VLImage::GetScanLine(c32.get(), y), 255, 16);
    EXPECT_EQ(VLImage::GetColorClass(c32.get()), Rgb);
    EXPECT_EQ(VLImage::IsTransparent(c32.get()), 0);
    // Index 15 is the alpha of the fourth pixel. Placed at the very end, it is found only if the
    // search covers all rows and columns.
    VLImage::GetScanLine(c32.get(), 2)[4 * 3 + 3] = 0;  // last pixel of the last scan line
    EXPECT_EQ(VLImage::GetColorClass(c32.get()), RgbAlpha);
    EXPECT_EQ(VLImage::IsTransparent(c32.get()), 1);
    // The CMYK flag takes precedence: the alpha of 0 written above is still there, but the fourth
    // byte now counts as a colour.
    VLImage::GetICCProfile(c32.get())->flags = 1;
    EXPECT_EQ(VLImage::GetColorClass(c32.get()), Cmyk);

    ImageHolder rgba16(Make(2, 2, 0, kImageTypeRgba16));
    // For this type the alpha class follows from the type; the test writes no samples.
    EXPECT_EQ(VLImage::GetColorClass(rgba16.get()), RgbAlpha);
    EXPECT_EQ(VLImage::IsTransparent(rgba16.get()), 1);
}

TEST(VLImageAttributes, TransparencyBackgroundAndProfile) {
    ImageHolder g8(Make(3, 1, 8));
    // Without a table the entries are set to 255, and the count is capped at 256, the size of an
    // 8-bit palette. The image still counts as transparent because a table is present.
    VLImage::SetTransparencyTable(g8.get(), nullptr, 300);
    EXPECT_EQ(VLImage::GetTransparencyCount(g8.get()), 256);
    EXPECT_EQ(VLImage::IsTransparent(g8.get()), 1);
    EXPECT_EQ(VLImage::GetTransparencyTable(g8.get())[255], 255);
    const uint8_t table[3] = {0, 1, 2};
    VLImage::SetTransparencyTable(g8.get(), table, 3);
    EXPECT_EQ(VLImage::GetTransparencyCount(g8.get()), 3);
    EXPECT_EQ(VLImage::GetTransparencyTable(g8.get())[1], 1);
    // A negative count acts as zero and also clears the transparent state.
    VLImage::SetTransparencyTable(g8.get(), table, -4);
    EXPECT_EQ(VLImage::GetTransparencyCount(g8.get()), 0);
    EXPECT_EQ(VLImage::IsTransparent(g8.get()), 0);

    ImageHolder rgb(Make(3, 1, 24));
    // Only palette images take a transparency table. At 24 bits both the table and the flag set
    // below are ignored.
    VLImage::SetTransparencyTable(rgb.get(), nullptr, 300);
    EXPECT_EQ(VLImage::GetTransparencyCount(rgb.get()), 0);
    VLImage::SetTransparent(rgb.get(), 1);
    EXPECT_EQ(VLImage::IsTransparent(rgb.get()), 0);

    VLRgbQuad out{1, 1, 1, 1};
    EXPECT_EQ(VLImage::GetBackgroundColor(rgb.get(), &out), 0);
    // The reserved value 7 must read back as 0, and passing null later removes the colour again.
    const VLRgbQuad bg{10, 20, 30, 7};
    VLImage::SetBackgroundColor(rgb.get(), &bg);
    EXPECT_EQ(VLImage::HasBackgroundColor(rgb.get()), 1);
    EXPECT_EQ(VLImage::GetBackgroundColor(rgb.get(), &out), 1);
    EXPECT_EQ(out.blue, 10);
    EXPECT_EQ(out.green, 20);
    EXPECT_EQ(out.red, 30);
    EXPECT_EQ(out.reserved, 0);
    VLImage::SetBackgroundColor(rgb.get(), nullptr);
    EXPECT_EQ(VLImage::HasBackgroundColor(rgb.get()), 0);

    // Replacing and dropping profiles must not leak (leak checker).
    const char profile[] = "icc-bytes";
    VLImage::CreateICCProfile(rgb.get(), profile, sizeof(profile));
    // Replaces the ten bytes stored before, terminator included, by a copy of the first four.
    VLICCProfile* icc = VLImage::CreateICCProfile(rgb.get(), profile, 4);
    EXPECT_EQ(icc->size, 4u);
    EXPECT_EQ(std::memcmp(icc->data, "icc-", 4), 0);
    VLImage::CreateICCProfile(rgb.get(), profile, 0);
    // The profile structure belongs to the image and stays in place, so `icc` can still be read
    // after its data has been dropped.
    EXPECT_EQ(icc->data, nullptr);
    VLImage::CreateICCProfile(rgb.get(), profile, 3);  // freed with the image
}

TEST(VLImageConversion, Reductions) {
    ImageHolder rgb16(Make(2, 1, 0, kImageTypeRgb16));
    uint8_t* row = VLImage::GetScanLine(rgb16.get(), 0);
    // 16-bit samples with the low byte first, in the order red, green, blue. Only the high bytes
    // survive: A0, B0, C0 become C0, B0, A0 in the blue-first result, with alpha 255 added.
    const uint8_t samples[12] = {0x01, 0xA0, 0x02, 0xB0, 0x03, 0xC0, 0x11, 0x10, 0x12, 0x20, 0x13, 0x30};
    std::memcpy(row, samples, sizeof(samples));
    ImageHolder c32(VLImage::ReduceRgb16ToBitmap32(rgb16.get()));
    ASSERT_TRUE(c32.get());
    const uint8_t* out = VLImage::GetScanLine(c32.get(), 0);
    const uint8_t expect[8] = {0xC0, 0xB0, 0xA0, 255, 0x30, 0x20, 0x10, 255};
    EXPECT_EQ(std::memcmp(out, expect, 8), 0);

    ImageHolder g16(Make(3, 1, 16, kImageTypeUInt16));
    // The words are 0x01FF, 0x8000 and 0xFE34. The low byte is cut off, not rounded, so 0x01FF
    // gives 0x01.
    const uint8_t words[6] = {0xFF, 0x01, 0x00, 0x80, 0x34, 0xFE};
    std::memcpy(VLImage::GetScanLine(g16.get(), 0), words, 6);
    ImageHolder g8(VLImage::ReduceGrey16ToBitmap8(g16.get()));
    ASSERT_TRUE(g8.get());
    EXPECT_EQ(VLImage::GetBitsPerPixel(g8.get()), 8);
    const uint8_t* g = VLImage::GetScanLine(g8.get(), 0);
    EXPECT_EQ(g[0], 0x01);
    EXPECT_EQ(g[1], 0x80);
    EXPECT_EQ(g[2], 0xFE);

    // Each converter accepts just its own source type and returns an empty reference otherwise.
    EXPECT_FALSE(VLImage::ReduceRgb16ToBitmap32(g16.get()));
    EXPECT_FALSE(VLImage::ReduceGrey16ToBitmap8(rgb16.get()));
}

TEST(VLImageConversion, PackedDib) {
    ImageHolder w16(VLImage::Allocate(3, 2, 16, kImageTypeBitmap, 0x7C00, 0x3E0, 0x1F));
    VLImage::GetScanLine(w16.get(), 1)[0] = 0x5A;
    int size = 0;
    std::unique_ptr<uint8_t[]> dib(VLImage::ToPackedDIB(w16.get(), &size));
    ASSERT_TRUE(dib);
    // 40 header bytes and 12 mask bytes make 52; a row of 3 pixels takes 6 bytes, padded to 8, and
    // there are two.
    EXPECT_EQ(size, 52 + 8 * 2);
    uint32_t masks[3];
    std::memcpy(masks, dib.get() + 40, 12);
    EXPECT_EQ(masks[0], 0x7C00u);
    EXPECT_EQ(masks[2], 0x1Fu);
    EXPECT_EQ(dib[52 + 8], 0x5A);  // second stored row

    ImageHolder g8(Make(5, 2, 8));
    dib.reset(VLImage::ToPackedDIB(g8.get(), &size));
    // 256 palette entries of 4 bytes follow the header, then two rows of 5 bytes padded to 8.
    EXPECT_EQ(size, 40 + 1024 + 16);
    EXPECT_EQ(dib[40 + 4 * 200], 200);

    ImageHolder rgb16(Make(1, 1, 0, kImageTypeRgb16));
    dib.reset(VLImage::ToPackedDIB(rgb16.get(), &size));
    ASSERT_TRUE(dib);
    // The 48-bit image is first reduced to 32 bits, so one pixel adds 4 bytes to the header; the
    // last of them, byte 43, is the opaque alpha.
    EXPECT_EQ(size, 44);
    VLBitmapInfoHeader info;
    std::memcpy(&info, dib.get(), 40);
    EXPECT_EQ(info.biBitCount, 32);
    EXPECT_EQ(dib[43], 255);
    EXPECT_EQ(rgb16.ref->GetRefCount(), 1);  // the caller's reference is untouched

    // Doubles have no reduction to a DIB, so the answer is null.
    ImageHolder f64(Make(2, 2, 0, kImageTypeDouble));
    EXPECT_EQ(VLImage::ToPackedDIB(f64.get(), &size), nullptr);
}

TEST(VLImageRows, FlipsKeepPaddingAndPixels) {
    // 1 bit, width 3: bits 1,0,0 become 0,0,1; the five padding bits stay.
    ImageHolder b1(Make(3, 1, 1));
    VLImage::GetScanLine(b1.get(), 0)[0] = 0x80 | 0x15;
    // Source and target are the same image, so the flip must not overwrite pixels it has yet to
    // read.
    FlipHorizontal(b1.get(), b1.get());
    EXPECT_EQ(VLImage::GetScanLine(b1.get(), 0)[0], 0x20 | 0x15);

    // 4 bits, width 5: nibbles 1 2 3 4 5 | pad F become 5 4 3 2 1 | F.
    ImageHolder b4(Make(5, 1, 4));
    uint8_t* r4 = VLImage::GetScanLine(b4.get(), 0);
    r4[0] = 0x12;
    r4[1] = 0x34;
    r4[2] = 0x5F;
    FlipHorizontal(b4.get(), b4.get());
    EXPECT_EQ(r4[0], 0x54);
    EXPECT_EQ(r4[1], 0x32);
    EXPECT_EQ(r4[2], 0x1F);

    ImageHolder c24(Make(3, 2, 24));
    uint8_t* r = VLImage::GetScanLine(c24.get(), 0);
    for (int i = 0; i < 9; ++i) r[i] = uint8_t(i + 1);
    FlipHorizontal(c24.get(), c24.get());
    // Pixels change places as groups of three bytes, so the channel order inside each stays.
    const uint8_t mirrored[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(r, mirrored, 9), 0);

    FlipVertical(c24.get(), c24.get());
    EXPECT_EQ(std::memcmp(VLImage::GetScanLine(c24.get(), 1), mirrored, 9), 0);
    // Row 1 was never written, so the zero that arrives here shows both that the rows were
    // exchanged and that new pixels start cleared.
    EXPECT_EQ(VLImage::GetScanLine(c24.get(), 0)[0], 0);

    uint8_t rgb[6];
    const uint8_t quads[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Drops every fourth byte without reordering the other three; the count is in pixels, not
    // bytes.
    ConvertRow32To24(rgb, quads, 2);
    const uint8_t expect[6] = {1, 2, 3, 5, 6, 7};
    EXPECT_EQ(std::memcmp(rgb, expect, 6), 0);
}
