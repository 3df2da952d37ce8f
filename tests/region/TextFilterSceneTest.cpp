// The text filter over document pages of bold label text around a Code 128 and a QR code:
// the text is blanked (the region turned first when the text is slanted), the codes stay, and
// fewer areas reach the decoders than with the filter off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Korvath.h"
#include "region/IntermediateResults.h"
#include "region/TextFilter.h"
#include "tests/region/RegionTestSupport.h"

using namespace velorin;
using namespace velorin::qtx;
using namespace regiontest;

namespace {

VLRef<VLMatrix> LoadPage(const char* name) {
    int error = 0;
    VLRef<VLMatrix> grey =
        VLMatrix::LoadFromFile((std::string(KORVATH_TEST_DATA "/text/") + name).c_str(), &error, 0);
    EXPECT_TRUE(grey && !grey->IsEmpty()) << name;
    return grey;
}

int DarkPixels(const VLMatrix& m) { return m.Rows() * m.Cols() - cv::countNonZero(m.Mat()); }

// Dark pixels of the text above the codes (the top 400 rows of a page).
int TextInk(const VLMatrix& m) {
    const cv::Mat top = m.Mat().rowRange(0, std::min(400, m.Rows()));
    return top.rows * top.cols - cv::countNonZero(top);
}

struct PageRun {
    int decodeCalls = 0;
    int darkPixels = 0;
    int rotation = 0;
    bool filtered = false;
    int textDirection = 0;  // as estimated last, after any turn
    int textAngle = 0;
    std::vector<int> decodedGroups;  // group of each area handed to the decoders
    bool areasInsidePage = true;     // every such area lies within the source page
};

// The lines, connected-blocks and direct-scan modes over the page; the decoder only counts
// the areas it is handed.
PageRun RunPage(const char* name, bool filter) {
    CBarcodeReader reader;  // binds the engine's module table
    PageRun run;
    VLRef<VLMatrix> grey = LoadPage(name);
    if (!grey || grey->IsEmpty()) return run;
    VLRef<CImageParameters> params = Template(0);
    params->SetBarcodeFormatIds(BF_CODE_128 | BF_QR_CODE);
    params->SetTextureDetectionModes({});
    params->SetLocalizationModes({LocalizationModeEntry(LM_LINES, 0, 0, 0),
                                  LocalizationModeEntry(LM_CONNECTED_BLOCKS, 0, 0, 0),
                                  LocalizationModeEntry(LM_SCAN_DIRECTLY, 0, 0, 0)});
    params->SetTextFilterModes({TextFilterModeEntry(filter ? TFM_GENERAL_CONTOUR : TFM_SKIP, 65536, 0)});
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_grayImage = grey;
    region.m_fullResolutionImage = grey;
    region.m_scale = 1;
    region.m_startTime = GetDecodeClockMs();
    const int pageWidth = grey->Cols(), pageHeight = grey->Rows();
    FakeDecoder decoder([&](QTXCodeAreaUnit& unit, zxing::ResultList&) {
        ++run.decodeCalls;
        run.decodedGroups.push_back(unit.area->formatContainer.locatedFormatGroup);
        for (const VLPoint_<int>& c : unit.area->corners)
            if (c.x < -2 || c.y < -2 || c.x > pageWidth + 1 || c.y > pageHeight + 1) run.areasInsidePage = false;
    });
    region.ReadBarCodesFromROI();
    if (region.m_binaryImage) run.darkPixels = TextInk(*region.m_binaryImage);
    run.rotation = region.m_rotationAngle;
    if (QTXTextFilter* f = dynamic_cast<QTXTextFilter*>(region.m_textFilter.Get())) {
        run.filtered = f->m_filtered != 0;
        VLTextDetectionModuleLoader& loader = VLTextDetectionModuleLoader::GetInstance();
        run.textDirection = loader.GetTextDirection(f->GetTextDetection());
        run.textAngle = loader.GetTextAngle(f->GetTextDetection());
    }
    return run;
}

void ExpectFewerAreasWithTheFilter(const char* page, int rotation) {
    const PageRun on = RunPage(page, true), off = RunPage(page, false);
    EXPECT_TRUE(on.filtered) << page;
    EXPECT_FALSE(off.filtered) << page;
    EXPECT_EQ(rotation, on.rotation) << page;
    EXPECT_LT(on.decodeCalls, off.decodeCalls) << page;
    EXPECT_GE(on.decodeCalls, 2) << page;  // the two codes still reach the decoders
    // Most of the text's ink is gone (bar-like digit runs are protected at sensitivity 1).
    EXPECT_LT(on.darkPixels * 2, off.darkPixels) << page << " " << on.darkPixels << " of " << off.darkPixels;
}

// A region over the page binarized at 128, as the mode loop leaves it for its drivers.
void InstallBinarized(QtxImgROI& region, const char* page) {
    VLRef<VLMatrix> grey = LoadPage(page);
    ASSERT_TRUE(grey && !grey->IsEmpty());
    VLRef<VLMatrix> binary = VLMatrix::Clone(*grey);
    cv::threshold(binary->Mat(), binary->Mat(), 128, 255, cv::THRESH_BINARY);
    binary->SetBinary(true);
    region.m_binaryImage = binary;
    region.m_width = binary->Cols();
    region.m_height = binary->Rows();
    region.m_colourModeMask = 1;
    region.m_formatIds = BF_CODE_128 | BF_QR_CODE;
    region.m_scale = 1;
}

}  // namespace

