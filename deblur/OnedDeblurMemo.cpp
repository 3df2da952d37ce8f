#include "deblur/OnedDeblurMemo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include <opencv2/core.hpp>

#include "contour/QuadWarp.h"
#include "geometry/CodeArea.h"

namespace velorin {
namespace qtx {

namespace {

// A new field must join the lists below, or a replay could skip what it changes.
static_assert(sizeof(DeblurElement) == 128, "DeblurElement changed: update ElementFields");
static_assert(sizeof(DirectionVote) == 72, "DirectionVote changed: update VoteFields");
static_assert(sizeof(OneD_Debluring) == 432, "OneD_Debluring changed: update Fields and the State");

// Every value field of the deblur object. Left out, and taken apart in the State: the strip,
// profile and slope buffers, the votes (by content), the DataBar area (by its group); the stop
// context, the settings (never read), the memo itself and the strip share (the same pixels
// either way) are no state of the step.
auto Fields(OneD_Debluring& d) {
    return std::tie(d.deviationFactor, d.mode, d.retryKind, d.patternFlag, d.direction, d.format, d.elements,
                    d.stripScale, d.equalisedStrip, d.minModuleWidth, d.widthQuantileLow, d.widthQuantileHigh,
                    d.moduleWidthFraction, d.wideBarsDark, d.profileLength, d.stripScaleInt, d.slopeLength,
                    d.barCentres, d.spaceCentres, d.barSpaceBias, d.fineBarCentres, d.fineSpaceCentres,
                    d.fineCentresReady, d.edgeSteepness, d.spaceLevel, d.barLevel, d.lightestBarLevel,
                    d.darkestSpaceLevel, d.barLevels, d.spaceLevels, d.maxBarModules, d.maxSpaceModules,
                    d.dataBarValue, d.dataBarFinders, d.rowSpanModules, d.twoWidth, d.inkReference[0], d.inkReference[1]);
}

auto ElementFields(const DeblurElement& e) {
    return std::tie(e.count, e.width, e.altCount, e.altWidth, e.fitCount, e.centre, e.fitStart, e.fitEnd, e.start,
                    e.end, e.sampledStart, e.sampledEnd, e.moduleWidth, e.fitMean, e.level, e.levelIndex, e.ink,
                    e.valid, e.hasInnerEdges, e.innerEdge1, e.innerEdge2, e.dirty, e.shrinkRequest, e.growRequest,
                    e.countChange, e.levelReclassified, e.splitPiece, e.fixed, e.excluded, e.keepAboveOne,
                    e.levelWidth, e.refitChanged);
}

auto VoteFields(const DirectionVote& v) {
    return std::tie(v.forwardVotes, v.backwardVotes, v.format, v.firstElement, v.lastElement, v.reserved0,
                    v.reservedList, v.reserved1, v.reservedFlag);
}

template <class T>
struct ValuesOf;
template <class... T>
struct ValuesOf<std::tuple<T&...>> {
    using type = std::tuple<T...>;
};
using FieldValues = ValuesOf<decltype(Fields(std::declval<OneD_Debluring&>()))>::type;

// Equal to the bit: -0 and 0 differ, a NaN equals only the same NaN.
template <class T>
std::enable_if_t<std::is_arithmetic<T>::value, bool> Same(const T& a, const T& b);
template <class A, class B>
bool Same(const std::pair<A, B>& a, const std::pair<A, B>& b);
template <class T>
bool Same(const std::vector<T>& a, const std::vector<T>& b);
bool Same(const DeblurElement& a, const DeblurElement& b);
bool Same(const DirectionVote& a, const DirectionVote& b);
template <class... A, class... B>
bool Same(const std::tuple<A...>& a, const std::tuple<B...>& b);

template <class T>
std::enable_if_t<std::is_arithmetic<T>::value, bool> Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class A, class B>
bool Same(const std::pair<A, B>& a, const std::pair<A, B>& b) {
    return Same(a.first, b.first) && Same(a.second, b.second);
}

template <class T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i])) return false;
    return true;
}

