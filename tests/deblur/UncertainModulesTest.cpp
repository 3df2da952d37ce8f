// Alternative colourings of the least certain modules: which modules are picked, what reaches
// the decoded matrix, and a QR grid that decodes only after a retry.
#include <gtest/gtest.h>

#include <set>

#include "deblur/DeblurQRCode.h"
#include "deblur/UncertainModules.h"
#include "matrix/QRDecoder.h"
#include "tests/matrix/QRFixture.h"

using velorin::VLArray;
using velorin::VLRef;
using velorin::qtx::ImageModuleInfo;
using velorin::qtx::ModuleState;
using velorin::qtx::UncertainModuleEnumerator;
using zxing::BitMatrix;

namespace {

VLRef<ImageModuleInfo> Grid(int rows, int cols) {
    const int counts[2] = {rows, cols};
    return VLRef<ImageModuleInfo>(new ImageModuleInfo(nullptr, counts));
}

// Dark where the bit is set; every module at the given confidence.
VLRef<ImageModuleInfo> GridOf(const BitMatrix& m, int confidence) {
    VLRef<ImageModuleInfo> info = Grid(static_cast<int>(m.GetHeight()), static_cast<int>(m.GetWidth()));
    for (int r = 0; r < info->rows; ++r)
        for (int c = 0; c < info->cols; ++c)
            info->State(r, c) = ModuleState(m.Get(c, r) ? velorin::qtx::kModuleDark : velorin::qtx::kModuleLight,
                                            confidence);
    return info;
}

std::set<int> DarkBits(const BitMatrix& m) {
    std::set<int> out;
    for (size_t y = 0; y < m.GetHeight(); ++y)
        for (size_t x = 0; x < m.GetWidth(); ++x)
            if (m.Get(x, y)) out.insert(static_cast<int>(y * m.GetWidth() + x));
    return out;
}

}  // namespace

TEST(UncertainModules, PicksTheLeastConfidentUpToAFifthOfTheGrid) {
    struct Case {
        const char* name;
        int rows, cols;
        int (*confidence)(int index);
        int expected;  // -1: none
    };
    const Case cases[] = {
        // Every confidence equal: none lies below the threshold.
        {"all equal", 21, 21, [](int) { return 50; }, -1},
        // 441 distinct confidences: far more than 88.2 below the threshold, cut at the first count above it.
        {"21x21 capped", 21, 21, [](int i) { return i; }, 89},
        // Only modules with a confidence take part: the 220 at -1 are never picked.
        {"no confidence", 21, 21, [](int i) { return i % 2 ? -1 : i; }, 89},
        // Nine confidences: no means to build a threshold from, so each is a candidate.
        {"nine of 441", 21, 21, [](int i) { return i < 9 ? 30 + i : -1; }, 9},
        {"nine of 25", 5, 5, [](int i) { return i < 9 ? 30 + i : -1; }, 6},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        VLRef<ImageModuleInfo> info = Grid(t.rows, t.cols);
        for (int i = 0; i < t.rows * t.cols; ++i)
            (*info->states)[i] = ModuleState(i % 3 ? velorin::qtx::kModuleLight : velorin::qtx::kModuleDark, t.confidence(i));
        VLRef<BitMatrix> matrix(new BitMatrix(t.cols, t.rows));
        matrix->Set(1, 1);
        UncertainModuleEnumerator e(info->states.Get(), t.rows, t.cols, matrix);
        e.Prepare();
        EXPECT_EQ(t.expected, e.uncertainCount);
        if (t.expected < 0) {
            EXPECT_TRUE(e.uncertain.empty());
            EXPECT_FALSE(e.NextCandidate());
            EXPECT_EQ(std::set<int>{t.cols + 1}, DarkBits(*matrix));
            continue;
        }
        int previous = -1;
        for (int index : e.uncertain) {
            const int c = (*info->states)[index].second;
            EXPECT_GE(c, 0);
            EXPECT_GE(c, previous);  // least confident first
            previous = c;
        }
    }
}

