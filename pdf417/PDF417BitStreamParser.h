// The data codewords of a corrected PDF417 or Micro PDF417 symbol as text and bytes: text, byte
// and numeric compaction, ECI designators, the Macro PDF417 control block and GS1 Composite data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "matrix/DecoderResult.h"
#include "pdf417/CodewordEntry.h"
#include "pdf417/PDF417ResultMetadata.h"

namespace zxing {
namespace pdf417 {

// codewords: the symbol's codewords (check codewords may follow the data); only values are read.
// For PDF417 entry 0 is the symbol-length descriptor, which gives the data count (itself
// included) and count is not read; for Micro PDF417 (microFlag) count is the data count.
// compositeFlag marks the component of a GS1 Composite symbol. The text is UTF-8 (ISO-8859-1
// unless an ECI designator names another set), the raw bytes are the message bytes as encoded;
// the Macro PDF417 control block, when present, is attached as PDF417ResultMetadata. Null for a
// malformed stream, a data count outside the list, a value outside 0..928 among the data, or a
// message without text.
velorin::VLRef<DecoderResult> DecodePdf417Codewords(const CodewordList& codewords, int32_t ecLevel, int32_t count,
                                                    bool microFlag, bool compositeFlag);

// The base-900 number values[0..n-1] (most significant first) as decimal text without its leading
// 1; "" for the value 0. False when the number does not start with 1.
bool DecodeBase900toBase10(const std::vector<int32_t>& values, std::string& text);

// The Macro PDF417 control block whose segment index starts at codewords[index] (just after the
// 928), within the first count codewords; next is where decoding goes on. False when the segment
// index or segment count does not convert.
bool DecodeMacroBlock(const CodewordList& codewords, int32_t index, PDF417ResultMetadata& metadata, int32_t& next,
                      int32_t count);

// GS1 Composite data in base 928, codewords[start] up to count: each group of seven codewords
// as 69 bits, a shorter last group of k codewords as 10k - 1 bits, as '0' and '1' characters.
// Returns the number of bits, or -1 past bit 1600.
int32_t UnpackBase928Bits(const CodewordList& codewords, int32_t start, int32_t count, std::string& bits);

}  // namespace pdf417
}  // namespace zxing
