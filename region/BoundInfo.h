// What a localisation driver hands to the boundary detection for one located area: the area,
// which sides stay as they are and which are searched, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "geometry/LineSegment.h"

namespace velorin {
namespace qtx {

class BoundInfo : public VLObjectBase {
public:
    // Linear areas (1D, PDF417, DataBar, Micro PDF417) search only across their bars: with
    // orientation code 2 sides 0 and 2, with code 1 sides 1 and 3 unless the area marks them settled.
    explicit BoundInfo(QTX_CodeArea* area);
    ~BoundInfo() override = default;

    QTX_CodeArea* m_codeArea;     // not owned
    uint8_t m_fixedSides[4];      // 1: the side is kept
    std::vector<int> m_searchSides;
    int32_t m_foundSide;          // written by the boundary detection; -1 until then
    VL_LineSegmentEnhanced m_boundLine;
    int32_t m_boundIndex;         // written by the boundary detection; -1 until then
};

}  // namespace qtx
}  // namespace velorin
