// Values of a template's "GlobalParameter" section. Only kept: the decoding stages take
// their thread count from the image parameters and the logger has its own settings.
#pragma once

#include <cstdint>
#include <string>

class GlobalParameterRecord {
public:
    GlobalParameterRecord() = default;

    // Store as given; ranges are checked by the template reader after the section is read.
    void SetName(const std::string& v) { Name = v; }
    void SetMaxThreadCount(int32_t v) { MaxThreadCount = v; }
    void SetDebugMode(int32_t v) { DebugMode = v; }
    void SetDebugLevel(int32_t v) { DebugLevel = v; }
    void SetDebugPath(const std::string& v) { DebugPath = v; }

    std::string GetName() const { return Name; }
    int32_t GetMaxThreadCount() const { return MaxThreadCount; }
    int32_t GetDebugMode() const { return DebugMode; }
    int32_t GetDebugLevel() const { return DebugLevel; }
    std::string GetDebugPath() const { return DebugPath; }

    std::string Name;
    int32_t MaxThreadCount = 4;
    int32_t DebugMode = 0;
    int32_t DebugLevel = 0;
    std::string DebugPath;
};
