// An unbounded unsigned decimal number: numeric compaction packs up to 44 digits into one group of
// base-900 codewords, beyond any machine integer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxing {
namespace pdf417 {

class DecimalDigits {
public:
    explicit DecimalDigits(int64_t value = 0) { Assign(value); }

    // A value of 0 or below gives 0.
    void Assign(int64_t value);
    // A factor of 0 or below gives 0.
    void MultiplyBy(int factor);
    void Add(const DecimalDigits& other);

    // Least significant digit first; zero is the single digit 0.
    const std::vector<uint8_t>& Digits() const { return m_digits; }
    // Most significant digit first.
    std::string ToString() const;

private:
    std::vector<uint8_t> m_digits;
};

}  // namespace pdf417
}  // namespace zxing
