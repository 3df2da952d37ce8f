// The reader's template-output, runtime-settings and mode-argument calls. Each one reads
// or changes the reader's templates and so holds the settings mutex.
#include "core/Platform.h"
#include "reader/BarcodeReaderImpl.h"
#include "reader/ModeArguments.h"
#include "reader/RuntimeSettings.h"
#include "reader/TemplateCalls.h"

namespace velorin {
namespace qtx {

// Carries out the reader's settings calls by handing its templates to free functions and returning
// their result code. Append, output and reset bundle the template set, the current template and
// the named templates into one ReaderTemplates, while reading, updating and the mode arguments
// work on the current template alone. The lock is the first local of every method, so it is
// released only after the free function has finished. Buffers and their lengths are passed on
// exactly as the caller gave them.
int BarcodeReaderImpl::AppendTplFileToRuntimeSettings(const char* path, int conflictMode, char* errorBuffer,
                                                      int length) {
    SyncLock lock(m_settingsMutex);
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    return AppendTemplateFile(t, path, conflictMode, errorBuffer, length);
}

int BarcodeReaderImpl::AppendTplStringToRuntimeSettings(const char* text, int conflictMode, char* errorBuffer,
                                                        int length) {
    SyncLock lock(m_settingsMutex);
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    return AppendTemplateString(t, text, conflictMode, errorBuffer, length);
}

int BarcodeReaderImpl::OutputSettingsToString(char* buffer, int length, const char* settingsName) {
    SyncLock lock(m_settingsMutex);
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    return OutputSettingsToBuffer(t, buffer, length, settingsName);
}

int BarcodeReaderImpl::OutputSettingsToNewString(char** text, const char* settingsName) {
    SyncLock lock(m_settingsMutex);
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    // The qualification is needed: inside the class the plain name finds this three-parameter-free
    // member first, which hides the namespace function taking the ReaderTemplates, and the call
    // would not compile.
    return velorin::qtx::OutputSettingsToNewString(t, text, settingsName);
}

int BarcodeReaderImpl::OutputSettingsToFile(const char* path, const char* settingsName) {
    SyncLock lock(m_settingsMutex);
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    return velorin::qtx::OutputSettingsToFile(t, path, settingsName);
}

int BarcodeReaderImpl::GetRuntimeSettings(tagPublicRuntimeSettings* settings) {
    SyncLock lock(m_settingsMutex);
    // Dereferenced without a test, so the reader must hold a current template whenever a settings
    // call can arrive. The named templates are not consulted here.
    return ReadRuntimeSettings(*m_currentTemplate, settings);
}

int BarcodeReaderImpl::UpdateRuntimeSettings(const tagPublicRuntimeSettings* settings, char* errorBuffer,
                                             int length) {
    SyncLock lock(m_settingsMutex);
    return UpdateRuntimeSettingsIn(*m_currentTemplate, settings, errorBuffer, length);
}

int BarcodeReaderImpl::ResetRuntimeSettings() {
    SyncLock lock(m_settingsMutex);
    ReaderTemplates t{m_templateSet, m_currentTemplate, m_namedTemplates};
    // The reset reports nothing back, so this call answers 0 every time.
    ResetReaderSettings(t);
    return 0;
}

int BarcodeReaderImpl::SetModeArgument(const char* modesKey, int index, const char* argumentName, const char* value,
                                       char* errorBuffer, int length) {
    SyncLock lock(m_settingsMutex);
    return SetModeArgumentIn(*m_currentTemplate, modesKey, index, argumentName, value, errorBuffer, length);
}

int BarcodeReaderImpl::GetModeArgument(const char* modesKey, int index, const char* argumentName, char* valueBuffer,
                                       int valueLength, char* errorBuffer, int length) {
    SyncLock lock(m_settingsMutex);
    return GetModeArgumentFrom(*m_currentTemplate, modesKey, index, argumentName, valueBuffer, valueLength,
                               errorBuffer, length);
}

}  // namespace qtx
}  // namespace velorin
