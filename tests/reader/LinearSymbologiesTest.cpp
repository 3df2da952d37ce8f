// Codabar, Code 11, ITF, ITF-14, Industrial 2 of 5, MSI, Pharmacode and Patch
// Code pages through the public reader at 2 to 4 px modules, upright and turned;
// line feeds in Code 128, Code 39 Extended and Code 93 drawn from their widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin::qtx;

namespace {

struct Page {
    std::string file, format, text;
    bool read = true;  // false: not read yet, but nothing wrong may be reported
};

std::vector<Page> LoadIndex() {
    std::vector<Page> out;
    std::ifstream in(KORVATH_TEST_DATA "/linear/index.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Page p;
        std::getline(fields, p.file, '\t');
        std::getline(fields, p.format, '\t');
        std::getline(fields, p.text, '\t');
        std::string status;
        std::getline(fields, status);
        p.read = status != "miss";
        out.push_back(p);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Read(CBarcodeReader& reader, const std::string& file) {
    return readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/linear/" + file);
}

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST(LinearSymbologies, EveryPageReadsItsTextOnceOrNothing) {
    const std::vector<Page> pages = LoadIndex();
    ASSERT_GE(pages.size(), 30u);
    // The default formats, Patch Code among them: bars at a page edge that belong to a
    // linear code must not be reported as a patch.
    CBarcodeReader linear, pharmacode, patch;
    ASSERT_EQ(0, pharmacode.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"p\", \"BarcodeFormatIds\": [\"BF_ALL\"], "
                     "\"BarcodeFormatIds_2\": [\"BF2_PHARMACODE_ONE_TRACK\"]}}",
                     CM_REPLACE_EXISTING));
    for (CBarcodeReader* r : {&linear, &pharmacode, &patch}) readertest::AllowAllTheTimeNeeded(*r);
    for (const Page& p : pages) {
        // MSI without check digits fails the default modulo-10 check: read below with its own setting.
        if (Starts(p.file, "msi_none")) {
            EXPECT_TRUE(Read(linear, p.file).empty()) << p.file;
            continue;
        }
        CBarcodeReader& reader = Starts(p.file, "pharmacode") ? pharmacode : Starts(p.file, "patch") ? patch : linear;
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        const std::vector<std::pair<std::string, std::string>> found = Read(reader, p.file);
        if (p.read) EXPECT_EQ(expected, found) << p.file;
        else EXPECT_TRUE(found.empty() || found == expected) << p.file;
    }
}

TEST(LinearSymbologies, MsiWithoutCheckDigitReadsWhenTheSpecificationSaysSo) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"FormatSpecification\": {\"Name\": \"m\", \"BarcodeFormatIds\": "
                     "[\"BF_MSI_CODE\"], \"MSICodeCheckDigitCalculation\": \"MSICCDC_NO_CHECK_DIGIT\"}, "
                     "\"ImageParameter\": {\"Name\": \"s\", \"FormatSpecificationNameArray\": [\"m\"]}}",
                     CM_REPLACE_EXISTING));
    readertest::AllowAllTheTimeNeeded(reader);
    const std::vector<std::pair<std::string, std::string>> expected{{"MSICode", "31415"}};
    EXPECT_EQ(expected, Read(reader, "msi_none_m3.png"));
}

// Asking for one-track Pharmacode turns unconfirmed bar areas into Pharmacode candidates: the
// linear codes and patches still read as themselves, and no Pharmacode appears beside them.
TEST(LinearSymbologies, PharmacodeRequestLeavesOtherLinearCodesAlone) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"p\", \"BarcodeFormatIds\": [\"BF_ALL\"], "
                     "\"BarcodeFormatIds_2\": [\"BF2_PHARMACODE_ONE_TRACK\"]}}",
                     CM_REPLACE_EXISTING));
    for (const Page& p : LoadIndex()) {
        if (!p.read || Starts(p.file, "pharmacode") || Starts(p.file, "msi_none")) continue;
        if (!Starts(p.file, "codabar_m2") && !Starts(p.file, "itf_m3") && !Starts(p.file, "msi_mod10_m2") &&
            !Starts(p.file, "industrial25_m2") && !Starts(p.file, "patch_t"))
            continue;
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        EXPECT_EQ(expected, Read(reader, p.file)) << p.file;
    }
}

// A line feed in the data reaches the public result: in the text and in the bytes.
TEST(LinearSymbologies, LineFeedsReachTextAndBytes) {
    const struct {
        const char* label;  // row of the line-feed fixtures
        const char* formats;
        std::string text, bytes;
    } cases[] = {
        {"CODE128 C\\nD", "BF_CODE_128", "C\nD", "C\nD"},
        {"CODE128 c\\nd", "BF_CODE_128", "c\nd", "c\nd"},
        {"EXCODE39 A\\nB", "BF_CODE_39_EXTENDED", "A\nB", "A$JB"},
        {"CODE93 A\\nB", "BF_CODE_93", "A\nB", "A\nB"},
    };
    const std::vector<onedtest::LineFixture> fixtures = onedtest::LoadFixtures("linefeed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const onedtest::LineFixture* f = nullptr;
        for (const onedtest::LineFixture& x : fixtures)
            if (x.label == c.label) f = &x;
        ASSERT_NE(nullptr, f);
        // 3 pixels a module, 60 rows, white above and below.
        const int unit = 3, height = 60;
        int width = 0;
        for (int m : f->modules) width += m * unit;
        std::vector<unsigned char> image(static_cast<size_t>(width) * height, 255);
        for (int y = 10; y < height - 10; ++y) {
            int x = 0;
            for (size_t i = 0; i < f->modules.size(); ++i) {
                const int w = f->modules[i] * unit;
                if (i % 2 == 1) std::fill_n(&image[static_cast<size_t>(y) * width + x], w, 0);
                x += w;
            }
        }
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                         (std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"l\", "
                                      "\"BarcodeFormatIds\": [\"") + c.formats + "\"]}}").c_str(),
                         CM_REPLACE_EXISTING));
        ASSERT_EQ(0, reader.DecodeBuffer(image.data(), width, height, width, IPF_GRAYSCALE, ""));
        readertest::ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_NE(nullptr, results.array);
        ASSERT_EQ(1, results.Count());
        const tagTextResult* r = &results[0];
        EXPECT_EQ(c.text, std::string(r->barcodeText ? r->barcodeText : ""));
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(r->barcodeBytes),
                                       static_cast<size_t>(r->barcodeBytesLength)));
    }
}
