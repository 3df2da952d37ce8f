// Intermediate results to and from Java: fetching into the reader's cache, default records, and
// decoding again from Java objects.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "JniSupport.h"

using velorin::qtx::CBarcodeReader;
using namespace velorin::qtx::jni;

// The symbol name follows the JNI naming scheme by which the VM finds a native method, so package,
// class and method must match the Java side. The auto is completed by the trailing return type
// written after each parameter list.
#define KV_JNI(name) extern "C" JNIEXPORT auto JNICALL Java_com_velorin_qtx_BarcodeReader_##name

namespace velorin::qtx::jni {
namespace {

// Reported when reference tokens are missing, are not Long objects, or do not fit the cached
// array.
constexpr int kInvalidValue = -10038;
// 24 bits leave room for record indexes 0 to 16777215; the bits above them hold the generation.
// NewPayloadArray packs the number and References unpacks it, so both depend on this width.
constexpr int kRecordBits = 24;  // record index within a reference token's first number

// Null means the type carries no payloads Java can hold. Callers rely on this to tell an
// unsupported type from a failed conversion.
const char* PayloadClass(int dataType) {
    switch (dataType) {
        case IMRDT_IMAGE: return "com/velorin/qtx/ImageData";
        case IMRDT_CONTOUR: return "com/velorin/qtx/Contour";
        case IMRDT_LINESEGMENT: return "com/velorin/qtx/LineSegment";
        case IMRDT_LOCALIZATIONRESULT: return "com/velorin/qtx/LocalizationResult";
        case IMRDT_REGIONOFINTEREST: return "com/velorin/qtx/RegionOfInterest";
        case IMRDT_QUADRILATERAL: return "com/velorin/qtx/Quadrilateral";
        case IMRDT_REFERENCE: return "java/lang/Long";
        default: return nullptr;
    }
}

// The payload class of a default record, chosen by its result type.
const char* InitPayloadClass(int resultType) {
    switch (resultType) {
        case IRT_ORIGINAL_IMAGE:
        case IRT_COLOUR_CLUSTERED_IMAGE:
        case IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE:
        case IRT_TRANSFORMED_GRAYSCALE_IMAGE:
        case IRT_PREPROCESSED_IMAGE:
        case IRT_BINARIZED_IMAGE: return PayloadClass(IMRDT_IMAGE);
        case IRT_PREDETECTED_REGION: return PayloadClass(IMRDT_REGIONOFINTEREST);
        case IRT_TEXT_ZONE:
        case IRT_CONTOUR:
        case IRT_FORM:
        case IRT_SEGMENTATION_BLOCK: return PayloadClass(IMRDT_CONTOUR);
        case IRT_LINE_SEGMENT: return PayloadClass(IMRDT_LINESEGMENT);
        case IRT_TYPED_BARCODE_ZONE: return PayloadClass(IMRDT_LOCALIZATIONRESULT);
        case IRT_PREDETECTED_QUADRILATERAL: return PayloadClass(IMRDT_QUADRILATERAL);
        // Null is not an error here: nativeInitIntermediateResult then leaves the results field
        // unset.
        default: return nullptr;
    }
}

// All elements start out null. A null return means the class lookup or the allocation failed, with
// the Java exception still pending.
jobjectArray NewArrayOf(JNIEnv* env, const char* className, jsize count) {
    jclass cls = env->FindClass(className);
    if (!cls) return nullptr;
    jobjectArray array = env->NewObjectArray(count, cls, nullptr);
    env->DeleteLocalRef(cls);
    return array;
}

// Stores a new local reference into the array and drops it; false after a failure.
bool Store(JNIEnv* env, jobjectArray array, jsize i, jobject element) {
    // Callers pass the result of a constructor function directly, so a null element means that
    // creation failed and nothing is stored.
    if (!element) return false;
    env->SetObjectArrayElement(array, i, element);
    // The array keeps the element alive. Dropping the local reference at once keeps their number
    // flat, however many elements a loop stores.
    env->DeleteLocalRef(element);
    return !env->ExceptionCheck();
}

jobjectArray NewPointArray(JNIEnv* env, const tagQTXPoint* points, jsize count) {
    jobjectArray array = NewArrayOf(env, "com/velorin/qtx/Point", count);
    for (jsize i = 0; array && i < count; ++i)
        if (!Store(env, array, i, NewJavaPoint(env, points[i].x, points[i].y))) return nullptr;
    return array;
}

jobject NewLong(JNIEnv* env, int64_t value) {
    jclass cls = env->FindClass("java/lang/Long");
    if (!cls) return nullptr;
    jmethodID valueOf = env->GetStaticMethodID(cls, "valueOf", "(J)Ljava/lang/Long;");
    jobject object = valueOf ? env->CallStaticObjectMethod(cls, valueOf, static_cast<jlong>(value)) : nullptr;
    env->DeleteLocalRef(cls);
    return object;
}

// The cast trusts dataType, so p must be non-null and point to the struct belonging to that type.
// References have no case here because NewPayloadArray turns them into tokens before it would call
// this.
jobject NewPayload(JNIEnv* env, int dataType, const void* p) {
    switch (dataType) {
        case IMRDT_IMAGE: {
            const tagImageData& d = *static_cast<const tagImageData*>(p);
            ObjectWriter w(env, PayloadClass(dataType));
            // A null pointer or a length of zero or less is written as a length of 0, so the image
            // bytes are never read in that case.
            w.Int("width", d.width).Int("height", d.height).Int("stride", d.stride).Int("format", d.format)
                .Int("orientation", d.orientation)
                .Bytes("bytes", d.bytes, d.bytes && d.bytesLength > 0 ? d.bytesLength : 0);
            return w.take();
        }
        case IMRDT_CONTOUR: {
            const tagContour& c = *static_cast<const tagContour*>(p);
            ObjectWriter w(env, PayloadClass(dataType));
            // A null pointer or negative count becomes 0, which gives Java an empty array and
            // keeps NewPointArray from touching c.points.
            const jsize n = c.points && c.pointsCount > 0 ? c.pointsCount : 0;
            if (w.ok()) w.Object("points", "[Lcom/velorin/qtx/Point;", NewPointArray(env, c.points, n));
            return w.take();
        }
        case IMRDT_LINESEGMENT: {
            const tagLineSegment& s = *static_cast<const tagLineSegment*>(p);
            ObjectWriter w(env, PayloadClass(dataType));
            // Each nested object is built only while the writer is still ok, because the argument
            // would otherwise be created after a failure.
            if (w.ok()) w.Object("startPoint", "Lcom/velorin/qtx/Point;", NewJavaPoint(env, s.startPoint.x, s.startPoint.y));
            if (w.ok()) w.Object("endPoint", "Lcom/velorin/qtx/Point;", NewJavaPoint(env, s.endPoint.x, s.endPoint.y));
            // Exactly four bytes are read, so a non-null pointer must offer that many. For a null
            // pointer the Java field is not written.
            if (s.linesConfidenceCoefficients) w.Bytes("linesConfidenceCoefficients", s.linesConfidenceCoefficients, 4);
            return w.take();
        }
        case IMRDT_LOCALIZATIONRESULT: return NewLocalizationResult(env, static_cast<const tagLocalizationResult*>(p));
        case IMRDT_REGIONOFINTEREST: {
            const tagRegionOfInterest& r = *static_cast<const tagRegionOfInterest*>(p);
            ObjectWriter w(env, PayloadClass(dataType));
            w.Int("roiId", r.roiId).Int("width", r.width).Int("height", r.height);
            if (w.ok()) w.Object("point", "Lcom/velorin/qtx/Point;", NewJavaPoint(env, r.point.x, r.point.y));
            return w.take();
        }
        case IMRDT_QUADRILATERAL: {
            const tagQuadrilateral& q = *static_cast<const tagQuadrilateral*>(p);
            tagQTXPoint corners[4];
            // Copies four whole points into an ordinary local array, which is what NewPointArray
            // expects.
            std::memcpy(corners, q.points, sizeof(corners));
            ObjectWriter w(env, PayloadClass(dataType));
            if (w.ok()) w.Object("points", "[Lcom/velorin/qtx/Point;", NewPointArray(env, corners, 4));
            return w.take();
        }
        default: return nullptr;
    }
}

// The mode, index and other integer fields shared by both directions.
#define KV_IR_INT_FIELDS(X)                                                                              \
    X(barcodeComplementMode) X(bcmIndex) X(deformationResistingMode) X(drmIndex) X(dpmCodeReadingMode) \
    X(dpmcrmIndex) X(textFilterMode) X(tfmIndex) X(localizationMode) X(lmIndex) X(binarizationMode)    \
    X(bmIndex) X(imagePreprocessingMode) X(ipmIndex) X(roiId) X(regionPredetectionMode) X(rpmIndex)     \
    X(grayscaleTransformationMode) X(gtmIndex) X(colourConversionMode) X(cicmIndex)                     \
    X(colourClusteringMode) X(ccmIndex) X(scaleDownRatio) X(frameId) X(rpmColourArgumentIndex)

// One IntermediateResult; results is the payload array to store (null leaves the field unset).
jobject NewIntermediateResult(JNIEnv* env, const tagIntermediateResult& r, jobjectArray results) {
    ObjectWriter w(env, "com/velorin/qtx/IntermediateResult");
    w.Int("dataType", r.dataType).Int("resultType", r.resultType);
// Each list entry gives both the Java field name and the native member: roiId becomes
// w.Int("roiId", r.roiId). The two names must therefore be identical, and an entry added to the
// list is written here and read back in Rebuild::Record.
#define KV_WRITE(name) w.Int(#name, r.name);
    KV_IR_INT_FIELDS(KV_WRITE)
#undef KV_WRITE
    double matrix[9];
    // Copies 72 bytes, nine doubles of eight, so the native matrix must hold at least that many.
    std::memcpy(matrix, r.rotationMatrix, sizeof(matrix));
    w.Doubles("rotationMatrix", matrix, 9);
    if (results && w.ok()) w.Object("results", "[Ljava/lang/Object;", results);
    return w.take();
}

// Returns null both for a type without a payload class and for a failure;
// NewIntermediateResultArray tells them apart by asking PayloadClass again. One payload that
// cannot be converted fails the whole array.
jobjectArray NewPayloadArray(JNIEnv* env, const tagIntermediateResult& r, jsize index, int64_t generation) {
    const char* cls = PayloadClass(r.dataType);
    if (!cls) return nullptr;
    const jsize n = r.results && r.resultsCount > 0 ? r.resultsCount : 0;
    if (r.dataType == IMRDT_REFERENCE) {
        // One slot more than there are payloads: element 0 identifies the record, and element k +
        // 1 holds payload number k. A record with two payloads gives three Long objects.
        jobjectArray tokens = NewArrayOf(env, cls, n + 1);
        // For generation 3 and record 5 this is 3 * 16777216 + 5 = 50331653. An index that does
        // not fit in 24 bits yields 0, whose generation part is 0, and References never accepts
        // that generation.
        const int64_t first = index < (1 << kRecordBits) ? (generation << kRecordBits) | index : 0;
        if (!tokens || !Store(env, tokens, 0, NewLong(env, first))) return nullptr;
        for (jsize k = 0; k < n; ++k)
            if (!Store(env, tokens, k + 1, NewLong(env, k))) return nullptr;
        return tokens;
    }
    jobjectArray array = NewArrayOf(env, cls, n);
    for (jsize k = 0; array && k < n; ++k)
        if (!r.results[k] || !Store(env, array, k, NewPayload(env, r.dataType, r.results[k]))) return nullptr;
    return array;
}

// ---------------------------------------------------------------- Java to engine

// What one rebuilt array owns; freed when the decode has returned. Reference payloads are the
// cache's own and are not freed here.
class RebuiltArray {
public:
    // Its pointers lead into blocks held by m_owned, and for references into the cache, so this
    // object must outlive the decode call.
    tagIntermediateResultArray array{};

