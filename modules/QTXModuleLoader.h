// The process-wide engine module loader: owns the module function table, binds it once, forwards
// each optional operation to its entry, and hands localisation modes to extension plug-ins.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "modules/ModuleFunctionTable.h"
#include "core/ModuleLoader.h"
#include "params/ModeEntries.h"

namespace velorin {
namespace qtx {

// Export of a localisation plug-in, called with the C convention; what it appends to the list is
// its result.
typedef void (*PluginLocateCodeAreasFn)(QtxImgROI* region, CodeAreaRefList* out, const LocalizationModeEntry* entry);

// The forwarding templates fetch their function through Entry(), which gives null until m_bound is
// set, and answer their default when they get null. A default therefore looks the same as an
// operation that ran and found nothing; HasEntry() tells the two apart. Objects made by modules
// travel between calls as ModuleObjectRef, one type for parsers, samplers, locators and deblur
// objects alike, so the compiler does not stop an object of one family from being passed to a
// method of another.
class QTXModuleLoader : public VLModuleLoaderBase {
public:
    // The constructor is public, so loaders can exist besides the one GetInstance() returns. Each
    // has its own m_table and m_bound, and binding one leaves the others unbound.
    QTXModuleLoader();
    ~QTXModuleLoader() override;

    static QTXModuleLoader& GetInstance();

    // Stores the built-in entries once per loader; later calls return at once.
    void BindModuleFunctions();
    // The acquire load is meant to pair with a release store of the flag: a thread that reads true
    // then also sees the table entries written before that store. With a relaxed load a thread
    // could see the flag set and still read an old entry.
    bool IsBound() const { return m_bound.load(std::memory_order_acquire); }

    // Hands the region to the export "QTX_LocatedCodeAreaByExtendModule" of the library the entry
    // names. An empty name, a name that is not a bare library name, or a missing library or
    // export leaves the list untouched.
    void CallExtendModule(QtxImgROI* region, CodeAreaRefList* out, const LocalizationModeEntry& entry);

