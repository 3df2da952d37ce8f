// The flat runtime-settings record: layout, defaults, limits and their texts, how mode
// lists are rebuilt, couplings, regions, format specifications, round trips and reset.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SettingsTestReader.h"

using settingstest::CurrentSettings;
using settingstest::ReadArgument;
using settingstest::SettingsReader;

namespace {

// Only the top bit is set. The mode lists accept it as an entry, as in {kRev, 1}, while
// intermediateResultSavingMode refuses it.
constexpr int32_t kRev = INT32_MIN;

// Turning a member into a byte offset lets the case tables below name a mode list as plain data,
// so one loop can serve many lists.
#define RS_OFFSET(field) offsetof(tagPublicRuntimeSettings, field)
// Adds the offset of the nested record to that of its member: furtherModes at 96 and
// textAssistedCorrectionMode at 224 inside it give 320.
#define FM_OFFSET(field) (offsetof(tagPublicRuntimeSettings, furtherModes) + offsetof(tagFurtherModes, field))

// Reads count consecutive int32 values starting at a byte offset. The caller must keep offset plus
// four times count inside the record; deblurModes holds ten entries and needs count 10, the other
// lists hold eight.
std::vector<int32_t> ModesAt(const tagPublicRuntimeSettings& s, size_t offset, int count = 8) {
    std::vector<int32_t> v(static_cast<size_t>(count));
    std::memcpy(v.data(), reinterpret_cast<const char*>(&s) + offset, v.size() * sizeof(int32_t));
    return v;
}

// Writes the values and zeros after them.
void SetModesAt(tagPublicRuntimeSettings& s, size_t offset, std::vector<int32_t> values, int count = 8) {
    // resize both fills up with zeros and cuts off what exceeds count, so the copy overwrites the
    // whole list. Setting {4, 2} over {2, 16, 4, 8} leaves no old entry behind at positions 2 and
    // 3.
    values.resize(static_cast<size_t>(count), 0);
    std::memcpy(reinterpret_cast<char*>(&s) + offset, values.data(), values.size() * sizeof(int32_t));
}

// Brings a short expected list to the full length, so that comparing it with ModesAt also checks
// that the rest of the record's list is zero.
std::vector<int32_t> Padded(std::vector<int32_t> v, int count = 8) {
    v.resize(static_cast<size_t>(count), 0);
    return v;
}

// Offset of the first differing byte outside the reserved blocks, or "same".
std::string Difference(const tagPublicRuntimeSettings& a, const tagPublicRuntimeSettings& b) {
    // The reserved blocks are cleared in copies, so they compare equal whatever they held and the
    // caller's records stay as they were.
    tagPublicRuntimeSettings x = a, y = b;
    std::memset(x.reserved, 0, sizeof(x.reserved));
    std::memset(y.reserved, 0, sizeof(y.reserved));
    std::memset(x.furtherModes.reserved, 0, sizeof(x.furtherModes.reserved));
    std::memset(y.furtherModes.reserved, 0, sizeof(y.furtherModes.reserved));
    // Comparing raw bytes covers each field without listing it, so a newly added field is checked
    // too. The offset in the result leads back to the field through the layout test: byte 36, for
    // example, lies in the second entry of binarizationModes, which starts at 32.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&x);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(&y);
    for (size_t i = 0; i < sizeof(x); ++i)
        if (p[i] != q[i]) return "differs at byte " + std::to_string(i);
    return "same";
}

// The record expected from a reader without settings of its own, written out by hand so that it is
// independent of the code under test. Clearing it first means that whatever is not set below, such
// as the region, barcodeFormatIds_2 and deblurModes, is expected to be zero.
tagPublicRuntimeSettings DefaultRecord() {
    tagPublicRuntimeSettings s;
    std::memset(&s, 0, sizeof(s));
    s.terminatePhase = 32;
    s.timeout = 10000;
    s.maxAlgorithmThreadCount = 4;
    // The value does not fit a positive int32_t, so it is written unsigned and cast. Bits 22, 23
    // and 24 are clear; the others are set.
    s.barcodeFormatIds = static_cast<int32_t>(0xFE3FFFFFu);
    s.pdfRasterDPI = 300;
    s.scaleDownThreshold = 2300;
    SetModesAt(s, RS_OFFSET(binarizationModes), {2});
    // The order matters, because a mode's position is the index under which its arguments are
    // addressed. Later tests rely on 16 standing at index 1 here.
    SetModesAt(s, RS_OFFSET(localizationModes), {2, 16, 4, 8});
    SetModesAt(s, FM_OFFSET(colourConversionModes), {1});
    SetModesAt(s, FM_OFFSET(grayscaleTransformationModes), {2});
    SetModesAt(s, FM_OFFSET(regionPredetectionModes), {2});
    SetModesAt(s, FM_OFFSET(imagePreprocessingModes), {2});
    SetModesAt(s, FM_OFFSET(textureDetectionModes), {2});
    SetModesAt(s, FM_OFFSET(textFilterModes), {2});
    s.furtherModes.textAssistedCorrectionMode = 2;
    SetModesAt(s, FM_OFFSET(barcodeColourModes), {1});
    s.deblurLevel = 9;
    s.intermediateResultSavingMode = 1;
    s.resultCoordinateType = 1;
    SetModesAt(s, RS_OFFSET(textResultOrderModes), {1, 2, 4});
    s.minResultConfidence = 30;
    SetModesAt(s, RS_OFFSET(scaleUpModes), {1});
    s.pdfReadingMode = 1;
    return s;
}

// Pins sizes and offsets, since code that exchanges the record by pointer depends on both. The
// numbers support each other: furtherModes at 96 with 420 bytes ends at deblurLevel, 516; the
// region at 568 with 20 bytes ends at 588; ten deblur modes from 632 end at 672.
TEST(RuntimeSettingsRecord, LayoutIsFixedToTheByte) {
    EXPECT_EQ(sizeof(tagRegionDefinition), 20u);
    EXPECT_EQ(sizeof(tagFurtherModes), 420u);
    EXPECT_EQ(sizeof(tagPublicRuntimeSettings), 712u);
    const struct {
        size_t Offset;
        size_t Expected;
    } fields[] = {
        {RS_OFFSET(binarizationModes), 32},     {RS_OFFSET(localizationModes), 64},
        {RS_OFFSET(furtherModes), 96},          {FM_OFFSET(textAssistedCorrectionMode), 96 + 224},
        {FM_OFFSET(reserved), 96 + 388},        {RS_OFFSET(deblurLevel), 516},
        {RS_OFFSET(textResultOrderModes), 532}, {RS_OFFSET(region), 568},
        {RS_OFFSET(minBarcodeTextLength), 588}, {RS_OFFSET(scaleUpModes), 596},
        {RS_OFFSET(pdfReadingMode), 628},       {RS_OFFSET(deblurModes), 632},
        {RS_OFFSET(barcodeZoneMinDistanceToImageBorders), 672}, {RS_OFFSET(reserved), 676},
    };
    // A failure prints just the two numbers. The expected offsets are all different, so the
    // expected one tells which field moved.
    for (const auto& f : fields) EXPECT_EQ(f.Offset, f.Expected);
}

TEST(RuntimeSettingsRecord, NewReaderReportsDefaultsAndLeavesReservedBytes) {
    SettingsReader reader;
    tagPublicRuntimeSettings s;
    // A nonzero fill exposes fields the getter fails to write. With a zeroed record, a missed
    // field whose default is zero would pass unnoticed.
    std::memset(&s, 0xAB, sizeof(s));
    ASSERT_EQ(reader.GetRuntimeSettings(&s), 0);
    EXPECT_EQ(Difference(s, DefaultRecord()), "same");
    // Difference ignores the reserved blocks, so they are checked here. A getter that cleared or
    // copied over the whole record would lose the fill and fail.
    for (unsigned char c : s.reserved) EXPECT_EQ(c, 0xAB);
    for (unsigned char c : s.furtherModes.reserved) EXPECT_EQ(c, 0xAB);
    EXPECT_EQ(reader.GetRuntimeSettings(nullptr), -10002);
}

TEST(RuntimeSettingsUpdate, UnchangedRecordSucceedsDespiteReservedGarbage) {
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    // Two different fills that are not zero: the update must neither refuse the record because of
    // these bytes nor let them change a setting.
    std::memset(s.reserved, 0x5A, sizeof(s.reserved));
    std::memset(s.furtherModes.reserved, 0xFF, sizeof(s.furtherModes.reserved));
    char text[64] = "untouched";
    // The buffer starts with other text to show that success writes a message as well, instead of
    // leaving the buffer alone.
    EXPECT_EQ(reader.UpdateRuntimeSettings(&s, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "Successful.");
    EXPECT_EQ(Difference(CurrentSettings(reader), DefaultRecord()), "same");
    EXPECT_EQ(reader.UpdateRuntimeSettings(nullptr, text, sizeof(text)), -10002);
    EXPECT_STREQ(text, "Successful.");  // a null record writes no text
}

// One change that makes a current record unacceptable, with the start of the message it must
// produce. Text is mostly a settings key, but for crossed region edges it is the broken relation,
// such as "Left>=Right".
struct Refusal {
    const char* Text;
    std::function<void(tagPublicRuntimeSettings&)> Change;
};

// Runs each change against a fresh reader and checks three things: the return code, the exact
// message and that the reader still reports its defaults. The message is the case's text followed
// directly by the suffix, for example "Timeout-The parameter value is invalid or out of range."
TEST(RuntimeSettingsUpdate, RefusedValuesNameTheirKeyAndChangeNothing) {
    const std::string refused = "-The parameter value is invalid or out of range.";
    const std::string duplicate = "-There are duplicate elements in this array.";
    // The region initialisers are in the order top, left, right, bottom, percentage flag. So {0,
    // 0, 101, 50, 1} has a right edge of 101 percent, and {0, 10, 10, 50, 0} has left equal to
    // right, which is refused just like left beyond right.
    const std::vector<Refusal> cases = {
        {"TerminatePhase", [](tagPublicRuntimeSettings& s) { s.terminatePhase = 3; }},
        {"TerminatePhase", [](tagPublicRuntimeSettings& s) { s.terminatePhase = -1; }},
        // The first failing check wins.
        {"TerminatePhase", [](tagPublicRuntimeSettings& s) { s.terminatePhase = 0; s.timeout = -1; }},
        {"Timeout", [](tagPublicRuntimeSettings& s) { s.timeout = -1; }},
        {"MaxAlgorithmThreadCount", [](tagPublicRuntimeSettings& s) { s.maxAlgorithmThreadCount = 0; }},
        {"ExpectedBarcodesCount", [](tagPublicRuntimeSettings& s) { s.expectedBarcodesCount = -1; }},
        {"PDFRasterDPI", [](tagPublicRuntimeSettings& s) { s.pdfRasterDPI = 99; }},
        {"PDFRasterDPI", [](tagPublicRuntimeSettings& s) { s.pdfRasterDPI = 3001; }},
        {"ScaleDownThreshold", [](tagPublicRuntimeSettings& s) { s.scaleDownThreshold = 7; }},
        {"DeblurLevel", [](tagPublicRuntimeSettings& s) { s.deblurLevel = 10; }},
        {"DeblurLevel", [](tagPublicRuntimeSettings& s) { s.deblurLevel = -1; }},
        {"ReturnBarcodeZoneClarity", [](tagPublicRuntimeSettings& s) { s.returnBarcodeZoneClarity = 2; }},
        {"ResultCoordinateType", [](tagPublicRuntimeSettings& s) { s.resultCoordinateType = 0; }},
        {"LocalizationModes", [](tagPublicRuntimeSettings& s) { s.localizationModes[1] = 3; }},
        {"TextAssistedCorrectionMode", [](tagPublicRuntimeSettings& s) { s.furtherModes.textAssistedCorrectionMode = 3; }},
        {"IntermediateResultSavingMode", [](tagPublicRuntimeSettings& s) { s.intermediateResultSavingMode = 0; }},
        {"IntermediateResultSavingMode", [](tagPublicRuntimeSettings& s) { s.intermediateResultSavingMode = kRev; }},
        {"PDFReadingMode", [](tagPublicRuntimeSettings& s) { s.pdfReadingMode = 0; }},
        {"DeblurModes", [](tagPublicRuntimeSettings& s) { s.deblurModes[0] = 512; }},
        {"MeasuredByPercentage", [](tagPublicRuntimeSettings& s) { s.region.regionMeasuredByPercentage = 2; }},
        {"Right", [](tagPublicRuntimeSettings& s) { s.region = {0, 0, 101, 50, 1}; }},
        {"Top", [](tagPublicRuntimeSettings& s) { s.region = {-1, 0, 10, 10, 0}; }},
        {"Left>=Right", [](tagPublicRuntimeSettings& s) { s.region = {0, 10, 10, 50, 0}; }},
        {"Top>=Bottom", [](tagPublicRuntimeSettings& s) { s.region = {50, 0, 10, 50, 0}; }},
        {"MinBarcodeTextLength", [](tagPublicRuntimeSettings& s) { s.minBarcodeTextLength = -1; }},
        {"MinResultConfidence", [](tagPublicRuntimeSettings& s) { s.minResultConfidence = -1; }},
        {"MinResultConfidence", [](tagPublicRuntimeSettings& s) { s.minResultConfidence = 101; }},
        {"BarcodeZoneMinDistanceToImageBorders",
         [](tagPublicRuntimeSettings& s) { s.barcodeZoneMinDistanceToImageBorders = -1; }},
    };
    for (const Refusal& c : cases) {
        SettingsReader reader;
        // A change that would pass, to show that nothing is installed on a later refusal.
        tagPublicRuntimeSettings s = CurrentSettings(reader);
        s.timeout = 1234;
        // Applied after the harmless timeout change, so that the Timeout case can replace 1234
        // with its own -1.
        c.Change(s);
        char text[128] = {0};
        EXPECT_EQ(reader.UpdateRuntimeSettings(&s, text, sizeof(text)), -10038) << c.Text;
        EXPECT_EQ(std::string(text), std::string(c.Text) + refused);
        // Had the update stored fields while still checking, the timeout would now read 1234
        // instead of 10000.
        EXPECT_EQ(Difference(CurrentSettings(reader), DefaultRecord()), "same") << c.Text;
    }

    // Whether a value may repeat depends on the list and the mode: BinarizationModes refuses {1,
    // 1} here but accepts {2, 2} in the rebuild test below. Repeats need not be adjacent, as {4,
    // 2, 8, 2} shows, and kRev counts like any other value.
    const struct {
        const char* Key;
        size_t Offset;
        std::vector<int32_t> Values;
    } duplicates[] = {
        {"BinarizationModes", RS_OFFSET(binarizationModes), {1, 1}},
        // The second zero repeats the first "_SKIP".
        {"BinarizationModes", RS_OFFSET(binarizationModes), {0, 0, 2}},
        {"TextResultOrderModes", RS_OFFSET(textResultOrderModes), {1, 2, 1}},
        {"RegionPredetectionModes", FM_OFFSET(regionPredetectionModes), {4, 2, 8, 2}},
        {"AccompanyingTextRecognitionModes", FM_OFFSET(accompanyingTextRecognitionModes), {kRev, 1, kRev}},
    };
    for (const auto& d : duplicates) {
        SettingsReader reader;
        tagPublicRuntimeSettings s = CurrentSettings(reader);
        SetModesAt(s, d.Offset, d.Values);
        char text[128] = {0};
        EXPECT_EQ(reader.UpdateRuntimeSettings(&s, text, sizeof(text)), -10038) << d.Key;
        // A repeat has its own suffix but shares the return code with a value out of range, so
        // only the text tells the two apart.
        EXPECT_EQ(std::string(text), std::string(d.Key) + duplicate);
    }
}

// The buffer size limits what is written but does not affect the return code, so a caller with a
// short buffer, or none, still learns of the refusal.
TEST(RuntimeSettingsUpdate, ErrorTextIsCutToTheBuffer) {
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    s.terminatePhase = 3;
    char text[16];
    std::memset(text, 'x', sizeof(text));
    // A size of 10 leaves room for nine characters and the terminator, so "TerminatePhase-..." is
    // cut to "Terminate". The array is larger than the size passed, which lets text[10] show that
    // nothing is written past it.
    EXPECT_EQ(reader.UpdateRuntimeSettings(&s, text, 10), -10038);
    EXPECT_STREQ(text, "Terminate");
    EXPECT_EQ(text[10], 'x');
    std::memset(text, 'x', sizeof(text));
    // With size 0 there is no room even for a terminator, so the first byte must keep its fill.
    EXPECT_EQ(reader.UpdateRuntimeSettings(&s, text, 0), -10038);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(reader.UpdateRuntimeSettings(&s, nullptr, 10), -10038);
}

// One list to write and what must be read back. Both value lists are given without their trailing
// zeros; the helpers add these up to Count.
struct ListCase {
    const char* Name;
    size_t Offset;
    std::vector<int32_t> Values;
    std::vector<int32_t> Expected;  // read back after the update
    // The number of entries the record holds for this list: 10 for deblurModes, 8 for the others
    // used here.
    int Count;
};

// Checks how zeros are told apart. A zero before a value is an entry of its own, so {0, 2} must
// not collapse to {2}, while zeros after the last value are filler. The deblur case fills all ten
// places, so there the list ends without any zero.
TEST(RuntimeSettingsUpdate, ModeListsAreRebuiltFromTheRecord) {
    const std::vector<ListCase> cases = {
        {"repeatable value", RS_OFFSET(localizationModes), {2, 8, 4, 8}, {2, 8, 4, 8}, 8},
        {"repeatable binarization", RS_OFFSET(binarizationModes), {2, 2}, {2, 2}, 8},
        {"zero before a value is a skip entry", RS_OFFSET(binarizationModes), {0, 2}, {0, 2}, 8},
        {"all zero gives one skip entry", RS_OFFSET(binarizationModes), {}, {}, 8},
        {"deblur list of ten", RS_OFFSET(deblurModes), {1, 2, 4, 8, 16, 32, 64, 128, 256, kRev},
         {1, 2, 4, 8, 16, 32, 64, 128, 256, kRev}, 10},
        {"reverse value", FM_OFFSET(grayscaleTransformationModes), {kRev, 1}, {kRev, 1}, 8},
        {"order keys", RS_OFFSET(textResultOrderModes), {4, 1}, {4, 1}, 8},
        {"colour modes with zero", FM_OFFSET(barcodeColourModes), {0, 1, 32}, {0, 1, 32}, 8},
    };
    for (const ListCase& c : cases) {
        SettingsReader reader;
        tagPublicRuntimeSettings s = CurrentSettings(reader);
        // Overwrites the list to its full length. Otherwise the defaults would remain after the
        // new values, as with LocalizationModes, which starts with four entries.
        SetModesAt(s, c.Offset, c.Values, c.Count);
        char text[128] = {0};
        ASSERT_EQ(reader.UpdateRuntimeSettings(&s, text, sizeof(text)), 0) << c.Name << ": " << text;
        EXPECT_EQ(ModesAt(CurrentSettings(reader), c.Offset, c.Count), Padded(c.Expected, c.Count)) << c.Name;
    }

    // An all-zero list keeps one "_SKIP" entry (its index 0 is addressable); deblur stays empty.
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    SetModesAt(s, RS_OFFSET(binarizationModes), {});
    // Gives the deblur list an entry first, so that the second update has something to remove and
    // the result is not just the default's empty list.
    SetModesAt(s, RS_OFFSET(deblurModes), {1}, 10);
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    SetModesAt(s, RS_OFFSET(deblurModes), {}, 10);
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    char value[32];
    // The record shows zeros both for an empty list and for a single skip entry, so the argument
    // lookup has to tell them apart. Here index 0 exists and only the argument is unknown to its
    // mode; on an empty list the complaint is about the index.
    EXPECT_EQ(reader.GetModeArgument("BinarizationModes", 0, "BlockSizeX", value, sizeof(value)), -10055);
    char message[80];
    reader.GetModeArgument("BinarizationModes", 0, "BlockSizeX", value, sizeof(value), message, sizeof(message));
    EXPECT_STREQ(message, "This mode in the index of Modes array doesn't have this argument.");
    // The message buffer still holds the previous text, which differs from the one expected, so
    // the comparison also proves that this call wrote its own.
    reader.GetModeArgument("DeblurModes", 0, "LibraryFileName", value, sizeof(value), message, sizeof(message));
    EXPECT_STREQ(message, "The index is out of range of this array.");
}

// Arguments are not part of the flat record, so an update has to carry them over from the existing
// entries. An entry keeps its arguments if the same mode stands at the same index before and
// after; otherwise it is made anew with defaults.
TEST(RuntimeSettingsUpdate, EntriesKeepTheirArgumentsWhereTheModeStays) {
    SettingsReader reader;
    ASSERT_EQ(reader.SetModeArgument("LocalizationModes", 0, "LibraryFileName", "first.so"), 0);
    ASSERT_EQ(reader.SetModeArgument("LocalizationModes", 1, "ScanStride", "7"), 0);
    ASSERT_EQ(reader.SetModeArgument("LocalizationModes", 2, "LibraryParameters", "third"), 0);
    ASSERT_EQ(reader.SetModeArgument("BinarizationModes", 0, "BlockSizeX", "77"), 0);

    // Position 1 changes from LM_SCAN_DIRECTLY to LM_LINES; the others stay.
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    // The list goes from {2, 16, 4, 8} to {2, 8, 4, 8}. Indexes 0 and 2 match and keep their
    // arguments, while index 1 now has a different mode and starts afresh.
    s.localizationModes[1] = 8;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(ModesAt(CurrentSettings(reader), RS_OFFSET(localizationModes)), Padded({2, 8, 4, 8}));
    EXPECT_EQ(ReadArgument(reader, "LocalizationModes", 0, "LibraryFileName"), "first.so");
    EXPECT_EQ(ReadArgument(reader, "LocalizationModes", 1, "LibraryFileName"), "");
    EXPECT_EQ(ReadArgument(reader, "LocalizationModes", 2, "LibraryParameters"), "third");
    // The update rebuilds lists the caller did not touch too, so an unchanged list must come
    // through with its arguments.
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BlockSizeX"), "77");

    // Inserting at the front shifts the entry: it no longer matches its position.
    s = CurrentSettings(reader);
    // {2} becomes {4, 2}. Mode 2 now stands at index 1, where there was no entry before, so its
    // BlockSizeX falls from 77 back to 0 although the mode itself is still in the list.
    SetModesAt(s, RS_OFFSET(binarizationModes), {4, 2});
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 1, "BlockSizeX"), "0");
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BinarizationThreshold"), "-1");
}

