// The Micro PDF417 operations the module function table offers: the grid decode of an area,
// the decode of one detection result, the layout lookup and the symbol regeneration.
#pragma once

#include <vector>

#include "modules/ModuleFunctionTable.h"

namespace velorin {
namespace qtx {

// Fills out with the detection results of the area (DetectionResult objects), detectorResult
// with the detector's outline and decodeInfo with the decode info of the last one. params is
// not read; cancel is the ReaderFormatMasks of the decode; area the QTX_CodeArea or null.
void DecodeMicroPDF417GridEntry(std::vector<ModuleObjectRef>* out, ModuleObjectRef* detectorResult,
                                const VLRef<VLMatrix>& image, void* params, void* cancel, QtxImgROI* region,
                                void* area, bool unused, ModuleObjectRef* decodeInfo, bool composite);

// detection: a DetectionResult; decodeInfo: a VLRef<PDF417DecodeInfo>* or null (a fresh one is used).
DecoderResultRef DecodeMicroPDF417SymbolEntry(ModuleObjectRef detection, void* decodeInfo, CImageParameters* params,
                                              void* cancel, QtxImgROI* region);

int LookupMicroPDF417LayoutEntry(int gridColumns, int rows, bool composite);

// codewords: the CodewordList; detection: a DetectionResult or null; candidateRows: the decode
// info's VLArray of candidate row pointers or null.
void RegenerateMicroPDF417MatrixEntry(void* codewords, const ModuleObjectRef& detection,
                                      const ModuleObjectRef& candidateRows, int gridColumns, int rows, int rapStarts,
                                      BitMatrixRef* out);

}  // namespace qtx
}  // namespace velorin
