// GS1 DataBar Omnidirectional, Truncated, Limited and Expanded pages through the public reader:
// zint's symbols at 2 to 4 px modules, upright, turned and lightly blurred, read to their GTIN or
// element strings.
#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<Page> LoadIndex(const std::string& table = "index.txt") {
    std::vector<Page> out;
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(KORVATH_TEST_DATA "/databar/" + table))
        if (row.size() == 3 && row[0][0] != '#') out.push_back({row[0], row[1], row[2]});
    return out;
}

// Each page of a table, read with the default template (or the settings given), gives exactly
// its one format and text; count, when not 0, is how many pages the table must list.
void ExpectIndexReadsWhole(const std::string& table, size_t count, const char* settings = nullptr) {
    const std::vector<Page> pages = LoadIndex(table);
    if (count) {
        ASSERT_EQ(count, pages.size()) << table;
    } else {
        ASSERT_FALSE(pages.empty()) << table;
    }
    CBarcodeReader reader;
    if (settings) {
        char error[256] = "";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings, CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
    }
    // A slow sanitizer build on a loaded machine must not time a page out.
    readertest::AllowAllTheTimeNeeded(reader);
    for (const Page& p : pages) {
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file)) << p.file;
    }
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

// The σ = 2 blurred Limited symbol melts in every binarised image: only the DataBar deblur path,
// which re-fits its widths from the grey strip, reads it, and the decode stage gives such a result
// its minimum confidence plus one.
TEST(DataBarReader, BlurredSymbolReadsThroughTheDeblurPath) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.DecodeFile(KORVATH_TEST_DATA "/databar/limited_m3_blur2.png", ""));
    tagTextResultArray* results = nullptr;
    ASSERT_EQ(0, reader.GetAllTextResults(&results));
    ASSERT_TRUE(results);
    ASSERT_EQ(1, results->resultsCount);
    EXPECT_STREQ("01234567890128", results->results[0]->barcodeText);
    const LocalizationResult* where = results->results[0]->localizationResult;
    ASSERT_TRUE(where);
    EXPECT_EQ(31, where->confidence);
    CBarcodeReader::FreeTextResults(&results);
}

// Limited seen at a slant: the module grows along the rows, so no one module fits all three
// characters' spans, and the symbol is found only when each outer character keeps its own.
TEST(DataBarReader, SlantedLimitedReadsItsText) {
    ExpectIndexReadsWhole("slant.txt", 2);
}

// A half that only one scan row reads: the turned Stacked symbol's bottom row gives one whole row
// and nothing else, and stands on it. Areas cut across the bottom row of Stacked
// Omnidirectional symbols meet the top row on their last scan row only: such an area's height
// would make them Stacked, so there the lone row does not stand and a whole area reads them.
TEST(DataBarReader, HalfReadOnOneRow) {
    ExpectIndexReadsWhole("stacked-lone-row.txt", 3);
}

// Read-rate cells whose scan lines each spoil a different character: only one line of the
// thresholded Stacked Omnidirectional's top row reads whole, so the halves are decided character
// by character across the lines. In the turned one the bottom finder reads as two patterns
// equally often, and the checksum picks the one that fits. In another a character of the bottom
// row reads on three lines, differently on one: two lines against one decide it.
TEST(DataBarReader, DamagedLinesVoteCharacterByCharacter) {
    ExpectIndexReadsWhole("cells.txt", 0);
}

// Clean stacked cells once lost whole: scan lines that met a weak finder match over a guard and a
// character before the row's real finder, in either direction; an Expanded Stacked row read
// against its printed direction whose finder the row sampling measured in two scales; and an
// Expanded Stacked area located over a quarter of its rows' length.
TEST(DataBarReader, CleanStackedCellsReadTheirText) {
    ExpectIndexReadsWhole("clean-cells.txt", 5);
}

