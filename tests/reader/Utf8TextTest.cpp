// Decoded text through the public reader: barcodeText is UTF-8 and barcodeBytes are the bytes
// the symbol carries, for symbols in the character sets of scripts/make-eci-fixtures.py.
#include <gtest/gtest.h>

#include <string>

#include "Korvath.h"
#include "ReaderTestSupport.h"
#include "tests/matrix/QRFixture.h"

using namespace velorin::qtx;

TEST(Utf8Text, ReaderGivesUtf8TextAndRawBytes) {
    const std::string dir = KORVATH_TEST_DATA "/charsets/";
    for (const char* name : {"qr_kanji", "qr_byte_latin1", "datamatrix_latin1", "datamatrix_eci7", "aztec_eci9",
                             "aztec_structapp_id", "code128_extended"}) {
        SCOPED_TRACE(name);
        QRFixture f;
        ASSERT_TRUE(LoadQRFixture(name, f, dir));
        CBarcodeReader reader;
        EXPECT_EQ(0, reader.DecodeFile((dir + name + ".png").c_str(), ""));
        readertest::ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        ASSERT_TRUE(results.array);
        ASSERT_EQ(1, results.Count());
        const tagTextResult* r = &results[0];
        EXPECT_EQ(HexToBytes(f.keys.at("text")), std::string(r->barcodeText));
        EXPECT_EQ(f.expected,
                  std::string(reinterpret_cast<const char*>(r->barcodeBytes), static_cast<size_t>(r->barcodeBytesLength)));
    }
}
