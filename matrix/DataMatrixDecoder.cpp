/*
 * Decodes a sampled matrix in one or two passes. Each pass reads the codewords, splits them into
 * Reed-Solomon blocks, corrects the blocks in turn, weaves their data codewords back into symbol
 * order and hands them to DecodedBitStreamParser. The first block steers the pass: if it cannot be
 * corrected, the alternative block layout is tried for the largest version, then, if still open,
 * one more pass with the matrix mirrored. Other failures end in null.
 */
#include "matrix/DataMatrixDecoder.h"

#include <vector>

#include "matrix/DataMatrixBitMatrixParser.h"
#include "matrix/DataMatrixDecodedBitStreamParser.h"
#include "matrix/DataMatrixVersion.h"

namespace zxing {
namespace datamatrix {

using velorin::VLArray;
using velorin::VLRef;

namespace {

const int kLargestVersion = 24;  // 144x144, whose EC codewords some encoders interleave differently

// The 144x144 alternative block p: its own data codewords followed by the EC codewords stored
// with block (p + 2) mod 10.
VLRef<DataBlock> AlternativeBlock(const std::vector<VLRef<DataBlock>>& blocks, size_t p, int ecCodewords) {
    const size_t n = blocks.size();
    const DataBlock& own = *blocks[p];
    const DataBlock& donor = *blocks[(p + 2) % n];
    // The two data lengths are kept apart because blocks may differ in size: with 156 own and 155
    // donor data codewords, the first EC codeword is read at 155 and written at 156.
    const int ownData = own.GetNumDataCodewords();
    const int donorData = donor.GetNumDataCodewords();
    VLRef<VLArray<unsigned char>> ownBytes = own.GetCodewords();
    VLRef<VLArray<unsigned char>> donorBytes = donor.GetCodewords();
    if (donorBytes->Length() < donorData + ecCodewords || ownBytes->Length() < ownData) return VLRef<DataBlock>();
    VLRef<VLArray<unsigned char>> bytes = new VLArray<unsigned char>(ownData + ecCodewords);
    for (int i = 0; i < ownData; ++i) (*bytes)[i] = (*ownBytes)[i];
    for (int i = 0; i < ecCodewords; ++i) (*bytes)[ownData + i] = (*donorBytes)[donorData + i];
    return new DataBlock(ownData, bytes);
}

}  // namespace

Decoder::Decoder(int mirrorMode) : rsDecoder(&GenericGF::DATA_MATRIX_FIELD_256), mirrorMode(mirrorMode) {}

bool Decoder::CorrectErrors(const ByteArrayRef& codewordBytes, int numDataCodewords, int& correctedCount) {
    if (!codewordBytes) return false;
    const int numCodewords = codewordBytes->Length();
    if (numDataCodewords < 0 || numDataCodewords > numCodewords) return false;
    // Correction runs on an int copy, so a failed attempt leaves the bytes as read and Decode can
    // still build alternative blocks from them. The EC codewords are not written back.
    VLRef<VLArray<int>> codewordInts = new VLArray<int>(numCodewords);
    for (int i = 0; i < numCodewords; ++i) (*codewordInts)[i] = (*codewordBytes)[i];
    int32_t errors = 0;
    if (!rsDecoder.Decode(codewordInts, numCodewords - numDataCodewords, &errors)) return false;
    for (int i = 0; i < numDataCodewords; ++i) (*codewordBytes)[i] = static_cast<unsigned char>((*codewordInts)[i]);
    correctedCount = errors;
    return true;
}

VLRef<DecoderResult> Decoder::Decode(const VLRef<BitMatrix>& bits) {
    if (!bits) return VLRef<DecoderResult>();
    VLRef<BitMatrixParser> parser = new BitMatrixParser(bits);
    // Tells whether a second, mirrored pass is still open. It is off when the matrix is already
    // being read mirrored or when mirroring is not wanted.
    bool mirroredRetry;
    if (mirrorMode == MIRROR_NORMAL) {
        mirroredRetry = false;
    } else if (mirrorMode == MIRROR_MIRRORED) {
        parser->SetMirror(true);
        mirroredRetry = false;
    } else if (mirrorMode == MIRROR_BOTH && parser->IsInvalid()) {
        parser->SetMirror(true);
        mirroredRetry = false;
    } else {
        mirroredRetry = true;
    }
    if (parser->IsInvalid()) return VLRef<DecoderResult>();

    for (;;) {
        VLRef<DMVersion> version = parser->GetVersion();
        if (!version) return VLRef<DecoderResult>();
        VLRef<VLArray<unsigned char>> codewords = parser->ReadCodewords();
        if (!codewords || codewords->Length() == 0) return VLRef<DecoderResult>();
        std::vector<VLRef<DataBlock>> dataBlocks = DataBlock::GetDataBlocks(codewords, version);
        if (dataBlocks.empty()) return VLRef<DecoderResult>();

        const size_t n = dataBlocks.size();
        int totalBytes = 0;
        for (const VLRef<DataBlock>& block : dataBlocks) totalBytes += block->GetNumDataCodewords();
        // Holds data codewords only; the EC codewords are not passed on to the text stage.
        ByteArrayRef resultBytes = NewByteArrayOf(static_cast<size_t>(totalBytes));
        int codewordCount = 0;
        int errorSum = 0;
        const int ecCodewords = version->GetECBlocks()->GetECCodewords();
        const bool largest = version->GetVersionNumber() == kLargestVersion;
        bool alternative = false;
        bool retry = false;

        for (size_t p = 0; p < n; ++p) {
            VLRef<DataBlock> block = dataBlocks[p];
            VLRef<VLArray<unsigned char>> blockBytes = block->GetCodewords();
            codewordCount += blockBytes->Length();
            int corrected = 0;
            bool ok = false;
            if (!alternative) {
                ok = CorrectErrors(blockBytes, block->GetNumDataCodewords(), corrected);
                // Block 0 was corrected in the standard layout, which settles the layout for the
                // symbol, so a later failure is final.
                if (!ok && p > 0) return VLRef<DecoderResult>();
            }
            if (!ok) {
                VLRef<DataBlock> alt = largest ? AlternativeBlock(dataBlocks, p, ecCodewords) : VLRef<DataBlock>();
                if (alt && CorrectErrors(alt->GetCodewords(), alt->GetNumDataCodewords(), corrected)) {
                    // From here on the remaining blocks are built in the alternative layout
                    // directly, without trying the standard one.
                    alternative = true;
                    block = alt;
                    blockBytes = alt->GetCodewords();
                } else if (mirroredRetry && p == 0) {
                    retry = true;
                    break;
                } else {
                    return VLRef<DecoderResult>();
                }
            }
            errorSum += corrected;
            const int numData = block->GetNumDataCodewords();
            for (int i = 0; i < numData; ++i) {
                // Codeword i of block p returns to its place in the symbol: with two blocks,
                // codeword 3 of block 1 goes to index 7.
                const size_t target = static_cast<size_t>(i) * n + p;
                if (target < static_cast<size_t>(totalBytes)) (*resultBytes)[target] = (*blockBytes)[i];
            }
        }

        if (retry) {
            // Cleared so that the loop runs at most twice. The next pass fetches version,
            // codewords and blocks anew, as they belong to the new orientation.
            mirroredRetry = false;
            if (!parser->SetMirror(true)) return VLRef<DecoderResult>();
            continue;
        }

        // A failure here does not lead to a mirrored pass: all blocks have been corrected by now.
        VLRef<DecoderResult> result = DecodedBitStreamParser::Decode(resultBytes);
        if (!result) return VLRef<DecoderResult>();
        result->SetCodewordCount(codewordCount);
        result->SetErrorsCorrected(errorSum);
        result->SetDataMatrixVersion(version);
        result->mirrored = parser->IsMirrored();
        return result;
    }
}

}  // namespace datamatrix
}  // namespace zxing
