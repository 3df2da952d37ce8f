/*
 * Reads the codewords of a Data Matrix symbol from its module grid and sorts them into error
 * correction blocks. ReadVersion, run by the constructor and again by SetMirror, finds the version
 * from the dimensions, strips the region borders into a mapping matrix and creates a second matrix
 * that records which modules were read. ReadCodewords walks the mapping matrix in diagonal sweeps,
 * and both shapes it reads go through ReadModule, which fills that record. The record is not
 * cleared between reads, so SetMirror has to come before a second ReadCodewords. GetDataBlocks
 * then undoes the interleaving; failures come back as null or as an empty vector.
 */
#include "matrix/DataMatrixBitMatrixParser.h"

namespace zxing {
namespace datamatrix {

using velorin::VLArray;
using velorin::VLRef;

namespace {

// Corner codewords of the ECC 200 placement: (row, column) per bit, most significant first; a
// negative value counts back from the number of rows or columns (-1 is the last).
const int kCorner1[8][2] = {{-1, 0}, {-1, 1}, {-1, 2}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}};
const int kCorner2[8][2] = {{-3, 0}, {-2, 0}, {-1, 0}, {0, -4}, {0, -3}, {0, -2}, {0, -1}, {1, -1}};
const int kCorner3[8][2] = {{-3, 0}, {-2, 0}, {-1, 0}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}};
const int kCorner4[8][2] = {{-1, 0}, {-1, -1}, {0, -3}, {0, -2}, {0, -1}, {1, -3}, {1, -2}, {1, -1}};

}  // namespace

BitMatrixParser::BitMatrixParser(const VLRef<BitMatrix>& bitMatrix)
    : bitMatrix(bitMatrix), mirrored(false), invalid(true), outOfRange(false) {
    invalid = !ReadVersion();
}

bool BitMatrixParser::SetMirror(bool mirror) {
    mirrored = mirror;
    invalid = !ReadVersion();
    return !invalid;
}

bool BitMatrixParser::ReadVersion() {
    // Dropped first, so that a failed attempt leaves nothing from the previous orientation behind.
    version.Reset();
    mappingBitMatrix.Reset();
    readMappingMatrix.Reset();
    if (!bitMatrix) return false;
    size_t width = bitMatrix->GetWidth();
    size_t height = bitMatrix->GetHeight();
    // The side that serves as the column count: the width normally, the height when mirrored. The
    // row count is only bounded here and otherwise left to the version lookup.
    size_t tested = mirrored ? height : width;
    if ((tested & 1) != 0 || tested < 8 || tested > 144) return false;
    // Both sides are bounded before they become ints; no version is larger.
    if (width > 144 || height > 144) return false;
    // Mirroring swaps the sides: a grid 8 wide and 18 high is then looked up as 8 rows by 18
    // columns.
    int rows = static_cast<int>(mirrored ? width : height);
    int columns = static_cast<int>(mirrored ? height : width);
    VLRef<DMVersion> found = DMVersion::GetVersionForDimensions(rows, columns);
    if (!found) return false;
    version = found;
    mappingBitMatrix = ExtractDataRegion();
    if (!mappingBitMatrix) {
        version.Reset();
        return false;
    }
    readMappingMatrix = new BitMatrix(mappingBitMatrix->GetWidth(), mappingBitMatrix->GetHeight());
    return true;
}

VLRef<BitMatrix> BitMatrixParser::ExtractDataRegion() const {
    int symbolRows = version->GetSymbolSizeRows();
    int symbolColumns = version->GetSymbolSizeColumns();
    int regionRows = version->GetDataRegionSizeRows();
    int regionColumns = version->GetDataRegionSizeColumns();
    size_t compared = static_cast<size_t>(mirrored ? symbolColumns : symbolRows);
    if (compared != bitMatrix->GetHeight() || regionRows <= 0 || regionColumns <= 0) return VLRef<BitMatrix>();
    size_t width = bitMatrix->GetWidth();
    size_t height = bitMatrix->GetHeight();

    // The division also discards the borders, two modules per region: 32 rows with regions of 14
    // give 2, and the 4 rows left over are border.
    int numRegionRows = symbolRows / regionRows;
    int numRegionColumns = symbolColumns / regionColumns;
    int mappingRows = numRegionRows * regionRows;
    int mappingColumns = numRegionColumns * regionColumns;
    VLRef<BitMatrix> mapping = new BitMatrix(static_cast<size_t>(mappingColumns), static_cast<size_t>(mappingRows));
    for (int i = 0; i < numRegionRows; ++i) {
        int rowOffset = i * regionRows;
        for (int j = 0; j < numRegionColumns; ++j) {
            int columnOffset = j * regionColumns;
            for (int k = 0; k < regionRows; ++k) {
                // Each region takes up its size plus a border module on either side. With regions
                // of 14 rows, the first data row of the second region is 1 * 16 + 0 + 1 = 17.
                int sourceRow = i * (regionRows + 2) + k + 1;
                for (int l = 0; l < regionColumns; ++l) {
                    int sourceColumn = j * (regionColumns + 2) + l + 1;
                    int x = sourceColumn;
                    int y = sourceRow;
                    if (mirrored) {
                        // Rows become x and columns become y, both counted from the far end. In a
                        // 10x10 symbol, row 1 and column 2 are read at x = 8, y = 7.
                        x = symbolRows - 1 - sourceRow;
                        y = symbolColumns - 1 - sourceColumn;
                    }
                    if (x < 0 || y < 0 || static_cast<size_t>(x) >= width || static_cast<size_t>(y) >= height)
                        return VLRef<BitMatrix>();
                    if (bitMatrix->Get(static_cast<size_t>(x), static_cast<size_t>(y)))
                        mapping->Set(static_cast<size_t>(columnOffset + l), static_cast<size_t>(rowOffset + k));
                }
            }
        }
    }
    return mapping;
}

