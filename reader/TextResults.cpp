/*
 * Copies, frees, accepts and orders the result packets of a reader. A text result owns a tree: its
 * strings and bytes, one localization result, one detail record and an array of extended results,
 * each with a detail record of its own. The copy functions build that tree top down and the free
 * functions take it apart, so both must agree on which fields are owned and on the format that
 * selects a detail record's type. IsResultAccepted and CompareTextResults only read packets and
 * take the confidence from the first extended result.
 */
#include "reader/TextResults.h"

#include <cstring>
#include <new>

#include "matrix/CharacterSetText.h"
#include "params/Enumerations.h"
#include "params/ImageParameters.h"

namespace velorin {
namespace qtx {

namespace {

// The packet's confidence is that of its first extended result, or 0 when there is none, so such a
// packet fails any positive minimum.
int ResultConfidence(const tagTextResult* r) {
    return (r->resultsCount > 0 && r->results && r->results[0]) ? r->results[0]->confidence : 0;
}

// Copy of count bytes plus `extra` zero bytes; null for no bytes.
uint8_t* CopyBytes(const uint8_t* source, int count, int extra) {
    if (!source || count <= 0) return nullptr;
    // The size is widened before the extra bytes are added, so the sum is formed in size_t.
    uint8_t* copy = new uint8_t[static_cast<size_t>(count) + extra];
    std::memcpy(copy, source, static_cast<size_t>(count));
    // The extra zero lies behind the stored length: 5 text bytes with extra 1 take 6 bytes while
    // the length field still says 5, so the data can also be read as a C string.
    for (int i = 0; i < extra; ++i) copy[count + i] = 0;
    return copy;
}

// Null stays null here; callers that need a string in every case pass an empty one instead.
char* CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Deletes a detail record through its real type. The record does not tell its own type, so format
// must be the one it was made with; CopyDetail uses the same selection, and a new record type has
// to be added to both.
void FreeDetail(int32_t format, void* detail) {
    if (!detail) return;
    // The 1D test comes first because several formats share one record type there, and that record
    // alone owns byte arrays that must go before it.
    if (IsOneDFormat(format)) {
        tagOneDCodeDetails* d = static_cast<tagOneDCodeDetails*>(detail);
        delete[] d->checkDigitBytes;
        delete[] d->startCharsBytes;
        delete[] d->stopCharsBytes;
        delete d;
        return;
    }
    switch (static_cast<uint32_t>(format)) {
        case 0x4000000u: delete static_cast<tagQRCodeDetails*>(detail); break;
        case 0x2000000u: delete static_cast<tagPDF417Details*>(detail); break;
        case 0x8000000u: delete static_cast<tagDataMatrixDetails*>(detail); break;
        case 0x10000000u: delete static_cast<tagAztecDetails*>(detail); break;
        default: break;  // no other format carries a record
    }
}

// Copy of a detail record chosen by format; the byte arrays of a 1D record are copied
// to exactly their length.
void* CopyDetail(int32_t format, const void* source) {
    if (!source) return nullptr;
    if (IsOneDFormat(format)) {
        const tagOneDCodeDetails* s = static_cast<const tagOneDCodeDetails*>(source);
        // The parentheses zero the record, so when a later allocation throws, FreeDetail meets
        // either finished arrays or null pointers.
        tagOneDCodeDetails* d = new tagOneDCodeDetails();
        try {
            d->moduleSize = s->moduleSize;
            for (int i = 0; i < 2; ++i) {
                d->startPatternRange[i] = s->startPatternRange[i];
                d->middlePatternRange[i] = s->middlePatternRange[i];
                d->endPatternRange[i] = s->endPatternRange[i];
            }
            d->startCharsBytes = CopyBytes(s->startCharsBytes, s->startCharsBytesLength, 0);
            // The length follows the array that was really made: a null source with length 4 gives
            // a null copy with length 0.
            d->startCharsBytesLength = d->startCharsBytes ? s->startCharsBytesLength : 0;
            d->stopCharsBytes = CopyBytes(s->stopCharsBytes, s->stopCharsBytesLength, 0);
            d->stopCharsBytesLength = d->stopCharsBytes ? s->stopCharsBytesLength : 0;
            d->checkDigitBytes = CopyBytes(s->checkDigitBytes, s->checkDigitBytesLength, 0);
            d->checkDigitBytesLength = d->checkDigitBytes ? s->checkDigitBytesLength : 0;
        } catch (...) {
            FreeDetail(format, d);
            throw;
        }
        return d;
    }
    switch (static_cast<uint32_t>(format)) {
        // These records are copied with their copy constructor alone, and FreeDetail deletes
        // nothing beneath them.
        case 0x4000000u: return new tagQRCodeDetails(*static_cast<const tagQRCodeDetails*>(source));
        case 0x2000000u: return new tagPDF417Details(*static_cast<const tagPDF417Details*>(source));
        case 0x8000000u: return new tagDataMatrixDetails(*static_cast<const tagDataMatrixDetails*>(source));
        case 0x10000000u: return new tagAztecDetails(*static_cast<const tagAztecDetails*>(source));
        default: return nullptr;
    }
}

// The detail record is freed before the struct, since barcodeFormat is still needed to choose its
// type.
void FreeExtendedResult(tagExtendedResult* e) {
    if (!e) return;
    delete[] e->accompanyingTextBytes;
    delete[] e->bytes;
    FreeDetail(e->barcodeFormat, e->detailedResult);
    delete[] e->samplingImage.bytes;
    delete e;
}

// Copies one extended result; the target is attached to its slot before anything is
// allocated under it, so a failure leaves only freeable state behind.
void CopyExtendedResult(const tagExtendedResult* s, tagExtendedResult** slot) {
    tagExtendedResult* d = new tagExtendedResult();
    *slot = d;
    d->resultType = s->resultType;
    d->barcodeFormat = s->barcodeFormat;
    // Format strings are taken over by plain assignment and none of the free functions here
    // deletes them, so source and copy refer to the same text.
    d->barcodeFormatString = s->barcodeFormatString;
    d->barcodeFormat_2 = s->barcodeFormat_2;
    d->barcodeFormatString_2 = s->barcodeFormatString_2;
    d->confidence = s->confidence;
    d->deformation = s->deformation;
    std::memcpy(d->reserved, s->reserved, sizeof(d->reserved));
    if (s->accompanyingTextBytesLength != 0) {
        d->accompanyingTextBytes = CopyBytes(s->accompanyingTextBytes, s->accompanyingTextBytesLength, 1);
        d->accompanyingTextBytesLength = d->accompanyingTextBytes ? s->accompanyingTextBytesLength : 0;
    }
    d->bytesLength = s->bytesLength;
    if (s->bytesLength != 0) d->bytes = CopyBytes(s->bytes, s->bytesLength, 1);
    // The copy's own format selects the record, the same value FreeExtendedResult reads later.
    d->detailedResult = CopyDetail(d->barcodeFormat, s->detailedResult);
    if (s->samplingImage.bytes) {
        // The sampling image is counted as one byte per pixel: 30 by 20 copies 600 bytes. A zero
        // or negative product copies none.
        const int64_t n = int64_t(s->samplingImage.width) * s->samplingImage.height;
        d->samplingImage.bytes = CopyBytes(s->samplingImage.bytes, n > 0 ? static_cast<int>(n) : 0, 0);
        d->samplingImage.width = s->samplingImage.width;
        d->samplingImage.height = s->samplingImage.height;
        d->clarity = s->clarity;
    } else {
        // Clarity is kept only together with a sampling image; -1 marks that there is none.
        d->clarity = -1;
    }
}

// Compares the common part as bytes and lets the shorter name go first when that part is equal:
// "AB" comes before "ABC".
int CompareNames(const char* a, const char* b) {
    const size_t la = std::strlen(a), lb = std::strlen(b);
    const int c = std::memcmp(a, b, la < lb ? la : lb);
    if (c != 0) return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// The second format field names the packet only when the first one is 0.
const char* OrderName(const tagTextResult* r) {
    return r->barcodeFormat != 0 ? FormatDisplayName(static_cast<uint32_t>(r->barcodeFormat))
                                 : FormatDisplayName2(static_cast<uint32_t>(r->barcodeFormat_2));
}

}  // namespace

void FreeLocalizationResult(tagLocalizationResult** result) {
    if (!result || !*result) return;
    tagLocalizationResult* r = *result;
    delete[] r->documentName;
    delete[] r->regionName;
    delete[] r->accompanyingTextBytes;
    delete r;
    *result = nullptr;
}

// Works on half-built packets too, which CopyTextResult relies on when an allocation throws: empty
// slots and null members are passed over.
void FreeTextResult(tagTextResult** result) {
    if (!result || !*result) return;
    tagTextResult* r = *result;
    if (r->results) {
        for (int i = 0; i < r->resultsCount; ++i) FreeExtendedResult(r->results[i]);
    }
    // Has to happen while r is alive, because its barcodeFormat picks the record type.
    FreeDetail(r->barcodeFormat, r->detailedResult);
    delete[] r->results;
    delete[] r->barcodeBytes;
    delete[] r->barcodeText;
    delete[] r->exception;
    tagLocalizationResult* loc = r->localizationResult;
    FreeLocalizationResult(&loc);
    delete r;
    *result = nullptr;
}

tagLocalizationResult* CopyLocalizationResult(const tagLocalizationResult* s) {
    if (!s) return nullptr;
    // Zeroed on creation, so the handler below can free the record after a failure at any step.
    tagLocalizationResult* d = new tagLocalizationResult();
    try {
        d->terminatePhase = s->terminatePhase;
        d->barcodeFormat = s->barcodeFormat;
        d->barcodeFormatString = s->barcodeFormatString;
        d->barcodeFormat_2 = s->barcodeFormat_2;
        d->barcodeFormatString_2 = s->barcodeFormatString_2;
        d->x1 = s->x1; d->y1 = s->y1; d->x2 = s->x2; d->y2 = s->y2;
        d->x3 = s->x3; d->y3 = s->y3; d->x4 = s->x4; d->y4 = s->y4;
        d->angle = s->angle;
        d->moduleSize = s->moduleSize;
        d->pageNumber = s->pageNumber;
        d->resultCoordinateType = s->resultCoordinateType;
        d->confidence = s->confidence;
        std::memcpy(d->transformationMatrix, s->transformationMatrix, sizeof(d->transformationMatrix));
        // Both names become empty strings when the source has null, so a copy never carries a null
        // name.
        d->regionName = CopyText(s->regionName ? s->regionName : "");
        d->documentName = CopyText(s->documentName ? s->documentName : "");
        if (s->accompanyingTextBytesLength != 0) {
            d->accompanyingTextBytes = CopyBytes(s->accompanyingTextBytes, s->accompanyingTextBytesLength, 1);
            d->accompanyingTextBytesLength = d->accompanyingTextBytes ? s->accompanyingTextBytesLength : 0;
        }
    } catch (...) {
        FreeLocalizationResult(&d);
        throw;
    }
    return d;
}

// Everything allocated is attached to d at once, so the handler frees a partial copy by a single
// FreeTextResult call before the exception goes on.
tagTextResult* CopyTextResult(const tagTextResult* s) {
    if (!s) return nullptr;
    tagTextResult* d = new tagTextResult();
    try {
        d->barcodeFormat = s->barcodeFormat;
        d->barcodeFormatString = s->barcodeFormatString;
        d->barcodeFormat_2 = s->barcodeFormat_2;
        d->barcodeFormatString_2 = s->barcodeFormatString_2;
        d->isDPM = s->isDPM;
        d->isMirrored = s->isMirrored;
        if (s->barcodeBytesLength != 0) {
            d->barcodeBytes = CopyBytes(s->barcodeBytes, s->barcodeBytesLength, 1);
            d->barcodeBytesLength = d->barcodeBytes ? s->barcodeBytesLength : 0;
        }
        const char* text = s->barcodeText ? s->barcodeText : "";
        const size_t n = std::strlen(text);
        // A leading UTF-8 byte order mark is dropped from the text, while barcodeBytes keeps its
        // bytes unchanged. A text of the mark alone becomes an empty string.
        if (n >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF) {
            d->barcodeText = CopyText(text + 3);
        } else {
            d->barcodeText = CopyText(text);
        }
        // Unlike barcodeText, a null exception text stays null in the copy.
        d->exception = CopyText(s->exception);
        d->localizationResult = CopyLocalizationResult(s->localizationResult);
        d->detailedResult = CopyDetail(d->barcodeFormat, s->detailedResult);
        if (s->resultsCount > 0 && s->results) {
            // The slots start as null and resultsCount is set before the first copy. If the third
            // of five copies throws, FreeTextResult walks all five slots and finds null in those
            // not reached.
            d->results = new tagExtendedResult*[s->resultsCount]();
            d->resultsCount = s->resultsCount;
            for (int i = 0; i < s->resultsCount; ++i)
                if (s->results[i]) CopyExtendedResult(s->results[i], &d->results[i]);
        }
    } catch (...) {
        FreeTextResult(&d);
        throw;
    }
    return d;
}

// Looks for the specification by the first format, then by the second, then takes the default one;
// the packet must reach all three of its minimums.
bool IsResultAccepted(const tagTextResult* result, CImageParameters* params) {
    if (!result) return false;
    const int confidence = ResultConfidence(result);
    const CFormatParameters* spec = nullptr;
    if (params) {
        spec = params->FindFormatParameters(result->barcodeFormat);
        if (!spec) spec = params->FindFormatParameters_2(result->barcodeFormat_2);
        if (!spec) spec = params->GetDefaultFormatParameters();
    }
    // With no specification at all, confidence alone decides: 30 passes, 29 does not.
    if (!spec) return confidence > 29;
    if (confidence < spec->GetMinResultConfidence()) return false;
    if (result->barcodeBytesLength < spec->GetMinBarcodeBytesLength()) return false;
    // barcodeText is UTF-8: its length is counted in characters.
    const size_t textLength = result->barcodeText ? zxing::common::Utf8CharacterCount(result->barcodeText) : 0;
    // Two characters of three bytes each count as 2 here but as 6 in the byte length test above.
    return static_cast<int64_t>(textLength) >= spec->GetMinBarcodeTextLength();
}

// A strict "before" for sorting: complete ties return false in both directions. Modes are tried in
// their order, and a later one matters only when the earlier ones tie.
bool CompareTextResults(const std::vector<int32_t>& modes, const tagTextResult* a, const tagTextResult* b) {
    // Without modes the higher confidence goes first and page numbers are not looked at.
    if (modes.empty()) return ResultConfidence(a) > ResultConfidence(b);
    const int pa = a->localizationResult ? a->localizationResult->pageNumber : 0;
    const int pb = b->localizationResult ? b->localizationResult->pageNumber : 0;
    // The page comes before every mode; a packet without a localization result counts as page 0.
    if (pa != pb) return pa < pb;
    for (int32_t mode : modes) {
        switch (mode) {
            case 1: {
                const int ca = ResultConfidence(a), cb = ResultConfidence(b);
                // A break here leaves the switch alone, so a tie in confidence moves on to the
                // next mode.
                if (ca != cb) return ca > cb;
                break;
            }
            case 2: {
                const tagLocalizationResult* la = a->localizationResult;
                const tagLocalizationResult* lb = b->localizationResult;
                // Without both positions this mode decides nothing and the next one is asked.
                if (!la || !lb) break;
                // Reading order by the first corner: the upper one first, then the left one. (50,
                // 10) goes before (5, 12).
                if (la->y1 != lb->y1) return la->y1 < lb->y1;
                if (la->x1 != lb->x1) return la->x1 < lb->x1;
                break;
            }
            // Ends the comparison even when the names are equal, so modes listed after this one
            // have no effect.
            case 4: return CompareNames(OrderName(a), OrderName(b)) < 0;
            default: break;
        }
    }
    return false;
}

void FreeTextResultArray(tagTextResultArray** results) {
    if (!results || !*results) return;
    tagTextResultArray* array = *results;
    if (array->results && array->resultsCount > 0) {
        // Each packet is freed through its slot, so the array holds only nulls when it is deleted
        // itself.
        for (int i = 0; i < array->resultsCount; ++i) FreeTextResult(&array->results[i]);
    }
    delete[] array->results;
    delete array;
    *results = nullptr;
}

}  // namespace qtx
}  // namespace velorin