// The default of one argument of one mode. Expected is text because arguments are read back as
// text, numbers included.
struct DefaultArgument {
    const char* Key;
    size_t Offset;
    int32_t Mode;
    const char* Argument;
    const char* Expected;
};

// Places each mode alone in its list and reads an argument at index 0. Defaults belong to the pair
// of list and mode: Sensitivity is 5 for mode 4 of ImagePreprocessingModes, 1 for mode 16 of
// RegionPredetectionModes and 0 for mode 2 of TextFilterModes.
TEST(RuntimeSettingsUpdate, NewEntriesGetTheirDefaultArguments) {
    const DefaultArgument cases[] = {
        {"LocalizationModes", RS_OFFSET(localizationModes), 256, "ConfidenceThreshold", "60"},
        {"LocalizationModes", RS_OFFSET(localizationModes), 256, "ScanStride", "0"},
        {"LocalizationModes", RS_OFFSET(localizationModes), 256, "ScanDirection", "0"},
        {"LocalizationModes", RS_OFFSET(localizationModes), 256, "IsOneDStacked", "0"},
        {"LocalizationModes", RS_OFFSET(localizationModes), 128, "ModuleSize", "0"},
        {"ImagePreprocessingModes", FM_OFFSET(imagePreprocessingModes), 32, "MorphOperation", "Close"},
        {"ImagePreprocessingModes", FM_OFFSET(imagePreprocessingModes), 32, "MorphShape", "Rectangle"},
        {"ImagePreprocessingModes", FM_OFFSET(imagePreprocessingModes), 32, "MorphOperationKernelSizeX", "0"},
        {"ImagePreprocessingModes", FM_OFFSET(imagePreprocessingModes), 4, "Sensitivity", "5"},
        {"ImagePreprocessingModes", FM_OFFSET(imagePreprocessingModes), 16, "SharpenBlockSizeY", "3"},
        {"ImagePreprocessingModes", FM_OFFSET(imagePreprocessingModes), 8, "SmoothBlockSizeX", "3"},
        {"RegionPredetectionModes", FM_OFFSET(regionPredetectionModes), 16, "Sensitivity", "1"},
        {"RegionPredetectionModes", FM_OFFSET(regionPredetectionModes), 16, "MinImageDimension", "262144"},
        {"RegionPredetectionModes", FM_OFFSET(regionPredetectionModes), 16, "SpatialIndexBlockSize", "5"},
        {"RegionPredetectionModes", FM_OFFSET(regionPredetectionModes), 16, "FindAccurateBoundary", "0"},
        {"RegionPredetectionModes", FM_OFFSET(regionPredetectionModes), 8, "RelativeBarcodeRegions", ""},
        {"BinarizationModes", RS_OFFSET(binarizationModes), 4, "ImagePreprocessingModesIndex", "-1"},
        {"BinarizationModes", RS_OFFSET(binarizationModes), 2, "ThresholdCompensation", "10"},
        {"BinarizationModes", RS_OFFSET(binarizationModes), 2, "EnableFillBinaryVacancy", "1"},
        {"ScaleUpModes", RS_OFFSET(scaleUpModes), 2, "AcuteAngleWithXThreshold", "-1"},
        // Not the 2 that an empty argument text sets.
        {"ScaleUpModes", RS_OFFSET(scaleUpModes), 2, "ModuleSizeThreshold", "0"},
        {"ScaleUpModes", RS_OFFSET(scaleUpModes), 4, "TargetModuleSize", "0"},
        {"TextFilterModes", FM_OFFSET(textFilterModes), 2, "MinImageDimension", "65536"},
        {"TextFilterModes", FM_OFFSET(textFilterModes), 2, "Sensitivity", "0"},
        {"ColourClusteringModes", FM_OFFSET(colourClusteringModes), 2, "Sensitivity", "5"},
        {"TextureDetectionModes", FM_OFFSET(textureDetectionModes), 2, "Sensitivity", "5"},
        {"ColourConversionModes", FM_OFFSET(colourConversionModes), 1, "GreenChannelWeight", "-1"},
        {"BarcodeColourModes", FM_OFFSET(barcodeColourModes), 16, "LightReflection", "1"},
        {"DeformationResistingModes", FM_OFFSET(deformationResistingModes), 4, "Level", "5"},
        {"AccompanyingTextRecognitionModes", FM_OFFSET(accompanyingTextRecognitionModes), 1, "RegionRight", "0"},
    };
    for (const DefaultArgument& c : cases) {
        SettingsReader reader;
        tagPublicRuntimeSettings s = CurrentSettings(reader);
        // The mode becomes the list's only entry, which is why the argument can be read at index
        // 0.
        SetModesAt(s, c.Offset, {c.Mode});
        ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0) << c.Key << " " << c.Mode;
        EXPECT_EQ(ReadArgument(reader, c.Key, 0, c.Argument), c.Expected) << c.Key << " " << c.Argument;
    }

    // Single records: a changed mode gives a default record.
    SettingsReader reader;
    // Stored before any update, so it can show both outcomes: it survives while the mode stays 2
    // and is dropped once the mode becomes 4.
    ASSERT_EQ(reader.SetModeArgument("TextAssistedCorrectionMode", 0, "TopTextPercentageSize", "40"), 0);
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    // Changes from 1 to 2, so this record is made anew, while the text correction record,
    // unchanged in the same update, must keep its 40.
    s.intermediateResultSavingMode = 2;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(ReadArgument(reader, "IntermediateResultSavingMode", 0, "FolderPath"), "");
    EXPECT_EQ(ReadArgument(reader, "IntermediateResultSavingMode", 0, "RecordsetSizeOfLatestImages"), "0");
    EXPECT_EQ(ReadArgument(reader, "TextAssistedCorrectionMode", 0, "TopTextPercentageSize"), "40");
    s.furtherModes.textAssistedCorrectionMode = 4;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(ReadArgument(reader, "TextAssistedCorrectionMode", 0, "TopTextPercentageSize"), "0");
}

