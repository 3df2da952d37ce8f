/*
 * Works through the decode tasks in list order and remembers the area ids that gave a result, so
 * that later tasks for the same area are passed over.
 */
#include "dpm/DPMDecodeBatch.h"

#include <algorithm>
#include <exception>

namespace velorin {
namespace qtx {

namespace {

bool DecodeUnit(DPMCodeAreaUnit& unit, zxing::ResultList& results) {
    // A new decoder for each unit means that no working state carries over from the candidate
    // before.
    DPMDataMatrixDecoder decoder(&unit);
    return decoder.Decode(results);
}

}  // namespace

void DecodeDPMCodeAreas(std::vector<DPMCodeAreaUnit>* units, zxing::ResultList* results) {
    DecodeDPMCodeAreas(units, results, &DecodeUnit);
}

void DecodeDPMCodeAreas(std::vector<DPMCodeAreaUnit>* units, zxing::ResultList* results, DPMUnitDecodeFn decode) {
    if (!units || !results || !decode) return;
    std::vector<int32_t> decoded;
    for (DPMCodeAreaUnit& unit : *units) {
        if (!unit.codeArea) continue;
        const int32_t id = unit.codeArea->areaId();
        if (std::find(decoded.begin(), decoded.end(), id) != decoded.end()) continue;
        try {
            // The id is kept only on success, so another unit with the same id is still tried
            // after a failure.
            if (decode(unit, *results)) decoded.push_back(id);
        } catch (const std::exception&) {
            // One candidate's failure (memory included) costs only that candidate.
        }
        if (unit.StopRequested()) break;
    }
}

}  // namespace qtx
}  // namespace velorin
