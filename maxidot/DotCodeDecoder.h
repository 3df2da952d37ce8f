// DotCode symbol decoding: the dot lattice read in one of four frames, as printed or mirrored,
// its nine-dot codewords corrected over GF(113) in interleaved blocks, unmasked and turned into
// text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DecoderResult.h"
#include "pdf417/CodewordEntry.h"

namespace velorin {
namespace qtx {

// One interleaved Reed-Solomon block.
class DotCodeBlock : public VLObjectBase {
public:
    DotCodeBlock(int32_t total, int32_t data) : totalCount(total), dataCount(data), checkCount(total - data) {}
    ~DotCodeBlock() override;

    int32_t totalCount;
    int32_t dataCount;
    int32_t checkCount;
    zxing::pdf417::CodewordList codewords;
};

// The codeword value of a nine-dot pattern (first dot the most significant bit), -1 for none.
int LookupDotPattern(int pattern);

// Corrects one block in place; unreadable values (negative) are erasures and read as 0.
bool CorrectBlock(zxing::pdf417::CodewordList& list, int dataSymbols, int* errorsCorrected);

class DotCodeDecoder {
public:
    // mode 1: as printed only; 2: mirrored only; any other value both, as printed first.
    explicit DotCodeDecoder(int32_t mode);

    // Null when nothing decodes. A set module is a dot.
    VLRef<zxing::DecoderResult> Decode(const VLRef<zxing::BitMatrix>& bits);

    int32_t mode;
    int32_t mask;
    int32_t codewordCount;  // N: data and check codewords after the mask value
    int32_t dataCount;      // ND
    int32_t checkCount;     // NC
    int32_t orientation;    // 0..3, the frame of the last decode
    std::string trailer;    // appended after the message (macro trailer)

    // Steps of Decode, open for the tests.
    void DetectOrientation();
    void ReadCodewords(bool mirrored);
    bool CorrectErrors(zxing::pdf417::CodewordList& list, int dataSymbols, int* errorsCorrected);
    std::vector<VLRef<DotCodeBlock>> SplitIntoBlocks(const zxing::pdf417::CodewordList& list, int dataSymbols) const;
    void RemoveMask();
    VLRef<zxing::DecoderResult> DecodeMessage();

    zxing::pdf417::CodewordList codewords;  // element 0 the mask value, then data, then check

private:
    enum Step { kSetA, kSetB, kSetC, kBinary, kEndOfData, kFail, kContinue };

    int GetDot(int column, int row, bool mirrored) const;
    int FrameWidth() const;
    int FrameHeight() const;
    // The codeword at the counter, advancing it; -1 past the end of the list.
    int Next();
    Step DecodeCodeSetA(int end, bool shift);
    Step DecodeCodeSetB(int end, bool shift);
    Step DecodeCodeSetC(int end, bool shift, bool inBinary = false);
    Step DecodeBinary(int end);
    // A shift of count codewords into another set; false when it fails the message.
    bool RunShift(Step set, int count);
    // 107 to 112, the same in every code set: kContinue, kBinary or kFail.
    Step DecodeCommonCodeword(int value);
    bool DecodeFunctionCodeword(int value);
    bool DecodeUpperShiftA();
    bool DecodeUpperShiftB();

    VLRef<zxing::BitMatrix> matrix;
    int counter = 1;
    std::string text;
};

}  // namespace qtx
}  // namespace velorin
