// Bit row and bit matrix, bit source, ECI table, decoder and decoded-result records.
#include <gtest/gtest.h>

#include <climits>
#include <new>

#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "matrix/Result.h"

using velorin::VLRef;
using zxing::BitArray;
using zxing::BitMatrix;
using zxing::BitSource;

// Rows are padded to whole 32-bit words, so 33 columns take two words and row 1 starts at word 2.
// Bit (32, 1) therefore sits in word 1 * 2 + 32 / 32 = 3.
TEST(BitMatrix, WordLayoutAndRowTransfer) {
    BitMatrix one(1, 1);
    EXPECT_EQ(1u, one.GetRowSize());
    BitMatrix m(33, 3);
    EXPECT_EQ(2u, m.GetRowSize());
    m.Set(32, 1);
    EXPECT_EQ(1u, (*m.GetBits())[3]);  // bit 0 of the second word of row 1
    m.Flip(32, 1);
    EXPECT_FALSE(m.Get(32, 1));
    m.Set(0, 2);
    m.Set(32, 2);

    // Ten bits cannot hold 33 columns, so GetRow has to put a new array into the reference it is
    // given. shortRow keeps the old array alive, which makes the pointer comparison meaningful.
    VLRef<BitArray> shortRow(new BitArray(10));
    VLRef<BitArray> row = shortRow;
    m.GetRow(2, row);
    EXPECT_NE(shortRow.Get(), row.Get());
    EXPECT_EQ(33u, row->GetSize());
    EXPECT_TRUE(row->Get(0));
    EXPECT_TRUE(row->Get(32));

    // 128 bits are four words, while a matrix row fills words 0 and 1. The ones in word 3 (bits 96
    // to 127) act as a marker: they survive if GetRow reuses the larger array and writes no more
    // than its own row.
    VLRef<BitArray> longRow(new BitArray(128));
    longRow->SetBulk(96, 0xFFFFFFFFu);
    VLRef<BitArray> reused = longRow;
    m.GetRow(2, reused);
    EXPECT_EQ(longRow.Get(), reused.Get());
    EXPECT_EQ(0xFFFFFFFFu, reused->GetBitArray()[3]);  // beyond the row size: untouched

    BitMatrix target(33, 1);
    target.SetRow(0, row);
    EXPECT_TRUE(target.Get(0, 0));
    EXPECT_TRUE(target.Get(32, 0));
    EXPECT_EQ(12u, BitMatrix(12, 26).GetDimension());
}

TEST(BitMatrix, SetRegionInsideAndIsInside) {
    struct Case {
        int left, top;
        size_t w, h;
        bool ok;
    } cases[] = {{0, 0, 0, 1, false}, {0, 0, 1, 0, false}, {-1, 0, 2, 2, false}, {0, -1, 2, 2, false},
                 {8, 0, 3, 2, false}, {7, 0, 3, 2, true},  {0, 3, 2, 3, true},   {0, 4, 1, 3, false}};
    // The right and bottom ends may touch the border but not pass it: 7 + 3 = 10 fits the width
    // and 8 + 3 = 11 does not; 3 + 3 = 6 fits the height and 4 + 3 = 7 does not.
    for (const Case& c : cases) {
        BitMatrix m(10, 6);
        EXPECT_EQ(c.ok, m.SetRegion(c.left, c.top, c.w, c.h)) << c.left << "," << c.top;
        // A refused region must leave the matrix without a set bit, which the enclosing rectangle
        // reports as false. This needs a new matrix for each case.
        EXPECT_EQ(c.ok, m.GetEnclosingRectangle());
    }
    BitMatrix m(10, 6);
    EXPECT_FALSE(m.IsInside(10, 0));
    // As size_t, -1 becomes the largest value, so a negative coordinate falls outside the upper
    // bound.
    EXPECT_FALSE(m.IsInside(static_cast<size_t>(-1), 0));
    EXPECT_TRUE(m.IsInside(9, 5));
}

TEST(BitMatrix, EnclosingRectangle) {
    BitMatrix m(70, 40);
    EXPECT_FALSE(m.GetEnclosingRectangle());
    m.Set(3, 5);
    ASSERT_TRUE(m.GetEnclosingRectangle());
    EXPECT_EQ(3, m.GetEnclosingLeft());
    EXPECT_EQ(5, m.GetEnclosingTop());
    // Width and height are differences between the outermost set bits, not pixel counts. A single
    // bit gives 0, and the pair below gives 65 - 3 = 62 and 30 - 5 = 25.
    EXPECT_EQ(0, m.GetEnclosingWidth());
    EXPECT_EQ(0, m.GetEnclosingHeight());
    m.Set(65, 30);
    ASSERT_TRUE(m.GetEnclosingRectangle());
    EXPECT_EQ(62, m.GetEnclosingWidth());
    EXPECT_EQ(25, m.GetEnclosingHeight());
}