    template <class T>
    T* New() {
        T* p = new T;
        // Members that are not assigned later stay zero or null, which the callers of New rely on.
        // T must be a plain struct for the memset to be valid.
        std::memset(static_cast<void*>(p), 0, sizeof(T));
        // The vector holds untyped pointers, so each deleter remembers T and frees the block with
        // the matching delete.
        m_owned.push_back(std::shared_ptr<void>(p, [](void* q) { delete static_cast<T*>(q); }));
        return p;
    }
    template <class T>
    T* NewBlock(size_t n) {
        // At least one element is allocated, so the result is non-null even for n = 0, and the
        // trailing parentheses zero every element.
        T* p = new T[n == 0 ? 1 : n]();
        m_owned.push_back(std::shared_ptr<void>(p, [](void* q) { delete[] static_cast<T*>(q); }));
        return p;
    }
    // Returns a writable, zero-terminated string owned by m_texts. A null Java string gives a
    // pointer to an empty string, not a null pointer.
    char* Text(JNIEnv* env, jstring text) {
        m_texts.emplace_back();
        if (text) {
            const char* chars = env->GetStringUTFChars(text, nullptr);
            if (chars) {
                m_texts.back() = chars;
                env->ReleaseStringUTFChars(text, chars);
            }
        }
        return &m_texts.back()[0];
    }

private:
    std::vector<std::shared_ptr<void>> m_owned;
    // A deque does not move its elements when it grows at the end. In a vector, growth could move
    // a short string whose characters lie inside the object, and pointers from earlier Text calls
    // would dangle.
    std::deque<std::string> m_texts;
};

// Reads the fields of Java objects; the first failure turns every later read into a no-op.
struct Rebuild {
    JNIEnv* env;
    RebuiltArray& out;
    IntermediateCache& cache;
    int error = 0;