    // Forwarding methods, one per table position. An empty position answers the default noted
    // and touches no argument; references marked "held" are retained for the entry's run.
    // Methods whose result refers to a class of a later subsystem are templates defaulting to
    // that class: only their callers, which know the class, instantiate the reference.
    void OutputIntermediateResult(tagIntermediateResult* result, const IntermediateResultSavingModeEntry* savingMode,
                                  void* keptResults, int flags, int number);  // 0: nothing
    void LocateDataBarZones(CodeAreaRefList* out, QtxImgROI* region);
    // The template methods note no default because they share one, an empty VLRef<R>, so a caller
    // tests the reference before using it. R appears only in the result type and cannot be deduced
    // from the arguments; a call that does not name it gets the default class.
    template <typename R = zxing::Result>
    VLRef<R> DecodeDataBarStacked(std::vector<int>* work, QtxImgROI* region, CImageParameters* params,
                                  void* rowRecords, void* rowData, int dataBarFormat);
    void DecodeOnedMultiFormat(std::vector<OnedFormatScore>* out, QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                               const VLRef<VLMatrix>& image, const BarcodeFormatContainer& formats, bool* found);
    // v0 to v3 are four neighbouring ints, so the compiler does not catch swapped arguments.
    void DecodeDataBar(ResultRef* out, QtxImgROI* region, CImageParameters* params, QTX_CodeArea* area,
                       VLMatrix* image, bool flag, void* onedInfo, int v0, int v1, int v2, int v3,
                       unsigned int* taskValue, const int32_t* formatMasks);
    // outA and outB have the same type and are told apart by position alone. With an empty
    // position none of the three outputs is written, so *outCount needs a usable value before the
    // call.
    void DecodeOnedScanLines(std::vector<int>* outA, std::vector<int>* outB, int* outCount, VLMatrix* image,
                             QtxImgROI* region, CImageParameters* params);
    template <typename R = zxing::Result>
    VLRef<R> DecodeOned(QtxImgROI* region, CImageParameters* params, VLMatrix* image, QTX_CodeArea* area,
                        void* directScanState);
    template <typename R = zxing::Result>
    VLRef<R> DecodePatchCode(QtxImgROI* region, VLMatrix* image, CImageParameters* params);
    template <typename R = zxing::Result>
    VLRef<R> DecodePostalCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params, VLMatrix* image,
                              int* outValue);
    void DecodePostalScanLines(std::vector<int>* runCounts, int lineCount, VLMatrix* image, QtxImgROI* region,
                               CImageParameters* params, QTX_CodeArea* area, int* outValue);
    template <typename R = zxing::Result>
    VLRef<R> DecodePostalFromReferenceLines(VLMatrix* image, QtxImgROI* region, CImageParameters* params,
                                            QTX_CodeArea* area);
    // Begins a chain: the reference left in out goes to RunCylinderDeformationParser() and then to
    // GetCylinderDeformationResult(). With an empty position out keeps what it held, so a
    // reference that was used before would carry its older object into the next step.
    void CreateCylinderDeformationParser(ModuleObjectRef* out, VLMatrix* image, void* recordA, void* recordB,
                                         int* value, int a, int b);
    bool RunCylinderDeformationParser(const ModuleObjectRef& parser);                        // held; false
    void GetCylinderDeformationResult(const ModuleObjectRef& parser, ModuleObjectRef* out);  // held
    template <typename R = zxing::DecoderResult>
    VLRef<R> DecodeMaxiCodeBitMatrix(const BitMatrixRef& bits);
    void CreateMaxiCodeSampler(ModuleObjectRef* out, const VLRef<VLMatrix>& regionGrey,
                               const VLRef<VLMatrix>& regionBinary, const VLRef<VLMatrix>& binImage,
                               const VLRef<VLMatrix>& grayImage, CImageParameters* params, VLContourImg* region,
                               void* context);
    // The -1 of an empty position converts to true, so the result has to be compared with a number
    // and not tested as a flag.
    int SampleMaxiCodeModules(const ModuleObjectRef& sampler, VLRef<QTXSamplerResult>* out,
                              VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area, void* stopRecord, bool resample,
                              bool recursion);  // held; -1
    void LocateMaxiCodeZones(CodeAreaRefList* out, QtxImgROI* region, void* blockList);
    // The Aztec objects build on each other: the sampler goes into DetectAztecSymbol(), sampler
    // and detection into SampleAztecGrid(), sampler and grid into DecodeAztecSample().
    // GetAztecSamplerStats() and DecodeAztecBitMatrix() take the detection instead, so a caller
    // keeps both references until the chain is done.
    ModuleObjectRef CreateAztecSampler(const ModuleObjectRef& a, const ModuleObjectRef& b, void* value);
    ModuleObjectRef DetectAztecSymbol(const ModuleObjectRef& sampler, void* task, CImageParameters* params);  // held
    ModuleObjectRef SampleAztecGrid(const ModuleObjectRef& sampler, const ModuleObjectRef& detection);       // held
    bool DecodeAztecSample(const ModuleObjectRef& sampler, const ModuleObjectRef& grid,
                           VLRef<VLMatrix>* moduleGrayMatrix);  // both held; false
    void GetAztecSamplerStats(const ModuleObjectRef& detection, unsigned char* outByte, int* outA, int* outB,
                              float* outC);  // held
    template <typename R = zxing::DecoderResult>
    VLRef<R> DecodeAztecBitMatrix(const ModuleObjectRef& detection, int* outValue);  // held
    template <typename R = zxing::DecoderResult>
    VLRef<R> DecodeMicroQRBitMatrix(int value, bool flag, const BitMatrixRef& bits);
    void SampleMicroQRModules(std::vector<ModuleObjectRef>* outSamplerResults, const VLRef<VLMatrix>& binImage,
                              const VLRef<VLMatrix>& grayImage, VLRef<VLMatrix>* moduleGrayMatrix,
                              const QTX_CodeArea* area, void* formatMasks);
    // detectorResult and ref are pointers to non-const references, so the entry is able to replace
    // what they refer to. The other module objects mostly come in as const references.
    void DecodeMicroPDF417Grid(std::vector<ModuleObjectRef>* out, ModuleObjectRef* detectorResult,
                               const VLRef<VLMatrix>& image, void* recordA, void* recordB, QtxImgROI* region,
                               void* record, bool flagA, ModuleObjectRef* ref, bool flagB);
    template <typename R = zxing::DecoderResult>
    VLRef<R> DecodeMicroPDF417Codewords(const ModuleObjectRef& list, void* codewords, CImageParameters* params,
                                        void* record, QtxImgROI* region);  // held
    // Since 0 is also what an empty position gives, a caller that must know whether a lookup took
    // place asks HasEntry() first.
    int LookupMicroPDF417Layout(int a, int b, bool flag);  // 0
    template <typename R = zxing::BitMatrix>
    VLRef<R> RegenerateMicroPDF417Matrix(void* record, const ModuleObjectRef& a, const ModuleObjectRef& b, int count,
                                         int v0, int v1);
    void ExtractAndMergeLines(VLContourImg* image, int minHalfLength);
    void AssembleCodeAreasFromLines(QtxImgROI* region, CodeAreaRefList* out, int formats, bool flag);
    // The locator left in out is the first argument of the direct-scan methods that follow, up to
    // GetDirectScanEdgeFlags(). As out is not touched when the position is empty, start with an
    // empty reference and test it before going on.
    void CreateDirectScanLocator(ModuleObjectRef* out, QtxImgROI* region, CImageParameters* params);
    void SetDirectScanOutput(const ModuleObjectRef& locator, RectangleList* out);  // held
    void* GetDirectScanCandidates(const ModuleObjectRef& locator);                    // held; null
    void ClearDirectScanResults(const ModuleObjectRef& locator);                      // held
    // An empty position gives -1 for whatever row is asked, so test for it before the result
    // enters any arithmetic.
    int ScanRowDirectly(const ModuleObjectRef& locator, int row, int firstColumn, int lastColumn,
                        bool flag);  // held; -1
    template <typename R = QTX_CodeArea>
    VLRef<R> GetDirectScanCodeArea(const ModuleObjectRef& locator, int index);  // held
    void* GetDirectScanState(const ModuleObjectRef& locator);                  // held; null
    unsigned char* GetDirectScanEdgeFlags(const ModuleObjectRef& locator);     // held; null
    // *scaleFactor keeps the caller's value when the position is empty; do not read it as a
    // computed scale without checking that there is a result.
    VLRef<VLMatrix> StandardizeOnedArea(VLMatrix* image, const std::vector<VL_ContourLine>* segments,
                                        QTX_CodeArea* area, int scale, double* scaleFactor);
    VLRef<VLMatrix> StandardizeOnedAreaByPoints(VLMatrix* image, QTX_CodeArea* area, int scale, double* scaleFactor);
    void CreateOnedDeblur(ModuleObjectRef* out, void* a, void* b);
    void SetOnedDeblurParameters(const ModuleObjectRef& deblur, float a, float b, float c, float d);  // held
    // v0 to v5 are untyped and accept any object pointer, and a and b share one type. The order of
    // the arguments is all that ties a call to its entry, so change both together.
    int DecodeWithOnedDeblur(const ModuleObjectRef& a, const ModuleObjectRef& b, void* v0, void* v1, void* v2,
                             void* v3, void* v4, void* v5, bool flag, int value);  // both held; -1
    // The four image-based deblur methods place moduleSize differently: after decodeOptions here,
    // last for Micro QR, before decodeOptions for Data Matrix, and Aztec has none. decodeOptions
    // is a void pointer, so a wrong object pointer in its place still compiles.
    template <typename R = zxing::Result>
    VLRef<R> DeblurDecodeQRCode(VLMatrix* grey, const int* area, bool model1, CImageParameters* params,
                                void* decodeOptions, float moduleSize, VLContourImg* stopContext,
                                bool keepFinderLines);
    template <typename R = zxing::Result>
    VLRef<R> DeblurDecodeMicroQRCode(VLMatrix* grey, const int* area, CImageParameters* params, void* decodeOptions,
                                     VLContourImg* stopContext, float moduleSize);
    template <typename R = zxing::Result>
    VLRef<R> DeblurDecodeDataMatrix(VLMatrix* grey, const int* area, bool ecc000First, int* expectedCounts,
                                    CImageParameters* params, float moduleSize, void* decodeOptions,
                                    VLContourImg* stopContext);
    template <typename R = zxing::Result>
    VLRef<R> DeblurDecodeAztecCode(VLMatrix* grey, const int* area, const VLPoint_<int>* corners, bool fullRange,
                                   CImageParameters* params, void* decodeOptions, VLContourImg* stopContext);
    // The entry's success flag goes to *outSuccess; an empty position leaves it as it was.
    template <typename R = zxing::DecoderResult>
    VLRef<R> DeblurDecodeMicroPDF417(void* c0, void* c1, void* c2, void* candidates, VLMatrix* image, void* record,
                                     int value, const ModuleObjectRef& a, const ModuleObjectRef& b, void* taskList,
                                     bool* outSuccess);
    // The object left in out is the first argument of the PDF417 deblur methods below, from
    // RunPDF417Deblur() to DecodePDF417DeblurResult().
    void CreatePDF417Deblur(ModuleObjectRef* out, void* c0, void* c1, void* c2);
    template <typename R = zxing::DecoderResult>
    VLRef<R> RunPDF417Deblur(const ModuleObjectRef& deblur, void* v0, void* v1, int value, void* w0, void* w1,
                             void* w2, void* w3, void* w4);                                            // held
    void SetPDF417DeblurReference(const ModuleObjectRef& deblur, void* value);                         // held
    void ProcessPDF417DeblurCandidates(const ModuleObjectRef& deblur, void* candidates, float* score); // held
    // The four ints are not written when the position is empty, so the caller presets them.
    void GetPDF417DeblurResult(const ModuleObjectRef& deblur, int* a, int* b, int* c, int* d);         // held
    void SetPDF417DeblurCandidateList(const ModuleObjectRef& deblur, void* list);                      // held
    template <typename R = zxing::DecoderResult>
    VLRef<R> DecodePDF417DeblurResult(const ModuleObjectRef& deblur, const ModuleObjectRef& r0,
                                      const ModuleObjectRef& r1, const ModuleObjectRef& r2, const ModuleObjectRef& r3,
                                      int a, int b, int c, void* list);  // held
    void LocateStatisticMarks(void* markStatistics, QtxImgROI* region, const ModuleObjectRef& ref,
                              CodeAreaRefList* out, int mode);  // held
    void DecodeDPMCodeAreas(std::vector<DPMCodeAreaUnit>* units, ResultRefList* results);