// Shapes may hang over the top or left edge and continue at the opposite one, shifted by an amount
// that depends on the size. With 10 rows, (-1, 3) becomes row 9 and column 3 + 4 - 6 = 1. The row
// wrap comes first because its shift can make the column negative, which the second test then
// handles.
bool BitMatrixParser::ReadModule(int row, int column, int numRows, int numColumns) {
    if (row < 0) {
        row += numRows;
        column += 4 - ((numRows + 4) & 0x07);
    }
    if (column < 0) {
        column += numColumns;
        row += 4 - ((numColumns + 4) & 0x07);
    }
    // The shift of the column wrap can push the row past the bottom, so it is brought back once.
    if (row >= numRows) row -= numRows;
    if (row < 0 || column < 0 || row >= numRows || column >= numColumns) {
        // The false returned here looks like a light module, so the flag is what lets
        // ReadCodewords reject the whole result.
        outOfRange = true;
        return false;
    }
    readMappingMatrix->Set(static_cast<size_t>(column), static_cast<size_t>(row));
    return mappingBitMatrix->Get(static_cast<size_t>(column), static_cast<size_t>(row));
}

// The given position is the shape's bottom right module, and bits are gathered most significant
// first. At (4, 0) in an 8x8 mapping, the first cell (2, -2) wraps to (2, 6).
int BitMatrixParser::ReadUtah(int row, int column, int numRows, int numColumns) {
    static const int kUtah[8][2] = {{-2, -2}, {-2, -1}, {-1, -2}, {-1, -1}, {-1, 0}, {0, -2}, {0, -1}, {0, 0}};
    int value = 0;
    for (const auto& cell : kUtah) {
        value <<= 1;
        if (ReadModule(row + cell[0], column + cell[1], numRows, numColumns)) value |= 1;
    }
    return value;
}

int BitMatrixParser::ReadCorner(const int (*cells)[2], int numRows, int numColumns) {
    int value = 0;
    for (int i = 0; i < 8; ++i) {
        // With 8 rows, a table row of -1 becomes 7; zero and positive entries are used as they
        // are.
        int row = cells[i][0] < 0 ? numRows + cells[i][0] : cells[i][0];
        int column = cells[i][1] < 0 ? numColumns + cells[i][1] : cells[i][1];
        value <<= 1;
        if (ReadModule(row, column, numRows, numColumns)) value |= 1;
    }
    return value;
}

