// Galois-field arithmetic and Reed-Solomon correction over the engine's fields.
#include <gtest/gtest.h>

#include <random>

#include "matrix/ReedSolomon.h"

using velorin::VLArray;
using velorin::VLRef;
using zxing::GenericGF;
using zxing::GenericGFPoly;
using zxing::ReedSolomonDecoder;

namespace {

// Checks finite-field arithmetic, polynomials over those fields, and the correction of damaged
// codeword blocks. The block tests mostly share one path: seeded pseudo-random data is encoded
// into a valid block, a copy is damaged by XOR at known positions, the decoder repairs that copy
// in place, and the result is compared with the untouched block. Cases beyond the correction limit
// accept either a refusal or a bounded wrong correction, because a word with too many errors may
// lie close to another valid block. Seeds are fixed, so a failing case repeats exactly.
typedef VLRef<VLArray<int>> IntArrayRef;

// Systematic encoding: data followed by the remainder of data x^n by the generator whose roots
// start at alpha^base.
IntArrayRef Encode(const GenericGF& field, const std::vector<int>& data, int ecCount) {
    // Starts from the constant 1 and multiplies in one factor (x + root) per check word, giving a
    // generator of degree ecCount with leading coefficient 1. Subtraction is XOR in these fields,
    // so the root needs no sign.
    VLRef<GenericGFPoly> generator = field.GetOne();
    for (int i = 0; i < ecCount; ++i) {
        // Exponents repeat after size - 1, so the modulo keeps the index in range for a non-zero
        // base.
        const int factor[2] = {1, field.Exp((i + field.GetSyndromeBase()) % (field.GetSize() - 1))};
        generator = generator->Multiply(VLRef<GenericGFPoly>(new GenericGFPoly(&field, factor, 2)));
    }
    std::vector<int> rem(data);
    rem.resize(data.size() + static_cast<size_t>(ecCount), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        const int c = rem[i];
        if (c == 0) continue;
        // Long division in place: j starts at 1 because the leading coefficient 1 would only
        // cancel rem[i], which is not read again. The quotient digits left in the data part are
        // why the output takes its data words from the input instead.
        for (int j = 1; j <= ecCount; ++j) rem[i + static_cast<size_t>(j)] ^= field.Multiply(generator->GetCoefficient(ecCount - j), c);
    }
    IntArrayRef out(new VLArray<int>(static_cast<int>(rem.size())));
    for (size_t i = 0; i < data.size(); ++i) (*out)[i] = data[i];
    for (size_t i = data.size(); i < rem.size(); ++i) (*out)[i] = rem[i];
    return out;
}

// Gives n values in 0..size - 1; the same seed gives the same data, so two fields can encode
// identical input.
std::vector<int> Data(int n, int size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> d(static_cast<size_t>(n));
    for (int& v : d) v = static_cast<int>(rng() % static_cast<unsigned>(size));
    return d;
}

// Copies element by element, because Decode writes its corrections into the array it receives and
// the original is still needed for comparison.
IntArrayRef Clone(const IntArrayRef& a) {
    IntArrayRef c(new VLArray<int>(a->Length()));
    for (int i = 0; i < a->Length(); ++i) (*c)[i] = (*a)[i];
    return c;
}

// The length comes from a alone, so b must be at least as long.
bool Same(const IntArrayRef& a, const IntArrayRef& b) {
    for (int i = 0; i < a->Length(); ++i)
        if ((*a)[i] != (*b)[i]) return false;
    return true;
}

}  // namespace

