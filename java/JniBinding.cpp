// Native methods of com.velorin.qtx.BarcodeReader. No Java exception is raised and no native
// exception leaves a method: failures come back as BarcodeReaderException objects.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "JniSupport.h"

using velorin::qtx::CBarcodeReader;
using namespace velorin::qtx::jni;

// Builds the exported symbol by which the JVM finds a native method, so the package, class and
// method names on the Java side must match it letter for letter. extern "C" keeps C++ name
// mangling away from the symbol, and auto lets each definition give its return type after the
// arrow.
#define KV_JNI(name) extern "C" JNIEXPORT auto JNICALL Java_com_velorin_qtx_BarcodeReader_##name

// Common end of the decode methods: Java gets either the result array or an exception object as
// the return value and has to tell them apart by type. The code -10026 (timeout) counts as success
// here, so results found before the time ran out still reach Java, without a sign that the decode
// was cut short.
jobject velorin::qtx::jni::TextResultsOrException(JNIEnv* env, CBarcodeReader& reader, int code) {
    if (code != 0 && code != -10026) return NewBarcodeReaderException(env, code);
    tagTextResultArray* results = nullptr;
    int got = reader.GetAllTextResults(&results);
    if (got != 0) {
        CBarcodeReader::FreeTextResults(&results);
        return NewBarcodeReaderException(env, got);
    }
    // The Java array must be built before the engine's array is freed, because the conversion
    // reads from it. A null array is dealt with only after the free, so a failed conversion does
    // not leak the results.
    jobjectArray array = NewTextResultArray(env, results);
    CBarcodeReader::FreeTextResults(&results);
    return array ? array : ConversionFailed(env);
}

namespace {

// Error texts of the mutating calls: long enough for any key path and message.
constexpr int kErrorBufferLength = 4096;

// Status rule with the error buffer's text as message.
template <class Call>
jobject StatusWithBuffer(JNIEnv* env, Call call) {
    // Filled with zeros, so the message is an empty string if the engine writes nothing. The
    // buffer outlives both the engine call and the building of the Java object that reads it.
    std::vector<char> buffer(kErrorBufferLength, 0);
    int code = call(buffer.data(), kErrorBufferLength);
    return NewBarcodeReaderException(env, code, buffer.data());
}

// Fills a growing buffer until the text fits: read-only engine calls that cut their output.
template <class Call>
int ReadWhole(std::vector<char>& buffer, Call call) {
    // Tries 256, 1024, 4096 bytes and so on. The text counts as whole only if at least one byte
    // stays spare behind its terminator: 254 characters are accepted in 256 bytes, but 255 fill
    // the buffer, look the same as cut text and lead to another try with 1024. An error code ends
    // the loop at once, and so does reaching 2^26 bytes, with whatever the buffer then holds. The
    // call may run several times, so it must not change state.
    for (size_t length = 256;; length *= 4) {
        buffer.assign(length, 0);
        int code = call(buffer.data(), static_cast<int>(length));
        if (code != 0 || std::strlen(buffer.data()) + 1 < length || length >= (1u << 26)) return code;
    }
}

}  // namespace

KV_JNI(nativeCreateInstance)(JNIEnv*, jclass) -> jlong {
    try {
        // Java keeps only the number returned here; the other methods turn it back into a reader
        // with LookupReader.
        return RegisterReader(new CBarcodeReader());
    } catch (...) {
        // A C++ exception must not unwind into the JVM, so a failed construction or registration
        // shows up as handle 0.
        return 0;
    }
}

KV_JNI(nativeDestroyInstance)(JNIEnv*, jclass, jlong reader) -> void { UnregisterReader(reader); }

KV_JNI(nativeCreateUserData)(JNIEnv* env, jclass) -> jlong {
    // The nothrow form makes the null check below meaningful; a plain new would throw past it,
    // outside the try block.
    CallbackBlock* block = new (std::nothrow) CallbackBlock();
    if (!block) return 0;
    // The block keeps the JavaVM and not the JNIEnv: an env is valid only on its own thread, while
    // callbacks can arrive on the engine's result thread and need the VM to obtain one there.
    if (env->GetJavaVM(&block->vm) != JNI_OK) {
        delete block;
        return 0;
    }
    try {
        return RegisterBlock(block);
    } catch (...) {
        // Registration did not take place, so the block still belongs to this method and is freed
        // here.
        delete block;
        return 0;
    }
}

