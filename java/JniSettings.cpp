// Runtime settings to and from Java: PublicRuntimeSettings with FurtherModes and RegionDefinition.
#include <cstring>

#include "JniSupport.h"

namespace velorin::qtx::jni {
namespace {

// Copies out of the packed record: the writers take aligned arrays.
template <size_t N>
void Ints(ObjectWriter& w, const char* name, const int32_t (&packed)[N]) {
    // N is deduced from the member's declared size, so the Java array is as long as the array in
    // the record, and a changed record size needs no edit here.
    int32_t values[N];
    std::memcpy(values, packed, sizeof values);
    w.Ints(name, values, static_cast<jsize>(N));
}

// Reads into an aligned local array first and copies only on success, so a missing, null or short
// Java array leaves the record's member as it was. After one failure, later calls on the same
// reader change nothing.
template <size_t N>
void Ints(ObjectReader& r, const char* name, int32_t (&packed)[N]) {
    int32_t values[N];
    r.Ints(name, values, static_cast<jsize>(N));
    if (r.ok()) std::memcpy(packed, values, sizeof values);
}

// The names here, in ReadFurtherModes and in the Java class must agree. A mode added on one side
// only would be lost on the way to or from Java.
jobject NewFurtherModes(JNIEnv* env, const tagFurtherModes& m) {
    ObjectWriter w(env, "com/velorin/qtx/FurtherModes");
    Ints(w, "colourClusteringModes", m.colourClusteringModes);
    Ints(w, "colourConversionModes", m.colourConversionModes);
    Ints(w, "grayscaleTransformationModes", m.grayscaleTransformationModes);
    Ints(w, "regionPredetectionModes", m.regionPredetectionModes);
    Ints(w, "imagePreprocessingModes", m.imagePreprocessingModes);
    Ints(w, "textureDetectionModes", m.textureDetectionModes);
    Ints(w, "textFilterModes", m.textFilterModes);
    Ints(w, "dpmCodeReadingModes", m.dpmCodeReadingModes);
    Ints(w, "deformationResistingModes", m.deformationResistingModes);
    Ints(w, "barcodeComplementModes", m.barcodeComplementModes);
    Ints(w, "barcodeColourModes", m.barcodeColourModes);
    Ints(w, "accompanyingTextRecognitionModes", m.accompanyingTextRecognitionModes);
    // This mode is a single int, not an array like the others, so its Java field has the signature
    // "I".
    w.Int("textAssistedCorrectionMode", m.textAssistedCorrectionMode);
    return w.take();
}

// On false, the modes read before the failure are already in *m. The caller passes a scratch
// record and discards it in that case.
bool ReadFurtherModes(JNIEnv* env, jobject object, tagFurtherModes* m) {
    ObjectReader r(env, object);
    Ints(r, "colourClusteringModes", m->colourClusteringModes);
    Ints(r, "colourConversionModes", m->colourConversionModes);
    Ints(r, "grayscaleTransformationModes", m->grayscaleTransformationModes);
    Ints(r, "regionPredetectionModes", m->regionPredetectionModes);
    Ints(r, "imagePreprocessingModes", m->imagePreprocessingModes);
    Ints(r, "textureDetectionModes", m->textureDetectionModes);
    Ints(r, "textFilterModes", m->textFilterModes);
    Ints(r, "dpmCodeReadingModes", m->dpmCodeReadingModes);
    Ints(r, "deformationResistingModes", m->deformationResistingModes);
    Ints(r, "barcodeComplementModes", m->barcodeComplementModes);
    Ints(r, "barcodeColourModes", m->barcodeColourModes);
    Ints(r, "accompanyingTextRecognitionModes", m->accompanyingTextRecognitionModes);
    r.Int("textAssistedCorrectionMode", &m->textAssistedCorrectionMode);
    return r.ok();
}

}  // namespace

jobject NewPublicRuntimeSettings(JNIEnv* env, const tagPublicRuntimeSettings& s) {
    ObjectWriter w(env, "com/velorin/qtx/PublicRuntimeSettings");
    w.Int("terminatePhase", s.terminatePhase).Int("timeout", s.timeout)
        .Int("maxAlgorithmThreadCount", s.maxAlgorithmThreadCount).Int("expectedBarcodesCount", s.expectedBarcodesCount)
        .Int("barcodeFormatIds", s.barcodeFormatIds).Int("barcodeFormatIds_2", s.barcodeFormatIds_2)
        .Int("pdfRasterDPI", s.pdfRasterDPI).Int("scaleDownThreshold", s.scaleDownThreshold);
    // The nested object is built before Object() is entered, so the ok() test has to come first to
    // avoid JNI calls with an error pending.
    if (w.ok()) w.Object("furtherModes", "Lcom/velorin/qtx/FurtherModes;", NewFurtherModes(env, s.furtherModes));
    w.Int("deblurLevel", s.deblurLevel).Int("intermediateResultTypes", s.intermediateResultTypes)
        .Int("resultCoordinateType", s.resultCoordinateType);
    Ints(w, "textResultOrderModes", s.textResultOrderModes);
    Ints(w, "binarizationModes", s.binarizationModes);
    Ints(w, "localizationModes", s.localizationModes);
    Ints(w, "scaleUpModes", s.scaleUpModes);
    Ints(w, "deblurModes", s.deblurModes);
    tagRegionDefinition region;
    // NewRegionDefinition takes a reference and reads the members through it, so it is given an
    // aligned local copy instead of the member inside the settings record.
    std::memcpy(&region, &s.region, sizeof region);
    if (w.ok()) w.Object("region", "Lcom/velorin/qtx/RegionDefinition;", NewRegionDefinition(env, region));
    w.Int("minBarcodeTextLength", s.minBarcodeTextLength).Int("minResultConfidence", s.minResultConfidence)
        .Int("intermediateResultSavingMode", s.intermediateResultSavingMode)
        .Int("returnBarcodeZoneClarity", s.returnBarcodeZoneClarity).Int("pdfReadingMode", s.pdfReadingMode)
        .Int("barcodeZoneMinDistanceToImageBorders", s.barcodeZoneMinDistanceToImageBorders);
    return w.take();
}

// Reads the flat fields straight into *s, then the two nested objects through scratch records. A
// false answer can therefore leave *s with a mix of old and new values, and a caller should not
// apply it.
bool ReadPublicRuntimeSettings(JNIEnv* env, jobject settings, tagPublicRuntimeSettings* s) {
    ObjectReader r(env, settings);
    r.Int("terminatePhase", &s->terminatePhase).Int("timeout", &s->timeout)
        .Int("maxAlgorithmThreadCount", &s->maxAlgorithmThreadCount)
        .Int("expectedBarcodesCount", &s->expectedBarcodesCount).Int("barcodeFormatIds", &s->barcodeFormatIds)
        .Int("barcodeFormatIds_2", &s->barcodeFormatIds_2).Int("pdfRasterDPI", &s->pdfRasterDPI)
        .Int("scaleDownThreshold", &s->scaleDownThreshold).Int("deblurLevel", &s->deblurLevel)
        .Int("intermediateResultTypes", &s->intermediateResultTypes)
        .Int("intermediateResultSavingMode", &s->intermediateResultSavingMode)
        .Int("resultCoordinateType", &s->resultCoordinateType)
        .Int("returnBarcodeZoneClarity", &s->returnBarcodeZoneClarity)
        .Int("minBarcodeTextLength", &s->minBarcodeTextLength).Int("minResultConfidence", &s->minResultConfidence)
        .Int("pdfReadingMode", &s->pdfReadingMode)
        .Int("barcodeZoneMinDistanceToImageBorders", &s->barcodeZoneMinDistanceToImageBorders);
    // Fields are looked up by name, so this order need not follow NewPublicRuntimeSettings; only
    // the set of names has to match.
    Ints(r, "binarizationModes", s->binarizationModes);
    Ints(r, "localizationModes", s->localizationModes);
    Ints(r, "textResultOrderModes", s->textResultOrderModes);
    Ints(r, "scaleUpModes", s->scaleUpModes);
    Ints(r, "deblurModes", s->deblurModes);
    if (!r.ok()) return false;

    // furtherModes is required: a null field gives false. No Java error is pending in that case,
    // so the return value is what tells the caller.
    jobject further = r.Object("furtherModes", "Lcom/velorin/qtx/FurtherModes;");
    tagFurtherModes modes{};
    bool ok = further && ReadFurtherModes(env, further, &modes);
    if (further) env->DeleteLocalRef(further);
    // The copy waits until all modes have been read, so the settings never receive a half-read
    // FurtherModes.
    if (ok) std::memcpy(&s->furtherModes, &modes, sizeof modes);

    // After a failure above, regionObject stays null. That makes ok false again below, so the
    // earlier failure is not lost when ok is reassigned.
    jobject regionObject = ok ? r.Object("region", "Lcom/velorin/qtx/RegionDefinition;") : nullptr;
    tagRegionDefinition region{};
    ok = regionObject && ReadRegionDefinition(env, regionObject, &region);
    if (regionObject) env->DeleteLocalRef(regionObject);
    if (ok) std::memcpy(&s->region, &region, sizeof region);
    // A Java error still pending also counts as failure, even when both nested objects were read.
    return ok && !env->ExceptionCheck();
}

}  // namespace velorin::qtx::jni
