// Candidate tasks of a unit, their ordering and batches, the confidence bookkeeping of a batch
// and the choice of an area's result.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "StageTestSupport.h"

using namespace stagetest;

namespace {

// A decoder with a unit on a 1D area whose 1D format records are given.
struct UnitFixture {
    explicit UnitFixture(uint32_t formats, int group = 1)
        : params(Template(formats)), f(params), decoder(&f.region, false, params.Get(), "CB", "r") {
        area = MakeArea(100, 100, 400, 100, group);
        decoder.pUnit = VLRef<CodeAreaDecodeUnit>(new CodeAreaDecodeUnit(&f.region, params.Get(), area, 1));
        decoder.areaFormatMasks[0] = static_cast<int32_t>(0xFFFFFFFF);
        decoder.areaFormatMasks[1] = static_cast<int32_t>(0xFFFFFFFF);
        unit().blockSizeExps = {3};
    }
    CodeAreaDecodeUnit& unit() { return *decoder.pUnit; }
    BinCandidateTaskList Tasks(int mode = 1) {
        BinCandidateTaskList list;
        decoder.AppendCandidateTasks(list, mode, 0);
        return list;
    }
    VLRef<CImageParameters> params;
    RegionFixture f;
    CodeAreaDecoder decoder;
    VLRef<QTX_CodeArea> area;
};

BinCandidateTask Decoded(const VLRef<zxing::Result>& r, int32_t word0, QTX_CodeArea* area) {
    BinCandidateTask t;
    t.result = r;
    t.bDecoded = true;  // the router leaves an already decoded task as it is
    t.pArea = area;
    t.taskFormatMasks.taskFormatMasks[0] = word0;
    return t;
}

BinCandidateTask Pending(int32_t word0, QTX_CodeArea* area) {
    BinCandidateTask t;
    t.pArea = area;
    t.taskFormatMasks.taskFormatMasks[0] = word0;
    return t;
}

}  // namespace

TEST(CandidateTasks, OneTaskPerRequestedFormatChannel) {
    {
        // Code 39 with its extended form: one task, asked to read both.
        UnitFixture u(0x1 | 0x400);
        u.unit().codeArea.onedFormatRecords = {OnedRecord(0x1, 50, 20)};
        const BinCandidateTaskList tasks = u.Tasks();
        ASSERT_EQ(1u, tasks.size());
        EXPECT_EQ(0x400, tasks[0].formatMask);
        EXPECT_EQ(0x401, tasks[0].taskFormatMasks.taskFormatMasks[0]);
        EXPECT_EQ(50, tasks[0].priority);
        EXPECT_EQ(3, tasks[0].binValue);
    }
    {
        // EAN-13 covers UPC-A: no UPC-A task.
        UnitFixture u(0x20 | 0x80);
        u.unit().codeArea.onedFormatRecords = {OnedRecord(0x20, 60, 60), OnedRecord(0x80, 60, 60)};
        const BinCandidateTaskList tasks = u.Tasks();
        ASSERT_EQ(1u, tasks.size());
        EXPECT_EQ(0x20, tasks[0].formatMask);
    }
    for (int code128Score : {26, 27}) {
        // Best record 90: a format needs at least trunc(0.3 x 90) = 27.
        UnitFixture u(0x1 | 0x2);
        u.unit().codeArea.onedFormatRecords = {OnedRecord(0x1, 90, 10), OnedRecord(0x2, code128Score, 5)};
        const BinCandidateTaskList tasks = u.Tasks();
        const bool hasCode128 = std::any_of(tasks.begin(), tasks.end(),
                                            [](const BinCandidateTask& t) { return t.formatMask == 0x2; });
        EXPECT_EQ(code128Score >= 27, hasCode128) << code128Score;
    }
    {
        // Directions: forward first unless the backward score is higher; a weak direction is off.
        UnitFixture u(0x2);
        u.unit().codeArea.onedFormatRecords = {OnedRecord(0x2, 20, 80)};
        const BinCandidateTaskList tasks = u.Tasks();
        ASSERT_EQ(1u, tasks.size());
        EXPECT_EQ(1, tasks[0].directions[0]);
        EXPECT_EQ(2, tasks[0].directions[1]);
    }
    {
        // A postal area gets one task carrying every requested postal bit.
        UnitFixture u(0, 512);
        u.params->SetBarcodeFormatIds_2(0x100000 | 0x400000 | 0x1000000);
        const BinCandidateTaskList tasks = u.Tasks();
        ASSERT_EQ(1u, tasks.size());
        EXPECT_EQ(0x100000 | 0x400000 | 0x1000000, tasks[0].taskFormatMasks.taskFormatMasks[1]);
    }
}

