// Text results to Java: TextResult[] with localization, extended results and details objects.
#include <cstring>

#include "JniSupport.h"

namespace velorin::qtx::jni {
namespace {

// Decoded text: bytes up to the terminating zero, decoded by Java as UTF-8.
jstring NewDecodedText(JNIEnv* env, const char* text) {
    // A null text becomes an empty Java string, because ObjectWriter::Object treats a null value
    // as a failed conversion.
    if (!text) text = "";
    // The text travels as a byte[] into the String(byte[], String) constructor because
    // NewStringUTF expects modified UTF-8, which encodes characters beyond U+FFFF differently from
    // standard UTF-8.
    jbyteArray bytes = NewByteArray(env, reinterpret_cast<const uint8_t*>(text),
                                    static_cast<jsize>(std::strlen(text)));
    if (!bytes) return nullptr;
    jstring result = nullptr;
    jstring charset = env->NewStringUTF("UTF-8");
    jclass stringClass = env->FindClass("java/lang/String");
    if (charset && stringClass) {
        jmethodID init = env->GetMethodID(stringClass, "<init>", "([BLjava/lang/String;)V");
        if (init) result = static_cast<jstring>(env->NewObject(stringClass, init, bytes, charset));
    }
    // Local references otherwise live until the native method returns to Java, so they are dropped
    // here: one result array can pass through this function many times.
    if (stringClass) env->DeleteLocalRef(stringClass);
    if (charset) env->DeleteLocalRef(charset);
    env->DeleteLocalRef(bytes);
    return result;
}

// Builds the details object for one-dimensional codes. The byte members need no check here:
// NewByteArray turns a null pointer or a negative length into an empty array, so an absent check
// digit does not fail the object.
jobject NewOneDCodeDetails(JNIEnv* env, const tagOneDCodeDetails* d) {
    ObjectWriter w(env, "com/velorin/qtx/OneDCodeDetails");
    w.Int("moduleSize", d->moduleSize)
        .Bytes("startCharsBytes", d->startCharsBytes, d->startCharsBytesLength)
        .Bytes("stopCharsBytes", d->stopCharsBytes, d->stopCharsBytesLength)
        .Bytes("checkDigitBytes", d->checkDigitBytes, d->checkDigitBytesLength);
    // Floats() takes a plain float pointer, so each two-float range is copied to a local array
    // that is aligned whatever the layout of the record.
    float start[2], middle[2], end[2];
    std::memcpy(start, d->startPatternRange, sizeof start);
    std::memcpy(middle, d->middlePatternRange, sizeof middle);
    std::memcpy(end, d->endPatternRange, sizeof end);
    w.Floats("startPatternRange", start, 2).Floats("middlePatternRange", middle, 2).Floats("endPatternRange", end, 2);
    return w.take();
}

jobject NewPDF417Details(JNIEnv* env, const tagPDF417Details* d) {
    ObjectWriter w(env, "com/velorin/qtx/PDF417Details");
    // Each name must match an int field of the Java class exactly. A renamed or retyped field
    // makes GetFieldID fail, and take() then answers null.
    w.Int("moduleSize", d->moduleSize).Int("rows", d->rows).Int("columns", d->columns)
        .Int("errorCorrectionLevel", d->errorCorrectionLevel).Int("hasLeftRowIndicator", d->hasLeftRowIndicator)
        .Int("hasRightRowIndicator", d->hasRightRowIndicator);
    return w.take();
}

jobject NewQRCodeDetails(JNIEnv* env, const tagQRCodeDetails* d) {
    ObjectWriter w(env, "com/velorin/qtx/QRCodeDetails");
    // parityData goes through Byte, so its Java field must be declared byte, while the other
    // fields here must be int.
    w.Int("moduleSize", d->moduleSize).Int("rows", d->rows).Int("columns", d->columns)
        .Int("errorCorrectionLevel", d->errorCorrectionLevel).Int("version", d->version).Int("model", d->model)
        .Int("mode", d->mode).Int("page", d->page).Int("totalPage", d->totalPage).Byte("parityData", d->parityData);
    return w.take();
}

jobject NewDataMatrixDetails(JNIEnv* env, const tagDataMatrixDetails* d) {
    ObjectWriter w(env, "com/velorin/qtx/DataMatrixDetails");
    w.Int("moduleSize", d->moduleSize).Int("rows", d->rows).Int("columns", d->columns)
        .Int("dataRegionRows", d->dataRegionRows).Int("dataRegionColumns", d->dataRegionColumns)
        .Int("dataRegionNumber", d->dataRegionNumber);
    return w.take();
}

jobject NewAztecDetails(JNIEnv* env, const tagAztecDetails* d) {
    ObjectWriter w(env, "com/velorin/qtx/AztecDetails");
    w.Int("moduleSize", d->moduleSize).Int("rows", d->rows).Int("columns", d->columns)
        .Int("layerNumber", d->layerNumber);
    return w.take();
}

// Sets detailedResult when the format has a details class and the record carries details.
void SetDetails(JNIEnv* env, ObjectWriter& w, int32_t format, const void* details) {
    // Missing details are no failure: the Java field keeps what its constructor gave it. The ok()
    // test keeps the converters below from making JNI calls while a Java error is pending.
    if (!details || !w.ok()) return;
    jobject object = nullptr;
    // A format sharing any bit with BF_ONED takes the first branch, while the others need an exact
    // match. The void pointer carries no type, so the format alone decides the cast and must
    // belong to the same record as the details.
    if (format & BF_ONED)
        object = NewOneDCodeDetails(env, static_cast<const tagOneDCodeDetails*>(details));
    else if (format == BF_PDF417)
        object = NewPDF417Details(env, static_cast<const tagPDF417Details*>(details));
    else if (format == BF_QR_CODE)
        object = NewQRCodeDetails(env, static_cast<const tagQRCodeDetails*>(details));
    else if (format == BF_DATAMATRIX)
        object = NewDataMatrixDetails(env, static_cast<const tagDataMatrixDetails*>(details));
    else if (format == BF_AZTEC)
        object = NewAztecDetails(env, static_cast<const tagAztecDetails*>(details));
    else
        return;
    // A null from a failed converter makes Object() fail the whole record. A format without a
    // details class has already returned above and leaves the record intact.
    w.Object("detailedResult", "Ljava/lang/Object;", object);
}

jobject NewExtendedResult(JNIEnv* env, const tagExtendedResult* r) {
    ObjectWriter w(env, "com/velorin/qtx/ExtendedResult");
    w.Int("barcodeFormat", r->barcodeFormat).Label("barcodeFormatString", r->barcodeFormatString)
        .Int("barcodeFormat_2", r->barcodeFormat_2).Label("barcodeFormatString_2", r->barcodeFormatString_2);
    // Empty bytes are skipped, so the Java field keeps its constructor value. NewTextResult
    // differs: it sets barcodeBytes even when there are none, to an empty array.
    if (r->bytesLength > 0 && r->bytes) w.Bytes("bytes", r->bytes, r->bytesLength);
    if (r->accompanyingTextBytesLength > 0 && r->accompanyingTextBytes)
        w.Bytes("accompanyingTextBytes", r->accompanyingTextBytes, r->accompanyingTextBytesLength);
    w.Int("confidence", r->confidence).Int("resultType", r->resultType).Int("deformation", r->deformation)
        .Int("clarity", r->clarity);
    const tagSamplingImageData& s = r->samplingImage;
    // The ok() test matters because the nested writer calls FindClass at once, which must not run
    // with a Java error pending.
    if (s.bytes && s.width > 0 && s.height > 0 && w.ok()) {
        ObjectWriter image(env, "com/velorin/qtx/SamplingImageData");
        // The image holds one byte per pixel: a width of 30 and a height of 20 give an array of
        // 600 bytes.
        image.Int("width", s.width).Int("height", s.height)
            .Bytes("bytes", s.bytes, static_cast<jsize>(static_cast<int64_t>(s.width) * s.height));
        w.Object("samplingImage", "Lcom/velorin/qtx/SamplingImageData;", image.take());
    }
    // The format used here is that of this extended result, not that of the text result holding
    // it.
    SetDetails(env, w, r->barcodeFormat, r->detailedResult);
    return w.take();
}

jobjectArray NewExtendedResultArray(JNIEnv* env, const tagTextResult* r) {
    // A null list or a count of zero or less gives an empty Java array, not null, since null would
    // fail the enclosing TextResult.
    jsize count = r->results && r->resultsCount > 0 ? r->resultsCount : 0;
    jclass cls = env->FindClass("com/velorin/qtx/ExtendedResult");
    if (!cls) return nullptr;
    jobjectArray array = env->NewObjectArray(count, cls, nullptr);
    env->DeleteLocalRef(cls);
    for (jsize i = 0; array && i < count; ++i) {
        // A null record leaves a null element at its index, so the later results keep their
        // positions.
        if (!r->results[i]) continue;
        jobject element = NewExtendedResult(env, r->results[i]);
        // One failed element drops the whole array. The Java error stays pending and the null
        // makes the enclosing TextResult fail too.
        if (!element) {
            env->DeleteLocalRef(array);
            return nullptr;
        }
        env->SetObjectArrayElement(array, i, element);
        // The array now refers to the element, so the local reference can go. Keeping it would add
        // one per result until the native call ends.
        env->DeleteLocalRef(element);
    }
    return array;
}

jobject NewTextResult(JNIEnv* env, const tagTextResult* r) {
    ObjectWriter w(env, "com/velorin/qtx/TextResult");
    w.Bytes("barcodeBytes", r->barcodeBytes, r->barcodeBytes ? r->barcodeBytesLength : 0)
        .Int("barcodeFormat", r->barcodeFormat).Int("barcodeFormat_2", r->barcodeFormat_2)
        .Label("barcodeFormatString", r->barcodeFormatString)
        .Label("barcodeFormatString_2", r->barcodeFormatString_2);
    // The argument is evaluated before Object() can look at the writer's state. Without the ok()
    // test, NewDecodedText would make JNI calls with an error pending after an earlier failure.
    if (w.ok()) w.Object("barcodeText", "Ljava/lang/String;", NewDecodedText(env, r->barcodeText));
    // A null exception text leaves the Java field alone, whereas a null barcodeText is stored as
    // an empty string.
    if (r->exception && w.ok()) w.Object("exception", "Ljava/lang/String;", NewDecodedText(env, r->exception));
    w.Int("isDPM", r->isDPM).Int("isMirrored", r->isMirrored);
    SetDetails(env, w, r->barcodeFormat, r->detailedResult);
    if (w.ok()) w.Object("results", "[Lcom/velorin/qtx/ExtendedResult;", NewExtendedResultArray(env, r));
    if (r->localizationResult && w.ok())
        w.Object("localizationResult", "Lcom/velorin/qtx/LocalizationResult;",
                 NewLocalizationResult(env, r->localizationResult));
    return w.take();
}

}  // namespace

jobject NewJavaPoint(JNIEnv* env, int x, int y) {
    ObjectWriter w(env, "com/velorin/qtx/Point");
    w.Int("x", x).Int("y", y);
    return w.take();
}

jobject NewRegionDefinition(JNIEnv* env, const tagRegionDefinition& region) {
    ObjectWriter w(env, "com/velorin/qtx/RegionDefinition");
    w.Int("regionTop", region.regionTop).Int("regionLeft", region.regionLeft).Int("regionRight", region.regionRight)
        .Int("regionBottom", region.regionBottom).Int("regionMeasuredByPercentage", region.regionMeasuredByPercentage);
    return w.take();
}

// Each value is written to *out as soon as it is read, so a false answer can leave the region
// partly filled. ReadPublicRuntimeSettings therefore passes a scratch region.
bool ReadRegionDefinition(JNIEnv* env, jobject region, tagRegionDefinition* out) {
    ObjectReader r(env, region);
    r.Int("regionTop", &out->regionTop).Int("regionLeft", &out->regionLeft).Int("regionRight", &out->regionRight)
        .Int("regionBottom", &out->regionBottom).Int("regionMeasuredByPercentage", &out->regionMeasuredByPercentage);
    return r.ok();
}

jobject NewLocalizationResult(JNIEnv* env, const tagLocalizationResult* r) {
    ObjectWriter w(env, "com/velorin/qtx/LocalizationResult");
    w.Int("angle", r->angle).Int("barcodeFormat", r->barcodeFormat)
        .Label("barcodeFormatString", r->barcodeFormatString).Int("barcodeFormat_2", r->barcodeFormat_2)
        .Label("barcodeFormatString_2", r->barcodeFormatString_2).Label("documentName", r->documentName);
    if (r->accompanyingTextBytesLength > 0 && r->accompanyingTextBytes)
        w.Bytes("accompanyingTextBytes", r->accompanyingTextBytes, r->accompanyingTextBytesLength);
    if (w.ok()) {
        // Corner order is kept: (x1, y1) becomes resultPoints[0] and (x4, y4) becomes
        // resultPoints[3].
        const int corners[4][2] = {{r->x1, r->y1}, {r->x2, r->y2}, {r->x3, r->y3}, {r->x4, r->y4}};
        jclass pointClass = env->FindClass("com/velorin/qtx/Point");
        jobjectArray points = pointClass ? env->NewObjectArray(4, pointClass, nullptr) : nullptr;
        if (pointClass) env->DeleteLocalRef(pointClass);
        for (int i = 0; points && i < 4; ++i) {
            jobject point = NewJavaPoint(env, corners[i][0], corners[i][1]);
            if (!point) {
                env->DeleteLocalRef(points);
                // Nulling the array ends the loop's work and makes the Object() call below fail
                // the writer.
                points = nullptr;
                break;
            }
            env->SetObjectArrayElement(points, i, point);
            env->DeleteLocalRef(point);
        }
        w.Object("resultPoints", "[Lcom/velorin/qtx/Point;", points);
    }
    // Copied for the same reason as the pattern ranges: Doubles() gets an aligned array of nine
    // values.
    double matrix[9];
    std::memcpy(matrix, r->transformationMatrix, sizeof matrix);
    w.Int("moduleSize", r->moduleSize).Int("pageNumber", r->pageNumber).Label("regionName", r->regionName)
        .Int("confidence", r->confidence).Int("resultCoordinateType", r->resultCoordinateType)
        .Int("terminatePhase", r->terminatePhase).Doubles("transformationMatrix", matrix, 9);
    return w.take();
}

jobjectArray NewTextResultArray(JNIEnv* env, const tagTextResultArray* array) {
    // This null comes without a pending Java error, unlike the null after a failed JNI call
    // further down, so a caller that must tell them apart has to check for the error.
    if (!array) return nullptr;
    jsize count = array->results && array->resultsCount > 0 ? array->resultsCount : 0;
    jclass cls = env->FindClass("com/velorin/qtx/TextResult");
    if (!cls) return nullptr;
    jobjectArray out = env->NewObjectArray(count, cls, nullptr);
    env->DeleteLocalRef(cls);
    for (jsize i = 0; out && i < count; ++i) {
        // As in the nested array, a null record keeps its slot as a null element, while a record
        // that fails to convert discards everything.
        if (!array->results[i]) continue;
        jobject element = NewTextResult(env, array->results[i]);
        if (!element) {
            env->DeleteLocalRef(out);
            return nullptr;
        }
        env->SetObjectArrayElement(out, i, element);
        env->DeleteLocalRef(element);
    }
    return out;
}

}  // namespace velorin::qtx::jni
