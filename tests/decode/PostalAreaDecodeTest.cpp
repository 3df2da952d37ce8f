// Postal areas through the decode stage: stored bar states go straight to the four-state
// decoder, and a drawn symbol's area reaches the postal module-table entry.
#include <gtest/gtest.h>

#include <fstream>

#include "StageTestSupport.h"
#include "imaging/VLMatrix.h"

using namespace stagetest;

namespace {

// Takes the first line of the table only: three fields ending in tabs, then the states up to the
// line end, one digit per bar. The expected text in the test below belongs to that first line, so
// the order of the lines in the file matters.
std::vector<int> ImbStates() {
    std::ifstream in(std::string(KORVATH_TEST_DATA) + "/postal/states.tsv");
    std::string symbology, input, text, states;
    std::getline(in, symbology, '\t');
    std::getline(in, input, '\t');
    std::getline(in, text, '\t');
    std::getline(in, states);
    std::vector<int> out;
    for (char c : states) out.push_back(c - '0');
    return out;
}

TEST(PostalAreaDecode, StoredFourStatesDecodeWithoutSampling) {
    // The mask sets bits 20 to 24, which include both formats expected in these tests, 0x100000
    // and 0x1000000.
    RegionFixture f(Template(0, 0x1F00000));
    CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
    struct Case {
        int kind;
        bool withStates;
        bool decoded;
    };
    // Both conditions are needed: kind 2 without states gives no result, and neither does kind 3
    // with the very states that decode as kind 2.
    for (const Case& c : {Case{2, true, true}, Case{2, false, false}, Case{3, true, false}}) {
        VLRef<QTX_CodeArea> area = MakeArea(300, 300, 400, 40, 512);
        area->postalKind = c.kind;
        if (c.withStates) area->postalBarStates = ImbStates();
        VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, 0));
        zxing::ResultList results, undecoded;
        d.TryDecodeLocations(results, undecoded, unit, 1, 0, f.region.m_runTimeParameter, nullptr);
        // The failure message joins kind and flag without a space, so "21" means kind 2 with
        // states.
        ASSERT_EQ(c.decoded ? 1u : 0u, results.size()) << c.kind << c.withStates;
        if (!c.decoded) continue;
        EXPECT_EQ("0123456709498765432101234567891", results[0]->GetText());
        EXPECT_EQ(0x100000, results[0]->GetBarcodeFormat2());
        // The result is also left on the unit, not just added to the list.
        EXPECT_TRUE(unit->result);
    }
}

}  // namespace

namespace {

TEST(PostalAreaDecode, DrawnSymbolAreaReachesThePostalEntry) {
    // The upright Royal Mail crop of the postal fixtures pasted into a page.
    int error = 0;
    VLRef<VLMatrix> crop = VLMatrix::LoadFromFile(
        (std::string(KORVATH_TEST_DATA) + "/postal/crop-13-rm4scc-up2.png").c_str(), &error, 0);
    ASSERT_FALSE(crop->IsEmpty());
    RegionFixture f(Template(0, 0x1F00000));
    VLRef<VLMatrix> page = GreyImage(1000, 800);
    crop->Mat().copyTo(page->Mat()(cv::Rect(300, 300, crop->Cols(), crop->Rows())));
    f.SetImage(page);
    // As a reader does at construction.
    velorin::qtx::QTXModuleLoader::GetInstance().BindModuleFunctions();
    CodeAreaDecoder d(&f.region, false, f.params.Get(), "CB", "r");
    // One less than the crop's size each way, so that counting from 300 the far sides fall on its
    // last column and row.
    VLRef<QTX_CodeArea> area = MakeArea(300, 300, crop->Cols() - 1, crop->Rows() - 1, 512);
    // No bar states are stored here, unlike in the test above, so the bars have to be read from
    // the pixels.
    area->postalKind = 3;
    area->moduleSize = 2.0f;
    VLRef<QTXCodeAreaUnit> unit(new QTXCodeAreaUnit(area, 0));
    zxing::ResultList results, undecoded;
    d.TryDecodeLocations(results, undecoded, unit, 1, 0, f.region.m_runTimeParameter, nullptr);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ("SN34RD1A", results[0]->GetText());
    // One digit longer than the 0x100000 of the stored-state test: this is bit 24, that one bit
    // 20.
    EXPECT_EQ(0x1000000, results[0]->GetBarcodeFormat2());
}

}  // namespace
