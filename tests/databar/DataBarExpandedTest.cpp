// GS1 DataBar Expanded: zint's symbols in every encodation method through the row decoder, the
// finder acceptance, the symbol check, the compressed fields and the finder-sequence check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataBarTestSupport.h"
#include "databar/DataBarExpanded.h"
#include "oned/OnedFormats.h"
#include "params/ImageParameters.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

using Fragment = QTXDatabarExpandedFragmentDecoder;

bool ReadRow(const std::vector<int>& modules, OnedLineResult& line) {
    CImageParameters params;
    QTXDatabarExpandedDecoder decoder(nullptr, &params);
    decoder.fragmentDecoder = &DataBarExpandedFragmentDecoder();
    OnedRegionRecord region;
    return decoder.DecodeRegion(line, databartest::RunsOf(modules, 10), {}, false, 3, oned::kDataBarExpanded, 0,
                                &region, true, 10);
}

std::string Bits(long long value, int length) {
    std::string s;
    for (int b = length - 1; b >= 0; --b) s += ((value >> b) & 1) ? '1' : '0';
    return s;
}

}  // namespace

TEST(DataBarExpandedRow, ZintSymbolsInEveryMethod) {
    const std::vector<databartest::RowFixture> rows = databartest::LoadRows(31);
    ASSERT_GE(rows.size(), 12u);
    for (const auto& f : rows) {
        OnedLineResult line;
        ASSERT_TRUE(ReadRow(f.modules, line)) << f.label;
        EXPECT_EQ(line.text, f.text) << f.label;
        EXPECT_EQ(line.format, oned::kDataBarExpanded);
        EXPECT_EQ(line.width, 3);
    }
}
