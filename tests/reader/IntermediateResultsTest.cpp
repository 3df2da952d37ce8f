// Intermediate results: default records, the copies handed out, the saving modes with their
// files, and decoding again from fetched records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "Korvath.h"
#include "imaging/VLMatrix.h"
#include "reader/IntermediateResultStore.h"
#include "region/IntermediateResults.h"

namespace fs = std::filesystem;
using velorin::qtx::CBarcodeReader;

namespace {

const std::string kQrFile = std::string(KORVATH_TEST_DATA) + "/../../samples/images/qrcode.png";
const char* kQrText = "https://example.com/korvath";

// A folder of its own under the system's temporary folder, removed with its content.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/korvath-ir-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        // The overload with an error code is used because a destructor must not let an exception
        // out; a folder that can't be removed is ignored.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.insert(e.path().filename().string());
        return names;
    }
};

// Builds the settings as text. The types come as a ready list, each in its own quotes and
// separated by commas. Without a folder, the saving mode holds only its name, as in
// {"Mode":"IRSM_MEMORY"}, and sets is ignored. Nothing is escaped, so a folder must not contain
// quotes or backslashes.
std::string Template(const std::string& types, const std::string& mode, const std::string& folder = "",
                     int sets = 0) {
    std::string saving = "{\"Mode\":\"" + mode + "\"";
    if (!folder.empty())
        saving += ",\"FolderPath\":\"" + folder + "\",\"RecordsetSizeOfLatestImages\":" + std::to_string(sets);
    saving += "}";
    return "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"ir\",\"IntermediateResultTypes\":[" + types +
           "],\"IntermediateResultSavingMode\":" + saving + "}}";
}

// Record numbers go on counting across every reader of the process until another file set is
// written: a record of set 0 (no decode uses it) in a folder of its own makes the next set
// start at 1, whatever wrote files before.
void StartFileSetsAfresh() {
    TempFolder scratch;
    tagIntermediateResult* record = velorin::qtx::NewIntermediateResult();
    velorin::qtx::InitIntermediateResult(IRT_TYPED_BARCODE_ZONE, record);
    // With no results the record needs no payload; writing it serves only to change the current
    // file set.
    record->resultsCount = 0;
    EXPECT_EQ(0, velorin::qtx::WriteIntermediateResultFiles(record, scratch.path.string(), 0));
    velorin::qtx::FreeIntermediateResult(record);
}

// Replaces the reader's settings, so one reader can go through several modes in a test. A failed
// ASSERT leaves this helper only, and the test runs on.
void Configure(CBarcodeReader& reader, const std::string& json) {
    char error[256] = {0};
    ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(json.c_str(), CM_REPLACE_EXISTING, error, sizeof(error))) << error;
}

// Copies the texts into strings before the array is freed. A failed fetch is reported, and the
// list is then empty.
std::vector<std::string> Texts(CBarcodeReader& reader) {
    tagTextResultArray* results = nullptr;
    EXPECT_EQ(0, reader.GetAllTextResults(&results));
    std::vector<std::string> texts;
    for (int i = 0; results && i < results->resultsCount; ++i) texts.push_back(results->results[i]->barcodeText);
    CBarcodeReader::FreeTextResults(&results);
    return texts;
}

// A file that can't be opened reads as an empty string, which ParseJson then refuses.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Exactly one JSON value in the text; nothing may follow it.
bool ParseJson(const std::string& text, Json::Value* root, std::string* error) {
    Json::CharReaderBuilder builder;
    // By default the parser stops after the first value and ignores what follows, so a second
    // object appended to a file would go unnoticed.
    builder["failIfExtra"] = true;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, root, error);
}

// Owns a fetched array and frees it at the end of the scope, also when an ASSERT leaves the test
// early. The free call sets the pointer to null, so a test may free the array itself before the
// destructor does.
struct Fetched {
    tagIntermediateResultArray* array = nullptr;
    ~Fetched() { CBarcodeReader::FreeIntermediateResults(&array); }
};

// Fields of the packed public records are compared as copies: a reference to one may be
// misaligned.
template <typename T>
T Copy(T value) {
    return value;
}

}  // namespace

