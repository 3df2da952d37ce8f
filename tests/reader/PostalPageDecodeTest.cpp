// Letter scans with a postal code below the address: every postal format decodes through the
// public reader to zint's input, by the default localisation and by each postal-capable mode,
// and no mode reads the address text as a code.
#include <gtest/gtest.h>

#include <string>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using velorin::qtx::CBarcodeReader;

namespace {

using readertest::FormatTexts;

// Australia Post results carry the format control code and the Reed-Solomon parity around the
// text: "FCC,DPID and customer information,parity".
std::string Comparable(const std::string& symbology, const std::string& text) {
    if (symbology != "AUSPOST") return text;
    const size_t a = text.find(','), b = text.rfind(',');
    return a == std::string::npos || b == a ? text : text.substr(a + 1, b - a - 1);
}

std::string Template(const char* mode, bool twoTrack = true) {
    std::string t = "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"p\",\"BarcodeFormatIds\":[\"BF_NULL\"],"
                    "\"BarcodeFormatIds_2\":[\"BF2_POSTALCODE\"";
    t += twoTrack ? ",\"BF2_PHARMACODE_TWO_TRACK\"]" : "]";
    if (mode) t += std::string(",\"LocalizationModes\":[{\"Mode\":\"") + mode + "\"}]";
    return t + "}}";
}

// Every format asked beside two-track Pharmacode, with all the time a page needs.
void AskEveryFormatAndTwoTrack(CBarcodeReader& reader) {
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                     "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"p\",\"BarcodeFormatIds\":[\"BF_ALL\"],"
                     "\"BarcodeFormatIds_2\":[\"BF2_PHARMACODE_TWO_TRACK\"]}}",
                     CM_REPLACE_EXISTING));
    readertest::AllowAllTheTimeNeeded(reader);
}

struct Page {
    std::string file, symbology, text;
};

std::vector<Page> Pages() {
    std::vector<Page> pages;
    for (const std::vector<std::string>& row : readertest::ReadFixtureTable(readertest::DataPath("postal/pages.tsv")))
        if (row.size() >= 4) pages.push_back({row[0], row[1], row[3]});
    return pages;
}

}  // namespace

TEST(PostalPageDecode, EveryFormatReadsThroughEachMode) {
    struct Case {
        const char* mode;       // null: the template's default localisation modes
        const char* skipped;    // pages this mode does not reach (their symbology names)
    } cases[] = {
        {nullptr, ""},
        {"LM_CONNECTED_BLOCKS", ""},
        {"LM_STATISTICS_POSTAL_CODE", "POSTNET"},  // the blurred, turned POSTNET grows from one end only
        {"LM_LINES", "POSTNET"},
    };
    const std::vector<Page> pages = Pages();
    ASSERT_EQ(8u, pages.size());
    for (const Case& c : cases) {
        CBarcodeReader reader;
        char error[256] = {0};
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(Template(c.mode).c_str(), CM_REPLACE_EXISTING, error,
                                                           sizeof error))
            << error;
        readertest::AllowAllTheTimeNeeded(reader);
        for (const Page& p : pages) {
            SCOPED_TRACE(std::string(c.mode ? c.mode : "default") + " " + p.file);
            const FormatTexts found = readertest::DecodeFileTexts(reader, readertest::DataPath("postal/" + p.file));
            // A wrong text is worse than none: whatever is read is the page's code.
            for (const auto& f : found) EXPECT_EQ(p.text, Comparable(p.symbology, f.second)) << f.first;
            if (std::string(c.skipped).find(p.symbology) == std::string::npos) {
                EXPECT_EQ(1u, found.size());
            }
        }
    }
}