KV_JNI(nativeDestroyUserData)(JNIEnv* env, jclass, jlong handle) -> void {
    // The block leaves the registry before its references are deleted. An unknown handle yields
    // null and there is nothing to free. The engine gets this block as its user pointer, so no
    // callback may still be using it at this point.
    CallbackBlock* block = UnregisterBlock(handle);
    if (!block) return;
    // Global references are not collected by the JVM and must be deleted by hand. Slots never
    // filled, or emptied by an unregistration, are null and skipped. A new reference slot in
    // CallbackBlock has to be added to this list.
    for (jobject ref : {block->errorCallback, block->textResultCallback, block->intermediateResultCallback,
                        block->errorUser, block->textResultUser, block->intermediateResultUser})
        if (ref) env->DeleteGlobalRef(ref);
    delete block;
}

KV_JNI(nativeGetVersion)(JNIEnv* env, jclass) -> jstring { return env->NewStringUTF(CBarcodeReader::GetVersion()); }

KV_JNI(nativeGetAllParameterTemplateNames)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    int count = reader->GetParameterTemplateCount();
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return ConversionFailed(env);
    // A negative count is turned into an empty array, since NewObjectArray would raise a Java
    // exception for it; the loop below then does not run either.
    jobjectArray names = env->NewObjectArray(count > 0 ? count : 0, stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (!names) return ConversionFailed(env);
    std::vector<char> buffer;
    for (int i = 0; i < count; ++i) {
        // The return code is not used: ReadWhole clears the buffer before each try, so a call that
        // fails without writing gives an empty name and not the previous one.
        ReadWhole(buffer, [&](char* b, int n) { return reader->GetParameterTemplateName(i, b, n); });
        jstring name = env->NewStringUTF(buffer.data());
        if (!name) return ConversionFailed(env);
        env->SetObjectArrayElement(names, i, name);
        // Local references otherwise pile up until the native method returns, and the number of
        // templates has no fixed bound.
        env->DeleteLocalRef(name);
    }
    return names;
}

// A null file name is not refused here: it goes through JavaText like a null template name, and
// the engine's code decides the outcome.
KV_JNI(nativeDecodeFile)(JNIEnv* env, jclass, jlong handle, jstring fileName, jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    JavaText file(env, fileName, JavaText::NullIsEmpty), name(env, templateName, JavaText::NullIsEmpty);
    if (!file.ok() || !name.ok()) return ConversionFailed(env);
    return TextResultsOrException(env, *reader, reader->DecodeFile(file.get(), name.get()));
}

KV_JNI(nativeDecodeFileInMemory)(JNIEnv* env, jclass, jlong handle, jbyteArray fileBytes,
                                 jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    // Must come before JavaBytes, because JNI array functions need a real array. An empty array
    // passes this test and is left to the engine.
    if (!fileBytes) return NewBarcodeReaderException(env, -10002);
    JavaBytes bytes(env, fileBytes);
    JavaText name(env, templateName, JavaText::NullIsEmpty);
    if (!bytes.ok() || !name.ok()) return ConversionFailed(env);
    return TextResultsOrException(env, *reader, reader->DecodeFileInMemory(bytes.get(), bytes.size(), name.get()));
}

namespace {

// The two raw-buffer decodes, with and without an orientation.
jobject DecodePixels(JNIEnv* env, jlong handle, jbyteArray buffer, jint width, jint height, jint stride, jint format,
                     const jint* orientation, jstring templateName) {
    // The checks run from handle to array, text, size and format, and the first that fails decides
    // the code. For the size, height 480 and stride 1920 need 921600 bytes; a longer array is
    // accepted. The product is taken in 64 bits, so 70000 x 70000 does not wrap around. A height
    // or stride of 0 or less skips the size check and is left to the engine.
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    if (!buffer) return NewBarcodeReaderException(env, -10002);
    JavaBytes bytes(env, buffer);
    JavaText name(env, templateName, JavaText::NullIsEmpty);
    if (!bytes.ok() || !name.ok()) return ConversionFailed(env);
    // The engine reads height x stride bytes: a shorter array is refused.
    if (height > 0 && stride > 0 && static_cast<int64_t>(height) * stride > bytes.size())
        return NewBarcodeReaderException(env, -10018);
    // Java can pass any int, so the value is tested before the cast: only a number that names a
    // format may become an ImagePixelFormat.
    if (!IsPixelFormat(format)) return NewBarcodeReaderException(env, kUnsupportedPixelFormat);
    auto pixelFormat = static_cast<ImagePixelFormat>(format);
    // The orientation comes as a pointer so that "none given" differs from 0:
    // nativeDecodeImageData with orientation 0 still takes the overload with an orientation.
    int code = orientation
                   ? reader->DecodeBuffer(bytes.get(), width, height, stride, pixelFormat, *orientation, name.get())
                   : reader->DecodeBuffer(bytes.get(), width, height, stride, pixelFormat, name.get());
    return TextResultsOrException(env, *reader, code);
}

}  // namespace

