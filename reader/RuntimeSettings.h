// Translation between a template and the flat runtime-settings record: reading, the
// validating update that keeps every entry whose mode value the record repeats, and the
// reset to a new reader's settings.
#pragma once

#include "KorvathSettings.h"
#include "params/ImageParameters.h"
#include "reader/TemplateCalls.h"

namespace velorin {
namespace qtx {

// Name of the format specification that carries the record's three minimums.
extern const char* const kDefaultFormatSpecificationName;

// Fills every field but the two reserved blocks. 0, or -10002 for a null record.
int ReadRuntimeSettings(const CImageParameters& tpl, tagPublicRuntimeSettings* settings);

// Checks the whole record first and changes tpl only when every check passed.
// 0 ("Successful." in the buffer), -10002 for a null record (no text), or -10038 with
// "<key>-<message>" for the first refused value or repeated mode.
int UpdateRuntimeSettingsIn(CImageParameters& tpl, const tagPublicRuntimeSettings* settings, char* errorBuffer,
                            int length);

// A new default current template and a new, empty template set.
void ResetReaderSettings(ReaderTemplates& t);

}  // namespace qtx
}  // namespace velorin
