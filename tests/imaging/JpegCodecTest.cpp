/*
 * Runs the JPEG loader over fixtures and over damaged variants built in memory from them. Intact
 * files are checked for pixels, density and EXIF orientation; damaged ones must give no image at
 * all instead of a partly filled one. The byte-building helpers patch markers or cut the coded
 * data, and the result goes through the memory stream, the file stream or the page entry point.
 * ParseSegment takes a shorter route and calls the EXIF parser directly, without a real
 * decompressor. The last test also checks where libjpeg's messages end up.
 */
#include "imaging/JpegCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "tests/imaging/CodecTestSupport.h"

using namespace codectest;
using velorin::VLImage;
using velorin::VLRef;
using velorin::VL_JPEGNode;

namespace {

// Blue, green, red within the tolerance of a quality-95 JPEG.
void ExpectColour(const VLImage* image, int x, int y, int red, int green, int blue) {
    // Pixels are stored blue first, while the parameters come in red, green, blue order, hence the
    // reversed indices.
    const uint8_t* p = PixelAt(image, x, y);
    EXPECT_NEAR(p[2], red, 12) << "red at " << x << "," << y;
    EXPECT_NEAR(p[1], green, 12) << "green at " << x << "," << y;
    EXPECT_NEAR(p[0], blue, 12) << "blue at " << x << "," << y;
}

// The 16 x 16 fixture: red, green / blue, white quarters.
void ExpectQuarters(const VLImage* image) {
    // These assertions are fatal because the pixel reads below rely on the size and depth. They
    // leave only this helper, so the calling test goes on after a failure.
    ASSERT_EQ(VLImage::GetWidth(image), 16);
    ASSERT_EQ(VLImage::GetHeight(image), 16);
    ASSERT_EQ(VLImage::GetBitsPerPixel(image), 32);
    // The sample points 3 and 12 lie near the middle of each 8-pixel quarter, away from the edges
    // where lossy coding may blend colours.
    ExpectColour(image, 3, 3, 255, 0, 0);
    ExpectColour(image, 12, 3, 0, 255, 0);
    ExpectColour(image, 3, 12, 0, 0, 255);
    ExpectColour(image, 12, 12, 255, 255, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(PixelAt(image, x, y)[3], 0) << x << "," << y;
}

TEST(JpegCodec, ColourLoadsAsBgrWithZeroFourthByteFromMemoryAndFile) {
    for (const char* name : {"jpeg_rgb.jpg", "jpeg_rgb_progressive.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes data = ReadFixture(name);
        VLRef<VLImage> fromMemory = LoadFromMemory<VL_JPEGNode>(data);
        VLRef<VLImage> fromFile = LoadFromFile<VL_JPEGNode>(data);
        ASSERT_TRUE(fromMemory);
        ASSERT_TRUE(fromFile);
        ExpectQuarters(fromMemory.Get());
        // At 16 pixels of 4 bytes a row has no padding, so comparing whole pitches compares pixels
        // only. Both stream kinds must give identical bytes, not merely similar colours.
        EXPECT_EQ(std::memcmp(VLImage::GetBits(fromMemory.Get()), VLImage::GetBits(fromFile.Get()),
                              size_t(VLImage::GetPitch(fromFile.Get())) * 16),
                  0);
        EXPECT_EQ(VLImage::GetImageType(fromMemory.Get()), velorin::kImageTypeBitmap);
        EXPECT_EQ(VLImage::GetOrientation(fromMemory.Get()), -1);  // no APP1 segment
    }
}

TEST(JpegCodec, OddWidthColourRowsAreCompleteToTheLastPixel) {
    // 13 x 11: rows start off 16-byte boundaries and end in a partial group.
    const Bytes data = ReadFixture("jpeg_rgb_13x11.jpg");
    for (bool fromFile : {false, true}) {
        VLRef<VLImage> image = fromFile ? LoadFromFile<VL_JPEGNode>(data) : LoadFromMemory<VL_JPEGNode>(data);
        ASSERT_TRUE(image);
        ASSERT_EQ(VLImage::GetWidth(image.Get()), 13);
        ASSERT_EQ(VLImage::GetHeight(image.Get()), 11);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 13; ++x) {
                // The same four quarters as the 16 x 16 fixture, cut off at the right and bottom:
                // red, green / blue, white. Each pixel is tested, so a conversion that skips the
                // last few of a row is caught.
                const bool right = x >= 8, bottom = y >= 8;
                const int red = (!right && !bottom) || (right && bottom) ? 255 : 0;
                const int green = right ? 255 : 0;
                const int blue = bottom ? 255 : 0;
                ExpectColour(image.Get(), x, y, red, green, blue);
                ASSERT_EQ(PixelAt(image.Get(), x, y)[3], 0) << x << "," << y;
            }
        }
    }
}

TEST(JpegCodec, GreyLoadsAsEightBitsWithRampAndInchDensity) {
    VLRef<VLImage> image = LoadFromMemory<VL_JPEGNode>(ReadFixture("jpeg_grey_300dpi.jpg"));
    ASSERT_TRUE(image);
    ASSERT_EQ(VLImage::GetBitsPerPixel(image.Get()), 8);
    EXPECT_EQ(VLImage::GetColorClass(image.Get()), velorin::MinIsBlack);
    EXPECT_NEAR(PixelAt(image.Get(), 2, 4)[0], 0, 8);
    EXPECT_NEAR(PixelAt(image.Get(), 13, 4)[0], 255, 8);
    // 300 dots per inch divided by 0.0254 metres is 11811.02, stored as 11811.
    EXPECT_EQ(VLImage::GetDotsPerMeterX(image.Get()), 11811);
    EXPECT_EQ(VLImage::GetDotsPerMeterY(image.Get()), 11811);
}

TEST(JpegCodec, AdobeCmykBecomesRgbAndCentimetreDensity) {
    VLRef<VLImage> image = LoadFromMemory<VL_JPEGNode>(ReadFixture("jpeg_cmyk.jpg"));
    ASSERT_TRUE(image);
    ASSERT_EQ(VLImage::GetBitsPerPixel(image.Get()), 32);
    // The left half is white and the right half black; ink values read the wrong way round would
    // turn the white half dark.
    ExpectColour(image.Get(), 3, 4, 255, 255, 255);
    ExpectColour(image.Get(), 12, 4, 0, 0, 0);
    EXPECT_EQ(PixelAt(image.Get(), 3, 4)[3], 0);
    // Density per centimetre is simply multiplied by 100, so 118 becomes 11800. Treating it as
    // dots per inch would give a far smaller number.
    EXPECT_EQ(VLImage::GetDotsPerMeterX(image.Get()), 11800);
    EXPECT_EQ(VLImage::GetDotsPerMeterY(image.Get()), 11800);
}

// --- EXIF orientation -----------------------------------------------------

void Put16(Bytes& b, size_t at, unsigned v, bool le) {
    b[at + (le ? 0 : 1)] = uint8_t(v);
    b[at + (le ? 1 : 0)] = uint8_t(v >> 8);
}
// Byte i, counted from the least significant, goes to offset i in little-endian order and to 3 - i
// in big-endian order.
void Put32(Bytes& b, size_t at, uint32_t v, bool le) {
    for (int i = 0; i < 4; ++i) b[at + (le ? i : 3 - i)] = uint8_t(v >> (8 * i));
}

// APP1 payload: "Exif\0\0", TIFF header, one directory at ifdOffset with the
// given (tag, value) entries.
Bytes ExifPayload(bool le, const std::vector<std::pair<unsigned, unsigned>>& entries, uint32_t ifdOffset = 8) {
    // Identifier, TIFF header, entry count, 12 bytes per entry and a final 4-byte link that stays
    // zero, meaning no further directory. One entry makes 32 bytes. The directory itself is placed
    // right after the header whatever ifdOffset says, so another value makes the header point
    // elsewhere.
    Bytes b(6 + 8 + 2 + 12 * entries.size() + 4, 0);
    std::memcpy(b.data(), "Exif\0\0", 6);
    // Offsets inside the TIFF data count from here, not from the start of the segment.
    const size_t t = 6;
    b[t] = b[t + 1] = le ? 'I' : 'M';
    Put16(b, t + 2, 0x2A, le);
    Put32(b, t + 4, ifdOffset, le);
    Put16(b, t + 8, unsigned(entries.size()), le);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t e = t + 10 + 12 * i;
        Put16(b, e, entries[i].first, le);
        Put16(b, e + 2, 3, le);  // SHORT
        Put32(b, e + 4, 1, le);
        // A SHORT fills the first two bytes of the 4-byte value field in both byte orders; the
        // other two stay zero.
        Put16(b, e + 8, entries[i].second, le);
    }
    return b;
}