KV_JNI(nativeDecodeBuffer)(JNIEnv* env, jclass, jlong handle, jbyteArray buffer, jint width, jint height,
                           jint stride, jint format, jstring templateName) -> jobject {
    return DecodePixels(env, handle, buffer, width, height, stride, format, nullptr, templateName);
}

KV_JNI(nativeDecodeImageData)(JNIEnv* env, jclass, jlong handle, jbyteArray buffer, jint width, jint height,
                              jint stride, jint format, jint orientation, jstring templateName) -> jobject {
    return DecodePixels(env, handle, buffer, width, height, stride, format, &orientation, templateName);
}

KV_JNI(nativeDecodeBase64String)(JNIEnv* env, jclass, jlong handle, jstring base64, jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    JavaText text(env, base64, JavaText::NullIsError), name(env, templateName, JavaText::NullIsEmpty);
    // Tested before text.ok(), so that a null string is reported as -10002 and not as a failed
    // conversion.
    if (!base64) return NewBarcodeReaderException(env, -10002);
    if (!text.ok() || !name.ok()) return ConversionFailed(env);
    return TextResultsOrException(env, *reader, reader->DecodeBase64String(text.get(), name.get()));
}

KV_JNI(nativeGetAllTextResults)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    // Code 0 stands in for a successful decode, so the shared helper goes straight to fetching
    // what the reader holds.
    return TextResultsOrException(env, *reader, 0);
}

KV_JNI(nativeGetRuntimeSettings)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    tagPublicRuntimeSettings settings{};
    int code = reader->GetRuntimeSettings(&settings);
    // A timeout code does not stop the settings from being returned, the same tolerance as in
    // TextResultsOrException.
    if (code != 0 && code != -10026) return NewBarcodeReaderException(env, code);
    jobject object = NewPublicRuntimeSettings(env, settings);
    return object ? object : ConversionFailed(env);
}

KV_JNI(nativeUpdateRuntimeSettings)(JNIEnv* env, jclass, jlong handle, jobject settings) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    tagPublicRuntimeSettings record{};
    if (!ReadPublicRuntimeSettings(env, settings, &record)) {
        // Reading the fields can leave a Java exception pending, and further JNI calls such as
        // creating the result object are not allowed until it is cleared. Whatever the reason for
        // the failed read, Java sees -10002.
        env->ExceptionClear();
        return NewBarcodeReaderException(env, -10002);
    }
    return StatusWithBuffer(env, [&](char* b, int n) { return reader->UpdateRuntimeSettings(&record, b, n); });
}

KV_JNI(nativeResetRuntimeSettings)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    return NewBarcodeReaderException(env, reader->ResetRuntimeSettings());
}

namespace {

using TemplateCall = int (CBarcodeReader::*)(const char*, ConflictMode, char*, int);

// The four template methods of the engine share one signature, so a member pointer picks the one
// to run. The text is JSON or a path depending on that method; nothing here looks at it. The
// conflict mode is cast as it comes, so the Java side must pass 1 (keep) or 2 (replace).
jobject RunTemplateCall(JNIEnv* env, jlong handle, jstring text, jint conflictMode, TemplateCall call) {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    JavaText content(env, text, JavaText::NullIsEmpty);
    if (!content.ok()) return ConversionFailed(env);
    return StatusWithBuffer(env, [&](char* b, int n) {
        return ((*reader).*call)(content.get(), static_cast<ConflictMode>(conflictMode), b, n);
    });
}

}  // namespace

KV_JNI(nativeInitRuntimeSettingsWithString)(JNIEnv* env, jclass, jlong handle, jstring json,
                                            jint conflictMode) -> jobject {
    return RunTemplateCall(env, handle, json, conflictMode, &CBarcodeReader::InitRuntimeSettingsWithString);
}