// DataBar Stacked turned 30 degrees: the located area holds one 5- or 7-module row, and the
// other row is found only by a search that starts beyond it, not over it. In the third the
// bound detection's own band beside the row meets no finder, and the side is carried over the
// row the classifier found.
TEST(DataBarReader, TurnedStackedFindsItsOtherRow) {
    ExpectIndexReadsWhole("turned-cells.txt", 3);
}

// Thresholded Stacked Omnidirectional whose area holds its bottom row alone: the search for the
// neighbouring row must lay its band beyond the area's edge, where the pair's other finder lies.
// A band laid back over the row already found meets that row's finders again and the top row is
// never joined.
TEST(DataBarReader, StackedOmniRowFindsTheRowBeyondIt) {
    ExpectIndexReadsWhole("row-beyond-cells.txt", 1);
}

// Thresholded Stacked Omnidirectional whose area holds the bottom row alone, the top row's finder
// found beyond it by the classifier: the long side must be carried over that 33-module row, as it
// is over an Expanded or a thin Stacked row. Left short, the scan rows and the deblur's row bands
// meet the bottom row alone and the halves never pair.
TEST(DataBarReader, StackedOmniAreaIsCarriedOverTheRowBeyondIt) {
    ExpectIndexReadsWhole("row-over-cells.txt", 2);
}

// DataBar Stacked turned 30 degrees whose area covers both rows but whose end side cuts through a
// finder: the run search beyond that side stops in the finder's wide space, and unless the side
// is carried past the finder the area stays short of the symbol's end.
TEST(DataBarReader, StackedAreaEndingInsideItsFinderGrowsPastIt) {
    ExpectIndexReadsWhole("finder-cut-cells.txt", 1);
}

// The same cut on a Stacked Omnidirectional area with the lines localisation alone: the area is
// as tall as both rows, the run search beyond it still finds the symbol's end, and a side carried
// past the finder lost the read.
TEST(DataBarReader, TallStackedAreaEndingInsideItsFinderKeepsItsSide) {
    ExpectIndexReadsWhole("finder-cut-lines-cells.txt", 1,
                          "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"lines_only\","
                          " \"LocalizationModes\": [{\"Mode\": \"LM_LINES\"}]}}");
}

// DataBar Stacked with the lines localisation alone, whose area starts as a stretch of one row:
// the side is carried over the other row the classifier found only once that row's finder lies
// beside the area. Carried earlier, while the finder lay beyond the area's end, the ends stopped
// there (upright, and turned with its ends run out to the image border); carried once beside,
// the rows in perspective and the second turned one read.
// A Stacked Omnidirectional area in noise holding its bottom row finds the top row only in a band
// laid beyond its edge.
TEST(DataBarReader, StackedAreaReachesItsOtherRowWithLinesAlone) {
    ExpectIndexReadsWhole("lines-cells.txt", 5,
                          "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"lines_only\","
                          " \"LocalizationModes\": [{\"Mode\": \"LM_LINES\"}]}}");
}

// Expanded Stacked in perspective with the lines localisation alone. Its format score is 100
// less the Expanded score plus a bonus, so the two reading directions score 97 and 100, and a
// one-pixel change of the area's corner swaps them; the records keep both directions' scores,
// so the forward reading is still tried when the reversed one scores higher and fails.
TEST(DataBarReader, ExpandedStackedTriesBothCloseDirections) {
    ExpectIndexReadsWhole("direction-lines-cells.txt", 1,
                          "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"lines_only\","
                          " \"LocalizationModes\": [{\"Mode\": \"LM_LINES\"}]}}");
}

// DataBar Limited on a 4-pixel strip whose two reading directions score alike: after the
// cross-row pass tries both, the row-by-row reading of the first direction must sample as many
// rows as when that direction is tried alone (the second direction's halved share was kept).
TEST(DataBarReader, LimitedRowByRowReadingKeepsItsRows) {
    ExpectIndexReadsWhole("limited-rows-cells.txt", 1,
                          "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"no_deep\", \"DeblurModes\": ["
                          "{\"Mode\": \"DM_BASED_ON_LOC_BIN\"}, {\"Mode\": \"DM_THRESHOLD_BINARIZATION\"},"
                          " {\"Mode\": \"DM_DIRECT_BINARIZATION\"}, {\"Mode\": \"DM_SMOOTHING\"},"
                          " {\"Mode\": \"DM_GRAY_EQUALIZATION\"}, {\"Mode\": \"DM_MORPHING\"}]}}");
}

