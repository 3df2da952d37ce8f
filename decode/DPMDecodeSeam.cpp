// The hand-off of dot-marked DataMatrix candidates to the direct-part-marking decoder of the
// module table: one decode task per candidate, decoded in order.
#include "decode/CodeAreaDecoder.h"

#include <vector>

#include "contour/VLContourImgBase.h"
#include "core/VLLogger.h"
#include "dpm/DPMCodeAreaUnit.h"
#include "modules/QTXModuleLoader.h"

namespace velorin {
namespace qtx {

void CodeAreaDecoder::TryDecodeDPM(const VLRef<VLMatrix>& binary, const VLRef<VLMatrix>& source,
                                   const std::vector<VLRef<QTX_CodeArea>>& candidates, zxing::ResultList& results) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "TryDecodeDPM");
    const int32_t start = GetProcessCpuTimeMs();
    std::vector<DPMCodeAreaUnit> units;
    units.reserve(candidates.size());
    for (const VLRef<QTX_CodeArea>& candidate : candidates)
        if (candidate) units.emplace_back(binary, source, GetRegion(), candidate, GetParameters());
    QTXModuleLoader::GetInstance().DecodeDPMCodeAreas(&units, &results);
    logger.LogFuncEnd(1, "TryDecodeDPM", GetProcessCpuTimeMs() - start);
}

}  // namespace qtx
}  // namespace velorin