TEST(GenericGF, FieldArithmetic) {
    const GenericGF& gf16 = GenericGF::AZTEC_PARAM;
    // Exponents add modulo 15 in GF(16): 7 + 8 = 15 wraps to 0, giving 1, and 9 + 9 = 18 wraps to
    // 3.
    EXPECT_EQ(1, gf16.Multiply(gf16.Exp(7), gf16.Exp(8)));
    EXPECT_EQ(gf16.Exp(3), gf16.Multiply(gf16.Exp(9), gf16.Exp(9)));
    for (const GenericGF* f : {&GenericGF::QR_CODE_FIELD_256, &GenericGF::DATA_MATRIX_FIELD_256, &GenericGF::AZTEC_DATA_10,
                               &GenericGF::AZTEC_DATA_12, &GenericGF::MAXICODE_FIELD_64}) {
        EXPECT_EQ(1, f->Exp(f->GetSize() - 1));
        // Starts at 1 because zero has no inverse; the step of 7 samples the field instead of
        // walking all of it.
        for (int a = 1; a < f->GetSize(); a += 7) EXPECT_EQ(1, f->Multiply(a, f->Inverse(a)));
    }
    EXPECT_EQ(0, GenericGF::QR_CODE_FIELD_256.GetSyndromeBase());
    EXPECT_EQ(1, GenericGF::DATA_MATRIX_FIELD_256.GetSyndromeBase());
}

TEST(GenericGFPoly, ConstructionAndMixedFields) {
    const int coefficients[] = {0, 0, 3, 1};
    GenericGFPoly p(&GenericGF::QR_CODE_FIELD_256, coefficients, 4);
    // Coefficients run from the highest power down and leading zeros are dropped, so {0, 0, 3, 1}
    // is 3x + 1, of degree 1.
    EXPECT_EQ(1, p.GetDegree());
    EXPECT_EQ(1, p.GetCoefficient(0));
    EXPECT_EQ(3 ^ 1, p.EvaluateAt(1));
    EXPECT_EQ(1, p.EvaluateAt(0));
    const int zeros[] = {0, 0};
    EXPECT_TRUE(GenericGFPoly(&GenericGF::QR_CODE_FIELD_256, zeros, 2).IsZero());
    VLRef<GenericGFPoly> a = GenericGF::QR_CODE_FIELD_256.GetOne();
    VLRef<GenericGFPoly> b = GenericGF::AZTEC_DATA_8.GetOne();  // same polynomial, another instance
    // Operands from different field objects give an empty reference, not a polynomial.
    EXPECT_FALSE(a->AddOrSubtract(b));
    EXPECT_FALSE(a->Multiply(b));
    // A negative degree gives an empty reference, while a zero coefficient gives the zero
    // polynomial whatever the degree.
    EXPECT_FALSE(GenericGF::QR_CODE_FIELD_256.MakeMonomial(-1, 1));
    EXPECT_TRUE(GenericGF::QR_CODE_FIELD_256.MakeMonomial(3, 0)->IsZero());
}

TEST(ReedSolomon, TenCheckCodewordsCorrectFiveErrors) {
    for (const GenericGF* field : {&GenericGF::QR_CODE_FIELD_256, &GenericGF::DATA_MATRIX_FIELD_256}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const IntArrayRef clean = Encode(*field, Data(20, 256, seed), 10);
            IntArrayRef received = Clone(clean);
            int count = -7;
            ASSERT_TRUE(ReedSolomonDecoder(field).Decode(received, 10, &count));
            EXPECT_EQ(-7, count);  // no error: the count is left as the caller set it

            std::mt19937 rng(seed);
            std::vector<int> positions(30);
            for (int i = 0; i < 30; ++i) positions[static_cast<size_t>(i)] = i;
            // Shuffling a full list of indices makes the chosen positions distinct, so no two
            // errors share a codeword; the sixth error later takes the next entry.
            std::shuffle(positions.begin(), positions.end(), rng);
            // The mask is 1 to 255, never 0, so each XOR really changes its codeword and stays
            // within eight bits.
            for (int i = 0; i < 5; ++i) (*received)[static_cast<size_t>(positions[static_cast<size_t>(i)])] ^= 1 + static_cast<int>(rng() % 255);
            IntArrayRef five = Clone(received);
            count = 0;
            ASSERT_TRUE(ReedSolomonDecoder(field).Decode(five, 10, &count)) << seed;
            EXPECT_EQ(5, count);
            EXPECT_TRUE(Same(clean, five));

            (*received)[static_cast<size_t>(positions[5])] ^= 0x5A;
            IntArrayRef six = Clone(received);
            count = 0;
            // Six errors: a failure, or at worst a miscorrection of at most five codewords.
            if (ReedSolomonDecoder(field).Decode(six, 10, &count)) {
                EXPECT_LE(count, 5);
                // Getting back to the original would take six changes, more than the five allowed,
                // so a reported success must have landed on another block.
                EXPECT_FALSE(Same(clean, six));
            }
        }
    }
}

