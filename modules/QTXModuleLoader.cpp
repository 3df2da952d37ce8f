/*
 * Gives the pipeline stages one process-wide object through which they call optional decoding and
 * localisation operations without naming the code behind them. BindModuleFunctions fills a table
 * of function addresses once; a forwarder then picks its position through Entry, tests the address
 * for null and passes its arguments on. With no address to call, it does nothing or returns a
 * fallback such as false, -1, null or an empty reference, and the caller's out-parameters keep
 * what they held. Separately, CallExtendModule reaches a locator in an external library, whose
 * handle stays in m_extendModules until the loader is destroyed.
 */
#include "modules/QTXModuleLoader.h"

namespace velorin {
namespace qtx {

// m_table() value-initialises the struct, which makes its pointers null. The forwarders depend on
// that to tell an unfilled position from a usable one before the bind.
QTXModuleLoader::QTXModuleLoader() : m_bound(false), m_table() {}

// Function addresses obtained from these libraries become invalid once they are closed, so no
// plug-in call may still be running or start later. The handles are closed while the map still
// holds them; clearing it first would lose them.
QTXModuleLoader::~QTXModuleLoader() {
    for (auto& entry : m_extendModules) CloseLibrary(entry.second);
    m_extendModules.clear();
}

// The function-local static is built on the first call, and C++11 guarantees a single construction
// even when threads race here. It is destroyed at normal program exit, which is when the cached
// libraries are closed.
QTXModuleLoader& QTXModuleLoader::GetInstance() {
    static QTXModuleLoader instance;
    return instance;
}

// Double-checked locking: once the table is bound, a call costs one atomic load, while threads
// that arrive together at the start queue on the loader's own lock and one of them does the
// filling.
void QTXModuleLoader::BindModuleFunctions() {
    // Acquire pairs with the release store below, so a thread that reads true here also sees the
    // filled m_table. With a relaxed load it could see the flag before the pointers.
    if (m_bound.load(std::memory_order_acquire)) return;
    SyncLock lock(*this);
    // Second test, for a thread that waited while another one filled the table. Relaxed is enough
    // because taking the lock already orders this load after that thread's writes.
    if (m_bound.load(std::memory_order_relaxed)) return;
    FillBuiltInModuleFunctions(m_table);
    // Must stay after the fill: if the flag were set earlier, another thread could pass the
    // unlocked test and find positions that are still null.
    m_bound.store(true, std::memory_order_release);
}

// Runs a locator from the external library that the localisation entry names. An empty file name,
// or a lookup that yields no function, leaves out as it was, and the caller is not told.
void QTXModuleLoader::CallExtendModule(QtxImgROI* region, CodeAreaRefList* out, const LocalizationModeEntry& entry) {
    if (entry.LibraryFileName.empty()) return;
    // The library name comes from a user template: the shared lookup accepts bare names only.
    PluginLocateCodeAreasFn fn = reinterpret_cast<PluginLocateCodeAreasFn>(
        GetCachedLibraryFunction(m_extendModules, entry.LibraryFileName, "QTX_LocatedCodeAreaByExtendModule"));
    // The plug-in gets the address of the caller's entry, not a copy. The cast above checks
    // nothing, so the exported function must have exactly the PluginLocateCodeAreasFn signature.
    if (fn) fn(region, out, &entry);
}

// ---------------------------------------------------------------------------------------------
// Forwarding methods. A by-value reference parameter of an entry is initialised from the
// caller's reference, so the object is retained for the entry's run and released after it.

void QTXModuleLoader::OutputIntermediateResult(tagIntermediateResult* result,
                                               const IntermediateResultSavingModeEntry* savingMode, void* keptResults,
                                               int flags, int number) {
    // Guarded like every other position: the reader may save results before any bind.
    if (auto fn = Entry(&QTXModuleFunctionTable::outputIntermediateResult))
        fn(result, savingMode, keptResults, flags, number);
}

void QTXModuleLoader::LocateDataBarZones(CodeAreaRefList* out, QtxImgROI* region) {
    if (auto fn = Entry(&QTXModuleFunctionTable::locateDataBarZones)) fn(out, region);
}

// Without an entry neither out nor *found is written, so the caller has to set *found to false
// beforehand or it would read an old value.
void QTXModuleLoader::DecodeOnedMultiFormat(std::vector<OnedFormatScore>* out, QtxImgROI* region, QTX_CodeArea* area,
                                            CImageParameters* params, const VLRef<VLMatrix>& image,
                                            const BarcodeFormatContainer& formats, bool* found) {
    if (auto fn = Entry(&QTXModuleFunctionTable::decodeOnedMultiFormat))
        fn(out, region, area, params, image, formats, found);
}

// v0 to v3 are four plain ints in a row, so swapping two of them here would still compile. Their
// order must match DecodeDataBarFn.
void QTXModuleLoader::DecodeDataBar(ResultRef* out, QtxImgROI* region, CImageParameters* params, QTX_CodeArea* area,
                                    VLMatrix* image, bool flag, void* onedInfo, int v0, int v1, int v2, int v3,
                                    unsigned int* taskValue, const int32_t* formatMasks) {
    if (auto fn = Entry(&QTXModuleFunctionTable::decodeDataBar))
        fn(out, region, params, area, image, flag, onedInfo, v0, v1, v2, v3, taskValue, formatMasks);
}

void QTXModuleLoader::DecodeOnedScanLines(std::vector<int>* outA, std::vector<int>* outB, int* outCount,
                                          VLMatrix* image, QtxImgROI* region, CImageParameters* params) {
    if (auto fn = Entry(&QTXModuleFunctionTable::decodeOnedScanLines)) fn(outA, outB, outCount, image, region, params);
}

// outValue arrives at the entry as its formatOverride argument, and out as its runCounts.
void QTXModuleLoader::DecodePostalScanLines(std::vector<int>* out, int lineCount, VLMatrix* image, QtxImgROI* region,
                                            CImageParameters* params, QTX_CodeArea* area, int* outValue) {
    if (auto fn = Entry(&QTXModuleFunctionTable::decodePostalScanLines))
        fn(out, lineCount, image, region, params, area, outValue);
}

void QTXModuleLoader::CreateCylinderDeformationParser(ModuleObjectRef* out, VLMatrix* image, void* recordA,
                                                      void* recordB, int* value, int a, int b) {
    if (auto fn = Entry(&QTXModuleFunctionTable::createCylinderDeformationParser))
        fn(out, image, recordA, recordB, value, a, b);
}

// False has two causes the caller cannot tell apart: the position is null, or the parser ran and
// returned false.
bool QTXModuleLoader::RunCylinderDeformationParser(const ModuleObjectRef& parser) {
    auto fn = Entry(&QTXModuleFunctionTable::runCylinderDeformationParser);
    return fn ? fn(parser) : false;
}

void QTXModuleLoader::GetCylinderDeformationResult(const ModuleObjectRef& parser, ModuleObjectRef* out) {
    if (auto fn = Entry(&QTXModuleFunctionTable::getCylinderDeformationResult)) fn(parser, out);
}

// The four matrices share one type, so the compiler does not notice a swap. The region pair goes
// grey then binary, but the area pair goes binary then grey.
void QTXModuleLoader::CreateMaxiCodeSampler(ModuleObjectRef* out, const VLRef<VLMatrix>& regionGrey,
                                            const VLRef<VLMatrix>& regionBinary, const VLRef<VLMatrix>& binImage,
                                            const VLRef<VLMatrix>& grayImage, CImageParameters* params,
                                            VLContourImg* region, void* context) {
    if (auto fn = Entry(&QTXModuleFunctionTable::createMaxiCodeSampler))
        fn(out, regionGrey, regionBinary, binImage, grayImage, params, region, context);
}

// The fallback must be -1, which the entry itself uses for stopped or no bull's eye. With 0 or 1 a
// caller would take the untouched out and moduleGrey for a sampled symbol.
int QTXModuleLoader::SampleMaxiCodeModules(const ModuleObjectRef& sampler, VLRef<QTXSamplerResult>* out,
                                           VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area, void* stopRecord,
                                           bool resample, bool recursion) {
    auto fn = Entry(&QTXModuleFunctionTable::sampleMaxiCodeModules);
    return fn ? fn(sampler, out, moduleGrey, area, stopRecord, resample, recursion) : -1;
}

void QTXModuleLoader::LocateMaxiCodeZones(CodeAreaRefList* out, QtxImgROI* region, void* blockList) {
    if (auto fn = Entry(&QTXModuleFunctionTable::locateMaxiCodeZones)) fn(out, region, blockList);
}

ModuleObjectRef QTXModuleLoader::CreateAztecSampler(const ModuleObjectRef& a, const ModuleObjectRef& b, void* value) {
    auto fn = Entry(&QTXModuleFunctionTable::createAztecSampler);
    return fn ? fn(a, b, value) : ModuleObjectRef();
}

// Middle step of the Aztec path: a sampler from CreateAztecSampler goes in, and the detection that
// comes out feeds SampleAztecGrid and GetAztecSamplerStats. It starts empty and stays so when
// there is no entry or the entry finds nothing, so test it before the next step.
ModuleObjectRef QTXModuleLoader::DetectAztecSymbol(const ModuleObjectRef& sampler, void* task,
                                                   CImageParameters* params) {
    ModuleObjectRef detection;
    if (auto fn = Entry(&QTXModuleFunctionTable::detectAztecSymbol)) fn(sampler, &detection, task, params);
    return detection;
}

// The entry takes detection by const reference, unlike the sampler, so the caller's own reference
// must keep the detection alive during the call. The resulting grid goes to DecodeAztecSample.
ModuleObjectRef QTXModuleLoader::SampleAztecGrid(const ModuleObjectRef& sampler, const ModuleObjectRef& detection) {
    ModuleObjectRef grid;
    if (auto fn = Entry(&QTXModuleFunctionTable::sampleAztecGrid)) fn(sampler, &grid, detection);
    return grid;
}

bool QTXModuleLoader::DecodeAztecSample(const ModuleObjectRef& sampler, const ModuleObjectRef& grid,
                                        VLRef<VLMatrix>* moduleGrayMatrix) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeAztecSample);
    return fn ? fn(sampler, grid, moduleGrayMatrix) : false;
}

