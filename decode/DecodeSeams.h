// What the decode stage calls of the stages not yet in the engine: deformation resistance, the
// PDF417 deblur decode and the decode infos of undecoded symbols. Until they land each entry
// finds nothing (or leaves the unit as it is). The DataBar and DotCode deblur decodes and the
// fast scan's row decode, all built, are declared here too.
#pragma once

#include <utility>
#include <vector>

#include "decode/BinCandidateTask.h"
#include "decode/CodeAreaDecodeUnit.h"
#include "decode/LineDecodeHooks.h"
#include "geometry/ProbeLine.h"
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

class CodeAreaDecoder;

// Line-grid fitting or module splitting of a warped DataMatrix or QR area: on success the unit's
// source image becomes the upright resampled image, with the transform back to the area's.
void ApplyDeformationResistingMode(CodeAreaDecodeUnit& unit, const DeformationResistingModeEntry& entry);
// The enlargement that brings a module of u pixels to about 10, kept to 12,000-pixel sides.
int DeformUpscaleFactor(float u, int cols, int rows);

VLRef<zxing::Result> DeblurDecodeDotCodeArea(const VLRef<VLMatrix>& grey, const int box[4], CImageParameters* params,
                                             TaskFormatMasks& masks, QtxImgROI* region, float moduleSize,
                                             const VLRef<VLMatrix>& source = VLRef<VLMatrix>(),
                                             const VLMatrix* warp = nullptr);
// Built in PDF417DeblurDecode.cpp: the deblur path of a PDF417 or Micro PDF417 area.
VLRef<zxing::Result> PDF417OnlyDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& fullGrey,
                                            CImageParameters* params, BinCandidateTask& task, QTX_CodeArea& area,
                                            int scale, bool fromLines);
// Built in DataBarDeblurDecode.cpp.
VLRef<zxing::Result> DataBarDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& image,
                                         CImageParameters* params, QTX_CodeArea& area, int scale,
                                         TaskFormatMasks& masks);

// Stamps a PDF417 decode info with the task and maps its points back to located coordinates.
void KeepPdf417DecodeInfo(zxing::Result& result, int taskId, float scaleUpFactor, const VLMatrix* transform,
                          int scale);
// A rows x columns vote grid from the kept decode infos whose size fits (one or two indicators).
void BuildCodewordGrid(const std::vector<VLRef<VLObjectBase>>& records, PDF417ValueGrid& grid, int rows,
                       int columns);
// A combined confidence split into the reported confidence (x 10000) and the confidence.
void SplitDeblurConfidence(zxing::Result& result, float combined);

// The fast scan's row decode: each format of the list in turn decodes the run lists as rows (read
// backwards when flag is set); the first result wins. best gets the largest number of elements a
// format decoded. The DataBar ids (0x1800, 0x8000) go to the DataBar row decoders line by line.
VLRef<zxing::Result> DecodeFastScanRunLists(const FastScanDecodeContext& context,
                                            const std::vector<std::vector<ProbeLineRun>>& runLists,
                                            const std::vector<int32_t>& rowValues,
                                            const std::vector<int64_t>& formats, int flag, int extra,
                                            int* best = nullptr);

// The node grid of a line-grid deformation fit: rows x cols node positions in upscaled pixels.
struct DeformGridView {
    int rows = 0;
    int cols = 0;
    std::vector<VLPoint_<int>> nodes;
};
DeformGridView ViewDeformGrid(const VLRef<VLObjectBase>& grid);
// The region's own 3x3 transform, when it has one: the inverse of its turn, from its turned
// binary image back to its own coordinates.
VLRef<VLMatrix> RegionOwnTransform(QtxImgROI* region);

}  // namespace qtx
}  // namespace velorin
