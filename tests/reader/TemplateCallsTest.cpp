// Merging templates into a reader and writing its current settings back out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "SettingsTestReader.h"

using settingstest::CurrentSettings;
using settingstest::ReadArgument;
using settingstest::SettingsReader;

namespace {

// The result of mkdir is ignored because the directory usually exists from an earlier call. Only
// the last level is created, so the parent of KORVATH_TEST_TMP has to exist already.
std::string TempPath(const std::string& name) {
    const std::string dir = KORVATH_TEST_TMP;
    mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// A file that cannot be opened gives an empty string, so a missing output shows up in the caller's
// comparison and not here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The buffer has to hold the whole text and its terminator; otherwise the call returns a non-zero
// code and the expectation fails. The vector starts zero-filled, so the returned string is
// terminated even if the call writes nothing.
std::string Output(SettingsReader& reader, const char* name) {
    std::vector<char> buffer(200000);
    EXPECT_EQ(reader.OutputSettingsToString(buffer.data(), static_cast<int>(buffer.size()), name), 0);
    return buffer.data();
}

// Turns any non-zero return into "<invalid>", which lets a test ask for the index just past the
// last template and compare the answer like a name.
std::string TemplateName(SettingsReader& reader, int index) {
    char name[64] = {0};
    if (reader.GetParameterTemplateName(index, name, sizeof(name)) != 0) return "<invalid>";
    return name;
}

TEST(TemplateAppend, MergesOnTopOfTheCurrentSettings) {
    SettingsReader reader;
    ASSERT_EQ(reader.InitRuntimeSettingsWithString("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\"}}",
                                                   CM_REPLACE_EXISTING),
              0);
    // 77 is set through the call and appears in no template, so finding it after the append shows
    // that the merge started from the live settings and not from template "a" as it was loaded.
    ASSERT_EQ(reader.SetModeArgument("BinarizationModes", 0, "BlockSizeX", "77"), 0);

    char text[128] = {0};
    ASSERT_EQ(reader.AppendTplStringToRuntimeSettings("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"b\"}}",
                                                      CM_KEEP_EXISTING, text, sizeof(text)),
              0);
    EXPECT_STREQ(text, "Successful.");
    ASSERT_EQ(reader.GetParameterTemplateCount(), 2);
    EXPECT_EQ(TemplateName(reader, 0), "a");
    EXPECT_EQ(TemplateName(reader, 1), "b");
    EXPECT_EQ(TemplateName(reader, 2), "<invalid>");
    // The change made through the mode-argument call was the base of the merge.
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BlockSizeX"), "77");

    // Replace mode takes the appended template's lists.
    ASSERT_EQ(reader.AppendTplStringToRuntimeSettings(
                  "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"c\", \"BinarizationModes\": "
                  "[{\"Mode\": \"BM_LOCAL_BLOCK\", \"BlockSizeX\": 31}]}}",
                  CM_REPLACE_EXISTING),
              0);
    EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BlockSizeX"), "31");
    EXPECT_EQ(reader.GetParameterTemplateCount(), 3);
}

TEST(TemplateAppend, FailuresAndEmptyTextsKeepTheReader) {
    SettingsReader reader;
    ASSERT_EQ(reader.InitRuntimeSettingsWithString("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\"}}",
                                                   CM_REPLACE_EXISTING),
              0);
    ASSERT_EQ(reader.SetModeArgument("BinarizationModes", 0, "BlockSizeX", "77"), 0);
    // The first case shows that a name already loaded is refused even in replace mode. A null Text
    // means that only the code is checked, as for the malformed JSON.
    const struct {
        const char* Json;
        int Code;
        const char* Text;
    } cases[] = {
        {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\"}}", -10035,
         "The value of the key \"Name\" is duplicated-ImageParameter.Name"},
        {"{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"x\", \"Timeout\": \"5\"}}", -10031,
         "The value type is invalid-ImageParameter.Timeout"},
        {"{not json", -10030, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh buffer for each case keeps the message of the previous one from satisfying the
        // check.
        char text[160] = {0};
        EXPECT_EQ(reader.AppendTplStringToRuntimeSettings(c.Json, CM_REPLACE_EXISTING, text, sizeof(text)), c.Code);
        if (c.Text) {
            EXPECT_STREQ(text, c.Text);
        }
        // The second case brings the new name "x", so a count of one also shows that a document
        // refused for a bad member leaves no template behind.
        EXPECT_EQ(reader.GetParameterTemplateCount(), 1);
        EXPECT_EQ(ReadArgument(reader, "BinarizationModes", 0, "BlockSizeX"), "77");
    }

    // The preset content shows that empty and null input return 0 without writing a message,
    // unlike a real merge, which writes "Successful.".
    char text[16] = "untouched";
    EXPECT_EQ(reader.AppendTplStringToRuntimeSettings("", CM_KEEP_EXISTING, text, sizeof(text)), 0);
    EXPECT_EQ(reader.AppendTplStringToRuntimeSettings(nullptr, CM_KEEP_EXISTING, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(reader.GetParameterTemplateCount(), 1);

    // A successful text is cut to the buffer.
    char shortText[5];
    ASSERT_EQ(reader.AppendTplStringToRuntimeSettings("{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"b\"}}",
                                                      CM_KEEP_EXISTING, shortText, sizeof(shortText)),
              0);
    // Five bytes hold four characters of "Successful." and the terminator; the call still returns
    // 0.
    EXPECT_STREQ(shortText, "Succ");
}

TEST(TemplateAppend, KeepsOnlyTheLastRegionAsTheFlatRegion) {
    SettingsReader reader;
    ASSERT_EQ(reader.AppendTplStringToRuntimeSettings(
                  "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"a\", \"RegionDefinitionNameArray\": "
                  "[\"r1\", \"r2\"]}, \"RegionDefinitionArray\": [{\"Name\": \"r1\", \"Right\": 10, \"Bottom\": 10}, "
                  "{\"Name\": \"r2\", \"Left\": 5, \"Right\": 20, \"Bottom\": 30}]}",
                  CM_REPLACE_EXISTING),
              0);
    // The values of r1 (right 10, bottom 10) differ from those of r2 (20 and 30), so the numbers
    // tell which region was kept. Top is given by neither region and is not checked.
    const tagPublicRuntimeSettings s = CurrentSettings(reader);
    EXPECT_EQ(s.region.regionLeft, 5);
    EXPECT_EQ(s.region.regionRight, 20);
    EXPECT_EQ(s.region.regionBottom, 30);
}

TEST(TemplateAppend, FromFile) {
    SettingsReader reader;
    char text[64] = {0};
    EXPECT_EQ(reader.AppendTplFileToRuntimeSettings(TempPath("no-such-template.json").c_str(), CM_KEEP_EXISTING,
                                                    text, sizeof(text)),
              -10005);
    EXPECT_STREQ(text, "The file is not found.");
    EXPECT_EQ(reader.AppendTplFileToRuntimeSettings(nullptr, CM_KEEP_EXISTING, text, sizeof(text)), -10002);

    const std::string path = TempPath("settings-append.json");
    {
        // The inner block closes the stream before the reader opens the file; without it the text
        // could still sit in the stream's buffer.
        std::ofstream out(path);
        out << "{\"Version\": \"3.0\",\n \"ImageParameter\": {\"Name\": \"fromfile\", \"Timeout\": 777}}\n";
    }
    ASSERT_EQ(reader.AppendTplFileToRuntimeSettings(path.c_str(), CM_REPLACE_EXISTING, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "Successful.");
    // The count is one because the two failed loads above added nothing and the built-in settings
    // of a new reader do not count as a template.
    EXPECT_EQ(reader.GetParameterTemplateCount(), 1);
    EXPECT_EQ(TemplateName(reader, 0), "fromfile");
    std::remove(path.c_str());
}

TEST(SettingsOutput, WritesTheCurrentSettingsUnderTheGivenName) {
    SettingsReader reader;
    ASSERT_EQ(reader.InitRuntimeSettingsWithString(
                  "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"loaded\", \"Timeout\": 500}}",
                  CM_REPLACE_EXISTING),
              0);
    // The update takes the whole record, so the current one is fetched first and a single field is
    // changed in it.
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    s.timeout = 4321;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);

    const std::string text = Output(reader, "abc");
    EXPECT_NE(text.find("\"Name\" : \"abc\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Timeout\" : 4321"), std::string::npos);
    EXPECT_EQ(text.find("loaded"), std::string::npos);
    EXPECT_NE(Output(reader, "").find("\"Name\" : \"Settings\""), std::string::npos);
    EXPECT_NE(Output(reader, nullptr).find("\"Name\" : \"Settings\""), std::string::npos);

    // A buffer too small for the whole text is refused; what fits is still written, cut and
    // terminated, and nothing beyond the given length is touched.
    char small[16];
    // The array has 16 bytes but the call is told 10, so small[10] is the first byte past the
    // stated length and must keep its 'x'.
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(reader.OutputSettingsToString(small, 10, "abc"), -10038);
    // Ten bytes hold nine characters and the terminator.
    EXPECT_EQ(std::string(small), text.substr(0, 9));
    EXPECT_EQ(small[10], 'x');
    // With length 0 there is no room even for a terminator, so the first byte has to stay as it
    // was.
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(reader.OutputSettingsToString(small, 0, "abc"), -10038);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(reader.OutputSettingsToString(nullptr, 100, "abc"), -10002);
    // The size of text leaves out the terminator, so size plus one is the smallest buffer that is
    // accepted; the call after it offers one byte less and is refused.
    std::vector<char> exact(text.size() + 1, 'x');
    EXPECT_EQ(reader.OutputSettingsToString(exact.data(), static_cast<int>(exact.size()), "abc"), 0);
    EXPECT_EQ(std::string(exact.data()), text);
    EXPECT_EQ(reader.OutputSettingsToString(exact.data(), static_cast<int>(exact.size()) - 1, "abc"), -10038);

    char* copy = nullptr;
    ASSERT_EQ(reader.OutputSettingsToNewString(&copy, "abc"), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    // Release takes the address of the pointer so that it can reset it to null. The two calls
    // further down pass a null string and then a null address, and both have to return normally.
    SettingsReader::ReleaseSettingsString(&copy);
    EXPECT_EQ(copy, nullptr);
    SettingsReader::ReleaseSettingsString(&copy);
    SettingsReader::ReleaseSettingsString(nullptr);
    EXPECT_EQ(reader.OutputSettingsToNewString(nullptr, "abc"), -10002);

    const std::string path = TempPath("settings-output.json");
    ASSERT_EQ(reader.OutputSettingsToFile(path.c_str(), "abc"), 0);
    // Trailing newlines are removed from both texts, so the file may end differently from the
    // string and still count as equal.
    std::string written = ReadFile(path);
    while (!written.empty() && written.back() == '\n') written.pop_back();
    std::string expected = text;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(written, expected);
    std::remove(path.c_str());
    EXPECT_EQ(reader.OutputSettingsToFile(nullptr, "abc"), -10002);
    // The parent directory does not exist, so the file cannot be created; this has a code of its
    // own, different from that of a null path.
    EXPECT_EQ(reader.OutputSettingsToFile(TempPath("no-such-dir/x.json").c_str(), "abc"), -10000);
}

TEST(SettingsOutput, ModeArgumentsSurviveOutputAndLoad) {
    SettingsReader reader;
    tagPublicRuntimeSettings s = CurrentSettings(reader);
    // The region arguments set below address index 0 of this array, so the mode that takes them is
    // put there first.
    s.furtherModes.regionPredetectionModes[0] = 8;
    ASSERT_EQ(reader.UpdateRuntimeSettings(&s), 0);
    ASSERT_EQ(reader.SetModeArgument("RegionPredetectionModes", 0, "RelativeBarcodeRegions",
                                     "[0,0,100,100,-1];[10,10,50,50,0]"),
              0);
    ASSERT_EQ(reader.SetModeArgument("RegionPredetectionModes", 0, "AspectRatioRange", "[50,10]"), 0);
    // This test never sets index 1 of LocalizationModes, so the call relies on the default
    // settings having a mode there.
    ASSERT_EQ(reader.SetModeArgument("LocalizationModes", 1, "ScanStride", "5"), 0);

    // A second reader starts from its defaults, so the arguments read from it can only have come
    // through the written text.
    SettingsReader copy;
    char text[160] = {0};
    ASSERT_EQ(copy.InitRuntimeSettingsWithString(Output(reader, "args").c_str(), CM_REPLACE_EXISTING, text,
                                                 sizeof(text)),
              0)
        << text;
    EXPECT_EQ(ReadArgument(copy, "RegionPredetectionModes", 0, "RelativeBarcodeRegions"),
              "[0,0,100,100,-1];[10,10,50,50,0]");
    EXPECT_EQ(ReadArgument(copy, "RegionPredetectionModes", 0, "AspectRatioRange"), "[50,10]");
    EXPECT_EQ(ReadArgument(copy, "LocalizationModes", 1, "ScanStride"), "5");
}

// Output and reads run while another thread replaces the current template: every call
// that touches the reader's templates is serialised with the others.
TEST(SettingsOutput, RunsSafelyBesideChangesOnAnotherThread) {
    SettingsReader reader;
    std::thread writer([&reader] {
        for (int i = 0; i < 60; ++i) {
            tagPublicRuntimeSettings s = CurrentSettings(reader);
            s.timeout = 1000 + i;
            s.localizationModes[0] = i % 2 ? 2 : 8;
            EXPECT_EQ(reader.UpdateRuntimeSettings(&s), 0);
            // The text grows from 0 to 59 characters, so its stored length changes in each round
            // while the other thread reads it. The longest still fits the 128-byte buffer of the
            // reading loop.
            EXPECT_EQ(reader.SetModeArgument("BinarizationModes", 0, "LibraryParameters", std::string(i, 'p').c_str()),
                      0);
            if (i % 10 == 0) reader.ResetRuntimeSettings();
        }
    });
    for (int i = 0; i < 60; ++i) {
        char* text = nullptr;
        EXPECT_EQ(reader.OutputSettingsToNewString(&text, "concurrent"), 0);
        EXPECT_NE(std::string(text).find("\"Name\" : \"concurrent\""), std::string::npos);
        SettingsReader::ReleaseSettingsString(&text);
        char value[128];
        EXPECT_EQ(reader.GetModeArgument("BinarizationModes", 0, "LibraryParameters", value, sizeof(value)), 0);
        // The writer sets timeouts from 1000 to 1059, and a read may also fall just after a reset,
        // so the default has to be at least 1000 too. CurrentSettings starts from a zeroed record,
        // so a read that fills nothing fails here.
        EXPECT_GE(CurrentSettings(reader).timeout, 1000);
    }
    // The writer uses the reader by reference and has to end before the reader is destroyed. The
    // loop above uses EXPECT and not ASSERT because an early return would skip this join, and
    // destroying a joinable thread ends the program.
    writer.join();
}

}  // namespace
