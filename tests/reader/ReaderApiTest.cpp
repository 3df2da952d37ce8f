// The public reader: static texts, error codes of the decode calls, file pages, orientation
// matrices, identifier texts and the result hand-out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <array>
#include <set>
#include <stdexcept>

#include "Korvath.h"
#include "ReaderTestSupport.h"
#include "imaging/PixelImport.h"  // both headers define the pixel formats

using namespace readertest;
using velorin::qtx::CBarcodeReader;

namespace {

// Returns the path of a file under KORVATH_TEST_TMP holding exactly these bytes. A name used
// before is overwritten. The directory check is an EXPECT because ASSERT macros return without a
// value and so only compile in void functions.
std::string WriteTempFile(const std::string& name, const std::string& content) {
    const std::string dir = KORVATH_TEST_TMP;
    // With -p an existing directory is no error, so repeated calls succeed.
    std::string cmd = "mkdir -p '" + dir + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    const std::string path = dir + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the path goes to a decode call. Binary mode keeps zero bytes and
    // line ends as they are.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that before using the bytes.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "{XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX}" with at least these many upper-case hex digits.
bool IsIdentifierText(const std::string& t) {
    // 38 is the shortest form: 32 digits, four hyphens and two braces. The size is tested first
    // because front() and back() are undefined on an empty string.
    if (t.size() < 38 || t.front() != '{' || t.back() != '}') return false;
    // One group is open from the start, so four hyphens make five groups. Two hyphens in a row
    // leave an empty group, which the length tests at the end refuse.
    std::vector<std::string> groups(1);
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        const char c = t[i];
        if (c == '-') {
            groups.emplace_back();
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
            groups.back() += c;
        } else {
            // Lower-case hex digits end up here too, as does a brace anywhere but at the two ends.
            return false;
        }
    }
    // The third and fourth groups must have exactly four digits, while the first, second and last
    // may be longer. The count of groups comes first and the lengths before the digit tests, so
    // that no missing group or character is indexed.
    return groups.size() == 5 && groups[0].size() >= 8 && groups[1].size() >= 4 && groups[2].size() == 4 &&
           groups[2][0] == '4' && groups[3].size() == 4 && std::string("89AB").find(groups[3][0]) != std::string::npos &&
           groups[4].size() >= 12;
}

// The packed record's matrix, copied out so that no misaligned double is read.
std::array<double, 9> MatrixOf(const tagTextResult& r) {
    std::array<double, 9> m;
    std::memcpy(m.data(), r.localizationResult->transformationMatrix, sizeof(double) * 9);
    return m;
}

// One QR result in the middle of every decoded region.
void OneResultPerRegion(QtxImgROI& region) {
    // The text is fixed, so the tests that use this script check how the reader hands out results
    // without needing a readable code in the image. They expect one such result for a single image
    // and one for each page of a file.
    AddResult(region, MakeResult(BF_QR_CODE, 0, "hello", 80, Square(2, 2, 4)));
}

}  // namespace

// These calls are static and need no reader. A code outside the table, such as 12345, still gets a
// text and not a null pointer.
TEST(ReaderStatics, VersionErrorTextsAndCoordinates) {
    EXPECT_STREQ("1.0.0.0", CBarcodeReader::GetVersion());
    const struct {
        int code;
        const char* text;
    } texts[] = {{0, "Successful."},
                 {-10049, "The frame decoding thread is already existed."},
                 {-10063, "The Orientation for Image is Invalid."},
                 {-10022, "The PDF library could not be loaded."},
                 {12345, "Unknown error."}};
    for (const auto& t : texts) EXPECT_STREQ(t.text, CBarcodeReader::GetErrorString(t.code)) << t.code;

    // The matrix is read row by row. For (10, 20) the first row gives 0*10 - 1*20 + 480 = 460 and
    // the second gives 1*10 + 0*20 + 0 = 10.
    const double turn90[9] = {0, -1, 480, 1, 0, 0, 0, 0, 1};
    tagQTXPoint p = CBarcodeReader::TransformCoordinates({10, 20}, turn90);
    EXPECT_EQ(460, p.x);
    EXPECT_EQ(10, p.y);
    // Truncation toward zero on both sides; the third row is never used.
    const double half[9] = {0.5, 0, 0, 0, 1, 0, 7, 7, 7};
    // 0.5 * 3 is 1.5 and gives 1. In the next line -1.5 gives -1, where rounding down would give
    // -2.
    EXPECT_EQ(1, CBarcodeReader::TransformCoordinates({3, 0}, half).x);
    EXPECT_EQ(-1, CBarcodeReader::TransformCoordinates({-3, 0}, half).x);

    // The free calls must accept both a null argument and a pointer that holds null. There is
    // nothing to compare; the test passes if they return.
    char* none = nullptr;
    CBarcodeReader::FreeString(&none);
    CBarcodeReader::FreeString(nullptr);
    CBarcodeReader::FreeTextResults(nullptr);
    tagTextResultArray* empty = nullptr;
    CBarcodeReader::FreeTextResults(&empty);
}