TEST(IntermediateResults, InitGivesTheDefaultsOfEachType) {
    // The struct is part of the public binary interface, so a change of its size has to stop the
    // build.
    static_assert(sizeof(tagIntermediateResult) == 256, "the public record is 256 bytes");
    // The kind of data follows from the type asked for. 0x180 is given as a number and gets the
    // same kind as IRT_CONTOUR, and IRT_NO_RESULT falls to kind 1.
    struct Case {
        int type, dataType;
    } cases[] = {{IRT_BINARIZED_IMAGE, 1}, {IRT_PREDETECTED_REGION, 16}, {IRT_CONTOUR, 2},  {0x180, 2},
                 {IRT_LINE_SEGMENT, 4},    {IRT_FORM, 1},                {IRT_TYPED_BARCODE_ZONE, 8},
                 {IRT_PREDETECTED_QUADRILATERAL, 32}, {IRT_NO_RESULT, 1}};
    CBarcodeReader reader;
    for (const Case& c : cases) {
        tagIntermediateResult r;
        // The pattern shows up any field that the call leaves unset, and it is what the reserved
        // bytes must still hold at the end.
        std::memset(&r, 0x5A, sizeof(r));
        ASSERT_EQ(0, reader.InitIntermediateResult(static_cast<IntermediateResultType>(c.type), &r));
        EXPECT_EQ(c.dataType, Copy(r.dataType)) << c.type;
        EXPECT_EQ(c.type, Copy(r.resultType));
        EXPECT_EQ(0, Copy(r.resultsCount));
        EXPECT_EQ(nullptr, Copy(r.results));
        EXPECT_EQ(0, Copy(r.scaleDownRatio));
        EXPECT_EQ(-1, Copy(r.frameId));
        EXPECT_EQ(-1, Copy(r.roiId));
        EXPECT_EQ(-1, Copy(r.rpmColourArgumentIndex));
        // Collecting the fields into arrays reads each by value, so the checks below never hold a
        // reference into the packed record. Unset modes are 0, but unset indexes are -1, because 0
        // is itself a position in a list.
        const int32_t modes[] = {r.barcodeComplementMode, r.deformationResistingMode, r.dpmCodeReadingMode,
                                 r.textFilterMode, r.localizationMode, r.binarizationMode, r.imagePreprocessingMode,
                                 r.regionPredetectionMode, r.grayscaleTransformationMode, r.colourConversionMode,
                                 r.colourClusteringMode};
        const int32_t indexes[] = {r.bcmIndex, r.drmIndex, r.dpmcrmIndex, r.tfmIndex, r.lmIndex, r.bmIndex,
                                   r.ipmIndex, r.rpmIndex, r.gtmIndex,  r.cicmIndex, r.ccmIndex};
        for (int32_t m : modes) EXPECT_EQ(0, m);
        for (int32_t i : indexes) EXPECT_EQ(-1, i);
        double matrix[9];
        // The matrix lies in a packed struct and may be misaligned for doubles, so it is copied
        // out as bytes.
        std::memcpy(matrix, r.rotationMatrix, sizeof(matrix));
        for (double v : matrix) EXPECT_EQ(0.0, v);
        for (char b : r.reserved) EXPECT_EQ(0x5A, b) << "reserved bytes stay as they were";
    }
    // The plain function needs no reader handle, and it refuses a null record with -10002.
    tagIntermediateResult viaHandle;
    EXPECT_EQ(0, QTX_InitIntermediateResult(IRT_TYPED_BARCODE_ZONE, &viaHandle));
    EXPECT_EQ(8, Copy(viaHandle.dataType));
    EXPECT_EQ(-10002, QTX_InitIntermediateResult(IRT_CONTOUR, nullptr));
}