TEST(BitMatrix, SizesWhoseStorageCannotBeCountedFailAtConstruction) {
    EXPECT_THROW(BitMatrix(static_cast<size_t>(INT_MAX) + 1, 1), std::bad_alloc);
    // 2^30 columns need 2^25 words per row, and 2^10 such rows make 2^35 words.
    EXPECT_THROW(BitMatrix(1u << 30, 1u << 10), std::bad_alloc);  // word count past 32 bits
    BitMatrix empty(0, 21);
    EXPECT_EQ(0, empty.GetWordCount());
}

TEST(BitSource, ReadsMostSignificantFirst) {
    zxing::ByteArrayRef bytes = zxing::NewByteArrayOf(2, "\xAB\xCD");
    BitSource s(bytes);
    int v = 0;
    ASSERT_TRUE(s.ReadBits(12, v));
    EXPECT_EQ(0xABC, v);
    EXPECT_EQ(4, s.Available());
    // A refused read consumes nothing: five bits are asked for with four left, and the last
    // ReadBits(4) still finds 0xD. Widths outside 1 to 32 are refused the same way.
    EXPECT_FALSE(s.ReadBits(5, v));
    EXPECT_EQ(4, s.Available());
    EXPECT_FALSE(s.ReadBits(0, v));
    EXPECT_FALSE(s.ReadBits(33, v));
    ASSERT_TRUE(s.ReadBits(4, v));
    EXPECT_EQ(0xD, v);

    BitSource offset(zxing::NewByteArrayOf(1, "\x5A"), 4);
    ASSERT_TRUE(offset.ReadBits(4, v));
    EXPECT_EQ(0xA, v);
    EXPECT_EQ(0, offset.Available());

    // Starting at bit 4, a 32-bit read touches all five bytes: the low half of 0x12, three whole
    // bytes and the high half of 0x9A.
    BitSource wide(zxing::NewByteArrayOf(5, "\x12\x34\x56\x78\x9A"), 4);
    ASSERT_TRUE(wide.ReadBits(32, v));
    EXPECT_EQ(0x23456789, v);
}

TEST(CharacterSetECI, Table) {
    using zxing::common::CharacterSetECI;
    struct Case {
        int value;
        const char* name;
    } cases[] = {{0, "Cp437"},     {2, "Cp437"},    {1, "ISO8859_1"}, {3, "ISO8859_1"}, {26, "UTF-8"},
                 {27, "US-ASCII"}, {170, "US-ASCII"}, {14, nullptr}, {31, nullptr},     {899, nullptr},
                 {900, nullptr},   {-1, nullptr}};
    for (const Case& c : cases) {
        CharacterSetECI* e = CharacterSetECI::GetCharacterSetECIByValue(c.value);
        if (!c.name) {
            EXPECT_EQ(nullptr, e) << c.value;
        } else {
            ASSERT_NE(nullptr, e) << c.value;
            EXPECT_STREQ(c.name, e->GetName());
            // Values that share a name still report their own number: 0 and 2 are both Cp437, yet
            // looking up 2 must not return an entry that says 0.
            EXPECT_EQ(c.value, e->GetValue());
        }
    }
}

namespace {
// Metadata type passed as the template argument of GetBytesWithMacroPrefix. It derives from
// VLObjectBase so that VLRef can hold it, and its file id starts out empty.
struct Macro : velorin::VLObjectBase {
    std::string fileId;
    int segment = 0;
    std::string GetFileId() const { return fileId; }
    int GetSegmentIndex() const { return segment; }
};
}  // namespace

TEST(DecoderResult, DefaultsAndMacroPrefix) {
    VLRef<zxing::DecoderResult> r(new zxing::DecoderResult(zxing::NewByteArrayOf(3, "abc"), "abc"));
    EXPECT_EQ(0, r->GetCodewordCount());
    EXPECT_EQ(0, r->GetErrorsCorrected());
    EXPECT_EQ(-1, r->GetParityByte());
    EXPECT_EQ(-1, r->GetModeAndSequence());
    EXPECT_EQ("", r->GetECLevel());
    EXPECT_FALSE(r->mirrored);

    auto bytes = [&]() {
        zxing::ByteArrayRef b = r->GetBytesWithMacroPrefix<Macro>();
        return std::string(reinterpret_cast<const char*>(b->Data()), static_cast<size_t>(b->Length()));
    };
    EXPECT_EQ("abc", bytes());
    VLRef<Macro> macro(new Macro());
    r->SetPDF417Metadata(macro);
    // Metadata with an empty file id adds no prefix.
    EXPECT_EQ("abc", bytes());
    // The result shares this object, so changes made here show up in the next bytes() call without
    // setting the metadata again.
    macro->fileId = "42";
    macro->segment = 2;
    EXPECT_EQ("{42_2_2}abc", bytes());
}