// Before the first decode the result array is still allocated, with a count of zero and no list,
// so callers test the count and not the array pointer. The page count starts at 1, not 0.
TEST(ReaderDecodeCalls, NewReaderHasNothing) {
    CBarcodeReader reader;
    EXPECT_EQ(0, reader.GetParameterTemplateCount());
    EXPECT_EQ(1, reader.GetLastPageCount());
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    ASSERT_NE(nullptr, results.array);
    // The unary plus makes a copy of the member. EXPECT_EQ takes its arguments by reference, and
    // this keeps it from binding to the field inside the record.
    EXPECT_EQ(0, +results.array->resultsCount);
    EXPECT_EQ(nullptr, +results.array->results);
    EXPECT_EQ(-10002, reader.GetAllTextResults(nullptr));
}

// The cases share one reader and run in table order. Each must return its own code and leave a
// result array that can be fetched and is empty.
TEST(ReaderDecodeCalls, ErrorCodes) {
    CBarcodeReader reader;
    // IPF_GRAYSCALE takes one byte a pixel, so a row of 32 pixels needs a stride of 32; the case
    // that passes 16 is refused with -10018.
    const std::vector<unsigned char> image = GreyImage(32, 32);
    const std::string textFile = WriteTempFile("not-an-image.txt", "just some text, no image here");
    // Has the marker that makes it a PDF but no objects, so it is recognised by type and fails
    // only when the PDF library opens it: -10021, where an unknown type gives -10006.
    const std::string pdfFile = WriteTempFile("tiny.pdf", "%PDF-1.4\n%%EOF\n");
    const std::string pdfAfterBlank = WriteTempFile("blank-then-pdf.bin", " %PDF-1.4\n");
    // The cases pass a length of 8, which leaves out the terminating zero, or 3, which cuts the
    // marker before its F.
    const unsigned char pdfBytes[] = "%PDF-1.4";
    const tagIntermediateResultArray emptyArray = {0, nullptr};

    const struct {
        const char* name;
        // The calls are stored and run later in the loop, so what they capture by reference must
        // outlive the table.
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"missing file", [&] { return reader.DecodeFile("/nonexistent/dir/none.png"); }, -10005},
        {"null file name", [&] { return reader.DecodeFile(nullptr); }, -10002},
        {"unknown file type", [&] { return reader.DecodeFile(textFile.c_str()); }, -10006},
        {"pdf file the pdf library cannot read", [&] { return reader.DecodeFile(pdfFile.c_str()); }, -10021},
        {"pdf marker after a blank is no pdf", [&] { return reader.DecodeFile(pdfAfterBlank.c_str()); }, -10006},
        {"pdf in memory", [&] { return reader.DecodeFileInMemory(pdfBytes, 8); }, -10021},
        {"three bytes are never a pdf", [&] { return reader.DecodeFileInMemory(pdfBytes, 3); }, -10006},
        {"null bytes", [&] { return reader.DecodeFileInMemory(nullptr, 10); }, -10002},
        {"empty bytes", [&] { return reader.DecodeFileInMemory(pdfBytes, 0); }, -10002},
        {"null base64", [&] { return reader.DecodeBase64String(nullptr); }, -10002},
        {"null buffer", [&] { return reader.DecodeBuffer(nullptr, 32, 32, 32, IPF_GRAYSCALE); }, -10002},
        {"stride shorter than a row", [&] { return reader.DecodeBuffer(image.data(), 32, 32, 16, IPF_GRAYSCALE); },
         -10018},
        {"unknown pixel format",
         [&] { return reader.DecodeBuffer(image.data(), 32, 32, 32, static_cast<ImagePixelFormat>(13)); }, -10007},
        // Values outside every enumerator's range are judged as integers, never loaded as the enum.
        {"pixel format 99",
         [&] { return reader.DecodeBuffer(image.data(), 32, 32, 32, static_cast<ImagePixelFormat>(99)); }, -10007},
        {"pixel format -1",
         [&] { return reader.DecodeBuffer(image.data(), 32, 32, 32, static_cast<ImagePixelFormat>(-1), 0, ""); },
         -10007},
        {"bad orientation", [&] { return reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, 45, ""); },
         -10063},
        {"unknown template", [&] { return reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, "nope"); },
         -10036},
        {"null intermediate results", [&] { return reader.DecodeIntermediateResults(nullptr); }, -10002},
        {"no intermediate results", [&] { return reader.DecodeIntermediateResults(&emptyArray); }, -10002},
        {"unsupported input", [&] { return reader.DecodeUnsupportedInput(); }, -10000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, c.call()) << c.name;
        // No earlier call here succeeded, so this shows that a failure adds no results. Whether it
        // drops older ones is tested in FailedCallsKeepOrDropThePreviousResults.
        ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array)) << c.name;
        EXPECT_EQ(0, results.Count()) << c.name;
    }
}

