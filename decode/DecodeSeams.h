// What the decode stage calls of the stages built beside it: the standard and candidate images of
// a unit, deformation resistance, the area complements, the multi-format reader and the deblur
// decoders. Until those stages are in the engine, each entry does the least that keeps the
// stage's own flow sound (a crop of the area, one block-size or threshold candidate) or finds
// nothing.
#pragma once

#include <utility>
#include <vector>

#include "decode/BinCandidateTask.h"
#include "decode/CodeAreaDecodeUnit.h"

namespace velorin {
namespace qtx {

class CodeAreaDecoder;

void ApplyDeformationResistingMode(CodeAreaDecodeUnit& unit, const DeformationResistingModeEntry& entry);
void ComplementCodeArea(CodeAreaDecodeUnit& unit, QtxImgROI* region);

VLRef<zxing::Result> DecodeByMultiFormatReader(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& binary,
                                               const VLRef<VLMatrix>& grey, std::vector<VLRef<VLMatrix>>& moduleMatrices,
                                               CImageParameters* settings, QTX_CodeArea* area, TaskFormatMasks& masks);
VLRef<zxing::Result> DecodeFourStatePostal(QtxImgROI* region, const QTX_CodeArea& area, CImageParameters* params);
VLRef<zxing::Result> DecodePharmaCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                      const VLRef<VLMatrix>& binary);
VLRef<zxing::Result> DeblurDecodeDotCodeArea(const VLRef<VLMatrix>& grey, const int box[4], CImageParameters* params,
                                             TaskFormatMasks& masks, QtxImgROI* region, float moduleSize);
VLRef<zxing::Result> PDF417OnlyDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& fullGrey,
                                            CImageParameters* params, BinCandidateTask& task, QTX_CodeArea& area,
                                            int scale, bool fromLines);
VLRef<zxing::Result> DataBarDeblurDecode(CodeAreaDecoder& decoder, const VLRef<VLMatrix>& image,
                                         CImageParameters* params, QTX_CodeArea& area, int scale,
                                         TaskFormatMasks& masks);
VLRef<zxing::Result> StripDeblurDecode(CodeAreaDecoder& decoder, CodeAreaDecodeUnit& unit, CImageParameters* params,
                                       int equaliseFirst, TaskFormatMasks& masks);

// (rows, columns) of the symbol a DataMatrix decode info partly decoded.
std::pair<int, int> DataMatrixInfoSymbolSize(const VLObjectBase& info);
// Stamps a PDF417 decode info with the task and maps its points back to located coordinates.
void KeepPdf417DecodeInfo(zxing::Result& result, int taskId, float scaleUpFactor, const VLMatrix* transform,
                          int scale);

// The node grid of a line-grid deformation fit: rows x cols node positions in upscaled pixels.
struct DeformGridView {
    int rows = 0;
    int cols = 0;
    std::vector<VLPoint_<int>> nodes;
};
DeformGridView ViewDeformGrid(const VLRef<VLObjectBase>& grid);
// The region's own 3x3 transform, when it has one.
VLRef<VLMatrix> RegionOwnTransform(QtxImgROI* region);

}  // namespace qtx
}  // namespace velorin