// Some settings make an update add entries the caller did not list. Mode 2 in dpmCodeReadingModes
// adds a second binarization entry and localisation mode 32, each after the existing entries, so
// that the indexes of those entries stay valid.
TEST(RuntimeSettingsUpdate, DpmReadingPullsInItsBinarizationAndMarksLocalisation) {
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    SetModesAt(s, FM_OFFSET(dpmCodeReadingModes), {2});
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    tagPublicRuntimeSettings after = CurrentSettings(reader);
    EXPECT_EQ(ModesAt(after, RS_OFFSET(binarizationModes)), Padded({2, 2}));
    EXPECT_EQ(ModesAt(after, RS_OFFSET(localizationModes)), Padded({2, 16, 4, 8, 32}));
    // The added entry has the same mode as the one before it but other arguments:
    // EnableFillBinaryVacancy is 0 here, whereas a new entry of mode 2 gets 1.
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 1, "EnableFillBinaryVacancy"), "0");
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 1, "ThreshValueCoefficient"), "15");
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 1, "BlockSizeX"), "0");
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 1, "ImagePreprocessingModesIndex"), "-1");

    // Updating again with what was read adds nothing more.
    ASSERT_EQ(reader.UpdateRuntimeSettings(&after), 0);
    EXPECT_EQ(Difference(CurrentSettings(reader), after), "same");

    // DotCode asks for the marks localisation too, once.
    SettingsReader dot;
    s = CurrentSettings(dot);
    s.barcodeFormatIds_2 = 2;
    ASSERT_EQ(dot.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(ModesAt(CurrentSettings(dot), RS_OFFSET(localizationModes)), Padded({2, 16, 4, 8, 32}));
    // s was read before the first update and does not contain the added 32. Listing it first shows
    // that it is found at any position: the result stays {32, 2} and is not extended to {32, 2,
    // 32}.
    SetModesAt(s, RS_OFFSET(localizationModes), {32, 2});
    ASSERT_EQ(dot.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(ModesAt(CurrentSettings(dot), RS_OFFSET(localizationModes)), Padded({32, 2}));
    // Unlike DPM reading, DotCode brings no binarization entry of its own.
    EXPECT_EQ(ModesAt(CurrentSettings(dot), RS_OFFSET(binarizationModes)), Padded({2}));
}

TEST(RuntimeSettingsUpdate, RegionAndMinimumsReadBack) {
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    // Top 10, left 20, right 80, bottom 90, measured in percent.
    s.region = {10, 20, 80, 90, 1};
    s.expectedBarcodesCount = 4;
    s.barcodeFormatIds = 0x04000000;  // QR Code
    s.minResultConfidence = 50;
    s.minBarcodeTextLength = 3;
    s.barcodeZoneMinDistanceToImageBorders = 6;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    // The whole record can be compared with what was sent because nothing set here makes the
    // update add list entries.
    EXPECT_EQ(Difference(CurrentSettings(reader), s), "same");

    // Percent edges of 100 and pixel edges beyond it are both fine.
    s.region = {0, 0, 100, 100, 1};
    EXPECT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    // With the percentage flag at 0 the edges are pixels, so the limit of 100 does not apply.
    s.region = {0, 0, 5000, 4000, 0};
    EXPECT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    EXPECT_EQ(CurrentSettings(reader).region.regionRight, 5000);

    // An all-zero region removes it; the scalars then come from the template again.
    s.region = {0, 0, 0, 0, 0};
    // Changed in the same update that removes the region, to show that the new value does not go
    // away with it.
    s.expectedBarcodesCount = 2;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    const tagPublicRuntimeSettings after = CurrentSettings(reader);
    EXPECT_EQ(after.region.regionRight, 0);
    EXPECT_EQ(after.expectedBarcodesCount, 2);
    // s still carries the 50 set earlier. The value has to be stored where it can be read without
    // a region, or it would fall back to the default of 30.
    EXPECT_EQ(after.minResultConfidence, 50);
}

// Works on a parameter template directly instead of through a reader, so that the stored regions
// and format specifications can be inspected. The flat record owns one unnamed region and one
// default format specification; entries the user named must survive next to them.
TEST(RuntimeSettingsUpdate, KeepsNamedRegionsAndUserFormatSpecifications) {
    CImageParameters tpl;
    CRegionDefinition named;
    named.SetName("left");
    named.SetRight(30);
    named.SetBottom(40);
    tpl.SetRegionDefinitions({named});
    // A region is held in two places, its definition and its name in this array. The update has to
    // keep both in step, which is checked again after adding and after removing.
    tpl.SetRegionDefinitionNameArray({"left"});
    CFormatParameters user(static_cast<int32_t>(0xFE3FFFFFu), 2);
    user.SetName("user");
    user.SetBarcodeTextRegExPattern("[0-9]+");
    tpl.SetFormatParametersList({user});
    tpl.SetResolvedFormatSpecificationNames({"user"});

    tagPublicRuntimeSettings s;
    ASSERT_EQ(velorin::qtx::ReadRuntimeSettings(tpl, &s), 0);
    EXPECT_EQ(s.region.regionRight, 0);  // a named region is not the flat view's
    s.region = {1, 2, 3, 4, 0};
    s.minResultConfidence = 45;
    ASSERT_EQ(velorin::qtx::UpdateRuntimeSettingsIn(tpl, &s, nullptr, 0), 0);
    s.region = {5, 6, 7, 8, 0};
    // The second update must find the unnamed region added by the first and change it. If it added
    // another, there would be three definitions instead of two.
    ASSERT_EQ(velorin::qtx::UpdateRuntimeSettingsIn(tpl, &s, nullptr, 0), 0);

    ASSERT_EQ(tpl.GetRegionDefinitions().size(), 2u);
    EXPECT_EQ(tpl.GetRegionDefinitions()[0].GetName(), "left");
    EXPECT_EQ(tpl.GetRegionDefinitions()[0].GetRight(), 30);
    EXPECT_EQ(tpl.GetRegionDefinitions()[1].GetName(), "");
    // Top 5 comes from the second update; the first had set 1.
    EXPECT_EQ(tpl.GetRegionDefinitions()[1].GetTop(), 5);
    EXPECT_EQ(tpl.GetRegionDefinitionNameArray(), (std::vector<std::string>{"left", ""}));

    ASSERT_EQ(tpl.GetFormatParametersList().size(), 2u);
    EXPECT_EQ(tpl.GetFormatParametersList()[0].GetName(), "user");
    EXPECT_EQ(tpl.GetFormatParametersList()[0].GetBarcodeTextRegExPattern(), "[0-9]+");
    // The user's specification takes over the minimum confidence from the record but keeps its own
    // pattern, so an update changes it without replacing it.
    EXPECT_EQ(tpl.GetFormatParametersList()[0].GetMinResultConfidence(), 45);
    EXPECT_EQ(tpl.GetFormatParametersList()[1].GetName(), velorin::qtx::kDefaultFormatSpecificationName);
    // The default specification is added after the user's, and its name must be listed here as
    // well.
    EXPECT_EQ(tpl.GetResolvedFormatSpecificationNames(),
              (std::vector<std::string>{"user", velorin::qtx::kDefaultFormatSpecificationName}));

    // Removes only the unnamed region, together with its empty name in the array; "left" stays in
    // both places.
    s.region = {0, 0, 0, 0, 0};
    ASSERT_EQ(velorin::qtx::UpdateRuntimeSettingsIn(tpl, &s, nullptr, 0), 0);
    ASSERT_EQ(tpl.GetRegionDefinitions().size(), 1u);
    EXPECT_EQ(tpl.GetRegionDefinitions()[0].GetName(), "left");
    EXPECT_EQ(tpl.GetRegionDefinitionNameArray(), (std::vector<std::string>{"left"}));
}

TEST(RuntimeSettingsUpdate, ListsBeyondTheRecordShowTheirFirstEntries) {
    SettingsReader reader;
    // Eleven modes, one more than the record holds. The tenth repeats the first and the eleventh
    // falls outside the view.
    const char* json =
        "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"long\", \"DeblurModes\": [\"DM_DIRECT_BINARIZATION\", "
        "\"DM_THRESHOLD_BINARIZATION\", \"DM_GRAY_EQUALIZATION\", \"DM_SMOOTHING\", \"DM_MORPHING\", "
        "\"DM_DEEP_ANALYSIS\", \"DM_SHARPENING\", \"DM_BASED_ON_LOC_BIN\", \"DM_SHARPENING_SMOOTHING\", "
        "\"DM_DIRECT_BINARIZATION\", \"DM_SMOOTHING\"]}}";
    char text[256] = {0};
    ASSERT_EQ(reader.InitRuntimeSettingsWithString(json, CM_REPLACE_EXISTING, text, sizeof(text)), 0) << text;
    // The view ends at the tenth entry, the repeated 1. Reading the record must neither fail on a
    // longer list nor write past the ten places.
    EXPECT_EQ(ModesAt(CurrentSettings(reader), RS_OFFSET(deblurModes), 10),
              (std::vector<int32_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 1}));
}

