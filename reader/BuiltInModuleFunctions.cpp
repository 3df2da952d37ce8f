// The engine's own binding of the module function table: the one place that names every stage.
#include "modules/ModuleFunctionTable.h"

#include "contour/ContourLineMerging.h"
#include "databar/DataBarContourLocator.h"
#include "deblur/DeblurAztecCode.h"
#include "deblur/DeblurDataMatrix.h"
#include "deblur/DeblurMicroQRCode.h"
#include "deblur/DeblurQRCode.h"
#include "deblur/OnedDebluring.h"
#include "dpm/DPMDecodeBatch.h"
#include "decode/AztecSampler.h"
#include "decode/MicroQRCodeReader.h"
#include "deform/CylinderDeformationParser.h"
#include "locate/LineLocalisation.h"
#include "maxidot/MaxiCodeDecoder.h"
#include "maxidot/MaxiCodeLocator.h"
#include "maxidot/MXSampler.h"
#include "matrix/QRDecoder.h"
#include "oned/OnedEntries.h"
#include "pdf417/MicroPDF417Deblur.h"
#include "pdf417/MicroPdf417ModuleEntries.h"
#include "rectify/PDF417Deblur.h"
#include "rectify/OnedStandardLization.h"
#include "postal/PostalDecoding.h"
#include "reader/IntermediateResultStore.h"
#include "scan/DirectScanAggregator.h"
#include "scan/StatisticMarksLocator.h"

namespace velorin {
namespace qtx {

void FillBuiltInModuleFunctions(QTXModuleFunctionTable& table) {
    // A position stays empty until the subsystem that implements its entry exists; the comment
    // names the entry and where it comes from.
    table.outputIntermediateResult = &OutputIntermediateResult;
    table.locateDataBarZones = &BuiltinLocateDataBarZones;  // LocateDataBarZones (GS1 DataBar)
    table.decodeDataBarStacked = &DecodeDataBarStackedRows;  // DecodeDataBarStacked (1D decoding)
    table.decodeOnedMultiFormat = &DecodeOnedMultiFormat;  // DecodeOnedMultiFormat (1D decoding)
    table.decodeDataBar = &DecodeDataBar;  // DecodeDataBar (1D decoding)
    table.decodeOnedScanLines = &DecodeOnedScanLines;  // DecodeOnedScanLines (1D decoding)
    table.decodeOned = &DecodeOned;  // DecodeOned (1D decoding)
    table.decodePatchCode = &DecodePatchCode;  // DecodePatchCode (1D decoding)
    table.decodePostalCode = &DecodePostalCodeArea;
    table.decodePostalScanLines = &DecodePostBarcodeByScanLines;
    table.decodePostalFromReferenceLines = &DecodePostalCodeFromReferenceLines;
    table.createCylinderDeformationParser = &CreateCylinderDeformationParser;
    table.runCylinderDeformationParser = &RunCylinderDeformationParser;
    table.getCylinderDeformationResult = &GetCylinderDeformationResult;
    table.decodeMaxiCodeBitMatrix = &DecodeMaxiCodeBitMatrix;  // DecodeMaxiCodeBitMatrix (MaxiCode)
    table.createMaxiCodeSampler = &CreateMaxiCodeSampler;  // CreateMaxiCodeSampler (MaxiCode)
    table.sampleMaxiCodeModules = &SampleMaxiCodeModules;  // SampleMaxiCodeModules (MaxiCode)
    table.locateMaxiCodeZones = &LocateMaxiCodeZones;  // LocateMaxiCodeZones (MaxiCode)
    table.createAztecSampler = &CreateAztecSamplerEntry;
    table.detectAztecSymbol = &DetectAztecSymbolEntry;
    table.sampleAztecGrid = &SampleAztecGridEntry;
    table.decodeAztecSample = &DecodeAztecSampleEntry;
    table.getAztecSamplerStats = &GetAztecSamplerStatsEntry;
    table.decodeAztecBitMatrix = &DecodeAztecBitMatrixEntry;
    table.decodeMicroQRBitMatrix = &zxing::qrcode::MicroQRDecodeEntry;
    table.sampleMicroQRModules = &SampleMicroQRModulesEntry;
    table.decodeMicroPDF417Grid = &DecodeMicroPDF417GridEntry;
    table.decodeMicroPDF417Codewords = &DecodeMicroPDF417SymbolEntry;
    table.lookupMicroPDF417Layout = &LookupMicroPDF417LayoutEntry;
    table.regenerateMicroPDF417Matrix = &RegenerateMicroPDF417MatrixEntry;
    table.extractAndMergeLines = &ExtractAndMergeContourLines;
    table.assembleCodeAreasFromLines = &LocateCodeAreasByLines;
    table.createDirectScanLocator = &CreateDirectScanLocator;
    table.setDirectScanOutput = &SetDirectScanOutput;
    table.getDirectScanCandidates = &GetDirectScanCandidates;
    table.clearDirectScanResults = &ClearDirectScanResults;
    table.scanRowDirectly = &ScanRowDirectly;
    table.getDirectScanCodeArea = &GetDirectScanCodeArea;
    table.getDirectScanState = &GetDirectScanState;
    table.getDirectScanEdgeFlags = &GetDirectScanEdgeFlags;
    // 1D standardisation (rectification); no stage calls it.
    table.standardizeOnedArea = &StandardizeOnedAreaEntry;
    table.standardizeOnedAreaByPoints = &StandardizeOnedAreaByPointsEntry;
    table.createOnedDeblur = &CreateOnedDeblur;  // CreateOnedDeblur (1D decoding)
    table.setOnedDeblurParameters = &SetOnedDeblurParameters;  // SetOnedDeblurParameters (1D decoding)
    table.decodeWithOnedDeblur = &DecodeWithOnedDeblur;  // DecodeWithOnedDeblur (1D decoding)
    table.deblurDecodeQRCode = &RunDeblurQRCode;  // RunDeblurQRCode (2D deblurring)
    table.deblurDecodeMicroQRCode = &RunDeblurMicroQRCode;  // RunDeblurMicroQRCode (2D deblurring)
    table.deblurDecodeDataMatrix = &RunDeblurDataMatrix;  // RunDeblurDataMatrix (2D deblurring)
    table.deblurDecodeAztecCode = &RunDeblurAztecCode;  // RunDeblurAztecCode (2D deblurring)
    table.deblurDecodeMicroPDF417 = &DeblurDecodeMicroPDF417Entry;
    // The PDF417 deblur object (rectification).
    table.createPDF417Deblur = &CreatePDF417DeblurEntry;
    table.runPDF417Deblur = &RunPDF417DeblurEntry;
    table.setPDF417DeblurReference = &SetPDF417DeblurReferenceEntry;
    table.processPDF417DeblurCandidates = &ProcessPDF417DeblurCandidatesEntry;
    table.getPDF417DeblurResult = &GetPDF417DeblurResultEntry;
    table.setPDF417DeblurCandidateList = &SetPDF417DeblurCandidateListEntry;
    table.decodePDF417DeblurResult = &DecodePDF417DeblurResultEntry;
    table.locateStatisticMarks = &LocateStatisticMarksEntry;
    table.decodeDPMCodeAreas = &DecodeDPMCodeAreas;
}

}  // namespace qtx
}  // namespace velorin