TEST(PostalPageDecode, DirectScanReadsFromReferenceLines) {
    CBarcodeReader reader;
    char error[256] = {0};
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(Template("LM_SCAN_DIRECTLY").c_str(), CM_REPLACE_EXISTING,
                                                       error, sizeof error))
        << error;
    readertest::AllowAllTheTimeNeeded(reader);
    int read = 0;
    for (const Page& p : Pages()) {
        SCOPED_TRACE(p.file);
        const FormatTexts found = readertest::DecodeFileTexts(reader, readertest::DataPath("postal/" + p.file));
        for (const auto& f : found) EXPECT_EQ(p.text, Comparable(p.symbology, f.second)) << f.first;
        read += found.empty() ? 0 : 1;
    }
    // Two-state and four-state symbols of level pages: USPS, Australia Post and POSTNET.
    EXPECT_GE(read, 3);
}

TEST(PostalPageDecode, SmallTwoTrackGivesItsTextOrNothing) {
    // 2 px bars, turned by 30 degrees or under noise: a lower bar lost on the decoder's probe
    // lines, or bars left outside the area, once spelt another value. In the stacked rows each
    // row shows the bars of one track only, a bar every two or four modules; measured against
    // the median step, the wide gaps passed for single ones and each row read as 9840, a code
    // of full bars. Every other format is asked as well.
    CBarcodeReader reader;
    AskEveryFormatAndTwoTrack(reader);
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"pharma_two-turned30.png", "60997481"},
        {"pharma_two-noise.png", "30376859"},  // an area that ended three bars short
        {"pharma_two-stacked-rows.png", "5148410"},
    };
    for (const auto& c : cases)
        for (const auto& f : readertest::DecodeFileTexts(reader, readertest::DataPath(std::string("postal/") + c.file)))
            EXPECT_EQ(c.text, f.second) << c.file << " " << f.first;
}

TEST(PostalPageDecode, LeaningAndTurnedCodesReadWhole) {
    // leaning.tsv: bars leaning 10-12 degrees drift a whole bar apart between the multi-state
    // decoder's outer probe rows; the POSTNET and PLANET of these pages once gave nothing.
    // turned.tsv: codes turned by 30 degrees, whose areas once stopped at the bar group's last
    // bar, so the part of the code they held decoded to nothing.
    // slanted.tsv: two-state bars leaning 17 degrees at one end and upright at the other
    // move a whole bar between every pair of rows the decoders probe; only the two rows where
    // the short bars end see each bar in one place. In the slanted two-track Pharmacode ink
    // spread narrows a lower-track space holding two upper bars to 4.5 bar widths, where the
    // track test once expected one bar.
    // small.tsv: two-track Pharmacodes at a 1.5 px module, bars of 2 and 1 px with gaps of a
    // pixel; measured in bar widths, their wide spaces once held too many bars of the other track.
    // flecked.tsv: a noisy POSTNET whose area took in 33 specks beside its 59 bars; counted as
    // bars, they made a code too large to be one, and the page gave nothing.
    CBarcodeReader reader;
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(Template(nullptr).c_str(), CM_REPLACE_EXISTING));
    readertest::AllowAllTheTimeNeeded(reader);
    for (const char* table : {"postal/leaning.tsv", "postal/turned.tsv", "postal/slanted.tsv", "postal/small.tsv",
                              "postal/flecked.tsv"}) {
        const std::vector<std::vector<std::string>> rows = readertest::ReadFixtureTable(readertest::DataPath(table));
        ASSERT_FALSE(rows.empty()) << table;
        for (const std::vector<std::string>& row : rows) {
            ASSERT_GE(row.size(), 4u);
            SCOPED_TRACE(row[0]);
            const FormatTexts found = readertest::DecodeFileTexts(reader, readertest::DataPath("postal/" + row[0]));
            ASSERT_EQ(1u, found.size());
            EXPECT_EQ(row[3], Comparable(row[1], found[0].second));
        }
    }
}

