/*
 * Hands one region to an installable decode hook and tallies the results it accepts, so that a run
 * can stop once enough barcodes are found. ReadBarCodesFromROI first passes the template's limits
 * on, then calls the hook, judges the results not yet judged and may raise the run's stop flag.
 * The tally and the flag live in the run record behind m_run, while the serial counter and the
 * hook are process-wide atomics.
 */
#include "reader/QtxImgROI.h"

#include <climits>

namespace velorin {
namespace qtx {

std::atomic<int> QtxImgROI::s_serialCounter(0);
std::atomic<QtxImgROI::DecodeHook> QtxImgROI::s_decodeHook(nullptr);

QtxImgROI::QtxImgROI(const std::string& name, const VLRect& rect, const VLRef<CImageParameters>& params)
    : m_frameMode(false),
      m_startTime(0),
      m_intermediateResults(nullptr),
      m_rebuiltFromIntermediateResults(false),
      m_predetectedRegionId(-1),
      m_colourArgumentIndex(0),
      m_name(name),
      m_template(params),
      m_regionId(s_serialCounter.fetch_add(1)),
      m_imageResults(nullptr) {
    m_roiRect = rect;
}

void QtxImgROI::ResetSerialCounter() { s_serialCounter.store(0); }

void QtxImgROI::SetDecodeHook(DecodeHook hook) { s_decodeHook.store(hook); }

void QtxImgROI::ReadBarCodesFromROI() {
    CImageParameters* params = m_template.Get();
    if (params) {
        // A value below 1 leaves the terminate threshold as it was.
        if (params->FrameDecodingValue >= 1) SetTerminateThreshold(params->FrameDecodingValue);
        m_timeOutVal = params->GetTimeout();
    }
    m_algorithmBeginTime = m_startTime;
    if (DecodeHook hook = s_decodeHook.load()) hook(*this);
    // Results the region accepts count toward the expected number.
    CRunTimeParameter* run = m_run.Get();
    // Without a run record there is nowhere to keep a tally, so the results stay unjudged.
    if (!run) return;
    for (VLRef<zxing::Result>& r : m_results)
        if (r && !r->judged && IsResultCounted(*r, params, run)) ++run->countedResults;
    // The flag is raised here but not lowered. Passing false means an expected count of 0 or less
    // does not stop the run.
    if (IsDecodingFinished(params, run, false)) run->stopFlag = true;
}

void QtxImgROI::CollectResults(zxing::ResultList& out) const {
    out.insert(out.end(), m_results.begin(), m_results.end());
}

void QtxImgROI::RemoveResult(zxing::ResultList& results, CRunTimeParameter* run, size_t index) {
    if (index >= results.size()) return;
    if (run && results[index] && results[index]->judged) --run->countedResults;
    results.erase(results.begin() + static_cast<std::ptrdiff_t>(index));
}

bool QtxImgROI::IsResultCounted(zxing::Result& result, CImageParameters* params, CRunTimeParameter* run) {
    // Set before the tests, so a rejected result is not judged again on a later pass.
    result.judged = true;
    const uint32_t format1 = static_cast<uint32_t>(result.GetBarcodeFormat());
    const uint32_t format2 = static_cast<uint32_t>(result.GetBarcodeFormat2());
    // Applies when neither format code leads to a format specification, or when there are no
    // parameters.
    int minimum = 30;
    if (params) {
        const CFormatParameters* spec = params->FindFormatParameters(static_cast<int32_t>(format1));
        if (!spec) spec = params->FindFormatParameters_2(static_cast<int32_t>(format2));
        if (spec) minimum = spec->GetMinResultConfidence();
    }
    if (result.GetConfidence() < minimum) return false;
    if ((format1 & 0x3007FFu) != 0 && result.GetText().size() < 4) return false;
    // Without a run both masks have all bits set, so a nonzero format is enough.
    const uint32_t mask1 = run ? static_cast<uint32_t>(run->BarcodeFormatIds) : 0xFFFFFFFFu;
    const uint32_t mask2 = run ? static_cast<uint32_t>(run->BarcodeFormatIds_2) : 0xFFFFFFFFu;
    const bool requested = (format1 != 0 && (format1 & mask1) != 0) || (format2 != 0 && (format2 & mask2) != 0);
    return requested;
}

bool QtxImgROI::IsDecodingFinished(CImageParameters* params, CRunTimeParameter* run, bool atLeastOne) {
    if (!run) return false;
    int expected = params ? params->GetExpectedBarcodesCount() : 0;
    if (expected <= 0) {
        if (!atLeastOne) return false;
        expected = 1;
    }
    return run->countedResults >= expected;
}

}  // namespace qtx
}  // namespace velorin