TEST(IntermediateResults, MemoryModesKeepPublicOrReferenceRecords) {
    int width = 0, height = 0, stride = 0;
    unsigned char* pixels = nullptr;
    ImagePixelFormat format = IPF_GRAYSCALE;
    // Loads the same file separately, to have the expected size and pixels at hand. The buffer
    // belongs to the library and goes back through QTX_FreeBuffer.
    QTX_LoadImageFileToBuffer(kQrFile.c_str(), &pixels, &width, &height, &stride, &format);
    ASSERT_NE(nullptr, pixels);

    CBarcodeReader reader;
    Configure(reader, Template("\"IRT_ORIGINAL_IMAGE\"", "IRSM_MEMORY"));
    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    {
        Fetched f;
        ASSERT_EQ(0, reader.GetIntermediateResults(&f.array));
        ASSERT_EQ(1, Copy(f.array->resultsCount));
        const tagIntermediateResult& r = *f.array->results[0];
        EXPECT_EQ(IMRDT_IMAGE, Copy(r.dataType));
        EXPECT_EQ(IRT_ORIGINAL_IMAGE, Copy(r.resultType));
        ASSERT_EQ(1, Copy(r.resultsCount));
        // The data kind tells what the untyped payload points to; for IMRDT_IMAGE it is a
        // tagImageData.
        const tagImageData& image = *static_cast<const tagImageData*>(r.results[0]);
        EXPECT_EQ(width, Copy(image.width));
        EXPECT_EQ(height, Copy(image.height));
        EXPECT_EQ(Copy(image.stride) * Copy(image.height), Copy(image.bytesLength));
        EXPECT_EQ(0, Copy(image.orientation));
        // The bytes can be compared in one go only when both sides are grey and have the same
        // stride. For any other layout this check is left out.
        if (format == IPF_GRAYSCALE && image.format == IPF_GRAYSCALE && stride == image.stride) {
            EXPECT_EQ(0, std::memcmp(pixels, Copy(image.bytes), size_t(stride) * height)) << "the input's own pixels";
        }

        // The copy owns its bytes: freeing it leaves the reader's record for a second equal copy.
        Fetched again;
        ASSERT_EQ(0, reader.GetIntermediateResults(&again.array));
        const tagImageData& second = *static_cast<const tagImageData*>(again.array->results[0]->results[0]);
        EXPECT_NE(Copy(image.bytes), Copy(second.bytes));
        // From here on image refers to freed memory, so only second may be read.
        CBarcodeReader::FreeIntermediateResults(&f.array);
        EXPECT_EQ(nullptr, f.array);
        EXPECT_EQ(width, Copy(second.width));
    }
    QTX_FreeBuffer(&pixels);

    // The same reader switches to reference mode. Its record has the same type as before, but its
    // payload is marked as a reference and must not be read as an image.
    Configure(reader, Template("\"IRT_ORIGINAL_IMAGE\"", "IRSM_REFERENCE_MEMORY"));
    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    Fetched f;
    ASSERT_EQ(0, reader.GetIntermediateResults(&f.array));
    ASSERT_EQ(1, Copy(f.array->resultsCount));
    EXPECT_EQ(IMRDT_REFERENCE, Copy(f.array->results[0]->dataType));

    // Free calls on nothing do nothing.
    CBarcodeReader::FreeIntermediateResults(nullptr);
    tagIntermediateResultArray* none = nullptr;
    CBarcodeReader::FreeIntermediateResults(&none);
}