TEST(PostalPageDecode, BlurredAndOneBitPagesRead) {
    // fine.tsv: 2 px bars two pixels apart on small pages. Lightly blurred, the 21 px block of
    // the page's binarization darkened the spaces as well and the code became one dark band;
    // stored with one bit a pixel, the bars broke and their gaps closed at random rows. At a
    // 1.5 px module the direct scan took a row inside the tracker band for the ascenders' zone,
    // and on the thin page the block of one bar pitch left most bars a pixel wide.
    // Each page once gave nothing; each must now give its one text, under the default modes and
    // when only the postal formats are asked.
    for (const bool twoTrack : {true, false}) {
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(Template(nullptr, twoTrack).c_str(), CM_REPLACE_EXISTING));
        readertest::AllowAllTheTimeNeeded(reader);
        const std::vector<std::vector<std::string>> rows =
            readertest::ReadFixtureTable(readertest::DataPath("postal/fine.tsv"));
        ASSERT_GE(rows.size(), 6u);
        for (const std::vector<std::string>& row : rows) {
            ASSERT_GE(row.size(), 4u);
            SCOPED_TRACE(row[0] + (twoTrack ? " with two-track" : ""));
            const FormatTexts found = readertest::DecodeFileTexts(reader, readertest::DataPath("postal/" + row[0]));
            ASSERT_EQ(1u, found.size());
            EXPECT_EQ(row[3], found[0].second);
        }
    }
}

TEST(PostalPageDecode, FannedCodeGivesItsTextOrNothing) {
    // keystoned.tsv: bars fanning out towards the near edge. The two rows where the short bars
    // end crossed only the middle of the code, and a data bar taken for a frame bar once gave six
    // of its digits, whose sum happened to pass the check. The statistics mode reads the whole
    // code when two-track Pharmacode is not asked as well; no mode may give a part of it.
    const std::vector<std::vector<std::string>> rows =
        readertest::ReadFixtureTable(readertest::DataPath("postal/keystoned.tsv"));
    ASSERT_EQ(1u, rows.size());
    ASSERT_GE(rows[0].size(), 4u);
    const std::string file = readertest::DataPath("postal/" + rows[0][0]);
    for (const char* mode : {"LM_STATISTICS_POSTAL_CODE", static_cast<const char*>(nullptr), "LM_CONNECTED_BLOCKS",
                             "LM_LINES", "LM_SCAN_DIRECTLY"}) {
        SCOPED_TRACE(mode ? mode : "default");
        CBarcodeReader reader;
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(Template(mode, false).c_str(), CM_REPLACE_EXISTING));
        readertest::AllowAllTheTimeNeeded(reader);
        const FormatTexts found = readertest::DecodeFileTexts(reader, file);
        for (const auto& f : found) EXPECT_EQ(rows[0][3], f.second) << f.first;
        if (mode && std::string(mode) == "LM_STATISTICS_POSTAL_CODE") {
            EXPECT_EQ(1u, found.size());
        }
    }
}

TEST(PostalPageDecode, CodesMeasuredAsTextRead) {
    // lettered.tsv: codes alone on their pages, turned by 30 degrees or fanned out by a keystone,
    // that only the lines mode finds. The text filter measured their bars as characters of 8 or
    // 9 px and the line extraction dropped every line shorter than two of them: every bar. Read
    // as the benchmark reads them, with every format of the first word, and with the postal
    // formats of the second word together.
    const std::vector<std::vector<std::string>> rows =
        readertest::ReadFixtureTable(readertest::DataPath("postal/lettered.tsv"));
    ASSERT_EQ(3u, rows.size());
    for (const bool together : {false, true}) {
        for (const std::vector<std::string>& row : rows) {
            ASSERT_GE(row.size(), 4u);
            SCOPED_TRACE(row[0] + (together ? " with every postal format" : ""));
            const bool pharma = row[1] == "PHARMA_TWO";
            const std::string formats = together ? "\"BF2_POSTALCODE\",\"BF2_PHARMACODE_TWO_TRACK\""
                                           : (pharma ? "\"BF2_PHARMACODE_TWO_TRACK\"" : "\"BF2_POSTALCODE\"");
            const std::string settings =
                "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"p\",\"BarcodeFormatIds\":[\"BF_ALL\"],"
                "\"BarcodeFormatIds_2\":[" + formats + "]}}";
            CBarcodeReader reader;
            ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING));
            readertest::AllowAllTheTimeNeeded(reader);
            const FormatTexts found = readertest::DecodeFileTexts(reader, readertest::DataPath("postal/" + row[0]));
            ASSERT_EQ(1u, found.size());
            EXPECT_EQ(row[3], found[0].second);
        }
    }
}

