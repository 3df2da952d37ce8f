// Thin layer over the operating system: mutex, dynamic libraries, paths, thread id, sleep.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

namespace velorin {

// Non-recursive mutex. A lock that fails aborts: running unlocked would corrupt shared state.
class SyncObject {
public:
    SyncObject();
    ~SyncObject();
    SyncObject(const SyncObject&) = delete;
    SyncObject& operator=(const SyncObject&) = delete;

    void Lock();
    void Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Scoped lock over a SyncObject.
class SyncLock {
public:
    explicit SyncLock(SyncObject& s) : m_sync(s) { m_sync.Lock(); }
    ~SyncLock() { m_sync.Unlock(); }
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

private:
    SyncObject& m_sync;
};

void* OpenLibrary(const char* path);
void CloseLibrary(void* handle);
void* GetLibrarySymbol(void* handle, const char* symbolName);

bool GetSystemConfigPath(const std::string& fileName, std::string& outPath);
bool GetExecutableDirectory(std::string& outPath);
bool GetThisLibraryDirectory(std::string& outPath);
std::string GetFileStem(const std::string& path);

int32_t GetCurrentThreadId();
void SleepMilliseconds(int ms);

}  // namespace velorin