    void Fail(int code) {
        // The first code wins, so a general failure noticed further up cannot replace the more
        // specific one that caused it.
        if (error == 0) error = code;
    }

    // A null return has two meanings: with error set the read failed, without it the Java field is
    // simply null. Each caller decides whether null is acceptable.
    jobject Field(jobject object, const char* name, const char* signature) {
        ObjectReader r(env, object);
        jobject value = r.Object(name, signature);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            Fail(-10002);
            return nullptr;
        }
        return value;
    }

    // The targets are untyped, so the compiler cannot check them: every pointer must lead to a
    // member of the type that ObjectReader::Int writes. Success is tested once, after the whole
    // list.
    void Ints(jobject object, std::initializer_list<std::pair<const char*, void*>> fields) {
        ObjectReader r(env, object);
        for (const auto& f : fields) r.Int(f.first, f.second);
        if (!r.ok() || env->ExceptionCheck()) {
            env->ExceptionClear();
            Fail(-10002);
        }
    }

    // Exactly count doubles from a double[] field of at least that length.
    void Doubles(jobject object, const char* name, double* values, jsize count) {
        jdoubleArray array = static_cast<jdoubleArray>(Field(object, name, "[D"));
        // A longer array is accepted and its tail ignored. When the array is missing or too short,
        // values keeps what the caller put there, which is zeros at each call.
        if (!array || env->GetArrayLength(array) < count) {
            Fail(-10002);
        } else {
            env->GetDoubleArrayRegion(array, 0, count, values);
        }
        if (array) env->DeleteLocalRef(array);
    }

