/*
 * Drives QtxImgROI::ReadBarCodesFromROI over small synthetic grey images and checks which
 * localization modes reach a driver, in what order, and what state the region is left in. A test
 * builds a template, wraps it in a region and reads; the fake driver logs the call and may hand an
 * area to DecodeLocatedAreas, where the fake decoder decides whether a result comes out. Results,
 * run time and the terminate phase then decide whether the loop goes on. The fakes are not passed
 * to the region, so they must be constructed before the read and outlive it, as must the logs
 * their lambdas hold by reference.
 */
#include <gtest/gtest.h>

#include "RegionTestSupport.h"
#include "region/IntermediateResults.h"

using namespace regiontest;
using velorin::qtx::BinarizationModeEntry;
using velorin::qtx::CodeAreaUnitList;
using velorin::qtx::ImagePreprocessingModeEntry;
using velorin::qtx::LocalizationModeEntry;

namespace {

// A grey region image with a dark square on a light ground.
VLRef<velorin::VLMatrix> GreyImage(int size = 64) {
    VLRef<velorin::VLMatrix> m(new velorin::VLMatrix(size, size, CV_8UC1));
    // The strict comparisons leave the border light: at size 64 the dark square covers 17 to 47 in
    // both directions, 31 pixels a side.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            m->Mat().at<uint8_t>(y, x) = (x > size / 4 && x < 3 * size / 4 && y > size / 4 && y < 3 * size / 4) ? 20 : 230;
    return m;
}

// Vertical stripes of the given width: texture for the texture test.
VLRef<velorin::VLMatrix> Stripes(int size, int width) {
    VLRef<velorin::VLMatrix> m(new velorin::VLMatrix(size, size, CV_8UC1));
    // Integer division groups the columns: with width 2, columns 0 and 1 are white, 2 and 3 black,
    // and the pattern repeats after 4.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) m->Mat().at<uint8_t>(y, x) = (x / width) % 2 ? 0 : 255;
    return m;
}

// Accepts all formats and empties the texture detection list, so a test that wants the texture
// step has to set its own entry. Localization entries keep the order of the given modes, which is
// the order the tests expect in their logs.
VLRef<CImageParameters> LoopTemplate(int expected, std::vector<int> localization) {
    VLRef<CImageParameters> p = Template(expected);
    p->SetBarcodeFormatIds(BF_ALL);
    p->SetTextureDetectionModes({});
    std::vector<LocalizationModeEntry> modes;
    for (int mode : localization) modes.emplace_back(mode, 0, 0, 0);
    p->SetLocalizationModes(modes);
    return p;
}

// The default image is built anew on each call, so regions made without an image do not share one.
// Grey and full-resolution image are the same object, which fits the scale of 1. The clock starts
// here, so a test about the time limit overrides m_startTime afterwards.
QtxImgROI LoopRegion(const VLRef<CImageParameters>& params, const VLRef<velorin::VLMatrix>& grey = GreyImage()) {
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_grayImage = grey;
    region.m_fullResolutionImage = grey;
    region.m_scale = 1;
    region.m_startTime = velorin::GetDecodeClockMs();
    return region;
}

// Each driver call hands one new QR-sized area to decoding.
struct DriverLog {
    std::vector<int> modes;
    std::vector<std::pair<int, int>> stages;  // (ipmIndex, bmIndex) of each call
};

// Logs the call before decoding, so the mode is recorded whether or not the area yields a result.
// The log is held by reference and must outlive the driver.
FakeDriver::Run HandOneArea(DriverLog& log) {
    return [&log](QtxImgROI& region, const LocalizationModeEntry& entry) {
        log.modes.push_back(entry.Mode);
        log.stages.emplace_back(region.m_runTimeParameter->ipmIndex, region.m_runTimeParameter->bmIndex);
        // The units already held shift the new area: 0, 1 and 2 units give a first argument of 2,
        // 12 and 22, so successive areas of size 8 do not coincide.
        const int n = static_cast<int>(region.m_codeAreaUnits.size());
        CodeAreaUnitList units = {MakeUnit(MakeArea(2 + 10 * n, 2, 8, 8, 8, 64), region.m_binarizationCount)};
        region.DecodeLocatedAreas(units);
    };
}

// Notes the preprocessing pair of the run record at each driver call.
FakeDriver::Run RecordPreprocessingPairs(std::vector<std::pair<int, int>>& pairs) {
    return [&pairs](QtxImgROI& region, const LocalizationModeEntry&) {
        pairs.emplace_back(region.m_runTimeParameter->imagePreprocessingMode, region.m_runTimeParameter->ipmIndex);
    };
}

// The confidence is captured by value and decides whether a result counts: the tests below expect
// the default of 80 to be counted and 10 not to be.
FakeDecoder::Decide DecodeEverything(int confidence = 80) {
    return [confidence](QTXCodeAreaUnit& unit, zxing::ResultList& results) {
        VLRef<zxing::Result> r = MakeResult(BF_QR_CODE, "found", confidence);
        // The unit and the result list refer to the same object, not to two equal results.
        unit.result = r.Get();
        results.push_back(r);
    };
}

}  // namespace

