// Template calls of a reader that sit beside loading: merging more templates into the
// reader and writing its current settings back out as one JSON template. The caller
// holds the reader's settings mutex.
#pragma once

#include <string>
#include <vector>

#include "core/VLObject.h"
#include "params/ImageParameters.h"
#include "params/TemplateSet.h"

namespace velorin {
namespace qtx {

// The pieces of a reader that the template and settings calls work on.
struct ReaderTemplates {
    CParameterTemplateSet& Set;
    VLRef<CImageParameters>& Current;
    std::vector<VLRef<CImageParameters>>& Named;
};

// After a successful load or merge: the current template becomes a clone of the set's
// merged settings (keeping only its last region definition, unnamed) and the named
// templates clones of the set's templates.
void RebuildTemplatesFromSet(ReaderTemplates& t);

// Merges a JSON document into the set on top of the current template. A null or empty
// text changes nothing and returns 0. The reader's error text goes to the buffer.
int AppendTemplateString(ReaderTemplates& t, const char* text, int conflictMode, char* errorBuffer, int length);
// As above from a file: -10005 and "The file is not found." when it cannot be read.
int AppendTemplateFile(ReaderTemplates& t, const char* path, int conflictMode, char* errorBuffer, int length);

// The current settings as one template named settingsName ("Settings" when empty).
int OutputSettingsText(ReaderTemplates& t, const char* settingsName, std::string& text);
// Copies the text cut to length - 1 bytes; nothing for a null buffer or length <= 0.
int OutputSettingsToBuffer(ReaderTemplates& t, char* buffer, int length, const char* settingsName);
// A new array the caller frees with ReleaseSettingsString; -10002 for a null out pointer.
int OutputSettingsToNewString(ReaderTemplates& t, char** text, const char* settingsName);
void ReleaseSettingsString(char** text);
// -10002 for a null path; -10000 when the file cannot be written.
int OutputSettingsToFile(ReaderTemplates& t, const char* path, const char* settingsName);

}  // namespace qtx
}  // namespace velorin
