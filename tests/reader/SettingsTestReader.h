// Helpers of the settings tests, which drive the public reader: template loading and
// output, the runtime-settings record and single mode arguments.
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

using SettingsReader = velorin::qtx::CBarcodeReader;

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