template <class... A, class... B, size_t... I>
bool SameAt(const std::tuple<A...>& a, const std::tuple<B...>& b, std::index_sequence<I...>) {
    bool same = true;
    // Stops at the first difference.
    (void)std::initializer_list<int>{(same = same && Same(std::get<I>(a), std::get<I>(b)), 0)...};
    return same;
}

template <class... A, class... B>
bool Same(const std::tuple<A...>& a, const std::tuple<B...>& b) {
    static_assert(sizeof...(A) == sizeof...(B), "tuples of different lengths");
    return SameAt(a, b, std::index_sequence_for<A...>{});
}

bool Same(const DeblurElement& a, const DeblurElement& b) { return Same(ElementFields(a), ElementFields(b)); }

bool Same(const DirectionVote& a, const DirectionVote& b) { return Same(VoteFields(a), VoteFields(b)); }

bool SameMatrix(const VLRef<VLMatrix>& a, const VLRef<VLMatrix>& b) {
    if (!a || !b) return !a && !b;
    if (a.Get() == b.Get()) return true;
    const VLMatrix &x = *a, &y = *b;
    if (x.Rows() != y.Rows() || x.Cols() != y.Cols() || x.Type() != y.Type() || x.IsBinary() != y.IsBinary() ||
        x.GetXResolution() != y.GetXResolution() || x.GetYResolution() != y.GetYResolution())
        return false;
    const size_t bytes = static_cast<size_t>(x.Cols()) * x.Mat().elemSize();
    for (int r = 0; r < x.Rows(); ++r)
        if (std::memcmp(x.Ptr<unsigned char>(r), y.Ptr<unsigned char>(r), bytes) != 0) return false;
    return true;
}

bool SameArray(const VLRef<VLArray<double>>& a, const VLRef<VLArray<double>>& b) {
    if (!a || !b) return !a && !b;
    if (a.Get() == b.Get()) return true;
    return a->Length() == b->Length() &&
           std::memcmp(a->Data(), b->Data(), static_cast<size_t>(a->Length()) * sizeof(double)) == 0;
}

VLRef<VLArray<double>> CopyOf(const VLArray<double>& a) {
    VLRef<VLArray<double>> c(new VLArray<double>(a.Length()));
    std::memcpy(c->Data(), a.Data(), static_cast<size_t>(a.Length()) * sizeof(double));
    return c;
}

// The live value when equal to the held copy, else a new copy that becomes the held one.
VLRef<VLMatrix> Share(const VLRef<VLMatrix>& live, VLRef<VLMatrix>& held) {
    if (!live) return VLRef<VLMatrix>();
    if (!SameMatrix(held, live)) held = VLMatrix::Clone(*live);
    return held;
}

VLRef<VLArray<double>> Share(const VLRef<VLArray<double>>& live, VLRef<VLArray<double>>& held) {
    if (!live) return VLRef<VLArray<double>>();
    if (!SameArray(held, live)) held = CopyOf(*live);
    return held;
}

// What the steps read of the DataBar area: whether there is one and whether it is in the
// DataBar group.
int AreaFact(const OneD_Debluring& d) {
    if (!d.dataBarContext) return 0;
    return (d.dataBarContext->formatContainer.locatedFormatGroup & LFG_GS1_DATABAR) ? 2 : 1;
}

// The profile and slope pointers are the data of their arrays (or null with them): only then
// do the arrays stand for them.
bool Replayable(const OneD_Debluring& d) {
    return d.profile == (d.profileArray ? d.profileArray->Data() : nullptr) &&
           d.slope == (d.slopeArray ? d.slopeArray->Data() : nullptr);
}

enum Step { kBuildElements, kRefit };

