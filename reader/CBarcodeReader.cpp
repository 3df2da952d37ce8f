/*
 * Passes calls on the public reader to the one BarcodeReaderImpl it owns and returns the
 * implementation's code unchanged. Results are fetched as arrays that the caller gives back
 * through the matching Free calls. Frame decoding needs an order: callbacks are registered first,
 * a start call launches the threads, AppendFrame feeds them and StopFrameDecoding ends them. The
 * Free calls, the error text, the version and the coordinate helper work without the
 * implementation object.
 */
#include "Korvath.h"

#include "params/ErrorCodes.h"
#include "params/PublicEnums.h"
#include "reader/BarcodeReaderImpl.h"
#include "reader/TemplateCalls.h"
#include "reader/TextResults.h"
#include "reader/IntermediateResultStore.h"

namespace velorin {
namespace qtx {

// A second data member or a virtual function in the class would make it larger than one pointer
// and stop the build here.
static_assert(sizeof(CBarcodeReader) == sizeof(void*), "the public reader holds one pointer");

// If the implementation's constructor throws, new releases the memory and no reader comes into
// being, so the methods below use m_impl without a null test.
CBarcodeReader::CBarcodeReader() : m_impl(new BarcodeReaderImpl()) {}

// The reader is the implementation's only owner (copying is deleted). The public class keeps
// a plain pointer so that its layout stays one pointer and the header needs no library types.
CBarcodeReader::~CBarcodeReader() {
    delete m_impl;
    m_impl = nullptr;
}

// Neither pointer is checked at this level; the implementation's code is what the caller gets.
int CBarcodeReader::DecodeFile(const char* fileName, const char* templateName) {
    return m_impl->DecodeFile(fileName, templateName);
}

int CBarcodeReader::DecodeFileInMemory(const unsigned char* fileBytes, int fileSize, const char* templateName) {
    return m_impl->DecodeFileInMemory(fileBytes, fileSize, templateName);
}

// Same route as the overload below with an orientation of 0, so a change to the argument order has
// to be made in both.
int CBarcodeReader::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                 ImagePixelFormat format, const char* templateName) {
    return m_impl->DecodeBuffer(buffer, width, height, stride, PixelFormatValue(format), 0, templateName);
}

int CBarcodeReader::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                 ImagePixelFormat format, int orientation, const char* templateName) {
    return m_impl->DecodeBuffer(buffer, width, height, stride, PixelFormatValue(format), orientation, templateName);
}

int CBarcodeReader::DecodeBase64String(const char* base64, const char* templateName) {
    return m_impl->DecodeBase64String(base64, templateName);
}

int CBarcodeReader::DecodeIntermediateResults(const tagIntermediateResultArray* results, const char* templateName) {
    return m_impl->DecodeIntermediateResults(results, templateName);
}

int CBarcodeReader::DecodeUnsupportedInput() { return m_impl->DecodeUnsupportedInput(); }

int CBarcodeReader::GetAllTextResults(tagTextResultArray** results) { return m_impl->GetAllTextResults(results); }

// Works on the array alone, without m_impl. The text callbacks receive arrays of this same type
// and own them from then on.
void CBarcodeReader::FreeTextResults(tagTextResultArray** results) { FreeTextResultArray(results); }

int CBarcodeReader::GetIntermediateResults(tagIntermediateResultArray** results) {
    return m_impl->GetIntermediateResults(results);
}

void CBarcodeReader::FreeIntermediateResults(tagIntermediateResultArray** results) {
    FreeIntermediateResultArray(results);
}

int CBarcodeReader::InitIntermediateResult(IntermediateResultType resultType, tagIntermediateResult* result) {
    // The qualifier is needed: inside the class the plain name finds this method first, which
    // would then call itself without end.
    return qtx::InitIntermediateResult(resultType, result);
}

