// Blurred QR symbols whose finders leave no contour in the binary image: located from the grey
// image, read through the reader, and never read wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ReaderTexts.h"

namespace {

const std::string kDir = std::string(KORVATH_TEST_DATA) + "/deblur/qr-blur/";

struct Expected {
    std::string file, text;
    bool mustRead;
};

std::vector<Expected> ExpectedTexts() {
    std::vector<Expected> rows;
    std::ifstream in(kDir + "expected.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Expected e;
        std::string mark;
        if (std::getline(fields, e.file, '\t') && std::getline(fields, e.text, '\t') && std::getline(fields, mark))
            rows.push_back({e.file, e.text, mark == "1"});
    }
    return rows;
}

TEST(QRBlurLocation, BlurredSymbolsGiveTheirTextOrNothing) {
    const std::vector<Expected> rows = ExpectedTexts();
    ASSERT_EQ(rows.size(), 5u);
    for (const Expected& e : rows) {
        const std::vector<std::string> texts = ReadTexts(kDir + e.file, nullptr);
        for (const std::string& t : texts) EXPECT_EQ(t, e.text) << e.file;
        if (e.mustRead) {
            EXPECT_EQ(texts.size(), 1u) << e.file;
        }
    }
}

}  // namespace
