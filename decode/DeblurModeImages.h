// The image each deblur mode works on, made from a unit's standard image, and the list of
// deblur modes an area tries.
#pragma once

#include <string>
#include <vector>

#include "decode/CodeAreaDecodeUnit.h"
#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

// What the decoder hands the deblur-mode preparation.
struct DeblurImageSettings {
    int32_t iMinConfidence = 30;
    bool bConstructFlag = false;      // smooth every located group
    bool bCollectPdf417Infos = false; // written: set, cleared again for deep analysis
    std::string modeName;             // debug image names
    int32_t decodeCounter = 0;        // debug image names
};

// The search box a deep-analysis reader of located group g gets for an area with these corners
// in an image of this size: the corners (an Aztec area's mapped by the unit's deep-analysis
// transform, when there is one) and their (top, bottom, left, right) box clamped into the image.
// The Aztec reader takes its finder corners from the area's bull's eye instead.
void DeepAnalysisReaderArea(int32_t g, const VLPoint_<int> areaCorners[4], const VLMatrix* transform, int columns,
                            int rows, VLPoint_<int> corners[4], int box[4]);

// Prepares the image of deblur mode d; false when the unit failed.
bool PrepareDeblurModeImage(CodeAreaDecodeUnit& unit, DeblurImageSettings& settings, int d,
                            const QTX_CodeArea& locatedItem, const ScaleUpModeEntry& entry);

// One recipe per mode; each writes its own slot of the unit (empty when it cannot run).
void PrepareEqualizedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings);
void PrepareSmoothedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings);
void PrepareMorphedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings, const QTX_CodeArea& locatedItem);
void PrepareDeblurGrayImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings);
void PrepareSharpenedImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings);
void PrepareSharpenSmoothImg(CodeAreaDecodeUnit& unit, const DeblurImageSettings& settings);
void PrepareLocBinImg(CodeAreaDecodeUnit& unit, const ScaleUpModeEntry& entry);

// The deblur modes an area tries: the given list filtered by the template's list or the
// level, else the template's list, else the defaults of the level and the area's group.
void BuildDeblurModeList(std::vector<DeblurModeEntry>& out, const std::vector<DeblurModeEntry>* given,
                         const std::vector<DeblurModeEntry>& templateModes, int deblurLevel, int locatedGroup);

// Whether deblur mode m runs for an area of the located group: MaxiCode areas try only 1, 2
// and 8, postal areas no deep analysis, and a 1D area with one-track Pharmacode requested
// no second threshold pass.
bool IsDeblurModeTried(int m, int locatedGroup, bool firstThresholdPass, uint32_t formatIds2);

// Log name of a deblur mode value.
const char* GetDeblurModeName(int mode);

}  // namespace qtx
}  // namespace velorin
