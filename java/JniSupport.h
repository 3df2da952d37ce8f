// Shared pieces of the Java binding: the callback block, the live-handle registry, argument
// holders and the field writers the converters use.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "Korvath.h"

namespace velorin::qtx::jni {

// One per Java reader; its address is the user data of the engine callbacks.
struct CallbackBlock {
    jobject errorCallback = nullptr;
    jobject textResultCallback = nullptr;  // serves the unique-barcode callback too
    jobject intermediateResultCallback = nullptr;
    JavaVM* vm = nullptr;
    jobject errorUser = nullptr;
    jobject textResultUser = nullptr;
    jobject intermediateResultUser = nullptr;
};

// The intermediate-result array last fetched through one reader. Reference results reach Java
// as tokens of (generation, record, payload), never as addresses; the generation changes with
// every fetch, so tokens of an earlier fetch are refused.
struct IntermediateCache {
    std::mutex mutex;
    tagIntermediateResultArray* array = nullptr;
    int64_t generation = 0;
    ~IntermediateCache() { CBarcodeReader::FreeIntermediateResults(&array); }
};

// Live readers by their Java handle. A lookup keeps the reader alive for the call, so a reader
// closed on another thread is freed only after the calls that use it have returned.
std::shared_ptr<CBarcodeReader> LookupReader(jlong handle);
jlong RegisterReader(CBarcodeReader* reader);
// Removes the handle; the reader is destroyed when its last call ends.
void UnregisterReader(jlong handle);
// Frame size of the running frame decoding (stride x height), 0 when none was started.
int64_t FrameBytesOf(jlong handle);
void SetFrameBytes(jlong handle, int64_t bytes);
void NoteCallbackBlock(jlong handle, CallbackBlock* block);
// The reader's intermediate-result cache; null for an unknown handle.
std::shared_ptr<IntermediateCache> LookupIntermediateCache(jlong handle);

CallbackBlock* LookupBlock(jlong handle);
jlong RegisterBlock(CallbackBlock* block);
// Removes the block and detaches it from every reader that registered callbacks with it
// (their frame decoding is stopped first); answers the block to be freed, or null.
CallbackBlock* UnregisterBlock(jlong handle);

// The exception object; a null message takes the table text of the code.
jobject NewBarcodeReaderException(JNIEnv* env, int code, const char* message = nullptr);
// Ends a failed conversion: clears the pending Java error and answers the exception object.
jobject ConversionFailed(JNIEnv* env);
// -10002 for a closed or unknown reader handle.
jobject ClosedReader(JNIEnv* env);

// A Java int names an ImagePixelFormat only inside the enum's values; any other is
// refused before it is converted to the enum.
constexpr int kUnsupportedPixelFormat = -10007;
inline bool IsPixelFormat(jint format) { return format >= IPF_BINARY && format <= IPF_RGB_888; }

// A Java string as modified UTF-8 for the duration of one engine call.
class JavaText {
public:
    enum NullRule { NullIsEmpty, NullIsError };
    JavaText(JNIEnv* env, jstring text, NullRule rule);
    ~JavaText();
    JavaText(const JavaText&) = delete;
    JavaText& operator=(const JavaText&) = delete;
    bool ok() const { return m_chars != nullptr; }
    const char* get() const { return m_chars; }

private:
    JNIEnv* m_env;
    jstring m_text;
    const char* m_chars = nullptr;
    bool m_owned = false;
};

// The elements of a Java byte array, released without copying back.
class JavaBytes {
public:
    JavaBytes(JNIEnv* env, jbyteArray bytes);
    ~JavaBytes();
    JavaBytes(const JavaBytes&) = delete;
    JavaBytes& operator=(const JavaBytes&) = delete;
    bool ok() const { return m_elements != nullptr; }
    unsigned char* get() const { return reinterpret_cast<unsigned char*>(m_elements); }
    jsize size() const { return m_length; }

private:
    JNIEnv* m_env;
    jbyteArray m_array;
    jbyte* m_elements = nullptr;
    jsize m_length = 0;
};

// A new Java object of a class under com/velorin/qtx made with "()V", filled field by field.
// The first failing JNI call leaves its Java error pending and turns every later step into a
// no-op; take() then answers null and the caller ends its conversion.
class ObjectWriter {
public:
    ObjectWriter(JNIEnv* env, const char* className);
    ~ObjectWriter();
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    ObjectWriter& Int(const char* name, jint value);
    ObjectWriter& Float(const char* name, jfloat value);
    ObjectWriter& Byte(const char* name, jbyte value);
    // Stores a new local reference and deletes it; a null value fails the object.
    ObjectWriter& Object(const char* name, const char* signature, jobject value);
    ObjectWriter& Ints(const char* name, const int32_t* values, jsize count);
    ObjectWriter& Doubles(const char* name, const double* values, jsize count);
    ObjectWriter& Floats(const char* name, const float* values, jsize count);
    ObjectWriter& Bytes(const char* name, const uint8_t* values, jsize count);
    // Format names and labels: a missing text becomes "".
    ObjectWriter& Label(const char* name, const char* text);

