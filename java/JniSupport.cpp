/*
 * Keeps the registry that turns Java long handles into live readers and callback blocks, and moves
 * data between native records and Java objects. One mutex guards both tables; lookups copy a
 * shared pointer under it, while destroying readers and detaching callbacks happen after it is
 * released. A handle works only between its register and unregister calls. ObjectWriter and
 * ObjectReader find fields by name and remember the first failure, so callers can chain many steps
 * and test the outcome once at the end.
 */
#include "JniSupport.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velorin::qtx::jni {
namespace {

struct ReaderEntry {
    std::shared_ptr<CBarcodeReader> reader;
    // Created with the entry, so a registered reader has a cache from the start. It is shared so
    // that a call holding it can finish after the reader is unregistered.
    std::shared_ptr<IntermediateCache> intermediates = std::make_shared<IntermediateCache>();
    int64_t frameBytes = 0;
    // Not owned by the entry: it only lets UnregisterBlock find the readers that use a given
    // block.
    CallbackBlock* block = nullptr;
};

// The function-local static is built on first use, which C++ makes thread-safe. One mutex for both
// tables lets UnregisterBlock remove a block and collect its readers in a single step.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<jlong, ReaderEntry>& Readers() {
    static std::unordered_map<jlong, ReaderEntry> readers;
    return readers;
}
std::unordered_set<jlong>& Blocks() {
    static std::unordered_set<jlong> blocks;
    return blocks;
}

// The handle is the object's address, widened through uintptr_t so that LookupBlock can cast it
// back unchanged.
jlong HandleOf(const void* p) { return static_cast<jlong>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

std::shared_ptr<CBarcodeReader> LookupReader(jlong handle) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Readers().find(handle);
    return it == Readers().end() ? nullptr : it->second.reader;
}

// Takes ownership: the shared pointer will delete the reader, so it must come from new and have no
// other owner.
jlong RegisterReader(CBarcodeReader* reader) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    jlong handle = HandleOf(reader);
    Readers()[handle].reader.reset(reader);
    return handle;
}

void UnregisterReader(jlong handle) {
    // Both pointers are declared before the locked block so that they outlive the lock. If another
    // call still holds a copy, that call releases the object last.
    std::shared_ptr<CBarcodeReader> last;
    std::shared_ptr<IntermediateCache> cache;  // freed with the reader, after calls using it
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto it = Readers().find(handle);
        if (it == Readers().end()) return;
        last = std::move(it->second.reader);
        cache = std::move(it->second.intermediates);
        Readers().erase(it);
    }
    // Destroyed outside the registry lock: the destructor joins the frame threads.
}

int64_t FrameBytesOf(jlong handle) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Readers().find(handle);
    return it == Readers().end() ? 0 : it->second.frameBytes;
}

void SetFrameBytes(jlong handle, int64_t bytes) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Readers().find(handle);
    // Uses find rather than operator[], which would create an empty entry for a handle that is
    // already closed.
    if (it != Readers().end()) it->second.frameBytes = bytes;
}

void NoteCallbackBlock(jlong handle, CallbackBlock* block) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Readers().find(handle);
    if (it != Readers().end()) it->second.block = block;
}

std::shared_ptr<IntermediateCache> LookupIntermediateCache(jlong handle) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Readers().find(handle);
    return it == Readers().end() ? nullptr : it->second.intermediates;
}

CallbackBlock* LookupBlock(jlong handle) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // The number is cast to a pointer only when it is in the set, so an unknown handle answers
    // null and is never dereferenced.
    return Blocks().count(handle) ? reinterpret_cast<CallbackBlock*>(static_cast<uintptr_t>(handle)) : nullptr;
}

jlong RegisterBlock(CallbackBlock* block) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    jlong handle = HandleOf(block);
    Blocks().insert(handle);
    return handle;
}

CallbackBlock* UnregisterBlock(jlong handle) {
    // Holding the readers here keeps them alive while they are detached, even if another thread
    // unregisters one after the lock is released.
    std::vector<std::shared_ptr<CBarcodeReader>> users;
    CallbackBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        // Erasing first means a second call with the same handle answers null, so the caller gets
        // the block to free only once.
        if (!Blocks().erase(handle)) return nullptr;
        block = reinterpret_cast<CallbackBlock*>(static_cast<uintptr_t>(handle));
        for (auto& entry : Readers()) {
            if (entry.second.block != block) continue;
            entry.second.block = nullptr;
            users.push_back(entry.second.reader);
        }
    }
    // The trampolines read the block on the result thread: no reader may keep it registered.
    for (auto& reader : users) {
        // Runs without the registry lock, so threads that need the registry are not held up while
        // decoding stops.
        reader->StopFrameDecoding();
        reader->SetErrorCallback(nullptr, nullptr);
        reader->SetTextResultCallback(nullptr, nullptr);
        reader->SetUniqueBarcodeCallback(nullptr, nullptr);
        reader->SetIntermediateResultCallback(nullptr, nullptr);
    }
    return block;
}