// The pixels of an image that a warp by transform into a cols x rows output can read, as
// [box[0], box[2]) x [box[1], box[3]) clipped to the image: the bounds of the output's corners
// mapped back, widened for the neighbour a linear sample reads and the rounding of its
// fixed-point positions. False when the map back has no bounds over the output (its denominator
// changes sign or comes near zero there).
bool ReadBox(const VLMatrix& transform, int cols, int rows, const VLMatrix& image, int box[4]) {
    const cv::Mat& m = transform.Mat();
    if (m.rows != 3 || m.cols != 3 || m.type() != CV_64F || cols <= 0 || rows <= 0) return false;
    cv::Matx33d back;
    if (cv::invert(cv::Matx33d(m), back, cv::DECOMP_LU) == 0) return false;
    const int cx[4] = {0, cols - 1, cols - 1, 0}, cy[4] = {0, 0, rows - 1, rows - 1};
    double w[4], largest = 0;
    for (int i = 0; i < 4; ++i) {
        w[i] = back(2, 0) * cx[i] + back(2, 1) * cy[i] + back(2, 2);
        largest = std::max(largest, std::abs(w[i]));
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        if (!(w[i] * w[0] > 0) || !(std::abs(w[i]) >= 1e-3 * largest)) return false;
        const double x = (back(0, 0) * cx[i] + back(0, 1) * cy[i] + back(0, 2)) / w[i];
        const double y = (back(1, 0) * cx[i] + back(1, 1) * cy[i] + back(1, 2)) / w[i];
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const auto clip = [](double v, int size) { return static_cast<int>(std::min(std::max(v, 0.0), double(size))); };
    box[0] = clip(std::floor(x0) - 2, image.Cols());
    box[1] = clip(std::floor(y0) - 2, image.Rows());
    box[2] = clip(std::floor(x1) + 3, image.Cols());
    box[3] = clip(std::floor(y1) + 3, image.Rows());
    return true;
}

// Some ten steps a strip, a strip or two a symbol: room for the strips of a few areas.
constexpr size_t kMaxEntries = 256;

}  // namespace

struct OnedDeblurMemo::State {
    FieldValues fields;
    int area = 0;
    bool hasVotes = false;
    std::vector<DirectionVote> votes;
    VLRef<VLMatrix> strip;
    VLRef<VLArray<double>> profile, slope;
};

struct OnedDeblurMemo::Entry {
    int step = 0;
    State before, after;
    int rc = 0, twoWidth = 0, moduleSize = 0;
    std::vector<DeblurSequenceEntry> sequence;
    std::vector<DeblurCandidateGroup> groups;
    std::vector<DeblurElementOutput> elements;
};

struct OnedDeblurMemo::Warp {
    int quad[8] = {}, width = 0, height = 0, margin = 0;
    int cols = 0, rows = 0, type = 0;
    bool binary = false;
    int box[4] = {};
    std::vector<unsigned char> pixels;  // those inside box, row after row
    VLRef<VLMatrix> strip;
    int placed[8] = {};
};

