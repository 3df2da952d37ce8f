#include "core/ModuleLoader.h"

#include "core/VLLogger.h"

namespace velorin {

// ---------------------------------------------------------------------------------------------
// VLModuleLoaderBase

VLModuleLoaderBase::VLModuleLoaderBase() {}

VLModuleLoaderBase::~VLModuleLoaderBase() {
    for (auto& entry : m_libraries) CloseLibrary(entry.second);
    m_libraries.clear();
}

bool VLModuleLoaderBase::IsBareLibraryName(const std::string& moduleName) {
    return !moduleName.empty() && moduleName.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           moduleName.find("..") == std::string::npos;
}

int VLModuleLoaderBase::LoadModuleLibrary(const std::string& moduleName, void*& outHandle) {
    outHandle = nullptr;
    if (!IsBareLibraryName(moduleName)) {
        if (IsLogEnabled(1, VLLogger::kModeLogLines))
            VLLogger::GetInstance().Log(1, "Rejected library name %s", moduleName.c_str());
        return -1;
    }
    const std::string fileName = "lib" + moduleName + ".so";

    if (m_ownLibraryDirectory.empty()) GetThisLibraryDirectory(m_ownLibraryDirectory);
    if (!m_ownLibraryDirectory.empty()) {
        outHandle = OpenLibrary((m_ownLibraryDirectory + fileName).c_str());
        if (outHandle) return 0;
    }

    if (m_executableDirectory.empty()) {
        std::string dir;
        if (GetExecutableDirectory(dir)) m_executableDirectory = dir;
    }
    if (!m_executableDirectory.empty()) {
        outHandle = OpenLibrary((m_executableDirectory + fileName).c_str());
        if (outHandle) return 0;
    }

    outHandle = OpenLibrary(fileName.c_str());
    if (outHandle) return 0;
    if (IsLogEnabled(1, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(1, "Failed to load library %s", fileName.c_str());
    return -1;
}

void* VLModuleLoaderBase::GetModuleFunction(void*& handle, const std::string& moduleName,
                                            const char* symbolName) {
    if (!handle) {
        SyncLock lock(*this);
        if (!handle) LoadModuleLibrary(moduleName, handle);
    }
    if (!handle) return nullptr;
    return GetLibrarySymbol(handle, symbolName);
}

void* VLModuleLoaderBase::GetCachedLibraryFunction(LibraryMap& libraries, const std::string& moduleName,
                                                   const char* symbolName) {
    void* handle = nullptr;
    {
        SyncLock lock(*this);
        auto it = libraries.find(moduleName);
        if (it != libraries.end()) {
            handle = it->second;
        } else if (LoadModuleLibrary(moduleName, handle) == 0) {
            // Cached as soon as it opened, even when the export turns out to be missing.
            libraries.emplace(moduleName, handle);
        }
    }
    return handle ? GetLibrarySymbol(handle, symbolName) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// QTXImgIOModuleLoader

QTXImgIOModuleLoader::QTXImgIOModuleLoader() : m_bound(false), m_table{nullptr, nullptr, nullptr, nullptr} {}

QTXImgIOModuleLoader::~QTXImgIOModuleLoader() {}

QTXImgIOModuleLoader& QTXImgIOModuleLoader::GetInstance() {
    static QTXImgIOModuleLoader instance;
    return instance;
}

void QTXImgIOModuleLoader::BindFunctions() {
    if (m_bound.load(std::memory_order_acquire)) return;
    SyncLock lock(*this);
    if (m_bound.load(std::memory_order_relaxed)) return;
    m_table.decodeFilePages = &DecodeImageFilePages;
    m_table.decodeMemoryPages = &DecodeImageMemoryPages;
    m_table.saveImage = &SaveImageToFile;
    m_table.loadFileAsDIB = &LoadImageFileAsDIB;
    m_bound.store(true, std::memory_order_release);
}

bool QTXImgIOModuleLoader::IsBound() const { return m_bound.load(std::memory_order_acquire); }

// The table is written once before the bound flag is published, so a bound check makes it safe to read.
int QTXImgIOModuleLoader::DecodeFilePages(const char* path, void* user, ImagePageCountCallback countCallback,
                                          ImagePageCallback pageCallback, ImagePagesDoneCallback doneCallback,
                                          int* outPageCount, ImagePageFilterCallback filterCallback,
                                          int userValue) const {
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

bool VLImgProModuleLoader::BinarizeImage(const qtx::BinarizationModeEntry& entry, const VLRef<VLMatrix>& src,
                                         VLRef<VLMatrix>& dst) {
    if (entry.LibraryFileName.empty()) return true;
    PluginBinarizeFn fn =
        reinterpret_cast<PluginBinarizeFn>(GetPluginFunction(entry.LibraryFileName, "QTX_BinarizeImg"));
    return fn ? fn(&entry, &src, &dst) : true;
}

bool VLImgProModuleLoader::PreprocessGrayImage(const qtx::ImagePreprocessingModeEntry& entry,
                                               const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst) {
    if (entry.LibraryFileName.empty()) return true;
    PluginPreprocessFn fn =
        reinterpret_cast<PluginPreprocessFn>(GetPluginFunction(entry.LibraryFileName, "QTX_PreProcessGrayImg"));
    return fn ? fn(&entry, &src, &dst) : true;
}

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

void* RegionDetectModuleLoader::GetPluginFunction(const std::string& libraryName, const char* exportName) {
    return GetCachedLibraryFunction(m_libraries, libraryName, exportName);
}

}  // namespace velorin
