// The image-file function table and the loaders of user image-processing and region plug-ins.
#pragma once

#include "core/ModuleLoader.h"
#include "imaging/ImageFile.h"
#include "params/ModeEntries.h"

#include <atomic>
#include <string>

namespace velorin {

class VLMatrix;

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