// The four outputs are left unwritten when the position is null, and nothing reports it;
// initialise them before the call.
void QTXModuleLoader::GetAztecSamplerStats(const ModuleObjectRef& detection, unsigned char* outByte, int* outA,
                                           int* outB, float* outC) {
    if (auto fn = Entry(&QTXModuleFunctionTable::getAztecSamplerStats)) fn(detection, outByte, outA, outB, outC);
}

void QTXModuleLoader::SampleMicroQRModules(std::vector<ModuleObjectRef>* out, const VLRef<VLMatrix>& binImage,
                                           const VLRef<VLMatrix>& grayImage, VLRef<VLMatrix>* moduleGrayMatrix,
                                           const QTX_CodeArea* area, void* formatMasks) {
    if (auto fn = Entry(&QTXModuleFunctionTable::sampleMicroQRModules))
        fn(out, binImage, grayImage, moduleGrayMatrix, area, formatMasks);
}

void QTXModuleLoader::DecodeMicroPDF417Grid(std::vector<ModuleObjectRef>* out, ModuleObjectRef* detectorResult,
                                            const VLRef<VLMatrix>& image, void* recordA, void* recordB,
                                            QtxImgROI* region, void* record, bool flagA, ModuleObjectRef* ref,
                                            bool flagB) {
    if (auto fn = Entry(&QTXModuleFunctionTable::decodeMicroPDF417Grid))
        fn(out, detectorResult, image, recordA, recordB, region, record, flagA, ref, flagB);
}

