// Symbols made by zint, read into detection results as the symbol driver would and decoded:
// the text zint was given, or nothing when the damage exceeds what the level corrects; never a
// wrong text.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "pdf417/PDF417ResultMetadata.h"
#include "pdf417/PDF417ScanningDecoder.h"
#include "Pdf417GridFixture.h"

using pdf417test::CellReading;
using pdf417test::GridFixture;
using pdf417test::GridSymbol;
using velorin::VLRef;
using zxing::DecoderResult;
using zxing::PDF417DecodeInfo;
using namespace zxing::pdf417;

namespace {

const GridFixture& Fixture(const std::string& name) {
    static const std::vector<GridFixture> all = pdf417test::ReadGridManifest();
    for (const GridFixture& f : all)
        if (f.name == name) return f;
    static const GridFixture none;
    ADD_FAILURE() << "no fixture " << name;
    return none;
}

struct Decoded {
    VLRef<DecoderResult> result;
    CodewordList codewords;
    PDF417DecodeInfo info;
};

Decoded DecodeGrid(const GridSymbol& symbol, const std::vector<CellReading>& readings) {
    Decoded d;
    VLRef<DetectionResult> detection = symbol.Detect(readings);
    EXPECT_TRUE(detection);
    if (!detection) return d;
    EXPECT_EQ(detection->GetBarcodeRowCount(), symbol.rows);
    EXPECT_EQ(detection->GetBarcodeColumnCount(), symbol.columns);
    d.result = PDF417ScanningDecoder::DecodeSymbol(symbol.image, symbol.Corners(), *detection, d.codewords, d.info,
                                                   nullptr, nullptr, nullptr);
    return d;
}

// n distinct data cells spread over the symbol, the symbol-length cell left alone; with
// nonZero only cells whose value is above 0.
std::vector<std::pair<int, int>> SpreadCells(const GridSymbol& symbol, int n, bool nonZero = false) {
    const int cells = symbol.rows * symbol.columns;
    int stride = 7;
    while (std::gcd(stride, cells) != 1) stride += 2;
    std::vector<std::pair<int, int>> chosen;
    for (int i = 1; static_cast<int>(chosen.size()) < n && i < cells; ++i) {
        const int at = i * stride % cells;  // never 0, the symbol-length cell
        const std::pair<int, int> cell{at / symbol.columns, at % symbol.columns + 1};
        if (nonZero && symbol.values[static_cast<size_t>(cell.first)][static_cast<size_t>(cell.second)] == 0) continue;
        chosen.push_back(cell);
    }
    EXPECT_EQ(static_cast<int>(chosen.size()), n);
    return chosen;
}

}  // namespace

// Every symbol read cleanly: zint's text, the codeword list of the grid and a high confidence.
TEST(PDF417GridDecode, CleanSymbols) {
    for (const GridFixture& f : pdf417test::ReadGridManifest()) {
        SCOPED_TRACE(f.name);
        const GridSymbol symbol(f);
        const Decoded d = DecodeGrid(symbol, {});
        ASSERT_TRUE(d.result);
        EXPECT_EQ(d.result->GetText(), f.text);
        EXPECT_EQ(d.result->GetErrorsCorrected(), 0);
        EXPECT_EQ(d.result->GetErasures(), 0);
        // Level 0 has no budget to spare: its confidence is always lowered.
        EXPECT_GE(d.result->pdf417Confidence, f.ecLevel == 0 ? 50.0f : 90.0f);
        EXPECT_EQ(d.result->pdf417SecondConfidence, d.result->pdf417Confidence);
        ASSERT_EQ(d.codewords.size(), static_cast<size_t>(symbol.rows * symbol.columns));
        for (int i = 0; i < symbol.rows * symbol.columns; ++i)
            ASSERT_EQ(d.codewords[static_cast<size_t>(i)].value,
                      symbol.values[static_cast<size_t>(i / symbol.columns)][static_cast<size_t>(i % symbol.columns + 1)])
                << i;
        const auto metadata = d.result->GetPDF417Metadata();
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->GetSegmentIndex(), f.segmentIndex);
        EXPECT_EQ(metadata->GetFileId(), f.fileId);
        EXPECT_EQ(d.info.rowCount, -1);  // the driver's fields stay the driver's
        ASSERT_TRUE(d.info.candidateTable);
        EXPECT_EQ(d.info.candidateTable->Length(), symbol.rows * (symbol.columns + 2));
    }
}

