// PDF files and PDF bytes decode through the raster path of the PDF library (built beside
// the engine and copied next to this test); pages keep their numbers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Korvath.h"

using velorin::qtx::CBarcodeReader;

namespace {

const std::string kPdfDir = std::string(KORVATH_TEST_DATA) + "/pdf/";

struct Found {
    std::string text;
    int page;
    bool operator==(const Found& o) const { return text == o.text && page == o.page; }
};

std::vector<Found> Results(CBarcodeReader& reader) {
    std::vector<Found> found;
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) != 0 || !results) return found;
    for (int i = 0; i < results->resultsCount; ++i)
        found.push_back({results->results[i]->barcodeText, results->results[i]->localizationResult->pageNumber});
    CBarcodeReader::FreeTextResults(&results);
    return found;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PdfInput, PagesDecodeFromFilesAndFromMemory) {
    const struct {
        const char* file;
        std::vector<Found> expected;
        int pages;
    } cases[] = {
        {"vector-code128.pdf", {{"KORVATH-128", 0}}, 1},
        {"raster-qr.pdf", {{"PDF RASTER QR", 0}}, 1},
        {"three-pages.pdf", {{"PAGE-ONE", 0}, {"PAGE THREE", 2}}, 3},
    };
    CBarcodeReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kPdfDir + c.file;
        ASSERT_EQ(reader.DecodeFile(path.c_str()), 0);
        EXPECT_EQ(Results(reader), c.expected);
        EXPECT_EQ(reader.GetLastPageCount(), c.pages);
        const std::vector<unsigned char> bytes = ReadAll(path);
        ASSERT_EQ(reader.DecodeFileInMemory(bytes.data(), static_cast<int>(bytes.size())), 0);
        EXPECT_EQ(Results(reader), c.expected);
    }
}

TEST(PdfInput, PagesListRendersOnlyTheListedPages) {
    CBarcodeReader reader;
    char error[256] = "";
    ASSERT_EQ(reader.InitRuntimeSettingsWithString(
                  "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"p\",\"Pages\":\"2\"}}", CM_REPLACE_EXISTING,
                  error, sizeof(error)),
              0)
        << error;
    ASSERT_EQ(reader.DecodeFile((kPdfDir + "three-pages.pdf").c_str()), 0);
    EXPECT_EQ(Results(reader), (std::vector<Found>{{"PAGE THREE", 2}}));
}

TEST(PdfInput, BrokenPdfIsAReadFailure) {
    CBarcodeReader reader;
    std::vector<unsigned char> bytes = ReadAll(kPdfDir + "raster-qr.pdf");
    bytes.resize(bytes.size() / 3);  // cut inside the image stream, the cross-reference lost
    const int code = reader.DecodeFileInMemory(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(code == -10021 || code == 0) << code;  // the library may still recover the page
    const unsigned char header[] = "%PDF-1.4";
    EXPECT_EQ(reader.DecodeFileInMemory(header, 8), -10021);
}

TEST(PdfInput, CHandleDecodesAPdfFile) {
    void* reader = QTX_CreateInstance();
    ASSERT_EQ(QTX_DecodeFile(reader, (kPdfDir + "three-pages.pdf").c_str(), ""), 0);
    TextResultArray* results = nullptr;
    ASSERT_EQ(QTX_GetAllTextResults(reader, &results), 0);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->resultsCount, 2);
    QTX_FreeTextResults(&results);
    EXPECT_EQ(QTX_GetLastPageCount(reader), 3);
    QTX_DestroyInstance(reader);
}

}  // namespace
