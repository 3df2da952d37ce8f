// Fuzz target: a PDF417 value matrix as another stage hands it to the scanning decoder, through
// the cell votes, the erasure and ambiguity lists, error correction with the search over the
// ambiguous cells, the parser and the confidence.
// Layout: rows (1..90), data columns (1..30), EC level (0..8), height hint (two bytes, signed),
// then votes of six bytes each: row, column (0 .. columns + 1), value (two bytes, signed, folded
// into -100 .. 999), count (1..4), symbol flag (0: the value's own pattern, 1: none, 2: -1).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "matrix/CharacterSetText.h"
#include "pdf417/PDF417CodewordTables.h"
#include "pdf417/PDF417ScanningDecoder.h"

using velorin::VLRef;
using zxing::pdf417::BarcodeValue;
using zxing::pdf417::CodewordList;
using zxing::pdf417::PDF417ScanningDecoder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvath_fuzz::FuzzInput in(data, size);
    const int rows = in.Byte() % 90 + 1;
    const int dataColumns = in.Byte() % 30 + 1;
    const int columns = dataColumns + 2;
    const int ecLevel = in.Byte() % 9;
    const int heightHint = in.I16();
    std::vector<BarcodeValue> cells(static_cast<size_t>(rows * columns));
    std::vector<BarcodeValue*> matrix;
    for (int r = 0; r < rows; ++r) matrix.push_back(cells.data() + r * columns);
    for (int n = 0; in.RestSize() >= 6 && n < 4000; ++n) {
        const int r = in.Byte() % rows;
        const int c = in.Byte() % columns;
        const int value = in.I16() % 1100 - 100;
        const int count = in.Byte() % 4 + 1;
        const int flag = in.Byte() % 3;
        const int symbol =
            flag == 0 && value >= 0 && value < 929 ? zxing::pdf417::LookupSymbolForCodeword(value, 3 * (r % 3))
                                                   : (flag == 2 ? -1 : 0);
        for (int k = 0; k < count; ++k) matrix[static_cast<size_t>(r)][c].SetValue(value, symbol, 17 * c, r);
    }

    zxing::PDF417DecodeInfo info;
    CodewordList codewords;
    const VLRef<zxing::DecoderResult> result = PDF417ScanningDecoder::Decode(
        VLRef<velorin::VLMatrix>(), info, codewords, rows, columns, ecLevel, nullptr, heightHint, nullptr,
        matrix.data(), nullptr, nullptr, false, nullptr);
    KORVATH_FUZZ_CHECK(codewords.size() == static_cast<size_t>(rows * dataColumns));
    KORVATH_FUZZ_CHECK(info.candidateTable && info.candidateTable->Length() == rows * columns);
    if (result) {
        KORVATH_FUZZ_CHECK(!result->GetText().empty() && zxing::common::IsValidUtf8(result->GetText()));
        KORVATH_FUZZ_CHECK(result->pdf417Confidence >= 10.0f && result->pdf417Confidence <= 100.0f);
        for (const auto& c : codewords) KORVATH_FUZZ_CHECK(c.value >= 0 && c.value < 929);
    }
    return 0;
}
