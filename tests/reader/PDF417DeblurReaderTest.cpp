// Blurred PDF417 symbols (tests/data/deblur/pdf417_*.png) through the reader: a symbol read
// gives zint's text, never another one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"
#include "../decode/StageTestSupport.h"

using namespace velorin::qtx;

namespace {

// The texts of every barcode the default template reads in one file.
std::vector<std::string> ReadTexts(const std::string& path) {
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    EXPECT_EQ(0, reader.DecodeFile(path.c_str(), ""));
    readertest::ResultsHolder results;
    EXPECT_EQ(0, reader.GetAllTextResults(&results.array));
    std::vector<std::string> texts;
    for (int i = 0; i < results.Count(); ++i) texts.push_back(results[i].barcodeText ? results[i].barcodeText : "");
    return texts;
}

}  // namespace

TEST(PDF417DeblurReader, BlurredSymbolsGiveTheirTextOrNothing) {
    const std::string dir = KORVATH_TEST_DATA "/deblur/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "pdf417-truth.tsv");
    ASSERT_EQ(15u, rows.size());
    int read = 0;
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 6u);
        SCOPED_TRACE(row[0]);
        const std::vector<std::string> texts = ReadTexts(dir + row[0]);
        for (const std::string& text : texts) {
            EXPECT_EQ(row[1], text);
            read += text == row[1] ? 1 : 0;
        }
        // Half a module of blur leaves the binarised read enough to work with; at 0.6 module
        // the column patterns are found on the grey image and 06 and 13 read; 01, 04 and 09
        // (0.7-0.8 module) read once their cells are matched against the blurred patterns.
        static const std::set<std::string> alsoRead = {"pdf417_01.png", "pdf417_04.png", "pdf417_06.png",
                                                       "pdf417_09.png", "pdf417_13.png"};
        if (std::stof(row[5]) <= 0.5f || alsoRead.count(row[0])) {
            EXPECT_EQ(1u, texts.size());
        }
    }
    EXPECT_GE(read, 8);
}

// Heavy-blur symbols of the read-rate corpus that once read as another text: one through a
// codeword grid a column off, both through corrections that spent all check codewords.
TEST(PDF417DeblurReader, CorpusSymbolsThatOnceReadWrongGiveTheirTextOrNothing) {
    const std::string dir = KORVATH_TEST_DATA "/deblur/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "pdf417-corpus-truth.tsv");
    ASSERT_EQ(2u, rows.size());
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 2u);
        SCOPED_TRACE(row[0]);
        for (const std::string& text : ReadTexts(dir + row[0])) EXPECT_EQ(row[1], text);
    }
}

// Blurred Micro PDF417 symbols (tests/data/deblur/micropdf417_*.png): zint's text or nothing,
// with the grey-image deblur bound and without it; the deblur reads symbols the binarised
// reading does not.
TEST(MicroPDF417DeblurReader, BlurredSymbolsGiveTheirTextOrNothing) {
    const std::string dir = KORVATH_TEST_DATA "/deblur/";
    const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "micropdf417-truth.tsv");
    ASSERT_EQ(8u, rows.size());
    auto readAll = [&](std::vector<bool>& read) {
        for (const std::vector<std::string>& row : rows) {
            SCOPED_TRACE(row[0]);
            bool found = false;
            for (const std::string& text : ReadTexts(dir + row[0])) {
                EXPECT_EQ(row[1], text);
                found = found || text == row[1];
            }
            read.push_back(found);
        }
    };
    std::vector<bool> with, without;
    readAll(with);
    {
        stagetest::ModuleTableScope scope;
        scope.Table().deblurDecodeMicroPDF417 = nullptr;
        readAll(without);
    }
    int gained = 0, readWith = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i][0]);
        if (without[i]) {
            EXPECT_TRUE(with[i]);
        }
        gained += with[i] && !without[i];
        readWith += with[i];
    }
    // One symbol the deblur alone once read now reads without it too: its DataBar area without
    // a finder pattern is read as Micro PDF417. The 3-column symbol reads only since then. At
    // 0.8 module (06) the attempts miscount the rows; its RAP columns give them and its blur.
    // At 0.9 module on 3 px (07) the rows blur into each other: read from the rows unmixed.
    EXPECT_GE(gained, 1);
    EXPECT_EQ(8, readWith);
    EXPECT_TRUE(with[6]);
    EXPECT_TRUE(with[7]);
}

// Symbols blurred by 0.7-0.75 module: their cells are matched against the blurred patterns, and
// each gives exactly its text. The corpus pair are the heavy-blur symbols above.
TEST(PDF417DeblurReader, CellsBlurredPastTheirEdgesRead) {
    const std::string dir = KORVATH_TEST_DATA "/deblur/";
    std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(dir + "pdf417-blur-truth.tsv");
    ASSERT_EQ(2u, rows.size());
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(dir + "pdf417-corpus-truth.tsv"))
        rows.push_back(row);
    ASSERT_EQ(4u, rows.size());
    for (const std::vector<std::string>& row : rows) {
        ASSERT_GE(row.size(), 2u);
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(std::vector<std::string>{row[1]}, ReadTexts(dir + row[0]));
    }
}