TEST(UncertainModules, EachCandidateReachesTheCallersMatrixWhole) {
    VLRef<ImageModuleInfo> info = Grid(6, 7);
    for (int i = 0; i < 42; ++i)
        (*info->states)[i] = ModuleState(i % 2 ? velorin::qtx::kModuleLight : velorin::qtx::kModuleDark, 100 + i);
    // Three weak modules, two of them dark.
    (*info->states)[4].second = 1;
    (*info->states)[9].second = 2;
    (*info->states)[20].second = 3;
    std::set<int> decided;
    for (int i = 0; i < 42; i += 2) decided.insert(i);

    VLRef<BitMatrix> matrix(new BitMatrix(7, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) matrix->Set(x, y);  // stale content must not survive
    UncertainModuleEnumerator e(info->states.Get(), 6, 7, matrix);
    e.Prepare();
    ASSERT_EQ(3, e.uncertainCount);
    EXPECT_EQ((std::vector<int>{4, 9, 20}), e.uncertain);
    std::set<std::set<int>> seen;
    while (e.NextCandidate()) {
        const std::set<int> bits = DarkBits(*matrix);
        // Exactly the candidate's dark modules: the decided ones with some weak modules switched.
        std::set<int> expected = decided;
        for (int k = 0; k < 3; ++k) {
            const int index = e.uncertain[static_cast<size_t>(k)];
            if (e.colours[static_cast<size_t>(index)] == 0) expected.insert(index); else expected.erase(index);
        }
        EXPECT_EQ(expected, bits);
        for (int i = 0; i < 42; ++i) {
            if (i != 4 && i != 9 && i != 20) {
                EXPECT_EQ(decided.count(i), bits.count(i)) << i;
            }
        }
        EXPECT_NE(decided, bits);
        EXPECT_TRUE(seen.insert(bits).second) << "a colouring came twice";
    }
    EXPECT_GE(seen.size(), 3u);
}

TEST(UncertainModules, QRGridWithWrongWeakModulesDecodesOnALaterCandidate) {
    QRFixture f;
    ASSERT_TRUE(LoadQRFixture("version01_L", f));
    const VLRef<BitMatrix> truth = f.Matrix();
    // One wrong module in each of the first four codewords: one more than level L corrects in version 1.
    const int wrong[4][2] = {{20, 20}, {20, 16}, {20, 12}, {18, 12}};
    // Weaker than the rest but right, and tried before the wrong ones.
    const int decoys[5][2] = {{10, 10}, {14, 9}, {11, 17}, {15, 15}, {9, 19}};

    struct Case {
        const char* name;
        int wrongConfidence;
        bool decodes;
    };
    for (const Case& t : {Case{"wrong modules weakest", 10, true}, Case{"wrong modules confident", 200, false}}) {
        SCOPED_TRACE(t.name);
        VLRef<ImageModuleInfo> info = GridOf(*truth, 200);
        for (const auto& d : decoys) info->State(d[1], d[0]).second = 20;
        for (const auto& w : wrong) {
            ModuleState& s = info->State(w[1], w[0]);
            s = ModuleState(s.first == velorin::qtx::kModuleDark ? velorin::qtx::kModuleLight : velorin::qtx::kModuleDark,
                            t.wrongConfidence);
        }
        VLRef<BitMatrix> sampled = info->DarkModuleMatrix();
        const std::set<int> decided = DarkBits(*sampled);
        zxing::qrcode::Decoder decoder(zxing::qrcode::kMirrorNormal, false);
        ASSERT_FALSE(decoder.Decode(velorin::qtx::CopyBitMatrix(*sampled)));

        VLRef<zxing::DecoderResult> decoded;
        int tries = 0;
        const bool ok = velorin::qtx::RetryUncertainModules(*info, sampled, velorin::qtx::kUncertainModuleCandidates, [&] {
            ++tries;
            decoded = decoder.Decode(velorin::qtx::CopyBitMatrix(*sampled));
            return static_cast<bool>(decoded);
        });
        EXPECT_EQ(t.decodes, ok);
        if (t.decodes) {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(f.expected, std::string(reinterpret_cast<const char*>(decoded->GetRawBytes()->Data()),
                                              static_cast<size_t>(decoded->GetRawBytes()->Length())));
            EXPECT_GT(tries, 1);  // the decoys come first
            EXPECT_NE(decided, DarkBits(*sampled));  // the matrix holds the candidate that decoded
        } else {
            EXPECT_FALSE(decoded);
            EXPECT_EQ(decided, DarkBits(*sampled));  // the decided colouring is back
        }
    }
}
