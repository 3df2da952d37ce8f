// A JSON template through InitRuntimeSettingsWithString or
// AppendTplStringToRuntimeSettings, then the settings written back and read
// again. Documents that name included files are refused: the reader would
// open them, and a fuzzer must not wander the file system.
//
// Input: one control byte (bit 0 append instead of init, bit 1 replace on
// conflict), one byte of error-buffer length, then the document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "Korvath.h"
#include "fuzz/FuzzInput.h"

namespace {

using velorin::qtx::CBarcodeReader;

bool IsIncludeKey(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded == "imageparameterfilearray" || folded == "parametertemplatearray";
}

bool NamesIncludes(const Json::Value& value, int depth) {
    if (depth > 1000) return true;
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames())
            if (IsIncludeKey(name) || NamesIncludes(value[name], depth + 1)) return true;
    } else if (value.isArray()) {
        for (const Json::Value& item : value)
            if (NamesIncludes(item, depth + 1)) return true;
    }
    return false;
}

// Parsed as the template reader parses; a document it cannot parse reaches no include.
bool NamesIncludes(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> parser(builder.newCharReader());
    Json::Value root;
    std::string report;
    try {
        if (!parser->parse(text.data(), text.data() + text.size(), &root, &report)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return NamesIncludes(root, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t control = in.Byte();
    const size_t errorLength = in.Byte();
    std::string text = in.RestText();
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    if (NamesIncludes(text)) return -1;

    const ConflictMode conflict = (control & 2) ? CM_REPLACE_EXISTING : CM_KEEP_EXISTING;
    // Exactly as long as announced, so a write past the length is caught.
    std::vector<char> errorText(errorLength ? errorLength : 1);
    char* errorBuffer = errorLength ? errorText.data() : nullptr;

    CBarcodeReader reader;
    const int code = (control & 1)
                         ? reader.AppendTplStringToRuntimeSettings(text.c_str(), conflict, errorBuffer,
                                                                   static_cast<int>(errorLength))
                         : reader.InitRuntimeSettingsWithString(text.c_str(), conflict, errorBuffer,
                                                                static_cast<int>(errorLength));
    if (code != 0) return 0;

    char name[64];
    const int count = reader.GetParameterTemplateCount();
    for (int i = 0; i < count; ++i) reader.GetParameterTemplateName(i, name, sizeof(name));

    tagPublicRuntimeSettings settings;
    if (reader.GetRuntimeSettings(&settings) == 0) reader.UpdateRuntimeSettings(&settings);

    // What the reader writes it must read back.
    char* written = nullptr;
    if (reader.OutputSettingsToNewString(&written, "fuzz") == 0 && written) {
        CBarcodeReader again;
        const int reread = again.InitRuntimeSettingsWithString(written, CM_REPLACE_EXISTING);
        if (reread != 0) std::fprintf(stderr, "written settings refused (%d):\n%s\n", reread, written);
        KORVATH_FUZZ_CHECK(reread == 0);
    }
    CBarcodeReader::ReleaseSettingsString(&written);
    return 0;
}
