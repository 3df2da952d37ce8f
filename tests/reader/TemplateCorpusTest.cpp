// Templates written by the engine stay byte-identical: a seeded corpus of random documents
// is loaded, written back, passed through the runtime-settings record and written again,
// and each step's checksum is compared with the committed list.
// KORVATH_WRITE_CORPUS=path writes the list instead (to refresh it after an intended change).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsTestReader.h"
#include "TemplateCorpus.h"

using settingstest::SettingsReader;

namespace {

constexpr int kCorpusSize = 1000;

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Output(SettingsReader& reader) {
    char* text = nullptr;
    if (reader.OutputSettingsToNewString(&text, "corpus") != 0 || text == nullptr) return "<refused>";
    std::string out = text;
    SettingsReader::ReleaseSettingsString(&text);
    return out;
}

// One line per document: seed, load code, checksums of the error text, the written
// template and the template written after a runtime-settings round trip.
std::string CorpusLine(int seed, const std::string& doc) {
    SettingsReader reader;
    char error[512] = {0};
    const int rc = reader.InitRuntimeSettingsWithString(doc.c_str(), CM_REPLACE_EXISTING, error, sizeof(error));
    const std::string written = Output(reader);
    tagPublicRuntimeSettings settings = settingstest::CurrentSettings(reader);
    char updateError[512] = {0};
    const int urc = reader.UpdateRuntimeSettings(&settings, updateError, sizeof(updateError));
    const std::string rewritten = Output(reader);
    char line[160];
    std::snprintf(line, sizeof(line), "%d %d %016llx %016llx %d %016llx", seed, rc,
                  static_cast<unsigned long long>(Fnv1a(error)), static_cast<unsigned long long>(Fnv1a(written)), urc,
                  static_cast<unsigned long long>(Fnv1a(rewritten)));
    return line;
}

std::string CorpusPath() { return std::string(KORVATH_TEST_DATA) + "/templates/corpus-checksums.txt"; }

TEST(TemplateCorpus, WrittenTemplatesMatchTheCommittedChecksums) {
    std::vector<std::string> lines;
    int loaded = 0;
    for (int seed = 0; seed < kCorpusSize; ++seed) {
        const std::string doc = templatecorpus::Generator(static_cast<uint32_t>(seed)).Document();
        lines.push_back(CorpusLine(seed, doc));
        if (lines.back().rfind(std::to_string(seed) + " 0 ", 0) == 0) ++loaded;
    }
    // The fixture template of the other tests joins the corpus.
    std::ifstream fixture(std::string(KORVATH_TEST_DATA) + "/templates/default-settings-v3.json");
    std::stringstream ss;
    ss << fixture.rdbuf();
    lines.push_back(CorpusLine(-1, ss.str()));

    if (const char* out = std::getenv("KORVATH_WRITE_CORPUS")) {
        std::ofstream o(out);
        for (const std::string& l : lines) o << l << "\n";
        GTEST_SKIP() << "wrote " << lines.size() << " lines to " << out;
    }
    // Most documents are valid, so the writer sees every kind of value.
    EXPECT_GT(loaded, kCorpusSize / 2);
    std::ifstream in(CorpusPath());
    ASSERT_TRUE(in.good()) << CorpusPath();
    std::vector<std::string> expected;
    for (std::string l; std::getline(in, l);) expected.push_back(l);
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
}

}  // namespace