// The fallback here is 0, while the other int forwarders use -1, so a shared check for negative
// values would miss it.
int QTXModuleLoader::LookupMicroPDF417Layout(int a, int b, bool flag) {
    auto fn = Entry(&QTXModuleFunctionTable::lookupMicroPDF417Layout);
    return fn ? fn(a, b, flag) : 0;
}

void QTXModuleLoader::ExtractAndMergeLines(VLContourImg* image, int minHalfLength) {
    if (auto fn = Entry(&QTXModuleFunctionTable::extractAndMergeLines)) fn(image, minHalfLength);
}

void QTXModuleLoader::AssembleCodeAreasFromLines(QtxImgROI* region, CodeAreaRefList* out, int formats, bool flag) {
    if (auto fn = Entry(&QTXModuleFunctionTable::assembleCodeAreasFromLines)) fn(region, out, formats, flag);
}

// The locator placed in out is what the other direct-scan methods take as their first argument.
// With a null position out is not assigned, so a reference that was empty stays empty.
void QTXModuleLoader::CreateDirectScanLocator(ModuleObjectRef* out, QtxImgROI* region, CImageParameters* params) {
    if (auto fn = Entry(&QTXModuleFunctionTable::createDirectScanLocator)) fn(out, region, params);
}

void QTXModuleLoader::SetDirectScanOutput(const ModuleObjectRef& locator, RectangleList* out) {
    if (auto fn = Entry(&QTXModuleFunctionTable::setDirectScanOutput)) fn(locator, out);
}

// The signature does not say what the pointer refers to, so the caller must cast it to the type
// the entry really returns. Null can also mean that no entry was called.
void* QTXModuleLoader::GetDirectScanCandidates(const ModuleObjectRef& locator) {
    auto fn = Entry(&QTXModuleFunctionTable::getDirectScanCandidates);
    return fn ? fn(locator) : nullptr;
}

void QTXModuleLoader::ClearDirectScanResults(const ModuleObjectRef& locator) {
    if (auto fn = Entry(&QTXModuleFunctionTable::clearDirectScanResults)) fn(locator);
}

int QTXModuleLoader::ScanRowDirectly(const ModuleObjectRef& locator, int row, int firstColumn, int lastColumn,
                                     bool flag) {
    auto fn = Entry(&QTXModuleFunctionTable::scanRowDirectly);
    return fn ? fn(locator, row, firstColumn, lastColumn, flag) : -1;
}