// Inserts the segment directly after the two-byte start marker, ahead of all other segments. The
// payload must leave room for the length field to fit in 16 bits.
Bytes WithApp1(const Bytes& jpeg, const Bytes& payload) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    // The length counts its own two bytes and is big-endian in every JPEG, whichever byte order
    // the payload uses: a 32-byte payload gives 00 22.
    const size_t length = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Runs the parser on a marker whose data is a heap block of exactly the
// segment's size, so any read past the segment trips the address checker.
int ParseSegment(const Bytes& segment) {
    // An empty segment still gets one byte of storage, so the data pointer is valid while
    // data_length says 0.
    std::unique_ptr<uint8_t[]> data(new uint8_t[segment.size() ? segment.size() : 1]);
    if (!segment.empty()) std::memcpy(data.get(), segment.data(), segment.size());
    jpeg_marker_struct marker;
    // Zeroing also clears the next pointer, which ends the marker list after this one.
    std::memset(&marker, 0, sizeof(marker));
    marker.marker = 0xE1;
    marker.data_length = unsigned(segment.size());
    marker.data = data.get();
    jpeg_decompress_struct cinfo;
    // The decompressor is never created through libjpeg. The parser can therefore depend on
    // marker_list only; a change that makes it use the error manager or another field would find
    // null here.
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.marker_list = &marker;
    return velorin::ReadExifOrientation(&cinfo);
}

