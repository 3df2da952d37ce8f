/*
 * Scores measured element widths against rows of module counts, from 0 for no match up to 100, and
 * turns the scores into ranked candidates. One route compares elements one by one; the other,
 * EdgePairMatcher, compares sums of neighbouring elements, as Code 128 is scored here. Scans slide
 * either route along a row of widths, and the character decoder copies the best three candidates
 * into a unit. The module width, the modes and the one-time relaxed flag live in the shared
 * FragmentDecodeState, and some steps write to it, so calls on one context depend on their order.
 */
#include "oned/ElementMatching.h"

#include <algorithm>
#include <cstdlib>

#include "locate/ElementWidthScoring.h"
#include "oned/FragmentDecoder.h"
#include "oned/OnedDecoderBase.h"

namespace velorin {
namespace qtx {

using namespace oned;

namespace {

int Sum(const int* v, int n) {
    long s = 0;
    for (int i = 0; i < n; ++i) s += v[i];
    return static_cast<int>(s);
}

// A missing context and a context without state look alike to callers, which must handle null
// before reading any mode.
FragmentDecodeState* StateOf(FragmentDecodeContext* ctx) { return ctx ? ctx->state : nullptr; }

}  // namespace

namespace {

// Per-call settings of the element loop of CalcPatternMatchScore.
struct ElementLoopSettings {
    // Lets the weight vary with the element; in the two-width loop a narrow element then lowers it
    // to 6.
    bool localModule;
    // Cuts a width above two modules down to two. The cut is written into the caller's array.
    bool clampMsi;
    // Holds the weight at 8 in the module-count loop, whatever the count.
    bool fixedWeight;
    // Widens each allowance to the full expected width and caps larger deviations there, so no
    // element can reject the match in the module-count loop.
    bool relax;
    // Forgives a single element beyond its allowance if it is off by 10 units or less.
    bool smallMiss;
};

// The element loop of CalcPatternMatchScore; false when an element rejects the
// match. kTwoWidth and kSpecial (MSI clamp or relaxed pass possible) are known
// at compile time so that the common case runs without their branches.
template <bool kTwoWidth, bool kSpecial>
inline bool ScoreElements(int mw, int* w, int n, const int* p, bool allowOneMiss, int* flags, FragmentDecodeState* state,
                   int allowedDeviation, const ElementLoopSettings& o, int& minScore, int& sum, int& dev) {
    // The weight lives outside the loop and carries over: an element that sets no weight of its
    // own is scored with the one before it.
    int misses = 0, weight = 8;
    bool skipped = false;
    for (int j = 0; j < n; ++j) {
        int e = 0, allowed = 0, d = 0;
        if constexpr (kTwoWidth) {
            const bool narrowElement = p[j] == 1;
            e = narrowElement ? state->narrowWidth : state->wideWidth;
            // A cleared flag exempts the element from the deviation test below. It is cleared for
            // a narrow element that is too thin by under half of mw and for a wide one too broad
            // by under mw. With widths 10 and 30, mw arrives as 20, so a narrow element of 4 is
            // exempt: (10 - 4) * 2 = 12 is below 20.
            if (flags) {
                if (narrowElement && w[j] < e && (e - w[j]) * 2 < mw) flags[j] = 0;
                if (!narrowElement && w[j] > e && w[j] - e < mw) flags[j] = 0;
            }
            if (o.localModule && narrowElement) weight = 6;
            d = std::abs(w[j] - e);
            if ((!flags || flags[j] != 0) && d > allowedDeviation) return false;
        } else {
            // The clamp must come before the expected width is compared, so that the deviation is
            // taken from the shortened element.
            if (kSpecial && o.clampMsi && w[j] > 2 * mw) w[j] = 2 * mw;
            d = ExpectedElementWidth(j, p, w, mw, &e, &allowed, &weight);
            if (o.fixedWeight) weight = 8;
            if (kSpecial && o.relax) {
                allowed = e;
                weight = 8;
            }
            if (d > allowed) {
                if (kSpecial && o.relax) {
                    // Capping the deviation at the expected width lets the element count as a
                    // complete miss while the match goes on.
                    d = e;
                } else if (allowOneMiss || (o.smallMiss && d <= 10)) {
                    // One element may exceed its allowance; the second ends the match.
                    if (++misses > 1) return false;
                } else {
                    return false;
                }
            }
        }
        AccumulateElementScore(j, e, flags, p, w, mw, n, d, weight, &dev, &skipped, &minScore, &sum);
    }
    return true;
}

}  // namespace

namespace {

// The plain element loop: every element 1 to 9 modules, no flags, no MSI
// clamp, no relaxed pass (nearly every call). Returns -1 when an element
// needs the general loop (a count outside 1..9), 0 when an element rejects
// the match, else 1.
inline int ScorePlainElements(int mw, const int* w, int n, const int* p, bool allowOneMiss, bool smallMiss,
                              bool fixedWeight, int& minScore, int& sum, int& dev) {
    // Fractions of a module allowed for counts 1 to 3; larger counts get one full module. At mw 10
    // these are 7, 8 and 9 units, then 10, so a two-module element passes from 12 to 28.
    static const double kAllowedByCount[4] = {0.0, 0.7, 0.8, 0.9};
    static const int kWeightByCount[4] = {0, 5, 6, 7};
    int misses = 0, weight = 8;
    for (int j = 0; j < n; ++j) {
        const int c = p[j];
        // Totals may be half filled at this point. The caller drops them and lets the general loop
        // start again from fresh ones.
        if (c < 1 || c > 9) return -1;
        const int e = c * mw;
        // A count above 3 sets no weight and keeps that of the element before it, or 8 at the
        // start.
        if (c <= 3 && !fixedWeight) weight = kWeightByCount[c];
        int d = std::abs(w[j] - e);
        if (d == 0) {
            // An exact width needs no allowance and scores 100 (never below the minimum so far).
            ++dev;
            sum += 100;
            continue;
        }
        if (d > (c <= 3 ? static_cast<int>(kAllowedByCount[c] * mw) : mw)) {
            // The order of the tests matters: without permission for a miss the first one rejects
            // at once, and with it the counter rejects the second.
            if (!(allowOneMiss || (smallMiss && d <= 10)) || ++misses > 1) return 0;
        }
        // One is added to each deviation, the exact elements above included, so dev is at least
        // the number of elements and even a perfect match takes a small penalty.
        dev += d + 1;
        // A forgiven miss can be off by more than the expected width; the cap keeps the deviation
        // within it for the score.
        d = std::min(d, e);
        const int s = detail::ElementScore(e, d, weight);
        minScore = std::min(minScore, s);
        sum += s;
    }
    return 1;
}

}  // namespace

namespace {

// The score from the element loop's minimum, sum and deviation total.
inline int FinishPatternScore(int mw, int n, const int* p, FragmentDecodeContext* ctx, FragmentDecodeState* state,
                              int minScore, int sum, int dev) {
    const int mean = sum / n;
    int score;
    const float moduleSize = (ctx && ctx->decoder && ctx->decoder->codeArea) ? ctx->decoder->codeArea->moduleSize : 0.0f;
    // Below four units the worst element counts for more: at a module size of 2, t is 0.2 and the
    // blend is 0.7 of the minimum and 0.3 of the mean. An unknown size reads as 0 and takes the
    // even blend.
    if (moduleSize > 0.0f && moduleSize < 4.0f) {
        const float t = (4.0f - moduleSize) / 10.0f;
        score = static_cast<int>(minScore * (0.5f + t) + mean * (0.5f - t));
    } else {
        score = (minScore >> 1) + (mean >> 1);
    }
    // Patterns whose first count is 10 or more use a larger divisor, which softens the penalty for
    // the same deviation.
    const int divisor = p[0] >= 10 ? (n <= 5 ? 50 * mw : 80 * mw) : 10 * mw;
    const float penalty = std::min(static_cast<float>(score) * dev / divisor * 0.5f, 0.5f * score);
    // The relaxed pass is used up here, once a score is completed. Whoever wants another must set
    // the flag again before the next match.
    if (state) state->relaxOnce = false;
    return static_cast<int>(score - penalty);
}

// Flags, the two-width mode, the MSI clamp, the relaxed pass or a count
// outside 1..9: a function of its own, so that the plain path stays small.
int CalcGeneralPatternMatchScore(int mw, int* w, int n, const int* p, bool allowOneMiss, int* flags,
                                 FragmentDecodeContext* ctx, int allowedDeviation) {
    FragmentDecodeState* state = StateOf(ctx);
    const bool twoWidth = state && state->twoWidthMode == 1;
    ElementLoopSettings o;
    o.localModule = state && state->localModuleWidth;
    o.clampMsi = state && state->normalisedWidths && state->format == kMsi;
    // Without a context the weight follows the count; with one it does so only in the local-module
    // mode.
    o.fixedWeight = ctx && !o.localModule;
    o.relax = state && state->relaxOnce;
    o.smallMiss = state && state->allowOneSmallMiss;
    int minScore = 100, sum = 0, dev = 0;
    bool ok;
    // The two-width mode takes precedence over the clamp and the relaxed pass, whose branches lie
    // in the other half of the loop.
    if (twoWidth)
        ok = ScoreElements<true, true>(mw, w, n, p, allowOneMiss, flags, state, allowedDeviation, o, minScore, sum,
                                       dev);
    else if (o.clampMsi || o.relax)
        ok = ScoreElements<false, true>(mw, w, n, p, allowOneMiss, flags, state, allowedDeviation, o, minScore, sum,
                                        dev);
    else
        ok = ScoreElements<false, false>(mw, w, n, p, allowOneMiss, flags, state, allowedDeviation, o, minScore, sum,
                                         dev);
    if (!ok) return 0;
    return FinishPatternScore(mw, n, p, ctx, state, minScore, sum, dev);
}

}  // namespace

// Returns 0 for a rejected match, a bad element count or a module width of zero or less, so
// callers may pass on a width that came out as 0. The widths are not const because the MSI clamp
// may shorten them in place.
int CalcPatternMatchScore(int mw, int* w, int n, const int* p, bool allowOneMiss, int* flags,
                          FragmentDecodeContext* ctx, int allowedDeviation) {
    if (n < 1 || n > kMaxPatternElements || mw <= 0) return 0;
    FragmentDecodeState* state = StateOf(ctx);
    // Nearly every call: no flags, no two-width mode, no MSI clamp, no relaxed pass.
    const bool plainCase =
        !flags && (!state || (state->twoWidthMode != 1 && !state->relaxOnce &&
                              !(state->normalisedWidths && state->format == kMsi)));
    if (plainCase) {
        const bool fixedWeight = ctx && !(state && state->localModuleWidth);
        const bool smallMiss = state && state->allowOneSmallMiss;
        int minScore = 100, sum = 0, dev = 0;
        const int plain = ScorePlainElements(mw, w, n, p, allowOneMiss, smallMiss, fixedWeight, minScore, sum, dev);
        if (plain == 0) return 0;
        // A result of -1 falls through to the general function, which scores the same widths from
        // the beginning.
        if (plain > 0) return FinishPatternScore(mw, n, p, ctx, state, minScore, sum, dev);
    }
    return CalcGeneralPatternMatchScore(mw, w, n, p, allowOneMiss, flags, ctx, allowedDeviation);
}

// Settles which module width applies and leaves the scoring to CalcPatternMatchScore. Without
// state it is measured from the widths, truncated: 75 units over 7 modules give 10.
int MatchElementsToPattern(FragmentDecodeContext* ctx, int* w, int n, const int* p) {
    if (n < 1 || n > kMaxPatternElements) return 0;
    const int moduleSum = Sum(p, n);
    if (moduleSum <= 0) return 0;
    FragmentDecodeState* state = StateOf(ctx);
    // Element flags only change in the two-width mode; elsewhere all-set flags
    // and none score alike.
    if (!state) return CalcPatternMatchScore(Sum(w, n) / moduleSum, w, n, p, false, nullptr, ctx, 0);
    if (state->twoWidthMode == 1) {
        int flags[kMaxPatternElements];
        std::fill(flags, flags + n, 1);
        // The gap between wide and narrow serves as the module width in this mode. If the two are
        // equal it is 0, and the match scores 0.
        const int c = state->wideWidth - state->narrowWidth;
        const int floor = static_cast<int>(1.5 * state->unitsPerSample);
        // With widths 10 and 30 the gap is 20, so a Code 39 element may be off by 14 and others by
        // 10. The floor of one and a half samples keeps the tolerance from shrinking below that
        // when the gap is small.
        const int allowed = (state->format & kCode39) ? std::max(static_cast<int>(0.7 * c), floor)
                                                      : std::max(c >> 1, floor);
        return CalcPatternMatchScore(c, w, n, p, false, flags, ctx, allowed);
    }
    int mw;
    if (state->localModuleWidth) {
        mw = Sum(w, n) / moduleSum;
        // A measured width far from the known one, above 2.5 times or below 0.3 times, means that
        // the group cannot be this pattern. With no known width the test is skipped.
        if (state->moduleWidth > 0 && (mw > 2.5 * state->moduleWidth || mw < 0.3 * state->moduleWidth)) return 0;
    } else {
        mw = state->moduleWidth;
    }
    // Normalised widths override both choices above: one module is 10 units, except in the relaxed
    // pass, which measures it from the group. The flag must therefore still be set when this line
    // runs.
    if (state->normalisedWidths) mw = state->relaxOnce ? Sum(w, n) / moduleSum : 10;
    return CalcPatternMatchScore(mw, w, n, p, false, nullptr, ctx, 0);
}

namespace {

// Rows scored in one batch by a table search.
constexpr int kMaxTableRows = 128;

// The single-element limits of one module width, made once per match.
struct ElementLimits {
    explicit ElementLimits(int mw) : seven(0.7f * mw), nine(0.9f * mw), one(static_cast<float>(mw)) {}
    float seven, nine, one;
};

// A single element at or beyond its limit counts against a pair match.
inline bool ElementOverLimit(int w, int c, int mw, const ElementLimits& l) {
    const float limit = (c == 1 || c == 2 || c == 4) ? l.seven : (c == 3 ? l.nine : l.one);
    return static_cast<float>(std::abs(w - c * mw)) >= limit;
}

}  // namespace

// Keeps the pointer to the widths, so the array must outlive the matcher. Three to eleven elements
// are accepted, giving one to nine pairs; otherwise, or without state, the matcher stays invalid
// and scores 0. A widthSum of -1 asks for the sum to be measured where it is needed.
EdgePairMatcher::EdgePairMatcher(FragmentDecodeContext* ctx, const int* w, int n, bool tabulate, int widthSum)
    : state_(StateOf(ctx)), w_(w), n_(n) {
    if (!state_ || n < 3 || n > 11) return;
    valid_ = true;
    if (state_->normalisedWidths) {
        // Each entry is here already a span across two elements, so Span and PairsPass must take
        // it as it is instead of adding its neighbour.
        spansAreWidths_ = true;
        mw_ = state_->charWidthTenths;
    } else {
        if (state_->localModuleWidth) {
            localModule_ = true;
            sumW_ = widthSum != -1 ? widthSum : Sum(w, n);
        } else {
            mw_ = state_->moduleWidth;
        }
    }
    // The single-element test needs real element widths and one known module width, so it is off
    // for normalised spans and for locally measured modules.
    precheck_ = !state_->localModuleWidth && !state_->normalisedWidths;
    // Lets a pair deviate by its full expected width, leaving the score to separate good pairs
    // from poor ones.
    normalisedFixed_ = state_->normalisedWidths && !state_->localModuleWidth;
    smallMiss_ = state_->allowOneSmallMiss && !state_->localModuleWidth;
    // With one module width for all patterns every element and pair test
    // depends on the count alone: made once. A module width measured per
    // pattern is the same for all patterns of one module sum: the tables are
    // made for the sum of the first pattern scored.
    tabulate_ = tabulate;
    if (tabulate && !localModule_ && mw_ > 0) Tabulate(mw_, 0);
}

// Points the matcher at another window of the same length and drops what was derived from the old
// one: the cached module width and the tables. The modes and mw_ stay as the constructor read
// them, so the state must not change them between moves.
void EdgePairMatcher::MoveTo(const int* w, int widthSum) {
    w_ = w;
    if (!valid_) return;
    if (localModule_) sumW_ = widthSum != -1 ? widthSum : Sum(w, n_);
    lastModuleSum_ = -1;
    lastMw_ = 0;
    tabulated_ = false;
    if (tabulate_ && !localModule_ && mw_ > 0) Tabulate(mw_, 0);
}

// Fills both tables for the current window. A moduleSum of 0 marks tables for a module width
// shared by all patterns; otherwise Score may use them just for patterns of that sum. It also sets
// mw_, which ScoreSixFromTables divides by.
void EdgePairMatcher::Tabulate(int mw, int moduleSum) {
    mw_ = mw;
    tableModuleSum_ = moduleSum;
    tabulated_ = true;
    const ElementLimits limits(mw);
    for (int i = 0; i < n_; ++i)
        for (int c = 1; c <= kTabulatedCount; ++c) over_[i][c] = ElementOverLimit(w_[i], c, mw, limits);
    for (int i = 0; i < n_ - 2; ++i)
        for (int c = 2; c <= kTabulatedPair; ++c) verdict_[i][c] = JudgePair(Span(i), c, mw);
}

// The allowance grows with the pair's modules. At mw 10 a pair of three may be off by 8: a span of
// 38 is within, while 39 is a miss if small misses are allowed and rejected if not. A miss must
// also stay under 1.4 modules.
inline EdgePairMatcher::Status EdgePairMatcher::PairStatus(int d, int pairCount, int x, float mw,
                                                           bool fixedAllowance, bool smallMiss) {
    static const float kFactor[] = {1.4f, 0.6f, 0.8f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f};
    const int allowed =
        fixedAllowance ? x : static_cast<int>((pairCount >= 1 && pairCount <= 8 ? kFactor[pairCount] : 1.4f) * mw);
    if (d <= allowed) return kWithin;
    return smallMiss && d < 1.4f * mw ? kMiss : kRejected;
}

// The squared share of the expected width that is left after the deviation, in percent and rounded
// down. An expected 30 that is off by 6 gives 24 * 24 * 100 / 900 = 64. The cap on d avoids a
// negative remainder, and x must be positive because it divides.
inline int EdgePairMatcher::PairScore(int d, int x) {
    // Below 6554 the whole product fits 32 bits: the same quotient, a cheaper division.
    if (x < 6554) {
        const uint32_t left32 = static_cast<uint32_t>(x - std::min(d, x));
        return static_cast<int>(left32 * left32 * 100u / (static_cast<uint32_t>(x) * static_cast<uint32_t>(x)));
    }
    const uint64_t left = static_cast<uint64_t>(x - std::min(d, x));
    return static_cast<int>(left * left * 100u / (static_cast<uint64_t>(x) * static_cast<uint64_t>(x)));
}

inline EdgePairMatcher::Verdict EdgePairMatcher::JudgePair(int e, int pairCount, int mw) const {
    Verdict v{kRejected, 0, 0};
    const int x = pairCount * mw;
    // Stops a zero count or module width before PairScore would divide by it.
    if (x <= 0) return v;  // rejected
    const int d = std::abs(e - x);
    v.status = PairStatus(d, pairCount, x, static_cast<float>(mw), normalisedFixed_, smallMiss_);
    if (v.status == kRejected) return v;
    v.score = PairScore(d, x);
    v.deviation = d;
    return v;
}

// The caller must have made the tables for this window and this module width, and must have
// checked that there are six counts within the tabulated range, since they index the tables
// unchecked. The result has to equal that of the general path in Score.
inline int EdgePairMatcher::ScoreSixFromTables(const int* p) const {
    if (precheck_) {
        int over = 0;
        for (int i = 0; i < 6; ++i) over += over_[i][p[i]];
        // One element over its limit is tolerated, because its pairs may still fit.
        if (over > 1) return 0;
    }
    int minScore = 100, sum = 0, misses = 0;
    long dev = 0;
    for (int i = 0; i < 4; ++i) {
        const Verdict& v = verdict_[i][p[i] + p[i + 1]];
        if (v.status == kRejected) return 0;
        misses += v.status == kMiss;
        minScore = std::min(minScore, v.score);
        sum += v.score;
        dev += v.deviation;
    }
    // Testing the misses after the loop gives the same result as stopping at the second one, since
    // either way the score is 0.
    if (misses > 1) return 0;
    // Six elements make four overlapping pairs, hence the division by 4.
    return CombineScores(minScore, sum / 4, dev, mw_);
}

// Weights the worst pair at 0.8, or 0.5 when the module is measured locally, then subtracts a
// penalty of at most half the score. With a minimum of 60, a mean of 82, dev 10 and mw 10, the
// blend is 48 + 16.4, cut to 64; the penalty is 64 * 15 / 100 * 0.5 = 4.8, leaving 59.
inline int EdgePairMatcher::CombineScores(int minScore, int meanScore, long dev, int mw) const {
    const float w8 = state_->localModuleWidth ? 0.5f : 0.8f;
    const int score = static_cast<int>(minScore * w8 + (1.0f - w8) * meanScore);
    const float penalty =
        std::min(static_cast<float>(score) * static_cast<int>(1.5 * dev) / (10.0f * mw) * 0.5f, 0.5f * score);
    return static_cast<int>(score - penalty);
}

// Returns 0 when the measured width is out of bounds or the sum is not positive, which callers
// treat as a rejection. The cached value belongs to the current window, so MoveTo has to reset it.
inline int EdgePairMatcher::ModuleWidth(int moduleSum) {
    if (!localModule_) return mw_;
    // The patterns of one search mostly share their module sum (the three
    // Code 128 starts): the width and its bounds test are made once.
    if (moduleSum != lastModuleSum_) {
        lastModuleSum_ = moduleSum;
        int mw = moduleSum > 0 ? sumW_ / moduleSum : 0;
        if (state_->moduleWidth > 0 && (mw > 2.5 * state_->moduleWidth || mw < 0.3 * state_->moduleWidth)) mw = 0;
        lastMw_ = mw;
    }
    return lastMw_;
}

// True if no pair is rejected and at most one is a miss. The deviations are complete only on
// success, so they must not be used after false.
inline bool EdgePairMatcher::PairsPass(const int* pairCounts, int pairs, int mw, int* deviations) const {
    // Members read once: this runs for every window of every end search.
    const int* w = w_;
    const bool spans = spansAreWidths_, fixedAllowance = normalisedFixed_, smallMiss = smallMiss_;
    const float fmw = static_cast<float>(mw);
    int misses = 0;
    for (int i = 0; i < pairs; ++i) {
        const int c = pairCounts[i];
        const int x = c * mw;
        if (x <= 0) return false;
        const int d = std::abs((spans ? w[i] : w[i] + w[i + 1]) - x);
        const Status status = PairStatus(d, c, x, fmw, fixedAllowance, smallMiss);
        if (status == kRejected || (status == kMiss && ++misses > 1)) return false;
        if (deviations) deviations[i] = d;
    }
    return true;
}

// True means that Score would return 0 for every pattern starting with these pair counts and
// having this module sum, as it applies the same pair tests. False promises nothing, since later
// pairs may still fail.
bool EdgePairMatcher::RejectsLeadingPairs(const int* pairCounts, int pairs, int moduleSum) {
    if (!valid_) return true;
    const int mw = ModuleWidth(moduleSum);
    if (mw <= 0) return true;
    return !PairsPass(pairCounts, std::min(pairs, n_ - 2), mw, nullptr);
}

// Three routes lead to the same score: six counts from the tables, other counts with the tables
// where they reach, and direct arithmetic without tables. A change to the tests or the scoring
// must keep them in agreement. A knownModuleSum of -1 means that the pattern is summed here.
int EdgePairMatcher::Score(const int* p, int knownModuleSum) {
    if (!valid_) return 0;
    const int n = n_, pairs = n - 2;
    int mw = mw_;
    bool tables = tabulated_;
    if (localModule_) {
        const int moduleSum = knownModuleSum != -1 ? knownModuleSum : Sum(p, n);
        mw = ModuleWidth(moduleSum);
        if (mw <= 0) return 0;
        // The width depends on the pattern's module sum, so the tables wait for the first pattern.
        // Later patterns with another sum leave them alone and are computed directly.
        if (tabulate_ && !tabulated_) Tabulate(mw, moduleSum);
        tables = tabulated_ && moduleSum == tableModuleSum_;
    }
    if (mw <= 0) return 0;
    // Six elements of counts 1..4 (a Code 128 character): all from the tables.
    if (tables && n == 6) {
        bool inTables = true;
        // Subtracting one before the unsigned comparison rejects zero too, as it wraps to a huge
        // value.
        for (int i = 0; i < 6; ++i) inTables &= static_cast<unsigned>(p[i] - 1) < static_cast<unsigned>(kTabulatedCount);
        if (inTables) return ScoreSixFromTables(p);
    }
    // Single-element pre-check; edge spans (normalised widths) are not single elements.
    if (precheck_) {
        const ElementLimits limits(mw);
        int over = 0;
        for (int i = 0; i < n; ++i) {
            const int c = p[i];
            const bool o =
                tables && c >= 1 && c <= kTabulatedCount ? over_[i][c] : ElementOverLimit(w_[i], c, mw, limits);
            if (o && ++over > 1) return 0;
        }
    }
    int minScore = 100, sum = 0, misses = 0;
    long dev = 0;
    if (!tables) {
        // Every pair is judged before any is scored: nearly all windows of an
        // end search fail a pair, and the score arithmetic is then wasted.
        int counts[9], d[9];
        for (int i = 0; i < pairs; ++i) counts[i] = p[i] + p[i + 1];
        if (!PairsPass(counts, pairs, mw, d)) return 0;
        for (int i = 0; i < pairs; ++i) {
            const int score = PairScore(d[i], counts[i] * mw);
            minScore = std::min(minScore, score);
            sum += score;
            dev += d[i];
        }
        return CombineScores(minScore, sum / pairs, dev, mw);
    }
    for (int i = 0; i < pairs; ++i) {
        const int c = p[i] + p[i + 1];
        // Counts outside the table are judged on the spot by the function that fills it, so the
        // verdicts agree.
        const Verdict v = c >= 2 && c <= kTabulatedPair ? verdict_[i][c] : JudgePair(Span(i), c, mw);
        if (v.status == kRejected) return 0;
        if (v.status == kMiss && ++misses > 1) return 0;
        minScore = std::min(minScore, v.score);
        sum += v.score;
        dev += v.deviation;
    }
    return CombineScores(minScore, sum / pairs, dev, mw);
}

// Writes one score for each row, with rows lying rowLength counts apart. The shortcut needs one
// module width for all rows; a locally measured one depends on each row's sum and goes through
// Score.
void EdgePairMatcher::ScoreRows(const int32_t* table, int rows, int rowLength, int* scores) {
    const bool six = tabulated_ && !localModule_ && n_ == 6;
    for (int v = 0; v < rows; ++v) {
        const int32_t* p = table + static_cast<ptrdiff_t>(v) * rowLength;
        if (!six) {
            scores[v] = Score(p);
            continue;
        }
        // Counts 1..4 only: every count less one fits in two bits.
        const unsigned spread = static_cast<unsigned>(p[0] - 1) | static_cast<unsigned>(p[1] - 1) |
                                static_cast<unsigned>(p[2] - 1) | static_cast<unsigned>(p[3] - 1) |
                                static_cast<unsigned>(p[4] - 1) | static_cast<unsigned>(p[5] - 1);
        scores[v] = spread < static_cast<unsigned>(kTabulatedCount) ? ScoreSixFromTables(p) : Score(p);
    }
}

// Flattened: the one-shot matcher then folds away (a call per character candidate).
[[gnu::flatten]] int MatchElementsByEdgePairs(FragmentDecodeContext* ctx, const int* w, int n, const int* p) {
    return EdgePairMatcher(ctx, w, n, false).Score(p);
}

// Scores the widths against one row of the symbology's table; an index outside the table or
// missing parts give 0. In decode mode 0 the module width measured here stays in the state after
// the call, for formats with a fixed module total.
int ScoreCharacter(FragmentDecodeContext* ctx, int* w, int a) {
    if (!ctx || !ctx->descriptor || !ctx->state || a < 0 || a >= ctx->descriptor->characterCount) return 0;
    const OnedSymbologyDescriptor& desc = *ctx->descriptor;
    const int n = desc.elementsPerCharacter;
    const int64_t f = ctx->state->format;
    int modules = 0;
    if (f == kCode128) modules = 11;
    else if (f == kCode93) modules = 9;
    else if (f == kEan13 || f == kEan8 || f == kUpcA || f == kUpcE) modules = 7;
    else if (f == kMsi) modules = 12;
    // Must come before the match, which reads this width. A Code 128 character of 115 units over
    // 11 modules gives 10.
    if (modules > 0 && ctx->state->decodeMode == 0) ctx->state->moduleWidth = Sum(w, n) / modules;
    if (f == kCode128) return MatchElementsByEdgePairs(ctx, w, n, desc.Row(a));
    return MatchElementsToPattern(ctx, w, n, desc.Row(a));
}

// Highest score first. Equal scores keep their order, so the earlier candidate wins a tie, and
// entries before from are left untouched.
void SortPatternsByScore(std::vector<OnedPattern>& list, size_t from) {
    // Insertion sort: the lists are short and a stable sort would allocate.
    for (size_t i = from + 1; i < list.size(); ++i) {
        if (list[i].score <= list[i - 1].score) continue;
        OnedPattern moving = list[i];
        size_t j = i;
        while (j > from && list[j - 1].score < moving.score) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = moving;
    }
}

namespace {

// Score of the group of n elements at pos (the k-th position of a scan); 0 or
// less when it does not match.
int ScoreElementGroup(FragmentDecodeContext* ctx, FragmentDecodeState* state, int* w, const int* edgeW, int pos,
                      int k, int n, const int* ref, int direction, bool endMode) {
    const bool code128 = state && state->format == kCode128;
    int score;
    if (!code128) {
        score = MatchElementsToPattern(ctx, w + pos, n, ref);
    } else if (!state->normalisedWidths || !edgeW) {
        score = MatchElementsByEdgePairs(ctx, w + pos, n, ref);
    } else {
        // The module width has to be set before the edge-pair match below, which reads it when its
        // matcher is made. It is measured anew for each window.
        if (endMode && ctx->HasEdges()) {
            const std::vector<SubpixelEdge>& edges = *ctx->edges;
            const int N = static_cast<int>(edges.size());
            // When the edge list runs against the scan, the k-th group is counted from the end of
            // the list. With 20 edges, k = 2 and n = 6 it covers edges 12 to 17.
            const bool fromEnd = state->edgesReversed != (direction < 0);
            int a = k, b = k + n - 1;
            float span = 0.0f;
            if (!fromEnd) {
                if (b < N) span = edges[b].end - edges[a].start;
            } else if (N - k - n >= 0) {
                span = edges[N - 1 - k].end - edges[N - k - n].start;
            }
            // A Code 128 start has 11 modules and its stop 13, hence the choice by direction. If
            // the group lies outside the edge list the span stays 0, the module width too, and the
            // edge-pair half of the score becomes 0.
            state->charWidthTenths = static_cast<int>(span / (direction > 0 ? 11.0f : 13.0f) * 10.0f);
        }
        // Each measurement gives half the score, so a group that fails one of them can still match
        // at up to 50.
        score = static_cast<int>(0.5 * MatchElementsByEdgePairs(ctx, edgeW + pos, n, ref) +
                                 0.5 * MatchElementsToPattern(ctx, w + pos, n, ref));
    }
    // The first score serves as a gate here: a group that passes is scored again on its edge
    // widths in a relaxed pass, and that result replaces the first.
    if (score > 0 && state && state->normalisedWidths && !state->localModuleWidth && !code128 &&
        state->twoWidthMode == 0 && edgeW) {
        state->relaxOnce = true;
        int relaxed[kMaxPatternElements];
        // The edge widths are copied because matching may shorten them in place and this array
        // must stay unchanged.
        std::copy(edgeW + pos, edgeW + pos + n, relaxed);
        score = MatchElementsToPattern(ctx, relaxed, n, ref);
    }
    return score;
}

// A matched group as a new candidate at the end of out.
inline OnedPattern& AppendGroupCandidate(std::vector<OnedPattern>& out, const int* ref, int n, int pos, int score) {
    out.emplace_back();
    OnedPattern& cand = out.back();
    std::copy(ref, ref + n, cand.moduleWidths);
    cand.firstRun = pos;
    cand.lastRun = pos + n - 1;
    cand.elementCount = n;
    cand.score = cand.rawScore = score;
    return cand;
}

}  // namespace

namespace {

// Appends the match of the group at the k-th scan position; an end match is
// weighted by how far into the scan it lies.
inline void AppendScanMatch(FragmentDecodeContext* ctx, const OnedPattern& request, std::vector<OnedPattern>& out,
                            int pos, int k, int count, int score, bool endMode) {
    // Called with k counted from where the scan began. A score of 90 at k = 4 of 20 elements
    // becomes 72 after the distance cut, then 72 * 0.6 + 90 * 0.4 = 79. With the factor 0.9 it
    // drops to 73. rawScore keeps the 90.
    score = std::min(score, 100);
    OnedPattern& cand = AppendGroupCandidate(out, request.reference, request.elementCount, pos, score);
    if (!endMode) return;
    FragmentDecodeState* state = StateOf(ctx);
    QTXOnedDecoderBase* decoder = ctx ? ctx->decoder : nullptr;
    cand.value = request.value;
    const float f = ((state && state->normalisedWidths) || (decoder && decoder->useAlternativeImage)) ? 0.9f : 0.6f;
    cand.score = static_cast<int>((score - k * score / count) * f + score * (1.0f - f));
    if (state && (state->format & kUpcE) && k > 3 && decoder) decoder->confidenceFactor = 1.3f;
}

}  // namespace

namespace {

// ScanElementGroups window by window, each scored on its own.
bool ScanEachElementGroup(FragmentDecodeContext* ctx, int* w, const int* edgeW, int count, int start,
                          const OnedPattern& request, std::vector<OnedPattern>& out, int stride, int direction,
                          bool endMode) {
    const int n = request.elementCount;
    const int* ref = request.reference;
    if (!ref || n < 1 || n > kMaxPatternElements || count < n || stride <= 0) return false;
    FragmentDecodeState* state = StateOf(ctx);
    const size_t firstNew = out.size();
    // In a backward scan start is the last element of the first window: with start 19 and six
    // elements it begins at 14, and a stride of 2 then leads to 12.
    const int first = direction > 0 ? start : start - (n - 1);
    for (int k = 0; k <= count - n; k += stride) {
        const int pos = first + k * (direction > 0 ? 1 : -1);
        // The loop bound counts steps from position 0, but the scan may begin elsewhere, so each
        // window is checked against both ends of the row.
        if (pos < 0 || pos + n > count) break;
        const int score = ScoreElementGroup(ctx, state, w, edgeW, pos, k, n, ref, direction, endMode);
        if (score > 0) AppendScanMatch(ctx, request, out, pos, k, count, score, endMode);
    }
    SortPatternsByScore(out, firstNew);
    return out.size() > firstNew;
}

// Edge-pair scores only (Code 128 widths): read nothing the scan changes.
bool ScoresOnEdgePairsOnly(const FragmentDecodeState* state, const int* edgeW) {
    return state && state->format == kCode128 && (!state->normalisedWidths || !edgeW);
}

}  // namespace

bool ScanElementGroups(FragmentDecodeContext* ctx, int* w, const int* edgeW, int count, int start,
                       const OnedPattern& request, std::vector<OnedPattern>& out, int stride, int direction,
                       bool endMode) {
    // Edge-pair windows are scored as the batched scan does (same windows, same order).
    if (ScoresOnEdgePairsOnly(StateOf(ctx), edgeW))
        return ScanElementGroupsOfRequests(ctx, w, edgeW, count, start, &request, 1, out, stride, direction, endMode);
    return ScanEachElementGroup(ctx, w, edgeW, count, start, request, out, stride, direction, endMode);
}

// Flattened: a matcher is made and scored for every window of every end search.
[[gnu::flatten]] bool ScanElementGroupsOfRequests(FragmentDecodeContext* ctx, int* w, const int* edgeW, int count, int start,
                                 const OnedPattern* requests, int requestCount, std::vector<OnedPattern>& out,
                                 int stride, int direction, bool endMode) {
    constexpr int kMaxRequests = 4, kMaxWindows = 64;
    const size_t firstNew = out.size();
    FragmentDecodeState* state = StateOf(ctx);
    // The shape test guards the arrays on the stack. With 132 elements, groups of six and a stride
    // of 2, (132 - 6) / 2 = 63 passes, which is exactly 64 windows; anything longer takes the
    // separate scans.
    const int n = requestCount > 0 ? requests[0].elementCount : 0;
    bool sameShape = requestCount >= 1 && requestCount <= kMaxRequests && n >= 1 && n <= kMaxPatternElements &&
                     count >= n && stride > 0 && (count - n) / stride < kMaxWindows;
    for (int r = 0; r < requestCount && sameShape; ++r)
        sameShape = requests[r].reference && requests[r].elementCount == n;
    // Only edge-pair scores (Code 128 widths) read nothing the scan changes:
    // one matcher per window then serves every request.
    const bool pairsOnly = sameShape && ScoresOnEdgePairsOnly(state, edgeW);
    if (!pairsOnly) {
        bool found = false;
        for (int r = 0; r < requestCount; ++r)
            found |= ScanEachElementGroup(ctx, w, edgeW, count, start, requests[r], out, stride, direction, endMode);
        // Each scan has sorted its own matches; this sort merges the requests into one ranking.
        SortPatternsByScore(out, firstNew);
        return found;
    }
    int scores[kMaxRequests][kMaxWindows];
    int positions[kMaxWindows];
    int moduleSums[kMaxRequests];
    for (int r = 0; r < requestCount; ++r) moduleSums[r] = Sum(requests[r].reference, n);
    // Pairs every request shares (the first two of the Code 128 starts), at one
    // module sum: a window they reject scores 0 for every request.
    int sharedCounts[kMaxPatternElements];
    int sharedPairs = 0;
    // Equal module sums are required because the sum fixes the measured module width, and with it
    // the verdict on a pair. Patterns that all begin 2, 1, 1 share the pair counts 3 and 2.
    if (requestCount > 1 && std::all_of(moduleSums, moduleSums + requestCount, [&](int s) { return s == moduleSums[0]; })) {
        for (; sharedPairs < n - 2; ++sharedPairs) {
            const int* p0 = requests[0].reference;
            const int c = p0[sharedPairs] + p0[sharedPairs + 1];
            bool shared = true;
            for (int r = 1; r < requestCount && shared; ++r)
                shared = requests[r].reference[sharedPairs] + requests[r].reference[sharedPairs + 1] == c;
            if (!shared) break;
            sharedCounts[sharedPairs] = c;
        }
    }
    int windows = 0;
    const int first = direction > 0 ? start : start - (n - 1);
    int windowSum = 0, previous = -1;
    // One matcher moved along: the state it reads stays as it is through the scan.
    EdgePairMatcher matcher(ctx, w, n, false, 0);
    for (int k = 0; k <= count - n; k += stride, ++windows) {
        const int pos = first + k * (direction > 0 ? 1 : -1);
        if (pos < 0 || pos + n > count) break;
        positions[windows] = pos;
        // The width sum follows the window: the elements it leaves out, the ones it takes in.
        if (previous < 0 || std::abs(pos - previous) >= n) {
            windowSum = Sum(w + pos, n);
        } else if (pos > previous) {
            // Moving six elements from position 4 to 6 adds w[10] and w[11] and takes off w[4] and
            // w[5]. The backward branch does the reverse, and a jump of n or more is summed
            // afresh, as the windows no longer overlap.
            for (int i = previous; i < pos; ++i) windowSum += w[i + n] - w[i];
        } else {
            for (int i = pos; i < previous; ++i) windowSum += w[i] - w[i + n];
        }
        previous = pos;
        matcher.MoveTo(w + pos, windowSum);
        if (sharedPairs > 0 && matcher.RejectsLeadingPairs(sharedCounts, sharedPairs, moduleSums[0])) {
            // The score table starts uninitialised, so a skipped window needs its zeros written
            // before the loop below reads them.
            for (int r = 0; r < requestCount; ++r) scores[r][windows] = 0;
            continue;
        }
        for (int r = 0; r < requestCount; ++r) scores[r][windows] = matcher.Score(requests[r].reference, moduleSums[r]);
    }
    // Request after request, as separate scans would list them.
    for (int r = 0; r < requestCount; ++r)
        for (int i = 0; i < windows; ++i)
            if (scores[r][i] > 0)
                AppendScanMatch(ctx, requests[r], out, positions[i], i * stride, count, scores[r][i], endMode);
    SortPatternsByScore(out, firstNew);
    return out.size() > firstNew;
}

// Adds at most one candidate for the row, the best position found, and leaves the earlier entries
// of out in place.
bool MatchCharacterRow(FragmentDecodeContext* ctx, int* widths, const int* edgeWidths, int count, const int* row,
                       int elements, int value, std::vector<OnedPattern>& scratch, std::vector<OnedPattern>& out) {
    (void)scratch;  // the groups are scanned straight into out; only the best stays
    if (!row || elements < 1 || elements > kMaxPatternElements || count < elements) return false;
    // The scan moves two elements at a time, so fewer than two spare elements leave just the first
    // position.
    if (count - elements < 2) {
        // One group position only (the usual case: the widths of one character):
        // scored straight, without a scan.
        const int score = ScoreElementGroup(ctx, StateOf(ctx), widths, edgeWidths, 0, 0, elements, row, 1, false);
        if (score <= 0) return false;
        AppendGroupCandidate(out, row, elements, 0, std::min(score, 100)).value = value;
        return true;
    }
    OnedPattern request;
    request.reference = row;
    request.elementCount = elements;
    request.value = value;
    const size_t from = out.size();
    // A stride of 2 keeps each group starting on the same kind of element, since bars and spaces
    // alternate.
    if (!ScanElementGroups(ctx, widths, edgeWidths, count, 0, request, out, 2, 1, false)) return false;
    // The scan has sorted its matches best first, so cutting the list here keeps the best one.
    out.resize(from + 1);
    // The scan fills in the value for end matches alone, so it is set here.
    out[from].value = value;
    return true;
}

// A width already in the state is kept; otherwise the measured one is stored there for later
// characters. The computed flag is set to true but never to false, so the caller must initialise
// it.
int CharacterModuleWidth(FragmentDecodeState& state, const int* widths, int count, int modules, bool* computed) {
    if (state.moduleWidth > 0 || modules <= 0) return state.moduleWidth;
    // Rounded: at a tenth-of-a-module scale truncation favours wider patterns.
    state.moduleWidth = (Sum(widths, count) + modules / 2) / modules;
    if (computed) *computed = true;
    return state.moduleWidth;
}

// Rows must lie elements counts apart. The first equal row wins, and -1 means that there is none.
int FindExactRow(const int32_t* table, int rows, int elements, const int* m) {
    for (int v = 0; v < rows; ++v)
        if (std::equal(m, m + elements, table + v * elements)) return v;
    return -1;
}

// The fragment decoder goes first and may add candidates itself or ask, through tryAll, for a
// search of the whole table. The lists belong to the decoder and are cleared on entry, so results
// from an earlier call do not survive. False leaves the unit's candidates, kind and score as this
// function found them.
bool DecodeCharacterByTable(FragmentDecodeContext* ctx, const int* edgeW, int* w, int count, OnedUnit& unit,
                            const int* order, int hint) {
    if (!ctx || !ctx->descriptor || !ctx->decoder || !ctx->decoder->fragmentDecoder) return false;
    const OnedSymbologyDescriptor& desc = *ctx->descriptor;
    if (desc.characterCount <= 0) return false;
    QTXOnedDecoderBase& dec = *ctx->decoder;
    std::vector<OnedPattern>& out = dec.scratchPatterns[0];
    std::vector<OnedPattern>& scratch = dec.scratchPatterns[1];
    out.clear();
    scratch.clear();
    OnedPattern request;
    bool tryAll = false;
    if (!dec.fragmentDecoder->DecodeCharacterByPattern(ctx, out, scratch, request, w, edgeW, count, order, hint,
                                                       &tryAll))
        return false;
    const bool fullSearch = tryAll;
    const int elements = desc.elementsPerCharacter;
    // Code 128 widths of one character are scored on their edge pairs alone
    // (as MatchCharacterRow would): the width tests are made once for all rows.
    const bool pairsOnly = ctx->state && ctx->state->format == kCode128 && (!ctx->state->normalisedWidths || !edgeW) &&
                           elements >= 1 && elements <= kMaxPatternElements && count >= elements &&
                           count - elements < 2;
    if (tryAll && pairsOnly) {
        EdgePairMatcher matcher(ctx, w, elements, true);
        int scores[kMaxTableRows];
        const int rows = std::min(desc.characterCount, kMaxTableRows);
        matcher.ScoreRows(desc.patterns, rows, elements, scores);
        for (int c = 0; c < desc.characterCount; ++c) {
            const int* row = desc.Row(c);
            // Rows beyond the batch limit are scored one at a time by the same matcher, so long
            // tables lose no rows.
            const int score = c < rows ? scores[c] : matcher.Score(row);
            if (score > 0) AppendGroupCandidate(out, row, elements, 0, std::min(score, 100)).value = c;
        }
    } else if (tryAll) {
        for (int c = 0; c < desc.characterCount; ++c)
            MatchCharacterRow(ctx, w, edgeW, count, desc.Row(c), elements, c, scratch, out);
    }
    if (out.empty()) return false;
    SortPatternsByScore(out);
    const bool code128Full = fullSearch && ctx->state && ctx->state->format == kCode128;
    size_t filled = 0;
    for (; filled < out.size() && filled < 3; ++filled) {
        // After a full Code 128 search a runner-up must lie within 5 points of the best: with 90
        // on top, 85 is kept and 84 ends the list.
        if (filled > 0 && code128Full && out[filled].score < out[0].score - 5) break;
        unit.candidates[filled] = out[filled];
    }
    static const OnedPattern kNoCandidate;
    // The remaining slots may hold candidates from an earlier use of the unit. Those already at
    // score 0 and value -1 are left alone, which saves the copy.
    for (; filled < 3; ++filled)
        if (unit.candidates[filled].score != 0 || unit.candidates[filled].value != -1) unit.candidates[filled] = kNoCandidate;
    unit.kind = kUnitCharacter;
    unit.score = out[0].score;
    return true;
}

// Writes the three indices widest first and keeps x, y, z order among equal widths, as a stable
// sort would. Widths 20, 10, 20 at 0, 2, 4 give 0, 4, 2. OrderElementsByWidth depends on this
// agreement between its two paths.
void OrderThreeByWidth(const int* w, int x, int y, int z, int* out) {
    int a = x, b = y, c = z;
    if (!(w[y] > w[x])) {
        if (!(w[z] > w[y])) {
            // x, y, z
        } else {
            std::swap(b, c);
            if (w[b] > w[a]) std::swap(a, b);
        }
    } else {
        if (w[z] > w[y]) {
            a = z;
            b = y;
            c = x;
        } else {
            std::swap(a, b);
            if (w[c] > w[b]) std::swap(b, c);
        }
    }
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

// Bars sit at even indices and spaces at odd ones. The result lists all bars widest first, then
// all spaces, and order must have room for both.
void OrderElementsByWidth(const int* w, int barCount, int spaceCount, int* order) {
    if (barCount == 3 && spaceCount == 3) {
        OrderThreeByWidth(w, 0, 2, 4, order);
        OrderThreeByWidth(w, 1, 3, 5, order + 3);
        return;
    }
    int k = 0;
    for (int i = 0; i < barCount; ++i) order[k++] = 2 * i;
    for (int i = 0; i < spaceCount; ++i) order[k++] = 2 * i + 1;
    auto wider = [w](int a, int b) { return w[a] > w[b]; };
    std::stable_sort(order, order + barCount, wider);
    std::stable_sort(order + barCount, order + barCount + spaceCount, wider);
}

// Writes twelve values, six for bars and six for spaces: a triple for the widest element and one
// for the narrowest. Mode 1 demands the first element named, mode 0 accepts either, and -1 means
// no constraint because all three are equal. Bars of 2, 1, 1 give 1, 0, 2 and 0, 4, 2: element 0
// must be widest, and 4 or 2 may be narrowest.
void BuildRankConstraints(const int* m, int* c) {
    for (int kind = 0; kind < 2; ++kind) {
        int* t = c + kind * 6;
        const int x = kind, y = kind + 2, z = kind + 4;
        if (m[x] == m[y] && m[y] == m[z]) {
            std::fill(t, t + 6, -1);
            continue;
        }
        int o[3];
        OrderThreeByWidth(m, x, y, z, o);
        t[0] = m[o[0]] > m[o[1]] ? 1 : 0;
        t[1] = o[0];
        t[2] = o[1];
        t[3] = m[o[2]] < m[o[1]] ? 1 : 0;
        t[4] = o[2];
        t[5] = o[1];
    }
}

// Takes the constraints from BuildRankConstraints and an order from OrderElementsByWidth for three
// bars and three spaces. The counts in m are read in strict mode alone.
bool ViolatesRankConstraints(const int* c, const int* order, const int* m, bool strict) {
    // Where the widest bar, narrowest bar, widest space and narrowest space stand in the order,
    // matching the sequence of the four triples.
    static const int kPositions[4] = {0, 2, 3, 5};
    for (int i = 0; i < 4; ++i) {
        const int mode = c[3 * i], a = c[3 * i + 1], b = c[3 * i + 2];
        if (mode == -1) continue;
        const int at = order[kPositions[i]];
        if (!strict) {
            if (mode == 0 ? (at != a && at != b) : at != a) return true;
            continue;
        }
        const int base = i < 2 ? 0 : 3;
        const int o0 = order[base], o1 = order[base + 1], o2 = order[base + 2];
        if (i % 2 == 0) {
            // The widest element is tested only if its count stands out, and either element named
            // will do. Counts 3, 1, 1 lead by two and are tested; 2, 1, 1 are not.
            if ((m[o0] == 4 || m[o0] - m[o1] >= 2) && o0 != a && o0 != b) return true;
        } else {
            if ((m[o0] == 4 || m[o1] - m[o2] >= 2) && o2 != a && o2 != b) return true;
        }
    }
    return false;
}

}  // namespace qtx
}  // namespace velorin

namespace velorin {
namespace qtx {

// Lends the state a narrow and a wide width taken from the character itself, for as long as this
// object lives. It acts only in the two-width mode when no narrow width is known. The old values
// are saved before the body changes them.
CharacterWidthsWhenUnmeasured::CharacterWidthsWhenUnmeasured(FragmentDecodeState& state, const int* w, int n)
    : state_(state), narrow_(state.narrowWidth), wide_(state.wideWidth) {
    if (state.twoWidthMode != 1 || state.narrowWidth > 0 || n < 2) return;
    const int lo = *std::min_element(w, w + n), hi = *std::max_element(w, w + n);
    // The widest must be at least one and a half times the narrowest: beside 10, a 15 passes and a
    // 14 does not. The widths are stored either way, so callers have to look at ok.
    ok = 2 * hi >= 3 * lo;
    state.narrowWidth = lo;
    state.wideWidth = hi;
}

// Puts both widths back even if the constructor changed nothing, so other changes made to them in
// the meantime are lost.
CharacterWidthsWhenUnmeasured::~CharacterWidthsWhenUnmeasured() {
    state_.narrowWidth = narrow_;
    state_.wideWidth = wide_;
}

// The score must exceed the threshold, not just reach it. The candidate keeps a pointer to the row
// as well as a copy of its counts, so the row must outlive any use of that reference.
bool AddRowCandidate(FragmentDecodeContext* ctx, int* w, int n, const int* row, int value, int threshold,
                     std::vector<OnedPattern>& list) {
    const int s = MatchElementsToPattern(ctx, w, n, row);
    if (s <= threshold) return false;
    list.emplace_back();
    OnedPattern& p = list.back();
    std::copy(row, row + n, p.moduleWidths);
    p.elementCount = n;
    p.reference = row;
    p.value = value;
    p.score = p.rawScore = std::min(s, 100);
    p.lastRun = n - 1;
    return true;
}

// Sorts the caller's list in place and keeps up to three candidates above half the best score.
// With a best of 81 the limit is 40, so 41 stays and 40 ends the list. An empty list returns false
// and leaves the unit unchanged.
bool FillUnitFromBestHalf(OnedUnit& unit, std::vector<OnedPattern>& list) {
    if (list.empty()) return false;
    SortPatternsByScore(list);
    static const OnedPattern kNoCandidate;
    const int best = list[0].score;
    size_t filled = 0;
    for (; filled < list.size() && filled < 3; ++filled) {
        if (filled > 0 && list[filled].score <= best / 2) break;
        unit.candidates[filled] = list[filled];
    }
    for (; filled < 3; ++filled) unit.candidates[filled] = kNoCandidate;
    unit.kind = kUnitCharacter;
    unit.score = best;
    return true;
}

}  // namespace qtx
}  // namespace velorin