TEST(IntermediateResults, FetchedRecordsDecodeToTheSameTexts) {
    const std::string every =
        "\"IRT_ORIGINAL_IMAGE\",\"IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE\",\"IRT_TRANSFORMED_GRAYSCALE_IMAGE\","
        "\"IRT_PREDETECTED_REGION\",\"IRT_PREPROCESSED_IMAGE\",\"IRT_BINARIZED_IMAGE\",\"IRT_CONTOUR\","
        "\"IRT_LINE_SEGMENT\",\"IRT_TYPED_BARCODE_ZONE\",\"IRT_PREDETECTED_QUADRILATERAL\"";
    // Both memory modes have to give records that decode again, whether they hold public data or
    // references.
    for (const char* mode : {"IRSM_MEMORY", "IRSM_REFERENCE_MEMORY"}) {
        SCOPED_TRACE(mode);
        CBarcodeReader reader;
        Configure(reader, Template(every, mode));
        ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
        const std::vector<std::string> original = Texts(reader);
        ASSERT_EQ(std::vector<std::string>{kQrText}, original);

        Fetched f;
        ASSERT_EQ(0, reader.GetIntermediateResults(&f.array));
        // Makes sure that the loop below has records to look at.
        ASSERT_GT(Copy(f.array->resultsCount), 3);
        std::set<int> types;
        for (int i = 0; i < f.array->resultsCount; ++i) {
            const tagIntermediateResult& r = *f.array->results[i];
            // Several records may share a type, so the types are gathered in a set.
            types.insert(r.resultType);
            // Outside frame decoding, and no barcode-complement stage ran.
            EXPECT_EQ(-1, Copy(r.frameId)) << "type " << r.resultType;
            EXPECT_EQ(-1, Copy(r.bcmIndex)) << "type " << r.resultType;
        }
        // Only these six types are required. Regions, line segments, typed zones and
        // quadrilaterals are requested too, but the test doesn't insist on them.
        for (int t : {IRT_ORIGINAL_IMAGE, IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE, IRT_TRANSFORMED_GRAYSCALE_IMAGE,
                      IRT_PREPROCESSED_IMAGE, IRT_BINARIZED_IMAGE, IRT_CONTOUR})
            EXPECT_TRUE(types.count(t)) << "type " << t;

        // Decodes from the records in place of the file. The texts must be the same as those of
        // the first decode.
        ASSERT_EQ(0, reader.DecodeIntermediateResults(f.array, ""));
        EXPECT_EQ(original, Texts(reader));

        // An empty array is refused and the records of the last decode stay.
        Fetched kept;
        ASSERT_EQ(0, reader.GetIntermediateResults(&kept.array));
        const tagIntermediateResultArray empty = {0, nullptr};
        // The refusal has to come before the reader drops its old records; otherwise the count
        // fetched below would fall to 0.
        EXPECT_EQ(-10002, reader.DecodeIntermediateResults(&empty, ""));
        Fetched after;
        ASSERT_EQ(0, reader.GetIntermediateResults(&after.array));
        EXPECT_EQ(Copy(kept.array->resultsCount), Copy(after.array->resultsCount));
        EXPECT_GT(Copy(after.array->resultsCount), 0);
    }
}

TEST(IntermediateResults, ReferenceRecordsAreTakenBackOnlyFromTheirReaderWhileLive) {
    CBarcodeReader reader, other;
    const std::string json = Template("\"IRT_ORIGINAL_IMAGE\"", "IRSM_REFERENCE_MEMORY");
    Configure(reader, json);
    // Both readers have the same settings, so the refusal below can come only from who made the
    // records.
    Configure(other, json);
    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    Fetched f;
    ASSERT_EQ(0, reader.GetIntermediateResults(&f.array));
    ASSERT_EQ(IMRDT_REFERENCE, Copy(f.array->results[0]->dataType));

    EXPECT_EQ(-10038, other.DecodeIntermediateResults(f.array, "")) << "made by another reader";
    // The refused attempt of the other reader must not have used up the reference: its own reader
    // still accepts it.
    EXPECT_EQ(0, reader.DecodeIntermediateResults(f.array, ""));
    EXPECT_EQ(std::vector<std::string>{kQrText}, Texts(reader));

    // Forged or freed payload pointers are only looked up, never read (the sanitizer would tell).
    int notAHolder = 7;
    void* forged[1] = {&notAHolder};
    tagIntermediateResult record;
    // The copy keeps every field of the real record, including the reference kind, and only the
    // payload pointer is exchanged. The refusal is thus due to the pointer alone.
    std::memcpy(&record, f.array->results[0], sizeof(record));
    record.results = forged;
    tagIntermediateResult* records[1] = {&record};
    const tagIntermediateResultArray forgedArray = {1, records};
    EXPECT_EQ(-10038, reader.DecodeIntermediateResults(&forgedArray, ""));

    // The address is saved before the free. Afterwards it points to nothing, and it may only be
    // compared with the references that are still live.
    void* stale = f.array->results[0]->results[0];
    CBarcodeReader::FreeIntermediateResults(&f.array);
    void* freed[1] = {stale};
    // forgedArray points to this record, so changing the payload here changes what the next call
    // is given. The record is a local copy and stays readable after the free.
    record.results = freed;
    EXPECT_EQ(-10038, reader.DecodeIntermediateResults(&forgedArray, ""));
}

