// Error codes with their fixed messages, and the helpers that place a failure in a
// template (the error key path) and hand error texts to a caller's buffer.
#pragma once

#include <string>

#include "params/PublicEnums.h"

namespace velorin {
namespace qtx {

struct ErrorMessageRow {
    int Code;
    const char* Message;
};

extern const ErrorMessageRow ErrorMessageTable[];
extern const int ErrorMessageTableSize;

// Constant message of a code; "Unknown error." for a code the table does not hold.
const char* LookupErrorMessage(int code);

// base, or base + "." + key when the key is not empty.
std::string JoinKeyPath(const std::string& base, const std::string& key);

// Records section.key as the error key path and returns the code unchanged.
int SetErrorKeyPath(int code, const std::string& section, const std::string& key, std::string& keyPath);

// Error text of the template reader: "Successful." for 0; otherwise the message with
// its first "." replaced by "-" followed by the key path (the message alone when the
// key path is empty).
std::string AppendKeyPathToMessage(int code, const std::string& keyPath);

// Writes the message (or keyPath + "-" + message) into buffer, cut to length - 1 bytes
// and zero-terminated; writes nothing for a null buffer or a length of 0 or less.
void FormatErrorText(const std::string& message, const std::string& keyPath, char* buffer, int length);

}  // namespace qtx
}  // namespace velorin