TEST(JpegCodec, ExifOrientationInBothByteOrdersReachesTheImage) {
    const Bytes base = ReadFixture("jpeg_rgb.jpg");
    for (bool le : {true, false}) {
        for (unsigned orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << (le ? "II" : "MM") << " orientation " << orientation);
            // The orientation entry comes after another tag, as in camera files.
            const Bytes jpeg = WithApp1(base, ExifPayload(le, {{0x010F, 7}, {0x0112, orientation}}));
            VLRef<VLImage> image = LoadFromMemory<VL_JPEGNode>(jpeg);
            ASSERT_TRUE(image);
            EXPECT_EQ(VLImage::GetOrientation(image.Get()), int(orientation));
            ExpectQuarters(image.Get());  // pixels are never turned
        }
    }
    // The value 6 is a valid orientation but sits under another tag, so a parser that ignores the
    // tag number would return it instead of -1.
    VLRef<VLImage> noTag = LoadFromMemory<VL_JPEGNode>(WithApp1(base, ExifPayload(true, {{0x010F, 6}})));
    ASSERT_TRUE(noTag);
    EXPECT_EQ(VLImage::GetOrientation(noTag.Get()), -1);
}

TEST(JpegCodec, ExifParserStaysInsideHostileSegments) {
    Bytes good = ExifPayload(false, {{0x0112, 6}});
    // The control case: the untouched segment parses, so each -1 below is due to the damage and
    // not to the builder.
    ASSERT_EQ(ParseSegment(good), 6);

    Bytes shortEntry = good;
    // The entry starts at byte 16 and needs to reach 28, but the segment now ends at 27.
    shortEntry.resize(6 + 8 + 2 + 11);  // the one entry lacks its last byte
    Bytes offsetPastEnd = ExifPayload(true, {{0x0112, 3}}, 0x400);
    // Adding the 2 bytes of the entry count to this offset wraps to 0 in 32 bits, so a bounds
    // check written as a 32-bit sum would let it through.
    Bytes offsetWraps = ExifPayload(true, {{0x0112, 3}}, 0xFFFFFFFEu);
    // The one real entry carries another tag on purpose. The search cannot stop there and would
    // run on through the claimed 900 entries, 10800 bytes, if the count were believed.
    Bytes countTooLarge = ExifPayload(true, {{0x010F, 1}});
    Put16(countTooLarge, 6 + 8, 900, true);
    Bytes offsetAtCount = ExifPayload(true, {});  // directory offset points at the last byte
    // With no entries the segment is 20 bytes, so the offset becomes 13, the last of the 14 TIFF
    // bytes. The first byte of the count is inside and the second is not.
    Put32(offsetAtCount, 6 + 4, uint32_t(offsetAtCount.size() - 6 - 1), true);
    Bytes badMagic = good;
    // The good segment is big-endian, so this changes the high byte and the magic number reads
    // 0x2B2A.
    badMagic[6 + 2] = 0x2B;

    const struct {
        const char* name;
        Bytes segment;
    } cases[] = {
        {"empty", {}},
        {"only Exif id", Bytes(good.begin(), good.begin() + 6)},
        {"header cut", Bytes(good.begin(), good.begin() + 11)},
        {"not Exif", Bytes{'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0}},
        {"bad TIFF magic", badMagic},
        {"entry cut short", shortEntry},
        {"directory past the end", offsetPastEnd},
        {"directory offset wraps", offsetWraps},
        {"count larger than segment", countTooLarge},
        {"no room for the count", offsetAtCount},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSegment(c.segment), -1) << c.name;
}

// --- Damaged files ----------------------------------------------------------

// Middle of the entropy-coded data of the first scan.
size_t MiddleOfFirstScan(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            // The scan header's length includes its own two bytes but not the marker, so the data
            // begins at i + 2 + length; a length of 12 gives i + 14.
            const size_t dataStart = i + 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
            size_t dataEnd = dataStart;
            // Inside coded data 0xFF may be followed by 0, a stuffed byte, or by D0 to D7, a
            // restart marker. Anything else is the next real marker and ends the scan.
            while (dataEnd + 1 < jpeg.size() && !(jpeg[dataEnd] == 0xFF && jpeg[dataEnd + 1] != 0 &&
                                                  (jpeg[dataEnd + 1] < 0xD0 || jpeg[dataEnd + 1] > 0xD7)))
                ++dataEnd;
            return (dataStart + dataEnd) / 2;
        }
    }
    // Zero means that no scan was found; a real position cannot be that small.
    return 0;
}

