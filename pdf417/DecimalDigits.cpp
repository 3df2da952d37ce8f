/*
 * Does schoolbook arithmetic on a number kept as decimal digits, least significant first, passing
 * a carry upwards. Each change leaves at least one digit and no leading zeros, which ToString
 * relies on when it prints the digits backwards.
 */
#include "pdf417/DecimalDigits.h"

#include <algorithm>

namespace zxing {
namespace pdf417 {

void DecimalDigits::Assign(int64_t value) {
    m_digits.clear();
    while (value > 0) {
        m_digits.push_back(static_cast<uint8_t>(value % 10));
        value /= 10;
    }
    if (m_digits.empty()) m_digits.push_back(0);
}

void DecimalDigits::MultiplyBy(int factor) {
    if (factor <= 0) {
        m_digits.assign(1, 0);
        return;
    }
    std::vector<uint8_t> product;
    product.reserve(m_digits.size() + 10);
    int64_t carry = 0;
    for (uint8_t digit : m_digits) {
        // The carry holds more than one digit for large factors: 25 * 900 makes 4500, writes 0 and
        // carries 450, and ends as 22500.
        carry += static_cast<int64_t>(factor) * digit;
        product.push_back(static_cast<uint8_t>(carry % 10));
        carry /= 10;
    }
    while (carry > 0) {
        product.push_back(static_cast<uint8_t>(carry % 10));
        carry /= 10;
    }
    while (product.size() > 1 && product.back() == 0) product.pop_back();
    m_digits.swap(product);
}

void DecimalDigits::Add(const DecimalDigits& other) {
    // The longer number drives the loop. The sum is built apart, so adding a number to itself
    // works.
    const std::vector<uint8_t>& a = m_digits.size() >= other.m_digits.size() ? m_digits : other.m_digits;
    const std::vector<uint8_t>& b = m_digits.size() >= other.m_digits.size() ? other.m_digits : m_digits;
    std::vector<uint8_t> sum;
    sum.reserve(a.size() + 1);
    int carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int s = carry + a[i] + (i < b.size() ? b[i] : 0);
        sum.push_back(static_cast<uint8_t>(s % 10));
        carry = s / 10;
    }
    if (carry > 0) sum.push_back(static_cast<uint8_t>(carry));
    m_digits.swap(sum);
}

std::string DecimalDigits::ToString() const {
    std::string text;
    text.reserve(m_digits.size());
    for (auto it = m_digits.rbegin(); it != m_digits.rend(); ++it) text.push_back(static_cast<char>('0' + *it));
    return text;
}

}  // namespace pdf417
}  // namespace zxing