int CBarcodeReader::InitRuntimeSettingsWithFile(const char* filePath, ConflictMode conflictMode, char* errorBuffer,
                                                int errorBufferLength) {
    return m_impl->InitRuntimeSettingsWithFile(filePath, conflictMode, errorBuffer, errorBufferLength);
}

int CBarcodeReader::InitRuntimeSettingsWithString(const char* content, ConflictMode conflictMode, char* errorBuffer,
                                                  int errorBufferLength) {
    return m_impl->InitRuntimeSettingsWithString(content, conflictMode, errorBuffer, errorBufferLength);
}

int CBarcodeReader::GetParameterTemplateCount() { return m_impl->GetParameterTemplateCount(); }

int CBarcodeReader::GetParameterTemplateName(int index, char* nameBuffer, int nameBufferLength) {
    return m_impl->GetParameterTemplateName(index, nameBuffer, nameBufferLength);
}

int CBarcodeReader::AppendTplFileToRuntimeSettings(const char* filePath, ConflictMode conflictMode,
                                                   char* errorBuffer, int errorBufferLength) {
    return m_impl->AppendTplFileToRuntimeSettings(filePath, conflictMode, errorBuffer, errorBufferLength);
}

int CBarcodeReader::AppendTplStringToRuntimeSettings(const char* content, ConflictMode conflictMode,
                                                     char* errorBuffer, int errorBufferLength) {
    return m_impl->AppendTplStringToRuntimeSettings(content, conflictMode, errorBuffer, errorBufferLength);
}

int CBarcodeReader::OutputSettingsToString(char* content, int contentLength, const char* settingsName) {
    return m_impl->OutputSettingsToString(content, contentLength, settingsName);
}

int CBarcodeReader::OutputSettingsToNewString(char** content, const char* settingsName) {
    return m_impl->OutputSettingsToNewString(content, settingsName);
}

// Qualified for the same reason as InitIntermediateResult: the bare name would resolve to this
// method and recurse.
void CBarcodeReader::ReleaseSettingsString(char** content) { velorin::qtx::ReleaseSettingsString(content); }

int CBarcodeReader::OutputSettingsToFile(const char* filePath, const char* settingsName) {
    return m_impl->OutputSettingsToFile(filePath, settingsName);
}

int CBarcodeReader::GetRuntimeSettings(tagPublicRuntimeSettings* settings) {
    return m_impl->GetRuntimeSettings(settings);
}

int CBarcodeReader::UpdateRuntimeSettings(const tagPublicRuntimeSettings* settings, char* errorBuffer,
                                          int errorBufferLength) {
    return m_impl->UpdateRuntimeSettings(settings, errorBuffer, errorBufferLength);
}

int CBarcodeReader::ResetRuntimeSettings() { return m_impl->ResetRuntimeSettings(); }

int CBarcodeReader::SetModeArgument(const char* modesName, int index, const char* argumentName,
                                    const char* argumentValue, char* errorBuffer, int errorBufferLength) {
    return m_impl->SetModeArgument(modesName, index, argumentName, argumentValue, errorBuffer, errorBufferLength);
}

int CBarcodeReader::GetModeArgument(const char* modesName, int index, const char* argumentName, char* valueBuffer,
                                    int valueBufferLength, char* errorBuffer, int errorBufferLength) {
    return m_impl->GetModeArgument(modesName, index, argumentName, valueBuffer, valueBufferLength, errorBuffer,
                                   errorBufferLength);
}

