// Module loaders: find a shared library by module name, open it once and resolve exports.
// Used for the image I/O table, user plug-ins named by mode entries and run-time loaded libraries.
#pragma once

#include "core/Platform.h"
#include "core/VLObject.h"
#include "imaging/ImageFile.h"
#include "params/ModeEntries.h"

#include <atomic>
#include <map>
#include <string>

namespace velorin {

class VLMatrix;

class VLModuleLoaderBase : public SyncObject {
public:
    typedef std::map<std::string, void*> LibraryMap;

    VLModuleLoaderBase();
    virtual ~VLModuleLoaderBase();
    VLModuleLoaderBase(const VLModuleLoaderBase&) = delete;
    VLModuleLoaderBase& operator=(const VLModuleLoaderBase&) = delete;

    // Opens "lib" + name + ".so" beside the engine library, then beside the executable, then
    // through the dynamic loader's default search. 0 with the handle, or -1 with null.
    // Only bare names are accepted: module names come from user templates.
    // Callers hold the loader mutex (it guards the cached directories).
    int LoadModuleLibrary(const std::string& moduleName, void*& outHandle);

    // Opens the library into handle when it holds none (under the loader mutex), then
    // resolves the symbol. Null when the library or the symbol is missing.
    void* GetModuleFunction(void*& handle, const std::string& moduleName, const char* symbolName);

    // True for a non-empty name without path separators, "..", or NUL bytes.
    static bool IsBareLibraryName(const std::string& moduleName);

protected:
    // Resolves symbolName in the library cached under moduleName in libraries, opening and caching
    // it on first use. The map is read and changed only under the loader mutex. A library that
    // fails to open is not remembered, so the next call tries again.
    void* GetCachedLibraryFunction(LibraryMap& libraries, const std::string& moduleName,
                                   const char* symbolName);

    std::string m_ownLibraryDirectory;  // engine library's directory, '/'-terminated once known
    std::string m_executableDirectory;  // executable's directory, '/'-terminated once known
    LibraryMap m_libraries;             // plug-in handles, closed by the destructor
};

// Table of the engine's own image-file functions.
class QTXImgIOModuleLoader : public VLModuleLoaderBase {
public:
    QTXImgIOModuleLoader();
    ~QTXImgIOModuleLoader() override;

    static QTXImgIOModuleLoader& GetInstance();

    void BindFunctions();
    bool IsBound() const;

    int DecodeFilePages(const char* path, void* user, ImagePageCountCallback countCallback,
                        ImagePageCallback pageCallback, ImagePagesDoneCallback doneCallback,
                        int* outPageCount, ImagePageFilterCallback filterCallback, int userValue) const;
    int DecodeMemoryPages(const unsigned char* data, int size, void* user,
                          ImagePageCountCallback countCallback, ImagePageCallback pageCallback,
                          ImagePagesDoneCallback doneCallback, int* outPageCount,
                          ImagePageFilterCallback filterCallback, int userValue) const;
    // 1 saved, 0 not (also when unbound).
    int SaveImage(const cv::Mat& matrix, bool bilevel, const char* path) const;
    // Packed bitmap (free with delete[]) or null (also when unbound).
    unsigned char* LoadFileAsDIB(const char* path, int* outSize, int* outError) const;

private:
    struct Table {
        DecodeImageFilePagesFn decodeFilePages;
        DecodeImageMemoryPagesFn decodeMemoryPages;
        SaveImageToFileFn saveImage;
        LoadImageFileAsDIBFn loadFileAsDIB;
    };

    std::atomic<bool> m_bound;
    Table m_table;
};

// Exports of user image-processing and region plug-ins, called with the C convention.
typedef bool (*PluginBinarizeFn)(const qtx::BinarizationModeEntry* entry, const VLRef<VLMatrix>* src,
                                 VLRef<VLMatrix>* dst);
typedef bool (*PluginPreprocessFn)(const qtx::ImagePreprocessingModeEntry* entry, const VLRef<VLMatrix>* src,
                                   VLRef<VLMatrix>* dst);
typedef void (*PluginScaleUpFn)(const qtx::ScaleUpModeEntry* entry, const VLRef<VLMatrix>* src,
                                VLRef<VLMatrix>* dst, int interpolation, double fx, double fy);

// User plug-ins replacing binarization, grey preprocessing and scale-up.
class VLImgProModuleLoader : public VLModuleLoaderBase {
public:
    static VLImgProModuleLoader& GetInstance();

    // Address of the export, or null when the library or the export is missing.
    void* GetPluginFunction(const std::string& libraryName, const char* exportName);

    // An empty LibraryFileName, or a missing library or export, gives true and leaves dst alone.
    bool BinarizeImage(const qtx::BinarizationModeEntry& entry, const VLRef<VLMatrix>& src,
                       VLRef<VLMatrix>& dst);
    bool PreprocessGrayImage(const qtx::ImagePreprocessingModeEntry& entry, const VLRef<VLMatrix>& src,
                             VLRef<VLMatrix>& dst);
    void ScaleUpImage(const qtx::ScaleUpModeEntry& entry, const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst,
                      int interpolation, double fx, double fy);
};

// User plug-ins replacing region predetection.
class RegionDetectModuleLoader : public VLModuleLoaderBase {
public:
    static RegionDetectModuleLoader& GetInstance();

    void* GetPluginFunction(const std::string& libraryName, const char* exportName);

    // The export's byte result reduced to its lowest bit; false for an empty LibraryFileName or a
    // missing library or export. RegionGroups is the caller's list of region groups.
    template <typename RegionGroups>
    bool PredetectRegions(const VLMatrix& image, RegionGroups& groups, int threadCount, int flag,
                          const qtx::RegionPredetectionModeEntry& entry) {
        typedef unsigned char (*PredetectFn)(const VLMatrix*, RegionGroups*, int, int,
                                             const qtx::RegionPredetectionModeEntry*);
        if (entry.LibraryFileName.empty()) return false;
        PredetectFn fn = reinterpret_cast<PredetectFn>(
            GetPluginFunction(entry.LibraryFileName, "QTX_PredetectRegionsOfInterest"));
        if (!fn) return false;
        return (fn(&image, &groups, threadCount, flag, &entry) & 1) != 0;
    }
};

}  // namespace velorin
