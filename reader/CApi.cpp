// The C handle functions: each tests its handle and forwards to the reader implementation,
// so a C caller gets exactly what the class gives.
#include <cstdint>
#include <cstring>
#include <new>
#include <mutex>
#include <unordered_set>

#include "Korvath.h"
#include "core/VLLogger.h"
#include "imaging/VLMatrix.h"
#include "params/PublicEnums.h"
#include "reader/BarcodeReaderImpl.h"
#include "reader/IntermediateResultStore.h"

using velorin::qtx::BarcodeReaderImpl;
using velorin::qtx::CBarcodeReader;

namespace {

// Lets C callers drive readers through opaque handles. Creating a reader enters its address in a
// process-wide set and destroying it takes the address out again; in between, a call that takes a
// handle looks it up through Reader() and forwards its arguments to the object. Calls without a
// handle go to static or free functions, or, for image loading, do the work here and return a
// buffer that QTX_FreeBuffer releases. The set is shared by all threads and guarded by one mutex.
// This code is the usual answer to an unusable handle.
constexpr int kNullPointer = -10002;

// Handles this library handed out and has not destroyed yet: a stale or foreign pointer is
// answered like a null one instead of being dereferenced.
std::mutex& HandleMutex() {
    // A function-local static is built on first use, under the language's own guard, so a handle
    // call made during another unit's static initialisation still finds a working mutex.
    static std::mutex mutex;
    return mutex;
}

// Touch this set only while holding HandleMutex(): create, destroy and Reader() can run on
// different threads, and an insertion may rehash the table under a concurrent lookup.
std::unordered_set<const void*>& LiveHandles() {
    static std::unordered_set<const void*> handles;
    return handles;
}

// The lookup compares addresses only, so an unknown pointer is never read through. The lock covers
// the lookup and not the call that follows, so a caller must not destroy a reader while another
// thread is still inside one of its calls.
BarcodeReaderImpl* Reader(void* handle) {
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> lock(HandleMutex());
    return LiveHandles().count(handle) ? static_cast<BarcodeReaderImpl*>(handle) : nullptr;
}

}  // namespace

extern "C" {

void* QTX_CreateInstance(void) {
    // With nothrow, a failed allocation of the object gives null, which a C caller can test, where
    // plain new would throw.
    BarcodeReaderImpl* reader = new (std::nothrow) BarcodeReaderImpl();
    if (!reader) return nullptr;
    std::lock_guard<std::mutex> lock(HandleMutex());
    // The insertion allocates and can throw. A reader missing from the set would be refused by
    // every later call, destroy included, so it is deleted here and the caller gets null.
    try {
        LiveHandles().insert(reader);
    } catch (...) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void QTX_DestroyInstance(void* reader) {
    if (!reader) return;
    {
        // The inner block ends the lock before the delete, so a reader's teardown does not hold up
        // calls on other handles.
        std::lock_guard<std::mutex> lock(HandleMutex());
        // erase returns 1 for a registered handle and 0 otherwise. When two threads destroy the
        // same handle, just one sees 1 and goes on to delete; a repeated or foreign handle ends
        // here.
        if (LiveHandles().erase(reader) == 0) return;
    }
    delete static_cast<BarcodeReaderImpl*>(reader);
}

int QTX_DecodeFile(void* reader, const char* fileName, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->DecodeFile(fileName, templateName) : kNullPointer;
}

int QTX_DecodeBuffer(void* reader, const unsigned char* buffer, int width, int height, int stride,
                     ImagePixelFormat format, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    // The 0 is the orientation, which this call does not offer; QTX_DecodeImageData is the way to
    // pass another one.
    return r ? r->DecodeBuffer(buffer, width, height, stride, velorin::PixelFormatValue(format), 0, templateName) : kNullPointer;
}

int QTX_DecodeImageData(void* reader, const ImageData* imageData, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    if (!r || !imageData) return kNullPointer;
    const int orientation = imageData->orientation;
    // The orientation is judged before the frame-decoding refusal of the decode itself.
    if (orientation != 0 && orientation != 90 && orientation != 180 && orientation != 270) return -10063;
    // Tested after the orientation, so a null buffer combined with an orientation of 45 answers
    // -10063 and not the null-pointer code.
    if (!imageData->bytes) return kNullPointer;
    // The size test needs a positive length and height; with other values the call goes straight
    // to DecodeBuffer.
    if (imageData->bytesLength > 0 && imageData->height > 0) {
        // A negative stride counts by its magnitude. It is widened before the sign change because
        // negating the smallest 32-bit integer would overflow.
        const int64_t rowBytes = imageData->stride < 0 ? -static_cast<int64_t>(imageData->stride) : imageData->stride;
        // The product is formed in 64 bits, so large dimensions cannot wrap. A stride of -640 and
        // a height of 480 need 307200 bytes, and a length of 307199 is refused. The last row
        // counts with its full stride too.
        if (rowBytes * imageData->height > imageData->bytesLength) return -10018;  // fewer bytes than rows
    }
    return r->DecodeBuffer(imageData->bytes, imageData->width, imageData->height, imageData->stride,
                           imageData->format, orientation, templateName);
}

int QTX_DecodeFileInMemory(void* reader, const unsigned char* fileBytes, int fileSize, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->DecodeFileInMemory(fileBytes, fileSize, templateName) : kNullPointer;
}

int QTX_DecodeBase64String(void* reader, const char* base64, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->DecodeBase64String(base64, templateName) : kNullPointer;
}

int QTX_DecodeUnsupportedInput(void* reader) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->DecodeUnsupportedInput() : kNullPointer;
}

int QTX_DecodeIntermediateResults(void* reader, const IntermediateResultArray* results, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->DecodeIntermediateResults(results, templateName) : kNullPointer;
}

int QTX_GetAllTextResults(void* reader, TextResultArray** results) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->GetAllTextResults(results) : kNullPointer;
}

