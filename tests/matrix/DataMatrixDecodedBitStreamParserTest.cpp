/*
 * Feeds hand-built data codewords, without error correction, to the Data Matrix bit stream parser
 * and checks both the text and the raw bytes it returns. Small helpers pack character values into
 * codewords the way each encodation does, and a shared runner compares every case with its
 * expected outcome. The tests go through the encodations one at a time, covering latches,
 * unlatches, shifts and truncated or out-of-range input. Rejected input must give a null result,
 * while an empty codeword list is valid and gives empty text.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "matrix/DataMatrixDecodedBitStreamParser.h"
#include "matrix/DecoderResult.h"
#include "tests/matrix/Latin1Text.h"

using velorin::VLRef;
using zxing::DecoderResult;
using zxing::datamatrix::DecodedBitStreamParser;

namespace {

using Codewords = std::vector<int>;

// One C40, Text or X12 pair holding three values.
Codewords Triple(int c1, int c2, int c3) {
    // The added 1 keeps a valid pair from being 0. Triple(14, 15, 16) is 22400 + 600 + 16 + 1 =
    // 23017, giving codewords 89 and 233; the largest triple, 39 39 39, gives 64000.
    int v = 1600 * c1 + 40 * c2 + c3 + 1;
    return {v >> 8, v & 0xFF};
}

// Four EDIFACT values in three codewords.
Codewords Edifact(int a, int b, int c, int d) {
    // Each value takes 6 bits, so four fill 24 bits. Edifact(1, 2, 3, 48) is 0x0420F0, giving
    // codewords 4, 32 and 240.
    int v = (a << 18) | (b << 12) | (c << 6) | d;
    return {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
}

// The 255-state randomising of a Base 256 codeword at its 1-based position.
int Randomize(int value, int position) { return (value + (149 * position) % 255 + 1) % 256; }

Codewords Join(std::initializer_list<Codewords> parts) {
    Codewords out;
    for (const Codewords& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

VLRef<DecoderResult> Parse(const Codewords& codewords) {
    zxing::ByteArrayRef bytes = zxing::NewByteArrayOf(codewords.size());
    for (size_t i = 0; i < codewords.size(); ++i) (*bytes)[i] = static_cast<unsigned char>(codewords[i]);
    return DecodedBitStreamParser::Decode(bytes);
}

struct Case {
    const char* what;
    Codewords codewords;
    bool ok;
    std::string bytes;  // the text is their ISO-8859-1 reading
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VLRef<DecoderResult> r = Parse(c.codewords);
        // A rejected case has no result to read, so its expected bytes are ignored.
        if (!c.ok) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(texttest::Latin1ToUtf8(c.bytes), r->GetText());
        zxing::ByteArrayRef raw = r->GetRawBytes();
        ASSERT_TRUE(raw);
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char*>(raw->Data()), static_cast<size_t>(raw->Length())));
    }
}

}  // namespace

TEST(DataMatrixDecodedBitStreamParser, Ascii) {
    // A character codeword is its ASCII value + 1, so 73 gives 'H' (72), and a digit pair is its
    // number + 130, so 229 gives "99". After upper shift 235, codeword 66 gives 65 + 128 = 0xC1.
    // The macro trailer is added whether the data ends at a pad or at the last codeword.
    RunCases({
        {"characters", {73, 108, 108}, true, "Hkk"},
        {"digit pairs", {130, 229, 142}, true, "009912"},
        {"upper shift", {235, 66}, true, "\xC1"},
        {"upper shift lasts one character", {235, 66, 66}, true, "\xC1" "A"},
        {"FNC1 first and inside", {232, 66, 232, 67}, true, "\x1D" "A\x1D" "B"},
        {"pad ends the data", {66, 129, 67, 68}, true, "A"},
        {"05 macro", {236, 66, 129}, true, "[)>\x1E" "05\x1D" "A\x1E\x04"},
        {"06 macro", {237, 66}, true, "[)>\x1E" "06\x1D" "A\x1E\x04"},
        {"codeword 0", {66, 0}, false, ""},
        {"unused 242", {66, 242}, false, ""},
        {"unused 255", {255}, false, ""},
        {"empty", {}, true, ""},
    });
}

TEST(DataMatrixDecodedBitStreamParser, ControlCodewordsConsumeTheirParameters) {
    // Parameters must be consumed without reaching the output, or they would be read as
    // characters. ECI 26 is stored as 27, and structured append takes three codewords after 233.
    // The expected "A" is the same in ISO-8859-1 and in UTF-8, so naming a character set does not
    // alter the comparison.
    RunCases({
        {"ECI 26 in one codeword", {241, 27, 66}, true, "A"},
        {"ECI in two codewords", {241, 128, 1, 66}, true, "A"},
        {"ECI in three codewords", {241, 192, 1, 1, 66}, true, "A"},
        {"ECI without its designator", {66, 241}, false, ""},
        {"ECI designator cut short", {241, 200, 5}, false, ""},
        {"ECI designator 0", {241, 0, 66}, false, ""},
        {"structured append", {233, 0x21, 17, 42, 66}, true, "A"},
        {"structured append cut short", {233, 0x21, 17}, false, ""},
        {"reader programming first", {234, 66, 67}, true, "AB"},
        {"reader programming later", {66, 234, 67}, false, ""},
        {"unlatch closing the data", {66, 254}, true, "A"},
        {"unlatch inside ASCII data", {66, 254, 67}, false, ""},
    });
}

TEST(DataMatrixDecodedBitStreamParser, C40AndText) {
    // Values 0, 1 and 2 shift only the next value, even when it lies in the next pair: 14 15 1,
    // then 0 14 3, gives "AB", '!' from the shift 2 set, then "A ". Upper shift is itself value 30
    // of shift 2 and adds 128 to the following character. Pair 255 255 is 65535 - 1 = 65534, whose
    // first value would be 40, one past the limit; pair 0 0 would be -1.
    RunCases({
        {"C40 basic", Join({{230}, Triple(14, 15, 16), Triple(3, 4, 13)}), true, "ABC 09"},
        {"Text basic", Join({{239}, Triple(14, 15, 16)}), true, "abc"},
        {"single last codeword is ASCII", Join({{230}, Triple(14, 15, 16), {66}}), true, "ABCA"},
        {"unlatch", Join({{230}, Triple(14, 15, 16), {254, 66, 67}}), true, "ABCAB"},
        {"shift 1", Join({{230}, Triple(0, 9, 3)}), true, "\t "},
        {"shift 2 punctuation and FNC1", Join({{230}, Triple(1, 0, 1), Triple(27, 1, 26)}), true, "!\x1D_"},
        {"shift across pairs", Join({{230}, Triple(14, 15, 1), Triple(0, 14, 3)}), true, "AB!A "},
        {"upper shift", Join({{230}, Triple(1, 30, 14)}), true, "\xC1"},
        {"C40 shift 3", Join({{230}, Triple(2, 1, 3)}), true, "a "},
        {"Text shift 3 grave accent", Join({{239}, Triple(2, 0, 3)}), true, "` "},
        {"Text shift 3 capitals and DEL", Join({{239}, Triple(2, 1, 2), Triple(31, 3, 3)}), true, "A\x7F  "},
        {"Text shift 3 out of the set", Join({{239}, Triple(2, 32, 3)}), false, ""},
        {"shift 2 value 28", Join({{230}, Triple(1, 28, 3)}), false, ""},
        {"pair value past the three-value range", {230, 255, 255}, false, ""},
        {"pair value below zero", {230, 0, 0}, false, ""},
    });
}

TEST(DataMatrixDecodedBitStreamParser, AnsiX12) {
    // X12 has no shifts: values 0, 1 and 2 are the characters CR, '*' and '>' themselves.
    RunCases({
        {"every class", Join({{238}, Triple(0, 1, 2), Triple(3, 4, 13), Triple(14, 39, 3)}), true, "\r*> 09AZ "},
        {"unlatch then ASCII", Join({{238}, Triple(14, 15, 16), {254, 50}}), true, "ABC1"},
        {"value 40", {238, 255, 255}, false, ""},
    });
}

TEST(DataMatrixDecodedBitStreamParser, Edifact) {
    // Value 31 unlatches. As the third value it ends 18 bits in, 2 bits into the third codeword,
    // so the remaining 6 bits are skipped before ASCII resumes; as the fourth it ends on a
    // codeword boundary and nothing is skipped. With fewer than three codewords left, ASCII
    // resumes without an unlatch.
    RunCases({
        {"four values, then ASCII", Join({{240}, Edifact(1, 2, 3, 0x20 | 0x10), {66, 67}}), true, "ABC0AB"},
        {"unlatch skips the rest of its byte", Join({{240}, Edifact(1, 2, 31, 0), {66}}), true, "ABA"},
        {"unlatch at a byte boundary", Join({{240}, Edifact(1, 2, 3, 31), {66}}), true, "ABCA"},
        {"two codewords left are ASCII", {240, 66, 67}, true, "AB"},
    });
}

TEST(DataMatrixDecodedBitStreamParser, Base256) {
    // Positions count from 1 and include the latch and any codewords before it, so each value must
    // be randomised for its exact place: Randomize(3, 2) is 3 + 43 + 1 = 47. A count of 0 means
    // the field runs to the end of the data.
    RunCases({
        {"counted field", {231, Randomize(3, 2), Randomize(0, 3), Randomize(200, 4), Randomize(65, 5), 66}, true,
         std::string("\0\xC8" "A", 3) + "A"},
        {"field to the end", {66, 231, Randomize(0, 3), Randomize(1, 4), Randomize(2, 5)}, true,
         std::string("A\x01\x02", 3)},
        {"count past the data", {231, Randomize(5, 2), Randomize(1, 3)}, false, ""},
        {"second count codeword missing", {231, Randomize(250, 2)}, false, ""},
    });
    // A two-codeword count: 250 x (d1 - 249) + d2 = 300 bytes.
    Codewords cw = {231, Randomize(250, 2), Randomize(50, 3)};
    std::string expect;
    for (int i = 0; i < 300; ++i) {
        // The latch and the two count codewords take positions 1 to 3, so the first data byte is
        // at position 4.
        cw.push_back(Randomize(i & 0xFF, 4 + i));
        expect.push_back(static_cast<char>(i & 0xFF));
    }
    // A pad after the field shows that the count stops the reading: a 301st byte would appear in
    // the output.
    cw.push_back(129);
    RunCases({{"two-codeword count", cw, true, expect}});
}
