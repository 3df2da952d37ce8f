/*
 * Wraps pthread, dlfcn and Linux system calls for the rest of the engine. Failures come back as
 * null or false, except that a mutex which cannot be locked ends the process. Directory results
 * end in '/', so a file name can be appended directly.
 */
#include "core/Platform.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velorin {

SyncObject::SyncObject() {
    if (pthread_mutex_init(&m_mutex, nullptr) != 0) printf("pthread_mutex_init failed %d\n", errno);
}

SyncObject::~SyncObject() {
    if (pthread_mutex_destroy(&m_mutex) != 0) printf("pthread_mutex_destroy failed %d\n", errno);
}

void SyncObject::Lock() {
    int rc = pthread_mutex_lock(&m_mutex);
    if (rc != 0) {
        printf("pthread_mutex_lock failed %d\n", rc);
        abort();
    }
}

void SyncObject::Unlock() {
    int rc = pthread_mutex_unlock(&m_mutex);
    if (rc != 0) printf("pthread_mutex_unlock failed %d\n", rc);
}

void* OpenLibrary(const char* path) {
    if (!path) return nullptr;
    // RTLD_NOW resolves every undefined function at load, so a library with a missing dependency
    // fails here and not at its first call.
    return dlopen(path, RTLD_NOW);
}

void CloseLibrary(void* handle) {
    if (handle) dlclose(handle);
}

void* GetLibrarySymbol(void* handle, const char* symbolName) {
    if (!handle || !symbolName) return nullptr;
    return dlsym(handle, symbolName);
}

// Only builds the path; whether the file exists shows when the caller opens it.
bool GetSystemConfigPath(const std::string& fileName, std::string& outPath) {
    outPath = "/etc/" + fileName;
    return true;
}

bool GetExecutableDirectory(std::string& outPath) {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return false;
        // readlink cuts a long path silently and adds no NUL, so a result that fills the buffer
        // may be incomplete: 4096 bytes returned means another try with 8192.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return false;
            outPath += exe.substr(0, slash) + "/";
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

// Its address tells the dynamic loader which file holds the engine.
extern "C" void KorvathLibraryAnchor() {}

bool GetThisLibraryDirectory(std::string& outPath) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&KorvathLibraryAnchor), &info) == 0 || !info.dli_fname) return false;
    std::string file(info.dli_fname);
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return false;
    // Keeps the slash: "/opt/x/libe.so" gives "/opt/x/".
    outPath = file.substr(0, slash + 1);
    return true;
}

std::string GetFileStem(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    // Only the last extension goes: "/a/b.tar.gz" gives "b.tar".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

int32_t GetCurrentThreadId() { return static_cast<int32_t>(syscall(SYS_gettid)); }

void SleepMilliseconds(int ms) {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000u);
}

}  // namespace velorin
