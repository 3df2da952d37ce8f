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
    // Names come from user templates: a bare name opens only beside the engine library, never
    // through the executable's directory or the loader's search path, where a template could
    // reach a library nobody installed for the engine; an absolute path (without "..") names
    // the file itself.
    const bool absolute = !moduleName.empty() && moduleName[0] == '/' &&
                          moduleName.find('\0') == std::string::npos && moduleName.find("..") == std::string::npos;
    if (!absolute && !IsBareLibraryName(moduleName)) {
        if (IsLogEnabled(1, VLLogger::kModeLogLines))
            VLLogger::GetInstance().Log(1, "Rejected library name %s", moduleName.c_str());
        return -1;
    }
    if (absolute) outHandle = OpenLibrary(moduleName.c_str());
    else LoadModuleLibraryBesideEngine(moduleName, outHandle);
    if (outHandle) return 0;
    if (IsLogEnabled(1, VLLogger::kModeLogLines))
        VLLogger::GetInstance().Log(1, "Failed to load library %s",
                                    absolute ? moduleName.c_str() : ("lib" + moduleName + ".so").c_str());
    return -1;
}

int VLModuleLoaderBase::LoadModuleLibraryBesideEngine(const std::string& moduleName, void*& outHandle) {
    outHandle = nullptr;
    if (!IsBareLibraryName(moduleName)) return -1;
    if (m_ownLibraryDirectory.empty()) GetThisLibraryDirectory(m_ownLibraryDirectory);
    if (m_ownLibraryDirectory.empty()) return -1;
    outHandle = OpenLibrary((m_ownLibraryDirectory + "lib" + moduleName + ".so").c_str());
    return outHandle ? 0 : -1;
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

}  // namespace velorin
