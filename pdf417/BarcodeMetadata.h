// Size and error-correction level of a PDF417 symbol, as its row indicators tell them.
#pragma once

#include <cstdint>

#include "core/VLObject.h"

namespace zxing {
namespace pdf417 {

// Holds the row count in two parts plus a total fixed at construction. The column count alone can
// be changed afterwards, so the total cannot drift from the parts.
class BarcodeMetadata : public velorin::VLObjectBase {
public:
    // The total is the sum of the parts: 5 upper and 6 lower rows give 11.
    BarcodeMetadata(int32_t columnCount, int32_t rowCountUpperPart, int32_t rowCountLowerPart,
                    int32_t errorCorrectionLevel)
        : m_columnCount(columnCount), m_errorCorrectionLevel(errorCorrectionLevel),
          m_rowCountUpperPart(rowCountUpperPart), m_rowCountLowerPart(rowCountLowerPart),
          m_rowCount(rowCountUpperPart + rowCountLowerPart) {}
    // For a row count known as a whole. Both parts get the full number, so with 11 rows each
    // getter gives 11 and the parts must not be added up.
    BarcodeMetadata(int32_t columnCount, int32_t rows, int32_t errorCorrectionLevel)
        : m_columnCount(columnCount), m_errorCorrectionLevel(errorCorrectionLevel), m_rowCountUpperPart(rows),
          m_rowCountLowerPart(rows), m_rowCount(rows) {}
    ~BarcodeMetadata() override {}

    int32_t GetColumnCount() const { return m_columnCount; }
    void SetColumnCount(int32_t count) { m_columnCount = count; }
    int32_t GetErrorCorrectionLevel() const { return m_errorCorrectionLevel; }
    int32_t GetRowCount() const { return m_rowCount; }
    int32_t GetRowCountUpperPart() const { return m_rowCountUpperPart; }
    int32_t GetRowCountLowerPart() const { return m_rowCountLowerPart; }

private:
    int32_t m_columnCount;
    int32_t m_errorCorrectionLevel;
    int32_t m_rowCountUpperPart;
    int32_t m_rowCountLowerPart;
    int32_t m_rowCount;
};

}  // namespace pdf417
}  // namespace zxing
