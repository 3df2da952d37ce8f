// Fuzz target: a list of PDF417, Micro PDF417 or DotCode codewords through the prime-field error
// correction, then (PDF417 fields) through the data-codeword parser.
// Layout: flags (bits 0-1 correction mode, 3 taken as 0; bit 2 Micro PDF417; bit 3 GS1 Composite),
// check-codeword count, EC level, erasure count, Micro PDF417 data count (two bytes), the erasure
// indices (two bytes each), then the codeword values (two bytes each, signed), at most 1000.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "matrix/CharacterSetText.h"
#include "pdf417/PDF417BitStreamParser.h"
#include "pdf417/PrimeFieldReedSolomon.h"

using velorin::VLRef;
using zxing::pdf417::CodewordEntry;
using zxing::pdf417::CodewordList;
using zxing::pdf417::ErrorCorrection;

namespace {

bool SameValues(const CodewordList& a, const CodewordList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].value != b[i].value || a[i].symbol != b[i].symbol) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const int mode = (flags & 3) == 3 ? 0 : flags & 3;
    const bool micro = (flags & 4) != 0;
    const bool composite = (flags & 8) != 0;
    const int checkCount = in.Byte();
    const int ecLevel = in.Byte() % 9;
    const int erasureCount = in.Byte();
    const int microCount = in.U16();
    std::vector<int32_t> erasures;
    for (int i = 0; i < erasureCount; ++i) erasures.push_back(in.U16());
    CodewordList codewords;
    while (in.RestSize() >= 2 && codewords.size() < 1000)
        codewords.push_back({in.I16(), static_cast<int32_t>(codewords.size())});

    const int p = mode == ErrorCorrection::kDotCode ? 113 : 929;
    const CodewordList received(codewords);
    int32_t corrected = -1;
    const bool ok = ErrorCorrection(mode).Decode(codewords, checkCount, erasures, corrected);
    if (ok) {
        for (const CodewordEntry& c : codewords) KORVATH_FUZZ_CHECK(c.value >= 0 && c.value < p);
        KORVATH_FUZZ_CHECK(corrected <= static_cast<int32_t>(codewords.size()));
        if (corrected > 0) {
            // A correction leaves a block that checks clean.
            CodewordList again(codewords);
            int32_t none = -1;
            KORVATH_FUZZ_CHECK(ErrorCorrection(mode).Decode(again, checkCount, {}, none));
            KORVATH_FUZZ_CHECK(none == 0 && SameValues(again, codewords));
        }
    } else {
        KORVATH_FUZZ_CHECK(SameValues(codewords, received) && corrected == 0);
    }
    if (mode == ErrorCorrection::kDotCode) return 0;

    VLRef<zxing::DecoderResult> result =
        zxing::pdf417::DecodePdf417Codewords(codewords, ecLevel, microCount, micro, composite);
    if (result) {
        const std::string& text = result->GetText();
        KORVATH_FUZZ_CHECK(!text.empty());
        KORVATH_FUZZ_CHECK(zxing::common::IsValidUtf8(text));
        // Numeric compaction gives the most per codeword: 44 digits for 15. A GS1 Composite element
        // string gives more: a 16-bit date (under two codewords) becomes eight characters.
        const int raw = result->GetRawBytes()->Length();
        const size_t perCodeword = result->pdf417Flag ? 8 : 3;
        KORVATH_FUZZ_CHECK(raw > 0 && static_cast<size_t>(raw) <= perCodeword * codewords.size());
    }
    return 0;
}