TEST(IntermediateResults, CopiesOwnTheirTexts) {
    tagIntermediateResult* source = velorin::qtx::NewIntermediateResult();
    velorin::qtx::InitIntermediateResult(IRT_TYPED_BARCODE_ZONE, source);
    // The payload, its name and the pointer array are allocated with new because the record owns
    // them and FreeIntermediateResult releases them.
    tagLocalizationResult* loc = new tagLocalizationResult;
    // Zeroing makes every text pointer null. The copy must keep a null text as null, as the check
    // of documentName shows.
    std::memset(loc, 0, sizeof(*loc));
    loc->barcodeFormat_2 = BF2_USPSINTELLIGENTMAIL;
    const char region[] = "zone";
    loc->regionName = new char[sizeof(region)];
    // The size is 5 for "zone", as it includes the closing zero.
    std::memcpy(loc->regionName, region, sizeof(region));
    source->results = new void*[1]{loc};
    source->resultsCount = 1;

    tagIntermediateResult* copy = velorin::qtx::CopyIntermediateResult(source);
    const tagLocalizationResult* c = static_cast<const tagLocalizationResult*>(copy->results[0]);
    EXPECT_NE(Copy(loc->regionName), Copy(c->regionName));
    // The source goes first: a copy that shared its texts would now be reading freed memory.
    velorin::qtx::FreeIntermediateResult(source);
    EXPECT_STREQ("zone", c->regionName);
    EXPECT_EQ(nullptr, Copy(c->documentName));
    // Only the second format group is set and the source has no format text, so the copy's text
    // must come from barcodeFormat_2.
    EXPECT_STREQ("USPS Intelligent Mail", c->barcodeFormatString) << "the postal name stands in for group 1";
    velorin::qtx::FreeIntermediateResult(copy);
}

TEST(IntermediateResults, FileModeWritesNumberedSetsAndKeepsTheLatest) {
    TempFolder out;
    // Entries the deletion must leave: a folder and a link with the set's names, and a file of
    // another pattern; the link points at a file outside the folder.
    TempFolder outside;
    const fs::path victim = outside.path / "victim.png";
    std::ofstream(victim) << "keep";
    // File names start with the set number, followed by the record number and the type. The 9 and
    // 8 are record numbers that these decodes don't reach, so the planted entries collide with no
    // file written here.
    fs::create_directory(out.path / "[1]_[9]_[OriginalImage].png");
    fs::create_symlink(victim, out.path / "[1]_[8]_[OriginalImage].png");
    std::ofstream(out.path / "[1]_notes.txt") << "mine";

    // Has to come before the first decode, or the record number in the names expected below might
    // not be 1.
    StartFileSetsAfresh();
    CBarcodeReader reader;
    // With two sets kept, the decodes write sets 1, 2 and then 1 again. The folder is given with a
    // closing slash, and the path in the description must still have a single one.
    Configure(reader, Template("\"IRT_ORIGINAL_IMAGE\"", "IRSM_FILESYSTEM", out.path.string() + "/", 2));
    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    EXPECT_EQ(std::vector<std::string>{kQrText}, Texts(reader));
    Fetched none;
    // In file mode the fetch succeeds but brings an empty array: count 0 and no pointers.
    ASSERT_EQ(0, reader.GetIntermediateResults(&none.array));
    EXPECT_EQ(0, Copy(none.array->resultsCount));
    EXPECT_EQ(nullptr, Copy(none.array->results));

    const fs::path png = out.path / "[1]_[1]_[OriginalImage].png";
    const fs::path settings = out.path / "[1]_[1]_[OriginalImage]_settings.txt";
    ASSERT_TRUE(fs::is_regular_file(png));
    ASSERT_TRUE(fs::is_regular_file(settings));
    int error = 0;
    velorin::VLRef<velorin::VLMatrix> image = velorin::VLMatrix::LoadFromFile(png.c_str(), &error, 2);
    EXPECT_EQ(0, error);
    EXPECT_FALSE(image->IsEmpty());

    // The description: one JSON object whose keys come in alphabetical order.
    const std::string text = ReadFile(settings);
    Json::Value root;
    std::string parseError;
    ASSERT_TRUE(ParseJson(text, &root, &parseError)) << parseError;
    EXPECT_EQ(1, root["dataType"].asInt());
    EXPECT_EQ(1, root["resultType"].asInt());
    EXPECT_EQ(png.string(), root["results"][0]["path"].asString());
    std::vector<size_t> positions;
    const std::vector<std::string> keys = root.getMemberNames();
    EXPECT_EQ(31u, keys.size());
    // The parser returns the names sorted. If their places in the raw text rise in the same order,
    // the file itself is in alphabetical order. The search includes the space that stands before
    // the colon in the written file.
    for (const std::string& k : keys) positions.push_back(text.find("\"" + k + "\" :"));
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]) << keys[i];

    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    EXPECT_TRUE(fs::exists(out.path / "[2]_[1]_[OriginalImage].png"));
    // Removes one file and spoils the other, so that finding both in order afterwards proves that
    // the third decode wrote them.
    fs::remove(png);
    std::ofstream(settings) << "stale";
    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    EXPECT_TRUE(fs::exists(png)) << "the third decode writes set 1 anew";
    Json::Value rewritten;
    EXPECT_TRUE(ParseJson(ReadFile(settings), &rewritten, &parseError)) << "truncated, not appended: " << parseError;
    // Writing set 1 again must not touch set 2, which is still among the latest two.
    EXPECT_TRUE(fs::exists(out.path / "[2]_[1]_[OriginalImage].png"));
    EXPECT_TRUE(fs::is_directory(out.path / "[1]_[9]_[OriginalImage].png"));
    EXPECT_TRUE(fs::is_symlink(out.path / "[1]_[8]_[OriginalImage].png"));
    // The link was neither followed for deletion nor written through: the file it points to has
    // its old content.
    EXPECT_EQ("keep", ReadFile(victim));
    EXPECT_TRUE(fs::exists(out.path / "[1]_notes.txt"));
}

