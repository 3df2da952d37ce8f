/*
 * Tests the decoder at three depths: whole grids through Decode, hand-filled codeword lists
 * through DecodeMessage, and single steps such as RemoveMask, SplitIntoBlocks and CorrectBlock.
 * The message cases skip grid reading, unmasking and correction by writing codewords and dataCount
 * straight into the decoder. Those fields outlive a call, so the table-driven cases build a new
 * decoder each time, while the macro test reuses one on purpose to show that nothing leaks from
 * one message into the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maxidot/DotCodeDecoder.h"
#include "tests/maxidot/MaxiDotFixtures.h"

using velorin::VLRef;
using velorin::qtx::DotCodeDecoder;
using zxing::BitMatrix;

namespace {

const char* const kGrids[] = {"dot-digits-mask0", "dot-digits-mask1", "dot-digits-mask2", "dot-digits-mask3",
                              "dot-text",         "dot-binary",       "dot-long",         "dot-macro05",
                              "dot-macro06"};

// The message of data codewords as the decoder's list holds them (mask value 0 first).
VLRef<zxing::DecoderResult> Message(DotCodeDecoder& decoder, const std::vector<int>& data, int checks = 0) {
    // Cleared first so that a reused decoder holds this message alone. dataCount leaves out both
    // the mask codeword at index 0 and the zero-valued check codewords; `checks` sets how far the
    // list runs on after the data, which matters to shifts that read ahead.
    decoder.codewords.clear();
    decoder.codewords.push_back({0, 0});
    for (int v : data) decoder.codewords.push_back({v, 0});
    for (int i = 0; i < checks; ++i) decoder.codewords.push_back({0, 0});
    decoder.dataCount = static_cast<int>(data.size());
    return decoder.DecodeMessage();
}

}  // namespace

TEST(DotCodeDecoder, ZintGridsDecodeAtEveryQuarterTurnAndMirrored) {
    for (const char* name : kGrids) {
        const MaxiDotGrid grid = LoadMaxiDotGrid(name);
        ASSERT_TRUE(grid.bits) << name;
        for (int turns = 0; turns < 4; ++turns) {
            for (bool mirror : {false, true}) {
                SCOPED_TRACE(std::string(name) + " turns " + std::to_string(turns) + (mirror ? " mirrored" : ""));
                // Mode 4 accepts plain and mirrored readings alike, so both values of `mirror`
                // must decode with the same setting.
                DotCodeDecoder decoder(4);
                VLRef<zxing::DecoderResult> r = decoder.Decode(TurnGrid(*grid.bits, turns, mirror));
                ASSERT_TRUE(r);
                EXPECT_EQ(grid.text, r->GetText());
                // Built from pointer and length, so a zero byte in the payload would be compared
                // rather than end the string.
                EXPECT_EQ(grid.text, std::string(reinterpret_cast<const char*>(r->GetRawBytes()->Data()),
                                                 r->GetRawBytes()->Length()));
                EXPECT_EQ(mirror, r->mirrored);
            }
        }
    }
}

TEST(DotCodeDecoder, OrientationNamesTheFrameThatWasRead) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    // Turning clockwise: a half turn is frame 1; a quarter turn puts the top on the right (frame 3).
    const int expected[4] = {0, 3, 1, 2};
    for (int turns = 0; turns < 4; ++turns) {
        DotCodeDecoder decoder(4);
        ASSERT_TRUE(decoder.Decode(TurnGrid(*grid.bits, turns, false))) << turns;
        EXPECT_EQ(expected[turns], decoder.orientation) << turns;
    }
}

TEST(DotCodeDecoder, MirrorModeDecidesWhichReadingsAreTried) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-digits-mask2");
    const VLRef<BitMatrix> mirrored = TurnGrid(*grid.bits, 0, true);
    struct Case { int mode; bool mirror; bool decodes; };
    // Mode 1 takes the plain reading only and mode 2 the mirrored one only; each refuses the
    // other's grid instead of falling back to it.
    for (const Case& c : {Case{1, false, true}, Case{1, true, false}, Case{2, false, false}, Case{2, true, true},
                          Case{4, true, true}}) {
        DotCodeDecoder decoder(c.mode);
        VLRef<zxing::DecoderResult> r = decoder.Decode(c.mirror ? mirrored : grid.bits);
        EXPECT_EQ(c.decodes, static_cast<bool>(r)) << c.mode << " " << c.mirror;
        if (r) {
            EXPECT_EQ(c.mirror, r->mirrored);
        }
    }
}

TEST(DotCodeDecoder, SizesThatCannotHoldASymbolGiveNothing) {
    for (auto size : {std::make_pair(4, 9), std::make_pair(9, 4), std::make_pair(6, 6), std::make_pair(0, 0)}) {
        VLRef<BitMatrix> bits(new BitMatrix(size.first, size.second));
        // Every module is set, so a refusal can't be put down to an empty grid. 4x9 and 9x4 have a
        // side that is too short, and 6x6 has an even sum of sides, where DotCode needs an odd
        // one. The 0x0 entry stands for a null reference.
        bits->SetRegion(0, 0, size.first, size.second);
        DotCodeDecoder decoder(4);
        EXPECT_FALSE(decoder.Decode(size.first ? bits : VLRef<BitMatrix>())) << size.first << "x" << size.second;
    }
}

TEST(DotCodeDecoder, DamagedCodewordsAreCorrectedAndCounted) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-long");
    VLRef<BitMatrix> damaged = TurnGrid(*grid.bits, 0, false);
    // Flip a few dots in the middle of the symbol.
    for (int x : {20, 22, 30}) damaged->Flip(x, 4);
    DotCodeDecoder decoder(4);
    VLRef<zxing::DecoderResult> r = decoder.Decode(damaged);
    ASSERT_TRUE(r);
    EXPECT_EQ(grid.text, r->GetText());
    EXPECT_GE(r->GetErrorsCorrected(), 1);
    // More than 112 codewords means the repair went through interleaved blocks, not a single one.
    EXPECT_GT(decoder.codewordCount, 112);
}

TEST(DotCodeDecoder, BlocksInterleaveBeyond112Codewords) {
    DotCodeDecoder decoder(4);
    zxing::pdf417::CodewordList list;
    for (int i = 0; i < 113; ++i) list.push_back({i, 0});
    // Codeword i goes to block i % 2: block 0 takes 0, 2, ... 112 (57 of them), block 1 takes 1,
    // 3, ... 111 (56). The 60 data codewords split evenly into 30 and 30.
    const auto blocks = decoder.SplitIntoBlocks(list, 60);
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(57, blocks[0]->totalCount);
    EXPECT_EQ(56, blocks[1]->totalCount);
    EXPECT_EQ(30, blocks[0]->dataCount);
    EXPECT_EQ(30, blocks[1]->dataCount);
    EXPECT_EQ(111, blocks[1]->codewords.back().value);
    EXPECT_EQ(2, blocks[0]->codewords[1].value);
}

TEST(DotCodeDecoder, ErasuresBeyondTwoLessThanTheChecksFailBeforeCorrection) {
    const MaxiDotGrid grid = LoadMaxiDotGrid("dot-text");
    DotCodeDecoder reader(1);
    ASSERT_TRUE(reader.Decode(grid.bits));
    // RemoveMask rewrites codewords in place, so they are read again to get the values as they
    // stand in the grid, which is what the check codewords cover.
    reader.ReadCodewords(false);
    zxing::pdf417::CodewordList clean = reader.codewords;
    int corrected = -1;
    // The + 1 counts the mask codeword, which is protected along with the data. Zero corrections
    // show that the list is a sound baseline for the erasures below.
    ASSERT_TRUE(velorin::qtx::CorrectBlock(clean, reader.dataCount + 1, &corrected));
    ASSERT_EQ(0, corrected);
    const int checks = reader.checkCount;
    // One unreadable pattern is repaired; one short of the check count is refused untried.
    for (int erased : {1, checks - 1}) {
        zxing::pdf417::CodewordList list = clean;
        // A value of -1 marks an unreadable pattern. Index 0, the mask codeword, is left intact.
        for (int i = 0; i < erased; ++i) list[1 + i].value = -1;
        const bool ok = velorin::qtx::CorrectBlock(list, reader.dataCount + 1, &corrected);
        EXPECT_EQ(erased == 1, ok) << erased << " of " << checks;
        if (ok) {
            EXPECT_EQ(clean[1].value, list[1].value);
        }
    }
}

TEST(DotCodeDecoder, MaskWeightsGrowByTheStep) {
    DotCodeDecoder decoder(4);
    // Mask 3 has step 17, so the three data codewords lose 0, 17 and 34, modulo 113: 50 stays 50,
    // 50 becomes 33, and 10 - 34 = -24 wraps to 89.
    decoder.codewords = {{3, 3}, {50, 0}, {50, 0}, {10, 0}, {5, 0}};
    decoder.dataCount = 3;
    decoder.RemoveMask();
    EXPECT_EQ(3, decoder.mask);
    EXPECT_EQ(50, decoder.codewords[1].value);
    EXPECT_EQ(33, decoder.codewords[2].value);
    EXPECT_EQ(10 - 34 + 113, decoder.codewords[3].value);
    EXPECT_EQ(5, decoder.codewords[4].value);  // a check codeword keeps its value
}

TEST(DotCodeMessage, CodeSetsFunctionsAndBinary) {
    struct Case {
        const char* what;
        std::vector<int> data;
        std::string text;
    };
    // A message starts in set C, where a codeword is two digits. In set B a value v is the
    // character v + 32, so 33 is 'A'; an upper shift adds 128, so 111, 65 gives 97 + 128 = 0xE1.
    // An ECI above 39 takes three codewords: 41, 0, 0 is (41 - 40) x 12769 + 0 x 113 + 0 + 40 =
    // 12809. After 100, three pairs are wrapped as 17, the six digits, 10. In binary, two pending
    // codewords make one byte: 0 x 103 + 65 = 'A'.
    const Case cases[] = {
        {"set C digits", {12, 34}, "1234"},
        {"latch B", {106, 33, 66}, "Ab"},
        {"CR LF", {106, 96}, "\r\n"},
        {"HT", {106, 33, 97}, "A\t"},
        {"latch A control", {101, 65}, "\x01"},
        {"upper shift A", {110, 65}, "\x81"},
        {"upper shift B", {111, 65}, "\xE1"},
        {"ECI small", {108, 3}, "\n000003"},
        {"ECI 40", {108, 40, 0, 0}, "\n000040"},
        {"ECI large", {108, 41, 0, 0}, "\n012809"},
        {"ECI last", {12, 108}, "12"},
        {"FNC1 first", {107, 12}, "12"},
        {"FNC1 inside", {12, 107, 34}, "12\x1D" "34"},
        {"AI 17 and 10", {100, 23, 12, 31}, "1723123110"},
        {"shift B in C", {102, 33, 12}, "A12"},
        {"five bytes of 255", {112, 99, 37, 60, 65, 99, 99}, std::string(5, '\xFF')},
        {"two pending then 109", {112, 0, 65, 109, 33}, "AA"},
        {"binary then 112", {112, 0, 65, 112, 12}, "A 12"},
        {"no data", {}, ""},
    };
    for (const Case& c : cases) {
        DotCodeDecoder decoder(4);
        // The three trailing zeros must not reach the text: read as data in set C, each would add
        // "00".
        VLRef<zxing::DecoderResult> r = Message(decoder, c.data, 3);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(c.text, r->GetText()) << c.what;
        EXPECT_EQ(static_cast<int>(c.text.size()), r->GetRawBytes()->Length()) << c.what;
    }
}

TEST(DotCodeMessage, InvalidSequencesFailTheMessage) {
    struct Case {
        const char* what;
        std::vector<int> data;
        int checks;
    };
    // A shift needs character codewords after it: 106 is a latch, and 96 lies past the single
    // characters 0 to 95 (it is CR LF in set B). The last two cases run out of list: 105 needs
    // more than the one codeword left, and 110 has none.
    const Case cases[] = {
        {"shift A meets a latch", {106, 101, 106}, 3},
        {"upper shift of 96", {110, 96}, 3},
        {"shift past the list", {106, 105}, 1},
        {"upper shift past the list", {110}, 0},
    };
    for (const Case& c : cases) {
        DotCodeDecoder decoder(4);
        EXPECT_FALSE(Message(decoder, c.data, c.checks)) << c.what;
    }
}

TEST(DotCodeMessage, MacroTrailerBelongsToOneMessage) {
    DotCodeDecoder decoder(4);
    // Straight after the opening latch to set B, 97 selects macro 05: its header is written at
    // once and the RS EOT trailer only after the last data codeword.
    VLRef<zxing::DecoderResult> r = Message(decoder, {106, 97, 33}, 3);
    ASSERT_TRUE(r);
    // The literal is split because a hex escape takes every hex digit that follows it; "\x1E05"
    // would be one escape.
    EXPECT_EQ("[)>\x1E" "05\x1D" "A\x1E\x04", r->GetText());
    // The same decoder reading a plain message adds no trailer.
    r = Message(decoder, {12}, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ("12", r->GetText());
    // Away from the message start 97 is HT.
    r = Message(decoder, {106, 33, 97}, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ("A\t", r->GetText());
}