    // Whether the bound table holds an entry at a position.
    template <typename Fn>
    bool HasEntry(Fn QTXModuleFunctionTable::*position) const {
        // The question goes through Entry(), so the answer is false for every position until the
        // table is bound. Asked too early, it does not show that a module is absent.
        return Entry(position) != nullptr;
    }
    // Whether the entry at a position is this function, whose behaviour the caller knows.
    template <typename Fn>
    bool HasEntryOf(Fn QTXModuleFunctionTable::*position, Fn fn) const {
        // Without the null test a null fn would equal an empty or unbound position, and the answer
        // would be true for a function that is not there.
        return fn != nullptr && Entry(position) == fn;
    }

protected:
    // The entry at a position, or null while the table is unbound. Positions are written once
    // before the bound flag is published and read without a lock afterwards.
    template <typename Fn>
    Fn Entry(Fn QTXModuleFunctionTable::*position) const {
        // The flag is tested before the table is read, so the acquire load comes first. Reading
        // the position ahead of it could race with the thread that fills the table.
        return IsBound() ? m_table.*position : nullptr;
    }

    // Has to be set after the last write to m_table, since readers take a true flag as proof that
    // the table is complete. It has no initialiser here, so its starting value is up to the
    // constructor.
    std::atomic<bool> m_bound;
    // Reading the table without a lock holds only while nothing writes to it after the flag is
    // set. Replacing entries at run time would need another scheme.
    QTXModuleFunctionTable m_table;
    LibraryMap m_extendModules;  // localisation plug-ins, separate from the base class's map
};

// ---------------------------------------------------------------------------------------------
// Forwarding methods with results of later subsystems' classes.

template <typename R>
VLRef<R> QTXModuleLoader::DecodeDataBarStacked(std::vector<int>* work, QtxImgROI* region, CImageParameters* params,
                                               void* rowRecords, void* rowData, int dataBarFormat) {
    // The entry is fetched once into fn, so the null check and the call use the same pointer and
    // the flag is loaded a single time. Its type comes from the table, and the returned value is
    // converted to VLRef<R> where a caller instantiates the method. The other methods that return
    // the entry's value directly follow this pattern.
    auto fn = Entry(&QTXModuleFunctionTable::decodeDataBarStacked);
    if (!fn) return VLRef<R>();
    return fn(work, region, params, rowRecords, rowData, dataBarFormat);
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodeOned(QtxImgROI* region, CImageParameters* params, VLMatrix* image,
                                     QTX_CodeArea* area, void* directScanState) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeOned);
    if (!fn) return VLRef<R>();
    return fn(region, params, image, area, directScanState);
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodePatchCode(QtxImgROI* region, VLMatrix* image, CImageParameters* params) {
    auto fn = Entry(&QTXModuleFunctionTable::decodePatchCode);
    if (!fn) return VLRef<R>();
    return fn(region, params, image);  // the entry takes the parameters before the image
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodePostalCode(QtxImgROI* region, QTX_CodeArea* area, CImageParameters* params,
                                           VLMatrix* image, int* outValue) {
    auto fn = Entry(&QTXModuleFunctionTable::decodePostalCode);
    if (!fn) return VLRef<R>();
    // outValue is passed on as it is and never written here; when the position is empty the method
    // has already returned, and the caller's value stands.
    return fn(region, area, params, image, outValue);
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodePostalFromReferenceLines(VLMatrix* image, QtxImgROI* region,
                                                         CImageParameters* params, QTX_CodeArea* area) {
    auto fn = Entry(&QTXModuleFunctionTable::decodePostalFromReferenceLines);
    if (!fn) return VLRef<R>();
    return fn(image, region, params, area);
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodeMaxiCodeBitMatrix(const BitMatrixRef& bits) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeMaxiCodeBitMatrix);
    if (!fn) return VLRef<R>();
    return fn(bits);
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodeAztecBitMatrix(const ModuleObjectRef& detection, int* outValue) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeAztecBitMatrix);
    if (!fn) return VLRef<R>();
    return fn(detection, outValue);
}

// An int and a bool convert into each other silently, so a call with value and flag exchanged
// still compiles.
template <typename R>
VLRef<R> QTXModuleLoader::DecodeMicroQRBitMatrix(int value, bool flag, const BitMatrixRef& bits) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeMicroQRBitMatrix);
    if (!fn) return VLRef<R>();
    return fn(value, flag, bits);
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodeMicroPDF417Codewords(const ModuleObjectRef& list, void* codewords,
                                                     CImageParameters* params, void* record, QtxImgROI* region) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeMicroPDF417Codewords);
    if (!fn) return VLRef<R>();
    // codewords and record are both void pointers; exchanging them would not be noticed by the
    // compiler.
    return fn(list, codewords, params, record, region);
}