jobject NewBarcodeReaderException(JNIEnv* env, int code, const char* message) {
    // The text comes from the caller, else from the code's table entry, else it is empty, so
    // NewStringUTF is never given null.
    if (!message) message = CBarcodeReader::GetErrorString(code);
    jstring text = env->NewStringUTF(message ? message : "");
    if (!text) return nullptr;
    jobject object = nullptr;
    jclass cls = env->FindClass("com/velorin/qtx/BarcodeReaderException");
    if (cls) {
        jmethodID init = env->GetMethodID(cls, "<init>", "(ILjava/lang/String;)V");
        if (init) object = env->NewObject(cls, init, static_cast<jint>(code), text);
        env->DeleteLocalRef(cls);
    }
    env->DeleteLocalRef(text);
    return object;
}

jobject ConversionFailed(JNIEnv* env) {
    // FindClass, NewObject and most other JNI calls must not run with an error pending, so it is
    // cleared before the exception object is built. That object is returned, not thrown.
    env->ExceptionClear();
    return NewBarcodeReaderException(env, -10000);
}

jobject ClosedReader(JNIEnv* env) { return NewBarcodeReaderException(env, -10002); }

JavaText::JavaText(JNIEnv* env, jstring text, NullRule rule) : m_env(env), m_text(text) {
    if (!text) {
        // The literal is not owned, so the destructor does not release it. Under NullIsError the
        // pointer stays null and ok() answers false.
        if (rule == NullIsEmpty) m_chars = "";
        return;
    }
    m_chars = env->GetStringUTFChars(text, nullptr);
    m_owned = m_chars != nullptr;
}

JavaText::~JavaText() {
    if (m_owned) m_env->ReleaseStringUTFChars(m_text, m_chars);
}

JavaBytes::JavaBytes(JNIEnv* env, jbyteArray bytes) : m_env(env), m_array(bytes) {
    if (!bytes) return;
    m_length = env->GetArrayLength(bytes);
    m_elements = env->GetByteArrayElements(bytes, nullptr);
}

JavaBytes::~JavaBytes() {
    if (m_elements) m_env->ReleaseByteArrayElements(m_array, m_elements, JNI_ABORT);
}

// A null m_object is the failure mark: it stays null when the class, its no-argument constructor
// or the new object is unavailable.
ObjectWriter::ObjectWriter(JNIEnv* env, const char* className) : m_env(env) {
    m_class = env->FindClass(className);
    if (!m_class) return;
    jmethodID init = env->GetMethodID(m_class, "<init>", "()V");
    if (init) m_object = env->NewObject(m_class, init);
}

ObjectWriter::~ObjectWriter() {
    if (m_object) m_env->DeleteLocalRef(m_object);
    if (m_class) m_env->DeleteLocalRef(m_class);
}

// Dropping the object makes ok() false, and the setters then return without touching Java again.
void ObjectWriter::Fail() {
    if (m_object) m_env->DeleteLocalRef(m_object);
    m_object = nullptr;
}

jfieldID ObjectWriter::Field(const char* name, const char* signature) {
    if (!m_object) return nullptr;
    jfieldID id = m_env->GetFieldID(m_class, name, signature);
    if (!id) Fail();
    return id;
}

ObjectWriter& ObjectWriter::Int(const char* name, jint value) {
    if (jfieldID id = Field(name, "I")) m_env->SetIntField(m_object, id, value);
    return *this;
}

ObjectWriter& ObjectWriter::Float(const char* name, jfloat value) {
    if (jfieldID id = Field(name, "F")) m_env->SetFloatField(m_object, id, value);
    return *this;
}

ObjectWriter& ObjectWriter::Byte(const char* name, jbyte value) {
    if (jfieldID id = Field(name, "B")) m_env->SetByteField(m_object, id, value);
    return *this;
}

// Consumes the local reference in every case, also when the field is missing or the object has
// already failed, so callers never delete the value themselves.
ObjectWriter& ObjectWriter::Object(const char* name, const char* signature, jobject value) {
    if (!value) {
        Fail();
        return *this;
    }
    if (jfieldID id = Field(name, signature)) m_env->SetObjectField(m_object, id, value);
    m_env->DeleteLocalRef(value);
    return *this;
}

