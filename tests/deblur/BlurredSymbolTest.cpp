#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "KorvathSettings.h"
#include "ReaderTexts.h"

using velorin::qtx::CBarcodeReader;

namespace {

// The texts the reader finds in the file; without deep analysis only direct binarization is tried.
std::vector<std::string> Read(const std::string& file, bool deepAnalysis) {
    static const int32_t direct[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return ReadTexts(file, deepAnalysis ? nullptr : direct);
}

struct Fixture {
    std::string file, name, text;
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/deblur/truth.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Fixture x;
        std::getline(f, x.file, '\t');
        std::getline(f, x.name, '\t');
        std::getline(f, x.text, '\t');
        out.push_back(x);
    }
    return out;
}

}  // namespace

// Codes whose bars merge once binarized read through the deblur path; with direct
// binarization alone they do not.
TEST(BlurredSymbols, ReadThroughTheDeblurPath) {
    for (const char* file : {"code128_9.png"}) {
        const std::string path = std::string(KORVATH_TEST_DATA) + "/deblur/" + file;
        std::string expected;
        for (const Fixture& f : Fixtures())
            if (f.file == file) expected = f.text;
        EXPECT_EQ(std::vector<std::string>{expected}, Read(path, true)) << file;
        EXPECT_TRUE(Read(path, false).empty()) << file;
    }
}