template <typename R>
VLRef<R> QTXModuleLoader::RegenerateMicroPDF417Matrix(void* record, const ModuleObjectRef& a,
                                                      const ModuleObjectRef& b, int count, int v0, int v1) {
    // This entry delivers through its last argument instead of returning a reference. bits starts
    // empty, so a missing entry and an entry that fills nothing give the caller the same empty
    // result.
    VLRef<R> bits;
    if (auto fn = Entry(&QTXModuleFunctionTable::regenerateMicroPDF417Matrix)) fn(record, a, b, count, v0, v1, &bits);
    return bits;
}

template <typename R>
VLRef<R> QTXModuleLoader::GetDirectScanCodeArea(const ModuleObjectRef& locator, int index) {
    auto fn = Entry(&QTXModuleFunctionTable::getDirectScanCodeArea);
    if (!fn) return VLRef<R>();
    // index goes through without a range check here.
    return fn(locator, index);
}

template <typename R>
VLRef<R> QTXModuleLoader::DeblurDecodeQRCode(VLMatrix* grey, const int* area, bool model1, CImageParameters* params,
                                             void* decodeOptions, float moduleSize, VLContourImg* stopContext,
                                             bool keepFinderLines) {
    // The entry fills a ResultRef, which is converted to VLRef<R> only at the end. Without an
    // entry out is still empty and converts to an empty reference, so no early return is needed.
    // The Micro QR, Data Matrix and Aztec versions below work the same way.
    ResultRef out;
    if (auto fn = Entry(&QTXModuleFunctionTable::deblurDecodeQRCode))
        fn(&out, grey, area, model1, params, decodeOptions, moduleSize, stopContext, keepFinderLines);
    return VLRef<R>(out);
}

