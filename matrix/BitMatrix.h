// Bit containers that carry module data between the samplers and the symbol decoders: one row of
// bits and a grid of modules. A set bit is a dark module; (0, 0) is the top-left module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/VLObject.h"

namespace zxing {

// A new zero-filled counted array of n 32-bit words, already held.
velorin::VLRef<velorin::VLArray<unsigned int>> NewWordArray(int32_t n);

class BitArray : public velorin::VLObjectBase {
public:
    explicit BitArray(size_t size);
    ~BitArray() override;

    size_t GetSize() const { return m_size; }
    // No bounds checks: i must be below the size.
    bool Get(size_t i) const { return (m_words[i >> 5] >> (i & 31)) & 1u; }
    void Set(size_t i) { m_words[i >> 5] |= 1u << (i & 31); }
    // Replaces the whole word holding bit i.
    void SetBulk(size_t i, uint32_t word) { m_words[i >> 5] = word; }
    void Clear();
    std::vector<uint32_t>& GetBitArray() { return m_words; }
    const std::vector<uint32_t>& GetBitArray() const { return m_words; }

private:
    size_t m_size;
    std::vector<uint32_t> m_words;
};

class BitMatrix : public velorin::VLObjectBase {
public:
    // Throws std::bad_alloc when the word count does not fit a counted array, so no grid exists
    // whose storage is smaller than its width and height say.
    BitMatrix(size_t width, size_t height);
    explicit BitMatrix(size_t dimension);
    ~BitMatrix() override;

    size_t GetWidth() const { return m_width; }
    size_t GetHeight() const { return m_height; }
    // The width, square or not.
    size_t GetDimension() const { return m_width; }
    size_t GetRowSize() const { return m_rowSize; }
    bool IsInside(size_t x, size_t y) const { return x < m_width && y < m_height; }

    // No bounds checks.
    bool Get(size_t x, size_t y) const { return (m_words[y * m_rowSize + (x >> 5)] >> (x & 31)) & 1u; }
    void Set(size_t x, size_t y) { m_words[y * m_rowSize + (x >> 5)] |= 1u << (x & 31); }
    void Flip(size_t x, size_t y) { m_words[y * m_rowSize + (x >> 5)] ^= 1u << (x & 31); }

    // Sets a rectangle; false (nothing set) when it is empty or leaves the matrix.
    bool SetRegion(int32_t left, int32_t top, size_t width, size_t height);
    // Row y into row (reused when it holds at least the width, else replaced); returns the row.
    velorin::VLRef<BitArray> GetRow(size_t y, velorin::VLRef<BitArray>& row) const;
    // Copies the row's first row-size words into row y.
    void SetRow(size_t y, const velorin::VLRef<BitArray>& row);
    // Smallest rectangle holding every set module (width and height one less than the span).
    bool GetEnclosingRectangle();
    int32_t GetEnclosingLeft() const { return m_enclosingLeft; }
    int32_t GetEnclosingTop() const { return m_enclosingTop; }
    int32_t GetEnclosingWidth() const { return m_enclosingWidth; }
    int32_t GetEnclosingHeight() const { return m_enclosingHeight; }

    // The word storage, row after row, row-size words each.
    const velorin::VLRef<velorin::VLArray<unsigned int>>& GetBits() const { return m_bits; }
    int64_t GetWordCount() const { return m_wordCount; }

private:
    size_t m_width;
    size_t m_height;
    int64_t m_wordCount;
    size_t m_rowSize;
    velorin::VLRef<velorin::VLArray<unsigned int>> m_bits;
    unsigned int* m_words;  // m_bits' data, for the inline accessors
    int32_t m_enclosingLeft;
    int32_t m_enclosingTop;
    int32_t m_enclosingWidth;
    int32_t m_enclosingHeight;
};

}  // namespace zxing