TEST(TextFilter, LevellingRotation) {
    // direction class, clockwise text angle, near horizontal, counter-clockwise turn
    const int cases[][4] = {{2, 30, 1, 30},  {2, 45, 1, 45},   {2, 90, 1, 90},   {4, 91, 1, -89}, {4, 152, 1, -28},
                            {4, 135, 1, -45}, {2, 60, 0, 60},  {4, 120, 0, 120}, {1, 10, 1, 0},   {3, 90, 0, 0}};
    for (const auto& c : cases) {
        const int turn = TextLevellingRotation(c[0], c[1], c[2]);
        EXPECT_EQ(c[3], turn) << c[0] << " " << c[1];
        // A turn by t leaves slanted text at a - t: level.
        if (c[0] == 2 || c[0] == 4) {
            EXPECT_EQ(0, ((c[1] - turn) % 180 + 180) % 180) << c[1];
        }
    }
}

TEST(TextFilter, SparseRegionIsNeverFiltered) {
    // 255 character-sized squares: one block short of the 256 the filter needs.
    double white = 255;
    VLRef<VLMatrix> binary(new VLMatrix(400, 640, CV_8UC1, &white, true));
    for (int k = 0; k < 255; ++k)
        cv::rectangle(binary->Mat(), cv::Rect(10 + (k % 30) * 20, 10 + (k / 30) * 40, 10, 14), cv::Scalar(0),
                      cv::FILLED);
    binary->SetBinary(true);
    const int dark = DarkPixels(*binary);
    QtxImgROI region = MakeRegion(Template(0), 640, 400);
    region.m_binaryImage = binary;
    region.m_colourModeMask = 1;
    region.m_formatIds = BF_CODE_128;
    region.FilterTextAreas(1);
    QTXTextFilter* filter = dynamic_cast<QTXTextFilter*>(region.m_textFilter.Get());
    ASSERT_TRUE(filter);
    EXPECT_EQ(255u, region.m_blockIndices.size());
    EXPECT_EQ(0, filter->m_filtered);
    EXPECT_TRUE(region.m_textAreas.empty());
    EXPECT_EQ(dark, DarkPixels(*region.m_binaryImage));
}