template <typename R>
VLRef<R> QTXModuleLoader::DeblurDecodeMicroQRCode(VLMatrix* grey, const int* area, CImageParameters* params,
                                                  void* decodeOptions, VLContourImg* stopContext, float moduleSize) {
    ResultRef out;
    if (auto fn = Entry(&QTXModuleFunctionTable::deblurDecodeMicroQRCode))
        fn(&out, grey, area, params, decodeOptions, stopContext, moduleSize);
    return VLRef<R>(out);
}

template <typename R>
VLRef<R> QTXModuleLoader::DeblurDecodeDataMatrix(VLMatrix* grey, const int* area, bool ecc000First,
                                                 int* expectedCounts, CImageParameters* params, float moduleSize,
                                                 void* decodeOptions, VLContourImg* stopContext) {
    ResultRef out;
    if (auto fn = Entry(&QTXModuleFunctionTable::deblurDecodeDataMatrix))
        fn(&out, grey, area, ecc000First, expectedCounts, params, moduleSize, decodeOptions, stopContext);
    return VLRef<R>(out);
}

template <typename R>
VLRef<R> QTXModuleLoader::DeblurDecodeAztecCode(VLMatrix* grey, const int* area, const VLPoint_<int>* corners,
                                                bool fullRange, CImageParameters* params, void* decodeOptions,
                                                VLContourImg* stopContext) {
    ResultRef out;
    if (auto fn = Entry(&QTXModuleFunctionTable::deblurDecodeAztecCode))
        fn(&out, grey, area, corners, fullRange, params, decodeOptions, stopContext);
    return VLRef<R>(out);
}

