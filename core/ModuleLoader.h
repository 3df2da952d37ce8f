// Module loaders: find a shared library by module name, open it once and resolve exports.
// The base of the image I/O table, the user plug-in loaders and the run-time loaded libraries.
#pragma once

#include "core/Platform.h"
#include "core/VLObject.h"

#include <atomic>
#include <map>
#include <string>

namespace velorin {

class VLModuleLoaderBase : public SyncObject {
public:
    typedef std::map<std::string, void*> LibraryMap;

    VLModuleLoaderBase();
    virtual ~VLModuleLoaderBase();
    VLModuleLoaderBase(const VLModuleLoaderBase&) = delete;
    VLModuleLoaderBase& operator=(const VLModuleLoaderBase&) = delete;

    // A bare name opens "lib" + name + ".so" from the engine library's directory; an absolute
    // path opens that file. Nothing else is searched: module names come from user templates.
    // 0 with the handle, or -1 with null. Callers hold the loader mutex (it guards the
    // cached directory).
    int LoadModuleLibrary(const std::string& moduleName, void*& outHandle);
    // Opens "lib" + name + ".so" from the engine library's own directory only (no other
    // directory, no search path). 0 with the handle, or -1 with null. Callers hold the mutex.
    int LoadModuleLibraryBesideEngine(const std::string& moduleName, void*& outHandle);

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
    LibraryMap m_libraries;             // plug-in handles, closed by the destructor
};

}  // namespace velorin
