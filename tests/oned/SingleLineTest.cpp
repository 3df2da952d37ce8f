#include <gtest/gtest.h>

#include <random>

#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace onedtest;

namespace {

struct Table {
    const char* name;
    int64_t format;
};

const Table kTables[] = {
    {"code128", oned::kCode128}, {"gs1_128", oned::kCode128}, {"code39", oned::kCode39},
    {"code93", oned::kCode93},   {"ean13", oned::kEan13},     {"ean8", oned::kEan8},
    {"upca", oned::kUpcA},       {"upce", oned::kUpcE},
};

// unitWidth 10: widths in tenths of a module; any other: the width-list path
// that estimates bar growth (widths in unitWidth per module).
bool DecodeLine(const std::vector<ProbeLineRun>& runs, int length, int64_t format, OnedLineResult& result,
                const OnedDecodeControl* control = nullptr, int unitWidth = 10) {
    static CImageParameters parameters;
    QTXOnedDecoderBase decoder(nullptr, control ? &parameters : nullptr, control);
    decoder.useAlternativeImage = unitWidth != 10;
    OnedRegionRecord region;
    return decoder.DecodeRegion(result, runs, {}, false, length, format, 0, &region, true, unitWidth);
}

}  // namespace

TEST(SingleLine, EveryFixtureDecodesToItsText) {
    for (const Table& t : kTables) {
        for (const LineFixture& f : LoadFixtures(t.name)) {
            int length = 0;
            const std::vector<ProbeLineRun> runs = ExactRuns(f.modules, &length);
            OnedLineResult result;
            ASSERT_TRUE(DecodeLine(runs, length, t.format, result)) << t.name << " " << f.label;
            EXPECT_EQ(f.expected, result.text) << t.name << " " << f.label;
        }
    }
}

TEST(SingleLine, PostalBarsAreNoUpcE) {
    // Pixel widths across the tall bars of a blurred POSTNET symbol, 4 pixels a bar: the last six
    // runs before the 23-pixel space pass for a UPC-E stop guard and the digits for a valid
    // UPC-E, but that guard is as wide as two characters.
    const std::vector<double> px = {6, 12, 16, 4, 4, 4, 12, 4, 4, 4, 12, 8, 4, 4, 4, 4, 8, 4, 8,
                                    4, 4, 8, 8, 4, 8, 4, 8, 8, 8, 4, 12, 12, 16, 8, 8, 4, 23};
    int length = 0;
    const std::vector<ProbeLineRun> runs = RunsFromPixels(px, 4.0, &length, 100.0);
    OnedLineResult result;
    EXPECT_FALSE(DecodeLine(runs, length, oned::kUpcE, result, nullptr, 100)) << result.text;
}

// Widths off by up to 0.3 module and bars grown or shrunk by a fifth of a module,
// read as a width list in hundredths of a module. Code 39 is printed here at a
// 3:1 ratio (zint prints 2:1, which leaves a grown narrow bar too close to a
// shrunk wide one). At these amplitudes a draw now and then leaves a character
// outside its pattern, so a line may fail; it never reads a wrong text, and nine
// of a fixture's twelve lines read. Each fixture draws from its own generator,
// seeded by its label, so that rows added to one table do not move the others.
TEST(SingleLine, PerturbedWidthsStillDecode) {
    for (const Table& t : kTables) {
        for (LineFixture f : LoadFixtures(t.name)) {
            uint32_t seed = 2166136261u;  // FNV-1a of the label
            for (unsigned char c : f.label) seed = (seed ^ c) * 16777619u;
            std::mt19937 rng(seed);
            if (t.format == oned::kCode39)
                for (size_t i = 1; i + 1 < f.modules.size(); ++i)
                    if (f.modules[i] == 2) f.modules[i] = 3;
            int read = 0;
            for (double growth : {-0.2, 0.0, 0.2}) {
                for (int trial = 0; trial < 4; ++trial) {
                    int length = 0;
                    const std::vector<ProbeLineRun> runs =
                        RunsFromPixels(PixelWidths(f.modules, 10.0, 0.3, growth, &rng), 10.0, &length, 100.0);
                    OnedLineResult result;
                    if (!DecodeLine(runs, length, t.format, result, nullptr, 100)) continue;
                    ++read;
                    EXPECT_EQ(f.expected, result.text)
                        << t.name << " " << f.label << " growth " << growth << " trial " << trial;
                }
            }
            EXPECT_GE(read, 9) << t.name << " " << f.label;
        }
    }
}

