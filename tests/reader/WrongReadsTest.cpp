// Images the engine once read as a wrong text: an area cut inside an Interleaved 2 of 5, an
// EAN-8 found inside a UPC-A, aliased Code 128 and EAN-13, deblurred UPC-A of poor fit, reads
// that disagree. Each must give its right text or nothing at all.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

struct Fixture {
    std::string file, kind, text;
};

std::vector<Fixture> LoadIndex() {
    std::vector<Fixture> out;
    std::ifstream in(KORVATH_TEST_DATA "/wrongreads/index.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Fixture f;
        std::getline(fields, f.file, '\t');
        std::getline(fields, f.kind, '\t');
        std::getline(fields, f.text);
        out.push_back(f);
    }
    return out;
}

}  // namespace

TEST(WrongReads, EveryImageGivesItsRightTextOrNothing) {
    const std::vector<Fixture> fixtures = LoadIndex();
    ASSERT_FALSE(fixtures.empty());
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    for (const Fixture& f : fixtures) {
        const auto found = readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/wrongreads/" + f.file);
        for (const auto& formatAndText : found)
            EXPECT_EQ(f.text, formatAndText.second) << f.file << " (" << f.kind << ") as " << formatAndText.first;
    }
}

TEST(WrongReads, AFullReadStaysWhereAShortOneWasTaken) {
    // Where the wrong read gave way, the right one is there to be read.
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"itf-area-cut-short.png", "80161753715930"},
        {"upca-read-as-ean8.png", "801006309568"},
        {"code39-under-short-i25.png", "01AZ"},
    };
    for (const auto& c : cases) {
        const auto found = readertest::DecodeFileTexts(reader, std::string(KORVATH_TEST_DATA "/wrongreads/") + c.file);
        ASSERT_EQ(1u, found.size()) << c.file;
        EXPECT_EQ(c.text, found[0].second) << c.file;
    }
}