// Areas that may be 1D or DataBar, where the classifier saw stacked rows: their 1D records score
// no stacked format (a scan line crosses one row), yet the stacked format is still tried. A
// DataBar Stacked cell turned 30 degrees with one of its finders found, and an Expanded Stacked
// cell in noise.
TEST(DataBarReader, StackedFormatWithoutRecordIsTried) {
    ExpectIndexReadsWhole("unscored-cells.txt", 2);
}

// Thresholded Expanded Stacked whose area holds one printed row and was located with a module a
// half too wide: the finders over the other rows are sized by the row table's finders, and the
// sides are carried over those rows.
TEST(DataBarReader, StackedRowsSizedByTheirFindersModule) {
    ExpectIndexReadsWhole("module-cells.txt", 1);
}

// Expanded at 1.5 px a module: the rounded widths of some characters total 17 modules yet read
// a wrong value on every scan line; the characters' pair sums read them right.
TEST(DataBarReader, FineModuleExpandedReadsFromPairSums) {
    ExpectIndexReadsWhole("fine-cells.txt", 2);
}

// Expanded Stacked in noise, its rows scanned from right to left and its last row stopping
// short: each end side is set from the finder lying farthest towards it, not from the finder
// first or last in the scan, which carried an end side into the middle of the symbol.
TEST(DataBarReader, EndSidesFollowTheOutermostFinders) {
    ExpectIndexReadsWhole("finder-end-cells.txt", 1);
}

// Asked for DataBar alone, the pages read the same.
TEST(DataBarReader, DataBarFormatsAlone) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"d\", \"BarcodeFormatIds\": "
                     "[\"BF_GS1_DATABAR\"]}}",
                     CM_REPLACE_EXISTING));
    for (const Page& p : LoadIndex()) {
        if (p.file.find("_r") == std::string::npos) continue;
        const std::vector<std::pair<std::string, std::string>> expected{{p.format, p.text}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file)) << p.file;
    }
}

namespace {

std::vector<Page> LoadStackedAndCompositePages() {
    std::vector<Page> out;
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(KORVATH_TEST_DATA "/databar/pages2.txt"))
        if (row.size() == 3 && row[0][0] != '#') out.push_back({row[0], row[1], row[2]});
    return out;
}

// Pages the engine does not read yet: stacked symbols whose printed rows the localisation finds
// as separate areas, and composites with such a linear symbol. They must not read wrongly either.
bool NotReadYet(const std::string& file) {
    static const char* const kPages[] = {"stacked_m4_r20.png", "expstacked_c3_m3_r10.png", "stackedomni_m2_blur.png",
                                         "cc137_m1_s3.png",    "cc138_m2_s3.png",          "cc139_m1_s3.png"};
    for (const char* p : kPages)
        if (file == p) return true;
    return false;
}

}  // namespace

// Stacked symbols and GS1 Composites (zint 79, 80, 81 and 130 to 136 in every component mode): a
// composite reads as one result, the linear text, "|" and the component's element string.
TEST(DataBarReader, StackedAndCompositePages) {
    const std::vector<Page> pages = LoadStackedAndCompositePages();
    ASSERT_GE(pages.size(), 20u);
    CBarcodeReader reader;
    // Stacked rows read across several areas take seconds under the sanitizers.
    readertest::AllowAllTheTimeNeeded(reader);
    for (const Page& p : pages) {
        const readertest::FormatTexts got = readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file);
        const readertest::FormatTexts expected{{p.format, p.text}};
        if (!NotReadYet(p.file)) {
            EXPECT_EQ(expected, got) << p.file;
            continue;
        }
        for (const auto& r : got) {
            const std::string linear = p.text.substr(0, p.text.find('|'));
            EXPECT_TRUE(r.second == p.text || r.second == linear) << p.file << ": " << r.second;
        }
    }
}