// One character's widths broken: the line fails or still reads right; a wrong
// text never comes with a high confidence.
TEST(SingleLine, DamagedCharacterNeverReadsWrongWithHighConfidence) {
    std::mt19937 rng(99);
    int failed = 0, right = 0;
    for (const Table& t : kTables) {
        for (const LineFixture& f : LoadFixtures(t.name)) {
            const int elements = static_cast<int>(f.modules.size());
            for (int at = 4; at + 4 < elements; at += 3) {
                std::vector<int> broken = f.modules;
                broken[at] += 1;  // one element a module too wide
                int length = 0;
                const std::vector<ProbeLineRun> runs =
                    RunsFromPixels(PixelWidths(broken, 10.0, 0.1, 0.0, &rng), 10.0, &length);
                OnedLineResult result;
                if (!DecodeLine(runs, length, t.format, result)) {
                    ++failed;
                    continue;
                }
                if (result.text == f.expected) {
                    ++right;
                    continue;
                }
                EXPECT_LT(result.confidence, 50) << t.name << " " << f.label << " at " << at << " read "
                                                 << result.text;
            }
        }
    }
    EXPECT_GT(failed + right, 0);
}

// A line scanned from its far end: read as given it yields nothing; handed over
// in reading order with the reversed flag it reads, and the EAN/UPC pattern
// ranges are measured from the far end.
TEST(SingleLine, ReversedLine) {
    for (const Table& t : kTables) {
        const LineFixture f = LoadFixtures(t.name).front();
        std::vector<int> mirrored(f.modules.rbegin(), f.modules.rend());
        int length = 0;
        OnedLineResult wrongWay;
        if (DecodeLine(ExactRuns(mirrored, &length), length, t.format, wrongWay)) {
            EXPECT_EQ(f.expected, wrongWay.text) << t.name;  // a palindrome-like line may still read right
        }
        std::vector<int> readingOrder(mirrored.rbegin(), mirrored.rend());
        const std::vector<ProbeLineRun> runs = ExactRuns(readingOrder, &length);
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        OnedLineResult result;
        OnedRegionRecord region;
        ASSERT_TRUE(decoder.DecodeRegion(result, runs, {}, true, length, t.format, 0, &region, true, 10)) << t.name;
        EXPECT_EQ(f.expected, result.text) << t.name;
        if (t.format & oned::kEanUpcMask) {
            EXPECT_GT(result.startRange[0], 0.75f) << t.name;
            EXPECT_LT(result.endRange[1], 0.25f) << t.name;
        }
    }
}

// Decoders hand their working lists on to the next decoder of the thread: one
// made while another is alive, and one made after a decoder whose lists grew
// far past the usual size, must read as a lone decoder does.
TEST(SingleLine, DecodersAliveAtOnceReadAlike) {
    const LineFixture ean = LoadFixtures("ean13").front();
    const LineFixture code128 = LoadFixtures("code128").front();
    int eanLength = 0, code128Length = 0;
    const std::vector<ProbeLineRun> eanRuns = ExactRuns(ean.modules, &eanLength);
    const std::vector<ProbeLineRun> code128Runs = ExactRuns(code128.modules, &code128Length);
    auto read = [](QTXOnedDecoderBase& decoder, const std::vector<ProbeLineRun>& runs, int length, int64_t format) {
        OnedLineResult result;
        OnedRegionRecord region;
        decoder.DecodeRegion(result, runs, {}, false, length, format, 0, &region, true, 10);
        return result.text;
    };
    QTXOnedDecoderBase outer(nullptr, nullptr, nullptr);
    {
        QTXOnedDecoderBase inner(nullptr, nullptr, nullptr);
        EXPECT_EQ(code128.expected, read(inner, code128Runs, code128Length, oned::kCode128));
        EXPECT_EQ(ean.expected, read(outer, eanRuns, eanLength, oned::kEan13));
    }
    {
        QTXOnedDecoderBase grown(nullptr, nullptr, nullptr);
        for (int i = 0; i < 500; ++i) grown.AddOnedUnit();
    }
    QTXOnedDecoderBase next(nullptr, nullptr, nullptr);
    EXPECT_EQ(0u, next.units.size());
    EXPECT_EQ(ean.expected, read(next, eanRuns, eanLength, oned::kEan13));
}

