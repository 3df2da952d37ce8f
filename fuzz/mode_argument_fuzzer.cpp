// Mode-argument texts through SetModeArgument and GetModeArgument.
//
// Input: an index byte (signed), a value-buffer length byte, an error-buffer
// length byte, then the modes name, the argument name and the value, split
// at new lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Korvath.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int index = static_cast<int8_t>(in.Byte());
    const size_t valueLength = in.Byte();
    const size_t errorLength = in.Byte();
    const std::string modes = in.Field('\n');
    const std::string argument = in.Field('\n');
    const std::string value = in.RestText();

    // Buffers exactly as long as announced, so a write past the length is caught.
    std::vector<char> valueText(valueLength ? valueLength : 1);
    std::vector<char> errorText(errorLength ? errorLength : 1);
    char* valueBuffer = valueLength ? valueText.data() : nullptr;
    char* errorBuffer = errorLength ? errorText.data() : nullptr;
    const int valueSize = static_cast<int>(valueLength);
    const int errorSize = static_cast<int>(errorLength);

    velorin::qtx::CBarcodeReader reader;
    reader.GetModeArgument(modes.c_str(), index, argument.c_str(), valueBuffer, valueSize, errorBuffer, errorSize);
    const int set = reader.SetModeArgument(modes.c_str(), index, argument.c_str(), value.c_str(), errorBuffer,
                                           errorSize);
    reader.GetModeArgument(modes.c_str(), index, argument.c_str(), valueBuffer, valueSize, errorBuffer, errorSize);
    if (set != 0) return 0;

    // Settings changed by the call must still be written out and read back.
    char* written = nullptr;
    if (reader.OutputSettingsToNewString(&written, "fuzz") == 0 && written) {
        velorin::qtx::CBarcodeReader again;
        KORVATH_FUZZ_CHECK(again.InitRuntimeSettingsWithString(written, CM_REPLACE_EXISTING) == 0);
    }
    velorin::qtx::CBarcodeReader::ReleaseSettingsString(&written);
    return 0;
}