// Updates nearly the whole record, writes the settings out as JSON, loads them into a second
// reader and compares the two records. The values set differ from the defaults, because a field
// lost on the way would otherwise read back as its default and pass.
TEST(RuntimeSettingsRoundTrip, OutputAfterUpdateReadsBackToTheSameRecord) {
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    // Creates the unnamed region in percent first, so that the main update below has to change an
    // existing one, including its switch to pixels.
    s.region = {1, 1, 50, 50, 1};
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);

    s.terminatePhase = 8;
    s.timeout = 2500;
    s.maxAlgorithmThreadCount = 2;
    s.expectedBarcodesCount = 3;
    s.barcodeFormatIds = 0x04000002;  // QR Code and Code 128
    s.barcodeFormatIds_2 = 2;         // DotCode
    s.pdfRasterDPI = 600;
    s.scaleDownThreshold = 1000;
    SetModesAt(s, RS_OFFSET(binarizationModes), {4, 2});
    SetModesAt(s, RS_OFFSET(localizationModes), {2, 8, 256});
    SetModesAt(s, FM_OFFSET(colourClusteringModes), {2});
    SetModesAt(s, FM_OFFSET(grayscaleTransformationModes), {1, 2});
    SetModesAt(s, FM_OFFSET(regionPredetectionModes), {8, 16});
    SetModesAt(s, FM_OFFSET(imagePreprocessingModes), {2, 32});
    SetModesAt(s, FM_OFFSET(textFilterModes), {});
    s.furtherModes.textAssistedCorrectionMode = 4;
    SetModesAt(s, FM_OFFSET(deformationResistingModes), {2});
    SetModesAt(s, FM_OFFSET(barcodeComplementModes), {2});
    SetModesAt(s, FM_OFFSET(barcodeColourModes), {1, 2});
    s.deblurLevel = 5;
    s.intermediateResultTypes = 5;
    s.resultCoordinateType = 2;
    SetModesAt(s, RS_OFFSET(textResultOrderModes), {4, 1});
    s.returnBarcodeZoneClarity = 1;
    // The second update finds the unnamed region made by the first and changes it.
    s.region = {10, 20, 300, 400, 0};
    s.minBarcodeTextLength = 2;
    s.minResultConfidence = 40;
    SetModesAt(s, RS_OFFSET(scaleUpModes), {2});
    s.pdfReadingMode = 4;
    SetModesAt(s, RS_OFFSET(deblurModes), {1, 2}, 10);
    s.barcodeZoneMinDistanceToImageBorders = 3;
    char text[128] = {0};
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s, text, sizeof(text)), 0) << text;
    const tagPublicRuntimeSettings updated = CurrentSettings(reader);
    tagPublicRuntimeSettings expected = s;
    // The only expected departure from what was sent: barcodeFormatIds_2 asks for DotCode, so 32
    // is appended after {2, 8, 256}.
    SetModesAt(expected, RS_OFFSET(localizationModes), {2, 8, 256, 32});  // DotCode's marks localisation
    SetModesAt(expected, FM_OFFSET(textFilterModes), {});
    EXPECT_EQ(Difference(updated, expected), "same");

    std::vector<char> json(200000);
    ASSERT_EQ(reader.OutputSettingsToString(json.data(), static_cast<int>(json.size()), "roundtrip"), 0);
    SettingsReader copy;
    ASSERT_EQ(copy.InitRuntimeSettingsWithString(json.data(), CM_REPLACE_EXISTING, text, sizeof(text)), 0) << text;
    // Compared with what the first reader reported, not with the values sent, so this checks
    // output and loading alone. On failure the JSON is printed to show on which side a value was
    // lost.
    EXPECT_EQ(Difference(CurrentSettings(copy), updated), "same") << json.data();
}

