// What one PDF417 symbol's detection and decoding learned, kept so that later attempts of the
// decode stage can start from it; an undecoded symbol hands it on inside a result without text.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"

namespace zxing {

// One voted value of a codeword cell, in falling vote order within the cell.
struct PDF417CandidateRecord {
    int32_t value;
    int32_t voteCount;
    int32_t symbol;  // the 17-module pattern, bit 16 the first module; 0 when unknown
};

// A cell's candidates, and per candidate the (start column, image row) pairs that read it.
typedef std::vector<PDF417CandidateRecord> PDF417CandidateCell;
struct PDF417ReadPosition {
    int32_t startColumn;
    int32_t imageRow;
};
typedef std::vector<std::vector<PDF417ReadPosition>> PDF417PositionCell;

class PDF417DecodeInfo : public velorin::VLObjectBase {
public:
    PDF417DecodeInfo() {
        for (auto& p : cornerPoints) p[0] = p[1] = -1;
    }
    ~PDF417DecodeInfo() override {}

    int32_t GetErrorCorrectionLevel() const { return ecLevel; }

    // The symbol corner list in whole-image coordinates, (-1, -1) for a missing corner; the
    // reader fills it when the symbol does not decode.
    int32_t cornerPoints[8][2];
    // Rows x (columns + 2) cells; the row tables point at the first cell of each symbol row.
    velorin::VLRef<velorin::VLArray<PDF417CandidateCell*>> candidateRows;
    velorin::VLRef<velorin::VLArray<PDF417CandidateCell>> candidateTable;
    velorin::VLRef<velorin::VLArray<PDF417PositionCell*>> positionRows;
    velorin::VLRef<velorin::VLArray<PDF417PositionCell>> positionTable;
    uint8_t upsideDown = 0;
    uint8_t compositeLayout = 0;
    int32_t rowCount = -1;
    int32_t columnCount = -1;  // data columns, without the row indicators
    int32_t ecLevel = -1;
    float codewordWidth = -1.0f;
    uint8_t rowIndicatorSides = 0;  // 2: left side detected, 1: right side
    float detectionScore = -1.0f;
    int32_t symbolHeight = -1;  // image rows of the symbol, filled on failure
    int32_t unusedTail = -1;
};

}  // namespace zxing
