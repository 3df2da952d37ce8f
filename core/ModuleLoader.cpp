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