// The bars at the left edge of a blurred Stacked Omnidirectional symbol look like "Patch 2" on
// lines that end inside the symbol. With Patch Code asked for beside DataBar, and with every
// format, the page gives the symbol's text or nothing.
TEST(DataBarReader, BlurredStackedSymbolEdgeIsNoPatch) {
    const std::string file = KORVATH_TEST_DATA "/databar/stackedomni_m2_blur.png";
    const readertest::FormatTexts right{{"GS1 Databar Stacked Omnidirectional", "10065994307273"}};
    for (const char* formats : {"\"BF_PATCHCODE\", \"BF_GS1_DATABAR\"", "\"BF_ALL\"", "\"BF_PATCHCODE\""}) {
        const std::string settings =
            std::string("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"d\", \"BarcodeFormatIds\": [") +
            formats + "]}}";
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING));
        readertest::AllowAllTheTimeNeeded(reader);
        const readertest::FormatTexts got = readertest::DecodeFileTexts(reader, file);
        EXPECT_TRUE(got.empty() || got == right) << formats << ": " << (got.empty() ? "" : got.front().second);
    }
}

// Without BF_GS1_COMPOSITE the two components of a composite stay apart: the linear symbol reads
// alone, and so does a component read as Micro PDF417.
TEST(DataBarReader, CompositeOnlyWhenRequested) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"d\", \"BarcodeFormatIds\": "
                     "[\"BF_ONED\", \"BF_GS1_DATABAR\", \"BF_MICRO_PDF417\"]}}",
                     CM_REPLACE_EXISTING));
    const readertest::FormatTexts got =
        readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/cc132_m1_s2.png");
    ASSERT_FALSE(got.empty());
    for (const auto& r : got) EXPECT_EQ(std::string::npos, r.second.find('|')) << r.first;
    EXPECT_EQ("20012345678909", got.front().second);
}

// Located by connected blocks alone: every page gives its own text or nothing, and the stacked
// symbols whose rows the separator joins into toothed blobs read from the areas the DataBar
// contour locator chains from those blobs (no other connected-block area holds both rows).
TEST(DataBarReader, ConnectedBlocksAloneReadNothingWrong) {
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"d\", \"BarcodeFormatIds\": "
                     "[\"BF_GS1_DATABAR\"], \"LocalizationModes\": [{\"Mode\": \"LM_CONNECTED_BLOCKS\"}]}}",
                     CM_REPLACE_EXISTING));
    readertest::AllowAllTheTimeNeeded(reader);
    std::vector<Page> pages = LoadIndex();
    for (const Page& p : LoadStackedAndCompositePages())
        if (p.format != "GS1 Composite Code") pages.push_back(p);
    const std::vector<std::string> chained{"stackedomni_m2.png", "expstacked_c1_m3.png", "expstacked_c2_m2.png"};
    for (const Page& p : pages) {
        const readertest::FormatTexts got = readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file);
        for (const auto& r : got) EXPECT_EQ(p.text, r.second) << p.file;
        if (std::find(chained.begin(), chained.end(), p.file) != chained.end()) {
            EXPECT_EQ((readertest::FormatTexts{{p.format, p.text}}), got) << p.file;
        }
    }
}