    tagQTXPoint Point(jobject point) {
        tagQTXPoint p{};
        // A null point is an error, so a Point array with a hole in it fails instead of yielding a
        // point at the origin.
        if (!point) {
            Fail(-10002);
            return p;
        }
        Ints(point, {{"x", &p.x}, {"y", &p.y}});
        return p;
    }

    tagQTXPoint PointField(jobject object, const char* name) {
        jobject point = Field(object, name, "Lcom/velorin/qtx/Point;");
        tagQTXPoint p = Point(point);
        if (point) env->DeleteLocalRef(point);
        return p;
    }

    // The points of a Point[] field; at least minimum of them.
    std::vector<tagQTXPoint> Points(jobject object, const char* name, jsize minimum) {
        std::vector<tagQTXPoint> points;
        jobjectArray array = static_cast<jobjectArray>(Field(object, name, "[Lcom/velorin/qtx/Point;"));
        const jsize n = array ? env->GetArrayLength(array) : 0;
        if (!array || n < minimum) Fail(-10002);
        // The loop is skipped if the length check failed and stops at the first bad element, so
        // after an error the vector may be shorter than minimum. All points are returned, even
        // those beyond minimum.
        for (jsize i = 0; error == 0 && i < n; ++i) {
            jobject point = env->GetObjectArrayElement(array, i);
            points.push_back(Point(point));
            if (point) env->DeleteLocalRef(point);
        }
        if (array) env->DeleteLocalRef(array);
        return points;
    }

