// Process-wide logger: timestamped log lines, debug images in a tree of debug directories,
// configured from an INI file or by the reader's logging call.
#pragma once

#include "core/Platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(__GNUC__)
#define VL_PRINTF_FORMAT(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define VL_PRINTF_FORMAT(fmtIndex, argIndex)
#endif

namespace velorin {

// Minimal INI reader: sections of key = value lines, ';' comments. Names are case-sensitive.
class INI_IO {
public:
    typedef std::vector<std::pair<std::string, std::string>> KeyValueList;

    INI_IO() {}
    virtual ~INI_IO() {}

    // Adds the file's sections to what is stored; false only when the file cannot be opened.
    virtual bool Load(const std::string& path);
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) const;
    // A stored value that holds no decimal number (or overflows) reads as 0; the default only for a missing key.
    virtual int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
    virtual bool GetBool(const std::string& section, const std::string& key, bool defaultValue) const;
    virtual double GetDouble(const std::string& section, const std::string& key, double defaultValue) const;
    // Pairs in key order; empty for a missing section.
    virtual KeyValueList GetSection(const std::string& section) const;

private:
    const std::string* Find(const std::string& section, const std::string& key) const;

    std::string m_path;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

class VLLogger {
public:
    // Mode bits.
    static const int kModeDebugFiles = 1;
    static const int kModeLogLines = 2;

    VLLogger();
    ~VLLogger();
    VLLogger(const VLLogger&) = delete;
    VLLogger& operator=(const VLLogger&) = delete;

    // The one logger of the process.
    static VLLogger& GetInstance();

    void Log(int level, const char* format, ...) VL_PRINTF_FORMAT(3, 4);
    void LogV(int level, const char* format, va_list args);
    bool IsEnabled(int level, int mask) const {
        return level <= m_level.load(std::memory_order_relaxed) &&
               (m_mode.load(std::memory_order_relaxed) & mask) != 0;
    }
    void LogFuncStart(int level, const char* functionName);
    void LogFuncEnd(int level, const char* functionName, int durationMs);

    // The debug directory stack belongs to the calling thread, so concurrent decodes keep their own trees.
    void EnterLogDir(const std::string& name);
    void ExitLogDir();

    // Builds <log dir>/<stack...>/<fileName>, creating the stack directories; false when the
    // level or mode does not allow debug files.
    bool PrepareDebugFilePath(const char* fileName, int level, std::string& outPath);

    // Calls writer(object, full path) when debug files of this level are enabled.
    template <typename Object, typename Result>
    void SaveDebugFile(Result (*writer)(const Object*, const char*), const Object* object,
                       const char* fileName, int level) {
        std::string path;
        if (writer && PrepareDebugFilePath(fileName, level, path)) writer(object, path.c_str());
    }

    void SetLogging(int mode, int level, const std::string& directory);
    void LoadConfig(const std::string& iniPath);

    void SetMode(int mode) { m_mode.store(mode, std::memory_order_relaxed); }
    void SetLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    void SetLogDirectory(const std::string& directory);
    std::string GetLogDirectory() const;
    int GetMode() const { return m_mode.load(std::memory_order_relaxed); }
    int GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    std::string GetLogFilePath() const;
    bool IsConfigured() const;

private:
    mutable SyncObject m_mutex;  // guards the file appends, the paths and the configured flag
    std::string m_logDirectory;
    std::string m_logFilePath;
    std::atomic<int32_t> m_level;
    std::atomic<int32_t> m_mode;
    bool m_configured;
};

// Holds Object deduction to the writer argument, so a matrix reference can be passed as the object.
template <typename T>
struct VLNonDeduced {
    typedef T type;
};

void LoadLoggerConfig(const std::string& iniPath);
inline bool IsLogEnabled(int level, int mask) { return VLLogger::GetInstance().IsEnabled(level, mask); }

// Formats the file name (cut to 255 bytes) and saves through the global logger.
template <typename Object, typename Result>
void SaveDebugImage(Result (*writer)(const Object*, const char*),
                    const typename VLNonDeduced<Object>::type* object, int level, const char* format, ...)
    VL_PRINTF_FORMAT(4, 5);

template <typename Object, typename Result>
void SaveDebugImage(Result (*writer)(const Object*, const char*),
                    const typename VLNonDeduced<Object>::type* object, int level, const char* format, ...) {
    VLLogger& logger = VLLogger::GetInstance();
    if (!logger.IsEnabled(level, VLLogger::kModeDebugFiles) || !format) return;
    char name[256];
    va_list args;
    va_start(args, format);
    vsnprintf(name, sizeof(name), format, args);
    va_end(args);
    logger.SaveDebugFile(writer, object, name, level);
}

void DebugPrintf(const char* format, ...) VL_PRINTF_FORMAT(1, 2);
std::string GetLogTimeStamp();
std::string FormatLocalTime(const char* format);
void CreateDirectoryIfMissing(const std::string& path);

// Tick of timed scopes: processor time in milliseconds while scope logging (level 1, lines) is on, else 0.
int32_t GetLogScopeTick();

// Logs "FuncStart" on construction and "FuncEnd" with the duration on destruction.
class VLLogScope {
public:
    explicit VLLogScope(const char* functionName, int level = 1);
    ~VLLogScope();
    VLLogScope(const VLLogScope&) = delete;
    VLLogScope& operator=(const VLLogScope&) = delete;

private:
    const char* m_name;
    int m_level;
    int32_t m_start;
};

}  // namespace velorin
