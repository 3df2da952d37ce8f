// Decoded text through the public reader: barcodeText is UTF-8 and barcodeBytes are the bytes
// the symbol carries, for symbols in the character sets of scripts/make-eci-fixtures.py.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Korvath.h"

using namespace velorin::qtx;

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The value of a "key value" line of a fixture file.
std::string Key(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string k, v;
        s >> k >> v;
        if (k == key) return v;
    }
    return std::string();
}

}  // namespace

TEST(Utf8Text, ReaderGivesUtf8TextAndRawBytes) {
    const std::string dir = KORVATH_TEST_DATA "/charsets/";
    for (const char* name : {"qr_kanji", "qr_byte_latin1", "datamatrix_latin1", "datamatrix_eci7", "aztec_eci9",
                             "aztec_structapp_id", "code128_extended"}) {
        SCOPED_TRACE(name);
        const std::string fixture = dir + name + ".txt";
        CBarcodeReader reader;
        EXPECT_EQ(0, reader.DecodeFile((dir + name + ".png").c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        ASSERT_EQ(1, results->resultsCount);
        const tagTextResult* r = results->results[0];
        EXPECT_EQ(FromHex(Key(fixture, "text")), std::string(r->barcodeText));
        EXPECT_EQ(FromHex(Key(fixture, "expect")),
                  std::string(reinterpret_cast<const char*>(r->barcodeBytes), static_cast<size_t>(r->barcodeBytesLength)));
        CBarcodeReader::FreeTextResults(&results);
    }
}
