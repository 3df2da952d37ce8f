/*
 * Describes the 48 symbol sizes of DataMatrix ECC 200 in one constant table and hands them out as
 * version objects. A version number is the row position plus one and also indexes the separate
 * region counts, so both tables must keep the same order. MakeVersion turns a row into fresh
 * objects for two paths: the shared list, built once at load, and the lookup by dimensions, which
 * scans the rows and builds its own copy.
 */
#include "matrix/DataMatrixVersion.h"

namespace zxing {
namespace datamatrix {

using velorin::VLRef;

// A null shape is dropped, so code that walks the list needs no null checks.
ECBlocks::ECBlocks(int ecCodewords, const VLRef<ECB>& first, const VLRef<ECB>& second)
    : ecCodewords(ecCodewords) {
    if (first) ecBlocks.push_back(first);
    if (second) ecBlocks.push_back(second);
}

// Each count follows from the matching row of kVersionRows: the symbol side divided by the region
// side plus 2 border modules, in both directions. 32x32 with 14x14 regions gives 2 by 2, so 4;
// 8x32 with 6x14 regions gives 1 by 2, so 2.
const int DataRegionCounts[49] = {
    0,
    1, 1, 1, 1, 1, 1, 1, 1, 1,          // 10x10 .. 26x26
    4, 4, 4, 4, 4, 4,                   // 32x32 .. 52x52
    16, 16, 16, 16, 16, 16,             // 64x64 .. 104x104
    36, 36, 36,                         // 120x120 .. 144x144
    1, 2, 1, 2, 2, 2,                   // 8x18 .. 16x48
    2, 4, 4, 4, 6, 6, 4, 4, 4, 2, 2, 4, 2, 2, 4, 2, 2, 4,  // 8x48 .. 26x64
};

DMVersion::DMVersion(int versionNumber, int symbolSizeRows, int symbolSizeColumns,
                     int dataRegionSizeRows, int dataRegionSizeColumns,
                     const VLRef<ECBlocks>& ecBlocks)
    : versionNumber(versionNumber),
      symbolSizeRows(symbolSizeRows),
      symbolSizeColumns(symbolSizeColumns),
      dataRegionSizeRows(dataRegionSizeRows),
      dataRegionSizeColumns(dataRegionSizeColumns),
      ecBlocks(ecBlocks),
      totalCodewords(0) {
    // The EC count is per block, so it is added to the data of each block before multiplying:
    // 144x144 gives 8 * (62 + 156) + 2 * (62 + 155) = 2178. ecBlocks must not be null.
    int ec = ecBlocks->GetECCodewords();
    for (const VLRef<ECB>& b : ecBlocks->GetECBlocks())
        totalCodewords += b->GetCount() * (ec + b->GetDataCodewords());
}

int DMVersion::GetNumberOfDataRegions() const {
    // The constructor takes any number, so this test keeps the index inside the array.
    if (versionNumber < 1 || versionNumber > 48) return 0;
    return DataRegionCounts[versionNumber];
}

namespace {

// ecCodewords belongs to one block, not to the whole symbol. A count2 of 0 means that all blocks
// have the same shape.
struct VersionRow {
    int rows, columns, regionRows, regionColumns, ecCodewords;
    int count1, data1, count2, data2;
};

// ISO/IEC 16022 ECC 200 symbol attributes, then the ISO/IEC 21471 extension sizes.
const VersionRow kVersionRows[48] = {
    {10, 10, 8, 8, 5, 1, 3, 0, 0},
    {12, 12, 10, 10, 7, 1, 5, 0, 0},
    {14, 14, 12, 12, 10, 1, 8, 0, 0},
    {16, 16, 14, 14, 12, 1, 12, 0, 0},
    {18, 18, 16, 16, 14, 1, 18, 0, 0},
    {20, 20, 18, 18, 18, 1, 22, 0, 0},
    {22, 22, 20, 20, 20, 1, 30, 0, 0},
    {24, 24, 22, 22, 24, 1, 36, 0, 0},
    {26, 26, 24, 24, 28, 1, 44, 0, 0},
    {32, 32, 14, 14, 36, 1, 62, 0, 0},
    {36, 36, 16, 16, 42, 1, 86, 0, 0},
    {40, 40, 18, 18, 48, 1, 114, 0, 0},
    {44, 44, 20, 20, 56, 1, 144, 0, 0},
    {48, 48, 22, 22, 68, 1, 174, 0, 0},
    {52, 52, 24, 24, 42, 2, 102, 0, 0},
    {64, 64, 14, 14, 56, 2, 140, 0, 0},
    {72, 72, 16, 16, 36, 4, 92, 0, 0},
    {80, 80, 18, 18, 48, 4, 114, 0, 0},
    {88, 88, 20, 20, 56, 4, 144, 0, 0},
    {96, 96, 22, 22, 68, 4, 174, 0, 0},
    {104, 104, 24, 24, 56, 6, 136, 0, 0},
    {120, 120, 18, 18, 68, 6, 175, 0, 0},
    {132, 132, 20, 20, 62, 8, 163, 0, 0},
    {144, 144, 22, 22, 62, 8, 156, 2, 155},
    {8, 18, 6, 16, 7, 1, 5, 0, 0},
    {8, 32, 6, 14, 11, 1, 10, 0, 0},
    {12, 26, 10, 24, 14, 1, 16, 0, 0},
    {12, 36, 10, 16, 18, 1, 22, 0, 0},
    {16, 36, 14, 16, 24, 1, 32, 0, 0},
    {16, 48, 14, 22, 28, 1, 49, 0, 0},
    {8, 48, 6, 22, 15, 1, 18, 0, 0},
    {8, 64, 6, 14, 18, 1, 24, 0, 0},
    {8, 80, 6, 18, 22, 1, 32, 0, 0},
    {8, 96, 6, 22, 28, 1, 38, 0, 0},
    {8, 120, 6, 18, 32, 1, 49, 0, 0},
    {8, 144, 6, 22, 36, 1, 63, 0, 0},
    {12, 64, 10, 14, 27, 1, 43, 0, 0},
    {12, 88, 10, 20, 36, 1, 64, 0, 0},
    {16, 64, 14, 14, 36, 1, 62, 0, 0},
    {20, 36, 18, 16, 28, 1, 44, 0, 0},
    {20, 44, 18, 20, 34, 1, 56, 0, 0},
    {20, 64, 18, 14, 42, 1, 84, 0, 0},
    {22, 48, 20, 22, 38, 1, 72, 0, 0},
    {24, 48, 22, 22, 41, 1, 80, 0, 0},
    {24, 64, 22, 14, 46, 1, 108, 0, 0},
    {26, 40, 24, 18, 38, 1, 70, 0, 0},
    {26, 48, 24, 22, 42, 1, 90, 0, 0},
    {26, 64, 24, 14, 50, 1, 118, 0, 0},
};

// number must be 1..48; the row index is not checked here.
VLRef<DMVersion> MakeVersion(int number) {
    const VersionRow& v = kVersionRows[number - 1];
    VLRef<ECB> second;
    if (v.count2 > 0) second = new ECB(v.count2, v.data2);
    VLRef<ECBlocks> blocks = new ECBlocks(v.ecCodewords, new ECB(v.count1, v.data1), second);
    return new DMVersion(number, v.rows, v.columns, v.regionRows, v.regionColumns, blocks);
}

// The local static is built on the first call, so a static initialiser elsewhere that asks earlier
// still gets the full list.
const std::vector<VLRef<DMVersion>>& SharedVersions() {
    static const std::vector<VLRef<DMVersion>> versions = DMVersion::BuildVersions();
    return versions;
}

// Builds the list while the library loads, before any decode can run.
const bool kVersionsBuilt = !SharedVersions().empty();

}  // namespace

std::vector<VLRef<DMVersion>> DMVersion::BuildVersions() {
    std::vector<VLRef<DMVersion>> list;
    list.reserve(48);
    for (int n = 1; n <= 48; ++n) list.push_back(MakeVersion(n));
    return list;
}

std::vector<VLRef<DMVersion>> DMVersion::GetVersionList() { return SharedVersions(); }

VLRef<DMVersion> DMVersion::GetVersionForDimensions(int rows, int columns) {
    if ((rows & 1) != 0 || (columns & 1) != 0) return VLRef<DMVersion>();
    for (int n = 1; n <= 48; ++n) {
        const VersionRow& v = kVersionRows[n - 1];
        // Rows and columns are not interchangeable: 8 x 18 finds version 25, 18 x 8 finds nothing.
        if (v.rows == rows && v.columns == columns) return MakeVersion(n);
    }
    return VLRef<DMVersion>();
}

}  // namespace datamatrix
}  // namespace zxing
