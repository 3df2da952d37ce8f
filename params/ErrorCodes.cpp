/*
 * Maps error codes to fixed messages and combines them with the key path that tells where in a
 * template a failure happened. A failing step records the path through SetErrorKeyPath; the
 * message is then looked up and joined with the path, which goes after the message in
 * AppendKeyPathToMessage and before it in FormatErrorText.
 */
#include "params/ErrorCodes.h"

#include <cstring>

namespace velorin {
namespace qtx {

const ErrorMessageRow ErrorMessageTable[] = {
    {0, "Successful."},
    {-10000, "Unknown error."},
    {-10001, "Not enough memory to perform operation."},
    {-10002, "Null pointer."},
    {-10005, "The file is not found."},
    {-10006, "The file type is not supported."},
    {-10007, "The BPP(Bits per pixel) is not supported."},
    {-10008, "The index is invalid."},
    {-10009, "The barcode format is invalid."},
    {-10010, "The input region value parameter is invalid."},
    {-10011, "The maximum barcode number is invalid."},
    {-10012, "Failed to read the image."},
    {-10013, "Failed to read the TIFF image."},
    {-10018, "The DIB(Device-independent bitmaps) buffer is invalid."},
    {-10021, "Failed to read the PDF file."},
    {-10022, "The PDF library could not be loaded."},
    {-10023, "The page number is invalid."},
    {-10024, "The custom size is invalid."},
    {-10025, "The custom module size is invalid."},
    {-10026, "Recognition timeout."},
    {-10030, "Failed to parse json string."},
    {-10031, "The value type is invalid."},
    {-10032, "The key is invalid."},
    {-10033, "The value is invalid or out of range."},
    {-10034, "The mandatory key \"Name\" is missing."},
    {-10035, "The value of the key \"Name\" is duplicated."},
    {-10036, "The template name is invalid."},
    {-10037, "The name reference is invalid."},
    {-10038, "The parameter value is invalid or out of range."},
    {-10049, "The frame decoding thread is already existed."},
    {-10050, "Failed to stop the frame decoding thread."},
    {-10051, "Failed to set mode's argument."},
    {-10055, "Failed to get mode's argument."},
    {-10063, "The Orientation for Image is Invalid."},
};

// Computed beside the array, since the header declares it without a length and sizeof would not
// work there.
const int ErrorMessageTableSize = sizeof(ErrorMessageTable) / sizeof(ErrorMessageTable[0]);

// Scans every row, so the table needs no order. The result is never null and points to constant
// text that the caller must not free.
const char* LookupErrorMessage(int code) {
    for (int i = 0; i < ErrorMessageTableSize; ++i)
        if (ErrorMessageTable[i].Code == code) return ErrorMessageTable[i].Message;
    return "Unknown error.";
}

std::string JoinKeyPath(const std::string& base, const std::string& key) {
    if (key.empty()) return base;
    return base + "." + key;
}

int SetErrorKeyPath(int code, const std::string& section, const std::string& key, std::string& keyPath) {
    keyPath = JoinKeyPath(section, key);
    // Handing the code back lets a caller record the place and return the error in one statement.
    return code;
}

std::string AppendKeyPathToMessage(int code, const std::string& keyPath) {
    if (code == 0) return "Successful.";
    std::string text = LookupErrorMessage(code);
    if (keyPath.empty()) return text;
    // The replacement happens before the path is added, so dots inside the path survive: -10032
    // with path "A.B" gives "The key is invalid-A.B".
    const size_t dot = text.find('.');
    if (dot != std::string::npos) text[dot] = '-';
    return text + keyPath;
}

void FormatErrorText(const std::string& message, const std::string& keyPath, char* buffer, int length) {
    if (buffer == nullptr || length <= 0) return;
    const std::string text = keyPath.empty() ? message : keyPath + "-" + message;
    // One byte is kept for the terminator: a length of 5 copies at most 4 bytes. The cut counts
    // bytes and may fall inside a multi-byte character.
    size_t n = static_cast<size_t>(length - 1);
    if (text.size() < n) n = text.size();
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace qtx
}  // namespace velorin
