// Codeword read-out of a sampled DataMatrix ECC 200 module matrix and the split into blocks.
#pragma once

#include <vector>

#include "core/VLObject.h"
#include "matrix/BitMatrix.h"
#include "matrix/DataMatrixVersion.h"

namespace zxing {
namespace datamatrix {

class BitMatrixParser : public velorin::VLObjectBase {
public:
    explicit BitMatrixParser(const velorin::VLRef<BitMatrix>& bitMatrix);

    // Reads the symbol as a mirror image (reflected about its anti-diagonal) or as sampled;
    // false when the matrix is no DataMatrix size in that orientation.
    bool SetMirror(bool mirror);
    bool IsMirrored() const { return mirrored; }
    bool IsInvalid() const { return invalid; }
    velorin::VLRef<DMVersion> GetVersion() const { return version; }
    // The version's total number of codewords in placement order, or null.
    velorin::VLRef<velorin::VLArray<unsigned char>> ReadCodewords();

private:
    bool ReadVersion();
    velorin::VLRef<BitMatrix> ExtractDataRegion() const;
    bool ReadModule(int row, int column, int numRows, int numColumns);
    int ReadUtah(int row, int column, int numRows, int numColumns);
    int ReadCorner(const int (*cells)[2], int numRows, int numColumns);

    velorin::VLRef<BitMatrix> bitMatrix;
    velorin::VLRef<BitMatrix> mappingBitMatrix;
    velorin::VLRef<DMVersion> version;
    velorin::VLRef<BitMatrix> readMappingMatrix;
    bool mirrored;
    bool invalid;
    bool outOfRange;  // a module position fell outside the mapping matrix during read-out
};

// One Reed-Solomon block: its data codewords followed by its EC codewords.
class DataBlock : public velorin::VLObjectBase {
public:
    DataBlock(int numDataCodewords, const velorin::VLRef<velorin::VLArray<unsigned char>>& codewords)
        : numDataCodewords(numDataCodewords), codewords(codewords) {}

    int GetNumDataCodewords() const { return numDataCodewords; }
    velorin::VLRef<velorin::VLArray<unsigned char>> GetCodewords() const { return codewords; }

    // De-interleaves the codewords of a symbol into its blocks; empty when they do not fill the
    // blocks exactly.
    static std::vector<velorin::VLRef<DataBlock>> GetDataBlocks(
        const velorin::VLRef<velorin::VLArray<unsigned char>>& rawCodewords,
        const velorin::VLRef<DMVersion>& version);

private:
    int numDataCodewords;
    velorin::VLRef<velorin::VLArray<unsigned char>> codewords;
};

}  // namespace datamatrix
}  // namespace zxing