// Puts settings in place in three ways, by loading JSON, by updating the record and by setting one
// argument, since the reset has to undo each of them.
TEST(RuntimeSettingsReset, RestoresTheDefaults) {
    SettingsReader reader;
    ASSERT_EQ(reader.InitRuntimeSettingsWithString(
                  "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"t\", \"Timeout\": 500, "
                  "\"RegionDefinitionNameArray\": [\"r\"]}, \"RegionDefinition\": {\"Name\": \"r\", \"Right\": 9, "
                  "\"Bottom\": 9}}",
                  CM_REPLACE_EXISTING),
              0);
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    EXPECT_EQ(s.timeout, 500);
    // The loaded region is visible in the record, so its return to zero is part of the comparison
    // after the reset.
    EXPECT_EQ(s.region.regionRight, 9);
    s.minResultConfidence = 70;
    SetModesAt(s, RS_OFFSET(localizationModes), {8});
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    ASSERT_EQ(reader.SetModeArgument("BinarizationModes", 0, "BlockSizeX", "9"), 0);

    EXPECT_EQ(reader.ResetRuntimeSettings(), 0);
    EXPECT_EQ(Difference(CurrentSettings(reader), DefaultRecord()), "same");
    // The argument is not in the flat record, so Difference could not notice if the 9 had
    // remained.
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BlockSizeX"), "0");

    // The set is new too: a template appended now is the set's only one.
    ASSERT_EQ(reader.AppendTplStringToRuntimeSettings("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"u\"}}",
                                                      CM_KEEP_EXISTING),
              0);
    // CM_KEEP_EXISTING leaves present templates alone, so one that had survived the reset, such as
    // "t", would make the count higher.
    EXPECT_EQ(reader.GetParameterTemplateCount(), 1);
    // Template "u" sets no timeout and must get the default, not the 500 loaded before the reset.
    EXPECT_EQ(CurrentSettings(reader).timeout, 10000);
}

}  // namespace