namespace {

// The pixels of image inside box, row after row.
void ReadPixels(const VLMatrix& image, const int box[4], std::vector<unsigned char>& out) {
    out.clear();
    if (box[2] <= box[0]) return;
    const size_t bytes = static_cast<size_t>(box[2] - box[0]) * image.Mat().elemSize();
    for (int y = box[1]; y < box[3]; ++y) {
        const unsigned char* row = image.Ptr<unsigned char>(y) + static_cast<size_t>(box[0]) * image.Mat().elemSize();
        out.insert(out.end(), row, row + bytes);
    }
}

bool SamePixels(const VLMatrix& image, const int box[4], const std::vector<unsigned char>& pixels) {
    if (box[2] <= box[0] || box[3] <= box[1]) return pixels.empty();
    const size_t bytes = static_cast<size_t>(box[2] - box[0]) * image.Mat().elemSize();
    if (pixels.size() != bytes * static_cast<size_t>(box[3] - box[1])) return false;
    const unsigned char* kept = pixels.data();
    for (int y = box[1]; y < box[3]; ++y, kept += bytes) {
        const unsigned char* row = image.Ptr<unsigned char>(y) + static_cast<size_t>(box[0]) * image.Mat().elemSize();
        if (std::memcmp(row, kept, bytes) != 0) return false;
    }
    return true;
}

bool SameWarp(const OnedDeblurMemo::Warp& w, const VLMatrix& image, const int quad[8], int width, int height,
              int margin) {
    return std::equal(quad, quad + 8, w.quad) && w.width == width && w.height == height && w.margin == margin &&
           w.cols == image.Cols() && w.rows == image.Rows() && w.type == image.Type() &&
           w.binary == image.IsBinary() && SamePixels(image, w.box, w.pixels);
}

bool Matches(const OnedDeblurMemo::State& s, OneD_Debluring& d) {
    return Same(s.fields, Fields(d)) && s.area == AreaFact(d) && s.hasVotes == (d.directionVotes != nullptr) &&
           (!s.hasVotes || Same(s.votes, *d.directionVotes)) && SameArray(s.profile, d.profileArray) &&
           SameArray(s.slope, d.slopeArray) && SameMatrix(s.strip, d.greyStrip);
}

void CaptureValues(OnedDeblurMemo::State& s, OneD_Debluring& d) {
    s.fields = Fields(d);
    s.area = AreaFact(d);
    s.hasVotes = d.directionVotes != nullptr;
    if (s.hasVotes) s.votes = *d.directionVotes;
}

}  // namespace

OnedDeblurMemo::OnedDeblurMemo() = default;
OnedDeblurMemo::~OnedDeblurMemo() = default;

OnedDeblurMemo::Entry* OnedDeblurMemo::Find(int step, OneD_Debluring& d) {
    for (const std::unique_ptr<Entry>& e : entries)
        if (e->step == step && Matches(e->before, d)) return e.get();
    return nullptr;
}

std::unique_ptr<OnedDeblurMemo::Entry> OnedDeblurMemo::Begin(int step, OneD_Debluring& d) {
    std::unique_ptr<Entry> e(new Entry());
    e->step = step;
    CaptureValues(e->before, d);
    e->before.strip = Share(d.greyStrip, lastStrip);
    e->before.profile = Share(d.profileArray, lastProfile);
    e->before.slope = Share(d.slopeArray, lastSlope);
    return e;
}

void OnedDeblurMemo::Keep(std::unique_ptr<Entry> e, OneD_Debluring& d, bool stopped) {
    // A step cut short by a stop request is no outcome of its state.
    if (stopped || !Replayable(d)) return;
    State& a = e->after;
    CaptureValues(a, d);
    // Buffers the step left as they were stay shared with the state before it.
    a.strip = SameMatrix(e->before.strip, d.greyStrip) ? e->before.strip : Share(d.greyStrip, lastStrip);
    a.profile = SameArray(e->before.profile, d.profileArray) ? e->before.profile : Share(d.profileArray, lastProfile);
    a.slope = SameArray(e->before.slope, d.slopeArray) ? e->before.slope : Share(d.slopeArray, lastSlope);
    // The oldest steps make room: a strip comes again soon after it was first decoded.
    if (entries.size() >= kMaxEntries) entries.erase(entries.begin());
    entries.push_back(std::move(e));
}

void OnedDeblurMemo::Restore(const Entry& e, OneD_Debluring& d) const {
    const State &b = e.before, &a = e.after;
    Fields(d) = a.fields;
    if (a.hasVotes && d.directionVotes) *d.directionVotes = a.votes;
    // The live buffers equal the ones before the step; only those it replaced are put back, as
    // copies the deblur owns.
    if (a.strip.Get() != b.strip.Get()) d.greyStrip = a.strip ? VLMatrix::Clone(*a.strip) : VLRef<VLMatrix>();
    if (a.profile.Get() != b.profile.Get()) {
        d.profileArray = a.profile ? CopyOf(*a.profile) : VLRef<VLArray<double>>();
        d.profile = d.profileArray ? d.profileArray->Data() : nullptr;
    }
    if (a.slope.Get() != b.slope.Get()) {
        d.slopeArray = a.slope ? CopyOf(*a.slope) : VLRef<VLArray<double>>();
        d.slope = d.slopeArray ? d.slopeArray->Data() : nullptr;
    }
}