// Either way of handing over the bytes must judge them alike. The code itself is left open; it
// only has to be the same and not zero.
TEST(ReaderDecodeCalls, FileAndMemoryAnswerAlikeForTheSameBrokenBytes) {
    // The first bytes of each kind of image file, cut at every length from the twelve bytes a
    // file's type is judged by to a few bytes past its header.
    const struct {
        const char* kind;
        // The binary heads are built with an explicit length of 20 because they contain zero
        // bytes: from the pointer alone the string would end at the first one, after three bytes
        // for the bmp. The text has none and is 19 bytes long.
        std::string head;
    } heads[] = {
        {"bmp", std::string("BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\0", 20)},
        {"jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20)},
        {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10", 20)},
        {"tiff le", std::string("II*\0\x08\0\0\0\x0c\0\0\x01\x03\0\x01\0\0\0\x10\0", 20)},
        {"tiff be", std::string("MM\0*\0\0\0\x08\0\x0c\x01\0\0\x03\0\0\0\x01\0\x10", 20)},
        {"gif", std::string("GIF89a\x02\0\x02\0\x80\0\0\0\0\0\xff\xff\xff,", 20)},
        {"text", std::string("hello, world, again")},
    };
    CBarcodeReader reader;
    for (const auto& h : heads) {
        // Runs from 12 to the full length, so nine cuts for a head of 20 bytes and eight for the
        // text.
        for (size_t n = 12; n <= h.head.size(); ++n) {
            const std::string bytes = h.head.substr(0, n);
            // The same file is rewritten for each cut, so the decode from file must come before
            // the next round.
            const std::string path = WriteTempFile("broken-head.bin", bytes);
            const int fromFile = reader.DecodeFile(path.c_str());
            const int fromMemory =
                reader.DecodeFileInMemory(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(n));
            EXPECT_EQ(fromFile, fromMemory) << h.kind << ", " << n << " bytes";
            // Without this, both calls could agree by accepting the broken bytes.
            EXPECT_NE(0, fromFile) << h.kind << ", " << n << " bytes";
        }
    }
}

// Calls that fail early leave the last results in place, and calls that fail after the decode has
// begun have already dropped them. The order below matters: the single good decode supplies the
// result that the later counts look for.
TEST(ReaderDecodeCalls, FailedCallsKeepOrDropThePreviousResults) {
    RegionScript script(&OneResultPerRegion);
    CBarcodeReader reader;
    const std::vector<unsigned char> image = GreyImage(32, 32);
    // Fetches the results anew at each call. The count of 1 is seen twice, so fetching does not
    // empty the reader.
    auto count = [&] {
        ResultsHolder r;
        EXPECT_EQ(0, reader.GetAllTextResults(&r.array));
        return r.Count();
    };
    ASSERT_EQ(0, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE));
    EXPECT_EQ(1, count());
    // A refused orientation and an unsupported input change nothing.
    EXPECT_EQ(-10063, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, 1, ""));
    EXPECT_EQ(-10000, reader.DecodeUnsupportedInput());
    // Still the result of the good decode, after two refused calls.
    EXPECT_EQ(1, count());
    // A missing file is found out after the previous results are gone.
    EXPECT_EQ(-10005, reader.DecodeFile("/nonexistent.png"));
    EXPECT_EQ(0, count());
}

