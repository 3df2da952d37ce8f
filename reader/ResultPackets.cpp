// Result packets built from the decoders' results.
#include <cstring>
#include <new>

#include "params/Enumerations.h"
#include "reader/BarcodeReaderCore.h"
#include "reader/TextResults.h"

namespace velorin {
namespace qtx {

namespace {

// Folds each 1D format into the one combined value 0x3007FF and returns other formats unchanged.
// Localisation records show this family value, while the extended results keep the exact format.
int32_t CollapsedFormat(int32_t format) { return IsOneDFormat(format) ? static_cast<int32_t>(0x3007FF) : format; }

int Clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

// The public records are packed: their fields are written by assignment only, never
// through references or pointers that would be misaligned.
template <typename Record>
void SetFormats(Record* record, int32_t f1, int32_t f2) {
    record->barcodeFormat = f1;
    record->barcodeFormat_2 = f2;
    const char* name2 = FormatDisplayName2(static_cast<uint32_t>(f2));
    // A result known only by its second format code takes that code's name as its main name too,
    // so the main name is not looked up for a format of 0.
    record->barcodeFormatString = (f1 == 0 && f2 != 0) ? name2 : FormatDisplayName(static_cast<uint32_t>(f1));
    record->barcodeFormatString_2 = name2;
}

// Copies n bytes and adds a zero byte that the stored lengths do not count. With n at 0 the source
// is not touched and the caller still gets a one-byte buffer, which it owns and must release with
// delete[].
uint8_t* NewBytes(const void* data, size_t n) {
    uint8_t* bytes = new uint8_t[n + 1];
    if (n) std::memcpy(bytes, data, n);
    bytes[n] = 0;
    return bytes;
}

char* NewText(const std::string& text) {
    // The text "ab", a zero byte and "cd" is copied as "ab". The copy below takes n + 1 bytes, so
    // the terminator comes along.
    const size_t n = std::strlen(text.c_str());  // up to the first zero byte
    char* copy = new char[n + 1];
    std::memcpy(copy, text.c_str(), n + 1);
    return copy;
}

// Detail record of a format from a result; the 1D fields may come from another result.
void* BuildDetail(int32_t format, const zxing::Result& source, const zxing::Result& oned) {
    // The record is returned as an untyped pointer, so whoever frees it must pick the same type
    // from the format. A 1D record is filled from oned, the others from source.
    if (IsOneDFormat(format)) {
        // The parentheses zero the record, so both byte pointers start as null and the catch block
        // can delete the start bytes whether or not they were allocated.
        tagOneDCodeDetails* d = new tagOneDCodeDetails();
        try {
            d->moduleSize = oned.GetModuleSize();
            // A character of 0 means there is none: the pointer stays null and the length 0.
            if (oned.onedDetails.startChar != 0) {
                d->startCharsBytes = new uint8_t[1]{oned.onedDetails.startChar};
                d->startCharsBytesLength = 1;
            }
            if (oned.onedDetails.stopChar != 0) {
                d->stopCharsBytes = new uint8_t[1]{oned.onedDetails.stopChar};
                d->stopCharsBytesLength = 1;
            }
            for (int i = 0; i < 2; ++i) {
                d->startPatternRange[i] = oned.onedDetails.startPatternRange[i];
                d->middlePatternRange[i] = oned.onedDetails.middlePatternRange[i];
                d->endPatternRange[i] = oned.onedDetails.endPatternRange[i];
            }
        } catch (...) {
            // The stop bytes are the last allocation in the block. If that one throws, only the
            // start bytes and the record itself exist, so nothing else needs freeing.
            delete[] d->startCharsBytes;
            delete d;
            throw;
        }
        return d;
    }
    // Whole values are compared, not bits, so a format with several 2D bits set falls through to
    // the default and gets no details.
    switch (static_cast<uint32_t>(format)) {
        case 0x4000000u: {
            tagQRCodeDetails* d = new tagQRCodeDetails;
            *d = source.qrDetails;
            return d;
        }
        case 0x2000000u: {
            tagPDF417Details* d = new tagPDF417Details;
            *d = source.pdf417Details;
            return d;
        }
        case 0x8000000u: {
            tagDataMatrixDetails* d = new tagDataMatrixDetails;
            *d = source.dataMatrixDetails;
            return d;
        }
        case 0x10000000u: {
            tagAztecDetails* d = new tagAztecDetails;
            *d = source.aztecDetails;
            return d;
        }
        default: return nullptr;
    }
}

template <typename Record>
void SetAccompanyingText(const zxing::Result& r, Record* record) {
    const std::string& text = r.GetAccompanyingText();
    // An empty text leaves the record's pointer and length as they were, which is null and 0 in
    // the freshly zeroed records BuildPacket passes.
    if (text.empty()) return;
    record->accompanyingTextBytes = NewBytes(text.data(), text.size());
    record->accompanyingTextBytesLength = static_cast<int32_t>(text.size());
}

void SetResultBytes(const zxing::Result& r, tagExtendedResult* e) {
    // Locals receive the pointer and length because the record is packed and the addresses of its
    // fields may be misaligned.
    uint8_t* bytes = nullptr;
    int length = 0;
    BarcodeReaderCore::CopyResultBytes(r, &bytes, &length);
    e->bytes = bytes;
    e->bytesLength = length;
}

void SetReservedConfidence(tagExtendedResult* e, const zxing::Result& r) {
    // A sampling confidence of 0 counts as not set and gives way to the general confidence. The
    // value goes into the first four reserved bytes by memcpy, which needs no alignment.
    const int32_t v = r.samplingConfidence != 0 ? r.samplingConfidence : r.GetConfidence();
    std::memcpy(e->reserved, &v, sizeof(v));
}

// Relates the result's claritySum to the length of the edges in the sampled module image, as a
// percentage. The image must hold w * h bytes of 0 or 1, with w and h both at least 1.
int ComputeClarity(const uint8_t* s, int w, int h, const zxing::Result& r) {
    int64_t a = 0;
    for (int x = 0; x < w; ++x) a += s[x] + s[static_cast<size_t>(h - 1) * w + x];
    for (int k = 0; k + 1 < h; ++k) {
        const uint8_t* row = s + static_cast<size_t>(k) * w;
        const uint8_t* next = row + w;
        for (int x = 0; x < w; ++x) a += row[x] > next[x] ? row[x] - next[x] : next[x] - row[x];
        a += row[0] + row[w - 1];
    }
    int64_t b = 0;
    // Counts the changes between horizontal neighbours: a row 0 1 1 0 adds 2.
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = s + static_cast<size_t>(y) * w;
        for (int x = 1; x < w; ++x) b += row[x - 1] > row[x] ? row[x - 1] - row[x] : row[x] - row[x - 1];
    }
    // Turns counts of module edges into lengths by the size of one module. With a barcode width of
    // 100, w at 20 and a at 40, the first term is 100 / 20 * 40 = 200.
    const int total = static_cast<int>(static_cast<float>(r.GetBarcodeWidth()) / w * static_cast<float>(a)) +
                      static_cast<int>(static_cast<float>(r.GetBarcodeHeight()) / h * static_cast<float>(b));
    // No edges means nothing to measure against, and the division below would be by zero.
    if (total == 0) return 0;
    // With a total of 100 and a claritySum of 12750 this gives 12750 / 25500 * 100 = 50. Larger
    // values are capped at 100 and fractions are cut off.
    const float clarity = static_cast<float>(r.claritySum) / (static_cast<float>(total) * 255.0f) * 100.0f;
    return clarity >= 100.0f ? 100 : static_cast<int>(clarity);
}

// Builds the packet of one result into *slot (attached first, so a failure can free it).
void BuildPacket(const zxing::Result& r, CImageParameters* params, int width, int height, tagTextResult** slot) {
    // From here on each new part is hung on the packet as soon as it exists, so an exception at a
    // later step leaves nothing that can't be reached from *slot.
    tagTextResult* packet = new tagTextResult();
    *slot = packet;
    const int32_t f1 = r.GetBarcodeFormat(), f2 = r.GetBarcodeFormat2();
    const int32_t collapsed = CollapsedFormat(f1);
    const int coordinateType = params ? params->GetResultCoordinateType() : 1;

    tagLocalizationResult* loc = new tagLocalizationResult();
    packet->localizationResult = loc;
    loc->terminatePhase = 32;
    SetFormats(loc, collapsed, f2);
    int32_t corners[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const zxing::ResultPointList& points = r.GetResultPoints();
    // Points beyond the fourth are ignored, and missing or null points leave their corner at 0, 0.
    for (size_t i = 0; i < 4 && i < points.size(); ++i) {
        if (!points[i]) continue;
        int x = static_cast<int>(points[i]->GetX());
        int y = static_cast<int>(points[i]->GetY());
        // Type 2 asks for percentages of the image: x = 320 in a width of 640 becomes 50. The size
        // check keeps the division away from zero.
        if (coordinateType == 2 && width >= 1 && height >= 1) {
            x = static_cast<int>(static_cast<float>(x) / static_cast<float>(width) * 100.0f);
            y = static_cast<int>(static_cast<float>(y) / static_cast<float>(height) * 100.0f);
        }
        corners[2 * i] = x;
        corners[2 * i + 1] = y;
    }
    loc->x1 = corners[0]; loc->y1 = corners[1]; loc->x2 = corners[2]; loc->y2 = corners[3];
    loc->x3 = corners[4]; loc->y3 = corners[5]; loc->x4 = corners[6]; loc->y4 = corners[7];
    loc->angle = r.GetAngle();
    loc->moduleSize = r.GetModuleSize();
    loc->pageNumber = 0;
    loc->regionName = NewText(r.regionName);
    loc->documentName = NewText(r.documentName);
    loc->resultCoordinateType = coordinateType == 2 ? 2 : 1;
    SetAccompanyingText(r, loc);
    // A reported confidence of 0 counts as not set. The clamp turns 120 into 100 and -5 into 0.
    loc->confidence = Clamp100(r.reportedConfidence != 0 ? r.reportedConfidence : r.GetConfidence());
    // Indexes 0, 4 and 8 are the diagonal of a 3x3 matrix, so this writes the identity.
    for (int i = 0; i < 9; ++i) loc->transformationMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;

    const zxing::ByteArrayRef candidate = r.GetCandidateBytes();
    const bool hasCandidate = candidate && candidate->Length() >= 1;
    // Must equal the number of entries the blocks below append, because next is not checked
    // against it. A candidate and two partial results give 1 + 1 + 2 = 4.
    const int count = 1 + (hasCandidate ? 1 : 0) + static_cast<int>(r.GetPartialResults().size());
    // The parentheses make every entry null, so if a later allocation throws, the entries not yet
    // built are null rather than garbage.
    packet->results = new tagExtendedResult*[count]();
    packet->resultsCount = count;
    int next = 0;

    // The standard result.
    {
        tagExtendedResult* e = new tagExtendedResult();
        packet->results[next++] = e;
        e->resultType = 0;
        SetFormats(e, f1, f2);
        e->confidence = Clamp100(r.reportedConfidence != 0 ? r.reportedConfidence : r.GetConfidence());
        SetResultBytes(r, e);
        SetAccompanyingText(r, e);
        // The record is chosen by the collapsed format but freed by the result's own one,
        // which selects the same kind of record.
        e->detailedResult = BuildDetail(collapsed, r, r);
        // -1 stands for not measured. It stays unless a sampling matrix exists and the parameters
        // ask for clarity.
        e->clarity = -1;
        if (r.samplingMatrix) {
            const int w = r.samplingMatrix->GetWidth(), h = r.samplingMatrix->GetHeight();
            if (w > 0 && h > 0) {
                // One byte per module, stored row by row. Set modules are written as 0 and unset
                // ones as 1, the reverse of the matrix.
                e->samplingImage.bytes = new uint8_t[static_cast<size_t>(w) * h];
                e->samplingImage.width = w;
                e->samplingImage.height = h;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        e->samplingImage.bytes[static_cast<size_t>(y) * w + x] = r.samplingMatrix->Get(x, y) ? 0 : 1;
                // Has to follow the fill loop, since the clarity is computed from the bytes just
                // written.
                if (params && params->GetReturnBarcodeZoneClarity() != 0)
                    e->clarity = ComputeClarity(e->samplingImage.bytes, w, h, r);
            }
        }
        SetReservedConfidence(e, r);
    }
    // The candidate entry repeats the standard result's formats, text and details but carries the
    // candidate bytes.
    if (hasCandidate) {
        tagExtendedResult* e = new tagExtendedResult();
        packet->results[next++] = e;
        e->resultType = 1;
        SetFormats(e, f1, f2);
        e->confidence = r.GetConfidence();
        e->bytes = NewBytes(candidate->Data(), static_cast<size_t>(candidate->Length()));
        e->bytesLength = candidate->Length();
        SetAccompanyingText(r, e);
        e->detailedResult = BuildDetail(f1, r, r);
        e->clarity = -1;
        SetReservedConfidence(e, r);
    }
    // A partial result brings its own formats and bytes, while the confidence and the accompanying
    // text come from the whole result.
    for (const velorin::VLRef<zxing::Result>& partialRef : r.GetPartialResults()) {
        tagExtendedResult* e = new tagExtendedResult();
        packet->results[next++] = e;
        e->resultType = 2;
        // A null partial was counted above, so it still takes its slot as an otherwise empty
        // entry.
        if (!partialRef) {
            e->clarity = -1;
            continue;
        }
        const zxing::Result& p = *partialRef;
        SetFormats(e, p.GetBarcodeFormat(), p.GetBarcodeFormat2());
        e->confidence = r.GetConfidence();
        SetResultBytes(p, e);
        SetAccompanyingText(r, e);
        // 2D details are taken from the partial result, 1D details from the whole one.
        e->detailedResult = BuildDetail(p.GetBarcodeFormat(), p, r);
        e->clarity = -1;
        SetReservedConfidence(e, r);
    }

    // The packet's own formats repeat the standard result, so they are exact where the
    // localisation record holds the collapsed value.
    const tagExtendedResult* standard = packet->results[0];
    packet->barcodeFormat = standard->barcodeFormat;
    packet->barcodeFormatString = standard->barcodeFormatString;
    packet->barcodeFormat_2 = standard->barcodeFormat_2;
    packet->barcodeFormatString_2 = standard->barcodeFormatString_2;

    // Zero bytes are dropped rather than ending the text: "AB", a zero byte and "CD" become
    // "ABCD". NewText would have stopped at "AB".
    std::string text;
    text.reserve(r.GetText().size());
    for (char c : r.GetText())
        if (c != '\0') text.push_back(c);
    packet->barcodeText = new char[text.size() + 1];
    std::memcpy(packet->barcodeText, text.c_str(), text.size() + 1);
    // A second copy, so that the packet and its standard result each own a buffer and neither is
    // freed twice.
    if (standard->bytes && standard->bytesLength > 0) {
        packet->barcodeBytes = NewBytes(standard->bytes, static_cast<size_t>(standard->bytesLength));
        packet->barcodeBytesLength = standard->bytesLength;
    }
    // Built anew instead of sharing the standard result's record, for the same reason of
    // ownership.
    packet->detailedResult = BuildDetail(collapsed, r, r);
    packet->exception = nullptr;
    packet->isDPM = r.isDPM;
    packet->isMirrored = r.isMirrored;
}

}  // namespace

// Returns false with a null pointer and length 0 when the result has no raw bytes. Otherwise the
// caller owns the new buffer, which has one uncounted zero byte after the data.
bool BarcodeReaderCore::CopyResultBytes(const zxing::Result& result, uint8_t** bytes, int* length) {
    const zxing::ByteArrayRef raw = result.GetRawBytes();
    if (!raw || raw->Length() < 1) {
        *bytes = nullptr;
        *length = 0;
        return false;
    }
    *bytes = NewBytes(raw->Data(), static_cast<size_t>(raw->Length()));
    *length = raw->Length();
    return true;
}

void BarcodeReaderCore::BuildTextResults(const zxing::ResultList& results, TextResultList& destination, int width,
                                         int height) {
    // The list's earlier packets belong to someone else; everything added here is ours
    // until the call returns, so a failure frees it all.
    destination.clear();
    try {
        for (const VLRef<zxing::Result>& ref : results) {
            // Null and localised-only results get no packet, so positions in destination need not
            // match those in results.
            if (!ref || ref->IsLocalizedOnly()) continue;
            tagTextResult* packet = nullptr;
            try {
                BuildPacket(*ref, m_template.Get(), width, height, &packet);
                destination.push_back(packet);
            } catch (...) {
                // The packet is not in the list yet, even when push_back itself threw. It is freed
                // here and the outer handler frees the ones already listed, so none is freed
                // twice.
                FreeTextResult(&packet);
                throw;
            }
        }
    } catch (...) {
        for (tagTextResult*& packet : destination) FreeTextResult(&packet);
        destination.clear();
        throw;
    }
}

}  // namespace qtx
}  // namespace velorin
