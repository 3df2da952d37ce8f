// Reed-Solomon correction over GF(929) (PDF417, Micro PDF417) and GF(113) (DotCode): blocks from
// a small systematic encoder, damaged at chosen positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf417/PrimeFieldReedSolomon.h"
#include "Pdf417TestSupport.h"

using velorin::VLRef;
using zxing::pdf417::BlockSyndromes;
using zxing::pdf417::CodewordEntry;
using zxing::pdf417::CodewordList;
using zxing::pdf417::ErrorCorrection;
using zxing::pdf417::ModulusGF;
using zxing::pdf417::ModulusPoly;
using pdf417test::Encode;
using pdf417test::Entries;

namespace {

std::vector<int> Values(const CodewordList& list) {
    std::vector<int> values;
    for (const CodewordEntry& c : list) values.push_back(c.value);
    return values;
}

std::vector<int> RandomData(int n, int p, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> data(static_cast<size_t>(n));
    for (int& v : data) v = static_cast<int>(rng() % static_cast<unsigned>(p));
    return data;
}

// Distinct positions in 0..n-1.
std::vector<int> Positions(int count, int n, std::mt19937& rng) {
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<size_t>(count));
    return all;
}

struct Damage {
    CodewordList block;
    std::vector<int32_t> erasures;
};

// erasures listed positions set to another value (or left right when keepErased), then errors at
// unlisted positions, each a nonzero change.
Damage Damaged(const std::vector<int>& clean, int p, int erasures, int errors, unsigned seed,
               bool keepErased = false) {
    std::mt19937 rng(seed);
    const std::vector<int> where = Positions(erasures + errors, static_cast<int>(clean.size()), rng);
    Damage d{Entries(clean), {}};
    for (int i = 0; i < erasures + errors; ++i) {
        const int q = where[static_cast<size_t>(i)];
        if (i < erasures) {
            d.erasures.push_back(q);
            if (keepErased) continue;
        }
        d.block[static_cast<size_t>(q)].value = (clean[static_cast<size_t>(q)] + 1 + static_cast<int>(rng() % (p - 1))) % p;
    }
    return d;
}

}  // namespace

TEST(ModulusGF, FieldArithmetic) {
    struct Case {
        const ModulusGF* field;
        int a, b, sum, difference, product, quotient;
    };
    const Case cases[] = {
        {&ModulusGF::PDF417_GF, 900, 100, 71, 800, 816, 9},
        {&ModulusGF::PDF417_GF, 5, 928, 4, 6, 924, 924},
        {&ModulusGF::PDF417_GF, 0, 7, 7, 922, 0, 0},
        {&ModulusGF::DOTCODE_GF, 100, 20, 7, 80, 79, 5},
        {&ModulusGF::DOTCODE_GF, 3, 112, 2, 4, 110, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field->GetSize()) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b));
        EXPECT_EQ(c.field->Add(c.a, c.b), c.sum);
        EXPECT_EQ(c.field->Subtract(c.a, c.b), c.difference);
        EXPECT_EQ(c.field->Multiply(c.a, c.b), c.product);
        EXPECT_EQ(c.field->Divide(c.a, c.b), c.quotient);
    }
    for (const ModulusGF* field : {&ModulusGF::PDF417_GF, &ModulusGF::DOTCODE_GF}) {
        const int p = field->GetSize();
        EXPECT_EQ(field->Exp(1), 3);
        EXPECT_EQ(field->Exp(p - 1), 1);
        for (int a = 1; a < p; ++a) {
            ASSERT_EQ(field->Multiply(a, field->Inverse(a)), 1) << p << ": " << a;
            ASSERT_EQ(field->Exp(field->Log(a)), a) << p << ": " << a;
        }
    }
    EXPECT_EQ(ModulusGF::PDF417_GF.Inverse(3), 310);
    EXPECT_EQ(ModulusGF::DOTCODE_GF.Inverse(3), 38);
}