    bool ok() const { return m_object != nullptr; }
    // The filled object (a local reference the caller owns), or null after a failure.
    jobject take();

private:
    jfieldID Field(const char* name, const char* signature);
    void Fail();

    JNIEnv* m_env;
    jclass m_class = nullptr;
    jobject m_object = nullptr;
};

// Reads fields of a Java object; the first failure (missing field, null or short array) stops
// the reading and ok() turns false.
class ObjectReader {
public:
    ObjectReader(JNIEnv* env, jobject object);
    ~ObjectReader();
    ObjectReader(const ObjectReader&) = delete;
    ObjectReader& operator=(const ObjectReader&) = delete;

    // out may be a member of a packed record: written with memcpy.
    ObjectReader& Int(const char* name, void* out);
    ObjectReader& Float(const char* name, void* out);
    // Copies exactly count elements; a null array or a shorter one fails.
    ObjectReader& Ints(const char* name, int32_t* out, jsize count);
    // A local reference to an object field (null on failure or a null field).
    jobject Object(const char* name, const char* signature);
    bool ok() const { return m_ok; }

private:
    jfieldID Field(const char* name, const char* signature);
    JNIEnv* m_env;
    jobject m_object;
    jclass m_class = nullptr;
    bool m_ok;
};

// A Java byte[] copy of count bytes (count 0 gives an empty array), or null on failure.
jbyteArray NewByteArray(JNIEnv* env, const uint8_t* bytes, jsize count);

// Converters of the result and settings records; each answers null after a failed JNI call
// with the Java error left pending.
jobjectArray NewTextResultArray(JNIEnv* env, const tagTextResultArray* array);
jobject NewLocalizationResult(JNIEnv* env, const tagLocalizationResult* result);
jobject NewJavaPoint(JNIEnv* env, int x, int y);
jobject NewRegionDefinition(JNIEnv* env, const tagRegionDefinition& region);
bool ReadRegionDefinition(JNIEnv* env, jobject region, tagRegionDefinition* out);
jobject NewPublicRuntimeSettings(JNIEnv* env, const tagPublicRuntimeSettings& settings);
bool ReadPublicRuntimeSettings(JNIEnv* env, jobject settings, tagPublicRuntimeSettings* out);
jobject NewFrameDecodingParameters(JNIEnv* env, const tagFrameDecodingParameters& parameters);
bool ReadFrameDecodingParameters(JNIEnv* env, jobject parameters, tagFrameDecodingParameters* out);

// Text-result rule: the results for 0 and -10026, else the exception object.
jobject TextResultsOrException(JNIEnv* env, CBarcodeReader& reader, int code);

// Intermediate results as Java objects; reference tokens carry the generation (0: never taken
// back).
jobjectArray NewIntermediateResultArray(JNIEnv* env, const tagIntermediateResultArray* array, int64_t generation);

// Engine callbacks, called on a reader's result thread with the block as user data.
void ErrorCallbackTrampoline(int frameId, int errorCode, void* block);
void TextResultCallbackTrampoline(int frameId, TextResultArray* results, void* block);
void UniqueBarcodeCallbackTrampoline(int frameId, TextResultArray* results, void* block);
void IntermediateResultCallbackTrampoline(int frameId, IntermediateResultArray* results, void* block);

}  // namespace velorin::qtx::jni
