// The decode stage as region processing calls it: one decoder per localisation mode, asked to
// decode one located area at a time. The symbol decoders behind it are not in the engine yet,
// so an area decodes to nothing unless a test stands in for them.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "geometry/CodeArea.h"
#include "params/ImageParameters.h"
#include "params/ModeEntries.h"
#include "region/RegionTypes.h"
#include "region/RunTimeParameter.h"

namespace velorin {
namespace qtx {

class QtxImgROI;
class CodeAreaDecoder;

// Stands in for the symbol decoders in tests: may put a result on the unit and append
// undecoded results.
typedef void (*CodeAreaDecodeHook)(CodeAreaDecoder& decoder, zxing::ResultList& results, zxing::ResultList& undecoded,
                                   QTXCodeAreaUnit& unit, int remainingExpected,
                                   const std::vector<DeblurModeEntry>* deblurModes);

class CodeAreaDecoder {
public:
    CodeAreaDecoder(QtxImgROI* region, int modeIndex, CImageParameters* params, const std::string& name,
                    const std::string& regionName);

    // Decodes the unit's area with its current format group; the best result goes on the unit.
    void TryDecodeLocations(zxing::ResultList& results, zxing::ResultList& undecoded,
                            const VLRef<QTXCodeAreaUnit>& unit, int remainingExpected, int roiId,
                            const VLRef<CRunTimeParameter>& run, const std::vector<DeblurModeEntry>* deblurModes);

    static void SetDecodeHook(CodeAreaDecodeHook hook);

    QtxImgROI* GetRegion() const { return m_region; }
    int GetModeIndex() const { return m_modeIndex; }
    CImageParameters* GetParameters() const { return m_params; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetRegionName() const { return m_regionName; }

private:
    QtxImgROI* m_region;
    int m_modeIndex;
    CImageParameters* m_params;
    std::string m_name;
    std::string m_regionName;

    static std::atomic<CodeAreaDecodeHook> s_hook;
};

}  // namespace qtx
}  // namespace velorin