VLRef<VLMatrix> OnedDeblurMemo::WarpStrip(const VLMatrix& image, const int quad[8], int width, int height,
                                          int margin, int placed[8]) {
    if (lastWarp && SameWarp(*lastWarp, image, quad, width, height, margin)) {
        std::copy(lastWarp->placed, lastWarp->placed + 8, placed);
        ++replays;
        return VLMatrix::Clone(*lastWarp->strip);
    }
    lastWarp.reset();
    VLRef<VLMatrix> strip(new VLMatrix()), transform(new VLMatrix());
    WarpQuadToRect(&image, quad, strip.Get(), width, height, transform.Get(), placed, margin, margin);
    std::unique_ptr<Warp> w(new Warp());
    if (strip->IsEmpty() || !ReadBox(*transform, strip->Cols(), strip->Rows(), image, w->box)) return strip;
    std::copy(quad, quad + 8, w->quad);
    w->width = width;
    w->height = height;
    w->margin = margin;
    w->cols = image.Cols();
    w->rows = image.Rows();
    w->type = image.Type();
    w->binary = image.IsBinary();
    ReadPixels(image, w->box, w->pixels);
    // The caller may write to its strip.
    w->strip = VLMatrix::Clone(*strip);
    std::copy(placed, placed + 8, w->placed);
    lastWarp = std::move(w);
    return strip;
}

int OnedDeblurMemo::BuildElements(OneD_Debluring& d) {
    // The build's own stop test, without the clock.
    if (!Replayable(d) || d.StopRequested()) return d.BuildElements();
    if (const Entry* e = Find(kBuildElements, d)) {
        Restore(*e, d);
        ++replays;
        return e->rc;
    }
    std::unique_ptr<Entry> e = Begin(kBuildElements, d);
    const int rc = d.BuildElements();
    e->rc = rc;
    Keep(std::move(e), d, d.StopRequested());
    return rc;
}

int OnedDeblurMemo::Refit(OneD_Debluring& d, int* twoWidthOut, std::vector<DeblurSequenceEntry>& sequenceOut,
                          std::vector<DeblurCandidateGroup>& groupsOut, std::vector<DeblurElementOutput>& elementsOut,
                          int* moduleSizeOut) {
    if (!Replayable(d) || d.StopTest()) return d.Refit(twoWidthOut, sequenceOut, groupsOut, elementsOut, moduleSizeOut);
    if (const Entry* e = Find(kRefit, d)) {
        Restore(*e, d);
        if (twoWidthOut) *twoWidthOut = e->twoWidth;
        if (moduleSizeOut) *moduleSizeOut = e->moduleSize;
        sequenceOut = e->sequence;
        groupsOut = e->groups;
        elementsOut = e->elements;
        ++replays;
        return e->rc;
    }
    std::unique_ptr<Entry> e = Begin(kRefit, d);
    // The step sets both counts before it can fail; a caller without them gets nothing written.
    int twoWidth = 0, moduleSize = 0;
    const int rc = d.Refit(&twoWidth, sequenceOut, groupsOut, elementsOut, &moduleSize);
    if (twoWidthOut) *twoWidthOut = twoWidth;
    if (moduleSizeOut) *moduleSizeOut = moduleSize;
    e->rc = rc;
    e->twoWidth = twoWidth;
    e->moduleSize = moduleSize;
    e->sequence = sequenceOut;
    e->groups = groupsOut;
    e->elements = elementsOut;
    Keep(std::move(e), d, d.StopTest());
    return rc;
}

}  // namespace qtx
}  // namespace velorin
