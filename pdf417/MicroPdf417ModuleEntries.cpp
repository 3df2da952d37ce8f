/*
 * Adapts calls made with void pointers and ModuleObjectRef to the typed Micro PDF417 functions.
 * The grid entry hands out detections that the symbol and regeneration entries cast back to
 * DetectionResult. Object references are checked by dynamic_cast, but void pointers are not, so a
 * caller must pass exactly the types cast to here.
 */
#include "pdf417/MicroPdf417ModuleEntries.h"

#include "matrix/BitMatrix.h"
#include "pdf417/MicroPdf417Decoder.h"
#include "pdf417/MicroPdf417GridDecoder.h"
#include "pdf417/SymbolRegeneration.h"
#include "region/QtxImgROI.h"

namespace velorin {
namespace qtx {

using namespace zxing::pdf417;

void DecodeMicroPDF417GridEntry(std::vector<ModuleObjectRef>* out, ModuleObjectRef* detectorResult,
                                const VLRef<VLMatrix>& image, void*, void* cancel, QtxImgROI* region, void* area,
                                bool, ModuleObjectRef* decodeInfo, bool composite) {
    // Built anew for each call, so the layout choice and RAP starts of one image do not carry over
    // to the next.
    MicroPdf417DecodeParameters parameters(static_cast<const PDF417CancelRecord*>(cancel), composite);
    std::vector<VLRef<DetectionResult>> results;
    VLRef<PDF417DetectorResult> detector;
    VLRef<zxing::PDF417DecodeInfo> info;
    DecodeMicroPdf417Grid(results, detector, image, region, static_cast<const QTX_CodeArea*>(area), info, parameters);
    // Results are appended; entries already in out stay.
    if (out)
        for (const VLRef<DetectionResult>& r : results) out->push_back(ModuleObjectRef(r.Get()));
    if (detectorResult) *detectorResult = ModuleObjectRef(detector.Get());
    if (decodeInfo) *decodeInfo = ModuleObjectRef(info.Get());
}

DecoderResultRef DecodeMicroPDF417SymbolEntry(ModuleObjectRef detection, void* decodeInfo, CImageParameters* params,
                                              void* cancel, QtxImgROI* region) {
    // The held reference keeps the detection alive for the call.
    DetectionResult* dr = dynamic_cast<DetectionResult*>(detection.Get());
    // Reached for a null reference and for an object of another type alike.
    if (!dr) return DecoderResultRef();
    VLRef<zxing::PDF417DecodeInfo> own;
    // Bound by reference, so a decode info the decoder puts in place reaches the caller; without
    // one, own takes it and is dropped on return.
    VLRef<zxing::PDF417DecodeInfo>& info =
        decodeInfo ? *static_cast<VLRef<zxing::PDF417DecodeInfo>*>(decodeInfo) : own;
    CodewordList codewords;
    return DecodeMicroPdf417Symbol(*dr, codewords, info, params, static_cast<const PDF417CancelRecord*>(cancel),
                                   region);
}

// For example, 4 grid columns and 20 rows in the plain table select {20, 26, 1, 17, 33}, packed as
// 33 + 4352 + 65536 = 69921.
int LookupMicroPDF417LayoutEntry(int gridColumns, int rows, bool composite) {
    return LookupMicroPdf417Layout(gridColumns, rows, composite);
}

void RegenerateMicroPDF417MatrixEntry(void* codewords, const ModuleObjectRef& detection,
                                      const ModuleObjectRef& candidateRows, int gridColumns, int rows, int rapStarts,
                                      BitMatrixRef* out) {
    if (!out) return;
    // Gives the reference below something to bind to when no codewords are passed.
    static const CodewordList none;
    const CodewordList& list = codewords ? *static_cast<const CodewordList*>(codewords) : none;
    // A null reference or an array of another element type gives null here, the same as passing no
    // candidate rows.
    const auto* rowsArray = dynamic_cast<const VLArray<zxing::PDF417CandidateCell*>*>(candidateRows.Get());
    // Rows the array does not cover fall back to the standard patterns.
    if (rowsArray && rowsArray->Length() < rows) rowsArray = nullptr;
    *out = RegenerateMicroPdf417Matrix(dynamic_cast<const DetectionResult*>(detection.Get()),
                                       rowsArray ? rowsArray->Data() : nullptr, list, gridColumns, rows, rapStarts);
}

}  // namespace qtx
}  // namespace velorin
