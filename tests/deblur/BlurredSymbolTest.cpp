#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Korvath.h"
#include "KorvathSettings.h"

using velorin::qtx::CBarcodeReader;

namespace {

// The texts the reader finds in the file; without deep analysis only direct binarization is tried.
std::vector<std::string> Read(const std::string& file, bool deepAnalysis) {
    CBarcodeReader reader;
    tagPublicRuntimeSettings s;
    reader.GetRuntimeSettings(&s);
    if (!deepAnalysis) {
        const int32_t modes[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(s.deblurModes, modes, sizeof(modes));
    }
    char error[256] = {0};
    EXPECT_EQ(0, reader.UpdateRuntimeSettings(&s, error, sizeof(error))) << error;
    std::vector<std::string> texts;
    if (reader.DecodeFile(file.c_str()) != 0) return texts;
    tagTextResultArray* results = nullptr;
    if (reader.GetAllTextResults(&results) == 0 && results) {
        for (int i = 0; i < results->resultsCount; ++i) texts.push_back(results->results[i]->barcodeText);
        CBarcodeReader::FreeTextResults(&results);
    }
    return texts;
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
