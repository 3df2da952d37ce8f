// One codeword measured on one image row of a PDF417 symbol.
#pragma once

#include <cstdint>

#include "core/VLObject.h"

namespace zxing {
namespace pdf417 {

class Codeword : public velorin::VLObjectBase {
public:
    // The empty codeword.
    Codeword() {}
    Codeword(int32_t startX, int32_t endX, int32_t bucket, int32_t value, int32_t imageRow, float score,
             int32_t widthInRange, int32_t symbol)
        : m_value(value), m_symbol(symbol), m_bucket(bucket), m_startX(startX), m_endX(endX), m_imageRow(imageRow),
          m_widthInRange(widthInRange), m_score(score) {}
    ~Codeword() override {}

    // An undecoded codeword keeps its sampled pattern as its value and -1 as its symbol.
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    int32_t GetSymbol() const { return m_symbol; }
    void SetSymbol(int32_t symbol) { m_symbol = symbol; }
    int32_t GetBucket() const { return m_bucket; }
    void SetBucket(int32_t bucket) { m_bucket = bucket; }
    int32_t GetRowNumber() const { return m_rowNumber; }
    void SetRowNumber(int32_t row) { m_rowNumber = row; }
    int32_t GetStartX() const { return m_startX; }
    int32_t GetEndX() const { return m_endX; }
    int32_t GetImageRow() const { return m_imageRow; }
    int32_t GetWidthInRange() const { return m_widthInRange; }
    float GetScore() const { return m_score; }
    void SetScore(float score) { m_score = score; }

    // A row is valid when it is known and its cluster is the one the row uses.
    bool HasValidRowNumber() const { return m_rowNumber != -1 && m_bucket == 3 * (m_rowNumber % 3); }
    // Row indicators carry their row group in value div 30 and the row within it in the bucket.
    void SetRowNumberAsRowIndicatorColumn() { m_rowNumber = (m_value / 30) * 3 + m_bucket / 3; }
    // Keeps the sampled pattern in the value and drops the symbol.
    void MarkUndecoded() {
        m_value = m_symbol;
        m_symbol = -1;
    }

private:
    int32_t m_value = -1;
    int32_t m_symbol = -1;
    int32_t m_bucket = -1;
    int32_t m_rowNumber = -1;
    int32_t m_startX = -1;
    int32_t m_endX = -1;
    int32_t m_imageRow = -1;
    int32_t m_widthInRange = 0;
    float m_score = -1.0f;
};

// Whether a slot holds a decoded codeword; an empty slot is null.
inline bool IsDecoded(const velorin::VLRef<Codeword>& cw) { return cw && cw->GetSymbol() >= 0; }

}  // namespace pdf417
}  // namespace zxing
