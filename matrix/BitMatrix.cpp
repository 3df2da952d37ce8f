/*
 * Stores rows and grids of bits packed 32 to a word, the leftmost module in the lowest bit. Each
 * grid row starts on a word boundary, so rows pass to and from a BitArray a word at a time and the
 * bounding-box scan can skip 32 clear modules in one test.
 */
#include "matrix/BitMatrix.h"

#include <algorithm>
#include <climits>
#include <new>

namespace zxing {

using velorin::VLArray;
using velorin::VLRef;

VLRef<VLArray<unsigned int>> NewWordArray(int32_t n) { return VLRef<VLArray<unsigned int>>(new VLArray<unsigned int>(n)); }

BitArray::BitArray(size_t size) : m_size(size), m_words((size + 31) / 32, 0u) {}

BitArray::~BitArray() {}

void BitArray::Clear() { std::fill(m_words.begin(), m_words.end(), 0u); }

BitMatrix::BitMatrix(size_t width, size_t height)
    : m_width(width),
      m_height(height),
      m_wordCount(0),
      m_rowSize((width + 31) / 32),
      m_words(nullptr),
      m_enclosingLeft(0),
      m_enclosingTop(0),
      m_enclosingWidth(0),
      m_enclosingHeight(0) {
    // Dividing keeps the test itself from overflowing, and height 0 must stay out of the division.
    // A width near the size_t limit wraps in the row size, but the first test catches it.
    if (width > static_cast<size_t>(INT32_MAX) || height > static_cast<size_t>(INT32_MAX) ||
        (height != 0 && m_rowSize > static_cast<size_t>(INT32_MAX) / height))
        throw std::bad_alloc();
    m_wordCount = static_cast<int64_t>(m_rowSize * height);
    m_bits = NewWordArray(static_cast<int32_t>(m_wordCount));
    m_words = m_bits->Data();
}

BitMatrix::BitMatrix(size_t dimension) : BitMatrix(dimension, dimension) {}

BitMatrix::~BitMatrix() {}

bool BitMatrix::SetRegion(int32_t left, int32_t top, size_t width, size_t height) {
    if (left < 0 || top < 0 || width == 0 || height == 0) return false;
    const size_t right = static_cast<size_t>(left) + width, bottom = static_cast<size_t>(top) + height;
    // A huge width or height can wrap the sums above, which shows as right < width or bottom <
    // height.
    if (right > m_width || bottom > m_height || right < width || bottom < height) return false;
    for (size_t y = static_cast<size_t>(top); y < bottom; ++y)
        for (size_t x = static_cast<size_t>(left); x < right; ++x) Set(x, y);
    return true;
}

VLRef<BitArray> BitMatrix::GetRow(size_t y, VLRef<BitArray>& row) const {
    if (!row || row->GetSize() < m_width) row = new BitArray(m_width);
    const unsigned int* source = m_words + y * m_rowSize;
    for (size_t i = 0; i < m_rowSize; ++i) row->SetBulk(i * 32, source[i]);
    return row;
}

void BitMatrix::SetRow(size_t y, const VLRef<BitArray>& row) {
    const std::vector<uint32_t>& words = row->GetBitArray();
    // The shorter of the two sets the length; words of row y beyond it keep their old bits.
    const size_t n = std::min(m_rowSize, words.size());
    std::copy(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n), m_words + y * m_rowSize);
}

bool BitMatrix::GetEnclosingRectangle() {
    int32_t left = static_cast<int32_t>(m_width), top = static_cast<int32_t>(m_height), right = -1, bottom = -1;
    for (size_t y = 0; y < m_height; ++y) {
        const unsigned int* words = m_words + y * m_rowSize;
        for (size_t x32 = 0; x32 < m_rowSize; ++x32) {
            const uint32_t word = words[x32];
            // Also needed because the bit counts below are undefined for 0.
            if (word == 0) continue;
            const int32_t base = static_cast<int32_t>(x32 * 32), row = static_cast<int32_t>(y);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
            // In a word at base 32 with bits 4 and 6 set, the lowest bit gives left 36 and the
            // highest gives right 63 - 25 = 38.
            if (base < left) left = std::min(left, base + __builtin_ctz(word));
            if (base + 31 > right) right = std::max(right, base + 31 - __builtin_clz(word));
        }
    }
    // Without a set module right is still -1, so the stored rectangle stays as it was.
    if (right - left < 0 || bottom - top < 0) return false;
    m_enclosingLeft = left;
    m_enclosingTop = top;
    m_enclosingWidth = right - left;
    m_enclosingHeight = bottom - top;
    return true;
}

}  // namespace zxing
