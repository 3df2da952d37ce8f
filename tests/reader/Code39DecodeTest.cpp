// Code 39 pages through the public reader: wide elements of 2, 2.5 and 3
// narrow widths, narrow widths of 2 to 4 pixels, upright and turned.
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

std::vector<Page> Manifest() {
    std::vector<Page> pages;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/code39/manifest.txt");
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

}  // namespace

// Plain pages are read with Code 39 alone requested (with Code 39 Extended
// requested too, a code without a meaningless shift pair reports as Extended).
TEST(Code39Decode, EveryRatioModuleSizeAndTurnReadsWithAReliableConfidence) {
    const std::vector<Page> pages = Manifest();
    ASSERT_GE(pages.size(), 12u);
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        CBarcodeReader reader;
        if (page.format == "CODE_39") {
            tagPublicRuntimeSettings settings;
            ASSERT_EQ(0, reader.GetRuntimeSettings(&settings));
            settings.barcodeFormatIds = 0x1;
            settings.barcodeFormatIds_2 = 0;
            ASSERT_EQ(0, reader.UpdateRuntimeSettings(&settings));
        }
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA) + "/code39/" + page.file).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_NE(nullptr, results);
        ASSERT_EQ(1, results->resultsCount);
        // The records are packed: fields are read by value.
        const TextResult* r = results->results[0];
        const char* format = r->barcodeFormatString;
        const char* text = r->barcodeText;
        EXPECT_EQ(page.format, std::string(format ? format : ""));
        EXPECT_EQ(page.text, std::string(text ? text : ""));
        ASSERT_GE(r->resultsCount, 1);
        const int confidence = r->results[0]->confidence;
        // Results at 15 or below are dropped as unreliable; a clean page reads well above 30.
        EXPECT_GT(confidence, 30);
        CBarcodeReader::FreeTextResults(&results);
    }
}