// With an expected count of 0, the first counted result is enough: mode 2 runs, 8 and 16 do not.
TEST(ModeLoop, OneCountedResultEndsTheSearchByDefault) {
    DriverLog log;
    FakeDriver driver(HandOneArea(log));
    FakeDecoder decoder(DecodeEverything());
    QtxImgROI region = LoopRegion(LoopTemplate(0, {2, 8, 16}));
    region.ReadBarCodesFromROI();
    EXPECT_EQ((std::vector<int>{2}), log.modes);
    ASSERT_EQ(1u, region.m_codeAreaUnits.size());
    EXPECT_EQ("Line", decoder.calls[0].name);
    EXPECT_EQ(1, region.m_runTimeParameter->countedResults);
    EXPECT_TRUE(region.m_runTimeParameter->stopFlag);
    // The count serves as an index that is -1 before the first binarization, so 0 means exactly
    // one was made.
    EXPECT_EQ(0, region.m_binarizationCount);
    zxing::ResultList collected;
    region.CollectResults(collected);
    EXPECT_EQ(1u, collected.size());
}

TEST(ModeLoop, ExpectedCountLetsEveryModeRun) {
    DriverLog log;
    FakeDriver driver(HandOneArea(log));
    FakeDecoder decoder(DecodeEverything());
    VLRef<CImageParameters> params = LoopTemplate(3, {2, 8, 16, 32});
    QtxImgROI region = LoopRegion(params);
    region.ReadBarCodesFromROI();
    // One result comes from each call, so the expected 3 are reached after mode 16 and mode 32 is
    // left out.
    EXPECT_EQ((std::vector<int>{2, 8, 16}), log.modes);
    EXPECT_EQ(3, region.m_runTimeParameter->countedResults);

    // Uncounted (weak) results never stop the search.
    DriverLog weakLog;
    FakeDriver weakDriver(HandOneArea(weakLog));
    FakeDecoder weak(DecodeEverything(10));
    QtxImgROI other = LoopRegion(LoopTemplate(0, {2, 8, 16, 32}));
    other.ReadBarCodesFromROI();
    // Confidence 10 leaves countedResults at 0, so the same kind of driver goes through the whole
    // list.
    EXPECT_EQ((std::vector<int>{2, 8, 16, 32}), weakLog.modes);
    EXPECT_EQ(0, other.m_runTimeParameter->countedResults);
}