TEST(IntermediateResults, EveryTypeSavedOpensAsImageOrJson) {
    TempFolder out;
    CBarcodeReader reader;
    const std::string every =
        "\"IRT_ORIGINAL_IMAGE\",\"IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE\",\"IRT_TRANSFORMED_GRAYSCALE_IMAGE\","
        "\"IRT_PREDETECTED_REGION\",\"IRT_PREPROCESSED_IMAGE\",\"IRT_BINARIZED_IMAGE\",\"IRT_TEXT_ZONE\","
        "\"IRT_CONTOUR\",\"IRT_LINE_SEGMENT\",\"IRT_TYPED_BARCODE_ZONE\",\"IRT_PREDETECTED_QUADRILATERAL\"";
    // Here the folder has no closing slash, and the set size is 0.
    Configure(reader, Template(every, "IRSM_BOTH", out.path.string(), 0));
    ASSERT_EQ(0, reader.DecodeFile(kQrFile.c_str(), ""));
    Fetched f;
    ASSERT_EQ(0, reader.GetIntermediateResults(&f.array));
    EXPECT_GT(Copy(f.array->resultsCount), 3) << "IRSM_BOTH keeps public records too";
    // The combined mode hands out records with their own data and not references, so they can be
    // inspected after the decode.
    for (int i = 0; i < f.array->resultsCount; ++i) EXPECT_NE(IMRDT_REFERENCE, Copy(f.array->results[i]->dataType));

    int images = 0, descriptions = 0;
    // Every file in the folder must be one of two things: a picture that loads or a description
    // that parses.
    for (const std::string& name : out.Names()) {
        const fs::path p = out.path / name;
        if (p.extension() == ".png") {
            int error = 0;
            EXPECT_FALSE(velorin::VLMatrix::LoadFromFile(p.c_str(), &error, 2)->IsEmpty()) << name;
            ++images;
        } else {
            Json::Value root;
            std::string parseError;
            EXPECT_TRUE(ParseJson(ReadFile(p), &root, &parseError)) << name << ": " << parseError;
            ++descriptions;
        }
    }
    EXPECT_GE(images, 5);
    // Records without image data, such as contours, leave a description and no picture, so there
    // must be more descriptions than images.
    EXPECT_GT(descriptions, images);
    // Writing to files must not spoil the records in memory: they still decode to the same text.
    EXPECT_EQ(0, reader.DecodeIntermediateResults(f.array, ""));
    EXPECT_EQ(std::vector<std::string>{kQrText}, Texts(reader));
}

