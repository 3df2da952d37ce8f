// The centre-point localisation mode: a square candidate around the middle of the region for
// a direct-part-marking code, handed to the DPM reading and, when that reads nothing, to the
// statistics mode.
#include <algorithm>

#include "core/VLLogger.h"
#include "decode/CodeAreaDecoder.h"
#include "region/CentrePointDriver.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

namespace {

// Used when the caller gives no positive module size.
constexpr int kDefaultModuleSize = 8;
constexpr int kDPMGeneral = 2;

}  // namespace

// A 640 x 480 image gives centre (320, 240) and d = 120, so the corners run from (200, 120) to
// (440, 360), listed clockwise from the top left.
VLRef<QTX_CodeArea> BuildCentreCandidate(int W, int H) {
    const int cx = W / 2, cy = H / 2, d = std::min(W, H) / 4;
    auto clampX = [W](int x) { return std::max(0, std::min(W - 1, x)); };
    auto clampY = [H](int y) { return std::max(0, std::min(H - 1, y)); };
    VLRef<QTX_CodeArea> area(new QTX_CodeArea(W, H));
    const VLPoint_<int> corners[4] = {{clampX(cx - d), clampY(cy - d)},
                                      {clampX(cx + d), clampY(cy - d)},
                                      {clampX(cx + d), clampY(cy + d)},
                                      {clampX(cx - d), clampY(cy + d)}};
    area->SetCorners(corners);
    return area;
}

// Counts the results known beforehand, tries the DPM reading if its mode is among the settings,
// then counts again. An unchanged count leads to the statistics mode, and so does a run without
// the DPM mode.
void QtxImgROI::ReadBarcodeByCenterPt(int moduleSize) {
    VLLogger& logger = VLLogger::GetInstance();
    logger.LogFuncStart(1, "ReadBarcodeByCenterPt");
    CImageParameters* params = m_imageParameters.Get();
    if (!params || !m_binaryImage || m_binaryImage->IsEmpty()) return;
    const int W = m_binaryImage->Cols(), H = m_binaryImage->Rows();
    VLRef<QTX_CodeArea> area = BuildCentreCandidate(W, H);
    // Ends the whole mode, so the statistics mode is not tried either.
    if (!IsCodeAreaPostionValidAccordingToSucessDecodeResult(*area)) return;
    if (IsLogEnabled(9, VLLogger::kModeLogLines)) logger.Log(9, "centerArea %s", area->ToString().c_str());

    // The list refers to the same area object, so the fields set on area below are seen through
    // candidates too.
    CodeAreaRefList candidates{area};
    zxing::ResultList results;
    CollectResults(results);
    // Marks where the new results begin, both for the scaling and for the final comparison.
    const size_t before = results.size();

    const std::vector<DPMCodeReadingModeEntry>& dpmModes = params->GetDPMCodeReadingModes();
    const bool dpm = std::any_of(dpmModes.begin(), dpmModes.end(),
                                 [](const DPMCodeReadingModeEntry& e) { return e.Mode == kDPMGeneral; });
    if (dpm) {
        // The one hint stands in for both mark sizes and both pitches; a moduleSize of 0 gives 8.
        const int hint = moduleSize > 0 ? moduleSize : kDefaultModuleSize;
        area->id = 0;
        area->image = m_binarizedImage.Get();
        area->markSize[0] = area->markSize[1] = hint;
        area->pitch1 = area->pitch2 = hint;
        std::copy(area->corners, area->corners + 4, area->dpmCorners);
        CodeAreaDecoder decoder(this, 0, params, "Statistic", m_regionName);
        // The index moves on only when an entry is kept, because erasing shifts the next one into
        // its place. The list may end up empty and is still handed on.
        for (size_t i = 0; i < candidates.size();) {
            VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(candidates[i], m_binarizationCount));
            if (IsCodeAreaCoveredByDecodedCode(unit.Get())) {
                candidates.erase(candidates.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
        decoder.TryDecodeDPM(m_binarizedImage, m_binarizationSource, candidates, results);
        if (m_scale != 1) {
            // Starting at before keeps the older results from being scaled a second time.
            for (size_t i = before; i < results.size(); ++i) {
                zxing::Result& r = *results[i];
                const VLMatrix* dpmImage = m_binarizedImage.Get();
                VLRef<QTX_CodeArea> resultArea(
                    new QTX_CodeArea(dpmImage ? dpmImage->Cols() : W, dpmImage ? dpmImage->Rows() : H));
                VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(resultArea, m_binarizationCount));
                // The cast to int drops any fraction of the scaled module size.
                r.SetModuleSize(static_cast<int>(r.GetModuleSize() * m_scale));
                for (VLRef<zxing::ResultPoint>& p : r.GetResultPoints()) {
                    // Result points can be null, and those are passed over.
                    if (!p) continue;
                    p->SetX(p->GetX() * m_scale);
                    p->SetY(p->GetY() * m_scale);
                }
                unit->result = results[i].Get();
                m_codeAreaUnits.push_back(unit);
            }
        }
    }
    // The count must come from a fresh collection, not from the list the DPM reading has been
    // adding to.
    results.clear();
    CollectResults(results);
    if (results.size() == before) ReadBarcodeByStatistic(&candidates);
}

}  // namespace qtx
}  // namespace velorin