// An area that may be 1D or DataBar: its 1D records never score a stacked DataBar format. Once
// stacked rows were seen, Stacked Omnidirectional is tried unless the Omnidirectional record
// passes, and Expanded Stacked over at least three finder rows; both last, in both directions.
TEST(CandidateTasks, StackedDataBarWithoutRecord) {
    struct Case {
        bool stackedFound;
        int rowCount;
        int omniScore;
        std::vector<int32_t> stackedTasks;
    };
    const Case cases[] = {
        {true, 0, 0, {0x4000}},
        {true, 3, 0, {0x4000, 0x10000}},
        {true, 3, 12, {0x10000}},  // trunc(0.3 x 40) = 12: the Omnidirectional record passes
        {true, 2, 11, {0x4000}},
        {false, 3, 0, {}},
    };
    for (const Case& c : cases) {
        UnitFixture u(0x1 | 0x2 | 0x800 | 0x4000 | 0x8000 | 0x10000, 33);
        u.unit().codeArea.onedInfo.stackedFound = c.stackedFound;
        u.unit().codeArea.onedInfo.rowCount = static_cast<uint8_t>(c.rowCount);
        u.unit().codeArea.onedFormatRecords = {OnedRecord(0x2, 40, -1), OnedRecord(0x800, c.omniScore, -1)};
        const BinCandidateTaskList tasks = u.Tasks();
        std::vector<int32_t> stacked;
        for (const BinCandidateTask& t : tasks)
            if (t.formatMask == 0x4000 || t.formatMask == 0x10000) {
                stacked.push_back(t.formatMask);
                EXPECT_EQ(0, t.priority);
                EXPECT_EQ(0, t.directions[0]);
                EXPECT_EQ(1, t.directions[1]);
            }
        EXPECT_EQ(c.stackedTasks, stacked) << c.stackedFound << " " << c.rowCount << " " << c.omniScore;
        ASSERT_FALSE(tasks.empty());
        EXPECT_EQ(0x2, tasks.front().formatMask);
    }
}

TEST(CandidateTasks, OrderingAndEanUpcInterleave) {
    auto task = [](int32_t fmt, int priority, int32_t fmt2 = 0) {
        BinCandidateTask t;
        t.formatMask = fmt;
        t.formatMask2 = fmt2;
        t.priority = priority;
        return t;
    };
    BinCandidateTaskList list = {task(0x2, 10), task(0x1, 10), task(0x20, 50), task(0x8, 90)};
    std::sort(list.begin(), list.end(), &CodeAreaDecoder::CompareBinCandidates);
    EXPECT_EQ(0x8, list[0].formatMask);
    EXPECT_EQ(0x20, list[1].formatMask);
    EXPECT_EQ(0x1, list[2].formatMask);  // equal priority: format rank
    EXPECT_EQ(0x2, list[3].formatMask);

    // EAN/UPC runs alternate with the tasks behind them; Pharmacode tasks go last.
    auto order = [](const BinCandidateTaskList& l) {
        std::vector<int32_t> o;
        for (const BinCandidateTask& t : l) o.push_back(t.formatMask);
        return o;
    };
    list = {task(0x20, 0), task(0x40, 0), task(0x80, 0), task(0x2, 0, 4), task(0x1, 0)};
    CodeAreaDecoder::InterleaveEanUpcRuns(list);
    EXPECT_EQ((std::vector<int32_t>{0x20, 0x40, 0x1, 0x80, 0x2}), order(list));
    EXPECT_EQ(4, list.back().formatMask2);
    // A run of three with a single follower: the interleave stops when no task is left to move.
    list = {task(0x20, 0), task(0x40, 0), task(0x80, 0), task(0x1, 0)};
    CodeAreaDecoder::InterleaveEanUpcRuns(list);
    EXPECT_EQ((std::vector<int32_t>{0x20, 0x1, 0x40, 0x80}), order(list));
}

