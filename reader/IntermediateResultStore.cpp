/*
 * Builds, deep-copies, converts, stores and frees the records of a decode's intermediate stages,
 * and writes them to a folder as JSON text and PNG images. A finished record enters through
 * OutputIntermediateResult, which takes ownership of it and, by the saving mode, writes it to
 * files, keeps it in the caller's store or frees it. PrepareIntermediateResultFolder picks the
 * file set number and clears the old files of that set, so it has to run before the records of
 * that set are written. Record numbers in file names come from one counter shared by the whole
 * process and guarded by a mutex. Reference records only point at live engine objects; they become
 * self-contained records when kept in plain memory mode, and are read through those objects when
 * written to files.
 */
#include "reader/IntermediateResultStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <json/value.h>

#include "core/VLLogger.h"
#include "geometry/ContourLine.h"
#include "imaging/Contours.h"
#include "imaging/PixelImport.h"
#include "imaging/VLMatrix.h"
#include "params/Enumerations.h"
#include "params/JsonStyle.h"
#include "region/IntermediateResults.h"

namespace velorin {
namespace qtx {

namespace {

// 0x6D sets bits 0, 2, 3, 5 and 6. For a reference record these bits mean that the held objects
// are read as VLMatrix images.
constexpr int kImageResultTypes = 0x6D;  // original, colour-converted, transformed, preprocessed, binarized
// Returned when the folder name is empty, a text file cannot be opened or fully written, or an
// image is empty or cannot be saved.
constexpr int kFileError = -10005;

// The position in the table is the bit number of the result type, so entry 8, "Contour", belongs
// to 1 << 8. The order and the 14 entries must stay in step with the loop in
// IntermediateResultTypeName.
const char* const kTypeNames[] = {"OriginalImage",     "ColourClusteredImage", "ColourImageConvertedToGrayscale",
                                  "TransformedGrayScaleImage", "PredetectedRegion", "PreprocessedImage",
                                  "BinarizedImage",    "TextZone",             "Contour",
                                  "LineSegment",       "Form",                 "SegmentationBlock",
                                  "TypedBarcodeZone",  "PredetectedQuadrilateral"};

// True for records whose pixels go to PNG files; their JSON text then gets the "_settings.txt"
// ending.
bool IsImageRecord(const tagIntermediateResult& r) {
    return r.dataType == IMRDT_IMAGE || (r.dataType == IMRDT_REFERENCE && (r.resultType & kImageResultTypes));
}

// Copies the bytes of the structure only: pointers inside still lead to the source's memory. The
// caller must replace each owned pointer with its own copy, or both records would free the same
// block.
template <typename T>
T* NewCopy(const T* source) {
    T* copy = new T;
    std::memcpy(copy, source, sizeof(T));
    return copy;
}

// Returns null for a null source or a count of 0 or less; callers then set the matching length
// field to 0 so that count and pointer agree. T must be copyable byte by byte.
template <typename T>
T* NewBlock(const T* source, int count) {
    if (!source || count <= 0) return nullptr;
    T* copy = new T[static_cast<size_t>(count)];
    std::memcpy(copy, source, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

// Null stays null, while an empty text becomes a one-byte block holding just the terminator.
char* NewText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The format names point into the constant name table, so no copy of them dangles.
void SetFormatNames(tagLocalizationResult* loc) {
    // When only the second format is set, the first name shows the second format's name too. With
    // f1 = 0 and f2 = 4, both strings come from FormatDisplayName2(4); with f1 = 4 and f2 = 0,
    // each is looked up in its own function.
    const int32_t f1 = loc->barcodeFormat, f2 = loc->barcodeFormat_2;
    const char* name2 = FormatDisplayName2(static_cast<uint32_t>(f2));
    loc->barcodeFormatString = (f1 == 0 && f2 != 0) ? name2 : FormatDisplayName(static_cast<uint32_t>(f1));
    loc->barcodeFormatString_2 = name2;
}

// Copies one payload according to the record's data type, including the blocks it owns. The type
// must match what source really points at, since the cast is not checked.
void* CopyPayload(int dataType, const void* source) {
    switch (dataType) {
        case IMRDT_IMAGE: {
            tagImageData* image = NewCopy(static_cast<const tagImageData*>(source));
            image->bytes = NewBlock(image->bytes, image->bytesLength);
            if (!image->bytes) image->bytesLength = 0;
            return image;
        }
        case IMRDT_CONTOUR: {
            tagContour* contour = NewCopy(static_cast<const tagContour*>(source));
            contour->points = NewBlock(contour->points, contour->pointsCount);
            if (!contour->points) contour->pointsCount = 0;
            return contour;
        }
        case IMRDT_LINESEGMENT: {
            tagLineSegment* line = NewCopy(static_cast<const tagLineSegment*>(source));
            // The block always has four entries, the number ExportLine allocates; a null pointer
            // stays null.
            line->linesConfidenceCoefficients = NewBlock(line->linesConfidenceCoefficients, 4);
            return line;
        }
        case IMRDT_LOCALIZATIONRESULT: {
            tagLocalizationResult* loc = NewCopy(static_cast<const tagLocalizationResult*>(source));
            loc->accompanyingTextBytes = NewBlock(loc->accompanyingTextBytes, loc->accompanyingTextBytesLength);
            if (!loc->accompanyingTextBytes) loc->accompanyingTextBytesLength = 0;
            loc->regionName = NewText(loc->regionName);
            loc->documentName = NewText(loc->documentName);
            SetFormatNames(loc);
            return loc;
        }
        case IMRDT_REGIONOFINTEREST: return NewCopy(static_cast<const tagRegionOfInterest*>(source));
        case IMRDT_QUADRILATERAL: return NewCopy(static_cast<const tagQuadrilateral*>(source));
        case IMRDT_REFERENCE: {
            IntermediateResultReference* holder = new IntermediateResultReference;
            // Only the holder is new: source and copy refer to the same engine object, so pixels
            // or contours behind it are not duplicated.
            holder->object = static_cast<const IntermediateResultReference*>(source)->object;
            return holder;
        }
        default: return nullptr;
    }
}

// A new record with the stage fields of the source (resultType to rpmColourArgumentIndex), the
// reserved bytes 0 and no payloads.
tagIntermediateResult* NewRecordLike(const tagIntermediateResult& source, int dataType) {
    tagIntermediateResult* record = NewIntermediateResult();
    const size_t from = offsetof(tagIntermediateResult, resultType);
    const size_t to = offsetof(tagIntermediateResult, reserved);
    // Copies one contiguous byte range, so it depends on the declaration order of the structure: a
    // stage field placed outside resultType to reserved would not be carried over.
    std::memcpy(reinterpret_cast<char*>(record) + from, reinterpret_cast<const char*>(&source) + from, to - from);
    record->dataType = dataType;
    return record;
}

// Moves the payload pointers into an array owned by the record. The vector is left empty, so the
// caller can fill it again for the next record; with no payloads the record gets count 0 and a
// null array.
void SetPayloads(tagIntermediateResult* record, std::vector<void*>& payloads) {
    record->resultsCount = static_cast<int32_t>(payloads.size());
    record->results = nullptr;
    if (payloads.empty()) return;
    record->results = new void*[payloads.size()];
    std::memcpy(record->results, payloads.data(), sizeof(void*) * payloads.size());
    payloads.clear();
}

// Gives the engine object behind slot i, or null when the array, the slot or the held object is
// missing or the object is of another class. The caller keeps i below resultsCount.
template <typename T>
T* HeldObject(const tagIntermediateResult& r, int i) {
    if (!r.results || !r.results[i]) return nullptr;
    return dynamic_cast<T*>(static_cast<const IntermediateResultReference*>(r.results[i])->object.Get());
}

// The exported buffer is handed to the new image and not copied again. If no buffer comes back,
// bytesLength is 0 instead of stride times height.
tagImageData* ExportImage(const VLMatrix& matrix) {
    unsigned char* bytes = nullptr;
    int width = 0, height = 0, stride = 0;
    matrix.ExportToBuffer(&bytes, &width, &height, &stride, true);
    tagImageData* image = new tagImageData;
    std::memset(image, 0, sizeof(*image));
    image->bytes = bytes;
    image->bytesLength = bytes ? stride * height : 0;
    image->width = width;
    image->height = height;
    image->stride = stride;
    // Three channels give BGR; otherwise the matrix's binary flag decides between one-bit and grey
    // format.
    image->format = matrix.Channels() == 3 ? IPF_BGR_888 : (matrix.IsBinary() ? IPF_BINARY : IPF_GRAYSCALE);
    image->orientation = 0;
    return image;
}

// An empty contour gives a payload with count 0 and null points, so it still takes its place in
// the record.
tagContour* ExportContour(const ContourPoints& points) {
    tagContour* contour = new tagContour;
    contour->pointsCount = static_cast<int32_t>(points.size());
    contour->points = nullptr;
    if (!points.empty()) {
        contour->points = new tagQTXPoint[points.size()];
        for (size_t k = 0; k < points.size(); ++k) {
            contour->points[k].x = points[k].x;
            contour->points[k].y = points[k].y;
        }
    }
    return contour;
}

tagLineSegment* ExportLine(const VL_ContourLine& line) {
    tagLineSegment* segment = new tagLineSegment;
    segment->startPoint.x = line.start.x;
    segment->startPoint.y = line.start.y;
    segment->endPoint.x = line.end.x;
    segment->endPoint.y = line.end.y;
    // The order is positive mean, positive maximum, negative mean, negative maximum. CopyPayload
    // relies on the length of four.
    segment->linesConfidenceCoefficients = new uint8_t[4]{line.meanPositiveDeviation, line.maxPositiveDeviation,
                                                          line.meanNegativeDeviation, line.maxNegativeDeviation};
    return segment;
}

// Clearing the list after freeing keeps a later pass from meeting the dead pointers again.
void FreeAll(std::vector<tagIntermediateResult*>& records) {
    for (tagIntermediateResult* r : records) FreeIntermediateResult(r);
    records.clear();
}

// Turns a reference record into public records (one per referenced object for contours and
// lines); a reference of another kind gives none.
void ConvertReferenceRecord(const tagIntermediateResult& r, std::vector<tagIntermediateResult*>& out) {
    std::vector<void*> payloads;
    if (r.resultType & kImageResultTypes) {
        // All matrices of an image reference go into one record. Slots without a matrix are
        // skipped, so the new record can have fewer payloads than the source, even none, and is
        // still put out.
        for (int i = 0; i < r.resultsCount; ++i)
            if (const VLMatrix* m = HeldObject<VLMatrix>(r, i)) payloads.push_back(ExportImage(*m));
        tagIntermediateResult* record = NewRecordLike(r, IMRDT_IMAGE);
        SetPayloads(record, payloads);
        out.push_back(record);
        return;
    }
    // Two held sets with 5 and 3 contours become two records with 5 and 3 payloads. SetPayloads
    // empties the shared vector at the end of each round, so payloads never run over into the next
    // record.
    for (int i = 0; i < r.resultsCount; ++i) {
        tagIntermediateResult* record = nullptr;
        if (r.resultType & IRT_CONTOUR) {
            const ContourptsAndHierarchySet* set = HeldObject<ContourptsAndHierarchySet>(r, i);
            if (!set) continue;
            record = NewRecordLike(r, IMRDT_CONTOUR);
            for (const ContourPoints& c : set->m_contours) payloads.push_back(ExportContour(c));
        } else if (r.resultType & IRT_LINE_SEGMENT) {
            const VLVector<VL_ContourLine>* lines = HeldObject<VLVector<VL_ContourLine>>(r, i);
            if (!lines) continue;
            record = NewRecordLike(r, IMRDT_LINESEGMENT);
            for (const VL_ContourLine& line : lines->Values()) payloads.push_back(ExportLine(line));
        } else {
            return;
        }
        SetPayloads(record, payloads);
        out.push_back(record);
    }
}

// ---------------------------------------------------------------- files

struct FileCounter {
    // Guards count and lastFileSet together, since records may be numbered from several threads.
    std::mutex mutex;
    int count = 0;
    int lastFileSet = 1;
};

// One counter for the whole process, created on first use and shared by all writers.
FileCounter& Counter() {
    static FileCounter counter;
    return counter;
}

// The record number within the file set: 1 for the first record of a new set.
int NextRecordNumber(int fileSet) {
    FileCounter& c = Counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Raised first and overwritten with 1 when the set has changed: calls with sets 1, 1, 2, 2, 3
    // return 1, 2, 1, 2, 1.
    ++c.count;
    if (fileSet != c.lastFileSet) {
        c.count = 1;
        c.lastFileSet = fileSet;
    }
    return c.count;
}

// The 64 bytes suffice for the point text: two integers of up to 11 characters and 4 fixed ones
// make 26. A longer format would be cut off by snprintf.
std::string Format(const char* format, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

std::string PointText(int x, int y) { return Format("(%d, %d)", x, y); }

// Writes the files of one record. Making a writer already draws a record number, so one object
// serves one record and all files of that record share the same base name.
class RecordWriter {
public:
    // The base name reads like "out/[2]_[5]_[Contour]" for folder "out", file set 2 and record 5.
    // IsRecordsetFileName looks for this pattern when old files are deleted, so both must change
    // together.
    RecordWriter(const tagIntermediateResult& record, const std::string& folder, int fileSet)
        : m_record(record),
          m_base(folder + "/[" + std::to_string(fileSet) + "]_[" + std::to_string(NextRecordNumber(fileSet)) + "]_[" +
                 IntermediateResultTypeName(record.resultType) + "]") {}

    // Writes the images first, while the results are collected, and the JSON text last. A failed
    // image does not stop the text file, but its error code is still returned.
    int Write() {
        Json::Value root(Json::objectValue);
        const tagIntermediateResult& r = m_record;
        // A reference is reported under the data type of what it holds, so the text reads like
        // that of the converted public record. The dumping itself still goes by the record's real
        // type.
        int dataType = r.dataType;
        if (dataType == IMRDT_REFERENCE)
            dataType = (r.resultType & kImageResultTypes) ? IMRDT_IMAGE
                       : (r.resultType & IRT_CONTOUR)     ? IMRDT_CONTOUR
                       : (r.resultType & IRT_LINE_SEGMENT) ? IMRDT_LINESEGMENT
                                                           : IMRDT_REFERENCE;
        // This is the number of slots, not of elements in "results": null slots are skipped there,
        // and one held contour set adds an element per contour.
        root["resultsCount"] = r.resultsCount;
        root["dataType"] = dataType;
        root["resultType"] = r.resultType;
        const std::pair<const char*, int32_t> fields[] = {
            {"barcodeComplementMode", r.barcodeComplementMode},
            {"bcmIndex", r.bcmIndex},
            {"deformationResistingMode", r.deformationResistingMode},
            {"drmIndex", r.drmIndex},
            {"dpmCodeReadingMode", r.dpmCodeReadingMode},
            {"dpmcrmIndex", r.dpmcrmIndex},
            {"textFilterMode", r.textFilterMode},
            {"tfmIndex", r.tfmIndex},
            {"localizationMode", r.localizationMode},
            {"lmIndex", r.lmIndex},
            {"binarizationMode", r.binarizationMode},
            {"bmIndex", r.bmIndex},
            {"imagePreprocessingMode", r.imagePreprocessingMode},
            {"ipmIndex", r.ipmIndex},
            {"roiId", r.roiId},
            {"regionPredetectionMode", r.regionPredetectionMode},
            {"rpmIndex", r.rpmIndex},
            {"grayscaleTransformationMode", r.grayscaleTransformationMode},
            {"gtmIndex", r.gtmIndex},
            {"colourConversionMode", r.colourConversionMode},
            {"cicmIndex", r.cicmIndex},
            {"colourClusteringMode", r.colourClusteringMode},
            {"ccmIndex", r.ccmIndex},
            {"scaleDownRatio", r.scaleDownRatio},
            {"frameId", r.frameId},
            {"rpmColourArgumentIndex", r.rpmColourArgumentIndex}};
        for (const auto& f : fields) root[f.first] = f.second;
        double matrix[9];
        // Takes 72 bytes, so the field must hold nine doubles.
        std::memcpy(matrix, r.rotationMatrix, sizeof(matrix));
        Json::Value rotation(Json::arrayValue);
        for (double v : matrix) rotation.append(v);
        root["rotationMatrix"] = rotation;

        // Stays JSON null when the record has no array or nothing was appended; the first append
        // turns it into an array.
        Json::Value results(Json::nullValue);
        if (r.results) DumpResults(results);
        root["results"] = results;

        // The images of the record use the plain base name with ".png"; the "_settings" ending
        // marks the text that describes them.
        const std::string path = m_base + (IsImageRecord(r) ? "_settings.txt" : ".txt");
        // Truncated: a name written again holds one whole JSON object.
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return Fail(path);
        const std::string text = StyledJsonText(root) + "\n";
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // Buffered data may reach the disk only at closing, so a full disk can show up here. The
        // file is closed even after a short write.
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) return Fail(path);
        return m_error;
    }

private:
    // Logs the path and remembers the error; the caller goes on with whatever is left to write.
    int Fail(const std::string& path) {
        if (IsLogEnabled(1, VLLogger::kModeLogLines))
            VLLogger::GetInstance().Log(1, "Intermediate result file not written: %s", path.c_str());
        m_error = kFileError;
        return m_error;
    }

    // Several images of one record each get their own file.
    std::string ImagePath(int index) const {
        // A single image gets the base name alone; with two images, index 0 gives "_[1].png" and
        // index 1 gives "_[2].png" after it.
        if (m_record.resultsCount <= 1) return m_base + ".png";
        return m_base + "_[" + std::to_string(index + 1) + "].png";
    }

    // Adds the path to the JSON even when saving failed; the failure shows only in the log and in
    // the code Write returns.
    void WriteImage(const VLMatrix& matrix, int index, Json::Value& results) {
        const std::string path = ImagePath(index);
        if (IsLogEnabled(9, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(9, "output img %s", path.c_str());
        if (matrix.IsEmpty() || VLMatrix::SaveToFile(&matrix, path.c_str()) == 0) Fail(path);
        Json::Value item(Json::objectValue);
        item["path"] = path;
        results.append(item);
    }

    void DumpImage(const tagImageData& image, int index, Json::Value& results) {
        // Starts empty and stays so when the buffer is refused, which WriteImage then reports as a
        // failed file. The size check is done in 64 bits, so stride times height cannot overflow:
        // stride 100 and height 50 ask for at least 5000 bytes.
        VLRef<VLMatrix> matrix(new VLMatrix());
        // A buffer shorter than its rows claim is not read.
        if (image.bytes && image.stride > 0 && image.height > 0 &&
            int64_t(image.bytesLength) >= int64_t(image.stride) * image.height) {
            int error = 0;
            ImportRawBuffer(image.bytes, image.width, image.height, image.stride,
                            image.format, &error, kImportAuto, matrix.Get());
        }
        WriteImage(*matrix, index, results);
    }

    // An empty contour becomes JSON null and so keeps its place among the elements. The overload
    // for engine contours gives the same form, so public and reference records read alike.
    static Json::Value ContourElement(const tagQTXPoint* points, size_t count) {
        if (!points || count == 0) return Json::Value();
        Json::Value element(Json::arrayValue);
        for (size_t k = 0; k < count; ++k) element.append(PointText(points[k].x, points[k].y));
        return element;
    }

    static Json::Value ContourElement(const ContourPoints& points) {
        if (points.empty()) return Json::Value();
        Json::Value element(Json::arrayValue);
        for (const VLPoint_<int>& p : points) element.append(PointText(p.x, p.y));
        return element;
    }

    // The two points follow each other without a separator, as in "(1, 2)(3, 4)".
    static std::string LineText(int x1, int y1, int x2, int y2) { return PointText(x1, y1) + PointText(x2, y2); }

    // Null and empty names both become JSON null.
    static Json::Value NameOrNull(const char* text) { return text && *text ? Json::Value(text) : Json::Value(); }

    static Json::Value LocalizationElement(const tagLocalizationResult& loc) {
        Json::Value item(Json::objectValue);
        item["terminatePhase"] = loc.terminatePhase;
        item["barcodeFormat"] = loc.barcodeFormat;
        item["barcodeFormat2"] = loc.barcodeFormat_2;
        item["pageNumber"] = loc.pageNumber;
        item["moduleSize"] = loc.moduleSize;
        item["angle"] = loc.angle;
        item["resultCoordinateType"] = loc.resultCoordinateType;
        item["confidence"] = loc.confidence;
        // The names are looked up from the format numbers, not read from the string pointers of
        // the payload: files are written before OutputIntermediateResult refreshes those pointers.
        const char* name2 = FormatDisplayName2(static_cast<uint32_t>(loc.barcodeFormat_2));
        item["barcodeFormatString"] = (loc.barcodeFormat == 0 && loc.barcodeFormat_2 != 0)
                                          ? name2
                                          : FormatDisplayName(static_cast<uint32_t>(loc.barcodeFormat));
        item["barcodeFormatString_2"] = name2;
        // Four corners in one text, for example "(0, 0)(10, 0)(10, 5)(0, 5)".
        item["x1y1x2y2x3y3x4y4"] = LineText(loc.x1, loc.y1, loc.x2, loc.y2) + LineText(loc.x3, loc.y3, loc.x4, loc.y4);
        item["regionName"] = NameOrNull(loc.regionName);
        item["documentName"] = NameOrNull(loc.documentName);
        return item;
    }

    // Appends the elements in slot order. Null slots leave no gap, so an element's position need
    // not equal its slot index.
    void DumpResults(Json::Value& results) {
        const tagIntermediateResult& r = m_record;
        for (int i = 0; i < r.resultsCount; ++i) {
            const void* p = r.results[i];
            if (!p) continue;
            switch (r.dataType) {
                case IMRDT_IMAGE: DumpImage(*static_cast<const tagImageData*>(p), i, results); break;
                case IMRDT_CONTOUR: {
                    const tagContour& c = *static_cast<const tagContour*>(p);
                    // A negative count is taken as 0; cast directly to size_t it would become a
                    // huge length.
                    results.append(ContourElement(c.points, c.pointsCount > 0 ? size_t(c.pointsCount) : 0));
                    break;
                }
                case IMRDT_LINESEGMENT: {
                    const tagLineSegment& s = *static_cast<const tagLineSegment*>(p);
                    results.append(LineText(s.startPoint.x, s.startPoint.y, s.endPoint.x, s.endPoint.y));
                    break;
                }
                case IMRDT_LOCALIZATIONRESULT:
                    results.append(LocalizationElement(*static_cast<const tagLocalizationResult*>(p)));
                    break;
                case IMRDT_REGIONOFINTEREST: {
                    const tagRegionOfInterest& roi = *static_cast<const tagRegionOfInterest*>(p);
                    Json::Value item(Json::objectValue);
                    item["roiId"] = roi.roiId;
                    item["width"] = roi.width;
                    item["height"] = roi.height;
                    item["point"] = PointText(roi.point.x, roi.point.y);
                    results.append(item);
                    break;
                }
                case IMRDT_QUADRILATERAL: {
                    const tagQuadrilateral& q = *static_cast<const tagQuadrilateral*>(p);
                    std::string text;
                    // The corners are joined with commas here, unlike the lines and localization
                    // corners, which have no separator.
                    for (int k = 0; k < 4; ++k) text += (k ? "," : "") + PointText(q.points[k].x, q.points[k].y);
                    Json::Value item(Json::objectValue);
                    item["points"] = text;
                    results.append(item);
                    break;
                }
                case IMRDT_REFERENCE: DumpReference(i, results); break;
                default: break;
            }
        }
    }

    // Reads the held objects directly, without building public records. Contours and lines of all
    // slots end up in one flat list, where ConvertReferenceRecord would make a record per slot.
    void DumpReference(int i, Json::Value& results) {
        const tagIntermediateResult& r = m_record;
        if (r.resultType & kImageResultTypes) {
            if (const VLMatrix* m = HeldObject<VLMatrix>(r, i)) WriteImage(*m, i, results);
        } else if (r.resultType & IRT_CONTOUR) {
            if (const ContourptsAndHierarchySet* set = HeldObject<ContourptsAndHierarchySet>(r, i))
                for (const ContourPoints& c : set->m_contours) results.append(ContourElement(c));
        } else if (r.resultType & IRT_LINE_SEGMENT) {
            if (const VLVector<VL_ContourLine>* lines = HeldObject<VLVector<VL_ContourLine>>(r, i))
                for (const VL_ContourLine& l : lines->Values())
                    results.append(LineText(l.start.x, l.start.y, l.end.x, l.end.y));
        }
    }

    const tagIntermediateResult& m_record;
    const std::string m_base;
    int m_error = 0;
};

// The engine's own file names for a file set: "[s]_[n]_[Type]" followed by anything and ending
// in ".png" or ".txt", with no separator.
bool IsRecordsetFileName(const std::string& name, int fileSet) {
    // The closing bracket belongs to the tag, so set 1 does not match the files of set 12. For set
    // 2, "[2]_[15]_[Contour].txt" passes and "[2]_[]_[Contour].txt" fails for want of digits.
    const std::string tag = "[" + std::to_string(fileSet) + "]_[";
    // A name with a slash is refused, so a match is always an entry of the folder itself.
    if (name.compare(0, tag.size(), tag) != 0 || name.find('/') != std::string::npos) return false;
    size_t i = tag.size();
    const size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == digits || name.compare(i, 3, "]_[") != 0) return false;
    if (name.size() < 4) return false;
    const std::string extension = name.substr(name.size() - 4);
    return extension == ".png" || extension == ".txt";
}

}  // namespace

// The first matching test wins when several bits are set, and a value that matches none counts as
// an image. The mask 0x6F also takes bit 1, which the mask for reference images leaves out; 0x180
// puts bits 7 and 8 together as contours.
int IntermediateResultDataTypeOf(int t) {
    if (t & 0x6F) return IMRDT_IMAGE;
    if (t & IRT_PREDETECTED_REGION) return IMRDT_REGIONOFINTEREST;
    if (t & 0x180) return IMRDT_CONTOUR;
    if (t & IRT_LINE_SEGMENT) return IMRDT_LINESEGMENT;
    if (t & IRT_TYPED_BARCODE_ZONE) return IMRDT_LOCALIZATIONRESULT;
    if (t & IRT_PREDETECTED_QUADRILATERAL) return IMRDT_QUADRILATERAL;
    return IMRDT_IMAGE;
}

// Only a single bit has a name: 1 << 8 gives "Contour", while a combination such as 3 gives an
// empty text. The returned text is constant and must not be freed.
const char* IntermediateResultTypeName(int resultType) {
    if (resultType == IRT_NO_RESULT) return "NoIntermediateResult";
    for (int bit = 0; bit < 14; ++bit)
        if (resultType == (1 << bit)) return kTypeNames[bit];
    return "";
}

// Sets up a record for one result type. An existing results pointer is overwritten without being
// freed, so the record must not own payloads when it comes in.
int InitIntermediateResult(int resultType, tagIntermediateResult* r) {
    if (!r) return -10002;
    ResetLocationInfo(r);  // modes 0, indexes -1, zero matrix; the reserved bytes untouched
    r->resultsCount = 0;
    r->results = nullptr;
    r->dataType = IntermediateResultDataTypeOf(resultType);
    r->resultType = resultType;
    r->scaleDownRatio = 0;
    return 0;
}

tagIntermediateResult* CopyIntermediateResult(const tagIntermediateResult* source) {
    if (!source) return nullptr;
    tagIntermediateResult* copy = NewIntermediateResult();
    std::memcpy(copy, source, sizeof(*copy));
    // The byte copy also took over the source's array pointer. It is dropped before anything else
    // can fail, so that freeing the copy never touches the source's payloads.
    copy->resultsCount = 0;
    copy->results = nullptr;
    const int count = source->resultsCount;
    const int dataType = source->dataType;
    const bool known = dataType == IMRDT_IMAGE || dataType == IMRDT_CONTOUR || dataType == IMRDT_LINESEGMENT ||
                       dataType == IMRDT_LOCALIZATIONRESULT || dataType == IMRDT_REGIONOFINTEREST ||
                       dataType == IMRDT_QUADRILATERAL || dataType == IMRDT_REFERENCE;
    // For an unknown data type the layout of the payloads is not known, so the copy keeps the
    // stage fields but has no results.
    if (!known || count <= 0 || !source->results) return copy;
    try {
        // The parentheses set all slots to null; a null slot in the source therefore stays null at
        // the same index.
        copy->results = new void*[static_cast<size_t>(count)]();
        for (int i = 0; i < count; ++i) {
            if (source->results[i]) copy->results[i] = CopyPayload(dataType, source->results[i]);
            // The count grows with each finished slot, so that after an exception the cleanup sees
            // only slots that were filled.
            copy->resultsCount = i + 1;
        }
    } catch (...) {
        FreeIntermediateResult(copy);
        throw;
    }
    return copy;
}

// Frees the records, their array and the holder, and sets the caller's pointer to null, so a
// second call does nothing.
void FreeIntermediateResultArray(tagIntermediateResultArray** array) {
    if (!array || !*array) return;
    tagIntermediateResultArray* a = *array;
    if (a->results)
        for (int i = 0; i < a->resultsCount; ++i) FreeIntermediateResult(a->results[i]);
    delete[] a->results;
    delete a;
    *array = nullptr;
}

// Gives the caller an array with its own copies, to be released with FreeIntermediateResultArray.
// An empty list gives an array object with count 0, not null.
tagIntermediateResultArray* CopyIntermediateResults(const std::vector<tagIntermediateResult*>& records,
                                                   int64_t ownerId) {
    tagIntermediateResultArray* array = new tagIntermediateResultArray();
    array->resultsCount = 0;
    array->results = nullptr;
    if (records.empty()) return array;
    try {
        array->results = new tagIntermediateResult*[records.size()]();
        for (size_t i = 0; i < records.size(); ++i) {
            array->results[i] = CopyIntermediateResult(records[i]);
            // Counted before the references are registered, so an exception during registration
            // also frees this copy.
            array->resultsCount = static_cast<int32_t>(i + 1);
            RegisterIntermediateReferences(array->results[i], ownerId);
        }
    } catch (...) {
        FreeIntermediateResultArray(&array);
        throw;
    }
    return array;
}

int WriteIntermediateResultFiles(const tagIntermediateResult* record, const std::string& folder, int fileSet) {
    if (!record) return 0;
    // An empty folder would put the files at the root of the file system.
    if (folder.empty()) return kFileError;
    // The record number is drawn here, after the checks, so a refused call uses up no number.
    return RecordWriter(*record, folder, fileSet).Write();
}

// Owns the record from the call on: it ends up in the store or is freed, also when an exception
// passes through. The caller must not use it afterwards.
void OutputIntermediateResult(tagIntermediateResult* record, const IntermediateResultSavingModeEntry* mode,
                              void* keptStore, int, int fileSet) {
    if (!record) return;
    KeptIntermediateResults* kept = static_cast<KeptIntermediateResults*>(keptStore);
    const int m = mode ? mode->Mode : 0;
    if (m == IRSM_FILESYSTEM || m == IRSM_BOTH) {
        std::string folder = mode->FolderPath;
        // One trailing separator is removed because the file names are joined with their own "/".
        if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
        const int code = WriteIntermediateResultFiles(record, folder, fileSet);
        // Only the first error is kept in the store; later records neither replace nor clear it.
        if (code != 0 && kept && kept->saveError == 0) kept->saveError = code;
    }
    // Without a store, or in a mode that keeps nothing in memory, the record's life ends after the
    // files are written.
    if (!kept || (m != IRSM_MEMORY && m != IRSM_BOTH && m != IRSM_REFERENCE_MEMORY)) {
        FreeIntermediateResult(record);
        return;
    }
    // This mode keeps the record as it is, still pointing at the engine's objects, with no
    // conversion.
    if (m == IRSM_REFERENCE_MEMORY) {
        kept->records.push_back(record);
        return;
    }
    std::vector<tagIntermediateResult*> converted;
    try {
        if (record->dataType == IMRDT_REFERENCE) {
            ConvertReferenceRecord(*record, converted);
            FreeIntermediateResult(record);
            // Set to null as soon as the record is freed or handed to the list, so the handler
            // below cannot free it twice.
            record = nullptr;
        } else {
            if (record->dataType == IMRDT_LOCALIZATIONRESULT && record->results)
                for (int i = 0; i < record->resultsCount; ++i)
                    if (record->results[i]) SetFormatNames(static_cast<tagLocalizationResult*>(record->results[i]));
            converted.push_back(record);
            record = nullptr;
        }
        // From here the store owns the records. If the insertion fails for lack of memory, they
        // are still in the converted list and are freed there.
        kept->records.insert(kept->records.end(), converted.begin(), converted.end());
    } catch (...) {
        FreeIntermediateResult(record);
        FreeAll(converted);
        throw;
    }
}

// Returns bare names without the folder, subfolders included; a folder that cannot be opened gives
// an empty list. The full list is read before any deletion, so the folder does not change while it
// is being read.
std::vector<std::string> ListFolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Removes the files of one set and returns how many were really deleted. A folder that cannot be
// opened counts as 0, and a file that cannot be removed does not stop the rest.
int DeleteRecordsetFiles(const std::string& folder, const std::vector<std::string>& names, int fileSet) {
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (!IsRecordsetFileName(name, fileSet)) continue;
        // Looked at and removed relative to the folder itself: a link is never followed.
        struct stat info;
        // Only regular files go: a folder or link with a matching name stays.
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        const bool ok = unlinkat(dirFd, name.c_str(), 0) == 0;
        if (ok) ++removed;
        if (IsLogEnabled(9, VLLogger::kModeLogLines))
            VLLogger::GetInstance().Log(9, ok ? "Delete successful!" : "Delete failed!");
    }
    close(dirFd);
    return removed;
}

// Returns the file set number for this decode and deletes what an earlier decode left under that
// number. In modes that write no files the counter comes back unchanged and the folder is not
// touched.
int PrepareIntermediateResultFolder(const IntermediateResultSavingModeEntry& mode, int decodeCounter) {
    if (mode.Mode != IRSM_FILESYSTEM && mode.Mode != IRSM_BOTH) return decodeCounter;
    int fileSet = decodeCounter;
    const int n = mode.RecordsetSizeOfLatestImages;
    if (n > 0) {
        // Numbers run from 1 to n and then start over, so about n sets stay on disk: with n = 3,
        // counters 1, 2, 3, 4 give sets 1, 2, 3, 1. The remainder 0 stands for set n. With n at 0
        // or below, the counter itself is the set.
        fileSet = decodeCounter % n;
        if (fileSet == 0) fileSet = n;
    }
    std::string folder = mode.FolderPath;
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return fileSet;
    const std::vector<std::string> names = ListFolderFiles(folder);
    if (!names.empty()) DeleteRecordsetFiles(folder, names, fileSet);
    return fileSet;
}

}  // namespace qtx
}  // namespace velorin