void QTX_FreeTextResults(TextResultArray** results) { CBarcodeReader::FreeTextResults(results); }

void QTX_FreeIntermediateResults(IntermediateResultArray** results) {
    CBarcodeReader::FreeIntermediateResults(results);
}

int QTX_GetIntermediateResults(void* reader, IntermediateResultArray** results) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->GetIntermediateResults(results) : kNullPointer;
}

int QTX_InitIntermediateResult(enum IntermediateResultType resultType, IntermediateResult* result) {
    return velorin::qtx::InitIntermediateResult(resultType, result);
}

int QTX_InitRuntimeSettingsWithString(void* reader, const char* content, ConflictMode conflictMode,
                                      char* errorBuffer, int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->InitRuntimeSettingsWithString(content, conflictMode, errorBuffer, errorBufferLength) : kNullPointer;
}

int QTX_InitRuntimeSettingsWithFile(void* reader, const char* filePath, ConflictMode conflictMode, char* errorBuffer,
                                    int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->InitRuntimeSettingsWithFile(filePath, conflictMode, errorBuffer, errorBufferLength) : kNullPointer;
}

int QTX_AppendTplStringToRuntimeSettings(void* reader, const char* content, ConflictMode conflictMode,
                                         char* errorBuffer, int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->AppendTplStringToRuntimeSettings(content, conflictMode, errorBuffer, errorBufferLength)
             : kNullPointer;
}

int QTX_AppendTplFileToRuntimeSettings(void* reader, const char* filePath, ConflictMode conflictMode,
                                       char* errorBuffer, int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->AppendTplFileToRuntimeSettings(filePath, conflictMode, errorBuffer, errorBufferLength)
             : kNullPointer;
}

int QTX_GetParameterTemplateCount(void* reader) {
    BarcodeReaderImpl* r = Reader(reader);
    // Answers -1 for an unusable handle, since 0 would read as a count of no templates.
    return r ? r->GetParameterTemplateCount() : -1;
}

int QTX_GetParameterTemplateName(void* reader, int index, char* nameBuffer, int nameBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->GetParameterTemplateName(index, nameBuffer, nameBufferLength) : kNullPointer;
}

const char* QTX_GetVersion(void) { return CBarcodeReader::GetVersion(); }

const char* QTX_GetErrorString(int errorCode) { return CBarcodeReader::GetErrorString(errorCode); }

int QTX_GetRuntimeSettings(void* reader, PublicRuntimeSettings* settings) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->GetRuntimeSettings(settings) : kNullPointer;
}

int QTX_UpdateRuntimeSettings(void* reader, const PublicRuntimeSettings* settings, char* errorBuffer,
                              int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->UpdateRuntimeSettings(settings, errorBuffer, errorBufferLength) : kNullPointer;
}

