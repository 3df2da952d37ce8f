/*
 * Checks image format detection, the in-memory and FILE-based streams, the page-by-page decode
 * entry points, loading into a DIB, and saving a cv::Mat. Inputs are fixtures under the data
 * directory or small files that the tests write under the temp directory. Decode tests hand a
 * Recorder to the entry points as the user pointer; its static callbacks append to one event list,
 * so a single comparison proves both which callbacks ran and in what order. Save tests read their
 * output back through LoadImageFileAsDIB and compare bytes. Numeric results are part of the
 * contract: callers see these exact codes.
 */
#include "imaging/ImageFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

using namespace velorin;

namespace {

std::string DataPath(const char* name) { return std::string(KORVATH_TEST_DATA) + "/images/" + name; }

// The mkdir result is ignored because the directory usually exists already. Only the last path
// level is created, and files stay behind after a run, so a test that needs a file to be absent
// must remove it itself.
std::string TempPath(const std::string& name) {
    mkdir(KORVATH_TEST_TMP, 0777);
    return std::string(KORVATH_TEST_TMP) + "/imagefile_" + name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The stream closes when the function returns, so the bytes are flushed before the code under
    // test opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Records the callbacks of one page-entry call.
struct Recorder {
    std::vector<std::string> events;
    std::vector<int> widths;
    std::vector<int> pages;
    int statusToWrite = 0;
    // The default -1 matches no page number, so a plain Recorder leaves every status as it
    // received it; refusedPage works the same way.
    int statusPage = -1;  // the page whose callback writes statusToWrite
    int refusedPage = -1;

    static int OnCount(void* user, int count) {
        static_cast<Recorder*>(user)->events.push_back("count" + std::to_string(count));
        return 0;
    }
    // Returns whatever *status holds on exit: the decoder's own value on most pages, or
    // statusToWrite on statusPage. The DIB is read only during the call, and nothing keeps the
    // pointer.
    static int OnPage(void* user, const unsigned char* dib, int dibSize, int page, int* status, int userValue,
                      int orientation) {
        Recorder* r = static_cast<Recorder*>(user);
        r->events.push_back("page" + std::to_string(page));
        EXPECT_GE(dibSize, 40);
        // Copying the 40 header bytes into a local struct avoids assuming that the DIB pointer is
        // aligned for it.
        VLBitmapInfoHeader info;
        std::memcpy(&info, dib, 40);
        r->widths.push_back(info.biWidth);
        r->pages.push_back(page);
        // DecodeFile and DecodeMemory pass 42 as their last argument, so this proves the value
        // travels through to the page callback.
        EXPECT_EQ(userValue, 42);
        (void)orientation;
        if (page == r->statusPage) *status = r->statusToWrite;
        return *status;
    }
    static int OnDone(void* user) {
        static_cast<Recorder*>(user)->events.push_back("done");
        return 0;
    }
    // True lets the page through. With the default refusedPage of -1 no page is refused.
    static bool Filter(void* user, int page) { return page != static_cast<Recorder*>(user)->refusedPage; }

    // Events, widths and pages accumulate over calls. A test that reuses one Recorder must clear
    // them or expect the earlier entries too.
    int DecodeFile(const std::string& path, int* pageCount) {
        return DecodeImageFilePages(path.c_str(), this, OnCount, OnPage, OnDone, pageCount, Filter, 42);
    }
    int DecodeMemory(const std::vector<unsigned char>& bytes, int* pageCount) {
        return DecodeImageMemoryPages(bytes.data(), static_cast<int>(bytes.size()), this, OnCount, OnPage, OnDone,
                                      pageCount, Filter, 42);
    }
};

}  // namespace

TEST(ImageFormatDetection, MagicBytes) {
    struct Case {
        std::vector<unsigned char> bytes;
        int format;
    };
    // TIFF and BMP are settled by two bytes, while PNG needs all eight signature bytes and GIF all
    // six. The near misses change or drop the last significant byte, so a comparison that stops
    // early would fail here.
    const std::vector<Case> cases = {
        {{'I', 'I', 0, 0}, IFF_TIFF},
        {{'M', 'M', 'x'}, IFF_TIFF},  // no further bytes are checked
        {{'B', 'M'}, IFF_BMP},
        {{0xFF, 0xD8}, IFF_JPEG},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, IFF_PNG},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}, IFF_UNKNOWN},
        {{'G', 'I', 'F', '8', '9', 'a'}, IFF_GIF},
        {{'G', 'I', 'F', '8', '7', 'a'}, IFF_GIF},
        {{'G', 'I', 'F', '8', '8', 'a'}, IFF_UNKNOWN},
        {{'G', 'I', 'F', '8', '9'}, IFF_UNKNOWN},  // cut short: never read past the buffer
        {{0x89, 'P', 'N', 'G'}, IFF_UNKNOWN},
        {{'B'}, IFF_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
        // Exact-size heap copy so ASan flags any read beyond the data.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(DetectImageFormatInBuffer(exact.get(), c.bytes.size()), c.format);
    }
    EXPECT_EQ(DetectImageFormat(nullptr), IFF_UNKNOWN);
}