// Wrong and unread cells within the level's budget (erasures + 2 x errors up to the check
// codewords, erasures up to 2^(E+1) - 2 and numEC / 2 + 3) decode; beyond it nothing comes back.
TEST(PDF417GridDecode, DamagedSymbols) {
    struct Case {
        const char* fixture;
        int wrong, unread;
        bool decoded;
    } cases[] = {
        {"mixed-c4-e2", 4, 0, true},    {"mixed-c4-e2", 5, 0, false},   {"mixed-c4-e2", 0, 6, true},
        {"mixed-c4-e2", 0, 7, false},   {"mixed-c4-e2", 2, 4, true},    {"mixed-c4-e2", 3, 3, false},
        {"digits-c3-e3", 8, 0, true},   {"digits-c3-e3", 9, 0, false},  {"digits-c3-e3", 0, 11, true},
        {"digits-c3-e3", 0, 12, false}, {"long-c8-e6", 60, 0, true},    {"long-c8-e6", 40, 40, true},
        {"binary-c5-e4", 3, 19, true},  {"binary-c5-e4", 0, 20, false}, {"binary-c5-e4", 12, 10, false},
        {"structapp-c4-e2", 1, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + std::to_string(c.wrong) + " wrong, " + std::to_string(c.unread) +
                     " unread");
        const GridFixture& f = Fixture(c.fixture);
        const GridSymbol symbol(f);
        std::vector<CellReading> readings;
        const auto cells = SpreadCells(symbol, c.wrong + c.unread);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int value = symbol.values[static_cast<size_t>(cells[i].first)][static_cast<size_t>(cells[i].second)];
            if (static_cast<int>(i) < c.wrong)
                readings.push_back({CellReading::kWrong, cells[i].first, cells[i].second, (value + 1 + static_cast<int>(i)) % 929});
            else
                readings.push_back({CellReading::kUnread, cells[i].first, cells[i].second, 0});
        }
        const Decoded d = DecodeGrid(symbol, readings);
        ASSERT_EQ(static_cast<bool>(d.result), c.decoded);
        if (!d.result) continue;
        EXPECT_EQ(d.result->GetText(), f.text);
        EXPECT_EQ(d.result->GetErasures(), c.unread);
        EXPECT_EQ(d.result->GetErrorsCorrected(), c.wrong + c.unread);
        EXPECT_GE(d.result->pdf417Confidence, 10.0f);
        EXPECT_LE(d.result->pdf417Confidence, 100.0f);
    }
}

// Cells read two ways, the wrong value first: beyond the level's budget only the search over
// the runner-up candidates finds the text.
TEST(PDF417GridDecode, AmbiguousCells) {
    struct Case {
        const char* fixture;
        int twoWays;
    } cases[] = {{"text-c2-e1", 3}, {"mixed-c4-e2", 6}, {"eci-c3-e2", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const GridFixture& f = Fixture(c.fixture);
        const GridSymbol symbol(f);
        std::vector<CellReading> readings;
        for (const auto& cell : SpreadCells(symbol, c.twoWays, true)) {
            const int value = symbol.values[static_cast<size_t>(cell.first)][static_cast<size_t>(cell.second)];
            readings.push_back({CellReading::kTwoWays, cell.first, cell.second, value - 1});  // ties rank the smaller first
        }
        const Decoded d = DecodeGrid(symbol, readings);
        ASSERT_TRUE(d.result);
        EXPECT_EQ(d.result->GetText(), f.text);
        int ambiguous = 0;
        for (int r = 0; r < symbol.rows; ++r)
            for (int k = 1; k <= symbol.columns; ++k)
                if ((*d.info.candidateRows)[static_cast<size_t>(r)][k].size() == 2) ++ambiguous;
        EXPECT_EQ(ambiguous, c.twoWays);
    }
}

// The cancel record stops the decode only together with a context; the region stops it by its
// frame-queue signal or its outside time value.
TEST(PDF417GridDecode, CancelAndRegionStop) {
    const GridSymbol symbol(Fixture("mixed-c4-e2"));
    const int context = 0;
    struct Case {
        const char* name;
        bool cancel, withContext, regionSignal, regionTime;
        bool decoded;
    } cases[] = {
        {"nothing asks to stop", false, true, false, false, true},
        {"cancel with a context", true, true, false, false, false},
        {"cancel without a context", true, false, false, false, true},
        {"region signal over its threshold", false, false, true, false, false},
        {"region time value over its time-out", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDF417CancelRecord cancel;
        cancel.bDone = c.cancel ? 1 : 0;
        VLRef<velorin::VLContourImgBase> region(new velorin::VLContourImgBase());
        if (c.regionSignal) {
            region->SetTerminateThreshold(1);
            region->SetTerminateSignal(5);
            region->m_terminateSignalSet = true;
        }
        if (c.regionTime) {
            region->m_timeOutVal = 100;
            region->SetExternalTimeValue(200);
        }
        VLRef<DetectionResult> detection = symbol.Detect();
        ASSERT_TRUE(detection);
        CodewordList codewords;
        PDF417DecodeInfo info;
        const VLRef<DecoderResult> result =
            PDF417ScanningDecoder::DecodeSymbol(symbol.image, symbol.Corners(), *detection, codewords, info,
                                                c.withContext ? &context : nullptr, &cancel, region.Get());
        EXPECT_EQ(static_cast<bool>(result), c.decoded);
    }
}