int QTX_ResetRuntimeSettings(void* reader) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->ResetRuntimeSettings() : kNullPointer;
}

int QTX_OutputSettingsToString(void* reader, char* content, int contentLength, const char* settingsName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->OutputSettingsToString(content, contentLength, settingsName) : kNullPointer;
}

int QTX_OutputSettingsToNewString(void* reader, char** content, const char* settingsName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->OutputSettingsToNewString(content, settingsName) : kNullPointer;
}

void QTX_ReleaseSettingsString(char** content) { CBarcodeReader::ReleaseSettingsString(content); }

int QTX_OutputSettingsToFile(void* reader, const char* filePath, const char* settingsName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->OutputSettingsToFile(filePath, settingsName) : kNullPointer;
}

int QTX_SetModeArgument(void* reader, const char* modesName, int index, const char* argumentName,
                        const char* argumentValue, char* errorBuffer, int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetModeArgument(modesName, index, argumentName, argumentValue, errorBuffer, errorBufferLength)
             : kNullPointer;
}

int QTX_GetModeArgument(void* reader, const char* modesName, int index, const char* argumentName, char* valueBuffer,
                        int valueBufferLength, char* errorBuffer, int errorBufferLength) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->GetModeArgument(modesName, index, argumentName, valueBuffer, valueBufferLength, errorBuffer,
                                  errorBufferLength)
             : kNullPointer;
}

int QTX_InitFrameDecodingParameters(void* reader, FrameDecodingParameters* parameters) {
    // The initialiser is static and needs no reader, but the handle is still tested, so this call
    // fails on a bad handle like its neighbours.
    if (!Reader(reader)) return kNullPointer;
    return BarcodeReaderImpl::InitFrameDecodingParameters(parameters);
}

int QTX_StartFrameDecoding(void* reader, int maxQueueLength, int maxResultQueueLength, int width, int height,
                           int stride, ImagePixelFormat format, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->StartFrameDecoding(maxQueueLength, maxResultQueueLength, width, height, stride,
                                     velorin::PixelFormatValue(format), templateName)
             : kNullPointer;
}

int QTX_StartFrameDecodingEx(void* reader, FrameDecodingParameters parameters, const char* templateName) {
    BarcodeReaderImpl* r = Reader(reader);
    // The structure arrives by value and goes on by reference, so that reference ends with this
    // call; whatever the decoding threads need later must be copied before the start returns.
    return r ? r->StartFrameDecodingEx(parameters, templateName) : kNullPointer;
}

int QTX_AppendFrame(void* reader, unsigned char* frameBytes) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->AppendFrame(frameBytes) : kNullPointer;
}

int QTX_GetLengthOfFrameQueue(void* reader) {
    BarcodeReaderImpl* r = Reader(reader);
    // As with the template count, -1 marks an unusable handle and keeps 0 free for an empty queue.
    return r ? r->GetLengthOfFrameQueue() : -1;
}

int QTX_StopFrameDecoding(void* reader) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->StopFrameDecoding() : kNullPointer;
}

int QTX_SetErrorCallback(void* reader, ErrorCallback callback, void* userData) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetErrorCallback(callback, userData) : kNullPointer;
}

int QTX_SetTextResultCallback(void* reader, TextResultCallback callback, void* userData) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetTextResultCallback(callback, userData) : kNullPointer;
}

int QTX_SetUniqueBarcodeCallback(void* reader, TextResultCallback callback, void* userData) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetUniqueBarcodeCallback(callback, userData) : kNullPointer;
}

int QTX_SetIntermediateResultCallback(void* reader, IntermediateResultCallback callback, void* userData) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetIntermediateResultCallback(callback, userData) : kNullPointer;
}

