#include "reader/PdfLibrary.h"

#include "core/Platform.h"

namespace velorin {
namespace qtx {

namespace {

// The binding owns its dlopen reference: no other loader can close it under a path.
struct PdfLibraryBinding {
    void* handle = nullptr;
    SyncObject mutex;
    ~PdfLibraryBinding() {
        if (handle) CloseLibrary(handle);
    }
};

PdfLibraryBinding& Binding(PdfPath path) {
    static PdfLibraryBinding raster;
    static PdfLibraryBinding vector;
    return path == PdfPath::kRaster ? raster : vector;
}

}  // namespace

// The library runs with the engine's rights, so it is taken from the engine's own directory only.
void* LoadPdfLibrary(PdfPath path, VLModuleLoaderBase& loader) {
    PdfLibraryBinding& binding = Binding(path);
    SyncLock lock(binding.mutex);
    if (!binding.handle) {
        SyncLock loaderLock(loader);
        void* handle = nullptr;
        if (loader.LoadModuleLibraryBesideEngine("Brisel", handle) == 0) binding.handle = handle;
    }
    return binding.handle;
}

}  // namespace qtx
}  // namespace velorin
