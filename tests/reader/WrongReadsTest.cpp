// Images the engine once read as a wrong text: an area cut inside an Interleaved 2 of 5, an
// EAN-8 found inside a UPC-A, aliased Code 128 and EAN-13, deblurred UPC-A, Code 93 and Code 128
// of poor fit, a deblurred EAN-13 of thin bars passing its check digit, a deblurred EAN-13 whose
// strip halves read two texts, a Code 128 whose only rows passing the check misread alike,
// EAN/UPC right halves holding even-parity digits, an EAN-13 whose scratches along the bars turn
// two digits into others passing the check digit, reads that disagree, Pharmacodes with a bar
// misjudged, lost or cut off or read mirrored, two-track Pharmacode areas ending short, a
// thresholded Codabar row read from a start found among its data, the stop character of a Code 39
// reaching into the page margin read as a Patch Code, a blurred Code 93 whose first binarization
// alone read a text passing both checks, Code 11 characters read at a wrong element width, weak
// Code 11 texts of one check character or none built again from alternative characters until a C
// and a K held by chance.
// Each must give its right text or nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Korvath.h"
#include "ReaderTestSupport.h"

using namespace velorin::qtx;

TEST(WrongReads, EveryImageGivesItsRightTextOrNothing) {
    // file, kind of wrong read, right text
    const std::vector<std::vector<std::string>> fixtures =
        readertest::ReadFixtureIndex(KORVATH_TEST_DATA "/wrongreads/index.txt");
    ASSERT_FALSE(fixtures.empty());
    CBarcodeReader reader, pharmacode, twoTrack;
    readertest::AllowAllTheTimeNeeded(reader);
    // Pharmacode is no default format: its images are read with it requested.
    readertest::RequestEveryFormatAnd(pharmacode, "BF2_PHARMACODE_ONE_TRACK");
    readertest::RequestEveryFormatAnd(twoTrack, "BF2_PHARMACODE_TWO_TRACK");
    for (const std::vector<std::string>& f : fixtures) {
        ASSERT_EQ(3u, f.size()) << f[0];
        CBarcodeReader& r = f[0].compare(0, 11, "pharmacode-") == 0    ? pharmacode
                            : f[0].compare(0, 12, "pharmacode2-") == 0 ? twoTrack
                                                                        : reader;
        const auto found = readertest::DecodeFileTexts(r, KORVATH_TEST_DATA "/wrongreads/" + f[0]);
        for (const auto& formatAndText : found)
            EXPECT_EQ(f[2], formatAndText.second) << f[0] << " (" << f[1] << ") as " << formatAndText.first;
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
        {"ean13-thin-bars-keystone.png", "4538914032726"},
        {"code39-stop-as-patch.png", "KTUA"},
    };
    for (const auto& c : cases) {
        const auto found = readertest::DecodeFileTexts(reader, std::string(KORVATH_TEST_DATA "/wrongreads/") + c.file);
        ASSERT_EQ(1u, found.size()) << c.file;
        EXPECT_EQ(c.text, found[0].second) << c.file;
    }
}

TEST(WrongReads, SingleLocalisationModeGivesTheRightTextOrNothing) {
    // file, localisation mode, right text, optionally "stacked" (the direct scan set to stacked
    // rows): DataBar symbols whose rows were once joined into another text when only one
    // localisation mode ran; a slanted Code 39 read as its last characters from a direct-scan
    // area ending inside the code; a blurred Micro QR M1 "corrected" into another symbol's digits;
    // a turned Code 128 whose misreads passed the check character together.
    const std::vector<std::vector<std::string>> fixtures =
        readertest::ReadFixtureIndex(KORVATH_TEST_DATA "/wrongreads/single-mode.txt");
    ASSERT_FALSE(fixtures.empty());
    for (const std::vector<std::string>& f : fixtures) {
        ASSERT_TRUE(f.size() == 3u || (f.size() == 4u && f[3] == "stacked")) << f[0];
        CBarcodeReader reader;
        const std::string settings = "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"m\", "
                                     "\"LocalizationModes\": [{\"Mode\": \"" + f[1] + "\"" +
                                     (f.size() == 4u ? ", \"IsOneDStacked\": 1" : "") + "}]}}";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(settings.c_str(), CM_REPLACE_EXISTING)) << f[1];
        readertest::AllowAllTheTimeNeeded(reader);
        for (const auto& formatAndText : readertest::DecodeFileTexts(reader, KORVATH_TEST_DATA "/wrongreads/" + f[0]))
            EXPECT_EQ(f[2], formatAndText.second)
                << f[0] << " under " << f[1] << (f.size() == 4u ? " (stacked rows)" : "") << " as " << formatAndText.first;
    }
}