TEST(ModeLoop, TimeLimitEndsTheLoop) {
    DriverLog log;
    FakeDriver driver(HandOneArea(log));
    FakeDecoder decoder;
    VLRef<CImageParameters> params = LoopTemplate(0, {2, 8});
    params->SetTimeout(0);
    QtxImgROI region = LoopRegion(params);
    // Moving the start back by 1000 puts the limit in the past before the loop begins, so the
    // outcome does not depend on how quickly the test gets there.
    region.m_startTime = velorin::GetDecodeClockMs() - 1000;
    region.ReadBarCodesFromROI();
    EXPECT_TRUE(log.modes.empty());
    EXPECT_EQ(-10026, region.m_exitErrorCode);
}

TEST(ModeLoop, BinarizationEntriesFollowTheirPreprocessingPosition) {
    DriverLog log;
    FakeDriver driver(HandOneArea(log));
    FakeDecoder decoder;  // nothing decodes: every pair runs
    VLRef<CImageParameters> params = LoopTemplate(0, {2});
    ImagePreprocessingModeEntry general;
    general.Mode = 2;
    params->SetImagePreprocessingModes({general, general});
    BinarizationModeEntry everywhere, onlySecond;
    // Ties the second binarization entry to preprocessing position 1; the first entry keeps its
    // default and is expected at both positions.
    onlySecond.ImagePreprocessingModesIndex = 1;
    params->SetBinarizationModes({everywhere, onlySecond});
    QtxImgROI region = LoopRegion(params);
    region.ReadBarCodesFromROI();
    // Pairs are (preprocessing, binarization): position 0 runs entry 0 alone, position 1 runs
    // entries 0 and 1. Three binarizations starting from -1 leave the count at 2.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}), log.stages);
    EXPECT_EQ(2, region.m_binarizationCount);
}

TEST(ModeLoop, FastScanRunsBeforeAnyBinarization) {
    std::vector<int> binarizationCounts;
    FakeDriver driver([&binarizationCounts](QtxImgROI& region, const LocalizationModeEntry&) {
        binarizationCounts.push_back(region.m_binarizationCount);
    });
    QtxImgROI region = LoopRegion(LoopTemplate(0, {256, 2}));
    region.ReadBarCodesFromROI();
    // Mode 256 sees -1, meaning no binary image has been made yet; mode 2 comes after the first
    // binarization and sees 0.
    EXPECT_EQ((std::vector<int>{-1, 0}), binarizationCounts);
}

TEST(ModeLoop, TerminatePhasesStopBeforeTheDrivers) {
    for (int phase : {TP_IMAGE_PREPROCESSED, TP_IMAGE_BINARIZED}) {
        DriverLog log;
        FakeDriver driver(HandOneArea(log));
        VLRef<CImageParameters> params = LoopTemplate(0, {2});
        params->SetTerminatePhase(phase);
        QtxImgROI region = LoopRegion(params);
        region.ReadBarCodesFromROI();
        EXPECT_TRUE(log.modes.empty()) << phase;
        // Stopping after preprocessing leaves the count at its initial -1, while stopping after
        // binarization has already raised it to 0.
        EXPECT_EQ(phase == TP_IMAGE_BINARIZED ? 0 : -1, region.m_binarizationCount) << phase;
    }
}

TEST(ModeLoop, PluginEntriesSkipTheLowConfidenceRetry) {
    DriverLog log;
    FakeDriver driver(HandOneArea(log));
    FakeDecoder decoder;
    VLRef<CImageParameters> params = LoopTemplate(0, {2});
    // This vector is a separate copy, so the edited entry takes effect only once it is set back on
    // the template.
    std::vector<LocalizationModeEntry> localization = params->GetLocalizationModes();
    localization[0].LibraryFileName = "kv_absent_plugin";
    params->SetLocalizationModes(localization);
    QtxImgROI region = LoopRegion(params);
    region.m_lowConfidenceUnits = {MakeUnit(MakeArea(0, 0, 30, 8, 1, 64))};
    region.ReadBarCodesFromROI();
    EXPECT_TRUE(log.modes.empty());  // a missing library finds nothing, silently
    EXPECT_TRUE(decoder.calls.empty());
    // The seeded unit is still waiting, which shows that the retry did not run; a retry would have
    // emptied the list, as the second half of the test shows.
    EXPECT_EQ(1u, region.m_lowConfidenceUnits.size());
    EXPECT_EQ(0, region.m_exitErrorCode);

    // A built-in driver is followed by the retry.
    QtxImgROI builtIn = LoopRegion(LoopTemplate(0, {2}));
    builtIn.m_lowConfidenceUnits = {MakeUnit(MakeArea(0, 0, 30, 8, 1, 64))};
    builtIn.ReadBarCodesFromROI();
    EXPECT_TRUE(builtIn.m_lowConfidenceUnits.empty());
    // The last call being the retry shows its order: the driver's own area is decoded first.
    EXPECT_EQ("LowConf", decoder.calls.back().name);
}

