// Frame decoding parameters to and from Java, and the callbacks run on the result thread.
#include <cstring>

#include "JniSupport.h"

namespace velorin::qtx::jni {
namespace {

// Attached to the VM for one callback; a thread the VM already knows is left attached.
class AttachedThread {
public:
    // GetEnv separates the cases: JNI_OK means the VM already knows this thread, JNI_EDETACHED
    // means it must be attached first, and m_attached is set only when that attach succeeds. With
    // a null VM, a failed attach or another GetEnv result, env() stays null, which callers must
    // test before using it.
    explicit AttachedThread(JavaVM* vm) : m_vm(vm) {
        if (!vm) return;
        void* env = nullptr;
        jint state = vm->GetEnv(&env, JNI_VERSION_1_6);
        if (state == JNI_OK) {
            m_env = static_cast<JNIEnv*>(env);
        } else if (state == JNI_EDETACHED && vm->AttachCurrentThread(&env, nullptr) == JNI_OK) {
            m_env = static_cast<JNIEnv*>(env);
            m_attached = true;
        }
    }
    // The order matters: m_env is no longer valid once the thread is detached, so the exception
    // check comes first. On a thread that stays attached, a pending exception would otherwise
    // carry over into later JNI calls.
    ~AttachedThread() {
        if (m_env && m_env->ExceptionCheck()) m_env->ExceptionClear();  // a throwing callback ends here
        if (m_attached) m_vm->DetachCurrentThread();
    }
    // A copy would carry m_attached along and detach the same thread a second time.
    AttachedThread(const AttachedThread&) = delete;
    AttachedThread& operator=(const AttachedThread&) = delete;
    JNIEnv* env() const { return m_env; }

private:
    JavaVM* m_vm;
    JNIEnv* m_env = nullptr;
    bool m_attached = false;
};

// The method of a registered callback object, or null (no object, class or method).
jmethodID CallbackMethod(JNIEnv* env, jobject callback, const char* name, const char* signature) {
    if (!callback) return nullptr;
    // The class is taken from the object itself, so any class that declares or inherits a method
    // with this name and signature will serve.
    jclass cls = env->GetObjectClass(callback);
    if (!cls) return nullptr;
    jmethodID method = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    // A failed GetMethodID leaves an exception pending, and most JNI calls are not allowed in that
    // state. Clearing it turns a missing method into a skipped callback.
    if (!method) env->ExceptionClear();
    return method;
}

// Takes over results: the engine array is freed here whether or not Java gets to see it. A null
// user leads to a null env, so block is dereferenced only where env has been tested.
void DeliverTextResults(int frameId, TextResultArray* results, void* user, const char* methodName) {
    const CallbackBlock* block = static_cast<const CallbackBlock*>(user);
    // Converted before the engine array is freed; the Java objects hold no engine memory.
    AttachedThread thread(block ? block->vm : nullptr);
    JNIEnv* env = thread.env();
    // Null travels down this chain: no env gives no method, no method gives no array, and no array
    // ends the delivery after the free.
    jmethodID method = env ? CallbackMethod(env, block->textResultCallback, methodName,
                                            "(I[Lcom/velorin/qtx/TextResult;Ljava/lang/Object;)V")
                           : nullptr;
    jobjectArray array = method ? NewTextResultArray(env, results) : nullptr;
    CBarcodeReader::FreeTextResults(&results);
    // Tested after the free, since returning earlier would leak the engine array. A null here can
    // also come from a failed conversion; an exception left by it is cleared when thread is
    // destroyed.
    if (!array) return;
    env->CallVoidMethod(block->textResultCallback, method, static_cast<jint>(frameId), array,
                        block->textResultUser);
    // On a thread that was attached beforehand no detach follows to drop local references, so this
    // one is released by hand. DeleteLocalRef is allowed even while an exception is pending.
    env->DeleteLocalRef(array);
}

}  // namespace

void ErrorCallbackTrampoline(int frameId, int errorCode, void* user) {
    const CallbackBlock* block = static_cast<const CallbackBlock*>(user);
    AttachedThread thread(block ? block->vm : nullptr);
    JNIEnv* env = thread.env();
    // There is no engine array to release in this callback, so it can return at once.
    if (!env) return;
    jmethodID method = CallbackMethod(env, block->errorCallback, "errorCallback", "(IILjava/lang/Object;)V");
    if (method)
        env->CallVoidMethod(block->errorCallback, method, static_cast<jint>(frameId), static_cast<jint>(errorCode),
                            block->errorUser);
}

void TextResultCallbackTrampoline(int frameId, TextResultArray* results, void* user) {
    DeliverTextResults(frameId, results, user, "textResultCallback");
}

// Shares the callback object and user value with textResultCallback; only the Java method name
// differs, so one registered object must offer both methods to receive both.
void UniqueBarcodeCallbackTrampoline(int frameId, TextResultArray* results, void* user) {
    DeliverTextResults(frameId, results, user, "uniqueBarcodeCallback");
}

// Follows the steps and the ownership rule of DeliverTextResults, with its own callback object,
// user value and free function.
void IntermediateResultCallbackTrampoline(int frameId, IntermediateResultArray* results, void* user) {
    const CallbackBlock* block = static_cast<const CallbackBlock*>(user);
    AttachedThread thread(block ? block->vm : nullptr);
    JNIEnv* env = thread.env();
    jmethodID method = env ? CallbackMethod(env, block->intermediateResultCallback, "intermediateResultCallback",
                                            "(I[Lcom/velorin/qtx/IntermediateResult;Ljava/lang/Object;)V")
                           : nullptr;
    // Generation 0: reference tokens of a callback are never taken back, the array dies here.
    jobjectArray array = method ? NewIntermediateResultArray(env, results, 0) : nullptr;
    CBarcodeReader::FreeIntermediateResults(&results);
    if (!array) return;
    env->CallVoidMethod(block->intermediateResultCallback, method, static_cast<jint>(frameId), array,
                        block->intermediateResultUser);
    env->DeleteLocalRef(array);
}

jobject NewFrameDecodingParameters(JNIEnv* env, const tagFrameDecodingParameters& p) {
    ObjectWriter w(env, "com/velorin/qtx/FrameDecodingParameters");
    w.Int("maxQueueLength", p.maxQueueLength).Int("maxResultQueueLength", p.maxResultQueueLength)
        .Int("width", p.width).Int("height", p.height).Int("stride", p.stride)
        .Int("imagePixelFormat", p.imagePixelFormat).Float("threshold", p.threshold).Int("fps", p.fps)
        .Int("autoFilter", p.autoFilter).Int("clarityCalculationMethod", p.clarityCalculationMethod)
        .Int("clarityFilterMode", p.clarityFilterMode).Int("duplicateForgetTime", p.duplicateForgetTime)
        .Int("orientation", p.orientation);
    tagRegionDefinition region;
    std::memcpy(&region, &p.region, sizeof region);
    // The argument is evaluated before Object is entered, so ok() is tested first; otherwise a
    // region would be built even after an earlier write had failed.
    if (w.ok()) w.Object("region", "Lcom/velorin/qtx/RegionDefinition;", NewRegionDefinition(env, region));
    return w.take();
}

// The scalar fields are read straight into p, while the region is copied in only after it has been
// read completely. After a false return p may therefore be partly overwritten and must not be
// used.
bool ReadFrameDecodingParameters(JNIEnv* env, jobject parameters, tagFrameDecodingParameters* p) {
    ObjectReader r(env, parameters);
    r.Int("maxQueueLength", &p->maxQueueLength).Int("maxResultQueueLength", &p->maxResultQueueLength)
        .Int("width", &p->width).Int("height", &p->height).Int("stride", &p->stride)
        .Int("imagePixelFormat", &p->imagePixelFormat).Float("threshold", &p->threshold).Int("fps", &p->fps)
        .Int("autoFilter", &p->autoFilter).Int("clarityCalculationMethod", &p->clarityCalculationMethod)
        .Int("clarityFilterMode", &p->clarityFilterMode).Int("duplicateForgetTime", &p->duplicateForgetTime)
        .Int("orientation", &p->orientation);
    // A null region field is a failure, not a default: regionObject stays null, ok becomes false
    // and p->region is left untouched.
    jobject regionObject = r.ok() ? r.Object("region", "Lcom/velorin/qtx/RegionDefinition;") : nullptr;
    tagRegionDefinition region{};
    bool ok = regionObject && ReadRegionDefinition(env, regionObject, &region);
    if (regionObject) env->DeleteLocalRef(regionObject);
    if (ok) std::memcpy(&p->region, &region, sizeof region);
    return ok && !env->ExceptionCheck();
}

}  // namespace velorin::qtx::jni
