/*
 * Checks that a line read is kept under its runs and settings and reused for a row with equal runs
 * at another height. The first test drives the memo alone, changing one property of the key at a
 * time. The second goes through a decoder: each row is built from the same widths, decoded into
 * units, and the number of kept reads shows whether the memo was used. That count builds up over
 * the rows of one decoder, so the rows must be read in the order given.
 */
#include <gtest/gtest.h>

#include <functional>

#include "oned/FragmentDecoder.h"
#include "oned/LineReadMemo.h"
#include "oned/OnedDecoderBase.h"
#include "oned/OnedRowDecoder.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Only the y values depend on the row, so two calls with equal widths give runs that differ in
// firstY and lastY alone. That is the difference the memo has to ignore.
std::vector<ProbeLineRun> RunsAtRow(const std::vector<int>& widths, int y) {
    std::vector<ProbeLineRun> runs;
    int position = 0;
    RunsFromWidths(widths, runs, &position, false);
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].runIndex = static_cast<int>(i);
        runs[i].firstY = runs[i].lastY = y;
    }
    return runs;
}

}  // namespace

TEST(LineReadMemo, FindsOnlyTheSameRunsUnderTheSameSettings) {
    const std::vector<ProbeLineRun> runs = RunsAtRow({6, 2, 4, 2, 2, 6}, 3);
    LineReadSettings settings;
    // The first and the last word get distinct values, so a comparison that stops short of either
    // end of the settings shows up in the cases below.
    settings.words[0] = 120;
    settings.words[39] = 7;
    LineReadMemo memo;
    ASSERT_EQ(nullptr, memo.Find(runs, settings));
    LineRead* added = memo.Add(runs, settings);
    ASSERT_NE(nullptr, added);
    // Marks this entry, so that a later hit can be told from a fresh, empty read.
    added->decoded = true;

    // Each case changes one thing. Only the row's y may differ and still hit; removing the last
    // run leaves five runs that all match, so the number of runs has to count too.
    const struct {
        const char* change;
        std::function<void(std::vector<ProbeLineRun>&, LineReadSettings&)> apply;
        bool found;
    } cases[] = {
        {"nothing", [](std::vector<ProbeLineRun>&, LineReadSettings&) {}, true},
        {"another row", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { for (auto& x : r) x.firstY = x.lastY = 9; }, true},
        {"a run length", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { r[2].length += 1; }, false},
        {"a run width", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { r[4].width += 1; }, false},
        {"a run start", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { r[1].startSample += 1; }, false},
        {"a run colour", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { r[0].colour ^= 255; }, false},
        {"a run's x", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { r[5].lastX += 1; }, false},
        {"a run fewer", [](std::vector<ProbeLineRun>& r, LineReadSettings&) { r.pop_back(); }, false},
        {"the first setting", [](std::vector<ProbeLineRun>&, LineReadSettings& s) { s.words[0] += 1; }, false},
        {"the last setting", [](std::vector<ProbeLineRun>&, LineReadSettings& s) { s.words[39] += 1; }, false},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case keep one change from leaking into the next.
        std::vector<ProbeLineRun> r = runs;
        LineReadSettings s = settings;
        c.apply(r, s);
        const LineRead* found = memo.Find(r, s);
        EXPECT_EQ(c.found, found != nullptr) << c.change;
        if (found) EXPECT_TRUE(found->decoded) << c.change;
    }
}

// Rows of equal runs read once: the second row takes the first one's units, as its own;
// new width statistics, or a format whose failed lines are kept, read again.
TEST(LineReadMemo, EqualRowsOfADecoderReadOnce) {
    // The expected count is of kept reads, not of rows: for EAN-13 the second row finds the first
    // one's entry and adds none, while Code 128 keeps nothing at all.
    const struct {
        const char* fixture;
        int64_t format;
        size_t readsAfterTwoRows;
    } cases[] = {
        {"ean13", oned::kEan13, 1},
        {"code128", oned::kCode128, 0},
    };
    for (const auto& c : cases) {
        const std::vector<onedtest::LineFixture> fixtures = onedtest::LoadFixtures(c.fixture);
        ASSERT_FALSE(fixtures.empty()) << c.fixture;
        // Two pixels a module, quiet zones dropped: the row starts and ends with a bar.
        std::vector<int> widths(fixtures[0].modules.begin() + 1, fixtures[0].modules.end() - 1);
        for (int& w : widths) w *= 2;
        QTXOnedDecoderBase decoder(nullptr, nullptr, nullptr);
        decoder.formatBits = c.format;
        decoder.fragmentDecoder = c.format == oned::kCode128 ? &Code128FragmentDecoder() : &EanUpcFragmentDecoder();
        decoder.FetchDescriptors();
        // Declared after the decoder, so the rows, which hold a pointer to it, are destroyed
        // first.
        std::vector<VLRef<QTXOnedRowDecoder>> rows;
        // Builds a row at height y, keeps it in rows and decodes it. The line's end points run
        // from pixel 0 to the last run's last pixel.
        auto readRow = [&](int y) {
            std::vector<ProbeLineRun> runs = RunsAtRow(widths, y);
            const int points[4] = {0, y, runs.back().lastX, y};
            rows.push_back(VLRef<QTXOnedRowDecoder>(new QTXOnedRowDecoder(&decoder, points, runs)));
            rows.back()->SetRowIndex(y);
            return decoder.DecodeRowUnits(*rows.back());
        };
        ASSERT_TRUE(readRow(4)) << c.fixture;
        ASSERT_TRUE(readRow(11)) << c.fixture;
        EXPECT_EQ(c.readsAfterTwoRows, decoder.lineReads.Size()) << c.fixture;
        // These refer to the row objects themselves, so they stay valid when the third read makes
        // the vector grow.
        const QTXOnedRowDecoder& a = *rows[0];
        const QTXOnedRowDecoder& b = *rows[1];
        ASSERT_EQ(a.units.size(), b.units.size()) << c.fixture;
        for (size_t k = 0; k < a.units.size(); ++k) {
            const OnedUnit& u = decoder.Unit(a.units[k]);
            const OnedUnit& v = decoder.Unit(b.units[k]);
            // Units are numbers into the decoder's store. A reused read must still make new ones,
            // since a shared unit could not carry both row 4 and row 11.
            EXPECT_NE(a.units[k], b.units[k]) << c.fixture << " unit " << k;
            EXPECT_EQ(4, u.rowIndex) << c.fixture << " unit " << k;
            EXPECT_EQ(11, v.rowIndex) << c.fixture << " unit " << k;
            EXPECT_EQ(u.kind, v.kind) << c.fixture << " unit " << k;
            EXPECT_EQ(u.firstRun, v.firstRun) << c.fixture << " unit " << k;
            EXPECT_EQ(u.lastRun, v.lastRun) << c.fixture << " unit " << k;
            EXPECT_EQ(u.candidates[0].value, v.candidates[0].value) << c.fixture << " unit " << k;
        }
        // Only the presence of a middle guard is compared, because its unit number differs between
        // the rows.
        EXPECT_EQ(a.middleGuardUnit >= 0, b.middleGuardUnit >= 0) << c.fixture;

        // Width statistics are part of the settings, so the same runs no longer match: EAN-13 goes
        // from 1 kept read to 2, Code 128 stays at 0.
        decoder.widthStats[0].values[kBarWide] = 4.5f;
        ASSERT_TRUE(readRow(18)) << c.fixture;
        EXPECT_EQ(2 * c.readsAfterTwoRows, decoder.lineReads.Size()) << c.fixture;
    }
}