TEST(IntermediateResults, WritingGivesEachImageItsOwnNameAndRewritesDescriptions) {
    TempFolder out;
    CBarcodeReader reader;  // a reader binds the image-file writers
    tagIntermediateResult* record = velorin::qtx::NewIntermediateResult();
    // Frees the record with the library's own function, also when an ASSERT leaves the test early.
    std::unique_ptr<tagIntermediateResult, void (*)(tagIntermediateResult*)> owner(
        record, &velorin::qtx::FreeIntermediateResult);
    velorin::qtx::InitIntermediateResult(IRT_BINARIZED_IMAGE, record);
    record->results = new void*[2];
    record->resultsCount = 2;
    // Two different shades tell the images apart, so a file overwritten by the other image or a
    // swapped number is noticed.
    static const uint8_t shades[2] = {40, 200};
    for (int i = 0; i < 2; ++i) {
        // The empty braces set the fields not assigned below to zero.
        tagImageData* image = new tagImageData{};
        image->width = image->height = image->stride = 8;
        // 8 rows with a stride of 8 bytes make 64 bytes.
        image->bytesLength = 64;
        image->bytes = new uint8_t[64];
        std::memset(image->bytes, shades[i], 64);
        image->format = IPF_GRAYSCALE;
        record->results[i] = image;
    }
    const std::string folder = out.path.string();
    StartFileSetsAfresh();
    // Set 901, then 902, then 901 again: the record number starts at 1 each time, so the third
    // write reuses the first one's names.
    ASSERT_EQ(0, velorin::qtx::WriteIntermediateResultFiles(record, folder, 901));
    // The write to another set in between is what restarts the record number. Two writes to 901 in
    // a row would have numbered the second one 2.
    ASSERT_EQ(0, velorin::qtx::WriteIntermediateResultFiles(record, folder, 902));
    ASSERT_EQ(0, velorin::qtx::WriteIntermediateResultFiles(record, folder, 901));
    int error = 0;
    for (int k = 1; k <= 2; ++k) {
        // A record with several images adds a number from 1 to each name; the single original
        // image in the tests above has none.
        const fs::path p = out.path / ("[901]_[1]_[BinarizedImage]_[" + std::to_string(k) + "].png");
        velorin::VLRef<velorin::VLMatrix> m = velorin::VLMatrix::LoadFromFile(p.c_str(), &error, 2);
        ASSERT_FALSE(m->IsEmpty()) << p;
        // PNG keeps pixels exactly, so one pixel is enough to recognise the shade: 40 in the first
        // file and 200 in the second.
        EXPECT_EQ(shades[k - 1], m->Mat().at<uint8_t>(3, 3));
    }
    Json::Value root;
    std::string parseError;
    EXPECT_TRUE(ParseJson(ReadFile(out.path / "[901]_[1]_[BinarizedImage]_settings.txt"), &root, &parseError))
        << "one object, not two: " << parseError;

    // Failures are reported: a folder that is not there, and no folder at all.
    EXPECT_EQ(-10005, velorin::qtx::WriteIntermediateResultFiles(record, folder + "/missing", 1));
    EXPECT_EQ(-10005, velorin::qtx::WriteIntermediateResultFiles(record, "", 1));

    Configure(reader, Template("\"IRT_ORIGINAL_IMAGE\"", "IRSM_FILESYSTEM", folder + "/missing", 1));
    // A failed write becomes the return value of the decode although the decoding itself worked,
    // so a caller may find texts despite the error.
    EXPECT_EQ(-10005, reader.DecodeFile(kQrFile.c_str(), ""));
    EXPECT_EQ(std::vector<std::string>{kQrText}, Texts(reader)) << "the decode's results stay";
}

