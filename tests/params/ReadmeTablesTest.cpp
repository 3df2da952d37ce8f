// The README's table of error codes and its list of format names are made from the engine's own
// tables here: a code, message or name that changes in the engine fails the test until the
// README block is replaced by the one the failure prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "params/Enumerations.h"
#include "params/ErrorCodes.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

const std::string kRoot = std::string(KORVATH_TEST_DATA) + "/../..";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines between "<!-- begin NAME -->" and "<!-- end NAME -->" of the README, without the
// blank lines at either end.
std::string ReadmeBlock(const std::string& name) {
    const std::string readme = ReadFile(kRoot + "/README.md");
    const std::string begin = "<!-- begin " + name + " -->\n", end = "<!-- end " + name + " -->";
    const size_t b = readme.find(begin);
    const size_t e = readme.find(end);
    if (b == std::string::npos || e == std::string::npos || e < b) return "(no block " + name + ")";
    // Blank lines around the table keep it apart from the markers.
    std::string block = readme.substr(b + begin.size(), e - b - begin.size());
    block.erase(0, block.find_first_not_of('\n'));
    block.erase(block.find_last_not_of('\n') + 1);
    return block + "\n";
}

std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", static_cast<uint32_t>(value));
    return text;
}

// What a result's barcodeFormatString holds for the format; groups and no-format values
// never come back in a result.
std::string ResultName(uint32_t value, bool second) {
    if (value == 0 || (value & (value - 1)) != 0) return "-";
    return second ? FormatDisplayName2(value) : FormatDisplayName(value);
}

}  // namespace

TEST(ReadmeTables, ErrorCodesAreThePublicHeadersWithTheEngineMessages) {
    const std::string header = ReadFile(kRoot + "/include/KorvathEnums.h");
    const size_t start = header.find("enum ErrorCode {");
    ASSERT_NE(std::string::npos, start);
    const std::string body = header.substr(start, header.find("};", start) - start);
    const std::regex entry(R"((KV_\w+)\s*=\s*(-?\d+))");
    std::string expected = "| code | constant | message |\n| --- | --- | --- |\n";
    std::set<int> codes;
    for (std::sregex_iterator it(body.begin(), body.end(), entry), endIt; it != endIt; ++it) {
        const int code = std::stoi((*it)[2]);
        codes.insert(code);
        expected += "| " + std::to_string(code) + " | `" + (*it)[1].str() + "` | " + LookupErrorMessage(code) + " |\n";
    }
    // Every code the engine has a message for is a public constant, so the table misses none.
    for (int i = 0; i < ErrorMessageTableSize; ++i)
        EXPECT_EQ(1u, codes.count(ErrorMessageTable[i].Code)) << ErrorMessageTable[i].Code;
    EXPECT_TRUE(ReadmeBlock("error-codes") == expected) << "README block error-codes should read:\n" << expected;
}

TEST(ReadmeTables, FormatNamesAreTheTemplateVocabulary) {
    std::string expected = "| template name | value | `barcodeFormatString` |\n| --- | --- | --- |\n";
    const EnumFamily families[] = {ParameterNameTable.BarcodeFormat, ParameterNameTable.BarcodeFormat_2};
    for (int group = 0; group < 2; ++group) {
        const EnumFamily& f = families[group];
        for (int i = 0; i < f.Count; ++i) {
            const uint32_t value = static_cast<uint32_t>(f.Values[i]);
            expected += std::string("| `") + f.Names[i] + "` | " + Hex(f.Values[i]) + " | " +
                        ResultName(value, group == 1) + " |\n";
        }
    }
    EXPECT_TRUE(ReadmeBlock("format-names") == expected) << "README block format-names should read:\n" << expected;
}
