#include <gtest/gtest.h>

#include "oned/OnedDecoderBase.h"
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

bool DecodeLine(const std::vector<ProbeLineRun>& runs, int length, int64_t format, OnedLineResult& result,
                const OnedDecodeControl* control = nullptr) {
    static CImageParameters parameters;
    QTXOnedDecoderBase decoder(nullptr, control ? &parameters : nullptr, control);
    OnedRegionRecord region;
    return decoder.DecodeRegion(result, runs, {}, false, length, format, 0, &region, true, 10);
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
