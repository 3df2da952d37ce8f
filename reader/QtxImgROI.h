// One region of interest of the image being decoded. The region loop over preprocessing,
// binarization and localisation modes belongs to region processing; what lives here is the
// region record the image builds and reads, and the stop rule on counted results.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Korvath.h"
#include "core/VLObject.h"
#include "contour/QuadWarp.h"
#include "contour/VLContourImg.h"
#include "contour/VLContourImgBase.h"
#include "imaging/VLMatrix.h"
#include "params/ImageParameters.h"
#include "matrix/Result.h"
#include "reader/RunTimeParameter.h"

namespace velorin {
namespace qtx {

class QtxImgROI : public VLContourImg {
public:
    // Called by ReadBarCodesFromROI in place of the localisation stages that are not part of
    // the engine yet; tests use it to hand a region its results.
    typedef void (*DecodeHook)(QtxImgROI& region);

    QtxImgROI(const std::string& name, const VLRect& rect, const VLRef<CImageParameters>& params);
    QtxImgROI(const QtxImgROI& other) = default;
    QtxImgROI& operator=(const QtxImgROI& other) = default;
    ~QtxImgROI() override = default;

    // The process-wide serial counter that gives regions their ids.
    static void ResetSerialCounter();
    static void SetDecodeHook(DecodeHook hook);

    const VLRect& GetRect() const { return m_roiRect; }
    const std::string& GetName() const { return m_name; }
    int GetRegionId() const { return m_regionId; }
    CImageParameters* GetTemplate() const { return m_template.Get(); }

    // The region loop. Finds nothing until the localisation stages exist.
    void ReadBarCodesFromROI();

    void CollectResults(zxing::ResultList& out) const;
    zxing::ResultList& GetLocalisedResults() { return m_localisedResults; }
    zxing::ResultList& GetResults() { return m_results; }
    void SetImageResults(const zxing::ResultList* results) { m_imageResults = results; }

    // Erases results[index]; a judged result also lowers the run's counted number.
    static void RemoveResult(zxing::ResultList& results, CRunTimeParameter* run, size_t index);
    // Judges a result once: counted when its confidence reaches its format's minimum, its
    // format is requested and a 1D text has at least 4 characters.
    static bool IsResultCounted(zxing::Result& result, CImageParameters* params, CRunTimeParameter* run);
    // Counted results reach the expected count (0 or less taken as 1 with atLeastOne).
    static bool IsDecodingFinished(CImageParameters* params, CRunTimeParameter* run, bool atLeastOne);

    // Set by the image before a decode (besides the contour image's m_sourceImage and the
    // working scale m_scale).
    bool m_frameMode;
    VLRef<CRunTimeParameter> m_run;
    VLRef<VLMatrix> m_workingImage;
    VLRef<VLMatrix> m_fullImage;
    VLRef<VLMatrix> m_transformedImage;
    int32_t m_startTime;
    const tagIntermediateResultArray* m_intermediateResults;
    bool m_rebuiltFromIntermediateResults;
    int m_predetectedRegionId;
    int m_colourArgumentIndex;

private:
    std::string m_name;
    VLRef<CImageParameters> m_template;
    int m_regionId;
    zxing::ResultList m_results;
    zxing::ResultList m_localisedResults;
    const zxing::ResultList* m_imageResults;

    static std::atomic<int> s_serialCounter;
    static std::atomic<DecodeHook> s_decodeHook;
};

}  // namespace qtx
}  // namespace velorin