VLRef<VLArray<unsigned char>> BitMatrixParser::ReadCodewords() {
    if (invalid || !version || !mappingBitMatrix || !readMappingMatrix) return VLRef<VLArray<unsigned char>>();
    int total = version->GetTotalCodewords();
    VLRef<VLArray<unsigned char>> result = new VLArray<unsigned char>(total);
    int resultOffset = 0;
    int row = 4;
    int column = 0;
    int numRows = static_cast<int>(mappingBitMatrix->GetHeight());
    int numColumns = static_cast<int>(mappingBitMatrix->GetWidth());
    bool corner1Read = false, corner2Read = false, corner3Read = false, corner4Read = false;
    outOfRange = false;

    // The placement never emits more than the total; the guard keeps a broken one from writing past it.
    auto emit = [&](int value) {
        if (resultOffset < total) (*result)[static_cast<size_t>(resultOffset)] = static_cast<unsigned char>(value);
        // Counted even when nothing is stored, so that a surplus shows up in the comparison at the
        // end.
        ++resultOffset;
    };

    do {
        // A corner shape is read at most once, and only when the walk arrives at its exact
        // position for a fitting column count. The step of -2, +2 afterwards joins the upward
        // diagonal.
        if (row == numRows && column == 0 && !corner1Read) {
            emit(ReadCorner(kCorner1, numRows, numColumns));
            row -= 2;
            column += 2;
            corner1Read = true;
        } else if (row == numRows - 2 && column == 0 && (numColumns & 0x03) != 0 && !corner2Read) {
            emit(ReadCorner(kCorner2, numRows, numColumns));
            row -= 2;
            column += 2;
            corner2Read = true;
        } else if (row == numRows + 4 && column == 2 && (numColumns & 0x07) == 0 && !corner4Read) {
            emit(ReadCorner(kCorner4, numRows, numColumns));
            row -= 2;
            column += 2;
            corner4Read = true;
        } else if (row == numRows - 2 && column == 0 && (numColumns & 0x07) == 4 && !corner3Read) {
            emit(ReadCorner(kCorner3, numRows, numColumns));
            row -= 2;
            column += 2;
            corner3Read = true;
        } else {
            // Up and to the right.
            do {
                // Positions outside the matrix are passed over, as are modules that an earlier
                // wrapped or corner shape has already used. In an 8x8 mapping the first sweep
                // emits at (4, 0), (2, 2) and (0, 4).
                if (row < numRows && column >= 0 &&
                    !readMappingMatrix->Get(static_cast<size_t>(column), static_cast<size_t>(row)))
                    emit(ReadUtah(row, column, numRows, numColumns));
                row -= 2;
                column += 2;
            } while (row >= 0 && column < numColumns);
            // Moves to the start of the opposite diagonal: the 8x8 walk leaves the first sweep at
            // (-2, 6), goes to (-1, 9) and emits next at (1, 7).
            row += 1;
            column += 3;
            // Down and to the left.
            do {
                if (row >= 0 && column < numColumns &&
                    !readMappingMatrix->Get(static_cast<size_t>(column), static_cast<size_t>(row)))
                    emit(ReadUtah(row, column, numRows, numColumns));
                row += 2;
                column -= 2;
            } while (row < numRows && column >= 0);
            row += 3;
            column += 1;
        }
    } while (row < numRows || column < numColumns);

    // A walk that emitted too few or too many codewords is discarded whole, as is one that left
    // the matrix.
    if (resultOffset != total || outOfRange) return VLRef<VLArray<unsigned char>>();
    return result;
}

std::vector<VLRef<DataBlock>> DataBlock::GetDataBlocks(const VLRef<VLArray<unsigned char>>& rawCodewords,
                                                       const VLRef<DMVersion>& version) {
    std::vector<VLRef<DataBlock>> result;
    if (!rawCodewords || !version) return result;
    VLRef<ECBlocks> ecBlocks = version->GetECBlocks();
    int ecCodewords = ecBlocks->GetECCodewords();
    std::vector<VLRef<DataBlock>> blocks;
    for (const VLRef<ECB>& ecb : ecBlocks->GetECBlocks()) {
        for (int i = 0; i < ecb->GetCount(); ++i) {
            int dataCodewords = ecb->GetDataCodewords();
            blocks.push_back(new DataBlock(dataCodewords, new VLArray<unsigned char>(dataCodewords + ecCodewords)));
        }
    }
    if (blocks.empty()) return result;

    const int inputLength = rawCodewords->Length();
    const unsigned char* input = rawCodewords->Data();
    const int numBlocks = static_cast<int>(blocks.size());
    const bool largest = version->GetVersionNumber() == 24;
    // The first block sets the length for all loops below, so the version has to list its longer
    // blocks first.
    const int blockLength = blocks[0]->codewords->Length();
    const int longerData = blockLength - ecCodewords;
    int offset = 0;
    // Past the end it supplies zeros but keeps counting, so short input is caught by the final
    // comparison.
    auto next = [&]() -> unsigned char { return offset < inputLength ? input[offset++] : (++offset, 0); };

    // Codewords are dealt out in turn: with two blocks, input 0, 2, 4 goes to the first and 1, 3,
    // 5 to the second. The last data codeword is left out because some blocks may lack it.
    for (int i = 0; i < longerData - 1; ++i)
        for (int j = 0; j < numBlocks; ++j) (*blocks[j]->codewords)[static_cast<size_t>(i)] = next();
    // In the 144x144 symbol only the first 8 blocks hold the last data codeword.
    int longBlocks = largest ? 8 : numBlocks;
    for (int j = 0; j < longBlocks && j < numBlocks && longerData > 0; ++j)
        (*blocks[j]->codewords)[static_cast<size_t>(longerData - 1)] = next();
    for (int i = longerData; i < blockLength; ++i) {
        for (int j = 0; j < numBlocks; ++j) {
            // Blocks after the eighth are one data codeword shorter there, so their error
            // correction part starts one place earlier.
            int target = (largest && j > 7) ? i - 1 : i;
            (*blocks[j]->codewords)[static_cast<size_t>(target)] = next();
        }
    }
    // Input must be used up exactly; otherwise the empty result is returned instead of the filled
    // blocks.
    if (offset != inputLength) return result;
    return blocks;
}

}  // namespace datamatrix
}  // namespace zxing
