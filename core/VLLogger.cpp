/*
 * Parses INI files and writes the process log and the paths of debug files. Level and mode are
 * atomics, so a disabled call returns without locking; the paths and the configured flag are
 * shared under one mutex. A log line is formatted on the caller's stack first and appended to the
 * file under that mutex. Debug paths combine the log directory with a per-thread stack of names,
 * which EnterLogDir and ExitLogDir must push and pop in pairs. The mutex is not recursive, so code
 * that holds it must not log.
 */
#include "core/VLLogger.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <sstream>

namespace velorin {

namespace {

const char kLogFileName[] = "Korvath.log";
const char kConfigSection[] = "BARCODECONFIG";

// C-locale white space: space, \t, \n, \v, \f, \r.
bool IsIniSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsIniSpace(s[begin])) ++begin;
    while (end > begin && IsIniSpace(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Per-thread stack of debug sub-directories.
std::deque<std::string>& DebugDirStack() {
    // Each thread starts with an empty stack; a worker does not inherit the directories its
    // creator entered.
    static thread_local std::deque<std::string> stack;
    return stack;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// INI_IO

bool INI_IO::Load(const std::string& path) {
    m_path = path;
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return false;

    // Keys ahead of the first header are stored under an empty section name.
    std::string section;
    char buffer[1024];
    while (fgets(buffer, sizeof(buffer), file)) {
        size_t len = strlen(buffer);
        // A full buffer without a newline means fgets stopped mid-line. Unless the rest is
        // consumed, the next pass would parse it as a line of its own.
        if (len == sizeof(buffer) - 1 && buffer[len - 1] != '\n') {
            // Over-long line: keep its first 1023 characters, drop the rest.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
        }
        std::string line = Trim(std::string(buffer, len));
        if (line.empty() || line[0] == ';') continue;

        if (line[0] == '[') {
            size_t close = line.find(']', 1);
            // A header without ']' is accepted: "[ A ]" and "[A" both select section "A".
            section = Trim(close == std::string::npos ? line.substr(1) : line.substr(1, close - 1));
            m_sections[section];
            continue;
        }

        // Splits at the first '=', so "Path = a=b" stores "a=b" under "Path". A line without '='
        // becomes a key with an empty value, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        m_sections[section][key] = value;
    }
    fclose(file);
    return true;
}

// Returns a pointer into the map, null when the section or key is missing. A later Load may change
// the string behind it, so the getters copy or parse it at once.
const std::string* INI_IO::Find(const std::string& section, const std::string& key) const {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

std::string INI_IO::GetString(const std::string& section, const std::string& key,
                              const std::string& defaultValue) const {
    const std::string* v = Find(section, key);
    return v ? *v : defaultValue;
}

int INI_IO::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
    const std::string* v = Find(section, key);
    if (!v) return defaultValue;
    std::istringstream in(*v);
    int result = 0;
    // Parsing stops at the first character that does not fit: "12abc" gives 12, "abc" gives 0.
    if (!(in >> result)) return 0;  // includes overflow, which the stream clamps
    return result;
}

bool INI_IO::GetBool(const std::string& section, const std::string& key, bool defaultValue) const {
    const std::string* v = Find(section, key);
    if (!v) return defaultValue;
    // Only lower-case "true" is matched as a word; other values count as numbers, so "2" is true
    // while "yes" and "TRUE" read as 0 and are false.
    if (*v == "true") return true;
    return GetInt(section, key, 0) != 0;
}

double INI_IO::GetDouble(const std::string& section, const std::string& key, double defaultValue) const {
    const std::string* v = Find(section, key);
    if (!v) return defaultValue;
    std::istringstream in(*v);
    double result = 0.0;
    if (!(in >> result)) return 0.0;
    return result;
}

INI_IO::KeyValueList INI_IO::GetSection(const std::string& section) const {
    KeyValueList list;
    auto s = m_sections.find(section);
    if (s != m_sections.end()) list.assign(s->second.begin(), s->second.end());
    return list;
}

// ---------------------------------------------------------------------------------------------
// VLLogger

VLLogger::VLLogger() : m_logFilePath(kLogFileName), m_level(0), m_mode(0), m_configured(false) {}

VLLogger::~VLLogger() {}

VLLogger& VLLogger::GetInstance() {
    static VLLogger instance;
    return instance;
}

void VLLogger::Log(int level, const char* format, ...) {
    // Tested before the arguments are touched, so a disabled call costs two atomic loads at most.
    // LogV repeats the test because it can be called directly.
    if (!IsEnabled(level, kModeLogLines)) return;
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

void VLLogger::LogV(int level, const char* format, va_list args) {
    if (!IsEnabled(level, kModeLogLines) || !format) return;
    char line[4096];
    int prefix = snprintf(line, sizeof(line), "[TID:%6d][%s]", static_cast<int>(GetCurrentThreadId()),
                          GetLogTimeStamp().c_str());
    if (prefix < 0) return;
    // snprintf reports the length it wanted, which could exceed the buffer, hence the check before
    // it serves as an offset. With a 33-character prefix, 4062 characters remain for the message
    // and the rest is cut.
    if (static_cast<size_t>(prefix) < sizeof(line) - 1)
        vsnprintf(line + prefix, sizeof(line) - static_cast<size_t>(prefix), format, args);

    SyncLock lock(m_mutex);
    // Opened and closed for each line, so a changed path applies from the next line on.
    FILE* file = fopen(m_logFilePath.c_str(), "a");
    if (!file) return;  // a missing log directory drops the line
    fputs(line, file);
    fputc('\n', file);
    fflush(file);
    fclose(file);
}

void VLLogger::LogFuncStart(int level, const char* functionName) {
    if (!IsEnabled(level, kModeLogLines)) return;
    char text[4096];
    snprintf(text, sizeof(text), "FuncStart %s", functionName ? functionName : "");
    // Passed through "%s" so that a percent sign in the name is not taken as a format.
    Log(level, "%s", text);
}

void VLLogger::LogFuncEnd(int level, const char* functionName, int durationMs) {
    if (!IsEnabled(level, kModeLogLines)) return;
    char text[4096];
    snprintf(text, sizeof(text), "FuncEnd %s, duration %d", functionName ? functionName : "", durationMs);
    Log(level, "%s", text);
}

void VLLogger::EnterLogDir(const std::string& name) {
    // Tests the mode bit alone: the stack is kept at any level, and PrepareDebugFilePath applies
    // the level for each file.
    if ((GetMode() & kModeDebugFiles) == 0) return;
    if (IsEnabled(9, kModeLogLines)) {
        char text[1024];
        snprintf(text, sizeof(text), "enter logDir %s", name.c_str());
        Log(9, "%s", text);
    }
    DebugDirStack().push_back(name);
}

void VLLogger::ExitLogDir() {
    if ((GetMode() & kModeDebugFiles) == 0) return;
    std::deque<std::string>& stack = DebugDirStack();
    if (stack.empty()) return;
    if (IsEnabled(9, kModeLogLines)) {
        char text[1024];
        snprintf(text, sizeof(text), "exist logDir %s", stack.back().c_str());
        Log(9, "%s", text);
    }
    stack.pop_back();
}

bool VLLogger::PrepareDebugFilePath(const char* fileName, int level, std::string& outPath) {
    if (!IsEnabled(level, kModeDebugFiles) || !fileName) return false;
    std::string path = GetLogDirectory();
    // mkdir creates one level at a time, so each prefix is created in order. With directory
    // "/tmp/d/" and stack "a", "b", it creates "/tmp/d/a/", then "/tmp/d/a/b/". The log directory
    // itself must already exist.
    for (const std::string& dir : DebugDirStack()) {
        path += dir;
        path += '/';
        CreateDirectoryIfMissing(path);
    }
    path += fileName;
    outPath.swap(path);
    return true;
}

void VLLogger::SetLogging(int mode, int level, const std::string& directory) {
    // A thread that sees the new mode early still waits here before reading the path, so its line
    // goes to the new file.
    SyncLock lock(m_mutex);
    m_mode.store(mode, std::memory_order_relaxed);
    m_level.store(level, std::memory_order_relaxed);
    m_logDirectory = directory;
    // Joined without a separator, so directory must end in '/'; an empty one means the current
    // directory.
    m_logFilePath = directory + kLogFileName;
    m_configured = true;
}

void VLLogger::LoadConfig(const std::string& iniPath) {
    SyncLock lock(m_mutex);
    // The first configuration wins: settings from SetLogging or an earlier file are not
    // overwritten. A file that fails to open leaves the flag clear, so a later call can try again.
    if (m_configured) return;
    INI_IO ini;
    if (!ini.Load(iniPath)) return;
    m_logDirectory = ini.GetString(kConfigSection, "Path", std::string());
    m_logFilePath = m_logDirectory + kLogFileName;
    m_level.store(ini.GetInt(kConfigSection, "Level", 0), std::memory_order_relaxed);
    m_mode.store(ini.GetInt(kConfigSection, "Mode", 0), std::memory_order_relaxed);
    m_configured = true;
}

// Leaves the configured flag alone, so the first successful LoadConfig can still replace this
// directory.
void VLLogger::SetLogDirectory(const std::string& directory) {
    SyncLock lock(m_mutex);
    m_logDirectory = directory;
    m_logFilePath = directory + kLogFileName;
}

std::string VLLogger::GetLogDirectory() const {
    SyncLock lock(m_mutex);
    // Returns a copy made under the lock, since a reference would be read after the lock is gone.
    return m_logDirectory;
}

std::string VLLogger::GetLogFilePath() const {
    SyncLock lock(m_mutex);
    return m_logFilePath;
}

bool VLLogger::IsConfigured() const {
    SyncLock lock(m_mutex);
    return m_configured;
}

// ---------------------------------------------------------------------------------------------
// Global helpers

void LoadLoggerConfig(const std::string& iniPath) { VLLogger::GetInstance().LoadConfig(iniPath); }

// Goes to standard output whatever the logger's level and mode.
void DebugPrintf(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

std::string FormatLocalTime(const char* format) {
    char buffer[128];
    time_t now = time(nullptr);
    struct tm local;
    if (!format || !localtime_r(&now, &local)) return std::string();
    // strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
    size_t n = strftime(buffer, sizeof(buffer), format, &local);
    return std::string(buffer, n);
}

std::string GetLogTimeStamp() { return FormatLocalTime("%Y/%m/%d %H:%M:%S"); }

void CreateDirectoryIfMissing(const std::string& path) {
    // On Linux a directory can be opened for reading, so this detects an existing one. The mkdir
    // result is ignored; a failure shows when the file is written.
    FILE* existing = fopen(path.c_str(), "r");
    if (existing) {
        fclose(existing);
        return;
    }
    mkdir(path.c_str(), 0755);
}

int32_t GetLogScopeTick() {
    if (!VLLogger::GetInstance().IsEnabled(1, VLLogger::kModeLogLines)) return 0;
    // POSIX fixes clock() at 1,000,000 ticks a second: 2,500,000 ticks give 2500 ms.
    return static_cast<int32_t>(static_cast<double>(clock()) / 1000000.0 * 1000.0);
}

// Keeps the pointer, not a copy, so the name must outlive the scope, as a string literal does.
VLLogScope::VLLogScope(const char* functionName, int level)
    : m_name(functionName), m_level(level), m_start(GetLogScopeTick()) {
    VLLogger::GetInstance().LogFuncStart(m_level, m_name);
}

VLLogScope::~VLLogScope() {
    // Read before the end line is written, so the duration leaves out that write.
    int32_t end = GetLogScopeTick();
    VLLogger::GetInstance().LogFuncEnd(m_level, m_name, end - m_start);
}

}  // namespace velorin
