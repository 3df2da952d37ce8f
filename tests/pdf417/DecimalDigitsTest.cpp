// Unbounded decimal numbers for numeric compaction: against 64-bit arithmetic where it reaches,
// and beyond it on the base-900 groups the parser evaluates.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pdf417/DecimalDigits.h"

using zxing::pdf417::DecimalDigits;

TEST(DecimalDigits, AssignMultiplyAdd) {
    struct Case {
        const char* name;
        int64_t start;
        int factor;  // applied first, when not 1
        int64_t addend;
        std::vector<uint8_t> digits;  // least significant first
    };
    const Case cases[] = {
        {"zero", 0, 1, 0, {0}},
        {"negative is zero", -5, 1, 0, {0}},
        {"907", 907, 1, 0, {7, 0, 9}},
        {"907 x 900", 907, 900, 0, {0, 0, 3, 6, 1, 8}},
        {"999 + 1 carries out", 999, 1, 1, {0, 0, 0, 1}},
        {"times 0 keeps no leading zeros", 12345, 0, 0, {0}},
        {"negative factor is zero", 12345, -3, 0, {0}},
        {"zero times 900 plus 5", 0, 900, 5, {5}},
        {"largest int64", INT64_MAX, 1, 0, {7, 0, 8, 5, 7, 7, 4, 5, 8, 6, 3, 0, 2, 7, 3, 3, 2, 2, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecimalDigits d(c.start);
        if (c.factor != 1) d.MultiplyBy(c.factor);
        d.Add(DecimalDigits(c.addend));
        EXPECT_EQ(d.Digits(), c.digits);
    }
}

// Random products and sums below 2^62 agree with machine arithmetic, carries of every length included.
TEST(DecimalDigits, AgreesWithMachineArithmetic) {
    std::mt19937_64 rng(17);
    for (int i = 0; i < 2000; ++i) {
        const int64_t a = static_cast<int64_t>(rng() % 100000000000ULL);
        const int factor = static_cast<int>(rng() % 46000) + 1;
        const int64_t b = static_cast<int64_t>(rng() >> (2 + rng() % 60));
        DecimalDigits d(a);
        d.MultiplyBy(factor);
        d.Add(DecimalDigits(b));
        ASSERT_EQ(d.ToString(), std::to_string(a * factor + b)) << a << " x " << factor << " + " << b;
    }
}

// Numeric compaction's group 1, 624, 434, 632, 282, 200: a leading 1, then the fifteen digits.
TEST(DecimalDigits, BaseNineHundredGroup) {
    DecimalDigits value(0);
    for (int codeword : {1, 624, 434, 632, 282, 200}) {
        value.MultiplyBy(900);
        value.Add(DecimalDigits(codeword));
    }
    EXPECT_EQ(value.ToString(), "1000213298174000");

    // Copies are values: changing one leaves the other.
    DecimalDigits copy(value);
    copy.Add(copy);
    EXPECT_EQ(copy.ToString(), "2000426596348000");
    EXPECT_EQ(value.ToString(), "1000213298174000");
    DecimalDigits assigned;
    assigned = value;
    assigned.MultiplyBy(900);
    EXPECT_EQ(assigned.ToString(), "900191968356600000");
    EXPECT_EQ(value.Digits().size(), 16u);
}