template <typename R>
VLRef<R> QTXModuleLoader::DeblurDecodeMicroPDF417(void* c0, void* c1, void* c2, void* candidates, VLMatrix* image,
                                                  void* record, int value, const ModuleObjectRef& a,
                                                  const ModuleObjectRef& b, void* taskList, bool* outSuccess) {
    VLRef<R> result;
    if (auto fn = Entry(&QTXModuleFunctionTable::deblurDecodeMicroPDF417)) {
        // The flag and the reference are independent: result is returned even when ok is false, so
        // a filled reference alone does not prove success.
        const bool ok = fn(&result, c0, c1, c2, candidates, image, record, value, a, b, taskList);
        // outSuccess may be null. A caller that passes it sets it to false beforehand, because
        // this line is not reached without an entry.
        if (outSuccess) *outSuccess = ok;
    }
    return result;
}

template <typename R>
VLRef<R> QTXModuleLoader::RunPDF417Deblur(const ModuleObjectRef& deblur, void* v0, void* v1, int value, void* w0,
                                          void* w1, void* w2, void* w3, void* w4) {
    // This entry takes the deblur object first and the result slot second, while
    // deblurDecodeMicroPDF417 takes the slot first. The caller sees an empty reference both when
    // the entry is missing and when it leaves the slot alone.
    VLRef<R> result;
    if (auto fn = Entry(&QTXModuleFunctionTable::runPDF417Deblur))
        fn(deblur, &result, v0, v1, value, w0, w1, w2, w3, w4);
    return result;
}

template <typename R>
VLRef<R> QTXModuleLoader::DecodePDF417DeblurResult(const ModuleObjectRef& deblur, const ModuleObjectRef& r0,
                                                   const ModuleObjectRef& r1, const ModuleObjectRef& r2,
                                                   const ModuleObjectRef& r3, int a, int b, int c, void* list) {
    // r0 to r3 share one type and a, b and c are all ints, so nothing but their order keeps them
    // apart on the way to the entry.
    VLRef<R> result;
    if (auto fn = Entry(&QTXModuleFunctionTable::decodePDF417DeblurResult))
        fn(deblur, &result, r0, r1, r2, r3, a, b, c, list);
    return result;
}

}  // namespace qtx
}  // namespace velorin