TEST(Result, ConstructorDefaultsAndDetails) {
    VLRef<zxing::Result> r(new zxing::Result("t", zxing::ByteArrayRef(), zxing::ByteArrayRef(), {}, 0x800, 3, 10,
                                             20, 90));
    EXPECT_EQ(100, r->GetConfidence());
    EXPECT_EQ(-1, r->GetErrorCorrectionLevel());
    EXPECT_EQ(1, r->mergeCount);
    EXPECT_FALSE(r->isMirrored || r->isDPM || r->IsReversed() || r->GetCompositeFlag());
    EXPECT_EQ(10, r->onedDetails.startChar);
    EXPECT_EQ(10, r->onedDetails.stopChar);
    EXPECT_EQ(-1.0f, r->onedDetails.endPatternRange[1]);
    EXPECT_EQ(-1, r->candidatePair[1]);
    // The format argument selects the record: both linear formats lead to the same onedDetails,
    // and a format without a record gives null.
    EXPECT_EQ(&r->onedDetails, r->GetFormatDetails(0x2));        // Code 128
    EXPECT_EQ(&r->onedDetails, r->GetFormatDetails(0x1000));     // a DataBar bit
    EXPECT_EQ(nullptr, r->GetFormatDetails(0x20000000));          // MaxiCode
    tagQRCodeDetails qr = {};
    qr.version = 7;
    r->SetFormatDetails(0x4000000, &qr);
    EXPECT_EQ(7, r->qrDetails.version);
    r->SetFormatDetails(0x2, &qr);  // 1D: nothing stored
    // Still the constructor's 10; copying the QR record over the linear one would have disturbed
    // it.
    EXPECT_EQ(10, r->onedDetails.startChar);

    // The SecondGroup tag selects the constructor that files the format under GetBarcodeFormat2
    // and leaves the first format at 0.
    VLRef<zxing::Result> second(new zxing::Result(zxing::Result::SecondGroup(), "d", zxing::ByteArrayRef(),
                                                  zxing::ByteArrayRef(), {}, 0x2, 1, 0, 0, 0));
    EXPECT_EQ(0, second->GetBarcodeFormat());
    EXPECT_EQ(2, second->GetBarcodeFormat2());
}

TEST(ResultPoint, ClampingAndPatternOrder) {
    zxing::ResultPoint clamped(-2.5f, 3.0f);
    EXPECT_EQ(0.0f, clamped.GetX());
    zxing::ResultPoint kept(-2.5f, 3.0f, true);
    EXPECT_EQ(-2.5f, kept.GetX());
    EXPECT_TRUE(zxing::ResultPoint(1, 2).Equals(zxing::ResultPoint(1.0f, 2.0f)));

    // The outer points are 14.1 apart and each is 10 from (0, 0), so the corner opposite the
    // longest side belongs in the middle slot. Swapping the outer two flips the sign of the cross
    // product, which is why the last check fixes their order.
    VLRef<zxing::ResultPoint> p[3] = {new zxing::ResultPoint(10, 0), new zxing::ResultPoint(0, 0),
                                      new zxing::ResultPoint(0, 10)};
    zxing::ResultPoint::OrderBestPatterns(p);
    EXPECT_EQ(0.0f, p[1]->GetX());
    EXPECT_EQ(0.0f, p[1]->GetY());
    EXPECT_GE(zxing::ResultPoint::CrossProductZ(*p[0], *p[1], *p[2]), 0.0f);
}

// The blend is 0.6 * a + 0.4 * b: 70 and 0 give 42, 0 and 100 give 40. With threshold 0 the result
// is the first score, 50, where the blend would be 62. A score of 200 still ends at 100.
TEST(BlendConfidence, WeightsTheImageScore) {
    struct Case {
        float a, b, threshold;
        int expected;
    } cases[] = {{100, 100, 70, 100}, {70, 0, 70, 42}, {0, 100, 70, 40}, {200, 100, 70, 100}, {50, 80, 0, 50}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, zxing::BlendConfidence(c.a, c.b, 0.6f, 0, c.threshold));
}