    // A byte[] field copied into a block of at least minimum bytes; n gets the Java length.
    uint8_t* Bytes(jobject object, const char* name, jsize minimum, jsize* n) {
        jbyteArray array = static_cast<jbyteArray>(Field(object, name, "[B"));
        *n = array ? env->GetArrayLength(array) : 0;
        uint8_t* block = nullptr;
        if (array) {
            // The larger of both lengths is allocated, already zeroed. With minimum 4 and a Java
            // array of 2 bytes, the block has 4 bytes and the last two stay 0. A null field gives
            // a null block and a length of 0.
            block = out.NewBlock<uint8_t>(static_cast<size_t>(std::max(*n, minimum)));
            env->GetByteArrayRegion(array, 0, *n, reinterpret_cast<jbyte*>(block));
            env->DeleteLocalRef(array);
        }
        return block;
    }

    // The reverse of NewPayload. p must be non-null, which Record checks, and what is returned
    // belongs to out, so callers never free it.
    void* Payload(int dataType, jobject p) {
        switch (dataType) {
            case IMRDT_IMAGE: {
                tagImageData* d = out.New<tagImageData>();
                Ints(p, {{"width", &d->width}, {"height", &d->height}, {"stride", &d->stride},
                         {"format", &d->format}, {"orientation", &d->orientation}});
                jsize n = 0;
                d->bytes = Bytes(p, "bytes", 0, &n);
                d->bytesLength = n;
                return d;
            }
            case IMRDT_CONTOUR: {
                tagContour* c = out.New<tagContour>();
                const std::vector<tagQTXPoint> points = Points(p, "points", 0);
                c->pointsCount = static_cast<int32_t>(points.size());
                // The points move into a block owned by out because the vector ends with this case
                // while the struct lives until the decode is over.
                c->points = out.NewBlock<tagQTXPoint>(points.size());
                if (!points.empty()) std::memcpy(c->points, points.data(), sizeof(tagQTXPoint) * points.size());
                return c;
            }
            case IMRDT_LINESEGMENT: {
                tagLineSegment* s = out.New<tagLineSegment>();
                const tagQTXPoint start = PointField(p, "startPoint"), end = PointField(p, "endPoint");
                s->startPoint = start;
                s->endPoint = end;
                jsize n = 0;
                // Java may supply fewer than four coefficients, in which case the rest are zero.
                // The length is not passed on, since this struct gets only the pointer.
                s->linesConfidenceCoefficients = Bytes(p, "linesConfidenceCoefficients", 4, &n);
                return s;
            }
            case IMRDT_LOCALIZATIONRESULT: return Localization(p);
            case IMRDT_REGIONOFINTEREST: {
                tagRegionOfInterest* r = out.New<tagRegionOfInterest>();
                Ints(p, {{"roiId", &r->roiId}, {"width", &r->width}, {"height", &r->height}});
                const tagQTXPoint point = PointField(p, "point");
                r->point = point;
                return r;
            }
            case IMRDT_QUADRILATERAL: {
                tagQuadrilateral* q = out.New<tagQuadrilateral>();
                const std::vector<tagQTXPoint> points = Points(p, "points", 4);
                // The size is tested again because Points reports an error without stopping this
                // function. Of five points, only the first four are used.
                if (points.size() >= 4) std::memcpy(q->points, points.data(), sizeof(q->points));
                return q;
            }
            default: return nullptr;
        }
    }

