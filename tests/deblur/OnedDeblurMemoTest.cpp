#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BarStrips.h"
#include "contour/QuadWarp.h"
#include "deblur/OnedDeblurMemo.h"
#include "geometry/CodeArea.h"

using namespace velorin;
using namespace velorin::qtx;

namespace {

// Code 128 start B, "A", stop; the same modules with two neighbours swapped (same length); the
// code followed by an 8-module gap and two bars, a gap that ends a code outside a DataBar area.
const std::vector<int> kCode = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2};
const std::vector<int> kSwapped = {2, 1, 1, 2, 1, 4, 1, 1, 3, 1, 2, 2, 2, 3, 3, 1, 1, 1, 2};
const std::vector<int> kGapped = {2, 1, 1, 2, 1, 4, 1, 1, 1, 3, 2, 2, 2, 3, 3, 1, 1, 1, 2, 8, 1, 1, 1};

struct Inputs {
    std::vector<int> modules = kCode;
    float minModule = 4.0f;  // the 1.5 px modules are rescaled below this
    int code93Votes = 21;    // above 20 the Code 93 fit takes the forward direction
    int format = 4;
    int group = LFG_GS1_DATABAR;
};

Inputs With(std::vector<int> modules, float minModule, int votes, int format, int group) {
    Inputs i;
    i.modules = std::move(modules);
    i.minModule = minModule;
    i.code93Votes = votes;
    i.format = format;
    i.group = group;
    return i;
}

struct Outcome {
    int built = 0, rc = 0, direction = 0, cols = 0, twoWidth = -1, moduleSize = -1;
    float scale = 0;
    std::vector<int> counts;
    bool operator==(const Outcome& o) const {
        return built == o.built && rc == o.rc && direction == o.direction && cols == o.cols &&
               twoWidth == o.twoWidth && moduleSize == o.moduleSize && scale == o.scale && counts == o.counts;
    }
};

std::string Show(const Outcome& o) {
    std::string s = "rc " + std::to_string(o.rc) + " two " + std::to_string(o.twoWidth) + " dir " + std::to_string(o.direction) + " cols " +
                    std::to_string(o.cols) + " scale " + std::to_string(o.scale) + " counts";
    for (int c : o.counts) s += " " + std::to_string(c);
    return s;
}

// The steps of one plan entry of the decode: the elements built, reset, then a fit under
// DataBar masks.
Outcome RunSteps(const Inputs& s, OnedDeblurMemo* memo) {
    OneD_Debluring d(nullptr, nullptr, StripOf(s.modules, 1.5, 1.0));
    d.memo = memo;
    d.minModuleWidth = s.minModule;
    std::vector<DirectionVote> votes(2);
    votes[0].format = 2;
    votes[1].format = 4;
    votes[1].forwardVotes = s.code93Votes;
    d.directionVotes = &votes;
    QTX_CodeArea area(100, 100);
    area.formatContainer.locatedFormatGroup = s.group;
    const uint32_t masks[2] = {0x3F800u, 0};
    Outcome o;
    o.built = d.PrepareElements(false);
    d.PrepareElements(true);
    d.mode = 1;
    d.format = s.format;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> out;
    o.rc = d.Deblur(&area, &o.twoWidth, sequence, groups, out, &o.moduleSize, masks, 0);
    o.direction = d.direction;
    o.cols = d.greyStrip ? d.greyStrip->Cols() : 0;
    o.scale = d.stripScale;
    for (const DeblurElementOutput& e : out) o.counts.push_back(e.count);
    return o;
}

}  // namespace

// A step is replayed only from the very state it was first run from: a strip, a field, the
// votes or the area's group that differ give the outcome of a fresh run, which here differs
// from the one kept; the kept state itself is replayed, the rescaled strip with it.
TEST(OnedDeblurMemo, ReplaysOnlyFromTheSameState) {
    const int G = LFG_GS1_DATABAR;
    struct Case {
        const char* name;
        Inputs kept, probe;
        int replays;  // steps of the probe taken from the memo
    };
    const Case cases[] = {
        {"another strip of the same size", With(kCode, 4, 21, 4, G), With(kSwapped, 4, 21, 4, G), 0},
        {"a field the build reads", With(kCode, 4, 21, 4, G), With(kCode, 2, 21, 4, G), 0},
        {"votes the fit reads", With(kCode, 4, 21, 4, G), With(kCode, 4, 20, 4, G), 0},
        // The build is the same; only the fit reads the group.
        {"the area's group", With(kGapped, 4, 21, 0, G), With(kGapped, 4, 21, 0, 0), 1},
    };
    for (const Case& c : cases) {
        OnedDeblurMemo memo;
        const Outcome kept = RunSteps(c.kept, &memo);
        EXPECT_EQ(0, memo.Replays()) << c.name;
        const Outcome fresh = RunSteps(c.probe, nullptr);
        ASSERT_FALSE(fresh == kept) << c.name << ": the case must change the outcome: " << Show(kept);
        const Outcome got = RunSteps(c.probe, &memo);
        EXPECT_TRUE(got == fresh) << c.name << ": " << Show(got) << " instead of " << Show(fresh);
        EXPECT_EQ(c.replays, memo.Replays()) << c.name;
        const Outcome again = RunSteps(c.kept, &memo);
        EXPECT_TRUE(again == kept) << c.name << ": " << Show(again) << " instead of " << Show(kept);
        EXPECT_EQ(c.replays + 2, memo.Replays()) << c.name;
    }
    // The kept Code 93 fit reads forward from the rescaled strip.
    const Outcome code93 = RunSteps(Inputs(), nullptr);
    EXPECT_EQ(0, code93.rc);
    EXPECT_EQ(1, code93.direction);
    EXPECT_EQ(2.0f, code93.scale);
}

