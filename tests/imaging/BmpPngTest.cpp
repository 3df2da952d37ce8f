/*
 * Checks BMP and PNG loading and saving on small pictures whose pixels follow formulas, so
 * expected values are computed rather than stored. Fixture bytes reach the codecs either through
 * an open file, with the format detected from it, or through a memory buffer, which is how patched
 * and truncated copies are fed in. Each save test writes a file, inspects its raw header bytes,
 * loads it again and compares the two images. The formulas count y from the top while scan lines
 * are stored from the bottom, so the pixel helpers flip y before reading.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/BmpCodec.h"
#include "imaging/ImageFile.h"
#include "imaging/PngCodec.h"

using namespace velorin;

namespace {

// The fixtures are 5 x 3 pictures whose pixels follow these formulas
// (scripts/make-image-fixtures.py writes them).
constexpr int W = 5, H = 3;
struct Rgb {
    int r, g, b;
};
// Red depends only on x, green only on y and blue on both, so swapped channels and mirrored or
// flipped pictures all give mismatches. The last pixel (4,2) is (41, 42, 56).
Rgb RgbAt(int x, int y) { return {10 * x + 1, 20 * y + 2, 50 + x + y}; }
// The fifteen values are all different and run from 0 to 4 * 17 + 2 * 60 = 188, so they fit a byte
// and a misplaced pixel cannot go unnoticed.
int GreyAt(int x, int y) { return 17 * x + 60 * y; }
int Index8At(int x, int y) { return (x + 2 * y) % 7; }
// The mask wraps each channel into a byte, negative values included: entry 200 has 6000 & 255 =
// 112 for red, (255 - 6000) & 255 = 143 for green and 2000 & 255 = 208 for blue.
Rgb Palette8(int i) { return {(i * 30) & 255, (255 - i * 30) & 255, (i * 10) & 255}; }
int Index4At(int x, int y) { return (x + 3 * y) % 16; }
int BitAt(int x, int y) { return (x + y) % 2; }
// A single pixel is not opaque, which is the least that should make an image count as transparent.
int AlphaAt(int x, int y) { return (x == 1 && y == 2) ? 7 : 255; }
// The high and low byte of a sample always differ within the fixture, so a byte-order mistake
// shows. Pixel (1,0), channel 0, is (40 << 8) | 2 = 0x2802. The channel number enters both bytes,
// which tells channels apart as well.
int Word16At(int x, int y, int c = 0) { return ((40 * x + 10 * y + c) << 8) | (x + 16 * y + 3 * c + 1); }

std::string DataPath(const std::string& name) { return std::string(KORVATH_TEST_DATA) + "/images/" + name; }

// The result of mkdir is ignored because the directory already exists on every call after the
// first. It creates one level only, so the parent must be there.
std::string TempPath(const std::string& name) {
    mkdir(KORVATH_TEST_TMP, 0777);
    return std::string(KORVATH_TEST_TMP) + "/bmppng_" + name;
}

// A file that cannot be opened gives an empty vector, not an error, so callers that depend on the
// content have to check it themselves.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes through a memory stream over an exact-size heap copy, so ASan sees
// every read past the data.
VLRef<VLImage> Decode(int format, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    // The buffer is declared before the node, so on return the node reference is dropped first and
    // the bytes behind its stream are freed last. Empty input never reaches the decoder and yields
    // an empty reference.
    VLRef<VLImageNode> node = CreateImageNode(format);
    if (bytes.empty() || !AttachImageStream(node.Get(), exact.get(), static_cast<uint32_t>(bytes.size())))
        return VLRef<VLImage>();
    return node->Load();
}

// Returns an empty reference when the file cannot be opened, gets no node for its format, or fails
// to attach or load. The FILE stays this function's to close, and that must wait until Load has
// finished reading from it.
VLRef<VLImage> LoadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return VLRef<VLImage>();
    VLRef<VLImageNode> node = CreateImageNode(DetectFileFormat(f));
    VLRef<VLImage> image;
    if (node && AttachImageStream(node.Get(), f, 0)) image = node->Load();
    std::fclose(f);
    return image;
}

const uint8_t* Pixel(VLImage* image, int x, int y, int bytesPerPixel) {
    return VLImage::GetScanLine(image, VLImage::GetHeight(image) - 1 - y) + x * bytesPerPixel;
}

// Two pixels share a byte, the left one in the high half: x = 2 is the high nibble of byte 1 and x
// = 3 its low nibble. The flip uses H, so this works for fixture-sized images only.
int Nibble(VLImage* image, int x, int y) {
    const uint8_t b = VLImage::GetScanLine(image, H - 1 - y)[x / 2];
    return (x & 1) ? (b & 15) : (b >> 4);
}

// The leftmost pixel is the top bit. Only the first byte of the row is read, so x must stay below
// 8, which the width of 5 guarantees.
int Bit(VLImage* image, int x, int y) { return (VLImage::GetScanLine(image, H - 1 - y)[0] >> (7 - x)) & 1; }

int Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void ExpectPaletteEntry(VLImage* image, int i, Rgb c) {
    const VLRgbQuad& q = VLImage::GetPalette(image)[i];
    EXPECT_EQ(q.red, c.r) << "entry " << i;
    EXPECT_EQ(q.green, c.g) << "entry " << i;
    EXPECT_EQ(q.blue, c.b) << "entry " << i;
}

// Visits the 5 x 3 fixture positions whatever the size of the image under test. The trace adds the
// coordinates to any failure raised inside the callback.
void ForEachPixel(const std::function<void(int, int)>& f) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            f(x, y);
        }
}

// Pixels are stored blue, green, red. For 4-byte pixels the alpha byte is not looked at, so
// callers check it separately.
void CheckBgr(VLImage* image, int bytesPerPixel) {
    ForEachPixel([&](int x, int y) {
        const uint8_t* p = Pixel(image, x, y, bytesPerPixel);
        EXPECT_EQ(p[0], RgbAt(x, y).b);
        EXPECT_EQ(p[1], RgbAt(x, y).g);
        EXPECT_EQ(p[2], RgbAt(x, y).r);
    });
}

// Equal headers, palettes and rows.
void ExpectSameImage(VLImage* a, VLImage* b) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(VLImage::GetImageType(a), VLImage::GetImageType(b));
    EXPECT_EQ(VLImage::GetBitsPerPixel(a), VLImage::GetBitsPerPixel(b));
    EXPECT_EQ(VLImage::GetWidth(a), VLImage::GetWidth(b));
    // Unequal heights must stop the comparison, because the row loop below runs to the height of a
    // while also reading rows of b.
    ASSERT_EQ(VLImage::GetHeight(a), VLImage::GetHeight(b));
    const int entries = VLImage::PaletteEntriesFor(VLImage::GetBitsPerPixel(a));
    if (entries) {
        EXPECT_EQ(std::memcmp(VLImage::GetPalette(a), VLImage::GetPalette(b), 4 * entries), 0);
    }
    const int line = VLImage::GetLineBytes(a);
    for (int y = 0; y < VLImage::GetHeight(a); ++y)
        EXPECT_EQ(std::memcmp(VLImage::GetScanLine(a, y), VLImage::GetScanLine(b, y), line), 0) << "row " << y;
}

}  // namespace

// Each case pairs a fixture with the checks special to its depth; the loop at the end makes the
// header checks they share and then runs the case's own.
TEST(BmpCodec, LoadsEveryDepth) {
    struct Case {
        const char* file;
        int bpp;
        std::function<void(VLImage*)> check;
    };
    const std::vector<Case> cases = {
        {"bmp1.bmp", 1,
         [](VLImage* img) {
             EXPECT_EQ(VLImage::GetColorClass(img), MinIsBlack);
             ForEachPixel([&](int x, int y) { EXPECT_EQ(Bit(img, x, y), BitAt(x, y)); });
         }},
        {"bmp4.bmp", 4,
         [](VLImage* img) {
             ExpectPaletteEntry(img, 9, {144, 72, 111});
             ForEachPixel([&](int x, int y) { EXPECT_EQ(Nibble(img, x, y), Index4At(x, y)); });
         }},
        {"bmp8.bmp", 8,
         [](VLImage* img) {
             ExpectPaletteEntry(img, 200, Palette8(200));
             ForEachPixel([&](int x, int y) { EXPECT_EQ(*Pixel(img, x, y, 1), Index8At(x, y)); });
         }},
        {"bmp8-clr16.bmp", 8,
         [](VLImage* img) {
             // Entries 15 and 16 lie on either side of the file's last colour. Palette8(15) is
             // (194, 61, 150), so neither entry could be mistaken for the other's rule.
             ExpectPaletteEntry(img, 15, Palette8(15));
             ExpectPaletteEntry(img, 16, {16, 16, 16});  // beyond the file's colours: the grey ramp
             ExpectPaletteEntry(img, 255, {255, 255, 255});
         }},
        {"bmp16-555.bmp", 16,
         [](VLImage* img) {
             EXPECT_EQ(VLImage::GetMaskRed(img), 0x7C00u);
             EXPECT_EQ(VLImage::GetMaskBlue(img), 0x1Fu);
             // Pixel (1,1) is (3 << 10) | (5 << 5) | 2 = 3234. The largest channel values, 12, 10
             // and 6, fit in five bits, so no field spills into its neighbour.
             ForEachPixel([&](int x, int y) {
                 EXPECT_EQ(Le16(Pixel(img, x, y, 2)), ((3 * x) << 10) | ((5 * y) << 5) | (x + y));
             });
         }},
        {"bmp16-565.bmp", 16,
         [](VLImage* img) {
             EXPECT_EQ(VLImage::GetMaskRed(img), 0xF800u);
             EXPECT_EQ(VLImage::GetMaskGreen(img), 0x7E0u);
             // Green has six bits here, so red moves up to bit 11: pixel (1,1) is (3 << 11) | (7
             // << 5) | 2 = 6370.
             ForEachPixel([&](int x, int y) {
                 EXPECT_EQ(Le16(Pixel(img, x, y, 2)), ((3 * x) << 11) | ((7 * y) << 5) | (x + y));
             });
         }},
        {"bmp24.bmp", 24, [](VLImage* img) { CheckBgr(img, 3); }},
        {"bmp24-topdown.bmp", 24,
         [](VLImage* img) {
             // A top-down BMP marks its row order with a negative height. The loaded image must
             // report a positive one and hold its rows bottom-up like the others, which the same
             // pixel check confirms.
             EXPECT_EQ(VLImage::GetHeight(img), H);
             CheckBgr(img, 3);
         }},
        {"bmp32-v5.bmp", 32,
         [](VLImage* img) {
             CheckBgr(img, 4);
             ForEachPixel([&](int x, int y) { EXPECT_EQ(Pixel(img, x, y, 4)[3], AlphaAt(x, y)); });
             EXPECT_EQ(VLImage::IsTransparent(img), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VLRef<VLImage> img = LoadFile(DataPath(c.file));
        ASSERT_TRUE(img);
        EXPECT_EQ(VLImage::GetImageType(img.Get()), kImageTypeBitmap);
        EXPECT_EQ(VLImage::GetBitsPerPixel(img.Get()), c.bpp);
        EXPECT_EQ(VLImage::GetWidth(img.Get()), W);
        // The two resolutions differ, so exchanged axes would be caught.
        EXPECT_EQ(VLImage::GetDotsPerMeterX(img.Get()), 3780);
        EXPECT_EQ(VLImage::GetDotsPerMeterY(img.Get()), 2835);
        c.check(img.Get());
    }
}

TEST(BmpCodec, RefusesBrokenAndHostileFiles) {
    const std::vector<uint8_t> good = ReadAll(DataPath("bmp24.bmp"));
    // 54 header bytes plus 3 rows of 16, each being 15 pixel bytes padded to a multiple of four.
    // The patch offsets below rely on this header layout.
    ASSERT_EQ(good.size(), 102u);
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
        int width;  // bytes written
    } patches[] = {
        {"OS/2 header size 12", 14, 12, 4},
        {"header size 64", 14, 64, 4},
        {"2 bits per pixel", 28, 2, 2},
        {"48 bits per pixel", 28, 48, 2},
        {"negative width", 18, uint32_t(-5), 4},
        {"height INT_MIN", 22, 0x80000000u, 4},
        {"width claims far more rows than the file holds", 18, 20000, 4},
        {"height claims far more rows than the file holds", 22, 0x00FFFFFF, 4},
        {"pixel offset past the end", 10, 0xFFFFFFF0u, 4},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> bytes = good;
        // Writes the value low byte first, as BMP fields are stored: a width of -5 becomes FB FF
        // FF FF. Every patch starts from a fresh copy, so exactly one field is wrong at a time.
        for (int i = 0; i < p.width; ++i) bytes[p.offset + i] = uint8_t(p.value >> (8 * i));
        EXPECT_FALSE(Decode(IFF_BMP, bytes));
    }
    EXPECT_FALSE(LoadFile(DataPath("bmp8-rle.bmp")));
    // Missing rows are an error, not blank rows.
    EXPECT_FALSE(LoadFile(DataPath("bmp24-truncated.bmp")));

    // Loading by path reports the same failure through a null result and an error code. The code
    // starts at 0, so the expected value can only come from the call.
    int size = 0, error = 0;
    EXPECT_EQ(LoadImageFileAsDIB(DataPath("bmp24-truncated.bmp").c_str(), &size, &error), nullptr);
    EXPECT_EQ(error, -10012);
}

TEST(BmpCodec, EveryTruncationFails) {
    for (const char* name : {"bmp1.bmp", "bmp4.bmp", "bmp8-clr16.bmp", "bmp16-565.bmp", "bmp24-topdown.bmp",
                             "bmp32-v5.bmp"}) {
        const std::vector<uint8_t> bytes = ReadAll(DataPath(name));
        ASSERT_FALSE(bytes.empty()) << name;
        // The whole file has to decode first; otherwise the loop below would pass for a fixture
        // that never loads at all. The loop then tries every shorter length, down from one missing
        // byte to an empty file.
        ASSERT_TRUE(Decode(IFF_BMP, bytes)) << name;
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(Decode(IFF_BMP, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n))) << name << " " << n;
    }
}

TEST(BmpCodec, SavesHeadersAndRoundTrips) {
    for (const char* name : {"bmp1.bmp", "bmp4.bmp", "bmp8.bmp", "bmp16-555.bmp", "bmp16-565.bmp", "bmp24.bmp",
                             "bmp24-topdown.bmp", "bmp32-v5.bmp"}) {
        SCOPED_TRACE(name);
        VLRef<VLImage> img = LoadFile(DataPath(name));
        ASSERT_TRUE(img);
        const std::string out = TempPath(std::string("rt_") + name);
        ASSERT_EQ(SaveImageToPath(img.Get(), out.c_str()), 1);
        const std::vector<uint8_t> bytes = ReadAll(out);
        const int bpp = VLImage::GetBitsPerPixel(img.Get());
        // The 14-byte file header and 40-byte info header make 54. Palette entries take 4 bytes
        // each, so 256 of them put the pixels at 1078, and 16-bit files add three 4-byte channel
        // masks.
        const uint32_t offset = 54 + 4 * VLImage::PaletteEntriesFor(bpp) + (bpp == 16 ? 12 : 0);
        EXPECT_EQ(Le32(&bytes[10]), offset);
        EXPECT_EQ(Le32(&bytes[2]), bytes.size());
        // The file ends right after the last padded row, with nothing trailing.
        EXPECT_EQ(bytes.size(), offset + size_t(VLImage::GetPitch(img.Get())) * H);
        // This is the compression field: 3 announces explicit channel masks and 0 plain pixels.
        // The masks follow the header directly, red first, at byte 54.
        EXPECT_EQ(Le32(&bytes[30]), bpp == 16 ? 3u : 0u);
        if (bpp == 16) {
            EXPECT_EQ(Le32(&bytes[54]), VLImage::GetMaskRed(img.Get()));
        }
        // The reloaded image is a temporary that lives until the end of this statement, so the raw
        // pointer stays valid throughout the comparison.
        ExpectSameImage(img.Get(), LoadFile(out).Get());
    }

    // Memory streams are read only.
    VLRef<VLImage> img = LoadFile(DataPath("bmp8.bmp"));
    uint8_t sink[4] = {};
    VL_BMPNode node;
    node.SetStream(new VLImage_MemIO(sink, sizeof(sink)));
    EXPECT_EQ(node.Save(img.Get()), 0);
}

// Several layouts are widened on loading, so the expected depth is that of the image, not of the
// file: 2-bit grey and 4-bit palette become 8-bit, and grey with alpha becomes 32-bit.
TEST(PngCodec, LoadsEveryLayout) {
    struct Case {
        const char* file;
        int type, bpp;
        std::function<void(VLImage*)> check;
    };
    const std::vector<Case> cases = {
        {"grey1.png", 1, 1,
         [](VLImage* img) {
             EXPECT_EQ(VLImage::GetColorClass(img), MinIsBlack);
             ForEachPixel([&](int x, int y) { EXPECT_EQ(Bit(img, x, y), BitAt(x, y)); });
         }},
        {"grey2.png", 1, 8,
         [](VLImage* img) {
             ExpectPaletteEntry(img, 100, {100, 100, 100});
             // Two-bit grey levels 0 to 3 are stretched to the full byte range by a factor of 85,
             // giving 0, 85, 170 and 255.
             ForEachPixel([&](int x, int y) { EXPECT_EQ(*Pixel(img, x, y, 1), (x + y) % 4 * 85); });
         }},
        {"grey8.png", 1, 8,
         [](VLImage* img) {
             EXPECT_EQ(VLImage::GetDotsPerMeterX(img), 3780);
             EXPECT_EQ(VLImage::GetDotsPerMeterY(img), 3000);
             EXPECT_EQ(VLImage::IsTransparent(img), 0);
             ForEachPixel([&](int x, int y) { EXPECT_EQ(*Pixel(img, x, y, 1), GreyAt(x, y)); });
         }},
        {"grey8-trns.png", 1, 8,
         [](VLImage* img) {
             // A single transparent grey level is expanded to a full table with 0 at that level.
             // By the grey formula no pixel has the value 7, so the image counts as transparent
             // through its table, not its pixels.
             EXPECT_EQ(VLImage::GetTransparencyCount(img), 256);
             EXPECT_EQ(VLImage::IsTransparent(img), 1);
             const uint8_t* t = VLImage::GetTransparencyTable(img);
             for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i == 7 ? 0 : 255) << i;
         }},
        {"grey16.png", kImageTypeUInt16, 16,
         [](VLImage* img) { ForEachPixel([&](int x, int y) { EXPECT_EQ(Le16(Pixel(img, x, y, 2)), Word16At(x, y)); }); }},
        {"grey16-trns.png", kImageTypeRgba16, 64,
         [](VLImage* img) {
             // The transparent grey level turns into an alpha channel of 0 or 0xFFFF, and the grey
             // value is repeated in the colour channels. Only pixel (0,0) matches that level,
             // since every sample in the fixture is different.
             ForEachPixel([&](int x, int y) {
                 const uint8_t* p = Pixel(img, x, y, 8);
                 EXPECT_EQ(Le16(p), Word16At(x, y));
                 EXPECT_EQ(Le16(p + 4), Word16At(x, y));
                 EXPECT_EQ(Le16(p + 6), (x == 0 && y == 0) ? 0 : 0xFFFF);
             });
         }},
        {"palette8-bkgd.png", 1, 8,
         [](VLImage* img) {
             EXPECT_EQ(VLImage::GetColorClass(img), Palette);
             ExpectPaletteEntry(img, 6, Palette8(6));
             ForEachPixel([&](int x, int y) { EXPECT_EQ(*Pixel(img, x, y, 1), Index8At(x, y)); });
             // bKGD names palette entry 3: the colour of that entry, not the index.
             VLRgbQuad bg;
             ASSERT_EQ(VLImage::GetBackgroundColor(img, &bg), 1);
             // Entry 3 is (90, 165, 30).
             EXPECT_EQ(bg.red, Palette8(3).r);
             EXPECT_EQ(bg.green, Palette8(3).g);
             EXPECT_EQ(bg.blue, Palette8(3).b);
         }},
        {"palette4-trns.png", 1, 8,
         [](VLImage* img) {
             ExpectPaletteEntry(img, 9, {144, 72, 111});
             ForEachPixel([&](int x, int y) { EXPECT_EQ(*Pixel(img, x, y, 1), Index4At(x, y)); });
             // Unlike the grey case, a palette's transparency table keeps the length it has in the
             // file instead of growing to 256.
             ASSERT_EQ(VLImage::GetTransparencyCount(img), 3);
             EXPECT_EQ(VLImage::GetTransparencyTable(img)[1], 100);
             EXPECT_EQ(VLImage::IsTransparent(img), 1);
         }},
        {"rgb8.png", 1, 24, [](VLImage* img) { CheckBgr(img, 3); }},
        {"rgb8-trns.png", 1, 32,
         [](VLImage* img) {
             CheckBgr(img, 4);
             // The transparent colour is that of pixel (1,2), which no other pixel shares, so
             // exactly one alpha value becomes 0.
             ForEachPixel([&](int x, int y) { EXPECT_EQ(Pixel(img, x, y, 4)[3], (x == 1 && y == 2) ? 0 : 255); });
             EXPECT_EQ(VLImage::IsTransparent(img), 1);
         }},
        {"rgba8.png", 1, 32,
         [](VLImage* img) {
             CheckBgr(img, 4);
             ForEachPixel([&](int x, int y) { EXPECT_EQ(Pixel(img, x, y, 4)[3], AlphaAt(x, y)); });
         }},
        {"greyalpha8.png", 1, 32,
         [](VLImage* img) {
             ForEachPixel([&](int x, int y) {
                 const uint8_t* p = Pixel(img, x, y, 4);
                 EXPECT_EQ(p[0], GreyAt(x, y));
                 EXPECT_EQ(p[2], GreyAt(x, y));
                 EXPECT_EQ(p[3], AlphaAt(x, y));
             });
         }},
        {"rgb16.png", kImageTypeRgb16, 48,
         [](VLImage* img) {
             // PNG stores 16-bit samples high byte first, while the loaded rows are read low byte
             // first, so the loader has to swap them. Channel c sits 2 * c bytes into the pixel.
             ForEachPixel([&](int x, int y) {
                 for (int c = 0; c < 3; ++c) EXPECT_EQ(Le16(Pixel(img, x, y, 6) + 2 * c), Word16At(x, y, c));
             });
         }},
        {"rgba16.png", kImageTypeRgba16, 64,
         [](VLImage* img) {
             ForEachPixel([&](int x, int y) {
                 for (int c = 0; c < 4; ++c) EXPECT_EQ(Le16(Pixel(img, x, y, 8) + 2 * c), Word16At(x, y, c));
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VLRef<VLImage> img = LoadFile(DataPath(c.file));
        ASSERT_TRUE(img);
        EXPECT_EQ(VLImage::GetImageType(img.Get()), c.type);
        EXPECT_EQ(VLImage::GetBitsPerPixel(img.Get()), c.bpp);
        EXPECT_EQ(VLImage::GetWidth(img.Get()), W);
        EXPECT_EQ(VLImage::GetHeight(img.Get()), H);
        c.check(img.Get());
    }
}

TEST(PngCodec, RefusesBrokenAndHostileFiles) {
    EXPECT_FALSE(Decode(IFF_PNG, ReadAll(DataPath("bmp24.bmp"))));
    // 60000 x 60000 RGBA over a few bytes of data: refused before any pixel memory.
    EXPECT_FALSE(LoadFile(DataPath("huge-header.png")));

    for (const char* name : {"grey1.png", "palette4-trns.png", "rgb8-trns.png", "rgba16.png", "grey16-trns.png"}) {
        const std::vector<uint8_t> bytes = ReadAll(DataPath(name));
        ASSERT_TRUE(Decode(IFF_PNG, bytes)) << name;
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(Decode(IFF_PNG, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n))) << name << " " << n;
        // Flipped bytes anywhere give an image or nothing, never a fault.
        for (size_t i = 8; i < bytes.size(); ++i) {
            std::vector<uint8_t> corrupt = bytes;
            corrupt[i] ^= 0xA5;
            Decode(IFF_PNG, corrupt);
        }
    }
}

TEST(PngCodec, SaveChoosesLayoutAndRoundTrips) {
    for (const char* name : {"grey1.png", "grey8.png", "grey16.png", "palette8-bkgd.png", "palette4-trns.png",
                             "rgb8.png", "rgba8.png", "rgb16.png", "rgba16.png"}) {
        SCOPED_TRACE(name);
        VLRef<VLImage> img = LoadFile(DataPath(name));
        ASSERT_TRUE(img);
        const std::string out = TempPath(std::string("rt_") + name);
        ASSERT_EQ(SaveImageToPath(img.Get(), out.c_str()), 1);
        VLRef<VLImage> back = LoadFile(out);
        ExpectSameImage(img.Get(), back.Get());
        EXPECT_EQ(VLImage::GetTransparencyCount(back.Get()), VLImage::GetTransparencyCount(img.Get()));
        EXPECT_EQ(VLImage::GetDotsPerMeterX(back.Get()), VLImage::GetDotsPerMeterX(img.Get()));
        // Both start zeroed, so the comparison below has defined bytes to work on when neither
        // image has a background colour.
        VLRgbQuad a{}, b{};
        EXPECT_EQ(VLImage::GetBackgroundColor(back.Get(), &b), VLImage::GetBackgroundColor(img.Get(), &a));
        EXPECT_EQ(std::memcmp(&a, &b, 4), 0);
    }

    // 32-bit pixels: RGB while every alpha is 255, RGBA once one is not.
    VLRef<VLImage> c32(VLImage::Allocate(4, 2, 32, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF));
    // Four pixels of four bytes: this sets every colour and alpha byte of the row to 255.
    for (int y = 0; y < 2; ++y) std::memset(VLImage::GetScanLine(c32.Get(), y), 255, 16);
    const std::string path = TempPath("c32.png");
    ASSERT_EQ(SaveImageToPath(c32.Get(), path.c_str()), 1);
    std::vector<uint8_t> bytes = ReadAll(path);
    // The 8-byte signature, the chunk's length and type and the two 4-byte dimensions come before
    // it, which puts the depth at byte 24 and the colour type at byte 25.
    EXPECT_EQ(bytes[24], 8);  // IHDR bit depth
    EXPECT_EQ(bytes[25], 2);  // RGB
    // No resolution was set on this image, yet the file must carry 0x0B13 = 2835 for both axes,
    // with the final 1 meaning per metre.
    const uint8_t phys[] = {'p', 'H', 'Y', 's', 0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), phys, phys + sizeof(phys)), bytes.end());
    // Clears the alpha of one pixel, the first of the bottom row; that alone must switch the file
    // to RGBA.
    VLImage::GetScanLine(c32.Get(), 0)[3] = 0;
    ASSERT_EQ(SaveImageToPath(c32.Get(), path.c_str()), 1);
    EXPECT_EQ(ReadAll(path)[25], 6);  // RGBA

    // White-on-black palette: a 1-bit grey file with inverted bits, same picture.
    VLRef<VLImage> b1(VLImage::Allocate(3, 1, 1, kImageTypeBitmap, 0, 0, 0));
    VLImage::GetPalette(b1.Get())[0] = VLRgbQuad{255, 255, 255, 0};
    VLImage::GetPalette(b1.Get())[1] = VLRgbQuad{0, 0, 0, 0};
    VLImage::GetScanLine(b1.Get(), 0)[0] = 0x40;  // white, black, white
    const std::string bilevel = TempPath("white-black.png");
    ASSERT_EQ(SaveImageToPath(b1.Get(), bilevel.c_str()), 1);
    bytes = ReadAll(bilevel);
    EXPECT_EQ(bytes[24], 1);
    EXPECT_EQ(bytes[25], 0);
    VLRef<VLImage> b1back = LoadFile(bilevel);
    ASSERT_TRUE(b1back);
    EXPECT_EQ(VLImage::GetColorClass(b1back.Get()), MinIsBlack);
    // The loaded palette runs from black to white, so the bits come back inverted: 010 was saved
    // and 101 is read. The mask keeps the three pixels and ignores the unused bits of the byte.
    EXPECT_EQ(VLImage::GetScanLine(b1back.Get(), 0)[0] & 0xE0, 0xA0);  // white, black, white

    // Palette background: the chunk holds the index of the entry with that colour.
    VLRef<VLImage> pal = LoadFile(DataPath("palette8-bkgd.png"));
    const std::string palOut = TempPath("bkgd.png");
    ASSERT_EQ(SaveImageToPath(pal.Get(), palOut.c_str()), 1);
    bytes = ReadAll(palOut);
    const uint8_t bkgd[] = {'b', 'K', 'G', 'D'};
    auto it = std::search(bytes.begin(), bytes.end(), bkgd, bkgd + 4);
    ASSERT_NE(it, bytes.end());
    // A chunk is a 4-byte big-endian length, the 4-byte type and then the body, so the byte before
    // the type is the low byte of the length and the fourth after its start is the first body
    // byte.
    EXPECT_EQ(*(it - 1), 1);  // one-byte body
    EXPECT_EQ(*(it + 4), 3);

    // As with BMP, saving to a memory stream must fail with 0. The buffer is declared before the
    // node and so outlives it.
    uint8_t sink[4] = {};
    VL_PNGNode node;
    node.SetStream(new VLImage_MemIO(sink, sizeof(sink)));
    EXPECT_EQ(node.Save(c32.Get()), 0);
}
