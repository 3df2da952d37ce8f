#include "imaging/ImageLimits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/imaging/CodecTestSupport.h"

using codectest::Bytes;
using codectest::DecodePages;

namespace {

TEST(ImageLimits, BoundIsTwoToTheTwentyEighthPixelsInEitherOrientation) {
    EXPECT_FALSE(velorin::ExceedsImagePixelLimit(16384, 16384));
    EXPECT_TRUE(velorin::ExceedsImagePixelLimit(16384, 16385));
    EXPECT_TRUE(velorin::ExceedsImagePixelLimit(16385, -16384));  // bottom-up height
    EXPECT_FALSE(velorin::ExceedsImagePixelLimit(1, 1 << 28));
    EXPECT_TRUE(velorin::ExceedsImagePixelLimit(65535, 65535));
    EXPECT_FALSE(velorin::ExceedsImagePixelLimit(0, int64_t(1) << 40));
}

Bytes ReadHostile(const std::string& name) {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/hostile/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Small files (scripts/make-hostile-fixtures.py) that declare huge pictures, or
// a picture whose coded data ends after a few blocks. Each once took seconds
// to minutes and gigabytes, some reported as success; each must now fail
// before the pixels are allocated or decoded.
TEST(ImageLimits, HostileFilesFailFastWithTheImageFileCode) {
    struct Case {
        const char* file;
        int code;
    };
    const Case cases[] = {
        {"jpeg-rgb-16682x19785.jpg", velorin::kImageFileDecodeFailed},
        {"jpeg-rgb-30000x30000.jpg", velorin::kImageFileDecodeFailed},
        {"jpeg-grey-65500x65500.jpg", velorin::kImageFileDecodeFailed},
        {"jpeg-progressive-16682x19785.jpg", velorin::kImageFileDecodeFailed},
        {"jpeg-rgb-4000x3000-short-scan.jpg", velorin::kImageFileDecodeFailed},
        {"jpeg-grey-4000x3000-short-scan.jpg", velorin::kImageFileDecodeFailed},
        {"png-bilevel-17000x17000.png", velorin::kImageFileDecodeFailed},
        {"gif-20000x20000.gif", velorin::kImageFileDecodeFailed},
        {"tiff-g4-40000x25000.tif", velorin::kImageFileTiffPageFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes data = ReadHostile(c.file);
        ASSERT_FALSE(data.empty());
        const auto start = std::chrono::steady_clock::now();
        const codectest::PageLog log = DecodePages(data);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(log.result, c.code);
        EXPECT_TRUE(log.pages.empty());
        // Sanitizer build: the refused files take milliseconds, their decode took minutes.
        EXPECT_LT(seconds, 2.0);
    }
}

}  // namespace