TEST(ReaderDecodeCalls, TemplateNamesAreExactAndTheEmptyNameIsCurrent) {
    RegionScript script(&OneResultPerRegion);
    CBarcodeReader reader;
    // Filled beforehand so that the comparison after the load proves that success also writes its
    // text to the buffer.
    char error[64] = "untouched";
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameterContentArray\": [{\"Name\": \"Fast\", \"Timeout\": 500},"
                     " {\"Name\": \"Slow\"}]}",
                     CM_REPLACE_EXISTING, error, sizeof(error)));
    EXPECT_STREQ("Successful.", error);
    EXPECT_EQ(2, reader.GetParameterTemplateCount());
    // Room for two characters and the terminating zero. "Slow" is cut to "Sl" and the call still
    // returns 0, so a caller cannot tell from the code that the name was shortened.
    char name[3];
    EXPECT_EQ(0, reader.GetParameterTemplateName(1, name, sizeof(name)));
    EXPECT_STREQ("Sl", name);
    // Indices start at 0, so with two templates 2 is the first one out of range.
    EXPECT_EQ(-10008, reader.GetParameterTemplateName(2, name, sizeof(name)));

    const std::vector<unsigned char> image = GreyImage(32, 32);
    EXPECT_EQ(0, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, "Fast"));
    // An empty name and a null name are both accepted and select the current settings, while an
    // unknown name is an error.
    EXPECT_EQ(0, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, ""));
    EXPECT_EQ(0, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, nullptr));
    // Differs from "Fast" in case only, and is refused.
    EXPECT_EQ(-10036, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, "fast"));

    // A failed load keeps the templates.
    EXPECT_EQ(-10005, reader.InitRuntimeSettingsWithFile("/nonexistent.json", CM_REPLACE_EXISTING, error, 64));
    EXPECT_STREQ("The file is not found.", error);
    EXPECT_EQ(2, reader.GetParameterTemplateCount());
}

// Page numbers count from 0 and belong to the page's place in the file, whether pages are left out
// by the template or fail to load.
TEST(ReaderDecodeCalls, FilePagesCarryTheirNumbersAndThePath) {
    RegionScript script(&OneResultPerRegion);
    CBarcodeReader reader;
    const std::string tiff = DataPath("reader/three_pages.tif");
    ASSERT_EQ(0, reader.DecodeFile(tiff.c_str()));
    EXPECT_EQ(3, reader.GetLastPageCount());
    {
        // Each result array is held in a block of its own, so it is gone before the next decode
        // replaces the results.
        ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_EQ(3, results.Count());
        std::set<int> pages;
        for (int i = 0; i < 3; ++i) {
            pages.insert(results[i].localizationResult->pageNumber);
            // The left side is a std::string, so the characters are compared and not the two
            // addresses.
            EXPECT_EQ(tiff, +results[i].localizationResult->documentName);
            EXPECT_STREQ("hello", results[i].barcodeText);
        }
        // The set proves three different pages whatever their order; the order is checked
        // separately below.
        EXPECT_EQ((std::set<int>{0, 1, 2}), pages);
        // Default order puts the lower page first.
        EXPECT_EQ(0, +results[0].localizationResult->pageNumber);
        EXPECT_EQ(2, +results[2].localizationResult->pageNumber);
    }

    // The Pages list picks TIFF pages; a single-image format ignores it.
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"p\", \"Pages\": \"1\"}}",
                     CM_REPLACE_EXISTING));
    ASSERT_EQ(0, reader.DecodeFile(tiff.c_str(), "p"));
    {
        ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_EQ(1, results.Count());
        // Page 1 is the second page. As the only page decoded it keeps its number in the file and
        // is not renumbered to 0.
        EXPECT_EQ(1, +results[0].localizationResult->pageNumber);
    }
    ASSERT_EQ(0, reader.DecodeFile(DataPath("reader/grey16.png").c_str(), "p"));
    {
        ResultsHolder single;
        ASSERT_EQ(0, reader.GetAllTextResults(&single.array));
        ASSERT_EQ(1, single.Count());
        // The template still asks for page 1, which a single image does not have, yet the image is
        // decoded as page 0.
        EXPECT_EQ(0, +single[0].localizationResult->pageNumber);
        EXPECT_EQ(1, reader.GetLastPageCount());
    }

    // An unreadable middle page is reported, and the pages around it still count.
    CBarcodeReader fresh;
    // The call returns an error although results exist, so a caller that stops at a nonzero code
    // would lose the two good pages. A new reader is used because the other one carries the Pages
    // list.
    EXPECT_EQ(-10013, fresh.DecodeFile(DataPath("reader/bad_middle_page.tif").c_str()));
    ResultsHolder rest;
    ASSERT_EQ(0, fresh.GetAllTextResults(&rest.array));
    ASSERT_EQ(2, rest.Count());
    EXPECT_EQ(0, +rest[0].localizationResult->pageNumber);
    // The failed page leaves a gap: the second result is page 2.
    EXPECT_EQ(2, +rest[1].localizationResult->pageNumber);
}