TEST(CandidateTasks, DeepAnalysisTaskOfAMatrixAreaFollowsTheImageSize) {
    // The deep-analysis image of a QR area may be left unmade when nothing reads it: its size
    // alone decides whether the task is listed.
    for (int side : {0, 5000, 5001}) {
        UnitFixture u(0x4000000, 8);
        u.unit().iDeepAnalysisLongSide = side;
        const BinCandidateTaskList tasks = u.Tasks(32);
        ASSERT_EQ(side <= 5000 ? 1u : 0u, tasks.size()) << side;
        if (!tasks.empty()) {
            EXPECT_EQ(32, tasks[0].deblurMode);
            EXPECT_TRUE(tasks[0].tryDeblurDecode);
            EXPECT_EQ(0x4000000, tasks[0].taskFormatMasks.taskFormatMasks[0]);
        }
    }
}

TEST(CandidateBatches, SizeAndTaskNumbers) {
    EXPECT_EQ(1u, velorin::qtx::CandidateBatchSize(1));
    EXPECT_EQ(8u, velorin::qtx::CandidateBatchSize(4));
    UnitFixture u(0x2);
    BinCandidateTaskList candidates(20), batch;
    const velorin::qtx::ScaleUpModeEntry entry;
    size_t P = u.decoder.FormCandidateBatch(candidates, 0, 8, 3, 1, entry, batch);
    ASSERT_EQ(8u, batch.size());
    EXPECT_EQ(8u, P);
    P = u.decoder.FormCandidateBatch(candidates, P, 8, 3, 1, entry, batch);
    EXPECT_EQ(3 * 256 + 8, batch.front().taskId);
    EXPECT_EQ(8, batch.front().queueId);
    P = u.decoder.FormCandidateBatch(candidates, P, 8, 3, 1, entry, batch);
    EXPECT_EQ(4u, batch.size());
    EXPECT_EQ(3 * 256 + 19, batch.back().taskId);
}

TEST(CandidateBatches, ConfidenceBookkeeping) {
    const std::vector<VLPoint_<float>> full = {{100, 150}, {500, 150}};
    const std::vector<VLPoint_<float>> half = {{100, 150}, {300, 150}};
    {
        // A 1D result spanning half of edge 0 scores 10: no lock, no stop.
        UnitFixture u(0x2);
        BinCandidateTaskList batch = {Decoded(MakeResult(0x2, "ABCDEF", 90, half), 0x2, u.area.Get())}, all;
        bool stop = false;
        u.decoder.DecodeCandidateBatch(batch, stop, 1, 0, all);
        EXPECT_EQ(10, u.unit().iBestConfidence);
        EXPECT_EQ(0, u.unit().iConfidentFormat);
        EXPECT_FALSE(stop);
    }
    {
        // 20 locks the format; a later task of another format is skipped.
        UnitFixture u(0x3);
        BinCandidateTaskList batch = {Decoded(MakeResult(0x2, "ABCDEF", 20, full), 0x2, u.area.Get()),
                                      Decoded(MakeResult(0x1, "XYZ", 25, full), 0x1, u.area.Get())},
                             all;
        bool stop = false;
        u.decoder.DecodeCandidateBatch(batch, stop, 1, 0, all);
        EXPECT_EQ(20, u.unit().iBestConfidence);
        EXPECT_EQ(0x2, u.unit().iConfidentFormat);
        EXPECT_FALSE(stop);
    }
    {
        // 35 stops every loop (expected 1) and forces the next Code 128 task, here one not batched yet.
        UnitFixture u(0x3);
        BinCandidateTaskList batch = {Decoded(MakeResult(0x2, "ABCDEF", 35, full), 0x2, u.area.Get()),
                                      Pending(0x1, u.area.Get())};
        BinCandidateTaskList all = {Pending(0x2, u.area.Get()), Pending(0x1, u.area.Get()), Pending(0x2, u.area.Get())};
        bool stop = false;
        u.decoder.DecodeCandidateBatch(batch, stop, 1, 1, all);
        EXPECT_TRUE(stop);
        EXPECT_EQ(35, u.unit().iBestConfidence);
        EXPECT_FALSE(all[0].bForceTry);  // before the next unlisted candidate
        EXPECT_TRUE(all[2].bForceTry);
        // 50 is above the retry ceiling: nothing forced.
        UnitFixture v(0x3);
        batch = {Decoded(MakeResult(0x2, "ABCDEF", 50, full), 0x2, v.area.Get()), Pending(0x2, v.area.Get())};
        v.decoder.DecodeCandidateBatch(batch, stop = false, 1, 0, all = {});
        EXPECT_FALSE(batch[1].bForceTry);
    }
}

