// The engine module function table: one address per optional operation of the decoding and
// localisation subsystems, reached only through the forwarding methods of QTXModuleLoader, so a
// stage never names the subsystem that implements an operation.
//
// Argument conventions of the entries:
// - a counted object whose class belongs to the implementing subsystem (sampler, detection,
//   locator, deblur object, parser, ...) travels as ModuleObjectRef; an entry that takes it by
//   value holds its own retained copy for the duration of the call;
// - records of the implementing subsystem that the caller only passes through travel by address
//   as void*;
// - out-references are written by the entry and stay empty when it has nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "modules/OnedFormatScore.h"

class CImageParameters;
struct tagIntermediateResult;

namespace zxing {
class Result;
class DecoderResult;
class BitMatrix;
}  // namespace zxing

namespace velorin {

class VLContourImg;
class VL_ContourLine;

namespace qtx {

class QtxImgROI;
class QTX_CodeArea;
class DPMCodeAreaUnit;
class QTXSamplerResult;
class BarcodeFormatContainer;
struct IntermediateResultSavingModeEntry;

typedef VLRef<VLObjectBase> ModuleObjectRef;
typedef std::vector<VLRef<QTX_CodeArea>> CodeAreaRefList;
typedef std::vector<VLRef<zxing::Result>> ResultRefList;
typedef std::vector<VLRef<zxing::BitMatrix>> BitMatrixRefList;
typedef VLRef<zxing::Result> ResultRef;
typedef VLRef<zxing::DecoderResult> DecoderResultRef;
typedef VLRef<zxing::BitMatrix> BitMatrixRef;
typedef std::vector<std::vector<int>> RectangleList;  // [top, bottom, left, right] each

// Entry signatures, one per table position (the number in each name's comment).
typedef void (*OutputIntermediateResultFn)(tagIntermediateResult* result,
                                           const IntermediateResultSavingModeEntry* savingMode, void* keptResults,
                                           int flags, int number);                                            // 0
typedef void (*LocateDataBarZonesFn)(CodeAreaRefList* out, QtxImgROI* region);                              // 1
typedef ResultRef (*DecodeDataBarStackedFn)(std::vector<int>* work, QtxImgROI* region, CImageParameters* params,
                                            void* rowRecords, void* rowData, int dataBarFormat);              // 2
typedef void (*DecodeOnedMultiFormatFn)(std::vector<OnedFormatScore>* out, QtxImgROI* region, QTX_CodeArea* area,
                                        CImageParameters* params, const VLRef<VLMatrix>& image,
                                        const BarcodeFormatContainer& formats, bool* found);                  // 3
typedef void (*DecodeDataBarFn)(ResultRef* out, QtxImgROI* region, CImageParameters* params, QTX_CodeArea* area,
                                VLMatrix* image, bool flag, void* onedInfo, int v0, int v1, int v2, int v3,
                                unsigned int* taskValue, const int32_t* formatMasks);                         // 4
typedef void (*DecodeOnedScanLinesFn)(std::vector<int>* outA, std::vector<int>* outB, int* outCount,
                                      VLMatrix* image, QtxImgROI* region, CImageParameters* params);          // 5
typedef ResultRef (*DecodeOnedFn)(QtxImgROI* region, CImageParameters* params, VLMatrix* image,
                                  QTX_CodeArea* area, void* directScanState);                                 // 6
typedef ResultRef (*DecodePatchCodeFn)(QtxImgROI* region, CImageParameters* params, VLMatrix* image);       // 7
typedef ResultRef (*DecodePostalCodeFn)(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                        VLMatrix* image, int* outValue);                                      // 8
typedef void (*DecodePostalScanLinesFn)(std::vector<int>* runCounts, int lineCount, VLMatrix* image,
                                        QtxImgROI* region, CImageParameters* params, QTX_CodeArea* area,
                                        int* formatOverride);                                                 // 9
typedef ResultRef (*DecodePostalFromReferenceLinesFn)(VLMatrix* image, QtxImgROI* region,
                                                      CImageParameters* params, QTX_CodeArea* area);          // 10
typedef void (*CreateCylinderDeformationParserFn)(ModuleObjectRef* out, VLMatrix* image, void* recordA,
                                                  void* recordB, int* value, int a, int b);                   // 11
typedef bool (*RunCylinderDeformationParserFn)(ModuleObjectRef parser);                                     // 12
typedef void (*GetCylinderDeformationResultFn)(ModuleObjectRef parser, ModuleObjectRef* out);               // 13
typedef DecoderResultRef (*DecodeMaxiCodeBitMatrixFn)(const BitMatrixRef& bits);                            // 14
// 15: the region's two images (kept by the sampler), the area's binary and grey images, the
// decode's parameters, the region (its stop test) and the reader's context.
typedef void (*CreateMaxiCodeSamplerFn)(ModuleObjectRef* out, const VLRef<VLMatrix>& regionGrey,
                                        const VLRef<VLMatrix>& regionBinary, const VLRef<VLMatrix>& binImage,
                                        const VLRef<VLMatrix>& grayImage, CImageParameters* params,
                                        VLContourImg* region, void* context);                                 // 15
// 16: the sampler, the sampling out, the 33 x 30 grey module matrix (in and out), the area, the
// stop record, the re-sample flag and the recursion flag; -1 stopped or no bull's eye, 0 sampled
// (or nothing), 1 sampled along grid lines.
typedef int (*SampleMaxiCodeModulesFn)(ModuleObjectRef sampler, VLRef<QTXSamplerResult>* out,
                                       VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area, void* stopRecord,
                                       bool resample, bool recursion);                                        // 16
typedef void (*LocateMaxiCodeZonesFn)(CodeAreaRefList* out, QtxImgROI* region, void* blockList);            // 17
typedef ModuleObjectRef (*CreateAztecSamplerFn)(const ModuleObjectRef& a, const ModuleObjectRef& b,
                                                void* value);                                                 // 18
typedef void (*DetectAztecSymbolFn)(ModuleObjectRef sampler, ModuleObjectRef* outDetection, void* task,
                                    CImageParameters* params);                                                // 19
typedef void (*SampleAztecGridFn)(ModuleObjectRef sampler, ModuleObjectRef* outGrid,
                                  const ModuleObjectRef& detection);                                          // 20
typedef bool (*DecodeAztecSampleFn)(ModuleObjectRef sampler, ModuleObjectRef grid,
                                    VLRef<VLMatrix>* moduleGrayMatrix);                                       // 21
typedef void (*GetAztecSamplerStatsFn)(ModuleObjectRef detection, unsigned char* outByte, int* outA, int* outB,
                                       float* outC);                                                          // 22
typedef DecoderResultRef (*DecodeAztecBitMatrixFn)(ModuleObjectRef detection, int* outValue);               // 23
typedef DecoderResultRef (*DecodeMicroQRBitMatrixFn)(int value, bool flag, const BitMatrixRef& bits);       // 24
typedef void (*SampleMicroQRModulesFn)(std::vector<ModuleObjectRef>* outSamplerResults,
                                       const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                       VLRef<VLMatrix>* moduleGrayMatrix, const QTX_CodeArea* area,
                                       void* formatMasks);                                                    // 25
typedef void (*DecodeMicroPDF417GridFn)(std::vector<ModuleObjectRef>* out, ModuleObjectRef* detectorResult,
                                        const VLRef<VLMatrix>& image, void* recordA, void* recordB,
                                        QtxImgROI* region, void* record, bool flagA, ModuleObjectRef* ref,
                                        bool flagB);                                                          // 26
typedef DecoderResultRef (*DecodeMicroPDF417CodewordsFn)(ModuleObjectRef list, void* codewords,
                                                         CImageParameters* params, void* record,
                                                         QtxImgROI* region);                                  // 27
typedef int (*LookupMicroPDF417LayoutFn)(int a, int b, bool flag);                                          // 28
typedef void (*RegenerateMicroPDF417MatrixFn)(void* record, const ModuleObjectRef& a, const ModuleObjectRef& b,
                                              int count, int v0, int v1, BitMatrixRef* out);                  // 29
typedef void (*ExtractAndMergeLinesFn)(VLContourImg* image, int minHalfLength);                             // 30
typedef void (*AssembleCodeAreasFromLinesFn)(QtxImgROI* region, CodeAreaRefList* out, int formats, bool flag); // 31
typedef void (*CreateDirectScanLocatorFn)(ModuleObjectRef* out, QtxImgROI* region, CImageParameters* params); // 32
typedef void (*SetDirectScanOutputFn)(ModuleObjectRef locator, RectangleList* out);                         // 33
typedef void* (*GetDirectScanCandidatesFn)(ModuleObjectRef locator);                                        // 34
typedef void (*ClearDirectScanResultsFn)(ModuleObjectRef locator);                                          // 35
typedef int (*ScanRowDirectlyFn)(ModuleObjectRef locator, int row, int firstColumn, int lastColumn, bool flag); // 36
typedef VLRef<QTX_CodeArea> (*GetDirectScanCodeAreaFn)(ModuleObjectRef locator, int index);                 // 37
typedef void* (*GetDirectScanStateFn)(ModuleObjectRef locator);                                             // 38
typedef unsigned char* (*GetDirectScanEdgeFlagsFn)(ModuleObjectRef locator);                                // 39
// 1D standardisation: the region's line segments, the area (its reference point is rewritten),
// the scale, the out scale factor.
typedef VLRef<VLMatrix> (*StandardizeOnedAreaFn)(VLMatrix* image, const std::vector<VL_ContourLine>* segments,
                                                 QTX_CodeArea* area, int scale, double* scaleFactor);         // 40
typedef VLRef<VLMatrix> (*StandardizeOnedAreaByPointsFn)(VLMatrix* image, QTX_CodeArea* area, int scale,
                                                         double* scaleFactor);                                // 41
typedef void (*CreateOnedDeblurFn)(ModuleObjectRef* out, void* a, void* b);                                 // 42
typedef void (*SetOnedDeblurParametersFn)(ModuleObjectRef deblur, float a, float b, float c, float d);      // 43
typedef int (*DecodeWithOnedDeblurFn)(ModuleObjectRef a, ModuleObjectRef b, void* v0, void* v1, void* v2,
                                      void* v3, void* v4, void* v5, bool flag, int value);                    // 44
// 45: result out, grey image, area {top, bottom, left, right}, Model 1 flag, template, the
// candidate's decode-option record, module size in pixels of the grey image, stop context and
// the keep-finder-lines flag.
typedef void (*DeblurDecodeQRCodeFn)(ResultRef* out, VLMatrix* grey, const int* area, bool model1,
                                     CImageParameters* params, void* decodeOptions, float moduleSize,
                                     VLContourImg* stopContext, bool keepFinderLines);                        // 45
// 46: result out, grey image, area, template, decode-option record, stop context, module size.
typedef void (*DeblurDecodeMicroQRCodeFn)(ResultRef* out, VLMatrix* grey, const int* area, CImageParameters* params,
                                          void* decodeOptions, VLContourImg* stopContext, float moduleSize);  // 46
// 47: result out, grey image, area {top, bottom, left, right}, ECC 000-140 first flag, expected
// module counts {columns, rows} ({-1, -1} for none), template, module size, decode-option record,
// stop context.
typedef void (*DeblurDecodeDataMatrixFn)(ResultRef* out, VLMatrix* grey, const int* area, bool ecc000First,
                                         int* expectedCounts, CImageParameters* params, float moduleSize,
                                         void* decodeOptions, VLContourImg* stopContext);                     // 47
// 48: result out, grey image, area {top, bottom, left, right}, the bull's-eye corners (top-left,
// top-right, bottom-right, bottom-left), full-range flag, template, decode-option record, stop context.
typedef void (*DeblurDecodeAztecCodeFn)(ResultRef* out, VLMatrix* grey, const int* area, const VLPoint_<int>* corners,
                                        bool fullRange, CImageParameters* params, void* decodeOptions,
                                        VLContourImg* stopContext);                                           // 48
typedef bool (*DeblurDecodeMicroPDF417Fn)(DecoderResultRef* out, void* c0, void* c1, void* c2, void* candidates,
                                          VLMatrix* image, void* record, int value, const ModuleObjectRef& a,
                                          const ModuleObjectRef& b, void* taskList);                          // 49
typedef void (*CreatePDF417DeblurFn)(ModuleObjectRef* out, void* c0, void* c1, void* c2);                   // 50
typedef void (*RunPDF417DeblurFn)(ModuleObjectRef deblur, DecoderResultRef* out, void* v0, void* v1, int value,
                                  void* w0, void* w1, void* w2, void* w3, void* w4);                          // 51
typedef void (*SetPDF417DeblurReferenceFn)(ModuleObjectRef deblur, void* value);                            // 52
typedef void (*ProcessPDF417DeblurCandidatesFn)(ModuleObjectRef deblur, void* candidates, float* score);    // 53
typedef void (*GetPDF417DeblurResultFn)(ModuleObjectRef deblur, int* a, int* b, int* c, int* d);            // 54
typedef void (*SetPDF417DeblurCandidateListFn)(ModuleObjectRef deblur, void* list);                         // 55
typedef void (*DecodePDF417DeblurResultFn)(ModuleObjectRef deblur, DecoderResultRef* out, const ModuleObjectRef& r0,
                                           const ModuleObjectRef& r1, const ModuleObjectRef& r2,
                                           const ModuleObjectRef& r3, int a, int b, int c, void* list);       // 56
typedef void (*LocateStatisticMarksFn)(void* markStatistics, QtxImgROI* region, ModuleObjectRef ref,
                                       CodeAreaRefList* out, int mode);                                       // 57
// 58: the decode tasks, the region's result list.
typedef void (*DecodeDPMCodeAreasFn)(std::vector<DPMCodeAreaUnit>* units, ResultRefList* results);          // 58

// The 59 positions, in table order. Null until the loader binds the built-in entries.
struct QTXModuleFunctionTable {
    OutputIntermediateResultFn outputIntermediateResult;
    LocateDataBarZonesFn locateDataBarZones;
    DecodeDataBarStackedFn decodeDataBarStacked;
    DecodeOnedMultiFormatFn decodeOnedMultiFormat;
    DecodeDataBarFn decodeDataBar;
    DecodeOnedScanLinesFn decodeOnedScanLines;
    DecodeOnedFn decodeOned;
    DecodePatchCodeFn decodePatchCode;
    DecodePostalCodeFn decodePostalCode;
    DecodePostalScanLinesFn decodePostalScanLines;
    DecodePostalFromReferenceLinesFn decodePostalFromReferenceLines;
    CreateCylinderDeformationParserFn createCylinderDeformationParser;
    RunCylinderDeformationParserFn runCylinderDeformationParser;
    GetCylinderDeformationResultFn getCylinderDeformationResult;
    DecodeMaxiCodeBitMatrixFn decodeMaxiCodeBitMatrix;
    CreateMaxiCodeSamplerFn createMaxiCodeSampler;
    SampleMaxiCodeModulesFn sampleMaxiCodeModules;
    LocateMaxiCodeZonesFn locateMaxiCodeZones;
    CreateAztecSamplerFn createAztecSampler;
    DetectAztecSymbolFn detectAztecSymbol;
    SampleAztecGridFn sampleAztecGrid;
    DecodeAztecSampleFn decodeAztecSample;
    GetAztecSamplerStatsFn getAztecSamplerStats;
    DecodeAztecBitMatrixFn decodeAztecBitMatrix;
    DecodeMicroQRBitMatrixFn decodeMicroQRBitMatrix;
    SampleMicroQRModulesFn sampleMicroQRModules;
    DecodeMicroPDF417GridFn decodeMicroPDF417Grid;
    DecodeMicroPDF417CodewordsFn decodeMicroPDF417Codewords;
    LookupMicroPDF417LayoutFn lookupMicroPDF417Layout;
    RegenerateMicroPDF417MatrixFn regenerateMicroPDF417Matrix;
    ExtractAndMergeLinesFn extractAndMergeLines;
    AssembleCodeAreasFromLinesFn assembleCodeAreasFromLines;
    CreateDirectScanLocatorFn createDirectScanLocator;
    SetDirectScanOutputFn setDirectScanOutput;
    GetDirectScanCandidatesFn getDirectScanCandidates;
    ClearDirectScanResultsFn clearDirectScanResults;
    ScanRowDirectlyFn scanRowDirectly;
    GetDirectScanCodeAreaFn getDirectScanCodeArea;
    GetDirectScanStateFn getDirectScanState;
    GetDirectScanEdgeFlagsFn getDirectScanEdgeFlags;
    StandardizeOnedAreaFn standardizeOnedArea;
    StandardizeOnedAreaByPointsFn standardizeOnedAreaByPoints;
    CreateOnedDeblurFn createOnedDeblur;
    SetOnedDeblurParametersFn setOnedDeblurParameters;
    DecodeWithOnedDeblurFn decodeWithOnedDeblur;
    DeblurDecodeQRCodeFn deblurDecodeQRCode;
    DeblurDecodeMicroQRCodeFn deblurDecodeMicroQRCode;
    DeblurDecodeDataMatrixFn deblurDecodeDataMatrix;
    DeblurDecodeAztecCodeFn deblurDecodeAztecCode;
    DeblurDecodeMicroPDF417Fn deblurDecodeMicroPDF417;
    CreatePDF417DeblurFn createPDF417Deblur;
    RunPDF417DeblurFn runPDF417Deblur;
    SetPDF417DeblurReferenceFn setPDF417DeblurReference;
    ProcessPDF417DeblurCandidatesFn processPDF417DeblurCandidates;
    GetPDF417DeblurResultFn getPDF417DeblurResult;
    SetPDF417DeblurCandidateListFn setPDF417DeblurCandidateList;
    DecodePDF417DeblurResultFn decodePDF417DeblurResult;
    LocateStatisticMarksFn locateStatisticMarks;
    DecodeDPMCodeAreasFn decodeDPMCodeAreas;
};

constexpr int kModuleFunctionCount = 59;

// Fills the table with the engine's built-in entries. Defined beside the reader, the one place
// that includes every stage.
void FillBuiltInModuleFunctions(QTXModuleFunctionTable& table);

}  // namespace qtx
}  // namespace velorin
