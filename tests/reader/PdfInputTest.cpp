// PDF files and PDF bytes decode through the PDF library (built beside the engine and copied
// next to this test): barcodes drawn as vector bars from the page's lines, the rest from the
// rendered pages; pages keep their numbers.
#include <gtest/gtest.h>

#include <algorithm>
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

// Text, page and the first and third corner of each result, sorted by page and text.
struct Placed {
    Found found;
    int x1, y1, x3, y3;
};

std::vector<Placed> PlacedResults(TextResultArray* results) {
    std::vector<Placed> out;
    for (int i = 0; results && i < results->resultsCount; ++i) {
        const tagTextResult* r = results->results[i];
        const tagLocalizationResult* l = r->localizationResult;
        out.push_back({{r->barcodeText, l->pageNumber}, l->x1, l->y1, l->x3, l->y3});
    }
    std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) {
        return a.found.page != b.found.page ? a.found.page < b.found.page : a.found.text < b.found.text;
    });
    return out;
}

std::vector<Placed> PlacedResults(CBarcodeReader& reader) {
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) != 0 || !results) return {};
    std::vector<Placed> out = PlacedResults(results);
    CBarcodeReader::FreeTextResults(&results);
    return out;
}

std::vector<Found> Results(CBarcodeReader& reader) {
    std::vector<Found> found;
    for (const Placed& p : PlacedResults(reader)) found.push_back(p.found);
    return found;
}

std::string Settings(const std::string& extra) {
    return "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"p\"" + extra + "}}";
}

void Configure(CBarcodeReader& reader, const std::string& extra) {
    char error[256] = "";
    ASSERT_EQ(reader.InitRuntimeSettingsWithString(Settings(extra).c_str(), CM_REPLACE_EXISTING, error, sizeof(error)),
              0)
        << error;
}

const char* kVectorOnly = ",\"PDFReadingMode\":{\"Mode\":\"PDFRM_VECTOR\"}";
const char* kRasterOnly = ",\"PDFReadingMode\":{\"Mode\":\"PDFRM_RASTER\"}";

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PdfInput, RenderedPagesDecodeFromFilesAndFromMemory) {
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
    Configure(reader, kRasterOnly);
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

TEST(PdfInput, VectorBarsReadFromThePageLinesInPageUnits) {
    // The Code 128 bars of vector-code128.pdf: 234 points wide from x 40, 60 high from y 70 (top
    // down); of vector-two-codes.pdf: "TWO-128" 168 wide from (40, 50), an EAN-13 142.5 wide from
    // (40, 190), 50 high; of vector-code39.pdf: 135 wide from (40, 70), 60 high.
    const struct {
        const char* file;
        std::vector<Placed> expected;
        int pages;
    } cases[] = {
        {"vector-code128.pdf", {{{"KORVATH-128", 0}, 40, 70, 274, 130}}, 1},
        {"vector-two-codes.pdf", {{{"5901234123457", 0}, 40, 190, 182, 240}, {{"TWO-128", 0}, 40, 50, 208, 100}}, 1},
        {"three-pages.pdf", {{{"PAGE-ONE", 0}, 40, 70, 224, 130}}, 3},  // the QR of page 3 is an image
        // Two widths and no measured widths: the line's unit stands for its narrow width.
        {"vector-code39.pdf", {{{"KV-39", 0}, 40, 70, 175, 130}}, 1},
        {"raster-qr.pdf", {}, 1},
    };
    CBarcodeReader reader;
    Configure(reader, kVectorOnly);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(reader.DecodeFile((kPdfDir + c.file).c_str()), 0);
        const std::vector<Placed> got = PlacedResults(reader);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].found, c.expected[i].found);
            EXPECT_EQ(got[i].x1, c.expected[i].x1);
            EXPECT_EQ(got[i].y1, c.expected[i].y1);
            EXPECT_EQ(got[i].x3, c.expected[i].x3);
            EXPECT_EQ(got[i].y3, c.expected[i].y3);
        }
        EXPECT_EQ(reader.GetLastPageCount(), c.pages);
    }
}

TEST(PdfInput, EnoughVectorHitsSkipTheRasterPathAndOneHitIsNotReadTwice) {
    CBarcodeReader reader;
    Configure(reader, ",\"ExpectedBarcodesCount\":1");
    // Two vector hits are more than expected: no page is rendered, the corners stay in page units.
    ASSERT_EQ(reader.DecodeFile((kPdfDir + "vector-two-codes.pdf").c_str()), 0);
    std::vector<Placed> got = PlacedResults(reader);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].x1, 40);
    EXPECT_EQ(got[1].x1, 40);
    // One hit lets the pages render: page 1's code is painted out there and keeps its one packet,
    // rescaled to the rendering's pixels (300 dpi: 40 points are 166 pixels); page 3's QR is read.
    ASSERT_EQ(reader.DecodeFile((kPdfDir + "three-pages.pdf").c_str()), 0);
    got = PlacedResults(reader);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].found, (Found{"PAGE-ONE", 0}));
    EXPECT_EQ(got[0].x1, 166);
    EXPECT_EQ(got[1].found, (Found{"PAGE THREE", 2}));
    // Expecting no more than zero, the first vector hit ends the reading.
    Configure(reader, "");
    ASSERT_EQ(reader.DecodeFile((kPdfDir + "three-pages.pdf").c_str()), 0);
    EXPECT_EQ(Results(reader), (std::vector<Found>{{"PAGE-ONE", 0}}));
}

TEST(PdfInput, CHandleDecodesAPdfFile) {
    void* reader = QTX_CreateInstance();
    char error[256] = "";
    ASSERT_EQ(QTX_InitRuntimeSettingsWithString(reader, Settings(kVectorOnly).c_str(), CM_REPLACE_EXISTING, error,
                                                sizeof(error)),
              0)
        << error;
    ASSERT_EQ(QTX_DecodeFile(reader, (kPdfDir + "vector-two-codes.pdf").c_str(), ""), 0);
    TextResultArray* results = nullptr;
    ASSERT_EQ(QTX_GetAllTextResults(reader, &results), 0);
    const std::vector<Placed> got = PlacedResults(results);
    QTX_FreeTextResults(&results);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].found, (Found{"5901234123457", 0}));
    EXPECT_EQ(got[1].found, (Found{"TWO-128", 0}));

    ASSERT_EQ(QTX_InitRuntimeSettingsWithString(reader, Settings(",\"ExpectedBarcodesCount\":1").c_str(),
                                                CM_REPLACE_EXISTING, error, sizeof(error)),
              0)
        << error;
    ASSERT_EQ(QTX_DecodeFile(reader, (kPdfDir + "three-pages.pdf").c_str(), ""), 0);
    ASSERT_EQ(QTX_GetAllTextResults(reader, &results), 0);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->resultsCount, 2);
    QTX_FreeTextResults(&results);
    EXPECT_EQ(QTX_GetLastPageCount(reader), 3);
    QTX_DestroyInstance(reader);
}

}  // namespace
