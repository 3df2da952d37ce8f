// Aztec symbol decoding (ISO/IEC 24778): the data layers of a sampled compact or full-range grid
// are read into codewords, corrected with Reed-Solomon over the field the layer count selects,
// unstuffed and decoded from the character modes into text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/CharacterSetText.h"
#include "matrix/DecoderResult.h"
#include "matrix/ReedSolomon.h"

namespace zxing {
namespace aztec {

// Modules per side: compact 4L + 11; full range 4L + 15 up to 4 layers, then the reference-grid
// lines are counted in. 0 outside 1..4 (compact) or 1..32 (full range).
int SymbolDimension(bool compact, int layers);
// Bits in the data layers; 0 outside the layer range.
int DataLayerBits(bool compact, int layers);
// Bits per codeword (6, 8, 10, 12) and the Reed-Solomon field of a layer count.
int CodewordSize(int layers);
const GenericGF* CodewordField(int layers);

class Decoder : public velorin::VLObjectBase {
public:
    Decoder();
    ~Decoder() override;

    // Decodes the sampled grid of a symbol whose mode message gave compact, layers and
    // dataBlocks (data codewords). Null when the grid does not fit the mode message, the symbol
    // has no check codewords or the errors cannot be corrected. confidence (0..100) is written on
    // success only.
    velorin::VLRef<DecoderResult> Decode(const velorin::VLRef<BitMatrix>& bits, bool compact, int layers,
                                         int dataBlocks, int* confidence);

    int32_t GetCodewordCount() const { return numCodewords; }
    int32_t GetCodewordSize() const { return codewordSize; }
    int32_t GetInvertedBitCount() const { return invertedBitCount; }

    // Steps of Decode, public for the decoder's own tests.
    // A full-range grid without its reference-grid rows and columns.
    static velorin::VLRef<BitMatrix> RemoveReferenceGrid(const BitMatrix& matrix);
    // The data-layer bits, outermost layer first; empty when the grid is smaller than the layers.
    std::vector<uint8_t> ExtractBits(const BitMatrix& matrix, bool compact, int layers);
    // Corrects the codewords and unstuffs the data bits into corrected; false on failure.
    bool CorrectBits(const std::vector<uint8_t>& rawBits, int layers, int dataBlocks, std::vector<uint8_t>& corrected,
                     int* errorsCorrected, int* confidence);
    // Text bytes of the first end bits; false only for a reserved FLG(7). Each ECI designator
    // (FLG(1) to FLG(6)) is added to eciSwitches when given.
    static bool DecodeText(const std::vector<uint8_t>& bits, int end, std::string& text,
                           std::vector<common::CharacterSetSwitch>* eciSwitches = nullptr);
    // Length of the structured-append header at the start of text (0 without one): the header's
    // M/L U/L opens the bit stream, and the message ID and the symbol's position and count that
    // follow are not data.
    static size_t StructuredAppendHeaderLength(const std::vector<uint8_t>& bits, int end, const std::string& text);

private:
    int32_t numCodewords;
    int32_t codewordSize;
    int32_t invertedBitCount;
};

}  // namespace aztec
}  // namespace zxing
