/*
 * Tries to read a blurred dot symbol by building one module matrix after another until one
 * decodes. The grey area is thresholded, its side dot lines are measured, and a perspective warp
 * gives an image with equal dot spacing. The sampler, the diagonal lattice and colour voting are
 * tried on that image, and a periodic lattice on the unwarped area comes last. DetectDotGrid has
 * to run first, because the later steps use the warped image, grid corners and module size it
 * stores. SampleAndDecode is the common end: it turns the current bit matrix into a result whose
 * corners come from the quad, not from the warped grid corners.
 */
#include "maxidot/DotCodeDeblur.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/core.hpp>

#include "decode/MaxiCodeDotCodeReaders.h"
#include "geometry/ProbeLine.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "maxidot/DotCodeDecoder.h"
#include "maxidot/DotCodeSampler.h"
#include "params/FormatParameters.h"

namespace velorin {
namespace qtx {

namespace {

// The same value selects the format parameters that give the mirror mode and labels the finished
// result.
const int32_t kDotCodeFormat2 = 0x2;
// Images up to this many pixels are thresholded with the inner-space fill.
const int64_t kFillPixelLimit = 40000000;
// The rescaling to equal dot spacing never enlarges an axis more than this.
const float kMaxStretch = 4.0f;

// Hands the thresholding call a copy rather than the caller's image. The pixel count is taken in
// 64 bits because rows times columns can exceed an int.
VLRef<VLMatrix> Threshold(const VLMatrix& grey, int block) {
    VLRef<VLMatrix> binary(new VLMatrix(grey.Rows(), grey.Cols(), CV_8UC1));
    VLRef<VLMatrix> copy(new VLMatrix());
    grey.CopyTo(copy.Get());
    const bool small = static_cast<int64_t>(grey.Rows()) * grey.Cols() <= kFillPixelLimit;
    BinImgWithFillInnerSpace(*copy, *binary, block, block, 10, 4, small, -1);
    return binary;
}

// The corners' bounding box with a margin (a share of its longer side) for a box that cuts the
// symbol short, inside the image.
VLRect AroundCorners(const VLPoint_<int> corners[4], const VLMatrix& image, float share = 1.0f / 6.0f) {
    VLRect box{0, 0, 0, 0};
    ComputePointsBoundingRect(corners, 4, box);
    // The longer side sets the margin on both axes: with the default share a 120 x 60 box gains 20
    // pixels on every side before clipping.
    const int margin = static_cast<int>(std::max(box.width, box.height) * share);
    const int x0 = std::max(0, box.x - margin), y0 = std::max(0, box.y - margin);
    const int x1 = std::min(image.Cols(), box.x + box.width + margin);
    const int y1 = std::min(image.Rows(), box.y + box.height + margin);
    // A box wholly outside the image would put x1 below x0, so the size is held at zero instead of
    // going negative.
    return VLRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

// Opposite sides are averaged, so top and bottom give the horizontal pitch and right and left the
// vertical one. When only one side of a pair was measured, its pitch stands for both.
float PlanEqualSpacing(const float pitch[4], float moduleSize, bool& alongX, float& factor) {
    auto combine = [](float a, float b) { return a > 0.0f && b > 0.0f ? (a + b) / 2.0f : std::max(a, b); };
    const float h = combine(pitch[0], pitch[2]), v = combine(pitch[1], pitch[3]);
    // Small dots: the finer axis is stretched to the coarser; large dots: the coarser shrunk.
    float s, t;
    // Pitches of 8 across and 10 down take the first branch: x is scaled by 10 / 8 = 1.25 and the
    // module size becomes 10. Pitches of 20 and 25 take the second: y is scaled by 20 / 25 = 0.8
    // and the module size becomes 20.
    if (std::min(h, v) <= 16.0f) {
        alongX = h < v;
        s = std::min(h, v);
        t = std::max(h, v);
    } else {
        alongX = h > v;
        s = std::max(h, v);
        t = std::min(h, v);
    }
    // Without a pitch on both axes there is no ratio, so the factor stays 1. The one measured
    // pitch is then returned as module size, or the old size when neither axis was measured.
    factor = 1.0f;
    if (s != 0.0f && t != 0.0f) {
        factor = std::min(t / s, kMaxStretch);
        return t;
    }
    return t > 0.0f ? t : moduleSize;
}

// The whole decoding attempt runs inside the constructor, so every member it reads must be set
// before the last line. The two spans are taken from the original quad and go into the result
// unchanged by the warp.
DeblurDotCode::DeblurDotCode(const VLRef<VLMatrix>& greyImage, const VLPoint_<int> q[4],
                             const CImageParameters* imageParameters, void* samplerSettings, VLContourImgBase* stop,
                             float size)
    : moduleSize(size),
      mirrorMode(4),
      grey(greyImage),
      params(imageParameters),
      settings(samplerSettings),
      stopContext(stop),
      slopeA(-1.0f),
      slopeB(1.0f),
      innerTop(0),
      innerBottom(0),
      innerLeft(0),
      innerRight(0),
      latticeRows(0),
      latticeColumns(0),
      latticeCode(0),
      firstLineFlag(false) {
    for (int i = 0; i < 4; ++i) {
        quad[i] = q[i];
        gridCorners[i] = q[i];
    }
    widthSpan = std::max(q[1].x, q[2].x) - std::min(q[0].x, q[3].x);
    heightSpan = std::max(q[2].y, q[3].y) - std::min(q[0].y, q[1].y);
    const CFormatParameters* spec = params ? params->FindFormatParameters_2(kDotCodeFormat2) : nullptr;
    if (spec) mirrorMode = spec->GetMirrorMode();
    DeblurAndDecode();
}

DeblurDotCode::~DeblurDotCode() {}

// Without a stop context the work is never interrupted.
bool DeblurDotCode::Stopped() const { return stopContext && VLContourImgBase::IsNeedExiting(stopContext); }

bool DeblurDotCode::DeblurAndDecode() {
    // Written as a negated comparison so that a NaN module size is refused as well as zero or a
    // negative one.
    if (!grey || grey->IsEmpty() || grey->Type() != CV_8UC1 || !(moduleSize > 0.0f)) return false;
    VLRef<VLMatrix> binary = Threshold(*grey, 21);
    if (Stopped()) return false;
    DetectDotGrid(binary);
    if (Stopped() || !rectified || rectified->IsEmpty()) return false;
    VLRef<VLMatrix> copy = VLMatrix::Clone(*rectified);
    // The warp resampled the grey values, so the first threshold image no longer fits and a new
    // one is made from the warped image.
    binary = Threshold(*copy, 21);

    QTX_CodeArea area(rectified->Cols(), rectified->Rows());
    area.SetCorners(gridCorners);
    area.moduleSize = moduleSize;
    {
        DotCodeSmapler sampler(binary, copy, settings);
        samplerResult = sampler.Sample(&area);
        VLRef<VLMatrix> moduleGrey;
        if (sampler.SampleBits(samplerResult, moduleGrey)) {
            bits = samplerResult->GetBitMatrix();
            if (SampleAndDecode()) return true;
        }
    }
    // Dropping the sampler's result matters for the next attempts: SampleAndDecode would otherwise
    // take its confidence from the failed sampling instead of scoring the lattice's matrix.
    samplerResult = VLRef<QTXSamplerResult>();
    if (Stopped()) return false;
    if (FitDiagonalLines(gridCorners, moduleSize) && !Stopped() && BuildLatticePoints(aLines, bLines)) {
        BuildLatticeMatrix(latticePoints);
        if (Stopped()) return false;
        if (SampleAndDecode()) return true;
        // Voting is tried only after the thresholded lattice matrix failed to decode, and it
        // reuses the same lattice.
        if (VoteModuleColours() && SampleAndDecode()) return true;
    }
    if (Stopped()) return false;
    // Under heavy blur the side dot lines, and so the warp, go wrong where the period of the dots
    // still shows: the periodic lattice is fitted on the area as located.
    if (DecodePeriodicLattice(grey, AroundCorners(quad, *grey))) return true;
    return static_cast<bool>(result);
}

// Temporarily moves the quad and module size into the source image, runs the periodic lattice
// there and maps the found corners forward again. On failure both members get their old values
// back; on success they stay in source pixels, and only the result's points are in the area's
// image.
bool DeblurDotCode::DecodePeriodicLatticeOnSource(const VLRef<VLMatrix>& source, const VLMatrix& warp) {
    if (result) return true;
    if (!source || source->IsEmpty() || source->Type() != CV_8UC1 || Stopped()) return false;
    cv::Mat forward;
    warp.Mat().convertTo(forward, CV_64F);
    // The inverse is needed to carry the quad back to the source, so a matrix of the wrong shape,
    // a near-singular one or one with a NaN determinant ends the attempt here.
    if (forward.rows != 3 || forward.cols != 3 || !(std::fabs(cv::determinant(forward)) > 1e-12)) return false;
    const cv::Mat back = forward.inv();
    std::vector<cv::Point2f> here(4), there;
    for (int i = 0; i < 4; ++i) here[i] = cv::Point2f(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y));
    cv::perspectiveTransform(here, there, back);
    double lengthHere = 0.0, lengthThere = 0.0;
    for (int i = 0; i < 4; ++i) {
        // The bound keeps the later rounding to int and the box arithmetic in range when a corner
        // is mapped close to infinity.
        if (!std::isfinite(there[i].x) || !std::isfinite(there[i].y) || std::fabs(there[i].x) > 1e6f ||
            std::fabs(there[i].y) > 1e6f)
            return false;
        lengthHere += cv::norm(here[(i + 1) % 4] - here[i]);
    }
    for (int i = 0; i < 4; ++i) lengthThere += cv::norm(there[(i + 1) % 4] - there[i]);
    if (!(lengthHere > 0.0) || !(lengthThere > 0.0)) return false;
    const VLPoint_<int> kept[4] = {quad[0], quad[1], quad[2], quad[3]};
    const float keptSize = moduleSize;
    for (int i = 0; i < 4; ++i) quad[i] = VLPoint_<int>(RoundHalfAway(there[i].x), RoundHalfAway(there[i].y));
    // The module size follows the ratio of the quad's perimeters: if 400 pixels here become 800 in
    // the source, a module of 5 becomes 10.
    moduleSize = static_cast<float>(moduleSize * lengthThere / lengthHere);
    // The lattice works on a copy of the wider box and the local means around it, not on the
    // whole (maybe page-sized) image.
    const VLRect wide = AroundCorners(quad, *source, 1.0f);
    // The pad is six modules plus two pixels, so 62 for a module of 10, and the cap of 1000 bounds
    // the copied part.
    const int pad = static_cast<int>(std::min(6.0f * moduleSize + 2.0f, 1000.0f));
    const int x0 = std::max(0, wide.x - pad), y0 = std::max(0, wide.y - pad);
    const int x1 = std::min(source->Cols(), wide.x + wide.width + pad);
    const int y1 = std::min(source->Rows(), wide.y + wide.height + pad);
    bool read = false;
    if (wide.width > 0 && wide.height > 0 && x1 > x0 && y1 > y0) {
        VLRef<VLMatrix> part(new VLMatrix());
        source->Mat()(cv::Rect(x0, y0, x1 - x0, y1 - y0)).copyTo(part->Mat());
        // The quad and both boxes are now relative to the copied part. The loop after the attempts
        // adds x0 and y0 back whether or not they succeeded.
        for (int i = 0; i < 4; ++i) quad[i] = VLPoint_<int>(quad[i].x - x0, quad[i].y - y0);
        const VLRect near = AroundCorners(quad, *part);
        const VLRect far{wide.x - x0, wide.y - y0, wide.width, wide.height};
        // A blurred symbol's area may hold only a part of it: the wider box follows.
        beyondArea = true;
        read = DecodePeriodicLattice(part, near) || (!Stopped() && DecodePeriodicLattice(part, far));
        beyondArea = false;
        for (int i = 0; i < 4; ++i) {
            quad[i] = VLPoint_<int>(quad[i].x + x0, quad[i].y + y0);
            if (read) gridCorners[i] = VLPoint_<int>(gridCorners[i].x + x0, gridCorners[i].y + y0);
        }
    }
    if (read && result) {
        // Back into the area's image, where the caller reports the result from.
        std::vector<cv::Point2f> corner(4), mapped;
        // The points are rewritten from the quad because those made during decoding were in the
        // coordinates of the copied part.
        for (int i = 0; i < 4; ++i) corner[i] = cv::Point2f(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y));
        cv::perspectiveTransform(corner, mapped, forward);
        zxing::ResultPointList& points = result->GetResultPoints();
        for (size_t i = 0; i < points.size() && i < 4; ++i) {
            points[i]->SetX(mapped[i].x);
            points[i]->SetY(mapped[i].y);
        }
        result->ownCorners = true;
        return true;
    }
    result.Reset();
    for (int i = 0; i < 4; ++i) quad[i] = kept[i];
    moduleSize = keptSize;
    return false;
}

void DeblurDotCode::DetectDotGrid(const VLRef<VLMatrix>& binary) {
    if (!binary || binary->IsEmpty()) return;
    VLPoint_<int> refined[4];
    // The negative x is a marker: if it is still there after RefineCorners, no refined corners
    // were delivered and the quad's own corners are used.
    refined[0].x = -1;
    {
        DotCodeSmapler sampler(binary, VLRef<VLMatrix>(), settings);
        sampler.RefineCorners(quad, refined, moduleSize);
    }
    VL_LineSegmentEnhanced sides[4];
    float pitch[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        // The sides are searched with the module size as located; PlanEqualSpacing may replace it
        // only after all four pitches are known.
        sides[i] = FindSideDotLine(*binary, i, pitch[i]);
        gridCorners[i] = refined[0].x >= 0 ? refined[i] : quad[i];
    }
    bool alongX = false;
    float factor = 1.0f;
    moduleSize = PlanEqualSpacing(pitch, moduleSize, alongX, factor);
    if (factor != 1.0f) {
        for (int i = 0; i < 4; ++i) {
            // Scaling the coordinate from the origin matches the output size below, which is
            // enlarged or shrunk by the same factor on the same axis.
            int& c = alongX ? gridCorners[i].x : gridCorners[i].y;
            c = RoundHalfAway(c * factor);
        }
    }

    std::vector<VLPoint_<float>> from, to;
    // Corner i is where its two sides cross, in the quad's order: left and top, top and right,
    // bottom and right, bottom and left. Sides that do not intersect leave the quad's corner in
    // place.
    const int pairs[4][2] = {{0, 3}, {0, 1}, {2, 1}, {2, 3}};
    for (int i = 0; i < 4; ++i) {
        VLPoint_<float> p;
        if (!VL_LineSegmentEnhanced::GetIntersection(sides[pairs[i][0]], sides[pairs[i][1]], p))
            p = VLPoint_<float>(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y));
        from.push_back(p);
        to.emplace_back(static_cast<float>(gridCorners[i].x), static_cast<float>(gridCorners[i].y));
    }
    VLRef<VLMatrix> transform;
    GetPerspectiveTransform(&transform, from, to);
    // Leaving early keeps the rectified image unset, which DeblurAndDecode takes as the end of the
    // attempt.
    if (!transform) return;
    const int width = static_cast<int>(grey->Cols() * (alongX ? factor : 1.0f));
    const int height = static_cast<int>(grey->Rows() * (alongX ? 1.0f : factor));
    if (width <= 0 || height <= 0) return;
    VLRef<VLMatrix> out(new VLMatrix());
    VLWarpPerspective(grey.Get(), out.Get(), transform.Get(), width, height, 1, 0);
    if (!out->IsEmpty()) rectified = out;
}

VL_LineSegmentEnhanced DeblurDotCode::FindSideDotLine(const VLMatrix& binary, int side, float& pitch) const {
    pitch = 0.0f;
    const int e = RoundHalfAway(moduleSize);
    const VLPoint_<int> start = quad[side], end = quad[(side + 1) % 4];
    static const int kInward[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    const int ix = kInward[side][0], iy = kInward[side][1];
    if (e < 1) return VL_LineSegmentEnhanced(start, end);
    float best = 0.0f;
    bool found = false;
    VLPoint_<int> bs, be;
    // Both ends slide inwards independently over one module, so a tilted dot line is found too; a
    // module of 10 gives 100 candidates. The comparison is strict, so among equal means the first
    // one tried is kept.
    for (int s = 0; s < e; ++s) {
        for (int u = 0; u < e; ++u) {
            const VLPoint_<int> a(start.x + ix * s, start.y + iy * s), b(end.x + ix * u, end.y + iy * u);
            const float mean = MeanDarkRunLength(binary, a, b);
            if (mean > best) {
                best = mean;
                bs = a;
                be = b;
                found = true;
            }
        }
    }
    if (!found) return VL_LineSegmentEnhanced(VLPoint_<int>(start.x + ix * e, start.y + iy * e), end);
    FitLineThroughEndDots(binary, bs, be, side % 2 == 1, moduleSize);
    VL_LineSegmentEnhanced line(bs, be);
    // The pitch is measured while the line still runs through the dots; only then is it pushed out
    // by half a module to the outer edge of the symbol.
    MeasureDotPitch(binary, line, pitch);
    const int out = RoundHalfAway(moduleSize / 2.0f);
    line.SetEndPoints(VLPoint_<int>(bs.x - ix * out, bs.y - iy * out), VLPoint_<int>(be.x - ix * out, be.y - iy * out));
    line.ResetCache();
    return line;
}

void DeblurDotCode::MeasureDotPitch(const VLMatrix& binary, const VL_LineSegmentEnhanced& line, float& pitch) const {
    BinaryProbeLineParams params;
    params.image = &binary;
    params.start = line.start;
    params.end = line.end;
    params.startColour = 2;
    const VL_BinaryImageProbeLine probe(params, 0);
    const std::vector<ProbeLineRun>& runs = probe.runs;
    const float m = moduleSize;
    // The smallest colour-0 run of plausible dot size becomes the reference. If there is none, d
    // stays so large that no run counts as near it, and the pitch is left untouched.
    float d = static_cast<float>(INT_MAX);
    for (const ProbeLineRun& r : runs)
        if (r.colour == 0 && r.length >= 0.7f * m && r.length <= 1.5f * m) d = std::min(d, static_cast<float>(r.length));
    if (runs.size() < 2) return;
    float sum = 0.0f;
    int count = 0;
    auto near = [d](int length) { return length >= 0.7f * d && length <= 1.5f * d; };
    for (size_t i = 1; i < runs.size(); ++i) {
        if (!near(runs[i - 1].length) || !near(runs[i].length)) continue;
        // Averaging two neighbours cancels the spread of the dots: runs of 9 and 11 give 10, and
        // so do 11 and 9. A pair with a wide gap, as a missing dot leaves, was skipped above.
        sum += 0.5f * static_cast<float>(runs[i - 1].length + runs[i].length);
        ++count;
    }
    if (count == 0) return;
    // Touching dots merge into runs of two modules and more: a pitch far from the located module
    // size measures those, not the dots.
    const float measured = sum / static_cast<float>(count);
    if (measured >= 0.8f * m && measured <= 1.25f * m) pitch = measured;
}

// Can be called repeatedly: a matrix that fails to decode leaves the result as it was. Each call
// uses a fresh decoder with the mirror mode from the format parameters.
bool DeblurDotCode::SampleAndDecode() {
    if (!bits) return false;
    DotCodeDecoder decoder(mirrorMode);
    VLRef<zxing::DecoderResult> decoded = decoder.Decode(bits);
    if (!decoded) return false;
    zxing::ResultPointList points;
    for (int i = 0; i < 4; ++i)
        points.push_back(VLRef<zxing::ResultPoint>(
            new zxing::ResultPoint(static_cast<float>(quad[i].x), static_cast<float>(quad[i].y))));
    VLRef<zxing::Result> made(new zxing::Result(zxing::Result::SecondGroup(), decoded->GetText(),
                                                decoded->GetRawBytes(), zxing::ByteArrayRef(), points,
                                                kDotCodeFormat2, static_cast<int32_t>(moduleSize), widthSpan,
                                                heightSpan, 0));
    // The confidence comes from the sampler when its matrix was decoded, else from scoring the
    // matrix on the warped image, and stays 0 when neither is there.
    int32_t c = 0;
    if (samplerResult) {
        c = samplerResult->GetConfidence();
    } else if (rectified) {
        // Scores the decoded matrix against the rectified image.
        DotCodeSmapler scorer(rectified, rectified, settings);
        const zxing::ResultPoint p0(static_cast<float>(gridCorners[0].x), static_cast<float>(gridCorners[0].y));
        const zxing::ResultPoint p1(static_cast<float>(gridCorners[1].x), static_cast<float>(gridCorners[1].y));
        const zxing::ResultPoint p2(static_cast<float>(gridCorners[2].x), static_cast<float>(gridCorners[2].y));
        const zxing::ResultPoint p3(static_cast<float>(gridCorners[3].x), static_cast<float>(gridCorners[3].y));
        const int w = static_cast<int>(bits->GetWidth()), h = static_cast<int>(bits->GetHeight());
        // The two bottom corners are passed in swapped order, bottom-left before bottom-right,
        // unlike the order of the grid corners.
        VLRef<VLMatrix> transform = scorer.BuildTransform(&p0, &p1, &p3, &p2, w, h);
        VLRef<VLMatrix> moduleGrey;
        VLRef<zxing::BitMatrix> given = bits;
        SampleModuleGrid(&scorer, rectified, moduleGrey, w, h, transform.Get(), c, false, false, true, 0, 0, given,
                         true);
    }
    made->samplingConfidence = c;
    const int32_t d = CorrectionShare(decoded->GetCodewordCount(), decoded->GetErrorsCorrected(), c);
    made->SetConfidence(zxing::BlendConfidence(70.0f, static_cast<float>(d), 0.6f, 0.0f, 70.0f));
    made->SetSamplingMatrix(bits);
    made->isMirrored = decoded->mirrored;
    result = made;
    return true;
}

}  // namespace qtx
}  // namespace velorin
