#include <gtest/gtest.h>

#include <vector>

#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

struct Read {
    bool ok = false;
    bool computed = false;
    int counter = 0;
    int score = 0, kind = 0;
    int values[3] = {-1, -1, -1};
    int scores[3] = {0, 0, 0};
    int moduleWidth = 0;  // of the state after the read
};

// One read of a Code 128 character on a row (runs) of decoder.
Read ReadCharacter(QTXOnedDecoderBase& decoder, const std::vector<ProbeLineRun>& runs, const int* widths,
                   int moduleWidth) {
    OnedSymbologyDescriptor d;
    Code128FragmentDecoder().GetSymbologyDescriptor(d, false);
    FragmentDecodeState st;
    st.format = oned::kCode128;
    st.moduleWidth = moduleWidth;
    FragmentDecodeContext ctx;
    ctx.decoder = &decoder;
    ctx.runs = &runs;
    ctx.descriptor = &d;
    ctx.state = &st;
    int w[6];
    std::copy(widths, widths + 6, w);
    OnedUnit unit, pair;
    bool flagged = false;
    Read r;
    r.ok = Code128FragmentDecoder().DecodeCharacter(&ctx, nullptr, w, &flagged, &r.computed, &r.counter, unit, pair);
    r.score = unit.score;
    r.kind = unit.kind;
    for (int k = 0; k < 3; ++k) {
        r.values[k] = unit.candidates[k].value;
        r.scores[k] = unit.candidates[k].score;
    }
    r.moduleWidth = st.moduleWidth;
    return r;
}

void ExpectSame(const Read& want, const Read& got, const char* name) {
    EXPECT_EQ(want.ok, got.ok) << name;
    EXPECT_EQ(want.computed, got.computed) << name;
    EXPECT_EQ(want.counter, got.counter) << name;
    EXPECT_EQ(want.score, got.score) << name;
    EXPECT_EQ(want.kind, got.kind) << name;
    EXPECT_EQ(want.moduleWidth, got.moduleWidth) << name;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(want.values[k], got.values[k]) << name << " candidate " << k;
        EXPECT_EQ(want.scores[k], got.scores[k]) << name << " candidate " << k;
    }
}

}  // namespace

// A row's start choice and its read decode the same windows: the second read
// of a character gives what a first read gives, and a read under another
// module width (which turns a match into a failure here) is not taken from the
// first.
TEST(Code128Reread, SecondReadOfACharacterEqualsAFirstRead) {
    struct Case {
        const char* name;
        int w[6];
    };
    const Case cases[] = {
        {"value 0 exact", {20, 10, 20, 20, 20, 20}},
        {"grown bars", {23, 8, 23, 17, 23, 17}},
        {"stop's first six", {20, 30, 30, 10, 10, 10}},
        {"nothing alike", {90, 5, 90, 5, 90, 5}},
    };
    const std::vector<ProbeLineRun> row(8), otherRow(8);
    for (const Case& c : cases) {
        QTXOnedDecoderBase reread(nullptr, nullptr, nullptr);
        reread.formatBits = oned::kCode128;
        reread.fragmentDecoder = &Code128FragmentDecoder();
        const Read first = ReadCharacter(reread, row, c.w, 0);
        const Read second = ReadCharacter(reread, row, c.w, 0);
        const Read wider = ReadCharacter(reread, row, c.w, 25);
        const Read elsewhere = ReadCharacter(reread, otherRow, c.w, 0);

        ExpectSame(first, second, c.name);
        ExpectSame(first, elsewhere, c.name);
        QTXOnedDecoderBase freshWider(nullptr, nullptr, nullptr);
        freshWider.formatBits = oned::kCode128;
        freshWider.fragmentDecoder = &Code128FragmentDecoder();
        ExpectSame(ReadCharacter(freshWider, row, c.w, 25), wider, c.name);
    }
    // The cases hold a match and a failure at the computed module width, and
    // the wider module width fails what matched.
    QTXOnedDecoderBase probe(nullptr, nullptr, nullptr);
    probe.formatBits = oned::kCode128;
    probe.fragmentDecoder = &Code128FragmentDecoder();
    const Read exact = ReadCharacter(probe, row, cases[0].w, 0);
    EXPECT_TRUE(exact.ok);
    EXPECT_EQ(0, exact.values[0]);
    EXPECT_EQ(1, exact.counter);
    EXPECT_TRUE(exact.computed);
    EXPECT_FALSE(ReadCharacter(probe, row, cases[0].w, 25).ok);
    EXPECT_FALSE(ReadCharacter(probe, row, cases[3].w, 0).ok);
}
