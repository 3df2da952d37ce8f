// The module splitter's own steps on small made-up grids: the whole split of a clean code, the
// edge measurement and completion rules, and the module cells.
#include <gtest/gtest.h>

#include <random>

#include "DeformTestSupport.h"
#include "deform/ModuleSplitter.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// A splitter over a known grid: module (u, v) at (ox + u m, oy + v m), binarized at 128.
struct GridSplitter : ModuleSplitter {
    GridSplitter(const VLRef<VLMatrix>& image, const QTX_CodeArea& area, float m, int cols, int rowCount,
                 VLPoint_<float> origin)
        : ModuleSplitter(image, area, nullptr, nullptr, m, nullptr), cols(cols), rowCount(rowCount), origin(origin) {}

    void Initialize() override {
        ModuleSplitter::Initialize();
        if (cols <= 0) return;
        columns = cols;
        rows = rowCount;
        cv::threshold(image->Mat(), binaryImage->Mat(), 128, 255, cv::THRESH_BINARY);
        gridTransform = VLRef<VLMatrix>(new VLMatrix());
        gridTransform->Mat() = (cv::Mat_<double>(3, 3) << moduleSize, 0, origin.x, 0, moduleSize, origin.y, 0, 0, 1);
    }
    bool TryDirectSample(int) override {
        if (!direct) return false;
        for (int i = 0; i < 4; ++i) resultCorners[i] = VLPoint_<int>(i, 2 * i);
        return true;
    }
    bool SampleModules(VLMatrix&, ModuleCentres&) override {
        ++sampled;
        return false;
    }
    void AdjustGridAlongAxis(bool) override {}

    // A bare splitter for single steps: counts and edge lists set by the test.
    static VLRef<GridSplitter> Bare(int width, int height, float m, int cols, int rowCount) {
        VLRef<GridSplitter> s(
            new GridSplitter(deformtest::Grey(width, height, 230), QTX_CodeArea(width, height), m, cols, rowCount, {0, 0}));
        s->Initialize();
        s->rowEdges.assign(static_cast<size_t>(rowCount), ModuleEdgeList());
        s->columnEdges.assign(static_cast<size_t>(cols), ModuleEdgeList());
        return s;
    }

    int cols, rowCount;
    VLPoint_<float> origin;
    bool direct = false;
    int sampled = 0;
};

ModuleEdgeList Edges(std::initializer_list<int> positions, int origin = 0) {
    ModuleEdgeList list;
    for (int p : positions) list.push_back({p, 50.0f, 0, 1.0f, origin, -1});
    return list;
}

std::vector<int> Positions(const ModuleEdgeList& list) {
    std::vector<int> out;
    for (const ModuleEdge& e : list) out.push_back(e.position);
    return out;
}

// A 10 x 10 module code at 9 px with a two-module quiet zone; dark modules from a fixed seed,
// the outer ring dark so that every border is an edge.
struct CleanCode {
    static const int kModules = 10, kModule = 9, kQuiet = 18;
    bool dark[kModules][kModules];
    VLRef<VLMatrix> image;
    CleanCode() {
        std::mt19937 random(5);
        const int side = kModules * kModule + 2 * kQuiet;
        image = deformtest::Grey(side, side, 230);
        for (int r = 0; r < kModules; ++r)
            for (int c = 0; c < kModules; ++c) {
                dark[r][c] = r == 0 || c == 0 || r == kModules - 1 || c == kModules - 1 || random() % 2 == 0;
                if (dark[r][c])
                    image->Mat()(cv::Rect(kQuiet + c * kModule, kQuiet + r * kModule, kModule, kModule)).setTo(30);
            }
    }
    QTX_CodeArea Area() const {
        const int a = kQuiet, b = kQuiet + kModules * kModule;
        const VLPoint_<int> c[4] = {{a, a}, {b, a}, {b, b}, {a, b}};
        return deformtest::Area(c, 4);
    }
};

}  // namespace

