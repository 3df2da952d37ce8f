/*
 * Forwards calls for image files through a table of function pointers, and calls for image
 * processing through plug-in exports looked up by name. BindFunctions has to run before the table
 * is of use; until then the forwarding methods return 0 or null. The plug-in loaders need no such
 * step, because each call hands the library name from its mode entry to a cached lookup. Without a
 * name or an export the call does nothing, so the caller carries on with its own data.
 */
#include "imaging/ImageModuleLoaders.h"

#include "core/VLLogger.h"

namespace velorin {

// ---------------------------------------------------------------------------------------------
// QTXImgIOModuleLoader

QTXImgIOModuleLoader::QTXImgIOModuleLoader() : m_bound(false), m_table{nullptr, nullptr, nullptr, nullptr} {}

QTXImgIOModuleLoader::~QTXImgIOModuleLoader() {}

// The local static is built on the first call, and C++11 makes that safe when several threads
// arrive together. The instance starts unbound.
QTXImgIOModuleLoader& QTXImgIOModuleLoader::GetInstance() {
    static QTXImgIOModuleLoader instance;
    return instance;
}

void QTXImgIOModuleLoader::BindFunctions() {
    // Once bound, callers leave here without taking the lock.
    if (m_bound.load(std::memory_order_acquire)) return;
    SyncLock lock(*this);
    // Another thread may have bound the table while this one waited. A relaxed load is enough
    // because the lock already orders it after that thread's writes.
    if (m_bound.load(std::memory_order_relaxed)) return;
    m_table.decodeFilePages = &DecodeImageFilePages;
    m_table.decodeMemoryPages = &DecodeImageMemoryPages;
    m_table.saveImage = &SaveImageToFile;
    m_table.loadFileAsDIB = &LoadImageFileAsDIB;
    // This store must stay last: a thread that sees true through an acquire load also sees all
    // four pointers.
    m_bound.store(true, std::memory_order_release);
}

bool QTXImgIOModuleLoader::IsBound() const { return m_bound.load(std::memory_order_acquire); }

// The table is written once before the bound flag is published, so a bound check makes it safe to read.
int QTXImgIOModuleLoader::DecodeFilePages(const char* path, void* user, ImagePageCountCallback countCallback,
                                          ImagePageCallback pageCallback, ImagePagesDoneCallback doneCallback,
                                          int* outPageCount, ImagePageFilterCallback filterCallback,
                                          int userValue) const {
    // When unbound, no callback runs and outPageCount keeps its old value.
    if (!IsBound() || !m_table.decodeFilePages) return 0;
    return m_table.decodeFilePages(path, user, countCallback, pageCallback, doneCallback, outPageCount,
                                   filterCallback, userValue);
}

int QTXImgIOModuleLoader::DecodeMemoryPages(const unsigned char* data, int size, void* user,
                                            ImagePageCountCallback countCallback, ImagePageCallback pageCallback,
                                            ImagePagesDoneCallback doneCallback, int* outPageCount,
                                            ImagePageFilterCallback filterCallback, int userValue) const {
    if (!IsBound() || !m_table.decodeMemoryPages) return 0;
    return m_table.decodeMemoryPages(data, size, user, countCallback, pageCallback, doneCallback, outPageCount,
                                     filterCallback, userValue);
}

int QTXImgIOModuleLoader::SaveImage(const cv::Mat& matrix, bool bilevel, const char* path) const {
    if (!IsBound() || !m_table.saveImage) return 0;
    return m_table.saveImage(matrix, bilevel, path);
}

unsigned char* QTXImgIOModuleLoader::LoadFileAsDIB(const char* path, int* outSize, int* outError) const {
    // The early null leaves outSize and outError unwritten, so callers should set them beforehand.
    if (!IsBound() || !m_table.loadFileAsDIB) return nullptr;
    return m_table.loadFileAsDIB(path, outSize, outError);
}

// ---------------------------------------------------------------------------------------------
// VLImgProModuleLoader

VLImgProModuleLoader& VLImgProModuleLoader::GetInstance() {
    static VLImgProModuleLoader instance;
    return instance;
}

void* VLImgProModuleLoader::GetPluginFunction(const std::string& libraryName, const char* exportName) {
    return GetCachedLibraryFunction(m_libraries, libraryName, exportName);
}

// A false can only come from the plug-in itself. True does not prove that a plug-in ran, so the
// caller has to look at dst to learn whether there is a result.
bool VLImgProModuleLoader::BinarizeImage(const qtx::BinarizationModeEntry& entry, const VLRef<VLMatrix>& src,
                                         VLRef<VLMatrix>& dst) {
    if (entry.LibraryFileName.empty()) return true;
    // The cast is unchecked: the export must have exactly the PluginBinarizeFn signature.
    PluginBinarizeFn fn =
        reinterpret_cast<PluginBinarizeFn>(GetPluginFunction(entry.LibraryFileName, "QTX_BinarizeImg"));
    return fn ? fn(&entry, &src, &dst) : true;
}

bool VLImgProModuleLoader::PreprocessGrayImage(const qtx::ImagePreprocessingModeEntry& entry,
                                               const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst) {
    if (entry.LibraryFileName.empty()) return true;
    PluginPreprocessFn fn =
        reinterpret_cast<PluginPreprocessFn>(GetPluginFunction(entry.LibraryFileName, "QTX_PreProcessGrayImg"));
    // The plug-in gets the address of the caller's dst reference, so it can put another matrix in
    // it.
    return fn ? fn(&entry, &src, &dst) : true;
}

// Nothing is returned, so only a change in dst shows that a plug-in did the scaling.
void VLImgProModuleLoader::ScaleUpImage(const qtx::ScaleUpModeEntry& entry, const VLRef<VLMatrix>& src,
                                        VLRef<VLMatrix>& dst, int interpolation, double fx, double fy) {
    if (entry.LibraryFileName.empty()) return;
    PluginScaleUpFn fn =
        reinterpret_cast<PluginScaleUpFn>(GetPluginFunction(entry.LibraryFileName, "QTX_ScaleUpImg"));
    if (fn) fn(&entry, &src, &dst, interpolation, fx, fy);
}

// ---------------------------------------------------------------------------------------------
// RegionDetectModuleLoader

RegionDetectModuleLoader& RegionDetectModuleLoader::GetInstance() {
    static RegionDetectModuleLoader instance;
    return instance;
}

// PredetectRegions in the header gets its export here and casts it to a type that depends on the
// caller's group list.
void* RegionDetectModuleLoader::GetPluginFunction(const std::string& libraryName, const char* exportName) {
    return GetCachedLibraryFunction(m_libraries, libraryName, exportName);
}

}  // namespace velorin