KV_JNI(nativeInitRuntimeSettingsWithFile)(JNIEnv* env, jclass, jlong handle, jstring path,
                                          jint conflictMode) -> jobject {
    return RunTemplateCall(env, handle, path, conflictMode, &CBarcodeReader::InitRuntimeSettingsWithFile);
}

KV_JNI(nativeAppendTplStringToRuntimeSettings)(JNIEnv* env, jclass, jlong handle, jstring json,
                                               jint conflictMode) -> jobject {
    return RunTemplateCall(env, handle, json, conflictMode, &CBarcodeReader::AppendTplStringToRuntimeSettings);
}

KV_JNI(nativeAppendTplFileToRuntimeSettings)(JNIEnv* env, jclass, jlong handle, jstring path,
                                             jint conflictMode) -> jobject {
    return RunTemplateCall(env, handle, path, conflictMode, &CBarcodeReader::AppendTplFileToRuntimeSettings);
}

KV_JNI(nativeOutputSettingsToFile)(JNIEnv* env, jclass, jlong handle, jstring filePath,
                                   jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    // Both strings are required here, while the decode methods accept a null template name. The
    // check comes before the conversion to give null its own code.
    if (!filePath || !templateName) return NewBarcodeReaderException(env, -10002);
    JavaText path(env, filePath, JavaText::NullIsError), name(env, templateName, JavaText::NullIsError);
    if (!path.ok() || !name.ok()) return ConversionFailed(env);
    return NewBarcodeReaderException(env, reader->OutputSettingsToFile(path.get(), name.get()));
}

KV_JNI(nativeOutputSettingsToString)(JNIEnv* env, jclass, jlong handle, jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    if (!templateName) return NewBarcodeReaderException(env, -10002);
    JavaText name(env, templateName, JavaText::NullIsError);
    if (!name.ok()) return ConversionFailed(env);
    // The whole text, however long the template.
    char* content = nullptr;
    int code = reader->OutputSettingsToNewString(&content, name.get());
    // NewStringUTF copies the text, so the native string can be released directly afterwards. It
    // must not be released earlier.
    jstring text = code == 0 && content ? env->NewStringUTF(content) : nullptr;
    // Runs before either return, so the engine's string is given back on failure as well.
    CBarcodeReader::ReleaseSettingsString(&content);
    if (code != 0) return NewBarcodeReaderException(env, code);
    return text ? static_cast<jobject>(text) : ConversionFailed(env);
}

KV_JNI(nativeSetModeArgument)(JNIEnv* env, jclass, jlong handle, jstring modesName, jint index,
                              jstring argumentName, jstring argumentValue) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    JavaText modes(env, modesName, JavaText::NullIsEmpty), argument(env, argumentName, JavaText::NullIsEmpty),
        value(env, argumentValue, JavaText::NullIsEmpty);
    // All three texts must have converted before the engine is called, so a failed conversion
    // changes no setting. The index is passed on unchecked, and the engine answers through its
    // code and the buffer.
    if (!modes.ok() || !argument.ok() || !value.ok()) return ConversionFailed(env);
    return StatusWithBuffer(env, [&](char* b, int n) {
        return reader->SetModeArgument(modes.get(), index, argument.get(), value.get(), b, n);
    });
}

KV_JNI(nativeGetModeArgument)(JNIEnv* env, jclass, jlong handle, jstring modesName, jint index,
                              jstring argumentName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    JavaText modes(env, modesName, JavaText::NullIsEmpty), argument(env, argumentName, JavaText::NullIsEmpty);
    if (!modes.ok() || !argument.ok()) return ConversionFailed(env);
    // Only the value buffer grows; the error text has a fixed size, so a long message never causes
    // another try.
    std::vector<char> value, error(kErrorBufferLength, 0);
    int code = ReadWhole(value, [&](char* b, int n) {
        // ReadWhole may run this several times. Clearing the text first keeps a message from an
        // earlier try out of the final one.
        std::fill(error.begin(), error.end(), 0);
        return reader->GetModeArgument(modes.get(), index, argument.get(), b, n, error.data(), kErrorBufferLength);
    });
    if (code != 0) return NewBarcodeReaderException(env, code, error.data());
    jstring text = env->NewStringUTF(value.data());
    return text ? static_cast<jobject>(text) : ConversionFailed(env);
}

KV_JNI(nativeInitFrameDecodingParameters)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    tagFrameDecodingParameters parameters{};
    int code = reader->InitFrameDecodingParameters(&parameters);
    // Every code other than 0 is a failure here, including the -10026 that
    // nativeGetRuntimeSettings lets pass.
    if (code != 0) return NewBarcodeReaderException(env, code);
    jobject object = NewFrameDecodingParameters(env, parameters);
    return object ? object : ConversionFailed(env);
}

