// The reader surface the settings tests drive: template loading and output, the
// runtime-settings record and single mode arguments.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Korvath.h"
#include "KorvathSettings.h"
#include "params/ErrorCodes.h"
#include "reader/ModeArguments.h"
#include "reader/RuntimeSettings.h"
#include "reader/TemplateCalls.h"

namespace settingstest {

using velorin::VLRef;

// Stands in for the public reader until it carries the settings calls.
class SettingsReader {
public:
    SettingsReader() : m_current(new CImageParameters()) {}

    int InitRuntimeSettingsWithString(const char* text, ConflictMode mode, char* buffer = nullptr, int length = 0) {
        if (text == nullptr || text[0] == '\0') return 0;
        std::string error;
        const int code = m_set.InitFromString(text, mode, error);
        velorin::qtx::FormatErrorText(error, "", buffer, length);
        if (code == 0) velorin::qtx::RebuildTemplatesFromSet(*T());
        return code;
    }
    int AppendTplStringToRuntimeSettings(const char* text, ConflictMode mode, char* buffer = nullptr,
                                         int length = 0) {
        return velorin::qtx::AppendTemplateString(*T(), text, mode, buffer, length);
    }
    int AppendTplFileToRuntimeSettings(const char* path, ConflictMode mode, char* buffer = nullptr, int length = 0) {
        return velorin::qtx::AppendTemplateFile(*T(), path, mode, buffer, length);
    }
    int GetParameterTemplateCount() { return static_cast<int>(m_named.size()); }
    int GetParameterTemplateName(int index, char* buffer, int length) {
        if (index < 0 || index >= GetParameterTemplateCount()) return -10008;
        velorin::qtx::FormatErrorText(m_named[static_cast<size_t>(index)]->Name, "", buffer, length);
        return 0;
    }
    int OutputSettingsToString(char* buffer, int length, const char* name) {
        return velorin::qtx::OutputSettingsToBuffer(*T(), buffer, length, name);
    }
    int OutputSettingsToNewString(char** text, const char* name) {
        return velorin::qtx::OutputSettingsToNewString(*T(), text, name);
    }
    static void ReleaseSettingsString(char** text) { velorin::qtx::ReleaseSettingsString(text); }
    int OutputSettingsToFile(const char* path, const char* name) {
        return velorin::qtx::OutputSettingsToFile(*T(), path, name);
    }
    int GetRuntimeSettings(tagPublicRuntimeSettings* s) { return velorin::qtx::ReadRuntimeSettings(*m_current, s); }
    int UpdateRuntimeSettings(const tagPublicRuntimeSettings* s, char* buffer = nullptr, int length = 0) {
        return velorin::qtx::UpdateRuntimeSettingsIn(*m_current, s, buffer, length);
    }
    int ResetRuntimeSettings() {
        velorin::qtx::ResetReaderSettings(*T());
        return 0;
    }
    int SetModeArgument(const char* key, int index, const char* arg, const char* value, char* buffer = nullptr,
                        int length = 0) {
        return velorin::qtx::SetModeArgumentIn(*m_current, key, index, arg, value, buffer, length);
    }
    int GetModeArgument(const char* key, int index, const char* arg, char* value, int valueLength,
                        char* buffer = nullptr, int length = 0) {
        return velorin::qtx::GetModeArgumentFrom(*m_current, key, index, arg, value, valueLength, buffer, length);
    }

private:
    velorin::qtx::ReaderTemplates* T() { return &m_templates; }
    CParameterTemplateSet m_set;
    VLRef<CImageParameters> m_current;
    std::vector<VLRef<CImageParameters>> m_named;
    velorin::qtx::ReaderTemplates m_templates{m_set, m_current, m_named};
};

// Reads one argument back as text ("<refused>" when the call fails).
inline std::string ReadArgument(SettingsReader& reader, const char* key, int index, const char* arg) {
    char value[600] = {0};
    if (reader.GetModeArgument(key, index, arg, value, sizeof(value)) != 0) return "<refused>";
    return value;
}

inline tagPublicRuntimeSettings CurrentSettings(SettingsReader& reader) {
    tagPublicRuntimeSettings s;
    std::memset(&s, 0, sizeof(s));
    reader.GetRuntimeSettings(&s);
    return s;
}

}  // namespace settingstest