TEST(TextFilter, LevelPageIsBlankedAndTextZonesMarkedOnce) {
    CBarcodeReader reader;  // binds the engine's module table
    QtxImgROI region = MakeRegion(Template(0), 700, 760);
    InstallBinarized(region, "level.png");
    const int dark = DarkPixels(*region.m_binaryImage), text = TextInk(*region.m_binaryImage);
    region.FilterTextAreas(5);
    QTXTextFilter* filter = dynamic_cast<QTXTextFilter*>(region.m_textFilter.Get());
    ASSERT_TRUE(filter);
    EXPECT_EQ(1, filter->m_filtered);
    EXPECT_EQ(0, region.m_rotationAngle);
    EXPECT_GT(region.m_textAreas.size(), 400u);
    EXPECT_LT(TextInk(*region.m_binaryImage) * 3, text) << TextInk(*region.m_binaryImage) << " of " << text;
    // The copy kept before blanking holds the whole page.
    ASSERT_TRUE(region.m_binaryImageCopy);
    EXPECT_EQ(dark, DarkPixels(*region.m_binaryImageCopy));

    filter->MarkTextZones();
    ASSERT_TRUE(region.m_lineIndex);
    const VLSpatialIndexOfLines& index = *region.m_lineIndex;
    std::vector<int32_t> counters;
    int finderCells = 0, textCells = 0;
    for (int r = 0; r < index.GetLevelRows(0); ++r)
        for (int c = 0; c < index.GetLevelCols(0); ++c) {
            counters.push_back(index.Cell(0, r, c).counter);
            finderCells += counters.back() == kQRFinderTextCounter;
            textCells += counters.back() > 0;
        }
    EXPECT_GT(finderCells, 0);  // the three finder patterns of the QR code
    EXPECT_GT(textCells, 0);
    filter->MarkTextZones();
    size_t k = 0;
    for (int r = 0; r < index.GetLevelRows(0); ++r)
        for (int c = 0; c < index.GetLevelCols(0); ++c) EXPECT_EQ(counters[k++], index.Cell(0, r, c).counter);
}

TEST(TextFilter, TextZoneRecord) {
    const std::vector<std::array<VLPoint_<int>, 4>> zones = {{{{1, 2}, {3, 2}, {3, 4}, {1, 4}}}};
    VLRef<CRunTimeParameter> run(new CRunTimeParameter());
    run->textFilterMode = 2;
    run->tfmIndex = 0;
    VLMatrix rotation(2, 3, CV_64F);
    const double m[6] = {0.5, -0.5, 3, 0.5, 0.5, -2};
    std::memcpy(rotation.Data(), m, sizeof(m));
    tagIntermediateResult* record = BuildTextZoneIntermediateResult(zones, 2, VLRect{10, 20, 100, 100}, &rotation,
                                                                    run.Get(), 7);
    ASSERT_TRUE(record);
    EXPECT_EQ(IMRDT_CONTOUR, record->dataType);
    EXPECT_EQ(IRT_TEXT_ZONE, record->resultType);
    ASSERT_EQ(1, record->resultsCount);
    const tagContour* contour = static_cast<const tagContour*>(record->results[0]);
    ASSERT_EQ(4, contour->pointsCount);
    const int expected[4][2] = {{12, 24}, {16, 24}, {16, 28}, {12, 28}};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(expected[p][0], contour->points[p].x);
        EXPECT_EQ(expected[p][1], contour->points[p].y);
    }
    double matrix[9];
    std::memcpy(matrix, record->rotationMatrix, sizeof(matrix));
    const double rows[9] = {0.5, -0.5, 3, 0.5, 0.5, -2, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[i], matrix[i]) << i;
    EXPECT_EQ(2, record->textFilterMode);
    EXPECT_EQ(7, record->roiId);
    FreeIntermediateResult(record);

    record = BuildTextZoneIntermediateResult({}, 1, VLRect{0, 0, 1, 1}, nullptr, nullptr, 0);
    EXPECT_EQ(0, record->resultsCount);
    std::memcpy(matrix, record->rotationMatrix, sizeof(matrix));
    EXPECT_EQ(1.0, matrix[0]);
    EXPECT_EQ(1.0, matrix[8]);
    FreeIntermediateResult(record);
}

// Measured through the mode loop: the areas handed to the decode stage with the filter on and
// off (the lines mode runs after the filter; connected blocks and direct scan on what it left).
TEST(TextFilterScene, LevelPage) { ExpectFewerAreasWithTheFilter("level.png", 0); }
TEST(TextFilterScene, PageTurnedBy90) { ExpectFewerAreasWithTheFilter("turned90.png", 0); }