KV_JNI(nativeStartFrameDecoding)(JNIEnv* env, jclass, jlong handle, jint maxQueueLength, jint maxResultQueueLength,
                                 jint width, jint height, jint stride, jint format, jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    JavaText name(env, templateName, JavaText::NullIsEmpty);
    if (!name.ok()) return ConversionFailed(env);
    if (!IsPixelFormat(format)) return NewBarcodeReaderException(env, kUnsupportedPixelFormat);
    int code = reader->StartFrameDecoding(maxQueueLength, maxResultQueueLength, width, height, stride,
                                          static_cast<ImagePixelFormat>(format), name.get());
    // Remembers the size of one frame for the check in nativeAppendFrame: stride 3840 and height
    // 720 make 2764800 bytes. It is set only after the engine has accepted the start, so a refused
    // second start leaves the size of the running session in place.
    if (code == 0) SetFrameBytes(handle, static_cast<int64_t>(stride) * height);
    return NewBarcodeReaderException(env, code);
}

KV_JNI(nativeStartFrameDecodingEx)(JNIEnv* env, jclass, jlong handle, jobject parameters,
                                   jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    tagFrameDecodingParameters record{};
    if (!ReadFrameDecodingParameters(env, parameters, &record)) {
        env->ExceptionClear();
        return NewBarcodeReaderException(env, -10002);
    }
    JavaText name(env, templateName, JavaText::NullIsEmpty);
    if (!name.ok()) return ConversionFailed(env);
    int code = reader->StartFrameDecodingEx(record, name.get());
    // Same bookkeeping as in nativeStartFrameDecoding, with the sizes taken from the record;
    // without it nativeAppendFrame would compare against a size that does not belong to this
    // session.
    if (code == 0) SetFrameBytes(handle, static_cast<int64_t>(record.stride) * record.height);
    return NewBarcodeReaderException(env, code);
}

KV_JNI(nativeAppendFrame)(JNIEnv* env, jclass, jlong handle, jbyteArray frame) -> jint {
    auto reader = LookupReader(handle);
    // The method returns an int, so it cannot hand back an exception object: a closed reader, a
    // null frame, a failed conversion and a short array all become -1.
    if (!reader || !frame) return -1;
    JavaBytes bytes(env, frame);
    if (!bytes.ok()) {
        env->ExceptionClear();
        return -1;
    }
    // The engine copies one whole frame: a shorter array is not queued.
    if (bytes.size() < FrameBytesOf(handle)) return -1;
    // Because the engine takes its own copy, the Java bytes may be released when this method
    // returns, even though the frame is decoded later.
    return reader->AppendFrame(bytes.get());
}

KV_JNI(nativeGetLengthOfFrameQueue)(JNIEnv*, jclass, jlong handle) -> jint {
    auto reader = LookupReader(handle);
    // A closed reader looks the same as an empty queue to the caller, since the int has no room
    // for an error.
    return reader ? reader->GetLengthOfFrameQueue() : 0;
}

KV_JNI(nativeStopFrameDecoding)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    // Decoding has to be stopped before callbacks can be changed, because the engine refuses a
    // registration while it runs.
    return NewBarcodeReaderException(env, reader->StopFrameDecoding());
}

