// Patch Code: document-separator marks of four wide or narrow bars near a page
// edge, found by voting over probe lines across the four margins.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "matrix/Result.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

// Patch Code has no characters: only the base operations serve it.
class QTXPatchCodeFragmentDecoder : public QTXIFragmentDecoder {
public:
    bool DecodeCharacter(FragmentDecodeContext*, const int*, int*, bool*, bool*, int*, OnedUnit&,
                         OnedUnit&) const override {
        return false;
    }
    bool DecodeCharacterByPattern(FragmentDecodeContext*, std::vector<OnedPattern>&, std::vector<OnedPattern>&,
                                  OnedPattern&, int*, const int*, int, const int*, int, bool*) const override {
        return false;
    }
    void GetSymbologyDescriptor(OnedSymbologyDescriptor&, bool) const override {}
    void SelectStartStopPattern(FragmentDecodeContext*, OnedPattern&, bool) const override {}
};

// One pattern found on one probe line.
struct PatchDetection {
    int patchClass = -1;
    int score = 0;
    float runLengths[7] = {};
    int side = 0;  // 0 left, 1 top, 2 right, 3 bottom
    float narrowWidth = 0.0f;
    int threshold = 0;
};

class QTXPatchCodeDecoder : public QTXOnedDecoderBase {
public:
    QTXPatchCodeDecoder(VLContourImgBase* decodeContext, CImageParameters* imageParameters);
    QTXPatchCodeDecoder(VLContourImgBase* decodeContext, QTX_CodeArea* codeArea, CImageParameters* imageParameters);

    // Null when no patch is found in any margin.
    VLRef<zxing::Result> Decode();

    // First window of seven runs (from the first bar, bar by bar) classified
    // above the threshold; runs hold the normalised widths. Class, or -1.
    // Windows whose first bar starts at firstBarLimit samples or later are not tried. Without
    // innerEndQuiet a run reaching the line's inner end is no quiet zone unless it is wide enough.
    int FindPatchPatternInRuns(const std::vector<ProbeLineRun>& runs, int* score, int* firstRun, int* lastRun,
                               int* threshold, int firstBarLimit = INT_MAX, bool innerEndQuiet = true);

    QTXPatchCodeFragmentDecoder patchFragmentDecoder;
    float narrowWidth = 0.0f;  // the last window's, twice its module width
};

// Widths in ten-thousandths of the line (first point to last point), starts running sums.
void NormalisePatchRuns(std::vector<ProbeLineRun>& runs);
// Class 0..5 of seven normalised widths (bars, then the three narrow spaces); false when none.
bool ClassifyPatchPattern(const int widths[7], int* patchClass, int* score);
// "Patch 1" ... "Patch 6" by class; its seven module counts are appended to modules.
std::string GetPatchName(int patchClass, std::vector<int>* modules);

}  // namespace qtx
}  // namespace velorin
