// Finds a QR alignment pattern (a light-dark-light 1:1:1 centre) inside one
// window of a binary image around the position the sampler predicted.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "locate/QRPatternRecords.h"

namespace zxing {
namespace qrcode {

class AlignmentPatternFinder : public velorin::VLObjectBase {
public:
    AlignmentPatternFinder(const velorin::VLRef<velorin::VLMatrix>& image, uint64_t startX, uint64_t startY,
                           uint64_t width, uint64_t height, float moduleSize);

    // A pattern confirmed twice (merged) at once, else the first one seen; null for none.
    velorin::VLRef<AlignmentPattern> Find();

    bool CheckRunRatios(const int32_t counts[3]) const;
    velorin::VLRef<AlignmentPattern> ConfirmCandidate(const int32_t counts[3], int row, int column);
    bool CheckColumnRuns(int startRow, int column, int maxCount, int rowTotal, float ys[2], AlignPatternRingPoints& ring);
    bool CheckDiagonalRuns(int x, int y, int maxCount, int rowTotal);

    std::vector<velorin::VLRef<AlignmentPattern>> possibleCenters;

private:
    bool Dark(int x, int y) const { return m_image->Ptr<uint8_t>(y)[x] < 128; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_cols && y < m_rows; }
    // Dark run then light run from (x, y) in steps (dx, dy): false when the
    // dark run leaves the image or the light run reaches `lightLimit`.
    bool CountDiagonal(int x, int y, int dx, int dy, int lightLimit, int32_t& dark, int32_t& light) const;

    velorin::VLRef<velorin::VLMatrix> m_image;
    uint64_t m_startX;
    uint64_t m_startY;
    uint64_t m_width;
    uint64_t m_height;
    float m_moduleSize;
    int m_cols;
    int m_rows;
};

}  // namespace qrcode
}  // namespace zxing
