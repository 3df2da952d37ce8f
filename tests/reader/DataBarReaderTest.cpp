// GS1 DataBar Omnidirectional, Truncated, Limited and Expanded pages through the public reader:
// zint's symbols at 2 to 4 px modules, upright, turned and lightly blurred, read to their GTIN or
// element strings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

struct Page {
    std::string file, format, text;
};

std::vector<Page> LoadIndex() {
    std::vector<Page> out;
    std::ifstream in(KORVATH_TEST_DATA "/databar/index.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Page p;
        std::getline(fields, p.file, '\t');
        std::getline(fields, p.format, '\t');
        std::getline(fields, p.text);
        out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(DataBarReader, EveryPageReadsItsText) {
    const std::vector<Page> pages = LoadIndex();
    ASSERT_GE(pages.size(), 10u);
    CBarcodeReader reader;
    for (const Page& p : pages) {
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file)) << p.file;
    }
}