TEST(ModulusPoly, NormalisesAndEvaluates) {
    const ModulusGF* gf = &ModulusGF::PDF417_GF;
    EXPECT_EQ(ModulusPoly(gf, {0, 0, 5, 7}).GetCoefficients(), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(ModulusPoly(gf, {0, 0}).GetCoefficients(), (std::vector<int32_t>{0}));
    EXPECT_TRUE(ModulusPoly(gf, {0, 0}).IsZero());

    VLRef<ModulusPoly> poly(new ModulusPoly(gf, {900, 2, 40}));  // 900x^2 + 2x + 40
    EXPECT_EQ(poly->Evaluate(0), 40);
    EXPECT_EQ(poly->Evaluate(1), 13);             // 942 mod 929
    EXPECT_EQ(poly->Evaluate(2), (3600 + 4 + 40) % 929);
    EXPECT_EQ(poly->GetCoefficient(2), 900);

    // (x + 1)(x - 1) = x^2 - 1; adding 1 leaves x^2, subtracting itself the zero polynomial.
    VLRef<ModulusPoly> a(new ModulusPoly(gf, {1, 1}));
    VLRef<ModulusPoly> b(new ModulusPoly(gf, {1, 928}));
    VLRef<ModulusPoly> product = a->Multiply(b);
    EXPECT_EQ(product->GetCoefficients(), (std::vector<int32_t>{1, 0, 928}));
    EXPECT_EQ(product->Add(gf->One())->GetCoefficients(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_TRUE(product->Subtract(product)->IsZero());
    EXPECT_EQ(a->MultiplyByTerm(2, 3)->GetCoefficients(), (std::vector<int32_t>{3, 3, 0, 0}));
    EXPECT_EQ(b->Scale(2)->GetCoefficients(), (std::vector<int32_t>{2, 927}));
    EXPECT_FALSE(a->MultiplyByTerm(-1, 3));
    EXPECT_FALSE(gf->MakeTerm(-1, 3));
    VLRef<ModulusPoly> other(new ModulusPoly(&ModulusGF::DOTCODE_GF, {1, 1}));
    EXPECT_FALSE(a->Add(other));
    EXPECT_FALSE(a->Multiply(other));
}

// Blocks within the capacity of their mode come back clean, with every changed position counted;
// blocks beyond it fail and hold the received entries again.
TEST(ErrorCorrection, CorrectsWithinCapacityAndRestoresBeyond) {
    struct Case {
        const char* name;
        int mode, dataCount, r, erasures, errors;
        bool corrected;
    };
    const Case cases[] = {
        {"PDF417 R 10, 5 errors", ErrorCorrection::kPdf417, 20, 10, 0, 5, true},
        {"Micro R 10, 5 errors: no spare codewords left", ErrorCorrection::kMicroPdf417, 20, 10, 0, 5, false},
        {"Micro R 10, 4 errors", ErrorCorrection::kMicroPdf417, 20, 10, 0, 4, true},
        {"Micro R 10, 6 erasures 1 error", ErrorCorrection::kMicroPdf417, 20, 10, 6, 1, false},
        {"Micro R 10, 5 erasures 1 error", ErrorCorrection::kMicroPdf417, 20, 10, 5, 1, true},
        {"PDF417 R 10, 6 erasures 2 errors", ErrorCorrection::kPdf417, 30, 10, 6, 2, true},
        {"PDF417 R 10, 10 erasures", ErrorCorrection::kPdf417, 30, 10, 10, 0, true},
        {"PDF417 R 64, 20 erasures 22 errors", ErrorCorrection::kPdf417, 300, 64, 20, 22, true},
        {"PDF417 R 512, longest block, 256 errors", ErrorCorrection::kPdf417, 416, 512, 0, 256, true},
        {"PDF417 R 8, 6 errors", ErrorCorrection::kPdf417, 40, 8, 0, 6, false},
        {"PDF417 R 4, 2 erasures 2 errors", ErrorCorrection::kPdf417, 12, 4, 2, 2, false},
        // DotCode keeps two check codewords back: erasures + 2 x errors up to R - 2.
        {"DotCode R 10, 4 errors", ErrorCorrection::kDotCode, 30, 10, 0, 4, true},
        {"DotCode R 10, 5 errors: none kept back", ErrorCorrection::kDotCode, 30, 10, 0, 5, false},
        {"DotCode R 10, 8 erasures", ErrorCorrection::kDotCode, 30, 10, 8, 0, true},
        {"DotCode R 10, 9 erasures", ErrorCorrection::kDotCode, 30, 10, 9, 0, false},
        {"DotCode R 10, 6 erasures 1 error", ErrorCorrection::kDotCode, 30, 10, 6, 1, true},
        {"DotCode R 12, 2 listed 4 errors", ErrorCorrection::kDotCode, 40, 12, 2, 4, true},
        {"DotCode R 10, 7 errors", ErrorCorrection::kDotCode, 30, 10, 0, 7, false},
    };
    for (const Case& c : cases) {
        const int p = c.mode == ErrorCorrection::kDotCode ? 113 : 929;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const std::vector<int> clean = Encode(RandomData(c.dataCount, p, seed), c.r, p);
            Damage d = Damaged(clean, p, c.erasures, c.errors, seed * 7919u);
            const CodewordList received = d.block;
            int32_t count = -5;
            const bool ok = ErrorCorrection(c.mode).Decode(d.block, c.r, d.erasures, count);
            ASSERT_EQ(ok, c.corrected);
            if (ok) {
                EXPECT_EQ(Values(d.block), clean);
                EXPECT_EQ(count, c.erasures + c.errors);
                for (size_t i = 0; i < clean.size(); ++i)
                    EXPECT_EQ(d.block[i].symbol, d.block[i].value != received[i].value ? 0 : received[i].symbol) << i;
            } else {
                EXPECT_EQ(Values(d.block), Values(received));
                for (size_t i = 0; i < clean.size(); ++i) EXPECT_EQ(d.block[i].symbol, received[i].symbol) << i;
            }
        }
    }
}

// An erasure listed at a position that happens to hold the right value costs nothing: the block
// comes back as it was, counted with the listed positions.
TEST(ErrorCorrection, ListedErasuresThatAreRight) {
    const std::vector<int> clean = Encode(RandomData(15, 929, 4), 6, 929);
    Damage d = Damaged(clean, 929, 2, 1, 11, true);
    int32_t count = 0;
    ASSERT_TRUE(ErrorCorrection(ErrorCorrection::kPdf417).Decode(d.block, 6, d.erasures, count));
    EXPECT_EQ(Values(d.block), clean);
    EXPECT_EQ(count, 3);
}

// A consistent block is left alone and reports no correction, whatever the count held before.
TEST(ErrorCorrection, ConsistentBlocksAreLeftAlone) {
    for (int mode : {ErrorCorrection::kPdf417, ErrorCorrection::kMicroPdf417, ErrorCorrection::kDotCode}) {
        const int p = mode == ErrorCorrection::kDotCode ? 113 : 929;
        const std::vector<int> clean = Encode(RandomData(10, p, 9), 6, p);
        CodewordList block = Entries(clean);
        int32_t count = 42;
        EXPECT_TRUE(ErrorCorrection(mode).Decode(block, 6, {}, count)) << mode;
        EXPECT_EQ(count, 0) << mode;

        // No check codewords: nothing to test against, the block is taken as it is.
        CodewordList damaged = Entries(clean);
        damaged[0].value = (damaged[0].value + 1) % p;
        count = 42;
        EXPECT_TRUE(ErrorCorrection(mode).Decode(damaged, 0, {}, count)) << mode;
        EXPECT_EQ(count, 0) << mode;
        EXPECT_EQ(damaged[0].value, (clean[0] + 1) % p) << mode;
    }
}

// Input no symbol can hold is refused before anything is computed or written.
TEST(ErrorCorrection, RefusesBlocksOutsideTheField) {
    const std::vector<int> clean = Encode(RandomData(10, 113, 2), 6, 113);
    struct Case {
        const char* name;
        int mode;
        std::vector<int> values;
        std::vector<int32_t> erasures;
    };
    std::vector<int> over929 = clean;
    over929[3] = 929;
    std::vector<int> over113 = clean;
    over113[5] = 113;
    std::vector<int> negative = clean;
    negative[0] = -1;
    std::vector<int> damaged = clean;
    damaged[1] = (damaged[1] + 1) % 113;
    const Case cases[] = {
        {"value 929", ErrorCorrection::kPdf417, over929, {}},
        {"value 113 in GF(113)", ErrorCorrection::kDotCode, over113, {}},
        {"negative value", ErrorCorrection::kMicroPdf417, negative, {0}},
        {"erasure past the end", ErrorCorrection::kPdf417, damaged, {16}},
        {"negative erasure", ErrorCorrection::kPdf417, damaged, {-1}},
        {"GF(929) block of 929", ErrorCorrection::kPdf417, std::vector<int>(929, 1), {}},
        {"GF(113) block of 113", ErrorCorrection::kDotCode, std::vector<int>(113, 1), {}},
        {"empty block", ErrorCorrection::kPdf417, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodewordList block = Entries(c.values);
        int32_t count = 7;
        EXPECT_FALSE(ErrorCorrection(c.mode).Decode(block, 6, c.erasures, count));
        EXPECT_EQ(Values(block), c.values);
        EXPECT_EQ(count, 0);
    }
}

// The longest blocks the fields allow still locate every position, the first one included.
TEST(ErrorCorrection, LongestBlocksReachTheirFirstPosition) {
    for (int mode : {ErrorCorrection::kPdf417, ErrorCorrection::kDotCode}) {
        const int p = mode == ErrorCorrection::kDotCode ? 113 : 929;
        const int r = 8;
        const std::vector<int> clean = Encode(RandomData(p - 1 - r, p, 5), r, p);
        ASSERT_EQ(static_cast<int>(clean.size()), p - 1);
        CodewordList block = Entries(clean);
        block.front().value = (block.front().value + 5) % p;
        block.back().value = (block.back().value + 1) % p;
        int32_t count = 0;
        ASSERT_TRUE(ErrorCorrection(mode).Decode(block, r, {}, count)) << mode;
        EXPECT_EQ(Values(block), clean) << mode;
        EXPECT_EQ(count, 2) << mode;
    }
}

// Damage far beyond the capacity: whatever stage gives up (no locator, roots outside the block,
// a zero derivative, a failed re-check), the block is never left half corrected. Among these
// seeds GF(113) finds locators with some roots inside the short block and some outside.
TEST(ErrorCorrection, OverDamagedBlocksKeepTheReceivedEntries) {
    for (int mode : {ErrorCorrection::kPdf417, ErrorCorrection::kMicroPdf417, ErrorCorrection::kDotCode}) {
        const int p = mode == ErrorCorrection::kDotCode ? 113 : 929;
        for (unsigned seed = 1; seed <= 400; ++seed) {
            const std::vector<int> clean = Encode(RandomData(8, p, seed), 8, p);
            Damage d = Damaged(clean, p, static_cast<int>(seed % 3), 6, seed * 31u);
            const CodewordList received = d.block;
            int32_t count = -1;
            if (ErrorCorrection(mode).Decode(d.block, 8, d.erasures, count)) continue;
            ASSERT_EQ(count, 0) << mode << ", seed " << seed;
            ASSERT_EQ(Values(d.block), Values(received)) << mode << ", seed " << seed;
            for (size_t i = 0; i < received.size(); ++i)
                ASSERT_EQ(d.block[i].symbol, received[i].symbol) << mode << ", seed " << seed << ", " << i;
        }
    }
}

// Syndrome j of a block c_0 .. c_(n-1) is the sum of c_i 3^(j (n - 1 - i)) mod p. Against that,
// straight from the powers, over runs of blocks like those of a search over ambiguous codewords:
// one or two values changed at a time, every value at once, a new length or syndrome count and
// the other field in between.
TEST(ErrorCorrection, BlockSyndromesAreThePowerSums) {
    auto expected = [](const ModulusGF& field, const CodewordList& block, int r) {
        const int64_t p = field.GetSize();
        const int64_t n = static_cast<int64_t>(block.size());
        std::vector<int32_t> sums;
        for (int64_t j = 1; j <= r; ++j) {
            int64_t s = 0;
            for (int64_t i = 0; i < n; ++i)
                s = (s + block[static_cast<size_t>(i)].value * pdf417test::PowMod(3, j * (n - 1 - i), p)) % p;
            sums.push_back(static_cast<int32_t>(s));
        }
        return sums;
    };
    std::mt19937 rng(5);
    for (const ModulusGF* field : {&ModulusGF::PDF417_GF, &ModulusGF::DOTCODE_GF}) {
        const int p = field->GetSize();
        for (int n : {1, 9, 40}) {
            const int r = std::min(n, 12);
            CodewordList block = Entries(RandomData(n, p, static_cast<unsigned>(n + p)));
            for (int step = 0; step < 60; ++step) {
                SCOPED_TRACE(::testing::Message() << "p " << p << " n " << n << " step " << step);
                const int kind = static_cast<int>(rng() % 8);
                if (kind < 5) {
                    const int changes = 1 + kind % 2;
                    for (int k = 0; k < changes; ++k)
                        block[rng() % block.size()].value = static_cast<int>(rng() % static_cast<unsigned>(p));
                } else if (kind == 5) {
                    block = Entries(RandomData(n, p, static_cast<unsigned>(rng())));
                } else if (kind == 6) {
                    const ModulusGF& other =
                        field == &ModulusGF::PDF417_GF ? ModulusGF::DOTCODE_GF : ModulusGF::PDF417_GF;
                    // The same values in both fields, then fewer syndromes of them.
                    CodewordList small = block;
                    for (CodewordEntry& c : small) c.value %= std::min(p, other.GetSize());
                    EXPECT_EQ(BlockSyndromes(other, small, r), expected(other, small, r));
                    EXPECT_EQ(BlockSyndromes(*field, small, r), expected(*field, small, r));
                    EXPECT_EQ(BlockSyndromes(*field, small, r - 1), expected(*field, small, r - 1));
                }
                EXPECT_EQ(BlockSyndromes(*field, block, r), expected(*field, block, r));
            }
        }
    }
}