TEST(TextFilterScene, SlantedTextTurnsTheRegion) {
    // Text rising by 30 degrees votes a clockwise angle of 152: near horizontal, class 4, so the
    // region is turned clockwise by 28 degrees and the estimate made again finds level text.
    const PageRun on = RunPage("slant30.png", true);
    EXPECT_TRUE(on.filtered);
    EXPECT_EQ(-28, on.rotation);
    EXPECT_EQ(1, on.textDirection) << on.textAngle;
    // The QR code located in the turned image reaches the decoders where it lies on the page.
    EXPECT_GE(std::count(on.decodedGroups.begin(), on.decodedGroups.end(), 8), 1);
    EXPECT_TRUE(on.areasInsidePage);
}

// Every driver that locates in the region the filter turned hands its areas to the decoders
// where they lie on the page: some area of each lies on a code there, corner by corner.
TEST(TextFilterScene, EveryDriverMapsItsAreasBackToThePage) {
    // Where the codes lie on the page: the reader's own results with the filter off.
    std::vector<velorin::VL_Quad> codes;
    {
        CBarcodeReader reader;
        char error[256] = "";
        ASSERT_EQ(0, reader.InitRuntimeSettingsWithString(
                         "{\"Version\": \"3.0\", \"ImageParameter\": {\"Name\": \"p\", \"BarcodeFormatIds\": "
                         "[\"BF_CODE_128\", \"BF_QR_CODE\"], \"ExpectedBarcodesCount\": 2}}",
                         CM_REPLACE_EXISTING, error, sizeof(error)))
            << error;
        ASSERT_EQ(0, reader.DecodeFile(KORVATH_TEST_DATA "/text/slant30.png", ""));
        TextResultArray* results = nullptr;
        ASSERT_EQ(0, reader.GetAllTextResults(&results));
        for (int i = 0; i < results->resultsCount; ++i) {
            const tagLocalizationResult* l = results->results[i]->localizationResult;
            const VLPoint_<int> c[4] = {{l->x1, l->y1}, {l->x2, l->y2}, {l->x3, l->y3}, {l->x4, l->y4}};
            codes.emplace_back(c);
        }
        CBarcodeReader::FreeTextResults(&results);
    }
    ASSERT_EQ(2u, codes.size());

    CBarcodeReader reader;  // binds the engine's module table
    VLRef<VLMatrix> grey = LoadPage("slant30.png");
    ASSERT_TRUE(grey && !grey->IsEmpty());
    VLRef<CImageParameters> params = Template(0);
    params->SetBarcodeFormatIds(BF_CODE_128 | BF_QR_CODE);
    params->SetTextureDetectionModes({});
    params->SetLocalizationModes({LocalizationModeEntry(LM_STATISTICS, 0, 0, 0), LocalizationModeEntry(LM_LINES, 0, 0, 0),
                                  LocalizationModeEntry(LM_SCAN_DIRECTLY, 0, 0, 0),
                                  LocalizationModeEntry(LM_CONNECTED_BLOCKS, 0, 0, 0)});
    params->SetTextFilterModes({TextFilterModeEntry(TFM_GENERAL_CONTOUR, 65536, 0)});
    QtxImgROI region = MakeRegion(params, grey->Cols(), grey->Rows());
    region.m_grayImage = grey;
    region.m_fullResolutionImage = grey;
    region.m_scale = 1;
    region.m_startTime = GetDecodeClockMs();
    std::map<std::string, int> covering, handed;
    FakeDecoder* self = nullptr;
    FakeDecoder decoder([&](QTXCodeAreaUnit& unit, zxing::ResultList&) {
        const std::string name = self->calls.back().name;
        ++handed[name];
        // Each corner of the area within 10 px of one of the code's.
        for (const velorin::VL_Quad& code : codes) {
            int near = 0;
            for (const VLPoint_<int>& a : unit.area->corners)
                for (const VLPoint_<int>& c : code.corners)
                    if (std::hypot(a.x - c.x, a.y - c.y) <= 10.0) {
                        ++near;
                        break;
                    }
            if (near == 4) ++covering[name];
        }
    });
    self = &decoder;
    region.ReadBarCodesFromROI();
    ASSERT_EQ(-28, region.m_rotationAngle);
    for (const char* name : {"Statistic", "Line", "DirectScan", "ConnBox"})
        EXPECT_GE(covering[name], 1) << name << ": " << handed[name] << " areas";
}
