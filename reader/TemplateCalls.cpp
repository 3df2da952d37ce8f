/*
 * Merges further JSON templates into a reader and writes its current settings back as one
 * template. A merge goes through the set first, with the current template as its base, and only
 * code 0 makes RebuildTemplatesFromSet renew Current and Named from the set. Writing runs the
 * other way: Current is stored as the set's merged settings, which the set then prints to a string
 * or a file.
 */
#include "reader/TemplateCalls.h"

#include <algorithm>
#include <cstring>

#include "params/ErrorCodes.h"

namespace velorin {
namespace qtx {

void RebuildTemplatesFromSet(ReaderTemplates& t) {
    t.Named.clear();
    const CImageParameters merged = t.Set.GetMergedSettings();
    VLRef<CImageParameters> current(merged.Clone());
    if (!merged.GetRegionDefinitions().empty()) {
        // The flat view holds one region: the last one, as the unnamed definition.
        CRegionDefinition last = merged.GetRegionDefinitions().back();
        last.SetName("");
        // The name array and the definition list are replaced together, so the single empty name
        // matches the single unnamed region.
        current->SetRegionDefinitionNameArray(std::vector<std::string>(1, std::string()));
        current->SetRegionDefinitions(std::vector<CRegionDefinition>(1, last));
    }
    t.Current = current;
    for (const VLRef<CImageParameters>& tpl : t.Set.GetTemplates())
        if (tpl) t.Named.push_back(tpl->Clone());
}

int AppendTemplateString(ReaderTemplates& t, const char* text, int conflictMode, char* errorBuffer, int length) {
    if (text == nullptr || text[0] == '\0') return 0;
    std::string errorText;
    // Changes made through the settings and mode-argument calls are the base of the merge.
    const int code = t.Set.AppendFromString(text, conflictMode, errorText, t.Current.Get());
    FormatErrorText(errorText, "", errorBuffer, length);
    // After a failed merge Current and Named are not rebuilt.
    if (code == 0) RebuildTemplatesFromSet(t);
    return code;
}

int AppendTemplateFile(ReaderTemplates& t, const char* path, int conflictMode, char* errorBuffer, int length) {
    if (path == nullptr) {
        FormatErrorText(LookupErrorMessage(KV_ERR_NULL_POINTER), "", errorBuffer, length);
        return KV_ERR_NULL_POINTER;
    }
    std::string errorText;
    const int code = t.Set.AppendFromFile(path, conflictMode, errorText, t.Current.Get());
    FormatErrorText(errorText, "", errorBuffer, length);
    if (code == 0) RebuildTemplatesFromSet(t);
    return code;
}

int OutputSettingsText(ReaderTemplates& t, const char* settingsName, std::string& text) {
    // Changes made by the settings calls live in Current; without this step the set would print
    // its older merged settings.
    if (t.Current) t.Set.SetMergedSettings(*t.Current);
    return t.Set.OutputToString(text, settingsName);
}

int OutputSettingsToBuffer(ReaderTemplates& t, char* buffer, int length, const char* settingsName) {
    std::string text;
    const int code = OutputSettingsText(t, settingsName, text);
    if (buffer != nullptr && length > 0) {
        // With length 10 a 25-byte text is cut to 9 bytes and buffer[9] takes the terminator.
        const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // An error from the set takes precedence over the errors for a null or short buffer.
    if (code != 0) return code;
    // A cut template is no template: a caller that stored it would load a broken file.
    if (buffer == nullptr) return KV_ERR_NULL_POINTER;
    if (length <= 0 || text.size() > static_cast<size_t>(length - 1)) return KV_ERR_PARAMETER_VALUE_INVALID;
    return 0;
}

int OutputSettingsToNewString(ReaderTemplates& t, char** out, const char* settingsName) {
    if (out == nullptr) return KV_ERR_NULL_POINTER;
    std::string text;
    const int code = OutputSettingsText(t, settingsName, text);
    // The array is made whatever the code, so the caller has one to release after a failure too.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return code;
}

void ReleaseSettingsString(char** text) {
    if (text == nullptr || *text == nullptr) return;
    delete[] *text;
    *text = nullptr;
}

int OutputSettingsToFile(ReaderTemplates& t, const char* path, const char* settingsName) {
    if (path == nullptr) return KV_ERR_NULL_POINTER;
    if (t.Current) t.Set.SetMergedSettings(*t.Current);
    return t.Set.OutputToFile(path, settingsName);
}

}  // namespace qtx
}  // namespace velorin