TEST(ReedSolomon, SyndromeBaseBelongsToTheField) {
    const IntArrayRef qr = Encode(GenericGF::QR_CODE_FIELD_256, Data(12, 256, 3), 8);
    const IntArrayRef dm = Encode(GenericGF::DATA_MATRIX_FIELD_256, Data(12, 256, 3), 8);
    // A codeword of one base read with the other field's base has non-zero syndromes.
    const GenericGF qrBaseOne(0x11D, 256, 1);
    IntArrayRef copy = Clone(qr);
    int count = 0;
    const bool ok = ReedSolomonDecoder(&qrBaseOne).Decode(copy, 8, &count);
    // Either outcome is allowed except a success that reports no corrections, which would mean the
    // wrong base went unnoticed.
    EXPECT_TRUE(!ok || count > 0);
    for (const auto& c : {std::make_pair(&GenericGF::QR_CODE_FIELD_256, qr), std::make_pair(&GenericGF::DATA_MATRIX_FIELD_256, dm)}) {
        IntArrayRef one = Clone(c.second);
        (*one)[4] ^= 0x33;
        count = 0;
        ASSERT_TRUE(ReedSolomonDecoder(c.first).Decode(one, 8, &count));
        EXPECT_EQ(1, count);
        EXPECT_TRUE(Same(c.second, one));
    }
}

TEST(ReedSolomon, NonZeroSyndromesWithNoLocatedErrorFail) {
    // Received word (x - a)(x - a^2)(x - a^3): syndromes S1..S3 vanish, S0 does not, so the
    // error-locator comes out of degree 0. That is an uncorrectable block, not a clean one.
    const GenericGF& field = GenericGF::QR_CODE_FIELD_256;
    VLRef<GenericGFPoly> e = field.GetOne();
    for (int i = 1; i <= 3; ++i) {
        const int factor[2] = {1, field.Exp(i)};
        e = e->Multiply(VLRef<GenericGFPoly>(new GenericGFPoly(&field, factor, 2)));
    }
    IntArrayRef received(new VLArray<int>(12));
    // Index 0 holds the highest power, x^11, so the coefficient of x^d goes to index 11 - d and
    // the rest stay as padding above degree 3.
    for (int d = 0; d <= 3; ++d) (*received)[static_cast<size_t>(11 - d)] = e->GetCoefficient(d);
    // Kept to show that a refused block leaves the codewords, as well as the count, untouched.
    const IntArrayRef before = Clone(received);
    int count = -1;
    EXPECT_FALSE(ReedSolomonDecoder(&field).Decode(received, 4, &count));
    EXPECT_EQ(-1, count);
    EXPECT_TRUE(Same(before, received));
}

TEST(ReedSolomon, EdgeArguments) {
    IntArrayRef block(new VLArray<int>(5));
    (*block)[0] = 9;
    // With no check words there is nothing to verify, so the block is accepted as it is.
    EXPECT_TRUE(ReedSolomonDecoder(&GenericGF::QR_CODE_FIELD_256).Decode(block, 0));
    EXPECT_FALSE(ReedSolomonDecoder(&GenericGF::QR_CODE_FIELD_256).Decode(IntArrayRef(), 2));
    (*block)[2] = 300;  // not an element of GF(256)
    EXPECT_FALSE(ReedSolomonDecoder(&GenericGF::QR_CODE_FIELD_256).Decode(block, 2));
    // Odd check counts (Aztec): one error in GF(16) with 5 check words.
    const IntArrayRef clean = Encode(GenericGF::AZTEC_PARAM, Data(4, 16, 5), 5);
    IntArrayRef one = Clone(clean);
    (*one)[1] ^= 6;
    int count = 0;
    ASSERT_TRUE(ReedSolomonDecoder(&GenericGF::AZTEC_PARAM).Decode(one, 5, &count));
    EXPECT_EQ(1, count);
    EXPECT_TRUE(Same(clean, one));
    // 255 codewords with 16 errors over the QR field.
    const IntArrayRef big = Encode(GenericGF::QR_CODE_FIELD_256, Data(223, 256, 9), 32);
    IntArrayRef corrupted = Clone(big);
    // Positions run 3, 18, ... 228, all different and inside the block; 16 errors are half of the
    // 32 check words.
    for (int i = 0; i < 16; ++i) (*corrupted)[static_cast<size_t>(i * 15 + 3)] ^= 0xA5;
    // The count still holds 1 from the previous decode, so expecting 16 also shows that it is
    // assigned, not added to.
    ASSERT_TRUE(ReedSolomonDecoder(&GenericGF::QR_CODE_FIELD_256).Decode(corrupted, 32, &count));
    EXPECT_EQ(16, count);
    EXPECT_TRUE(Same(big, corrupted));
}

