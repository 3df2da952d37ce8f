// Rows of element widths with ambiguous groups: plain rows decode at once, grouped
// rows try combinations of alternatives until one decodes.
#include <gtest/gtest.h>

#include "oned/OnedDecoder.h"
#include "oned/StackedRows.h"
#include "tests/oned/OnedLineFixtures.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

class CountingDecoder : public QTXOnedDecoder {
public:
    explicit CountingDecoder(CImageParameters* p) : QTXOnedDecoder(nullptr, p) {}
    bool DecodeRegion(OnedLineResult& result, const std::vector<ProbeLineRun>& runs,
                      const std::vector<SubpixelEdge>& edges, bool reversed, int lineLength, int64_t format,
                      int32_t format2, OnedRegionRecord* region, bool rowFlag, int unitWidth) override {
        ++calls;
        return QTXOnedDecoder::DecodeRegion(result, runs, edges, reversed, lineLength, format, format2, region,
                                            rowFlag, unitWidth);
    }
    int calls = 0;
};

std::vector<int> InnerWidths(const onedtest::LineFixture& f) {
    return std::vector<int>(f.modules.begin() + 1, f.modules.end() - 1);
}

}  // namespace

TEST(StackedRows, PlainAndGroupedRowsDecode) {
    const onedtest::LineFixture f = onedtest::LoadFixtures("code128")[0];
    const std::vector<int> widths = InnerWidths(f);
    CImageParameters params;
    StackedRow plain;
    for (int w : widths) plain.push_back({w, -1});

    CountingDecoder d(&params);
    d.formatBits = 0x2;
    std::vector<int32_t> units = DecodeStackedRow({plain}, {}, 0, false, d);
    EXPECT_GE(units.size(), 3u);
    EXPECT_EQ(1, d.calls);
    CountingDecoder back(&params);
    back.formatBits = 0x2;
    StackedRow reversedRow(plain.rbegin(), plain.rend());
    EXPECT_GE(DecodeStackedRow({reversedRow}, {}, 0, true, back).size(), 3u);

    // Two groups of 3 and 4 alternatives; the true widths are the last of each: tried
    // at most 3 x 4 times, stopping at the first combination that decodes.
    StackedRow grouped;
    StackedRowGroups groups(2);
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i == 11 || i == 12) continue;
        if (i == 10) {
            grouped.push_back({0, 0});
            continue;
        }
        if (i == 20) {
            grouped.push_back({0, 1});
            continue;
        }
        grouped.push_back({widths[i], -1});
    }
    const std::vector<int32_t> first{widths[10], widths[11], widths[12]};
    groups[0].count = 3;
    groups[0].alternatives[0] = {first[0] + 2, first[1], first[2] + 1};
    groups[0].alternatives[1] = {first[0], first[1] + 3, first[2]};
    groups[0].alternatives[2] = first;
    groups[0].weights[0] = 50, groups[0].weights[1] = 40, groups[0].weights[2] = 30;
    groups[1].count = 4;
    for (int a = 0; a < 3; ++a) groups[1].alternatives[a] = {widths[20] + 2 + a};
    groups[1].alternatives[3] = {widths[20]};
    for (int a = 0; a < 4; ++a) groups[1].weights[a] = 60 - a;
    CountingDecoder g(&params);
    g.formatBits = 0x2;
    EXPECT_GE(DecodeStackedRow({grouped}, {groups}, 0, false, g).size(), 3u);
    EXPECT_GE(g.calls, 2);
    EXPECT_LE(g.calls, 12);

    // No alternative fits: every combination is tried once and the row stays empty.
    groups[1].alternatives[3] = {widths[20] + 7};
    CountingDecoder none(&params);
    none.formatBits = 0x2;
    EXPECT_TRUE(DecodeStackedRow({grouped}, {groups}, 0, false, none).empty());
    EXPECT_LE(none.calls, 12);
    // A row index past the rows gives nothing.
    EXPECT_TRUE(DecodeStackedRow({plain}, {}, 3, false, none).empty());
}