TEST(ModeLoop, PredetectedThresholdReplacesAnAutomaticOne) {
    VLRef<CImageParameters> params = LoopTemplate(0, {2});
    BinarizationModeEntry threshold;
    threshold.Mode = BM_THRESHOLD;
    // The value -1 asks for an automatic threshold, the case in which the predetected one is
    // expected to step in.
    threshold.BinarizationThreshold = -1;
    params->SetBinarizationModes({threshold});
    int darkPixels = -1;
    FakeDriver driver([&darkPixels](QtxImgROI& region, const LocalizationModeEntry&) {
        // Counting starts from 0 only when the driver is called, so a remaining -1 would mean that
        // it never ran.
        darkPixels = 0;
        const cv::Mat& m = region.m_binaryImage->Mat();
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) darkPixels += m.at<uint8_t>(y, x) == 0;
    });
    // Grey levels 0..255 along x: a threshold of 128 darkens half of every row.
    VLRef<velorin::VLMatrix> ramp(new velorin::VLMatrix(16, 256, CV_8UC1));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x) ramp->Mat().at<uint8_t>(y, x) = static_cast<uint8_t>(x);
    QtxImgROI region = LoopRegion(params, ramp);
    region.m_predetectedThreshold = 128;
    region.ReadBarCodesFromROI();
    // Levels 0 to 127 give 128 dark columns in 16 rows, 2048 pixels. The tolerance of 16 is one
    // column, so level 128 itself may fall on either side.
    EXPECT_NEAR(16 * 128, darkPixels, 16);
}

TEST(ModeLoop, TexturedImagesAreSmoothedAndBinarizedAgain) {
    std::vector<std::pair<int, int>> preprocessingPairs;
    FakeDriver driver(RecordPreprocessingPairs(preprocessingPairs));
    VLRef<CImageParameters> params = LoopTemplate(0, {2});
    params->SetTextureDetectionModes({velorin::qtx::TextureDetectionModeEntry(2, 5)});
    QtxImgROI region = LoopRegion(params, Stripes(400, 2));
    region.ReadBarCodesFromROI();
    EXPECT_TRUE(region.m_textureDetected);
    // A single entry means the driver ran once, with the pair of the smoothing step in place of
    // the template entry's own pair.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{8, 100}}), preprocessingPairs);
    ASSERT_TRUE(region.m_binarizationSource);
    // Compares pointers: the image that was binarized has to be the smoothed one itself, not
    // merely an equal one.
    EXPECT_EQ(region.m_preprocessedImage.Get(), region.m_binarizationSource.Get());
}

