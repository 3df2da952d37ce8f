// Single mode arguments of a template, addressed by modes key, entry index and argument
// name, with their values as text.
#pragma once

#include <cstdint>
#include <string>

#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

// Key id 0..57 of a template key name, 58 for none; ASCII case is ignored, nothing trimmed.
int FindModesKey(const std::string& text);
// Argument id 0..51 of a mode-argument name, 52 for none; same comparison.
int FindArgumentKey(const std::string& text);

// Integer value text: the default for the empty text; otherwise lower-cased, spaces
// trimmed, a leading "-" negating the rest, which must read whole as one decimal int32.
// False (value -999) for any other text, so a malformed text is never taken for a number.
bool ParseArgumentValue(const std::string& text, int32_t defaultValue, int32_t& value);

// Sets one argument of the template. 0 with "Successful." in the buffer, or -10051 with
// the refusal's message alone; a refused call leaves the template untouched.
int SetModeArgumentIn(CImageParameters& tpl, const char* modesKey, int index, const char* argumentName,
                      const char* value, char* messageBuffer, int messageLength);

// Reads one argument back in the text form SetModeArgumentIn accepts. 0, or -10055 with
// the refusal's message; a refused call writes nothing into the value buffer.
int GetModeArgumentFrom(const CImageParameters& tpl, const char* modesKey, int index, const char* argumentName,
                        char* valueBuffer, int valueLength, char* messageBuffer, int messageLength);

}  // namespace qtx
}  // namespace velorin