TEST(ModuleSplit, CleanCodeIsRedrawnAtWholePixelsPerModule) {
    CleanCode code;
    QTX_CodeArea area = code.Area();
    area.moduleSize = 9;
    area.angle = 30;
    GridSplitter splitter(code.image, area, 9, 10, 10, {18, 18});
    VLRef<VLMatrix> out;
    ASSERT_TRUE(splitter.Split(area, out, 2));
    // 9 / 2 = 4.5 px rounds to 5; a module of margin on every side.
    EXPECT_EQ(splitter.pixelsPerModule, 5);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Cols(), 60);
    EXPECT_EQ(out->Rows(), 60);
    const VLPoint_<int> expected[4] = {{5, 5}, {55, 5}, {55, 55}, {5, 55}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(area.corners[i], expected[i]) << i;
    EXPECT_EQ(area.moduleSize, 5.0f);
    EXPECT_EQ(area.angle, 0);
    EXPECT_EQ(splitter.sampled, 1);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
            SCOPED_TRACE(::testing::Message() << "module " << c << "," << r);
            for (const ModuleEdgeList& line : splitter.rowEdges) EXPECT_EQ(line.size(), 11u);
            EXPECT_EQ(splitter.moduleBits->Get(c, r), code.dark[r][c]);
            EXPECT_EQ(splitter.moduleVotes->Mat().at<uint8_t>(r, c), code.dark[r][c] ? 0 : 255);
            // Module (c, r) fills the square from ((c + 1) 5, (r + 1) 5).
            const cv::Mat square = out->Mat()(cv::Rect((c + 1) * 5, (r + 1) * 5, 5, 5));
            double lo, hi;
            cv::minMaxLoc(square, &lo, &hi);
            EXPECT_EQ(lo, code.dark[r][c] ? 30 : 230);
            EXPECT_EQ(hi, code.dark[r][c] ? 30 : 230);
        }
}

TEST(ModuleSplit, NoGridOrDirectDecodeDrawsNothing) {
    CleanCode code;
    const QTX_CodeArea original = code.Area();
    {
        QTX_CodeArea area = original;
        GridSplitter splitter(code.image, area, 9, 0, 0, {18, 18});
        VLRef<VLMatrix> out;
        EXPECT_FALSE(splitter.Split(area, out, 1));
        EXPECT_FALSE(out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(area.corners[i], original.corners[i]);
    }
    {
        QTX_CodeArea area = original;
        area.moduleSize = 9;
        area.angle = 30;
        GridSplitter splitter(code.image, area, 9, 10, 10, {18, 18});
        splitter.direct = true;
        VLRef<VLMatrix> out;
        EXPECT_TRUE(splitter.Split(area, out, 1));
        EXPECT_FALSE(out);
        EXPECT_EQ(splitter.sampled, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(area.corners[i], VLPoint_<int>(i, 2 * i));
        EXPECT_EQ(area.moduleSize, 9.0f);
        EXPECT_EQ(area.angle, 30);
    }
}

TEST(ModuleEdgeMeasurement, TracedLineAlternatesAndEndsOnWhite) {
    VLRef<VLMatrix> bin = deformtest::Grey(40, 5, 255);
    bin->Mat()(cv::Rect(0, 0, 4, 5)).setTo(0);   // the line starts in black
    bin->Mat()(cv::Rect(10, 0, 5, 5)).setTo(0);
    bin->Mat()(cv::Rect(20, 0, 5, 5)).setTo(0);
    bin->Mat()(cv::Rect(35, 0, 5, 5)).setTo(0);  // and ends in black
    const std::vector<VLPoint_<float>> t = ModuleSplitter::TraceLineTransitions(*bin, {0, 2}, {39, 2});
    std::vector<float> xs;
    for (const VLPoint_<float>& p : t) xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<float>{10, 15, 20, 25}));
    EXPECT_TRUE(ModuleSplitter::TraceLineTransitions(*bin, {7, 2}, {7, 2}).empty());
}

TEST(ModuleEdgeMeasurement, WindowNeedsFourFifthsOfItsRows) {
    // 11 scanned rows (k = 10): 8 rows showing the edge are enough, 7 are not.
    for (int showing : {8, 7}) {
        VLRef<GridSplitter> s = GridSplitter::Bare(30, 20, 9, 3, 3);
        VLRef<VLMatrix> bin = deformtest::Grey(30, 20, 255);
        bin->Mat()(cv::Rect(10, 0, 20, showing)).setTo(0);
        const EdgeWindow w = {5, 0, 15, 0, 15, 10, 5, 10};
        int edge = -1;
        EXPECT_EQ(s->FindEdgeInWindowHorizontal(*bin, w, edge), showing == 8) << showing;
        if (showing == 8) {
            EXPECT_EQ(edge, 10);
        }
        cv::transpose(bin->Mat(), bin->Mat());
        const EdgeWindow v = {0, 5, 10, 5, 10, 15, 0, 15};
        edge = -1;
        EXPECT_EQ(s->FindEdgeInWindowVertical(*bin, v, edge), showing == 8) << showing;
        if (showing == 8) {
            EXPECT_EQ(edge, 10);
        }
    }
}

