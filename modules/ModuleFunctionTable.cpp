/*
 * Turns the layout of QTXModuleFunctionTable into a compile-time contract: it produces no code and
 * no data, and a table that disagrees with the numbers here stops the build. One assertion per
 * member ties its offset to a position counted in pointer sizes, and a final one ties the size of
 * the whole struct to kModuleFunctionCount. The two kinds catch different slips: the offsets catch
 * a member that was moved or inserted ahead of others, the size catches one appended after the
 * last. Positions start at 0, so the last one, 58, goes with a count of 59.
 */
#include "modules/ModuleFunctionTable.h"

#include <cstddef>

namespace velorin {
namespace qtx {

// The order of the positions is fixed; a member moved by mistake fails here.
#define KV_TABLE_POSITION(member, position) \
    static_assert(offsetof(QTXModuleFunctionTable, member) == (position) * sizeof(void*), #member);

// The position is scaled by sizeof(void*), so the same numbers hold for 32-bit and 64-bit builds:
// decodeOned at 6 must sit at byte 48 with 8-byte pointers and at byte 24 with 4-byte ones. An
// entry added at the end needs an assertion for position 59 and a count of 60; one inserted in the
// middle also renumbers the positions behind it.
KV_TABLE_POSITION(outputIntermediateResult, 0)
KV_TABLE_POSITION(locateDataBarZones, 1)
KV_TABLE_POSITION(decodeDataBarStacked, 2)
KV_TABLE_POSITION(decodeOnedMultiFormat, 3)
KV_TABLE_POSITION(decodeDataBar, 4)
KV_TABLE_POSITION(decodeOnedScanLines, 5)
KV_TABLE_POSITION(decodeOned, 6)
KV_TABLE_POSITION(decodePatchCode, 7)
KV_TABLE_POSITION(decodePostalCode, 8)
KV_TABLE_POSITION(decodePostalScanLines, 9)
KV_TABLE_POSITION(decodePostalFromReferenceLines, 10)
KV_TABLE_POSITION(createCylinderDeformationParser, 11)
KV_TABLE_POSITION(runCylinderDeformationParser, 12)
KV_TABLE_POSITION(getCylinderDeformationResult, 13)
KV_TABLE_POSITION(decodeMaxiCodeBitMatrix, 14)
KV_TABLE_POSITION(createMaxiCodeSampler, 15)
KV_TABLE_POSITION(sampleMaxiCodeModules, 16)
KV_TABLE_POSITION(locateMaxiCodeZones, 17)
KV_TABLE_POSITION(createAztecSampler, 18)
KV_TABLE_POSITION(detectAztecSymbol, 19)
KV_TABLE_POSITION(sampleAztecGrid, 20)
KV_TABLE_POSITION(decodeAztecSample, 21)
KV_TABLE_POSITION(getAztecSamplerStats, 22)
KV_TABLE_POSITION(decodeAztecBitMatrix, 23)
KV_TABLE_POSITION(decodeMicroQRBitMatrix, 24)
KV_TABLE_POSITION(sampleMicroQRModules, 25)
KV_TABLE_POSITION(decodeMicroPDF417Grid, 26)
KV_TABLE_POSITION(decodeMicroPDF417Codewords, 27)
KV_TABLE_POSITION(lookupMicroPDF417Layout, 28)
KV_TABLE_POSITION(regenerateMicroPDF417Matrix, 29)
KV_TABLE_POSITION(extractAndMergeLines, 30)
KV_TABLE_POSITION(assembleCodeAreasFromLines, 31)
KV_TABLE_POSITION(createDirectScanLocator, 32)
KV_TABLE_POSITION(setDirectScanOutput, 33)
KV_TABLE_POSITION(getDirectScanCandidates, 34)
KV_TABLE_POSITION(clearDirectScanResults, 35)
KV_TABLE_POSITION(scanRowDirectly, 36)
KV_TABLE_POSITION(getDirectScanCodeArea, 37)
KV_TABLE_POSITION(getDirectScanState, 38)
KV_TABLE_POSITION(getDirectScanEdgeFlags, 39)
KV_TABLE_POSITION(standardizeOnedArea, 40)
KV_TABLE_POSITION(standardizeOnedAreaByPoints, 41)
KV_TABLE_POSITION(createOnedDeblur, 42)
KV_TABLE_POSITION(setOnedDeblurParameters, 43)
KV_TABLE_POSITION(decodeWithOnedDeblur, 44)
KV_TABLE_POSITION(deblurDecodeQRCode, 45)
KV_TABLE_POSITION(deblurDecodeMicroQRCode, 46)
KV_TABLE_POSITION(deblurDecodeDataMatrix, 47)
KV_TABLE_POSITION(deblurDecodeAztecCode, 48)
KV_TABLE_POSITION(deblurDecodeMicroPDF417, 49)
KV_TABLE_POSITION(createPDF417Deblur, 50)
KV_TABLE_POSITION(runPDF417Deblur, 51)
KV_TABLE_POSITION(setPDF417DeblurReference, 52)
KV_TABLE_POSITION(processPDF417DeblurCandidates, 53)
KV_TABLE_POSITION(getPDF417DeblurResult, 54)
KV_TABLE_POSITION(setPDF417DeblurCandidateList, 55)
KV_TABLE_POSITION(decodePDF417DeblurResult, 56)
KV_TABLE_POSITION(locateStatisticMarks, 57)
KV_TABLE_POSITION(decodeDPMCodeAreas, 58)
#undef KV_TABLE_POSITION
static_assert(sizeof(QTXModuleFunctionTable) == kModuleFunctionCount * sizeof(void*), "59 positions");

}  // namespace qtx
}  // namespace velorin