TEST(ReaderDecodeCalls, ExifOrientationBecomesTheResultMatrix) {
    RegionScript script(&OneResultPerRegion);
    CBarcodeReader reader;
    // A 13 x 11 JPEG stored turned: orientation 6 shows stored (x, y) at (h - y, x).
    ASSERT_EQ(0, reader.DecodeFile(DataPath("reader/orientation6.jpg").c_str()));
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    ASSERT_EQ(1, results.Count());
    const std::array<double, 9> m = MatrixOf(results[0]);
    // With h = 11 the stored corner (0, 0) goes to (11, 0), and (13, 11) goes to (0, 13).
    const tagQTXPoint origin = CBarcodeReader::TransformCoordinates({0, 0}, m.data());
    const tagQTXPoint corner = CBarcodeReader::TransformCoordinates({13, 11}, m.data());
    // The tolerance of one pixel accepts a mapping that counts from h as well as one that counts
    // from h - 1, which would give 10 here.
    EXPECT_NEAR(11, origin.x, 1);
    EXPECT_NEAR(0, origin.y, 1);
    EXPECT_NEAR(0, corner.x, 1);
    EXPECT_NEAR(13, corner.y, 1);
}

// Input without a path still needs a document name, so the reader makes one up for it.
TEST(ReaderDecodeCalls, MemoryAndBase64InputGetAnIdentifierText) {
    RegionScript script(&OneResultPerRegion);
    CBarcodeReader reader;
    const std::string png = ReadFile(DataPath("reader/grey16.png"));
    ASSERT_FALSE(png.empty());

    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // The bytes are the same in each round, so a name derived from the content would repeat
        // and fail the count below.
        ASSERT_EQ(0, reader.DecodeFileInMemory(reinterpret_cast<const unsigned char*>(png.data()),
                                               static_cast<int>(png.size())));
        ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_EQ(1, results.Count());
        // Copied into a string because the record belongs to the result array of this round.
        const std::string name = results[0].localizationResult->documentName;
        EXPECT_TRUE(IsIdentifierText(name)) << name;
        names.insert(name);
    }
    // Decodes within one second still get different texts.
    EXPECT_EQ(3u, names.size());

    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Three bytes become four characters of six bits each. The first three bytes of a PNG, 89 50
    // 4E in hex, split into 34, 21, 1 and 14 and give "iVBO".
    for (size_t i = 0; i < png.size(); i += 3) {
        // The cast to unsigned char matters where char is signed: the first byte, 0x89, would be
        // negative and its sign bits would spill over the upper bits of v.
        uint32_t v = static_cast<unsigned char>(png[i]) << 16;
        if (i + 1 < png.size()) v |= static_cast<unsigned char>(png[i + 1]) << 8;
        if (i + 2 < png.size()) v |= static_cast<unsigned char>(png[i + 2]);
        base64 += kAlphabet[(v >> 18) & 63];
        base64 += kAlphabet[(v >> 12) & 63];
        // A last group of one byte ends in two '=' and one of two bytes in a single '='.
        base64 += i + 1 < png.size() ? kAlphabet[(v >> 6) & 63] : '=';
        base64 += i + 2 < png.size() ? kAlphabet[v & 63] : '=';
        // i moves in steps of three, so this holds at 54, 111 and so on: after each 57 bytes, or
        // 76 characters.
        if (i % 57 == 54) base64 += "\r\n";  // white space is skipped
    }
    ASSERT_EQ(0, reader.DecodeBase64String(base64.c_str()));
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    ASSERT_EQ(1, results.Count());
    EXPECT_TRUE(IsIdentifierText(results[0].localizationResult->documentName));
}

