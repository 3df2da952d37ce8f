// Micro PDF417 symbols read end to end through the reader with the default template: zint's
// text, and a sampling image that is zint's module matrix bit for bit. Decoded PDF417 symbols
// carry their regenerated module matrix too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../pdf417/MicroPdf417Fixture.h"
#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

namespace {

// The sampling image as module rows, 1 for a bar.
std::vector<std::vector<int>> SampledModules(const TextResult& r) {
    std::vector<std::vector<int>> rows;
    if (r.resultsCount < 1 || !r.results[0]) return rows;
    const SamplingImageData& s = r.results[0]->samplingImage;
    for (int y = 0; y < s.height; ++y) {
        rows.emplace_back();
        for (int x = 0; x < s.width; ++x) rows.back().push_back(s.bytes[static_cast<size_t>(y) * s.width + x] == 0);
    }
    return rows;
}

const std::string kDir = KORVATH_TEST_DATA "/micropdf417/";

// Reads every image of a fixture table (file first, text in hex last) with the default template
// and all the time it needs, and hands each one's results to check.
void ReadFixtureImages(const std::string& table, const std::string& folder, size_t count,
                       const std::function<void(const std::string&, const std::string&,
                                                const readertest::ResultsHolder&)>& check) {
    const auto rows = readertest::ReadFixtureTable(kDir + table);
    ASSERT_EQ(count, rows.size());
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 2u);
        SCOPED_TRACE(row[0]);
        CBarcodeReader reader;
        readertest::AllowAllTheTimeNeeded(reader);
        ASSERT_EQ(0, reader.DecodeFile((kDir + folder + row[0]).c_str(), ""));
        readertest::ResultsHolder results;
        ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
        check(row[0], micropdf417test::FromHex(row.back()), results);
    }
}

// The result's sampling image against zint's --dump of the symbol (a path under micropdf417/).
void ExpectZintModules(const std::string& dump, const TextResult& r) {
    std::vector<std::vector<int>> expected = micropdf417test::ReadDump(dump, 0);
    const std::vector<std::vector<int>> sampled = SampledModules(r);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(sampled.empty());
    ASSERT_EQ(expected.size(), sampled.size());
    for (auto& e : expected) e.resize(sampled[0].size());
    EXPECT_EQ(expected, sampled);
}

}  // namespace

TEST(MicroPDF417Reader, ZintSymbolsReadWithTheirModuleMatrix) {
    ReadFixtureImages("images.tsv", "images/", 11, [](const std::string& file, const std::string& text,
                                                      const readertest::ResultsHolder& results) {
        ASSERT_EQ(1, results.Count());
        const TextResult& r = results[0];
        EXPECT_EQ(BF_MICRO_PDF417, r.barcodeFormat);
        EXPECT_EQ(text, r.barcodeText ? r.barcodeText : "");
        // The symbol's modules, as zint drew them.
        const std::string stem = file.substr(0, file.find('-', file.find('-') + 1));
        ExpectZintModules("layouts/" + stem.substr(0, stem.find('.')) + ".txt", r);
    });
}

// Short symbols whose line-located area was once handed on mirrored (its corners turning the
// wrong way), so that bound finding dropped it and the Micro PDF417 reader never saw it; a
// symbol in perspective whose slanted codeword blocks once searched square to their edge, off
// the symbol's rows, so that they never joined one zone; a symbol turned 30 degrees whose
// blocks are not marked, so that its areas came out DataBar without a finder pattern and were
// never read as Micro PDF417; and two more turned 30 degrees whose DataBar areas came out turned
// around, so that the Micro PDF417 reader saw them upside down.
TEST(MicroPDF417Reader, ShortSymbolsFromTheReadRateCorpusRead) {
    ReadFixtureImages("missed.tsv", "missed/", 6, [](const std::string&, const std::string& text,
                                                     const readertest::ResultsHolder& results) {
        ASSERT_EQ(1, results.Count());
        EXPECT_EQ(BF_MICRO_PDF417, results[0].barcodeFormat);
        EXPECT_EQ(text, results[0].barcodeText ? results[0].barcodeText : "");
    });
}

// Read-rate cells blurred by 0.6 to 1.2 module, whose earlier attempts learnt a row count or a
// codeword width that was wrong: the RAP columns, drawn through each layout and blur, settle
// both, and the cells are matched through that blur. Two more are areas of merged bars that come
// out DataBar without a finder pattern and show no RAP once binarised: their grey RAP columns
// make them Micro PDF417. Each gives exactly its text.
TEST(MicroPDF417Reader, BlurredSymbolsReadThroughTheirRapColumns) {
    ReadFixtureImages("blurred.tsv", "blurred/", 7, [](const std::string&, const std::string& text,
                                                       const readertest::ResultsHolder& results) {
        ASSERT_EQ(1, results.Count());
        EXPECT_EQ(BF_MICRO_PDF417, results[0].barcodeFormat);
        EXPECT_EQ(text, results[0].barcodeText ? results[0].barcodeText : "");
    });
}