TEST(ModuleEdgeMeasurement, TrimmingRounds) {
    struct Case {
        std::vector<int> values;
        double mean;
    } cases[] = {
        // Nine values: one round, though the rest still scatters.
        {{0, 0, 0, 0, 10, 10, 10, 10, 10}, 50.0 / 8},
        // Twenty values: four rounds, each dropping a 0.
        {{0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 120.0 / 16},
        // Tight values are left alone; the spread rule of the column finder still trims.
        {{4, 4, 5, 5, 5, 5, 7}, 35.0 / 7},
    };
    for (Case& c : cases) {
        std::vector<int> v = c.values;
        EXPECT_DOUBLE_EQ(ModuleSplitter::TrimmedOffsetMean(v, 5.0f, false), c.mean);
    }
    std::vector<int> v = cases[2].values;
    EXPECT_DOUBLE_EQ(ModuleSplitter::TrimmedOffsetMean(v, 5.0f, true), 28.0 / 6);
}

TEST(ModuleEdgeMeasurement, FlanksMustBeOppositeAndEdgesMustAdvance) {
    // Row line at y = 10 of a code whose modules are 9 px: black 20..29, white 29..38, black 38..
    VLRef<GridSplitter> s = GridSplitter::Bare(80, 21, 9, 5, 1);
    s->binaryImage->Mat().setTo(255);
    s->binaryImage->Mat()(cv::Rect(20, 0, 9, 21)).setTo(0);
    s->binaryImage->Mat()(cv::Rect(38, 0, 9, 21)).setTo(0);
    s->binaryImage->Mat()(cv::Rect(60, 0, 2, 21)).setTo(0);  // a thin line: grey flanks
    s->CollectLineEdges({{20, 10}, {29, 10}, {30, 10}, {38, 10}, {60, 10}}, 0, true);
    // 30 repeats 29; the thin line has no clear flanks.
    EXPECT_EQ(Positions(s->rowEdges[0]), (std::vector<int>{20, 29, 38}));
    EXPECT_FLOAT_EQ(s->rowEdges[0][0].contrast, 1.0f);
}

TEST(EdgeListCompletion, RegularisationByModuleCount) {
    struct Case {
        bool rowLine;
        int distance;  // at m = 20
        std::vector<int> positions;
        bool gap;
    } cases[] = {
        {true, 57, {100, 119, 138, 157}, false},  // 2.85 modules: 3, two edges inserted
        {true, 55, {100, 155}, true},             // 2.75: 0.25 off, an open gap
        {true, 25, {100, 125}, false},            // 1.25 on a row line: one module
        {false, 25, {100, 125}, true},            // on a column line the tolerance is 0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance << (c.rowLine ? " row" : " column"));
        VLRef<GridSplitter> s = GridSplitter::Bare(400, 400, 20, 1, 1);
        std::vector<ModuleEdgeList>& lines = c.rowLine ? s->rowEdges : s->columnEdges;
        lines[0] = Edges({100, 100 + c.distance});
        std::vector<SplitLineWork> work(1);
        ASSERT_TRUE(s->RegularizeEdges(c.rowLine, work));
        EXPECT_EQ(Positions(lines[0]), c.positions);
        EXPECT_EQ(work[0].gaps.count(100), c.gap ? 1u : 0u);
        if (lines[0].size() == 4) {
            EXPECT_EQ(lines[0][1].origin, kEdgeRegularized);
        }
    }
}

TEST(EdgeListCompletion, SecondFillingStartsWithoutTheFirstOnesTentativeEdges) {
    // Rows 0 and 2 show every boundary; row 1 only three, in a blank image where no proposal can
    // be confirmed, so the first filling leaves tentative edges in its two gaps.
    VLRef<GridSplitter> s = GridSplitter::Bare(100, 100, 10, 9, 3);
    s->rowEdges[0] = s->rowEdges[2] = Edges({10, 20, 30, 40, 50, 60, 70, 80, 90});
    s->rowEdges[1] = Edges({10, 50, 90});
    std::vector<SplitLineWork> work(3);
    ASSERT_TRUE(s->FillGaps(true, work));
    ASSERT_TRUE(s->RegularizeEdges(true, work));
    ASSERT_EQ(Positions(s->rowEdges[1]), std::vector<int>({10, 20, 30, 40, 50, 60, 70, 80, 90}));
    s->DropTentativeEdges(true, work);
    EXPECT_EQ(Positions(s->rowEdges[1]), std::vector<int>({10, 50, 90}));
    // The second filling proposes them afresh in its own first pass.
    ASSERT_TRUE(s->FillGaps(true, work));
    EXPECT_EQ(work[1].gapFill[0], std::vector<int>({20, 30, 40, 60, 70, 80}));
    for (const ModuleEdge& e : s->rowEdges[1]) EXPECT_EQ(e.origin, e.position % 40 == 10 ? 0 : 1) << e.position;
}

TEST(EdgeListCompletion, LineOfOneEdgeDoesNotGetItTwice) {
    // A solid run from x = 20 to 80 across three row lines at y = 5, 15, 25: the outer lines show
    // every boundary, the middle one only the run's start. Filled as one gap around that start,
    // the middle line finds it again and must keep it once; the run's end is confirmed.
    VLRef<GridSplitter> s = GridSplitter::Bare(100, 30, 10, 8, 3);
    s->image->Mat()(cv::Rect(20, 0, 60, 30)).setTo(30);
    cv::threshold(s->image->Mat(), s->binaryImage->Mat(), 128, 255, cv::THRESH_BINARY);
    auto line = [](std::initializer_list<int> positions, float y) {
        ModuleEdgeList list = Edges(positions);
        for (ModuleEdge& e : list) e.crossPosition = y;
        return list;
    };
    s->rowEdges[0] = line({20, 30, 40, 50, 60, 70, 80}, 5);
    s->rowEdges[1] = line({20}, 15);
    s->rowEdges[2] = line({20, 30, 40, 50, 60, 70, 80}, 25);
    std::vector<SplitLineWork> work(3);
    ASSERT_TRUE(s->FillGaps(true, work));
    EXPECT_EQ(Positions(s->rowEdges[1]), std::vector<int>({20, 30, 40, 50, 60, 70, 80}));
    std::vector<int> origins;
    for (const ModuleEdge& e : s->rowEdges[1]) origins.push_back(e.origin);
    EXPECT_EQ(origins, std::vector<int>({0, 1, 1, 1, 1, 1, 0}));
}

TEST(EdgeListCompletion, RepairTakesTheNeighboursModuleCount) {
    // A 2.6-module gap between rows that both show three modules there.
    VLRef<GridSplitter> s = GridSplitter::Bare(400, 400, 10, 10, 3);
    s->rowEdges[0] = Edges({100, 109, 118, 127, 140});
    s->rowEdges[1] = Edges({100, 126, 140});
    s->rowEdges[2] = Edges({100, 109, 118, 127, 140});
    std::vector<SplitLineWork> work(3);
    work[1].gaps[100] = 126;
    ASSERT_TRUE(s->RepairGaps(true, work));
    EXPECT_EQ(Positions(s->rowEdges[1]), (std::vector<int>{100, 109, 117, 126, 140}));
    EXPECT_EQ(s->rowEdges[1][1].origin, kEdgeRepaired);
    ASSERT_EQ(work[1].repairs.size(), 1u);
    EXPECT_EQ(work[1].repairs[0].moduleCount, 3);
    EXPECT_NEAR(work[1].repairs[0].deviation, 0.4f, 1e-5);
    EXPECT_EQ(work[1].gaps[100], -126);
    EXPECT_EQ(work[1].repairPass[100], 1);
}

TEST(EdgeListCompletion, CountCorrectionStopsAtThreeHundredRecords) {
    // 400 modules wanted; the neighbours contradict the repair, so the line grows by one edge
    // per correction until it passes the limit.
    VLRef<GridSplitter> s = GridSplitter::Bare(1000, 100, 10, 400, 3);
    s->rowEdges[0] = Edges({0, 5, 10, 15, 20});
    s->rowEdges[1] = Edges({0, 10, 20});
    s->rowEdges[2] = Edges({0, 5, 10, 15, 20});
    std::vector<SplitLineWork> work(3);
    work[1].gaps[0] = -20;
    work[1].repairs.push_back({0, 2, 0.1f});
    EXPECT_FALSE(s->FixEdgeCounts(true, work));
    EXPECT_GT(s->rowEdges[1].size(), 300u);
}

TEST(EdgeListCompletion, CountCorrectionTakesAnEmptyNeighbourAsContradiction) {
    // Three modules wanted; a gap repaired as two modules. The row above agrees with two; the
    // row below either agrees too or shows nothing, which contradicts the repair: the gap is
    // then cut into three, at truncated thirds.
    struct Case {
        ModuleEdgeList below;
        std::vector<int> corrected;
    } cases[] = {
        {Edges({0, 10, 20}), {0, 10, 20}},
        {ModuleEdgeList(), {0, 6, 13, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below.size());
        VLRef<GridSplitter> s = GridSplitter::Bare(100, 100, 10, 3, 3);
        s->rowEdges[0] = Edges({0, 10, 20});
        s->rowEdges[1] = Edges({0, 10, 20});
        s->rowEdges[2] = c.below;
        std::vector<SplitLineWork> work(3);
        work[1].gaps[0] = -20;
        work[1].repairs.push_back({0, 2, 0.0f});
        ASSERT_TRUE(s->FixEdgeCounts(true, work));
        EXPECT_EQ(Positions(s->rowEdges[1]), c.corrected);
    }
}

TEST(EdgeListCompletion, NearestEdgeIndex) {
    const ModuleEdgeList list = Edges({10, 20, 30});
    struct Case {
        int v;
        bool before;
        int index;
    } cases[] = {{5, false, 0}, {14, false, 0}, {15, false, 1}, {16, false, 1}, {25, true, 1},
                 {30, true, 1}, {99, false, 2}, {99, true, 2}};
    for (const Case& c : cases) EXPECT_EQ(ModuleSplitter::NearestEdgeIndex(list, c.v, c.before), c.index) << c.v;
    EXPECT_EQ(ModuleSplitter::NearestEdgeIndex(ModuleEdgeList(), 5, false), -1);
}

TEST(ModuleCells, CentresNeedACompleteColumn) {
    VLRef<GridSplitter> s = GridSplitter::Bare(40, 40, 10, 2, 2);
    s->rowEdges[0] = Edges({0, 10, 20});
    s->rowEdges[1] = Edges({0, 10, 20});
    s->columnEdges[0] = Edges({0, 10});
    s->columnEdges[1] = Edges({0, 10});
    ModuleCentres centres;
    EXPECT_FALSE(s->BuildModuleCentres(centres));
    // With column 0 complete, column 1 takes its y from it and its x from the row lists.
    s->columnEdges[0] = Edges({0, 10, 20});
    ASSERT_TRUE(s->BuildModuleCentres(centres));
    EXPECT_EQ(centres.Centre(0, 0), VLPoint_<float>(5, 5));
    EXPECT_EQ(centres.Cell(0, 0), VLPoint_<int>(0, 0));
    EXPECT_EQ(centres.Centre(1, 1), VLPoint_<float>(15, 15));
    EXPECT_EQ(centres.Cell(1, 1), VLPoint_<int>(-1, -1));
    // Column 1 lacks its last edge, which the centres put after its last record.
    EXPECT_EQ(Positions(s->columnEdges[1]), (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(s->columnEdges[1][2].origin, kEdgeRepaired);
}

TEST(ModuleCells, ZeroAreaCellIsWhite) {
    VLRef<GridSplitter> s = GridSplitter::Bare(20, 20, 10, 2, 1);
    s->binaryImage->Mat().setTo(0);
    s->rowEdges[0] = Edges({5, 5, 15});
    s->columnEdges[0] = Edges({5, 15});
    s->columnEdges[1] = Edges({5, 15});
    s->pixelsPerModule = 4;
    ModuleCentres centres;
    centres.Reset(1, 2);
    centres.Cell(0, 0) = {0, 0};
    centres.Cell(0, 1) = {1, 0};
    VLMatrix out(12, 16, CV_8UC1);
    ASSERT_TRUE(s->ResampleModules(out, centres));
    EXPECT_FALSE(s->moduleBits->Get(0, 0));
    EXPECT_EQ(s->moduleVotes->Mat().at<uint8_t>(0, 0), 255);
    EXPECT_TRUE(s->moduleBits->Get(1, 0));
    EXPECT_EQ(s->moduleVotes->Mat().at<uint8_t>(0, 1), 0);
    EXPECT_EQ(s->resultCorners[2], VLPoint_<int>(12, 8));
}