TEST(CandidateBatches, ResultDecodedAtTheTimeLimitIsBooked) {
    // The router's decode runs out the clock: its result is still examined and collected, and
    // the rest of the batch is marked done and skipped.
    ModuleTableScope scope;
    static QtxImgROI* region;
    UnitFixture u(0x2);
    region = &u.f.region;
    u.unit().codeArea.onedFormatRecords = {OnedRecord(0x2, 50, 50)};
    ModuleTableScope::Table().decodeDataBar = [](velorin::qtx::ResultRef* out, QtxImgROI*, CImageParameters*,
                                                 QTX_CodeArea*, VLMatrix*, bool, void*, int, int, int, int,
                                                 unsigned int*, const int32_t*) {
        *out = MakeResult(0x2, "ABCDEF", 80, {{100, 150}, {500, 150}});
        region->m_timeOutVal = 0;
        region->SetExternalTimeValue(1);
    };
    BinCandidateTaskList batch = {Pending(0x2, u.area.Get()), Pending(0x2, u.area.Get())}, all;
    bool stop = false;
    u.decoder.DecodeCandidateBatch(batch, stop, 5, 0, all);
    EXPECT_TRUE(batch[0].bDecoded);
    EXPECT_EQ(80, u.unit().iBestConfidence);
    EXPECT_TRUE(batch[1].taskFormatMasks.bDone);
    EXPECT_FALSE(batch[1].result);
    u.decoder.CollectBatchResults(1, batch, VLRef<QTXCodeAreaUnit>(new QTXCodeAreaUnit(u.area, 0)));
    ASSERT_EQ(1u, u.unit().results.size());
    EXPECT_EQ("ABCDEF", u.unit().results[0]->GetText());
}

TEST(CandidateBatches, CandidateFailuresStayWithTheCandidate) {
    // A path that throws, and one that yields nothing, leave their task undecoded; the next
    // candidate still decodes.
    ModuleTableScope scope;
    static int calls;
    calls = 0;
    UnitFixture u(0x2);
    ModuleTableScope::Table().decodeDataBar = [](velorin::qtx::ResultRef* out, QtxImgROI*, CImageParameters*,
                                                 QTX_CodeArea*, VLMatrix*, bool, void*, int, int, int, int,
                                                 unsigned int*, const int32_t*) {
        ++calls;
        if (calls == 1) throw std::runtime_error("broken candidate");
        if (calls == 3) *out = MakeResult(0x2, "ABCDEF", 80, {{100, 150}, {500, 150}});
    };
    BinCandidateTaskList batch = {Pending(0x2, u.area.Get()), Pending(0x2, u.area.Get()), Pending(0x2, u.area.Get())},
                         all;
    bool stop = false;
    u.decoder.DecodeCandidateBatch(batch, stop, 1, 0, all);
    EXPECT_EQ(3, calls);
    EXPECT_FALSE(batch[0].bDecoded);
    EXPECT_FALSE(batch[1].bDecoded);
    EXPECT_FALSE(batch[1].result);
    EXPECT_TRUE(batch[2].bDecoded);
    EXPECT_EQ(80, u.unit().iBestConfidence);
}