// Expanded Stacked symbols of three printed rows whose located area holds two: the area's long
// side is carried over the third row and the symbol reads whole. Stacked Omnidirectional pages
// whose other row shows a finder that also reads as an Expanded one keep their own reading. An
// Expanded row printed three times shifted sideways, whose area lies on one copy: the first rows
// sampled read it once, and the rest of the rows give it the second reading it needs.
TEST(DataBarReader, ExpandedStackedRowBeyondTheArea) {
    // file, format, condition, right text
    const std::vector<std::vector<std::string>> pages =
        readertest::ReadFixtureIndex(KORVATH_TEST_DATA "/expstackedrows/index.txt");
    ASSERT_FALSE(pages.empty());
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    for (const std::vector<std::string>& p : pages) {
        ASSERT_EQ(4u, p.size()) << p[0];
        const readertest::FormatTexts expected{{p[1], p[3]}};
        EXPECT_EQ(expected, readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/expstackedrows/" + p[0]))
            << p[0] << " (" << p[2] << ")";
    }
}

// Expanded Stacked symbols whose even rows read backward: the result's corners span the symbol
// (the box of its dark pixels, within two modules) instead of meeting in its middle.
TEST(DataBarReader, ExpandedStackedCornersSpanTheRows) {
    const struct {
        const char* file;
        int module, left, right, top, bottom;  // dark pixels of the linear rows
    } pages[] = {{"expstacked_c2_m2.png", 2, 24, 227, 24, 165},
                 {"expstacked_c4_m4.png", 4, 48, 847, 48, 479},
                 {"cc139_m1_s3.png", 3, 36, 341, 36, 269}};
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    for (const auto& p : pages) {
        ASSERT_EQ(0, reader.DecodeFile((std::string(KORVATH_TEST_DATA) + "/databar/" + p.file).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results && results->resultsCount >= 1) << p.file;
        const LocalizationResult* where = results->results[0]->localizationResult;
        ASSERT_TRUE(where) << p.file;
        const int xs[4] = {where->x1, where->x2, where->x3, where->x4};
        const int ys[4] = {where->y1, where->y2, where->y3, where->y4};
        const int slack = 2 * p.module;
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(xs[k], p.left - slack) << p.file;
            EXPECT_LE(xs[k], p.right + slack) << p.file;
            EXPECT_GE(ys[k], p.top - slack) << p.file;
            EXPECT_LE(ys[k], p.bottom + slack) << p.file;
        }
        const int width = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
        EXPECT_GE(4 * width, 3 * (p.right - p.left)) << p.file << ": " << width;
        CBarcodeReader::FreeTextResults(&results);
    }
}

// Blurred Stacked Omnidirectional read through the deblur path: a group of the top row offered
// a count one module short before the right one, and the row read with that character mended to
// another, so the symbol failed its check; the best-scoring count is now tried first. In the
// second the deblur area takes in background along the rows: wider than tall, yet 45 of its
// modules tall, so it is no short Stacked symbol.
TEST(DataBarReader, BlurredStackedOmniReadsItsTextAndFormat) {
    ExpectIndexReadsWhole("blur-cells.txt", 2);
}

// Blurred and thresholded Stacked and Stacked Omnidirectional whose one-module finder bars vanish
// in every binary image, so that the area has no row table: the two rows are found in the grey
// strip and each is measured by its length. Among them a row that reads only when measured as the
// row it is (48 or 50 modules), an area without margin that reads only once widened, and a
// thresholded band that reads only once smoothed, two rows whose finder's 9-module element
// reads as 9 only at the row's middle, and a turned symbol whose area holds only its last
// character, read once widened to the rows' length.
TEST(DataBarReader, BlurredTwoRowSymbolsWithoutRowTableRead) {
    ExpectIndexReadsWhole("blur-rows-cells.txt", 9);
}

// At heavier blur the bottom row of this Stacked Omnidirectional measures two modules short, and
// a character mended to another value passed the check character: no text but the right one.
TEST(DataBarReader, TwoRowsMeasuredShortGiveNoOtherText) {
    const std::vector<Page> pages = LoadIndex("blur-rows-guard-cells.txt");
    ASSERT_EQ(1u, pages.size());
    CBarcodeReader reader;
    readertest::AllowAllTheTimeNeeded(reader);
    for (const Page& p : pages)
        for (const auto& read : readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/databar/" + p.file))
            EXPECT_EQ(p.text, read.second) << p.file;
}