// Read-rate cells, one under noise and two turned 30 degrees, whose every located area ends
// inside the symbol's rows, short of one row address column: the area is carried along the rows
// to their end before it is cropped. Each gives exactly its text.
TEST(MicroPDF417Reader, AreasEndingInsideTheRowsRead) {
    ReadFixtureImages("cut.tsv", "cut/", 3, [](const std::string&, const std::string& text,
                                               const readertest::ResultsHolder& results) {
        ASSERT_EQ(1, results.Count());
        EXPECT_EQ(BF_MICRO_PDF417, results[0].barcodeFormat);
        EXPECT_EQ(text, results[0].barcodeText ? results[0].barcodeText : "");
    });
}

// Clean symbols of 1 to 4 columns, short to tall, at 2 to 4 px a module. The short ones of 4 to
// 14 rows are located as DataBar areas without a finder pattern and too short for a marked
// codeword block: they read because their rows' RAP numbers step. The 1-column 14-row symbol at
// 2 px has nearly all its elements one or two modules wide, so its widths fail the linear test
// as well and its area is recognised by those numbers while it is bounded. Each reads as zint
// drew it, module for module.
TEST(MicroPDF417Reader, CleanSymbolsOfEverySizeRead) {
    ReadFixtureImages("sizes.tsv", "sizes/", 39, [](const std::string& file, const std::string& text,
                                                    const readertest::ResultsHolder& results) {
        ASSERT_EQ(1, results.Count());
        EXPECT_EQ(BF_MICRO_PDF417, results[0].barcodeFormat);
        EXPECT_EQ(text, results[0].barcodeText ? results[0].barcodeText : "");
        // cC-rR-pN.png: the symbol's dump is cC-rR.txt.
        ExpectZintModules("sizes/" + file.substr(0, file.rfind('-')) + ".txt", results[0]);
    });
}

TEST(MicroPDF417Reader, DecodedPdf417SymbolCarriesItsModuleMatrix) {
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    ASSERT_EQ(0, reader.DecodeFile(KORVATH_TEST_DATA "/pdf417reader/c3-e2.png", ""));
    readertest::ResultsHolder results;
    ASSERT_EQ(0, reader.GetAllTextResults(&results.array));
    ASSERT_EQ(1, results.Count());
    const std::vector<std::vector<int>> sampled = SampledModules(results[0]);
    ASSERT_GE(sampled.size(), 3u);
    ASSERT_EQ(17u * 3 + 69, sampled[0].size());
    for (const auto& row : sampled) {
        int start = 0, stop = 0;
        for (int i = 0; i < 17; ++i) start = (start << 1) | row[static_cast<size_t>(i)];
        for (int i = 0; i < 18; ++i) stop = (stop << 1) | row[row.size() - 18 + static_cast<size_t>(i)];
        EXPECT_EQ(0x1FEA8, start);
        EXPECT_EQ(0x3FA29, stop);
    }
}

// Composites drawn with few or noisy pixels read whole, not as the linear symbol alone: component
// rows three pixels high or less (read-rate cells at 1.5 px a module and under a keystone),
// one-module elements binarised to a single pixel (the perspective and 1-bit cells), specks in
// the linear symbol's spaces that make its measured module a pixel short (the noise cell), and a
// strong keystone whose linear symbol is decoded on a short strip of its bar rows (one of them
// once read with a wrong component), and two thresholded ones: ragged guard bars that once failed
// the line confirming the component, and RAP columns with rows missed that once took a composite
// layout whose row count matched but whose start did not, and a left guard bar thinned to one
// pixel at the middle row, which put the line confirming the component beside the bar.
TEST(MicroPDF417Reader, CompositeOfFewOrNoisyPixelsReadsWhole) {
    const std::pair<const char*, size_t> tables[] = {{"composite-few-pixel-rows.tsv", 3},
                                                     {"composite-single-pixel-elements.tsv", 2},
                                                     {"composite-noise.tsv", 6}};
    for (const auto& [table, count] : tables) {
        const auto rows = readertest::ReadFixtureTable(kDir + table);
        ASSERT_EQ(count, rows.size()) << table;
        for (const auto& row : rows) {
            SCOPED_TRACE(row[0]);
            CBarcodeReader reader;
            readertest::AllowAllTheTimeNeeded(reader);
            const readertest::FormatTexts expected{{"GS1 Composite Code", micropdf417test::FromHex(row.back())}};
            EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, kDir + "composite/" + row[0]));
        }
    }
}

// A composite printed up to the image's edges (the read-rate corpus's no-quiet-zone EAN-13 with
// its component) reads as one composite result, with the default modes and with LM_LINES alone,
// whose Micro PDF417 reading of the component once came out as a result of its own.
TEST(MicroPDF417Reader, CompositeAtTheImageEdgeReadsWhole) {
    const auto rows = readertest::ReadFixtureTable(kDir + "composite-images.tsv");
    ASSERT_EQ(1u, rows.size());
    for (const char* modes : {"", ", \"LocalizationModes\": [{\"Mode\": \"LM_LINES\"}]"}) {
        SCOPED_TRACE(modes);
        CBarcodeReader reader;
        const std::string settings = std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"c\"") +
                                     modes + "}}";
        char error[256] = {0};
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
        readertest::AllowAllTheTimeNeeded(reader);
        const readertest::FormatTexts expected{{"GS1 Composite Code", micropdf417test::FromHex(rows[0].back())}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, kDir + "composite/" + rows[0][0]));
    }
}