TEST(ResultSelection, CollectionAndChoice) {
    {
        // EAN-13 "0..." becomes UPC-A only when UPC-A is requested.
        for (uint32_t formats : {0x20u | 0x80u, 0x20u}) {
            UnitFixture u(formats);
            BinCandidateTaskList batch = {Decoded(MakeResult(0x20, "0012345678905", 90), 0x20, u.area.Get())};
            u.decoder.CollectBatchResults(1, batch, VLRef<QTXCodeAreaUnit>(new QTXCodeAreaUnit(u.area, 0)));
            const zxing::Result& r = *u.unit().results.at(0);
            EXPECT_EQ(formats & 0x80 ? 0x80 : 0x20, r.GetBarcodeFormat());
            EXPECT_EQ(formats & 0x80 ? "012345678905" : "0012345678905", r.GetText());
            EXPECT_EQ(r.GetText().size(), static_cast<size_t>(r.GetRawBytes()->Length()));
            EXPECT_EQ(1u, u.unit().onedResultRecords.size());
        }
    }
    {
        // Industrial 2 of 5 is halved beside Code 39, and a two-character one is dropped.
        UnitFixture u(0x201);
        u.unit().iBestConfidence = 80;
        u.unit().results = {MakeResult(0x200, "12", 80), MakeResult(0x1, "CODE39", 60)};
        zxing::ResultList out;
        u.decoder.SelectAreaResult(out);
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ("CODE39", out[0]->GetText());
        EXPECT_EQ("r", out[0]->regionName);
        u.unit().results = {MakeResult(0x200, "123456", 80), MakeResult(0x1, "CODE39", 60)};
        out.clear();
        u.decoder.SelectAreaResult(out);
        EXPECT_EQ(40, u.unit().results.size() == 2 ? std::min(u.unit().results[0]->GetConfidence(),
                                                               u.unit().results[1]->GetConfidence())
                                                    : -1);
        EXPECT_EQ("CODE39", out.at(0)->GetText());
    }
    {
        // Agreement: each of two equal texts gains a vote on its bonus (1 at start), 60 + 2 beats 60 + 1.
        UnitFixture u(0x2);
        u.unit().iBestConfidence = 70;
        u.unit().results = {MakeResult(0x2, "AAA", 60), MakeResult(0x2, "BBB", 60), MakeResult(0x2, "BBB", 60)};
        zxing::ResultList out;
        u.decoder.SelectAreaResult(out);
        EXPECT_EQ("BBB", out.at(0)->GetText());
    }
    {
        // A 1D text read by one binarization alone, with another text of the same format within 15
        // of it (weak ones too), leaves the area empty; a shared text or another format does not.
        struct Case {
            const char* what;
            std::vector<std::pair<int32_t, int>> formatAndConfidence;  // texts "T0", "T1", ...
            const char* expected;  // nullptr: nothing
        } cases[] = {
            {"weaker read under the minimum", {{0x1, 30}, {0x1, 29}}, nullptr},
            {"15 apart", {{0x1, 60}, {0x1, 45}}, nullptr},
            {"16 apart", {{0x1, 60}, {0x1, 44}}, "T0"},
            {"other format", {{0x1, 30}, {0x2, 29}}, "T0"},
        };
        for (const Case& c : cases) {
            UnitFixture u(0x3);
            u.unit().iBestConfidence = 60;
            for (size_t i = 0; i < c.formatAndConfidence.size(); ++i)
                u.unit().results.push_back(MakeResult(c.formatAndConfidence[i].first, "T" + std::to_string(i),
                                                      c.formatAndConfidence[i].second));
            zxing::ResultList out;
            u.decoder.SelectAreaResult(out);
            if (!c.expected) {
                EXPECT_TRUE(out.empty()) << c.what;
                EXPECT_TRUE(u.unit().results.empty()) << c.what;
            } else {
                EXPECT_EQ(c.expected, out.at(0)->GetText()) << c.what;
            }
        }
    }
    {
        // The DataMatrix symbol size seen most often is handed to the deblur.
        int size[2];
        velorin::qtx::VoteDataMatrixSymbolSize({{16, 16}, {18, 18}, {16, 16}, {16, 16}}, size);
        EXPECT_EQ(16, size[0]);
        EXPECT_EQ(16, size[1]);
        velorin::qtx::VoteDataMatrixSymbolSize({{16, 16}, {18, 18}}, size);
        EXPECT_EQ(18, size[0]);
        velorin::qtx::VoteDataMatrixSymbolSize({}, size);
        EXPECT_EQ(-1, size[0]);
        EXPECT_EQ(-1, size[1]);
    }
}

TEST(ResultSelection, AreaOutcome) {
    // Without a result the area leaves a localised-only result at its located corners; with one
    // the best goes into the area's slot, capped at 100.
    UnitFixture u(0x2);
    u.area->formatContainer.formatConfidence[0] = 66;
    VLRef<QTXCodeAreaUnit> slot(new QTXCodeAreaUnit(u.area, 0));
    zxing::ResultList undecoded;
    u.decoder.RecordAreaOutcome(slot, undecoded);
    ASSERT_EQ(1u, undecoded.size());
    EXPECT_TRUE(undecoded[0]->IsLocalizedOnly());
    EXPECT_EQ(0x3007FF, undecoded[0]->GetBarcodeFormat());
    EXPECT_EQ(66, undecoded[0]->GetConfidence());
    EXPECT_EQ(500.0f, undecoded[0]->GetResultPoints().at(2)->GetX());

    u.unit().iBestConfidence = 120;
    u.unit().results = {MakeResult(0x2, "A", 50), MakeResult(0x2, "B", 120)};
    undecoded.clear();
    u.decoder.RecordAreaOutcome(slot, undecoded);
    EXPECT_TRUE(undecoded.empty());
    ASSERT_TRUE(slot->result);
    EXPECT_EQ(100, static_cast<zxing::Result*>(slot->result.Get())->GetConfidence());
}