TEST(ImageFormatDetection, FileNeedsTwelveBytesAndKeepsPosition) {
    const std::string shortFile = TempPath("short.bin");
    // Eleven bytes, one under the minimum for files. They start with "BM", which is enough for the
    // buffer variant, so the refusal can only come from the length.
    WriteAll(shortFile, {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    FILE* f = std::fopen(shortFile.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(DetectFileFormat(f), IFF_UNKNOWN);
    std::fclose(f);
    int pages = -1;
    // The address of pages doubles as the user pointer merely to be non-null; with no callbacks
    // given, nothing dereferences it as a Recorder.
    EXPECT_EQ(DecodeImageFilePages(shortFile.c_str(), &pages, nullptr, nullptr, nullptr, &pages, nullptr, 0), -10006);

    f = std::fopen(DataPath("rgb8.png").c_str(), "rb");
    ASSERT_TRUE(f);
    // Offset 3 lands on the 'G' of the PNG signature, where no known signature starts. The
    // position checks show that detection puts the file back where it stood, which a decoder
    // reading the same handle afterwards relies on.
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(DetectFileFormat(f), IFF_UNKNOWN);  // detects from where the file stands
    EXPECT_EQ(std::ftell(f), 3);
    std::rewind(f);
    EXPECT_EQ(DetectFileFormat(f), IFF_PNG);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    EXPECT_EQ(DetectFileFormat(nullptr), IFF_UNKNOWN);
}

// Case is ignored and fragments count: "a.g" and "a.if" select JPEG, "a.b" selects BMP, and a bare
// "bmp" without a dot is accepted while "noext" is not. An empty extension and a null path give
// -1.
TEST(ImageFormatDetection, WriterByExtension) {
    const struct {
        const char* path;
        int format;
    } cases[] = {
        {"a.TIFF", IFF_TIFF}, {"x/y.tif", IFF_TIFF}, {"a.png", IFF_PNG},  {"a.JPG", IFF_JPEG},
        {"a.jpe", IFF_JPEG},  {"a.if", IFF_JPEG},    {"a.g", IFF_JPEG},   {"a.b", IFF_BMP},
        {"a.gif", IFF_GIF},   {"a.", -1},            {"noext", -1},       {"bmp", IFF_BMP},
        {"a.webp", -1},       {nullptr, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(GetSaveFormatByExtension(c.path), c.format) << (c.path ? c.path : "null");
}

// Read returns whole items, as fread does, but the position advances by the bytes copied. Two
// items of 4 take it to 8; one more item then finds only 2 bytes and returns 0, yet moves the
// position to 10.
TEST(ImageStreams, MemoryReadSeekAndPartialItems) {
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VLImage_MemIO mem(data, sizeof(data));
    unsigned char buf[16] = {};
    EXPECT_EQ(mem.Read(buf, 4, 2), 2);
    EXPECT_EQ(mem.Tell(), 8);
    EXPECT_EQ(mem.Read(buf, 4, 1), 0);  // two bytes left: copied, no whole item
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(buf[1], 9);
    EXPECT_EQ(mem.Tell(), 10);
    EXPECT_EQ(mem.Read(buf, 1, 4), 0);

    // A refused seek returns -1 and must leave the position alone, which the next Tell confirms.
    EXPECT_EQ(mem.Seek(-1, SEEK_SET), -1);
    EXPECT_EQ(mem.Tell(), 10);
    // Seek returns the new position: 10 - 3 = 7 here, then 7 + 100 = 107 on the next line.
    EXPECT_EQ(mem.Seek(-3, SEEK_END), 7);
    EXPECT_EQ(mem.Seek(100, SEEK_CUR), 107);  // beyond the end is allowed
    EXPECT_EQ(mem.Read(buf, 1, 1), 0);
    // From 107 this sum would overflow a 64-bit integer, so it has to be refused instead of
    // wrapping to a negative position.
    EXPECT_EQ(mem.Seek(INT64_MAX, SEEK_CUR), -1);
    EXPECT_EQ(mem.Size(), 10);
    EXPECT_EQ(mem.Write(buf, 1, 3), 3);
    EXPECT_EQ(mem.GetKind(), kStreamKindMemory);
    // A null buffer gives -1, which keeps a bad call apart from the 0 that means no whole item was
    // left.
    EXPECT_EQ(mem.Read(nullptr, 1, 1), -1);

    VLImage_FileIO noFile(nullptr);
    EXPECT_EQ(noFile.Read(buf, 1, 1), -1);
    EXPECT_EQ(noFile.Size(), -1);
}

TEST(ImagePageEntryPoints, ArgumentAndFormatErrors) {
    Recorder r;
    int pages = -1;
    const unsigned char bm[2] = {'B', 'M'};
    // Null data and a zero size are rejected as bad arguments, with a code of their own, before
    // any format is looked for.
    EXPECT_EQ(DecodeImageMemoryPages(nullptr, 10, &r, nullptr, nullptr, nullptr, &pages, nullptr, 0), -10002);
    EXPECT_EQ(DecodeImageMemoryPages(bm, 0, &r, nullptr, nullptr, nullptr, &pages, nullptr, 0), -10002);
    // Five bytes are one short of a GIF signature, so the format is unknown and not even the count
    // callback runs.
    EXPECT_EQ(r.DecodeMemory({'G', 'I', 'F', '8', '9'}, &pages), -10006);
    EXPECT_TRUE(r.events.empty());

    // "BM" alone is a bitmap that cannot be decoded: the count is reported, nothing else.
    EXPECT_EQ(r.DecodeMemory({'B', 'M'}, &pages), -10012);
    // The done callback must not run after a failed decode; a caller cannot wait for it to learn
    // that the call has ended.
    EXPECT_EQ(r.events, std::vector<std::string>{"count1"});
    EXPECT_EQ(pages, 1);

    const std::vector<unsigned char> png = ReadAll(DataPath("rgb8.png"));
    // The data is valid here and only the user pointer is null, which alone is enough for -10002.
    EXPECT_EQ(DecodeImageMemoryPages(png.data(), int(png.size()), nullptr, nullptr, nullptr, nullptr, &pages, nullptr,
                                     0),
              -10002);
    EXPECT_EQ(r.DecodeFile(TempPath("does-not-exist.png"), &pages), -10005);

    // A file starting "MM" is taken for TIFF; the TIFF reader then refuses it.
    const std::string fakeTiff = TempPath("fake.tif");
    // Fourteen bytes clear the twelve-byte minimum for files, so the failure comes from the TIFF
    // reader and not from detection.
    WriteAll(fakeTiff, {'M', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Drops the "count1" left by the "BM" call above.
    r.events.clear();
    EXPECT_EQ(r.DecodeFile(fakeTiff, &pages), -10013);
}

TEST(ImagePageEntryPoints, SinglePageCallbacksInOrder) {
    for (const char* name : {"rgb8.png", "bmp8.bmp"}) {
        SCOPED_TRACE(name);
        Recorder r;
        int pages = -1;
        EXPECT_EQ(r.DecodeFile(DataPath(name), &pages), 0);
        EXPECT_EQ(r.events, (std::vector<std::string>{"count1", "page0", "done"}));
        EXPECT_EQ(r.widths, std::vector<int>{5});
        EXPECT_EQ(pages, 1);

        Recorder m;
        m.statusToWrite = -10026;  // the page's verdict is the call's result
        m.statusPage = 0;
        // The done callback still follows a page that reported an error, unlike a page that could
        // not be decoded.
        EXPECT_EQ(m.DecodeMemory(ReadAll(DataPath(name)), &pages), -10026);
        EXPECT_EQ(m.events, (std::vector<std::string>{"count1", "page0", "done"}));
    }
}

TEST(ImagePageEntryPoints, TiffPagesFilteredAndStatusKept) {
    const std::string path = DataPath("tiff_multipage.tif");
    Recorder r;
    r.refusedPage = 1;
    r.statusToWrite = -10026;
    r.statusPage = 2;
    int pages = -1;
    EXPECT_EQ(r.DecodeFile(path, &pages), -10026);
    // The refused page still counts towards the total: three pages are reported though only two
    // reach the callback.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(r.events, (std::vector<std::string>{"count3", "page0", "page2", "done"}));
    // Pages keep their index in the file, so the one after the refused page arrives as 2 and not
    // as 1.
    EXPECT_EQ(r.pages, (std::vector<int>{0, 2}));

    // Without a page callback every page is still decoded.
    EXPECT_EQ(DecodeImageFilePages(path.c_str(), &r, nullptr, nullptr, nullptr, &pages, nullptr, 0), 0);
}

TEST(ImageFileLoad, LoadAsDibReportsCodes) {
    int size = -1, error = -1;
    // The returned block belongs to the caller and is released with delete[], hence the array form
    // of unique_ptr.
    std::unique_ptr<unsigned char[]> dib(LoadImageFileAsDIB(DataPath("grey16.png").c_str(), &size, &error));
    ASSERT_TRUE(dib);
    EXPECT_EQ(error, 0);
    VLBitmapInfoHeader info;
    std::memcpy(&info, dib.get(), 40);
    EXPECT_EQ(info.biBitCount, 8);  // 16-bit grey reaches the reader as 8-bit
    // Header, then 256 palette entries of 4 bytes, then three rows padded to 8 bytes: 40 + 1024 +
    // 24 = 1088.
    EXPECT_EQ(size, 40 + 1024 + 8 * 3);

    const std::string garbage = TempPath("garbage.bin");
    WriteAll(garbage, std::vector<unsigned char>(32, 'x'));
    // A marker value: a failed load sets the error but must leave the size untouched.
    size = -7;
    EXPECT_EQ(LoadImageFileAsDIB(garbage.c_str(), &size, &error), nullptr);
    EXPECT_EQ(error, -10006);
    EXPECT_EQ(size, -7);
    // A recognised format that cannot be decoded gives -10012, distinct from -10006 for unknown
    // content and -10005 for a file that cannot be opened.
    EXPECT_EQ(LoadImageFileAsDIB(DataPath("bmp8-rle.bmp").c_str(), &size, &error), nullptr);
    EXPECT_EQ(error, -10012);
    EXPECT_EQ(LoadImageFileAsDIB(TempPath("missing.bmp").c_str(), &size, &error), nullptr);
    EXPECT_EQ(error, -10005);
}

TEST(ImageFileSave, RoundTripsThroughBothWriters) {
    cv::Mat colour(4, 6, CV_8UC3), grey(4, 6, CV_8UC1), rgba(4, 6, CV_8UC4);
    cv::randu(colour, 0, 256);
    cv::randu(grey, 0, 256);
    cv::randu(rgba, 0, 256);
    // The random fill cannot promise a telling value, so one pixel gets an alpha that is neither 0
    // nor 255. A writer that drops or forces the fourth byte then fails the row comparison.
    rgba.at<cv::Vec4b>(0, 0)[3] = 3;
    for (const char* ext : {"bmp", "png"}) {
        for (const cv::Mat* m : {&colour, &grey, &rgba}) {
            SCOPED_TRACE(std::string(ext) + " channels " + std::to_string(m->channels()));
            const std::string path = TempPath(std::string("roundtrip.") + ext);
            ASSERT_EQ(SaveImageToFile(*m, false, path.c_str()), 1);
            int size = 0, error = 0;
            std::unique_ptr<unsigned char[]> dib(LoadImageFileAsDIB(path.c_str(), &size, &error));
            ASSERT_TRUE(dib);
            VLBitmapInfoHeader info;
            std::memcpy(&info, dib.get(), 40);
            ASSERT_EQ(info.biBitCount, 8 * m->channels());
            // Rows are padded to a multiple of 4 bytes: 6 pixels take 18 bytes and become 20 in
            // colour, 6 become 8 in grey, and 24 stay 24 with alpha.
            const int pitch = ((m->cols * m->channels()) + 3) & ~3;
            const unsigned char* rows = dib.get() + 40 + (m->channels() == 1 ? 1024 : 0);
            // The DIB stores its bottom row first, so matrix row 0 is found at stored row 3. Only
            // pixel bytes are compared, not the padding.
            for (int y = 0; y < m->rows; ++y)
                ASSERT_EQ(std::memcmp(rows + pitch * (m->rows - 1 - y), m->ptr(y), m->cols * m->channels()), 0)
                    << "row " << y;
        }
    }
}

TEST(ImageFileSave, BilevelPacksExactly255) {
    // The values 254 and 1 sit next to 255 to show that only exactly 255 sets a bit; a threshold
    // or a non-zero test would give other bytes.
    cv::Mat m = (cv::Mat_<uint8_t>(2, 10) << 255, 0, 254, 255, 1, 255, 255, 0, 0, 255,  //
                 0, 0, 0, 0, 0, 0, 0, 0, 255, 0);
    VLRef<VLImage> image(MatrixToImage(m, true));
    ASSERT_TRUE(image);
    EXPECT_EQ(VLImage::GetBitsPerPixel(image.Get()), 1);
    EXPECT_EQ(VLImage::GetColorClass(image.Get()), MinIsBlack);
    const uint8_t* top = VLImage::GetScanLine(image.Get(), 1);
    EXPECT_EQ(top[0], 0x96);  // 1001 0110
    EXPECT_EQ(top[1], 0x40);  // 01 then padding
    EXPECT_EQ(VLImage::GetScanLine(image.Get(), 0)[1], 0x80);

    const std::string path = TempPath("bilevel.png");
    ASSERT_EQ(SaveImageToFile(m, true, path.c_str()), 1);
    int size = 0, error = 0;
    std::unique_ptr<unsigned char[]> dib(LoadImageFileAsDIB(path.c_str(), &size, &error));
    ASSERT_TRUE(dib);
    // Skips the 40-byte header, two palette entries of 4 bytes and one stored row: 10 bits need 2
    // bytes, padded to 4. That gives offset 52.
    EXPECT_EQ(dib[40 + 8 + 4], 0x96);  // top row is the second stored row
}

TEST(ImageFileSave, FailuresLeaveFilesAlone) {
    const std::string existing = TempPath("keep.png");
    WriteAll(existing, {'o', 'l', 'd'});
    // Two channels have no matching image layout, so the save must fail before the target file is
    // opened for writing and truncated.
    cv::Mat twoChannel(3, 3, CV_8UC2, cv::Scalar(1, 2));
    EXPECT_EQ(SaveImageToFile(twoChannel, false, existing.c_str()), 0);
    EXPECT_EQ(ReadAll(existing), (std::vector<unsigned char>{'o', 'l', 'd'}));

    cv::Mat grey(3, 3, CV_8UC1, cv::Scalar(9));
    for (const char* name : {"nowriter.jpg", "nowriter.tif", "nowriter.gif", "nowriter.xyz"}) {
        const std::string path = TempPath(name);
        // Removes what an earlier run may have left, so that the existence check speaks for this
        // call alone.
        std::remove(path.c_str());
        EXPECT_EQ(SaveImageToFile(grey, false, path.c_str()), 0) << name;
        EXPECT_FALSE(Exists(path)) << name;
    }
    // An unwritable directory: nothing is created, the call fails.
    EXPECT_EQ(SaveImageToFile(grey, false, TempPath("no-such-dir/x.png").c_str()), 0);
    EXPECT_EQ(SaveImageToFile(grey, false, nullptr), 0);

    // A successful save replaces the old content.
    ASSERT_EQ(SaveImageToFile(grey, false, existing.c_str()), 1);
    // The old content was exactly three bytes, so any other size shows that it was replaced.
    EXPECT_NE(ReadAll(existing).size(), 3u);
}

TEST(ImageFileSave, SubMatrixCopiesOnlyItsPixels) {
    // The bottom-right corner view: its step runs past the parent's last byte.
    cv::Mat parent(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    // The view inherits the parent's step of 24 bytes but owns only 9 per row. Its last row starts
    // at byte 7 * 24 + 15 = 183 and ends at 192, the parent's size; copying a full step would read
    // up to 207.
    cv::Mat view = parent(cv::Rect(5, 5, 3, 3));
    view.setTo(cv::Scalar(7, 8, 9));
    VLRef<VLImage> image(MatrixToImage(view, false));
    ASSERT_TRUE(image);
    const uint8_t* row = VLImage::GetScanLine(image.Get(), 0);
    // Three pixels of 3 bytes, then three bytes of padding that must be zero rather than bytes
    // picked up from the parent.
    const uint8_t expect[12] = {7, 8, 9, 7, 8, 9, 7, 8, 9, 0, 0, 0};
    EXPECT_EQ(std::memcmp(row, expect, 12), 0);
    EXPECT_FALSE(MatrixToImage(cv::Mat(2, 2, CV_16UC1), false));
}