    void* Localization(jobject p) {
        tagLocalizationResult* l = out.New<tagLocalizationResult>();
        Ints(p, {{"angle", &l->angle}, {"barcodeFormat", &l->barcodeFormat}, {"barcodeFormat_2", &l->barcodeFormat_2},
                 {"moduleSize", &l->moduleSize}, {"pageNumber", &l->pageNumber}, {"terminatePhase", &l->terminatePhase},
                 {"confidence", &l->confidence}, {"resultCoordinateType", &l->resultCoordinateType}});
        const std::vector<tagQTXPoint> corners = Points(p, "resultPoints", 4);
        // The points are taken in array order: element 0 becomes x1, y1 and element 3 becomes x4,
        // y4. With fewer than four the coordinates stay zero and the error is already recorded.
        if (corners.size() >= 4) {
            l->x1 = corners[0].x, l->y1 = corners[0].y, l->x2 = corners[1].x, l->y2 = corners[1].y;
            l->x3 = corners[2].x, l->y3 = corners[2].y, l->x4 = corners[3].x, l->y4 = corners[3].y;
        }
        // The characters are copied into out before the local reference goes, so the pointer stays
        // good for the decode. A null field arrives as an empty string.
        auto text = [&](const char* name) {
            jstring s = static_cast<jstring>(Field(p, name, "Ljava/lang/String;"));
            char* t = out.Text(env, s);
            if (s) env->DeleteLocalRef(s);
            return t;
        };
        l->barcodeFormatString = text("barcodeFormatString");
        l->barcodeFormatString_2 = text("barcodeFormatString_2");
        l->documentName = text("documentName");
        l->regionName = text("regionName");
        double matrix[9] = {0};
        Doubles(p, "transformationMatrix", matrix, 9);
        std::memcpy(l->transformationMatrix, matrix, sizeof(matrix));
        return l;
    }

    // Tokens of a reference result: the payloads of one record of the cached array, looked up
    // by index, so nothing Java holds is taken for an address.
    void References(tagIntermediateResult* record, jobjectArray tokens, jsize n) {
        jclass longClass = env->FindClass("java/lang/Long");
        jmethodID longValue = longClass ? env->GetMethodID(longClass, "longValue", "()J") : nullptr;
        // All tokens are converted to plain numbers first, so the checks below need no further JNI
        // calls.
        std::vector<int64_t> numbers;
        for (jsize i = 0; longValue && i < n; ++i) {
            jobject token = env->GetObjectArrayElement(tokens, i);
            if (!token || !env->IsInstanceOf(token, longClass)) {
                Fail(kInvalidValue);
            } else {
                numbers.push_back(env->CallLongMethod(token, longValue));
            }
            if (token) env->DeleteLocalRef(token);
        }
        if (longClass) env->DeleteLocalRef(longClass);
        if (!longValue || env->ExceptionCheck()) {
            env->ExceptionClear();
            Fail(-10002);
        }
        if (error != 0) return;
        const tagIntermediateResultArray* cached = cache.array;
        const int64_t first = numbers.empty() ? -1 : numbers[0];
        // Undoes the packing: 50331653 gives index 5 here and generation 3 from the shift below.
        // The mask also keeps the index from being negative.
        const int64_t index = first & ((int64_t(1) << kRecordBits) - 1);
        // Needs the record number plus at least one payload number, and a generation equal to that
        // of the cache. After another fetch the cache has a new generation, so tokens from the
        // earlier array are refused and cannot select a record of the new one.
        if (numbers.size() < 2 || !cached || cache.generation == 0 || (first >> kRecordBits) != cache.generation ||
            index >= cached->resultsCount) {
            Fail(kInvalidValue);
            return;
        }
        const tagIntermediateResult* source = cached->results[index];
        if (!source || source->dataType != IMRDT_REFERENCE || !source->results) {
            Fail(kInvalidValue);
            return;
        }
        void** payloads = out.NewBlock<void*>(numbers.size() - 1);
        for (size_t k = 1; k < numbers.size(); ++k) {
            // Each number must name a payload of this record. The numbers may be a subset or in
            // another order: 2 followed by 0 passes on those two payloads in that sequence.
            if (numbers[k] < 0 || numbers[k] >= source->resultsCount) {
                Fail(kInvalidValue);
                return;
            }
            // Only the pointer is copied. The payload stays with the cache, while the block
            // holding the pointers belongs to out.
            payloads[k - 1] = source->results[numbers[k]];
        }
        // Set only after every token has passed, so a rejected record keeps null results and a
        // count of 0.
        record->results = payloads;
        record->resultsCount = static_cast<int32_t>(numbers.size() - 1);
    }