namespace {

// New references replace the old ones only when the engine accepts the registration.
template <class Register>
jobject RegisterCallback(JNIEnv* env, jlong handle, jlong blockHandle, jobject callback, jobject user,
                         jobject CallbackBlock::*callbackSlot, jobject CallbackBlock::*userSlot, Register engine) {
    // Shared by the three callback kinds: the member pointers name the slots in the block, and the
    // functor makes the engine call. Everything that can fail comes before the first write to the
    // block, so an error leaves the earlier registration intact.
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    CallbackBlock* block = LookupBlock(blockHandle);
    if (!block) return NewBarcodeReaderException(env, -10002);
    // Local references end with this native call, but the callbacks come later and perhaps on
    // another thread, so global ones are needed.
    jobject newCallback = callback ? env->NewGlobalRef(callback) : nullptr;
    jobject newUser = user ? env->NewGlobalRef(user) : nullptr;
    // One of the two references may have been created when the other failed, so each is checked
    // and deleted on its own. A null callback or user object is allowed and is not an error.
    if ((callback && !newCallback) || (user && !newUser)) {
        if (newCallback) env->DeleteGlobalRef(newCallback);
        if (newUser) env->DeleteGlobalRef(newUser);
        return ConversionFailed(env);
    }
    // While frame decoding runs the engine refuses, and the result thread keeps reading the
    // old references; otherwise no callback runs and the slots can change.
    int code = engine(*reader, callback ? block : nullptr);
    if (code != 0) {
        if (newCallback) env->DeleteGlobalRef(newCallback);
        if (newUser) env->DeleteGlobalRef(newUser);
        return NewBarcodeReaderException(env, code);
    }
    // The slots get their new values before the old references are deleted, so they never hold a
    // deleted one. When a null callback unregisters the kind, its slot becomes null, but a user
    // object passed with it is still kept until the next change or until the block is destroyed.
    jobject oldCallback = block->*callbackSlot, oldUser = block->*userSlot;
    block->*callbackSlot = newCallback;
    block->*userSlot = newUser;
    if (oldCallback) env->DeleteGlobalRef(oldCallback);
    if (oldUser) env->DeleteGlobalRef(oldUser);
    NoteCallbackBlock(handle, block);
    return NewBarcodeReaderException(env, code);
}

}  // namespace

KV_JNI(nativeSetErrorCallback)(JNIEnv* env, jclass, jlong handle, jlong block, jobject callback,
                               jobject user) -> jobject {
    return RegisterCallback(env, handle, block, callback, user, &CallbackBlock::errorCallback,
                            &CallbackBlock::errorUser, [](CBarcodeReader& r, CallbackBlock* b) {
                                // A null callback object unregisters the kind.
                                return r.SetErrorCallback(b ? ErrorCallbackTrampoline : nullptr, b);
                            });
}

KV_JNI(nativeSetTextResultCallback)(JNIEnv* env, jclass, jlong handle, jlong block, jobject callback,
                                    jobject user) -> jobject {
    return RegisterCallback(env, handle, block, callback, user, &CallbackBlock::textResultCallback,
                            &CallbackBlock::textResultUser, [](CBarcodeReader& r, CallbackBlock* b) {
                                // One Java registration covers two engine callbacks, the text
                                // results and the unique barcodes. Both get the same block, and a
                                // null callback removes both.
                                r.SetTextResultCallback(b ? TextResultCallbackTrampoline : nullptr, b);
                                return r.SetUniqueBarcodeCallback(b ? UniqueBarcodeCallbackTrampoline : nullptr, b);
                            });
}

KV_JNI(nativeSetIntermediateResultCallback)(JNIEnv* env, jclass, jlong handle, jlong block, jobject callback,
                                            jobject user) -> jobject {
    return RegisterCallback(env, handle, block, callback, user, &CallbackBlock::intermediateResultCallback,
                            &CallbackBlock::intermediateResultUser, [](CBarcodeReader& r, CallbackBlock* b) {
                                // The lambda captures nothing: the trampoline is a plain function
                                // that finds the Java objects through the block passed as its user
                                // pointer.
                                return r.SetIntermediateResultCallback(
                                    b ? IntermediateResultCallbackTrampoline : nullptr, b);
                            });
}

KV_JNI(nativeTransformCoordinates)(JNIEnv* env, jclass, jobject point, jdoubleArray matrix) -> jobject {
    if (!point || !matrix) return NewBarcodeReaderException(env, -10002);
    // Nine values are copied below, so any other length is refused first; the copy would otherwise
    // raise a Java exception for a shorter array.
    if (env->GetArrayLength(matrix) != 9) return NewBarcodeReaderException(env, -10000);
    double values[9];
    // The values are copied into a local array, so there is nothing to release on the later
    // returns.
    env->GetDoubleArrayRegion(matrix, 0, 9, values);
    tagQTXPoint in{};
    ObjectReader reader(env, point);
    // The reads are chained and checked once afterwards; in may be used only if both fields were
    // read.
    reader.Int("x", &in.x).Int("y", &in.y);
    if (!reader.ok() || env->ExceptionCheck()) return ConversionFailed(env);
    // Needs no reader handle, and the Java point passed in stays unchanged: the result is a new
    // object.
    tagQTXPoint out = CBarcodeReader::TransformCoordinates(in, values);
    jobject result = NewJavaPoint(env, out.x, out.y);
    return result ? result : ConversionFailed(env);
}

