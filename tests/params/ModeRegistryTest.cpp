/*
 * Checks the mode registry's tables against one another and against fixed expectations, then the
 * entry types that hold one parsed mode with its arguments. The registry tests read a shared
 * instance through R(), a const reference, so they need no set order. Modes are looked up by array
 * key and mode value, which MakeModeKey folds into one key for argument lists and positions. The
 * entry tests build local objects and compare their fields after construction.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "params/ModeEntries.h"
#include "params/ParameterNames.h"

using namespace velorin::qtx;

namespace {

const ModeArgumentRegistry& R() { return ModeArgumentRegistry::Instance(); }

// A mode key names one mode of one array: no two (array, mode) pairs the registry knows,
// _REV included, share a key, and every mode with an argument list is a mode of its array.
TEST(ModeRegistry, ModeKeysAreDistinct) {
    std::map<uint32_t, std::pair<int, int32_t>> owners;
    for (const auto& array : R().ModeValueTables) {
        const int count = R().ModeValueCounts.at(array.first);
        for (int i = 0; i < count; ++i) {
            const std::pair<int, int32_t> owner(array.first, array.second[i]);
            // emplace leaves a taken key alone and returns the entry already there. So a pair that
            // turns up twice still passes, while two different pairs with one key fail and both
            // are named.
            const auto placed = owners.emplace(MakeModeKey(owner.first, owner.second), owner);
            EXPECT_TRUE(placed.second || placed.first->second == owner)
                << owner.first << "/" << owner.second << " shares a key with " << placed.first->second.first << "/"
                << placed.first->second.second;
        }
    }
    for (const auto& list : R().ModeArgumentTables) EXPECT_EQ(owners.count(list.first), 1u) << list.first;
    // The mode with just the sign bit set has to keep a key apart from mode 0, which it would lose
    // if the key dropped the top bit.
    EXPECT_NE(MakeModeKey(IPK_LocalizationModes, static_cast<int32_t>(0x80000000u)),
              MakeModeKey(IPK_LocalizationModes, 0));
    // Mode 2 is used with both arrays, so the array key has to take part in the mode key.
    EXPECT_NE(MakeModeKey(IPK_DeformationResistingModes, 2), MakeModeKey(FSK_DeformationResistingModes, 2));
}

// Every enumerator of an array's family parses from its name to its value and back.
TEST(ModeRegistry, EveryModeNameRoundTrips) {
    for (const auto& array : R().ModeNameTables) {
        const int32_t* values = R().ModeValueTables.at(array.first);
        const int count = R().ModeValueCounts.at(array.first);
        for (int i = 0; i < count; ++i) {
            // Names and values are parallel arrays: index i means the same mode in both. Two names
            // with one value would fail on the way back, since a value gives only one name.
            EXPECT_EQ(R().ParseModeName(array.first, array.second[i]), values[i]) << array.second[i];
            EXPECT_STREQ(R().ModeValueName(array.first, values[i]), array.second[i]);
        }
    }
}

TEST(ModeRegistry, ArgumentPositions) {
    struct Case {
        int ArrayKey;
        int32_t Mode;
        int ArgumentId;
        int Position;
    };
    // Positions count from 0, and -1 stands for an argument the mode does not take. One argument
    // can move between modes: MA_LibraryFileName is at 1 for localization mode 128 but at 4 for
    // mode 256.
    const Case cases[] = {
        {IPK_LocalizationModes, 16, MA_ScanDirection, 1},
        {IPK_LocalizationModes, 16, MA_IsOneDStacked, 2},
        {IPK_LocalizationModes, 128, MA_LibraryFileName, 1},
        {IPK_LocalizationModes, 256, MA_LibraryFileName, 4},
        {IPK_LocalizationModes, 2, MA_ScanStride, -1},
        {IPK_BinarizationModes, 2, MA_ThreshValueCoefficient, 4},
        {IPK_BinarizationModes, 2, MA_ThresholdCompensation, 7},
        {IPK_DeformationResistingModes, 4, MA_LibraryParameters, 4},
        {FSK_DeformationResistingModes, 2, MA_Level, 0},
        {kNestedBinarizationModeArrayKey, 2, MA_ThresholdCompensation, 8},
        {kNestedGrayscaleEnhancementModeArrayKey, 16, MA_SharpenBlockSizeX, 0},
        {IPK_RegionPredetectionModes, 16, MA_FindAccurateBoundary, 10},
        {IPK_RegionPredetectionModes, 8, MA_FindAccurateBoundary, -1},
        {IPK_IntermediateResultSavingMode, 8, MA_RecordsetSizeOfLatestImages, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R().ArgumentPosition(MakeModeKey(c.ArrayKey, c.Mode), c.ArgumentId), c.Position)
            << c.ArrayKey << "/" << c.Mode << "/" << c.ArgumentId;
    }
}

TEST(ModeRegistry, ModesWithoutArgumentLists) {
    struct Case {
        int ArrayKey;
        int32_t Mode;
        bool HasList;
    };
    const Case cases[] = {
        {IPK_LocalizationModes, 1, false},          // LM_AUTO
        {IPK_LocalizationModes, 2, true},           // library texts only
        {IPK_LocalizationModes, 0, false},          // LM_SKIP
        {IPK_TextResultOrderModes, 1, false},
        {IPK_DeformationResistingModes, 4, true},
        {FSK_DeformationResistingModes, 4, false},  // accepted as a mode, no arguments
        {IPK_IntermediateResultSavingMode, 1, false},
        {kFormatPartitionModesArrayKey, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R().HasArgumentList(MakeModeKey(c.ArrayKey, c.Mode)), c.HasList) << c.ArrayKey << "/" << c.Mode;
    // No list means a null pointer, so a caller has to test it before reading ids.
    EXPECT_EQ(R().ArgumentIds(MakeModeKey(IPK_LocalizationModes, 1)), nullptr);
}

TEST(ModeRegistry, ModeNamesByArray) {
    // Blanks around the name and lower case are accepted; a name from another family gives -999.
    EXPECT_EQ(R().ParseModeName(IPK_LocalizationModes, " lm_scan_directly "), 16);
    EXPECT_EQ(R().ParseModeName(IPK_LocalizationModes, "BM_LOCAL_BLOCK"), -999);
    EXPECT_EQ(R().ParseModeName(kFormatPartitionModesArrayKey, "PM_ALIGNMENT_PARTITION"), 2);
    EXPECT_EQ(R().ParseModeName(IPK_ColourClusteringModes, "CCM_GENERAL_HSV"), 2);
    // A modes array without a registry entry accepts no name.
    EXPECT_EQ(R().ParseModeName(IPK_AccompanyingTextRecognitionModes, "ATRM_GENERAL"), -999);
    EXPECT_STREQ(R().ModeValueName(IPK_DeblurModes, 128), "DM_BASED_ON_LOC_BIN");
    // EXPECT_STREQ tells a null pointer from an empty string, so an array without an entry has to
    // yield an empty string.
    EXPECT_STREQ(R().ModeValueName(IPK_AccompanyingTextRecognitionModes, 1), "");
}

TEST(ModeRegistry, ParsedEntrySlotsAreBounded) {
    ParsedModeEntry e;
    EXPECT_EQ(e.Mode, 0);
    for (int i = 0; i < kModeArgumentSlots; ++i) {
        EXPECT_EQ(e.IntArgs[i], kArgNotGiven);
        EXPECT_TRUE(e.TextArgs[i].empty());
    }
    EXPECT_EQ(e.SetIntArg(kModeArgumentSlots - 1, 7), 0);
    EXPECT_EQ(e.IntArgs[kModeArgumentSlots - 1], 7);
    // More arguments than slots are refused, never written past the slots.
    EXPECT_EQ(e.SetIntArg(kModeArgumentSlots, 1), -10033);
    EXPECT_EQ(e.SetTextArg(kModeArgumentSlots + 5, "x"), -10033);
    EXPECT_EQ(e.SetTextArg(-1, "x"), -10033);
}

TEST(ModeEntries, ConstructorsKeepOnlyTheArgumentsOfTheirMode) {
    // The same three numbers go to both modes: 16 takes the 3 as ScanStride and the 2 as
    // ScanDirection, 128 takes the 9 as ModuleSize and leaves ScanStride at 0.
    LocalizationModeEntry scan(16, 3, 2, 9);
    EXPECT_EQ(scan.ScanStride, 3);
    EXPECT_EQ(scan.ScanDirection, 2);
    EXPECT_EQ(scan.ConfidenceThreshold, 60);
    LocalizationModeEntry centre(128, 3, 2, 9);
    EXPECT_EQ(centre.ModuleSize, 9);
    EXPECT_EQ(centre.ScanStride, 0);

    TextAssistedCorrectionModeEntry tac(2, 1, 2, 3, 4);
    EXPECT_EQ(tac.TopTextPercentageSize, 1);
    EXPECT_EQ(tac.BottomTextPercentageSize, 2);
    EXPECT_EQ(TextAssistedCorrectionModeEntry(1, 1, 2, 3, 4).TopTextPercentageSize, 0);

    BinarizationModeEntry b;
    EXPECT_EQ(b.Mode, 2);
    EXPECT_EQ(b.EnableFillBinaryVacancy, 1);
    EXPECT_EQ(b.ThresholdCompensation, 10);
    EXPECT_EQ(b.MorphOperation, 8);
    BinarizationModeEntry t(4, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(t.ImagePreprocessingModesIndex, 4);
    EXPECT_EQ(t.BinarizationThreshold, 6);
    EXPECT_EQ(t.BlockSizeX, 0);

    DeformationResistingModeEntry d(0, 5);
    EXPECT_EQ(d.GrayscaleEnhancementMode.Mode, 2);
    EXPECT_EQ(d.GrayscaleEnhancementMode.Sensitivity, 5);
    EXPECT_EQ(d.BinarizationMode.Mode, 2);
    EXPECT_EQ(d.BinarizationMode.MorphOperationKernelSizeX, -1);

    IntermediateResultSavingModeEntry memory(1, "dir", 5);
    EXPECT_TRUE(memory.FolderPath.empty());
    IntermediateResultSavingModeEntry file(2, "dir", 5);
    EXPECT_EQ(file.FolderPath, "dir");
    EXPECT_EQ(file.RecordsetSizeOfLatestImages, 5);

    RegionPredetectionModeEntry hsv(16, 3, 20000, 7, 1);
    EXPECT_EQ(hsv.FindAccurateBoundary, 1);
    // Mode 8 drops the last value, in step with the -1 position that ArgumentPositions expects for
    // it.
    EXPECT_EQ(RegionPredetectionModeEntry(8, 3, 20000, 7, 1).FindAccurateBoundary, 0);
}

TEST(ModeEntries, RangeLists) {
    // An empty list sets no limit. Otherwise one matching range is enough and both ends belong to
    // it, as 20 and 10 show; 15 falls in the gap and is refused.
    EXPECT_TRUE(RangeListHolds({}, -5));
    EXPECT_TRUE(RangeListHolds({{5, 10}, {20, 30}}, 20));
    EXPECT_TRUE(RangeListHolds({{5, 10}}, 10));
    EXPECT_FALSE(RangeListHolds({{5, 10}, {20, 30}}, 15));
}

}  // namespace