namespace {

bool SameStrip(const VLMatrix& a, const VLMatrix& b) {
    if (a.Rows() != b.Rows() || a.Cols() != b.Cols() || a.Type() != b.Type() || a.IsBinary() != b.IsBinary())
        return false;
    for (int r = 0; r < a.Rows(); ++r)
        if (std::memcmp(a.Ptr<unsigned char>(r), b.Ptr<unsigned char>(r), static_cast<size_t>(a.Cols())) != 0)
            return false;
    return true;
}

VLRef<VLMatrix> FreshWarp(const VLMatrix& image, const int quad[8], int width, int height, int margin,
                          int placed[8]) {
    VLRef<VLMatrix> strip(new VLMatrix());
    WarpQuadToRect(&image, quad, strip.Get(), width, height, nullptr, placed, margin, margin);
    return strip;
}

// Pixels without a pattern, so that a change anywhere the warp reads shows in its strip.
VLRef<VLMatrix> Scrambled(int cols, int rows) {
    VLRef<VLMatrix> m(new VLMatrix(rows, cols, CV_8UC1));
    uint32_t s = 12345;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            s = s * 1103515245u + 12345u;
            m->Ptr<unsigned char>(y)[x] = static_cast<unsigned char>(s >> 16);
        }
    return m;
}

}  // namespace

// A strip is given again only when the warp would give it: with any single pixel of the image
// changed, the strip is the one a fresh warp gives.
TEST(OnedDeblurMemo, WarpsAgainWhenAPixelItReadsChanged) {
    const VLRef<VLMatrix> image = Scrambled(48, 40);
    // An oblique quad with margins, and one whose margin reaches the image border.
    const int quads[2][8] = {{12, 9, 37, 12, 34, 29, 10, 26}, {4, 4, 44, 5, 43, 35, 5, 34}};
    const int margins[2] = {3, 4};
    for (int q = 0; q < 2; ++q) {
        for (int y = 0; y < image->Rows(); ++y) {
            for (int x = 0; x < image->Cols(); ++x) {
                OnedDeblurMemo memo;
                int placed[8], fresh[8];
                memo.WarpStrip(*image, quads[q], 24, 18, margins[q], placed);
                const VLRef<VLMatrix> changed = VLMatrix::Clone(*image);
                changed->Ptr<unsigned char>(y)[x] ^= 0x80;
                const VLRef<VLMatrix> got = memo.WarpStrip(*changed, quads[q], 24, 18, margins[q], placed);
                const VLRef<VLMatrix> want = FreshWarp(*changed, quads[q], 24, 18, margins[q], fresh);
                ASSERT_TRUE(SameStrip(*got, *want)) << "quad " << q << " pixel " << x << "," << y;
                ASSERT_TRUE(std::equal(placed, placed + 8, fresh));
            }
        }
    }
}

// The kept strip serves the same quad, size and margin over the same pixels, in another image
// object too; any other of these warps afresh. The strip given is the caller's to write to.
TEST(OnedDeblurMemo, GivesAStripOnlyForTheSameWarp) {
    const VLRef<VLMatrix> image = Scrambled(48, 40);
    const int quad[8] = {12, 9, 37, 12, 34, 29, 10, 26}, moved[8] = {12, 9, 37, 12, 34, 29, 10, 27};
    struct Case {
        const char* name;
        const int* quad;
        int width, height, margin;
        bool binary;
        int replays;
    };
    const Case cases[] = {
        {"the same warp", quad, 24, 18, 3, false, 1},
        {"a corner moved", moved, 24, 18, 3, false, 0},
        {"another width", quad, 25, 18, 3, false, 0},
        {"another height", quad, 24, 17, 3, false, 0},
        {"another margin", quad, 24, 18, 2, false, 0},
        {"a binary image", quad, 24, 18, 3, true, 0},
    };
    for (const Case& c : cases) {
        OnedDeblurMemo memo;
        int placed[8], fresh[8];
        VLRef<VLMatrix> first = memo.WarpStrip(*image, quad, 24, 18, 3, placed);
        first->Ptr<unsigned char>(0)[0] ^= 0xFF;
        const VLRef<VLMatrix> probe = VLMatrix::Clone(*image);
        probe->SetBinary(c.binary);
        const VLRef<VLMatrix> got = memo.WarpStrip(*probe, c.quad, c.width, c.height, c.margin, placed);
        const VLRef<VLMatrix> want = FreshWarp(*probe, c.quad, c.width, c.height, c.margin, fresh);
        EXPECT_TRUE(SameStrip(*got, *want)) << c.name;
        EXPECT_TRUE(std::equal(placed, placed + 8, fresh)) << c.name;
        EXPECT_EQ(c.replays, memo.Replays()) << c.name;
    }
}