void QTX_LoadImageFileToBuffer(const char* filePath, unsigned char** buffer, int* width, int* height, int* stride,
                               ImagePixelFormat* format) {
    // Outputs are cleared before anything can fail, each behind its own test because some may be
    // null. This function returns no code, so a null buffer afterwards is how the caller learns of
    // a failure.
    if (buffer) *buffer = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    if (stride) *stride = 0;
    // All five outputs are required; with one missing, the others stay cleared and no file is
    // opened.
    if (!buffer || !width || !height || !stride || !format) return;
    *format = IPF_GRAYSCALE;
    if (!filePath) return;
    int error = 0;
    velorin::VLRef<velorin::VLMatrix> image = velorin::VLMatrix::LoadFromFile(filePath, &error, 2);
    // A file that cannot be loaded and one that gives an empty image end alike: null buffer, zero
    // sizes, grayscale format. The error value is not passed on.
    if (!image || image->IsEmpty()) return;
    try {
        if (image->IsBinary()) {
            // The buffer handed out here is later released by QTX_FreeBuffer with delete[], so the
            // export has to allocate it with new[].
            image->ExportToBuffer(buffer, width, height, stride, true);
        } else {
            // Rows padded to a multiple of 4 bytes; the matrix itself may hold them unpadded.
            const cv::Mat& m = image->m_mat;
            // Counts pixel bytes only, leaving out any padding the matrix keeps between its rows.
            const size_t rowBytes = static_cast<size_t>(m.cols) * m.elemSize();
            // Adding 3 and clearing the low two bits rounds up to a multiple of 4: five 3-byte
            // pixels give 15, then 18, then 16, while 16 gives 19 and stays 16.
            const size_t padded = (rowBytes + 3) & ~static_cast<size_t>(3);
            // The stride is returned as an int, so a wider row is given up before anything is
            // allocated, with the outputs still cleared.
            if (padded > static_cast<size_t>(INT32_MAX)) return;
            // The trailing parentheses zero the array, so padding bytes hold 0 and not leftover
            // heap contents. The outputs are set only after the copy is complete.
            unsigned char* out = new unsigned char[padded * static_cast<size_t>(m.rows)]();
            // Copied row by row because the source and the padded output may have different row
            // steps; each source row is found through the matrix itself.
            for (int y = 0; y < m.rows; ++y) std::memcpy(out + padded * y, m.ptr<unsigned char>(y), rowBytes);
            *buffer = out;
            *width = m.cols;
            *height = m.rows;
            *stride = static_cast<int>(padded);
        }
    } catch (const std::bad_alloc&) {
        *buffer = nullptr;
        *width = *height = *stride = 0;
        // Leaves before the format is chosen, so a failed allocation looks like any other failure:
        // cleared outputs and the grayscale format set at the start.
        return;
    }
    // Runs only once the buffer is filled. A single-channel image that is not binary matches
    // neither test and keeps the grayscale format set earlier.
    if (image->Channels() == 3)
        *format = IPF_BGR_888;
    else if (image->IsBinary())
        *format = IPF_BINARY;
}

void QTX_FreeBuffer(unsigned char** buffer) {
    // Accepts a null address as well as a buffer already freed: the pointer is cleared after the
    // delete, so a second call with the same variable does nothing.
    if (!buffer || !*buffer) return;
    // The array form matches the new[] in QTX_LoadImageFileToBuffer; memory from malloc or another
    // allocator must not be passed in.
    delete[] *buffer;
    *buffer = nullptr;
}

int QTX_GetLastPageCount(void* reader) {
    BarcodeReaderImpl* r = Reader(reader);
    // An unusable handle answers 0 here, not an error code, so the result can be used directly as
    // a page count.
    return r ? r->GetLastPageCount() : 0;
}

// A setter without a reader did nothing, so it does not answer success.
int QTX_SetTerminateThreshold(void* reader, int value) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetTerminateThreshold(value) : kNullPointer;
}

int QTX_SetTerminateSignal(void* reader, int value) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetTerminateSignal(value) : kNullPointer;
}

int QTX_SetExternalTimeValue(void* reader, int value) {
    BarcodeReaderImpl* r = Reader(reader);
    return r ? r->SetExternalTimeValue(value) : kNullPointer;
}

void QTX_SetLogging(const char* directory, int mode) {
    // The logger is a single shared instance, so the setting applies to all readers in the process
    // and needs no handle. A null directory is replaced by an empty string before it is passed on.
    velorin::VLLogger::GetInstance().SetLogging(mode, 99, directory ? directory : "");
}

QTXPoint QTX_TransformCoordinates(QTXPoint point, const double matrix[9]) {
    // The 9 in the parameter is not enforced, since an array parameter is just a pointer in C and
    // C++; the caller must supply nine doubles.
    return CBarcodeReader::TransformCoordinates(point, matrix);
}

}  // extern "C"