void* QTXModuleLoader::GetDirectScanState(const ModuleObjectRef& locator) {
    auto fn = Entry(&QTXModuleFunctionTable::getDirectScanState);
    return fn ? fn(locator) : nullptr;
}

unsigned char* QTXModuleLoader::GetDirectScanEdgeFlags(const ModuleObjectRef& locator) {
    auto fn = Entry(&QTXModuleFunctionTable::getDirectScanEdgeFlags);
    return fn ? fn(locator) : nullptr;
}

// An empty matrix reference means there is no image. In the unbound case *scaleFactor is not
// written and the area keeps its reference point, so check the result before using either.
VLRef<VLMatrix> QTXModuleLoader::StandardizeOnedArea(VLMatrix* image, const std::vector<VL_ContourLine>* segments,
                                                     QTX_CodeArea* area, int scale, double* scaleFactor) {
    auto fn = Entry(&QTXModuleFunctionTable::standardizeOnedArea);
    return fn ? fn(image, segments, area, scale, scaleFactor) : VLRef<VLMatrix>();
}

VLRef<VLMatrix> QTXModuleLoader::StandardizeOnedAreaByPoints(VLMatrix* image, QTX_CodeArea* area, int scale,
                                                             double* scaleFactor) {
    auto fn = Entry(&QTXModuleFunctionTable::standardizeOnedAreaByPoints);
    return fn ? fn(image, area, scale, scaleFactor) : VLRef<VLMatrix>();
}

void QTXModuleLoader::CreateOnedDeblur(ModuleObjectRef* out, void* a, void* b) {
    if (auto fn = Entry(&QTXModuleFunctionTable::createOnedDeblur)) fn(out, a, b);
}

void QTXModuleLoader::SetOnedDeblurParameters(const ModuleObjectRef& deblur, float a, float b, float c, float d) {
    if (auto fn = Entry(&QTXModuleFunctionTable::setOnedDeblurParameters)) fn(deblur, a, b, c, d);
}

// Both a and b are by-value parameters of the entry, so two objects are retained for the run. The
// result is -1 if nothing was called.
int QTXModuleLoader::DecodeWithOnedDeblur(const ModuleObjectRef& a, const ModuleObjectRef& b, void* v0, void* v1,
                                          void* v2, void* v3, void* v4, void* v5, bool flag, int value) {
    auto fn = Entry(&QTXModuleFunctionTable::decodeWithOnedDeblur);
    return fn ? fn(a, b, v0, v1, v2, v3, v4, v5, flag, value) : -1;
}

void QTXModuleLoader::CreatePDF417Deblur(ModuleObjectRef* out, void* c0, void* c1, void* c2) {
    if (auto fn = Entry(&QTXModuleFunctionTable::createPDF417Deblur)) fn(out, c0, c1, c2);
}

void QTXModuleLoader::SetPDF417DeblurReference(const ModuleObjectRef& deblur, void* value) {
    if (auto fn = Entry(&QTXModuleFunctionTable::setPDF417DeblurReference)) fn(deblur, value);
}

// *score is written by the entry alone; a caller comparing candidates must give it a starting
// value, or an unbound position leaves it reading an indeterminate one.
void QTXModuleLoader::ProcessPDF417DeblurCandidates(const ModuleObjectRef& deblur, void* candidates, float* score) {
    if (auto fn = Entry(&QTXModuleFunctionTable::processPDF417DeblurCandidates)) fn(deblur, candidates, score);
}

void QTXModuleLoader::GetPDF417DeblurResult(const ModuleObjectRef& deblur, int* a, int* b, int* c, int* d) {
    if (auto fn = Entry(&QTXModuleFunctionTable::getPDF417DeblurResult)) fn(deblur, a, b, c, d);
}

void QTXModuleLoader::SetPDF417DeblurCandidateList(const ModuleObjectRef& deblur, void* list) {
    if (auto fn = Entry(&QTXModuleFunctionTable::setPDF417DeblurCandidateList)) fn(deblur, list);
}

// The out list comes fourth here, whereas the DataBar and MaxiCode locators take it first.
void QTXModuleLoader::LocateStatisticMarks(void* markStatistics, QtxImgROI* region, const ModuleObjectRef& ref,
                                           CodeAreaRefList* out, int mode) {
    if (auto fn = Entry(&QTXModuleFunctionTable::locateStatisticMarks)) fn(markStatistics, region, ref, out, mode);
}

// Both vectors are passed by address, so the entry works on the caller's own lists. An unbound
// position leaves them unchanged, and the void return does not reveal it.
void QTXModuleLoader::DecodeDPMCodeAreas(std::vector<DPMCodeAreaUnit>* units, ResultRefList* results) {
    if (auto fn = Entry(&QTXModuleFunctionTable::decodeDPMCodeAreas)) fn(units, results);
}

}  // namespace qtx
}  // namespace velorin
