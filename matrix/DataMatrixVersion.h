// DataMatrix ECC 200 symbol sizes (ISO/IEC 16022 and the rectangular extension of ISO/IEC 21471).
#pragma once

#include <vector>

#include "core/VLObject.h"

namespace zxing {
namespace datamatrix {

// Blocks of one shape: how many, and the data codewords of each.
class ECB : public velorin::VLObjectBase {
public:
    ECB(int count, int dataCodewords) : count(count), dataCodewords(dataCodewords) {}
    int GetCount() const { return count; }
    int GetDataCodewords() const { return dataCodewords; }

private:
    int count;
    int dataCodewords;
};

// The EC codewords of every block and the one or two block shapes, in block order.
class ECBlocks : public velorin::VLObjectBase {
public:
    ECBlocks(int ecCodewords, const velorin::VLRef<ECB>& first,
             const velorin::VLRef<ECB>& second = velorin::VLRef<ECB>());
    int GetECCodewords() const { return ecCodewords; }
    const std::vector<velorin::VLRef<ECB>>& GetECBlocks() const { return ecBlocks; }

private:
    int ecCodewords;
    std::vector<velorin::VLRef<ECB>> ecBlocks;
};

// Number of data regions by version number; index 0 holds 0.
extern const int DataRegionCounts[49];

class DMVersion : public velorin::VLObjectBase {
public:
    DMVersion(int versionNumber, int symbolSizeRows, int symbolSizeColumns, int dataRegionSizeRows,
              int dataRegionSizeColumns, const velorin::VLRef<ECBlocks>& ecBlocks);

    int GetVersionNumber() const { return versionNumber; }
    int GetSymbolSizeRows() const { return symbolSizeRows; }
    int GetSymbolSizeColumns() const { return symbolSizeColumns; }
    int GetDataRegionSizeRows() const { return dataRegionSizeRows; }
    int GetDataRegionSizeColumns() const { return dataRegionSizeColumns; }
    int GetTotalCodewords() const { return totalCodewords; }
    velorin::VLRef<ECBlocks> GetECBlocks() const { return ecBlocks; }
    int GetNumberOfDataRegions() const;

    // A new version equal to the listed one with exactly these symbol rows and columns
    // (own block objects), or null when a number is odd or no size matches.
    static velorin::VLRef<DMVersion> GetVersionForDimensions(int rows, int columns);
    // New references to the shared entries, 24 square, 6 rectangular, 18 extension sizes.
    static std::vector<velorin::VLRef<DMVersion>> GetVersionList();
    // Builds the process-wide list; run once by a static initialiser.
    static std::vector<velorin::VLRef<DMVersion>> BuildVersions();

private:
    int versionNumber;
    int symbolSizeRows;
    int symbolSizeColumns;
    int dataRegionSizeRows;
    int dataRegionSizeColumns;
    velorin::VLRef<ECBlocks> ecBlocks;
    int totalCodewords;
};

}  // namespace datamatrix
}  // namespace zxing
