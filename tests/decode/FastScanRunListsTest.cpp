// The fast scan's row decode: DataBar symbols read from the runs of the scan lines as they come.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/DecodeSeams.h"
#include "params/ImageParameters.h"
#include "tests/databar/DataBarTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A scan line over a row of modules: a light margin on both sides, run widths not yet measured
// (as the fast scan leaves them) and the line at row y.
std::vector<ProbeLineRun> ScanLine(const std::vector<int>& modules, int px, int y) {
    std::vector<int> elements(modules);
    if (elements.size() % 2 == 0) elements.back() += 6;  // the last space runs into the margin
    else elements.push_back(6);
    std::vector<ProbeLineRun> runs = databartest::RunsOf(elements, 100, px);
    ProbeLineRun margin{};
    margin.length = 6 * px;
    margin.colour = 255;
    runs.insert(runs.begin(), margin);
    int x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        ProbeLineRun& r = runs[i];
        r.runIndex = static_cast<int>(i);
        r.width = r.start = -1;
        r.firstX = r.startSample = x;
        r.lastX = r.lastSample = x + r.length - 1;
        r.firstY = r.lastY = y;
        x += r.length;
    }
    return runs;
}

std::vector<std::vector<ProbeLineRun>> ThreeLines(const std::vector<int>& modules, int px) {
    return {ScanLine(modules, px, 20), ScanLine(modules, px, 14), ScanLine(modules, px, 26)};
}

std::vector<std::vector<ProbeLineRun>> Backwards(std::vector<std::vector<ProbeLineRun>> lines) {
    for (std::vector<ProbeLineRun>& l : lines) std::reverse(l.begin(), l.end());
    return lines;
}

// One bar of the middle character made a module wider: the line no longer holds a valid symbol.
std::vector<ProbeLineRun> Damaged(std::vector<ProbeLineRun> line) {
    line[line.size() / 2].length += 4;
    return line;
}

}  // namespace

TEST(FastScanRunLists, DataBarLinesDecodeThroughTheDataBarRowDecoders) {
    const databartest::RowFixture omni = databartest::LoadRows(29).at(0);
    const databartest::RowFixture expanded = databartest::LoadRows(31).at(0);
    CImageParameters params;
    FastScanDecodeContext context;
    context.settings = &params;
    const std::vector<int32_t> rows{20, 14, 26};
    struct Case {
        const char* what;
        const databartest::RowFixture* row;
        int64_t format;
        int flag;
        bool backwards;
        int px;
    } cases[] = {
        {"omnidirectional entry", &omni, 0x1800, 0, false, 2},
        {"omnidirectional as the scorer names it", &omni, 0x800, 0, false, 3},
        {"expanded", &expanded, 0x8000, 0, false, 2},
        {"omnidirectional read backwards", &omni, 0x1800, 1, true, 2},
        {"expanded read backwards", &expanded, 0x8000, 1, true, 3},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<ProbeLineRun>> lines = ThreeLines(c.row->modules, c.px);
        if (c.backwards) lines = Backwards(lines);
        int best = 0;
        VLRef<zxing::Result> r = DecodeFastScanRunLists(context, lines, rows, {0x2, c.format}, c.flag, 0, &best);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(c.row->text, r->GetText()) << c.what;
        EXPECT_EQ(c.format == 0x8000 ? 0x8000 : 0x800, r->GetBarcodeFormat()) << c.what;
        EXPECT_EQ(c.px, r->GetModuleSize()) << c.what;
        EXPECT_EQ(c.backwards, r->IsReversed()) << c.what;
        // The symbol's elements between the margins, guards included.
        EXPECT_GE(best, static_cast<int>(c.row->modules.size()) - 3) << c.what;
    }
}

TEST(FastScanRunLists, DataBarNeedsTwoLinesThatAgreeAndTheFormatRequested) {
    const databartest::RowFixture omni = databartest::LoadRows(29).at(0);
    CImageParameters params;
    FastScanDecodeContext context;
    context.settings = &params;
    const std::vector<int32_t> rows{20, 14, 26};
    std::vector<std::vector<ProbeLineRun>> lines = ThreeLines(omni.modules, 2);

    // Two damaged lines of three leave one reading: not trusted.
    std::vector<std::vector<ProbeLineRun>> one = {lines[0], Damaged(lines[1]), Damaged(lines[2])};
    EXPECT_FALSE(DecodeFastScanRunLists(context, one, rows, {0x1800}, 0, 0, nullptr));
    std::vector<std::vector<ProbeLineRun>> two = {lines[0], lines[1], Damaged(lines[2])};
    EXPECT_TRUE(DecodeFastScanRunLists(context, two, rows, {0x1800}, 0, 0, nullptr));

    // Read in the wrong direction, or as Expanded, the lines hold nothing.
    EXPECT_FALSE(DecodeFastScanRunLists(context, lines, rows, {0x1800}, 1, 0, nullptr));
    EXPECT_FALSE(DecodeFastScanRunLists(context, lines, rows, {0x8000}, 0, 0, nullptr));

    // A template without DataBar leaves them unread.
    params.SetBarcodeFormatIds(0x2);
    EXPECT_FALSE(DecodeFastScanRunLists(context, lines, rows, {0x1800}, 0, 0, nullptr));
}