ObjectWriter& ObjectWriter::Ints(const char* name, const int32_t* values, jsize count) {
    // Tested before the array is made, because allocating with an error pending is not allowed. A
    // failed allocation passes null to Object(), which fails the writer.
    if (!m_object) return *this;
    jintArray array = m_env->NewIntArray(count);
    if (array) m_env->SetIntArrayRegion(array, 0, count, reinterpret_cast<const jint*>(values));
    return Object(name, "[I", array);
}

ObjectWriter& ObjectWriter::Doubles(const char* name, const double* values, jsize count) {
    if (!m_object) return *this;
    jdoubleArray array = m_env->NewDoubleArray(count);
    if (array) m_env->SetDoubleArrayRegion(array, 0, count, values);
    return Object(name, "[D", array);
}

ObjectWriter& ObjectWriter::Floats(const char* name, const float* values, jsize count) {
    if (!m_object) return *this;
    jfloatArray array = m_env->NewFloatArray(count);
    if (array) m_env->SetFloatArrayRegion(array, 0, count, values);
    return Object(name, "[F", array);
}

ObjectWriter& ObjectWriter::Bytes(const char* name, const uint8_t* values, jsize count) {
    if (!m_object) return *this;
    return Object(name, "[B", NewByteArray(m_env, values, count));
}

ObjectWriter& ObjectWriter::Label(const char* name, const char* text) {
    if (!m_object) return *this;
    // NewStringUTF reads modified UTF-8, which suits plain labels; decoded barcode text takes the
    // byte[] route of NewDecodedText instead.
    return Object(name, "Ljava/lang/String;", m_env->NewStringUTF(text ? text : ""));
}

jobject ObjectWriter::take() {
    jobject object = m_object;
    // Clearing the member keeps the destructor from deleting the reference just handed over. It
    // also makes ok() false, so take() must be the last step.
    m_object = nullptr;
    return object;
}

ObjectReader::ObjectReader(JNIEnv* env, jobject object) : m_env(env), m_object(object), m_ok(object != nullptr) {
    if (m_ok) m_class = env->GetObjectClass(object);
    // A null object leaves m_class null, so every later read fails without a JNI call.
    m_ok = m_class != nullptr;
}

ObjectReader::~ObjectReader() {
    if (m_class) m_env->DeleteLocalRef(m_class);
}

jfieldID ObjectReader::Field(const char* name, const char* signature) {
    if (!m_ok) return nullptr;
    jfieldID id = m_env->GetFieldID(m_class, name, signature);
    if (!id) m_ok = false;
    return id;
}

ObjectReader& ObjectReader::Int(const char* name, void* out) {
    if (jfieldID id = Field(name, "I")) {
        int32_t value = m_env->GetIntField(m_object, id);
        std::memcpy(out, &value, sizeof value);
    }
    return *this;
}

ObjectReader& ObjectReader::Float(const char* name, void* out) {
    if (jfieldID id = Field(name, "F")) {
        float value = m_env->GetFloatField(m_object, id);
        std::memcpy(out, &value, sizeof value);
    }
    return *this;
}

ObjectReader& ObjectReader::Ints(const char* name, int32_t* out, jsize count) {
    jobject value = Object(name, "[I");
    if (!value) {
        m_ok = false;
        return *this;
    }
    jintArray array = static_cast<jintArray>(value);
    // Elements beyond count are ignored; a shorter array is refused.
    if (m_env->GetArrayLength(array) < count)
        m_ok = false;
    else
        m_env->GetIntArrayRegion(array, 0, count, reinterpret_cast<jint*>(out));
    if (m_env->ExceptionCheck()) m_ok = false;
    m_env->DeleteLocalRef(value);
    return *this;
}

jobject ObjectReader::Object(const char* name, const char* signature) {
    jfieldID id = Field(name, signature);
    // Null has two meanings: after a failed lookup ok() is false, but for a field that holds null
    // ok() stays true, so callers must test the result itself.
    return id ? m_env->GetObjectField(m_object, id) : nullptr;
}

jbyteArray NewByteArray(JNIEnv* env, const uint8_t* bytes, jsize count) {
    // Inconsistent input gives an empty array, not a failure: a count of 5 with null bytes, or a
    // count of -1, both become 0.
    if (count < 0 || (count > 0 && !bytes)) count = 0;
    jbyteArray array = env->NewByteArray(count);
    if (array && count > 0) env->SetByteArrayRegion(array, 0, count, reinterpret_cast<const jbyte*>(bytes));
    return array;
}

}  // namespace velorin::qtx::jni