TEST(ReaderDecodeCalls, BufferOrientationIsStampedIntoEveryResult) {
    RegionScript script([](QtxImgROI& region) {
        AddResult(region, MakeResult(BF_QR_CODE, 0, "a", 80, Square(10, 10, 20)));
        AddResult(region, MakeResult(BF_DATAMATRIX, 0, "b", 70, Square(100, 100, 20)));
    });
    CBarcodeReader reader;
    // Width and height differ so that a matrix using the wrong one is noticed: the turn by 90
    // degrees shifts by the height, 480, and the turn by 270 by the width, 640.
    const std::vector<unsigned char> image = GreyImage(640, 480);
    const struct {
        int orientation;
        // Row by row, as TransformCoordinates reads it. The point (0, 0) goes to (480, 0) for 90
        // degrees, (640, 480) for 180 and (0, 640) for 270.
        double matrix[9];
    } cases[] = {{0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                 {90, {0, -1, 480, 1, 0, 0, 0, 0, 1}},
                 {180, {-1, 0, 640, 0, -1, 480, 0, 0, 1}},
                 {270, {0, 1, 0, -1, 0, 640, 0, 0, 1}}};
    for (const auto& c : cases) {
        ASSERT_EQ(0, reader.DecodeBuffer(image.data(), 640, 480, 640, IPF_GRAYSCALE, c.orientation, ""));
        ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_EQ(2, results.Count());
        // Both results are checked, so their order does not matter and a matrix stamped into the
        // first one only would fail.
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 9; ++k)
                EXPECT_DOUBLE_EQ(c.matrix[k], MatrixOf(results[i])[k])
                    << c.orientation << " " << k;
    }
    // The form without an orientation stamps the identity again.
    ASSERT_EQ(0, reader.DecodeBuffer(image.data(), 640, 480, 640, IPF_GRAYSCALE, 180, ""));
    ASSERT_EQ(0, reader.DecodeBuffer(image.data(), 640, 480, 640, IPF_GRAYSCALE));
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    ASSERT_EQ(2, results.Count());
    // The 180 degrees of the call before must not carry over.
    EXPECT_EQ((std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}), MatrixOf(results[0]));
}

// No exception may leave the public calls: they turn it into a code. Running out of memory has its
// own, -10001, though std::bad_alloc is a std::exception like the runtime_error that gives -10000.
TEST(ReaderDecodeCalls, ExceptionsInsideADecodeReportAnError) {
    CBarcodeReader reader;
    const std::vector<unsigned char> image = GreyImage(32, 32);
    {
        RegionScript script([](QtxImgROI&) { throw std::runtime_error("stage failed"); });
        EXPECT_EQ(-10000, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE));
        // The file path runs through its own entry point, so it is checked as well as the buffer.
        EXPECT_EQ(-10000, reader.DecodeFile(DataPath("reader/grey16.png").c_str()));
    }
    {
        RegionScript script([](QtxImgROI&) { throw std::bad_alloc(); });
        EXPECT_EQ(-10001, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE));
    }
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    EXPECT_EQ(0, results.Count());
}

TEST(ReaderDecodeCalls, TimeoutKeepsTheResultsFound) {
    // A region that spends more processor time than the template's 100 ms; the modes before
    // its driver get the rest of the budget, with room to spare on a loaded machine.
    RegionScript script([](QtxImgROI& region) {
        // The result is added before the time is spent, so it exists when the limit is noticed.
        OneResultPerRegion(region);
        // clock() counts processor time and not elapsed time, so waiting for the processor does
        // not shorten the work. A quarter of a second is 250 ms, well over the limit of 100 ms.
        const clock_t start = clock();
        volatile unsigned sink = 0;
        while (clock() - start < CLOCKS_PER_SEC / 4) sink = sink + 1;
    });
    CBarcodeReader reader;
    // One result falls short of the five expected, so the decode cannot end early by having found
    // enough.
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"t\", \"Timeout\": 100, "
                     "\"ExpectedBarcodesCount\": 5}}",
                     CM_REPLACE_EXISTING));
    const std::vector<unsigned char> image = GreyImage(32, 32);
    // As with an unreadable page, a nonzero code does not mean that there are no results.
    EXPECT_EQ(-10026, reader.DecodeBuffer(image.data(), 32, 32, 32, IPF_GRAYSCALE, "t"));
    ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    EXPECT_EQ(1, results.Count());
}