    // Always returns a struct owned by out, even after a failure; callers must look at error
    // before using it.
    tagIntermediateResult* Record(jobject object) {
        tagIntermediateResult* r = out.New<tagIntermediateResult>();
        if (!object) {
            Fail(-10002);
            return r;
        }
        ObjectReader reader(env, object);
        reader.Int("dataType", &r->dataType).Int("resultType", &r->resultType);
// Mirrors KV_WRITE with the same list, so what one direction writes the other reads under the same
// name.
#define KV_READ(name) reader.Int(#name, &r->name);
        KV_IR_INT_FIELDS(KV_READ)
#undef KV_READ
        if (!reader.ok() || env->ExceptionCheck()) {
            env->ExceptionClear();
            Fail(-10002);
            // Stops here because dataType decides how the results are interpreted, and it may not
            // have been read.
            return r;
        }
        double matrix[9] = {0};
        Doubles(object, "rotationMatrix", matrix, 9);
        std::memcpy(r->rotationMatrix, matrix, sizeof(matrix));
        jobjectArray results = static_cast<jobjectArray>(Field(object, "results", "[Ljava/lang/Object;"));
        const jsize n = results ? env->GetArrayLength(results) : 0;
        // Reference records must have a results array. For other types a null or empty one is
        // allowed and leaves the record with null results and a count of 0.
        if (r->dataType == IMRDT_REFERENCE) {
            if (results) References(r, results, n);
            else Fail(kInvalidValue);
        } else if (PayloadClass(r->dataType) && n > 0) {
            // The block starts with null entries and fills up in order. If a payload fails, the
            // rest stay null and the recorded error keeps the array from reaching the engine.
            r->results = out.NewBlock<void*>(static_cast<size_t>(n));
            r->resultsCount = n;
            for (jsize k = 0; error == 0 && k < n; ++k) {
                jobject p = env->GetObjectArrayElement(results, k);
                if (!p) Fail(-10002);
                else r->results[k] = Payload(r->dataType, p);
                if (p) env->DeleteLocalRef(p);
            }
        }
        if (results) env->DeleteLocalRef(results);
        return r;
    }
};

}  // namespace

// All or nothing: a null record, a failed payload array or a failed object gives null. A null
// results pointer or negative count gives an empty Java array.
jobjectArray NewIntermediateResultArray(JNIEnv* env, const tagIntermediateResultArray* array, int64_t generation) {
    if (!array) return nullptr;
    const jsize n = array->results && array->resultsCount > 0 ? array->resultsCount : 0;
    jobjectArray out = NewArrayOf(env, "com/velorin/qtx/IntermediateResult", n);
    for (jsize i = 0; out && i < n; ++i) {
        const tagIntermediateResult* r = array->results[i];
        if (!r) return nullptr;
        jobjectArray payloads = NewPayloadArray(env, *r, i, generation);
        // Null payloads count as a failure only where the type has a payload class. For other
        // types the record is still delivered, with its results field unset.
        if (!payloads && PayloadClass(r->dataType)) return nullptr;
        if (!Store(env, out, i, NewIntermediateResult(env, *r, payloads))) return nullptr;
    }
    return out;
}

}  // namespace velorin::qtx::jni