TEST(JpegCodec, TruncatedFilesYieldNoImage) {
    for (const char* name : {"jpeg_rgb.jpg", "jpeg_rgb_progressive.jpg", "jpeg_cmyk.jpg"}) {
        const Bytes full = ReadFixture(name);
        const size_t inScan = MiddleOfFirstScan(full);
        // Also catches the 0 returned when no scan is found, which would otherwise turn the last
        // cut into an empty file.
        ASSERT_GT(inScan, 100u);
        // Inside the headers, then inside the coded pixels.
        for (size_t keep : {size_t(2), size_t(30), full.size() / 3, inScan}) {
            SCOPED_TRACE(testing::Message() << name << " cut to " << keep);
            const Bytes cut(full.begin(), full.begin() + keep);
            EXPECT_FALSE(LoadFromMemory<VL_JPEGNode>(cut));
            EXPECT_FALSE(LoadFromFile<VL_JPEGNode>(cut));
            // The page entry point must report the failure as a decode error, not as an unknown
            // format: even the two-byte cut still carries the JPEG signature.
            EXPECT_EQ(DecodePages(cut).result, velorin::kImageFileDecodeFailed);
        }
    }
}

TEST(JpegCodec, MissingEndMarkerAloneStillGivesTheImage) {
    Bytes data = ReadFixture("jpeg_rgb.jpg");
    // Confirms that the end marker is the last thing in the file, so dropping two bytes removes it
    // and no coded data. All pixels are still present, which is what sets this case apart from the
    // truncated files.
    ASSERT_EQ(data[data.size() - 2], 0xFF);
    ASSERT_EQ(data[data.size() - 1], 0xD9);
    data.resize(data.size() - 2);
    VLRef<VLImage> image = LoadFromMemory<VL_JPEGNode>(data);
    ASSERT_TRUE(image);
    ExpectQuarters(image.Get());
}

TEST(JpegCodec, HeaderClaimingAGiantPictureIsRefusedCheaply) {
    // 30000 x 30000: the image fits in 32-bit sizes, but the progressive
    // coefficient store would take gigabytes.
    Bytes data = ReadFixture("jpeg_rgb_progressive.jpg");
    size_t sof = 0;
    // FF C2 is the frame header of a progressive JPEG. The loop ends at the first match because
    // sof is then no longer zero.
    for (size_t i = 2; i + 8 < data.size() && !sof; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC2) sof = i;
    ASSERT_GT(sof, 0u);
    // Height is at offsets 5 and 6 from the marker and width at 7 and 8, high byte first: 30000 is
    // 0x7530. At 900 million pixels the picture is well over the limit of 2^28.
    data[sof + 5] = data[sof + 7] = 30000 >> 8;
    data[sof + 6] = data[sof + 8] = 30000 & 0xFF;
    EXPECT_FALSE(LoadFromMemory<VL_JPEGNode>(data));
}