TEST(PostalPageDecode, ThinTurnedBarsReadAtTwiceTheSize) {
    // thin.tsv: two-track Pharmacodes turned by 30 degrees on small pages, their bars one and two
    // pixels wide. Block widths of 2, 1, 2, 1 failed the bar-width test by a pixel and the zone
    // grown from them kept one block of the three it needs; the pages gave nothing until they
    // were read again at twice their size. The corners are the page's: about its dark pixels (a
    // rectangle turned round bars of two lengths reaches past their box by a few pixels).
    const struct {
        int left, right, top, bottom;
    } inks[] = {{32, 74, 33, 68}, {33, 91, 37, 74}};
    const std::vector<std::vector<std::string>> rows =
        readertest::ReadFixtureTable(readertest::DataPath("postal/thin.tsv"));
    ASSERT_EQ(2u, rows.size());
    CBarcodeReader reader;
    AskEveryFormatAndTwoTrack(reader);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        ASSERT_GE(row.size(), 4u);
        SCOPED_TRACE(row[0]);
        ASSERT_EQ(0, reader.DecodeFile(readertest::DataPath("postal/" + row[0]).c_str(), ""));
        tagTextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        ASSERT_TRUE(results);
        ASSERT_EQ(1, results->resultsCount);
        EXPECT_EQ(row[3], std::string(results->results[0]->barcodeText));
        const LocalizationResult* where = results->results[0]->localizationResult;
        ASSERT_TRUE(where);
        const int xs[4] = {where->x1, where->x2, where->x3, where->x4};
        const int ys[4] = {where->y1, where->y2, where->y3, where->y4};
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(xs[k], inks[i].left - 8) << k;
            EXPECT_LE(xs[k], inks[i].right + 8) << k;
            EXPECT_GE(ys[k], inks[i].top - 8) << k;
            EXPECT_LE(ys[k], inks[i].bottom + 8) << k;
        }
        CBarcodeReader::FreeTextResults(&results);
    }
}

TEST(PostalPageDecode, EnlargedPageGivesItsTextOrNothing) {
    // broken.tsv: two-track Pharmacodes fanned out by a keystone or in stacked rows, which give
    // nothing at their own size. At twice the size their broken bars spelt 120, 1092 and
    // 29007639, values no check refuses; the page at three times its size reads otherwise or
    // not at all, so no value may come out. The lines mode alone read the last page at its own
    // size as 4616970: its fanned bars lean by half a pitch across the lower track.
    const std::vector<std::vector<std::string>> rows =
        readertest::ReadFixtureTable(readertest::DataPath("postal/broken.tsv"));
    ASSERT_EQ(4u, rows.size());
    for (const char* modes : {"", ",\"LocalizationModes\":[{\"Mode\":\"LM_LINES\"}]"}) {
        SCOPED_TRACE(modes);
        CBarcodeReader reader;
        const std::string settings = std::string("{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"p\"") + modes +
                                     ",\"BarcodeFormatIds\":[\"BF_ALL\"],\"BarcodeFormatIds_2\":[\"BF2_PHARMACODE_TWO_TRACK\"]}}";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING));
        readertest::AllowAllTheTimeNeeded(reader);
        for (const std::vector<std::string>& row : rows) {
            ASSERT_GE(row.size(), 4u);
            SCOPED_TRACE(row[0]);
            for (const auto& f : readertest::DecodeFileTexts(reader, readertest::DataPath("postal/" + row[0])))
                EXPECT_EQ(row[3], f.second) << f.first;
        }
    }
}