TEST(ModeLoop, FailedSmoothingKeepsTheFirstBinarizedImage) {
    // The preprocessed image comes from the caller's records; the preprocessing entry names a
    // library that is not there, so the texture re-smoothing cannot make its image.
    VLRef<velorin::VLMatrix> stripes = Stripes(400, 2);
    tagIntermediateResult* record = velorin::qtx::NewIntermediateResult();
    velorin::qtx::ResetLocationInfo(record);
    velorin::qtx::FillImageIntermediateResult(stripes, record);
    record->resultType = IRT_PREPROCESSED_IMAGE;
    record->imagePreprocessingMode = 2;
    record->ipmIndex = 0;
    tagIntermediateResult* records[1] = {record};
    // The array only points at the record and lives on the stack, so both must stay valid until
    // the read is over; the record is freed after that.
    tagIntermediateResultArray input{1, records};

    std::vector<std::pair<int, int>> preprocessingPairs;
    FakeDriver driver(RecordPreprocessingPairs(preprocessingPairs));
    VLRef<CImageParameters> params = LoopTemplate(0, {2});
    params->SetTextureDetectionModes({velorin::qtx::TextureDetectionModeEntry(2, 5)});
    std::vector<ImagePreprocessingModeEntry> preprocessing = params->GetImagePreprocessingModes();
    preprocessing[0].LibraryFileName = "kv_absent_plugin";
    params->SetImagePreprocessingModes(preprocessing);
    QtxImgROI region = LoopRegion(params, stripes);
    region.m_decodeFromIntermediateResults = true;
    region.m_intermediateResults = &input;
    region.ReadBarCodesFromROI();
    velorin::qtx::FreeIntermediateResult(record);

    EXPECT_TRUE(region.m_textureDetected);
    // The failed smoothing must not leave its own pair behind: the driver sees mode 2 at index 0,
    // as set in the record, and not the 8 and 100 of the test above.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 0}}), preprocessingPairs);
    EXPECT_EQ(stripes.Get(), region.m_binarizationSource.Get());
    EXPECT_TRUE(region.m_binarizedImage);
}

TEST(ModeLoop, TextFilterEntryAndMaxiCodeOnlyTemplates) {
    struct Case {
        std::vector<int> textFilterModes;
        // The first entry of mode 2 wins: in {0, 2, 2} that is index 1, not 2.
        int mode, index;  // the pair written before the lines driver
    } cases[] = {
        {{0, 2, 2}, 2, 1},
        {{0, 4}, 4, 1},  // no entry of mode 2: the last entry's pair
        {{}, 0, -1},     // empty list: the pair is not written
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> pairs;
        FakeDriver driver([&pairs](QtxImgROI& region, const LocalizationModeEntry&) {
            pairs.emplace_back(region.m_runTimeParameter->textFilterMode, region.m_runTimeParameter->tfmIndex);
        });
        // Mode 8 is the lines entry, before which the pair is written; the driver reads it from
        // the run record at that moment.
        VLRef<CImageParameters> params = LoopTemplate(0, {8});
        std::vector<velorin::qtx::TextFilterModeEntry> textFilters;
        for (int m : c.textFilterModes) textFilters.emplace_back(m, 65536, 0);
        params->SetTextFilterModes(textFilters);
        QtxImgROI region = LoopRegion(params);
        region.ReadBarCodesFromROI();
        EXPECT_EQ((std::vector<std::pair<int, int>>{{c.mode, c.index}}), pairs);
    }

    // MaxiCode alone: the statistics and lines entries run no driver, the retry still runs.
    DriverLog log;
    FakeDriver driver(HandOneArea(log));
    FakeDecoder decoder;
    VLRef<CImageParameters> params = LoopTemplate(0, {4, 8});
    params->SetBarcodeFormatIds(BF_MAXICODE);
    QtxImgROI region = LoopRegion(params);
    region.m_lowConfidenceUnits = {MakeUnit(MakeArea(0, 0, 30, 8, 1, 64))};
    region.ReadBarCodesFromROI();
    EXPECT_TRUE(log.modes.empty());
    // The emptied list is the sign that the retry ran although no driver did.
    EXPECT_TRUE(region.m_lowConfidenceUnits.empty());
    // The index is still -1, so skipping the lines entry also skips writing the text filter pair.
    EXPECT_EQ(-1, region.m_runTimeParameter->tfmIndex);
}
