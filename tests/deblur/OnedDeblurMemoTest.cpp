#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BarStrips.h"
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
