/*
 * Flattens an area's geometry into integers in a fixed order, so that RepeatedReadMemo can compare
 * two areas word by word.
 */
#include "decode/RepeatedReadMemo.h"

#include <cstring>

namespace velorin {
namespace qtx {

std::vector<int64_t> AreaGeometryWords(const QTX_CodeArea& area) {
    std::vector<int64_t> words;
    words.reserve(27);
    for (const VLPoint_<int>& c : area.corners) {
        words.push_back(c.x);
        words.push_back(c.y);
    }
    for (const VL_LineSegmentEnhanced& e : area.edges) {
        words.push_back(e.start.x);
        words.push_back(e.start.y);
        words.push_back(e.end.x);
        words.push_back(e.end.y);
    }
    int32_t module;
    // Copying the raw bits instead of converting keeps module sizes apart that differ only in
    // their fraction.
    std::memcpy(&module, &area.moduleSize, sizeof(module));
    words.push_back(module);
    words.push_back(area.angle);
    words.push_back(area.imageWidth);
    return words;
}

}  // namespace qtx
}  // namespace velorin