TEST(ReedSolomon, OddCheckCountNeverCorrectsMoreThanHalf) {
    // The Aztec compact mode message: 7 words over GF(16), 5 of them check words, so at most
    // two corrections. Three errors must fail or be "corrected" with at most two changes.
    const GenericGF& field = GenericGF::AZTEC_PARAM;
    int refusals = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const IntArrayRef clean = Encode(field, Data(2, 16, seed), 5);
        std::mt19937 rng(seed);
        std::vector<int> positions = {0, 1, 2, 3, 4, 5, 6};
        std::shuffle(positions.begin(), positions.end(), rng);
        IntArrayRef damaged = Clone(clean);
        for (int i = 0; i < 3; ++i) (*damaged)[static_cast<size_t>(positions[static_cast<size_t>(i)])] ^= 1 + static_cast<int>(rng() % 15);
        IntArrayRef decoded = Clone(damaged);
        int count = 0;
        if (!ReedSolomonDecoder(&field).Decode(decoded, 5, &count)) {
            ++refusals;
            continue;
        }
        int changed = 0;
        // Compared with the damaged word, not the original, since this measures what the decoder
        // altered even when it settles on a different valid block.
        for (int i = 0; i < 7; ++i) changed += (*decoded)[i] != (*damaged)[i] ? 1 : 0;
        EXPECT_LE(count, 2) << seed;
        EXPECT_LE(changed, 2) << seed;
    }
    // Refused seeds skip the limits above, so this makes sure that the refusal path was taken at
    // least once.
    EXPECT_GT(refusals, 0);
}

TEST(ReedSolomon, FullRangeThirtyTwoLayerBlockCorrectsHalfItsCheckWords) {
    // The largest Aztec block: 1,664 twelve-bit codewords, here with 664 check words and 332
    // errors, the most they correct; one more error is refused.
    const IntArrayRef clean = Encode(GenericGF::AZTEC_DATA_12, Data(1000, 4096, 11), 664);
    std::mt19937 rng(5);
    IntArrayRef damaged = Clone(clean);
    // The last position is 332 * 5 + 1 = 1661, inside the 1,664 words, and the masks 1 to 4095
    // keep values within twelve bits.
    for (int i = 0; i < 333; ++i) (*damaged)[static_cast<size_t>(i * 5 + 1)] ^= 1 + static_cast<int>(rng() % 4095);
    // Index 1 is the first damaged position, so restoring it leaves 332 errors, exactly half of
    // 664.
    IntArrayRef once = Clone(damaged);
    (*once)[1] = (*clean)[1];
    int count = 0;
    ASSERT_TRUE(ReedSolomonDecoder(&GenericGF::AZTEC_DATA_12).Decode(once, 664, &count));
    EXPECT_EQ(332, count);
    EXPECT_TRUE(Same(clean, once));
    // Passes on a refusal or on a success that yields some other block; Decode has to run first
    // because it may rewrite the array that Same then reads.
    EXPECT_FALSE(ReedSolomonDecoder(&GenericGF::AZTEC_DATA_12).Decode(damaged, 664, &count) && Same(clean, damaged));
}
