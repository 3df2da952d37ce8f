// 1D pages through the public reader: Code 39 with wide elements of 2, 2.5
// and 3 narrow widths, 2 to 4 pixels, upright and turned; EAN/UPC symbols
// with an add-on beside them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

struct Page {
    std::string file, format, text;
};

std::vector<Page> Manifest(const std::string& topic) {
    std::vector<Page> pages;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/" + topic + "/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Page p;
        std::getline(fields, p.file, '\t');
        std::getline(fields, p.format, '\t');
        std::getline(fields, p.text);
        pages.push_back(p);
    }
    return pages;
}

// Every page holds one code that reads with its format, text and a confidence
// well above the bound (15) under which a 1D result is dropped as unreliable.
// formatIds 0 keeps the default template's formats.
void ExpectEveryPageReads(const std::string& topic, const std::vector<Page>& pages, int formatIds,
                          int formatIds2 = 0) {
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        CBarcodeReader reader;
        if (formatIds != 0) {
            tagPublicRuntimeSettings settings;
            ASSERT_EQ(0, reader.GetRuntimeSettings(&settings));
            settings.barcodeFormatIds = formatIds;
            settings.barcodeFormatIds_2 = formatIds2;
            ASSERT_EQ(0, reader.UpdateRuntimeSettings(&settings));
        }
        const std::string path = std::string(KORVATH_TEST_DATA) + "/" + topic + "/" + page.file;
        ASSERT_EQ(0, reader.DecodeFile(path.c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_NE(nullptr, results);
        EXPECT_EQ(1, results->resultsCount);
        if (results->resultsCount >= 1) {
            // The records are packed: fields are read by value.
            const TextResult* r = results->results[0];
            const char* format = r->barcodeFormatString;
            const char* text = r->barcodeText;
            EXPECT_EQ(page.format, std::string(format ? format : ""));
            EXPECT_EQ(page.text, std::string(text ? text : ""));
            EXPECT_GE(r->resultsCount, 1);
            if (r->resultsCount >= 1) {
                EXPECT_GT(r->results[0]->confidence, 30);
            }
        }
        CBarcodeReader::FreeTextResults(&results);
    }
}

}  // namespace

// Plain pages hold no Full ASCII pair: they report as Code 39 whether Code 39 alone or the
// default formats (Code 39 Extended among them) are requested.
TEST(OnedPageDecode, Code39ReadsAtEveryWideRatioModuleSizeAndTurn) {
    std::vector<Page> plain, extended;
    for (const Page& p : Manifest("code39")) (p.format == "CODE_39" ? plain : extended).push_back(p);
    ASSERT_GE(plain.size(), 12u);
    ASSERT_GE(extended.size(), 1u);
    ExpectEveryPageReads("code39", plain, 0x1);
    ExpectEveryPageReads("code39", plain, 0);
    ExpectEveryPageReads("code39", extended, 0);
}

// Rows across main symbol and add-on are cut at the gap and read again.
TEST(OnedPageDecode, EanUpcWithAnAddOnReadsTheMainSymbol) {
    std::vector<Page> pages = Manifest("addon"), upcA;
    ASSERT_GE(pages.size(), 5u);
    ExpectEveryPageReads("addon", pages, 0);
    // The add-on itself is not read. The right end of this one holds the bars of "Patch 3" in
    // the page's right margin, but not the quiet zones of a patch: every format finds the
    // UPC-A alone.
    for (const Page& p : pages)
        if (p.file == "upca_addon5.png") upcA.push_back(p);
    ExpectEveryPageReads("addon", upcA, static_cast<int>(BF_ALL), static_cast<int>(BF2_ALL));
}
