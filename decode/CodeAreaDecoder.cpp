#include "decode/CodeAreaDecoder.h"

namespace velorin {
namespace qtx {

std::atomic<CodeAreaDecodeHook> CodeAreaDecoder::s_hook(nullptr);

CodeAreaDecoder::CodeAreaDecoder(QtxImgROI* region, int modeIndex, CImageParameters* params,
                                 const std::string& name, const std::string& regionName)
    : m_region(region), m_modeIndex(modeIndex), m_params(params), m_name(name), m_regionName(regionName) {}

void CodeAreaDecoder::TryDecodeLocations(zxing::ResultList& results, zxing::ResultList& undecoded,
                                         const VLRef<QTXCodeAreaUnit>& unit, int remainingExpected, int,
                                         const VLRef<CRunTimeParameter>&,
                                         const std::vector<DeblurModeEntry>* deblurModes) {
    if (!unit) return;
    if (CodeAreaDecodeHook hook = s_hook.load()) hook(*this, results, undecoded, *unit, remainingExpected, deblurModes);
}

void CodeAreaDecoder::SetDecodeHook(CodeAreaDecodeHook hook) { s_hook.store(hook); }

}  // namespace qtx
}  // namespace velorin