TEST(IntermediateResults, FrameCallbackRecordsCarryTheirFrameNumber) {
    int width = 0, height = 0, stride = 0;
    unsigned char* pixels = nullptr;
    ImagePixelFormat format = IPF_GRAYSCALE;
    QTX_LoadImageFileToBuffer(kQrFile.c_str(), &pixels, &width, &height, &stride, &format);
    ASSERT_NE(nullptr, pixels);

    struct Seen {
        // Guards frames only. The call counter is atomic, so the test can poll it without the
        // lock.
        std::mutex mutex;
        std::vector<std::pair<int, int>> frames;  // callback frame id, record frame id
        std::atomic<int> calls{0};
    } seen;
    CBarcodeReader reader;
    Configure(reader, Template("\"IRT_ORIGINAL_IMAGE\"", "IRSM_MEMORY"));
    ASSERT_EQ(0, reader.SetIntermediateResultCallback(
                     [](int frameId, tagIntermediateResultArray* array, void* user) {
                         Seen* s = static_cast<Seen*>(user);
                         {
                             std::lock_guard<std::mutex> lock(s->mutex);
                             for (int i = 0; i < array->resultsCount; ++i)
                                 s->frames.push_back({frameId, array->results[i]->frameId});
                         }
                         // The callback owns the array and frees it once the numbers have been
                         // copied.
                         CBarcodeReader::FreeIntermediateResults(&array);
                         // Counted last, so a count above 0 means that the frame numbers are
                         // already stored.
                         ++s->calls;
                     },
                     &seen));
    ASSERT_EQ(0, reader.StartFrameDecoding(3, 10, width, height, stride, format, ""));
    tagIntermediateResultArray* during = nullptr;
    // During a run the fetch is refused and must leave the caller's pointer alone.
    EXPECT_EQ(-10049, reader.GetIntermediateResults(&during));
    EXPECT_EQ(nullptr, during);
    const int first = reader.AppendFrame(pixels);
    EXPECT_EQ(1, first);
    // Waits up to 500 * 10 ms = 5 seconds. If no call comes, the check for an empty list below
    // fails.
    for (int i = 0; i < 500 && seen.calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reader.StopFrameDecoding();
    // The pixels are released only after the run has stopped.
    QTX_FreeBuffer(&pixels);
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_FALSE(seen.frames.empty());
    // The record must carry the number that AppendFrame returned, here 1, and not the -1 of
    // records made outside a run.
    EXPECT_EQ(std::make_pair(1, 1), seen.frames.front());
}

TEST(IntermediateResults, HandleFunctionsFetchAndRefuse) {
    IntermediateResultArray* array = nullptr;
    // A null handle is refused with a code, and so is a null place for the result further down.
    EXPECT_EQ(-10002, QTX_GetIntermediateResults(nullptr, &array));
    void* reader = QTX_CreateInstance();
    const std::string json = Template("\"IRT_ORIGINAL_IMAGE\",\"IRT_BINARIZED_IMAGE\"", "IRSM_MEMORY");
    // The error text is optional: a null buffer with size 0 is accepted.
    ASSERT_EQ(0, QTX_InitRuntimeSettingsWithString(reader, json.c_str(), CM_REPLACE_EXISTING, nullptr, 0));
    ASSERT_EQ(0, QTX_DecodeFile(reader, kQrFile.c_str(), ""));
    EXPECT_EQ(-10002, QTX_GetIntermediateResults(reader, nullptr));
    ASSERT_EQ(0, QTX_GetIntermediateResults(reader, &array));
    ASSERT_GE(Copy(array->resultsCount), 2);
    // The original image comes first in the array, ahead of the binarized one.
    EXPECT_EQ(IRT_ORIGINAL_IMAGE, Copy(array->results[0]->resultType));
    // The array stays with the caller after this call and is freed below.
    EXPECT_EQ(0, QTX_DecodeIntermediateResults(reader, array, ""));
    TextResultArray* texts = nullptr;
    ASSERT_EQ(0, QTX_GetAllTextResults(reader, &texts));
    ASSERT_EQ(1, Copy(texts->resultsCount));
    EXPECT_STREQ(kQrText, texts->results[0]->barcodeText);
    QTX_FreeTextResults(&texts);
    // Freeing also sets the caller's pointer to null. Both arrays are released before the reader
    // is destroyed.
    QTX_FreeIntermediateResults(&array);
    EXPECT_EQ(nullptr, array);
    QTX_DestroyInstance(reader);
}