// A line laid out at ten samples a module, handed over with the sub-pixel edges of its runs
// (2.5 px a module): the characters' module counts are checked against the listed widths, not
// against the sample lengths, and every format reads its text.
TEST(SingleLine, LineWithItsEdgesReadsItsText) {
    for (const Table& t : kTables) {
        for (const LineFixture& f : LoadFixtures(t.name)) {
            int length = 0;
            const std::vector<ProbeLineRun> runs = ExactRuns(f.modules, &length);
            std::vector<SubpixelEdge> edges;
            float x = 3.0f;
            for (int m : f.modules) {
                SubpixelEdge e;
                e.start = x;
                e.end = x += 2.5f * m;
                edges.push_back(e);
            }
            QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
            OnedLineResult result;
            OnedRegionRecord region;
            ASSERT_TRUE(decoder.DecodeRegion(result, runs, edges, false, length, t.format, 0, &region, true, 10))
                << t.name << " " << f.label;
            EXPECT_EQ(f.expected, result.text) << t.name << " " << f.label;
        }
    }
}

TEST(SingleLine, ReaderNeedingAnEarlyStartReadsAsBeforeAndSkipsOnlyAFutileStopSearch) {
    // The row reader leaves the stop side unsearched once the start cannot carry the line: whole
    // lines must read as they do without that, lines missing their start must fail either way,
    // and a stop is left unsearched only where no start lies in the line's first quarter.
    int skipped = 0;
    for (const Table& t : kTables) {
        if (t.format == oned::kEan13 || t.format == oned::kUpcE) continue;  // read by guard pairs
        for (const LineFixture& f : LoadFixtures(t.name)) {
            int length = 0;
            // Widths in hundredths of a module, as the row reader takes them.
            const std::vector<ProbeLineRun> whole =
                RunsFromPixels(PixelWidths(f.modules, 10.0, 0.0, 0.0, nullptr), 10.0, &length, 100.0);
            // Without the quiet zone and the start pattern's first bar.
            const std::vector<ProbeLineRun> headless(whole.begin() + 2, whole.end());
            for (const auto* runs : {&whole, &headless}) {
                const std::string what = std::string(t.name) + " " + f.label + (runs == &whole ? " whole" : " headless");
                std::string texts[2];
                int stops[2];
                bool read[2];
                for (int early = 0; early < 2; ++early) {
                    QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
                    decoder.useAlternativeImage = true;
                    decoder.lineNeedsEarlyStart = early == 1;
                    OnedLineResult result;
                    read[early] =
                        decoder.DecodeRegion(result, *runs, {}, false, length, t.format, 0, nullptr, false, 100);
                    texts[early] = result.text;
                    const QTXOnedRowDecoder& row = *decoder.rows.back();
                    stops[early] = row.stopUnit;
                    const bool earlyStart = decoder.IsUnitId(row.startUnit) &&
                                            decoder.Unit(row.startUnit).firstRun <= row.RunCount() / 4;
                    if (early == 1 && row.stopUnit >= 0) EXPECT_TRUE(earlyStart) << what;
                }
                EXPECT_EQ(runs == &whole, read[0]) << what;
                EXPECT_EQ(read[0], read[1]) << what;
                EXPECT_EQ(texts[0], texts[1]) << what;
                if (stops[0] >= 0 && stops[1] < 0) ++skipped;
            }
        }
    }
    EXPECT_GT(skipped, 0);
}