TEST(JpegCodec, GarbageAfterSignatureAndMissingStreamYieldNoImage) {
    Bytes garbage(200, 0x5A);
    garbage[0] = 0xFF;
    garbage[1] = 0xD8;
    EXPECT_FALSE(LoadFromMemory<VL_JPEGNode>(garbage));
    // No stream was attached to this node, so Load has nothing to read and must return null rather
    // than fail on a missing pointer.
    VL_JPEGNode node;
    EXPECT_FALSE(node.Load());
}

}  // namespace

namespace {

// The fixture with its first scan cut in the middle and the rest replaced.
Bytes WithScanCut(const Bytes& jpeg, const Bytes& tail) {
    // The headers and the first half of the scan stay valid, so decoding starts normally and meets
    // the tail only after some blocks.
    const size_t middle = MiddleOfFirstScan(jpeg);
    Bytes out(jpeg.begin(), jpeg.begin() + middle);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(JpegCodec, ScanEndingEarlyOrCorruptYieldsNoImageInsteadOfGreyFill) {
    for (const char* name : {"jpeg_rgb.jpg", "jpeg_rgb_progressive.jpg", "jpeg_cmyk.jpg"}) {
        const Bytes full = ReadFixture(name);
        // An end marker inside the scan: libjpeg warns and fills the rest with grey.
        const Bytes early = WithScanCut(full, {0xFF, 0xD9});
        // Bits that match no Huffman code (all ones), then the rest of the file.
        Bytes corrupt = full;
        const size_t middle = MiddleOfFirstScan(full);
        // Overwrites up to 16 bytes as eight FF 00 pairs. The zero after each FF keeps it from
        // being read as a marker, so the decoder sees a run of 64 one bits, and the file keeps its
        // length.
        for (size_t i = middle; i + 1 < middle + 16 && i + 1 < full.size(); i += 2) {
            corrupt[i] = 0xFF;
            corrupt[i + 1] = 0x00;
        }
        const Bytes* damaged[] = {&early, &corrupt};
        for (const Bytes* data : damaged) {
            SCOPED_TRACE(testing::Message() << name << (data == &early ? " ending early" : " corrupt"));
            EXPECT_FALSE(LoadFromMemory<VL_JPEGNode>(*data));
            EXPECT_EQ(DecodePages(*data).result, velorin::kImageFileDecodeFailed);
        }
    }
}

TEST(JpegCodec, LibraryMessagesStayOffTheCallersStderr) {
    // Stray bytes between two header markers only earn a warning: the image loads.
    Bytes stray = ReadFixture("jpeg_rgb.jpg");
    stray.insert(stray.begin() + 2, {0x12, 0x34, 0x56});
    // A progressive picture too large for libjpeg's memory bound fails inside libjpeg.
    Bytes giant = ReadFixture("jpeg_rgb_progressive.jpg");
    for (size_t i = 2; i + 8 < giant.size(); ++i)
        if (giant[i] == 0xFF && giant[i + 1] == 0xC2) {
            // 16000 x 16000 is 256,000,000 pixels, just under the limit of 2^28 = 268,435,456. The
            // size check therefore lets it pass and the failure arises inside libjpeg, which is
            // the path whose message is wanted here.
            giant[i + 5] = giant[i + 7] = 16000 >> 8;
            giant[i + 6] = giant[i + 8] = 16000 & 0xFF;
            break;
        }
    // Declared outside the block so that the results outlive the stderr capture and the log scope,
    // and the assertions run only after both have ended.
    VLRef<VLImage> image, none;
    std::string printed, log;
    {
        ScopedLogLines lines("jpeg-log");
        testing::internal::CaptureStderr();
        image = LoadFromMemory<VL_JPEGNode>(stray);
        none = LoadFromMemory<VL_JPEGNode>(giant);
        // Ends the capture as well as returning the text. The log lines must be fetched before the
        // scope closes and takes the collector with it.
        printed = testing::internal::GetCapturedStderr();
        log = lines.Text();
    }
    ASSERT_TRUE(image);
    ExpectQuarters(image.Get());
    EXPECT_FALSE(none);
    EXPECT_EQ(printed, "");
    // The count in the message matches the three bytes inserted after the start marker. Finding
    // both messages in the log shows that they were redirected and not just dropped.
    EXPECT_NE(log.find("libjpeg: Corrupt JPEG data: 3 extraneous bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("libjpeg: Backing store not supported"), std::string::npos) << log;
}

}  // namespace
