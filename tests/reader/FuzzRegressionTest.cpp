// Replays tests/data/fuzz-regressions/<target>-<hash> through the entry of
// fuzz/<target>_fuzzer.cpp (compiled into this test by fuzz/Replay.cmake).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzEntries.h"

namespace {

// The table ends with an entry whose name is null, which stops the search. An unknown name gives
// null.
const KorvathFuzzEntry* FindEntry(const std::string& name) {
    for (const KorvathFuzzEntry* e = kKorvathFuzzEntries; e->name; ++e)
        if (name == e->name) return e;
    return nullptr;
}

// Passes the optional set-up a command line like that of main: one program name and a closing
// null. The strings are static and writable because the set-up takes char*** and may keep or
// change them. It runs again for each input, so it must bear repeated calls.
void Initialise(const KorvathFuzzEntry& entry) {
    if (!entry.init) return;
    static char program[] = "test_reader";
    static char* arguments[] = {program, nullptr};
    int count = 1;
    char** values = arguments;
    entry.init(&count, &values);
}

TEST(FuzzRegressions, EveryTargetIsBuiltInAndTakesTheEmptyInput) {
    ASSERT_TRUE(kKorvathFuzzEntries[0].name);
    for (const std::string name : {"image", "template", "base64", "mode_argument", "raw_buffer"})
        EXPECT_TRUE(FindEntry(name)) << name;
    // The empty input comes with a valid address and length 0, not with a null pointer.
    const uint8_t nothing = 0;
    for (const KorvathFuzzEntry* e = kKorvathFuzzEntries; e->name; ++e) {
        SCOPED_TRACE(e->name);
        Initialise(*e);
        e->run(&nothing, 0);
    }
}

TEST(FuzzRegressions, KeptInputsRunCleanThroughTheirTargets) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(KORVATH_TEST_DATA) / "fuzz-regressions";
    std::vector<fs::path> inputs;
    // A missing folder leaves the list empty and the test passes. Markdown files are notes and not
    // inputs.
    if (fs::is_directory(folder))
        for (const fs::directory_entry& f : fs::directory_iterator(folder))
            if (f.is_regular_file() && f.path().extension() != ".md") inputs.push_back(f.path());
    // Directory order is unspecified, so sorting makes every run replay the inputs in the same
    // order.
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        const std::string file = input.filename().string();
        SCOPED_TRACE(file);
        // Splits at the last dash: "raw_buffer-1a2b" belongs to the target "raw_buffer".
        const size_t dash = file.rfind('-');
        ASSERT_NE(dash, std::string::npos) << "name it <target>-<hash>";
        const KorvathFuzzEntry* entry = FindEntry(file.substr(0, dash));
        ASSERT_TRUE(entry) << "no fuzz target " << file.substr(0, dash);
        std::ifstream in(input, std::ios::binary);
        // The extra parentheses keep this from being parsed as the declaration of a function.
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Initialise(*entry);
        // The clock starts after the set-up, so only the target itself is timed. The limit is
        // checked once the target returns; it doesn't interrupt an input that hangs.
        const auto start = std::chrono::steady_clock::now();
        entry->run(data.data(), data.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0);  // the fuzzers' time-out
    }
}

}  // namespace