// A static function of the implementation, so it fills the caller's record from fixed defaults and
// leaves a running session alone. Width, height and stride come back as 0 and must be set before
// StartFrameDecodingEx, which refuses a width or height of 0.
int CBarcodeReader::InitFrameDecodingParameters(tagFrameDecodingParameters* parameters) {
    return BarcodeReaderImpl::InitFrameDecodingParameters(parameters);
}
// This form carries no region, orientation or filter settings; the implementation turns the
// clarity filter off for it.
int CBarcodeReader::StartFrameDecoding(int maxQueueLength, int maxResultQueueLength, int width, int height,
                                       int stride, ImagePixelFormat format, const char* templateName) {
    return m_impl->StartFrameDecoding(maxQueueLength, maxResultQueueLength, width, height, stride,
                                      PixelFormatValue(format), templateName);
}
// The record arrives by value and goes on by reference. That is enough because the implementation
// copies the fields it needs before it returns, so nothing refers to this parameter afterwards.
int CBarcodeReader::StartFrameDecodingEx(tagFrameDecodingParameters parameters, const char* templateName) {
    return m_impl->StartFrameDecodingEx(parameters, templateName);
}
// Returns the frame's number, counted from 1 in each session, or -1 when no session runs or the
// pointer is null. The bytes are copied before the call returns, so the caller may reuse its
// buffer at once.
int CBarcodeReader::AppendFrame(unsigned char* frameBytes) { return m_impl->AppendFrame(frameBytes); }
int CBarcodeReader::GetLengthOfFrameQueue() { return m_impl->GetLengthOfFrameQueue(); }
// Joins both worker threads, so it has to be called from a thread other than the ones that run the
// callbacks.
int CBarcodeReader::StopFrameDecoding() { return m_impl->StopFrameDecoding(); }
// Callbacks are registered before the start: while a session runs, this setter and the three below
// return -10049 and change nothing.
int CBarcodeReader::SetErrorCallback(ErrorCallback callback, void* userData) {
    return m_impl->SetErrorCallback(callback, userData);
}
int CBarcodeReader::SetTextResultCallback(TextResultCallback callback, void* userData) {
    return m_impl->SetTextResultCallback(callback, userData);
}
int CBarcodeReader::SetUniqueBarcodeCallback(TextResultCallback callback, void* userData) {
    return m_impl->SetUniqueBarcodeCallback(callback, userData);
}
int CBarcodeReader::SetIntermediateResultCallback(IntermediateResultCallback callback, void* userData) {
    return m_impl->SetIntermediateResultCallback(callback, userData);
}

int CBarcodeReader::GetLastPageCount() { return m_impl->GetLastPageCount(); }
int CBarcodeReader::SetTerminateThreshold(int value) { return m_impl->SetTerminateThreshold(value); }
int CBarcodeReader::SetTerminateSignal(int value) { return m_impl->SetTerminateSignal(value); }
int CBarcodeReader::SetExternalTimeValue(int value) { return m_impl->SetExternalTimeValue(value); }

const char* CBarcodeReader::GetErrorString(int errorCode) { return LookupErrorMessage(errorCode); }

// Points at a string literal, which lives as long as the program, so the caller must not free it.
const char* CBarcodeReader::GetVersion() { return "1.0.0.0"; }

// Applies the first six matrix values, row by row, as scale, shear and shift. With a first row of
// 2, 0, 1.5 a point at x = 3 gives 7.5, stored as 7. A null matrix returns the point as it came.
tagQTXPoint CBarcodeReader::TransformCoordinates(tagQTXPoint point, const double matrix[9]) {
    tagQTXPoint out = point;
    if (!matrix) return out;
    // The cast cuts toward zero, so -0.7 becomes 0. Both lines read point and not out, otherwise y
    // would be computed from the x that was just changed.
    out.x = static_cast<int32_t>(matrix[0] * point.x + matrix[1] * point.y + matrix[2]);
    out.y = static_cast<int32_t>(matrix[3] * point.x + matrix[4] * point.y + matrix[5]);
    return out;
}

// Takes text allocated with new[]. The caller's pointer is cleared after the delete, so a second
// call with the same variable stops at the first test.
void CBarcodeReader::FreeString(char** text) {
    if (!text || !*text) return;
    delete[] *text;
    *text = nullptr;
}

}  // namespace qtx
}  // namespace velorin