namespace {

// One counter for all readers, so tokens from one reader do not match the cache of another. The
// first fetch gets 1, which leaves 0 to mean that no tokens are valid.
std::atomic<int64_t> g_generation(0);

}  // namespace

KV_JNI(nativeGetIntermediateResults)(JNIEnv* env, jclass, jlong handle) -> jobject {
    auto reader = LookupReader(handle);
    auto cache = LookupIntermediateCache(handle);
    if (!reader || !cache) return ClosedReader(env);
    // Held during fetch and conversion, so a decode on the same handle cannot use payloads while
    // they are being replaced.
    std::lock_guard<std::mutex> lock(cache->mutex);
    CBarcodeReader::FreeIntermediateResults(&cache->array);
    // Cleared before the fetch, so if it fails, tokens from the array just freed are refused.
    cache->generation = 0;
    const int code = reader->GetIntermediateResults(&cache->array);
    if (code != 0) {
        CBarcodeReader::FreeIntermediateResults(&cache->array);
        return NewBarcodeReaderException(env, code);
    }
    // Assigned before the conversion, because the tokens handed to Java must carry the same number
    // that References compares later.
    cache->generation = ++g_generation;
    jobjectArray array = NewIntermediateResultArray(env, cache->array, cache->generation);
    return array ? static_cast<jobject>(array) : ConversionFailed(env);
}

KV_JNI(nativeInitIntermediateResult)(JNIEnv* env, jclass, jlong handle, jint resultType) -> jobject {
    auto reader = LookupReader(handle);
    if (!reader) return ClosedReader(env);
    tagIntermediateResult record;
    std::memset(&record, 0, sizeof(record));
    const int code = reader->InitIntermediateResult(static_cast<IntermediateResultType>(resultType), &record);
    if (code != 0) return NewBarcodeReaderException(env, code);
    const char* cls = InitPayloadClass(resultType);
    jobjectArray empty = cls ? NewArrayOf(env, cls, 0) : nullptr;
    // A null array is an error only if a class was found; otherwise the record is created without
    // results.
    if (cls && !empty) return ConversionFailed(env);
    jobject object = NewIntermediateResult(env, record, empty);
    return object ? object : ConversionFailed(env);
}

KV_JNI(nativeDecodeIntermediateResult)(JNIEnv* env, jclass, jlong handle, jobjectArray results,
                                       jstring templateName) -> jobject {
    auto reader = LookupReader(handle);
    auto cache = LookupIntermediateCache(handle);
    if (!reader || !cache) return ClosedReader(env);
    if (!results) return NewBarcodeReaderException(env, -10002);
    JavaText name(env, templateName, JavaText::NullIsEmpty);
    if (!name.ok()) return ConversionFailed(env);
    // The cache stays as it is until the decode has returned: reference payloads point into it.
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Destroyed before lock, in reverse order of declaration, but after the return expression has
    // run, so the rebuilt memory lasts for the whole decode.
    RebuiltArray rebuilt;
    Rebuild rebuild{env, rebuilt, *cache};
    const jsize n = env->GetArrayLength(results);
    rebuilt.array.resultsCount = n;
    rebuilt.array.results = rebuilt.NewBlock<tagIntermediateResult*>(static_cast<size_t>(n));
    // Stops at the first record that fails; its code is the one reported.
    for (jsize i = 0; rebuild.error == 0 && i < n; ++i) {
        jobject element = env->GetObjectArrayElement(results, i);
        rebuilt.array.results[i] = rebuild.Record(element);
        if (element) env->DeleteLocalRef(element);
    }
    // Leaves before the engine is called, so it never receives a partly filled array.
    if (rebuild.error != 0) return NewBarcodeReaderException(env, rebuild.error);
    // NewBlock hands out one slot even for n = 0, so an empty input is turned into a null pointer
    // to go with the count of 0.
    if (n == 0) rebuilt.array.results = nullptr;
    return TextResultsOrException(env, *reader, reader->DecodeIntermediateResults(&rebuilt.array, name.get()));
}
