// The MaxiCode sampling pipeline: orientation, straightening, crops and border tracing around
// the bull's eye, then the module grid; one re-crop of the source when the symbol was cut off.
#include <algorithm>
#include <cmath>

#include "contour/QuadWarp.h"
#include "imaging/AffineWarpWindow.h"
#include "imaging/Binarization.h"
#include "imaging/GeometricTransforms.h"
#include "matrix/WhiteRectangleDetector.h"
#include "maxidot/MXSampler.h"

namespace velorin {
namespace qtx {

namespace {

// Turns a located bull's eye into sampled MaxiCode modules. SampleHexGrid finds the orientation
// points, rotates or warps the images upright, crops around the centre, traces the borders, crops
// again, then reads modules along detected grid lines, on a uniform grid or from an anchor. Steps
// that change the image frame also move the points and the centre and extend accumulatedTransform,
// so these must stay in step. A grey rotation can stay pending until the next CropAroundCentre
// draws it. Recrop uses the inverse of accumulatedTransform to fetch a larger piece of regionGrey
// and runs the pipeline once more.
VLRef<VLMatrix> Identity() {
    const double zero = 0;
    VLRef<VLMatrix> m(new VLMatrix(3, 3, CV_64FC1, &zero, true));
    for (int i = 0; i < 3; ++i) m->Mat().at<double>(i, i) = 1.0;
    return m;
}

// A 3 x 3 copy of a 2 x 3 or 3 x 3 transform.
VLRef<VLMatrix> AsHomography(const VLMatrix* m) {
    // A null, empty or wrongly sized matrix gives the identity, so an area without a usable source
    // transform starts from its own coordinates.
    VLRef<VLMatrix> h = Identity();
    if (!m || m->IsEmpty() || m->Cols() != 3 || (m->Rows() != 2 && m->Rows() != 3)) return h;
    // A 2 x 3 matrix leaves the identity's last row, 0 0 1, untouched, which is what makes the
    // result a homography.
    for (int r = 0; r < m->Rows(); ++r)
        for (int c = 0; c < 3; ++c) h->Mat().at<double>(r, c) = m->Mat().at<double>(r, c);
    return h;
}

// An absent or empty image comes back as it is, so callers may crop a missing grey image without a
// test. The binary flag is carried over because later warps choose their interpolation by it.
VLRef<VLMatrix> Crop(const VLRef<VLMatrix>& image, int x, int y, int w, int h) {
    if (!image || image->IsEmpty()) return image;
    VLRef<VLMatrix> out(new VLMatrix(*image, x, y, w, h));
    out->SetBinary(image->IsBinary());
    return out;
}

// Equal within 8.5 percent of the larger value: 10 and 9.2 agree (0.8 < 0.85), 10 and 9.1 do not.
// The comparison is strict, so two zeros do not agree.
bool Agree(float a, float b) { return std::fabs(a - b) < 0.085f * std::max(std::fabs(a), std::fabs(b)); }

// The decoder's candidates of one area differ in their binary images but often straighten the
// same grey image through the same warp. The last warps are kept per thread, keyed by the source
// pixels, the matrix, the size and the interpolation, so a hit is what a fresh warp draws.
struct WarpMemo {
    // An unused slot has width 0, which no lookup can match because only positive sizes are looked
    // up.
    cv::Mat source, matrix, result;
    int width = 0, height = 0, interpolation = -1;
};

// src through the perspective warp into width x height with a white border, as VLWarpPerspective.
void KeptWarp(const VLMatrix* src, VLMatrix* dst, const VLMatrix* warp, int width, int height, int interpolation) {
    constexpr int kKept = 8;
    constexpr int64_t kLargest = 1 << 20;  // pixels of source and result: at most 8 MB kept a thread
    thread_local WarpMemo memo[kKept];
    thread_local int next = 0;
    // The null tests come first so that the later terms may dereference src and warp. The limit
    // counts both images: 700 x 700 into 700 x 700 is 980,000 pixels and is kept, 800 x 800 into
    // the same size is 1,280,000 and is drawn afresh each time.
    const bool keepable = src && warp && !src->IsEmpty() && src->Mat().type() == CV_8UC1 &&
                          warp->Mat().type() == CV_64FC1 && width > 0 && height > 0 &&
                          static_cast<int64_t>(src->Cols()) * src->Rows() + static_cast<int64_t>(width) * height <= kLargest;
    if (keepable)
        for (const WarpMemo& m : memo)
            if (m.interpolation == interpolation && m.width == width && m.height == height &&
                SamePixels(m.matrix, warp->Mat()) && SamePixels(m.source, src->Mat())) {
                // A copy: the images the sampler is given are its own.
                dst->Mat() = m.result.clone();
                // The memo stores pixels only, so a hit has to set the binary flag itself, and
                // only for interpolation 0, which blends no new grey levels.
                if (interpolation == 0) dst->SetBinary(src->IsBinary());
                return;
            }
    VLWarpPerspective(src, dst, warp, width, height, interpolation, 255);
    if (!keepable || dst->IsEmpty()) return;
    // Slots are overwritten in turn, oldest first. The matrices are copied deeply, since a shared
    // buffer changed later by its owner would corrupt the key or the result. Both memo and index
    // are per thread, so no lock is needed.
    WarpMemo& m = memo[next];
    next = (next + 1) % kKept;
    src->Mat().copyTo(m.source);
    warp->Mat().copyTo(m.matrix);
    dst->Mat().copyTo(m.result);
    m.width = width;
    m.height = height;
    m.interpolation = interpolation;
}

}  // namespace

MXSampler::MXSampler(const VLRef<VLMatrix>& regionGrey_, const VLRef<VLMatrix>& regionBinary_,
                     const VLRef<VLMatrix>& binImage_, const VLRef<VLMatrix>& grayImage_, CImageParameters* params,
                     VLContourImg* region_, void* context)
    : QTXBarocdeModuleSampler(binImage_, grayImage_, context),
      imageParameters(params),
      region(region_),
      regionGrey(regionGrey_),
      regionBinary(regionBinary_),
      chosenGroups{0, 0, 0, 0, 0, 0},
      rowPitch(0.0f),
      columnPitch(0.0f),
      mirrorMode(1),
      mirrored(false) {
    // A negative x marks a point that has not been found; the methods below test x alone for this.
    for (VLPoint_<int>& p : orientationPoints) p = VLPoint_<int>(-1, -1);
    for (VLPoint_<int>& p : corners) p = VLPoint_<int>(0, 0);
    const CFormatParameters* spec = params ? params->FindFormatParameters(0x20000000) : nullptr;
    // Without parameters, or without an entry for this format, mirrorMode keeps the 1 from the
    // initialiser list.
    if (spec) mirrorMode = spec->GetMirrorMode();
}

MXSampler::~MXSampler() {}

// Polled between the expensive steps; without a region there is nothing to ask and the work runs
// to its end.
bool MXSampler::Stopped() const { return region && VLContourImgBase::IsNeedExiting(region); }

// Chooses between the two ways of straightening: true leads to a plain rotation, false to a
// perspective warp. Nearly equal sides settle it at once; otherwise a looser test accepts a
// hexagon whose opposite sides are parallel and whose opposite corners turn alike. A missing point
// also gives true, because the warp needs point positions to work from.
bool MXSampler::IsRegularHexagon() const {
    const int e5 = chosenGroups[4], e6 = chosenGroups[5];
    if (orientationPoints[e5].x < 0 || orientationPoints[e6].x < 0) return true;
    for (const VLPoint_<int>& p : orientationPoints)
        if (p.x < 0) return true;
    float side[6];
    int direction[6];
    for (int i = 0; i < 6; ++i) {
        const VLPoint_<int>& a = orientationPoints[i];
        const VLPoint_<int>& b = orientationPoints[(i + 1) % 6];
        side[i] = std::hypot(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
        direction[i] = static_cast<int>(std::lround(std::atan2(b.y - a.y, b.x - a.x) * 180.0 / M_PI));
    }
    // Sides count as equal when they differ by less than a tenth of their mean: 40 and 44 pass (4
    // < 4.2), 40 and 45 do not (5 > 4.25).
    auto equal = [](float a, float b) { return std::fabs(a - b) < (a + b) / 20; };
    bool all = true;
    for (int i = 0; i < 3; ++i) all = all && equal(side[i], side[i + 3]);
    for (int i = 0; i < 6 && all; ++i) all = equal(side[i], side[(i + 1) % 6]);
    if (all) return true;
    // Neighbouring sides may differ by up to a third of their mean here: 40 and 56 still pass, 40
    // and 57 mean perspective.
    if (std::fabs(side[0] - side[1]) > (side[0] + side[1]) / 6) return false;
    // The smaller angle between two directions, 0 to 180, so that 179 and -179 are 2 degrees apart
    // and not 358.
    auto gap = [](int a, int b) {
        const int d = std::abs(a - b) % 360;
        return std::min(d, 360 - d);
    };
    for (int i = 0; i < 3; ++i) {
        // Walking round the outline, opposite sides run in opposite directions, so their gap
        // should be 180. Directions 10 and -172 have a gap of 178 and pass the 4 degree tolerance.
        if (std::abs(gap(direction[i], direction[i + 3]) - 180) > 4) return false;
        // Directions lie in -180 to 180, so adding 360 keeps the difference from going negative
        // before the modulo. The two turns belong to opposite corners.
        const int turnA = (direction[(i + 1) % 6] - direction[i] + 360) % 360;
        const int turnB = (direction[(i + 4) % 6] - direction[i + 3] + 360) % 360;
        if (gap(turnA, turnB) > 4) return false;
    }
    return true;
}

// Measures pixels per module along the image's x and y axes, so the values fit the grid only once
// the symbol is upright. Each axis uses the pair of the four chosen groups that lies the most
// modules apart, which spreads a one-pixel error thinnest: 161 pixels over 20 modules give 8.05.
// It has to run again after every step that moves the points.
void MXSampler::ComputeMaxiCodePitch() {
    float best[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        int span = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                const int a = chosenGroups[i], b = chosenGroups[j];
                const int modules = std::abs(kMaxiCodeGroupAnchors[a][axis] - kMaxiCodeGroupAnchors[b][axis]);
                // With span starting at 0, a pair in the same row or column is skipped, which also
                // rules out a division by zero.
                if (modules <= span || orientationPoints[a].x < 0 || orientationPoints[b].x < 0) continue;
                span = modules;
                const int pixels = axis == 0 ? orientationPoints[a].x - orientationPoints[b].x
                                             : orientationPoints[a].y - orientationPoints[b].y;
                best[axis] = std::fabs(static_cast<float>(pixels)) / modules;
            }
    }
    // An axis with no usable pair keeps its previous pitch.
    if (best[0] > 0) columnPitch = best[0];
    if (best[1] > 0) rowPitch = best[1];
}

// Tests whether the 30 x 33 module symbol fills the image to its edges. Each chosen point gives a
// pitch from its distance to each edge, and these must agree with one another and with the
// measured pitch. With W = 300, a point at x = 95 in column 9 gives 95 / 9.5 = 10 on the left and
// 205 / 20.5 = 10 on the right. In a mirrored symbol, columns count from the right edge.
bool MXSampler::IsTightCrop(int W, int H) const {
    for (int i = 0; i < 4; ++i) {
        const int g = chosenGroups[i];
        const VLPoint_<int>& p = orientationPoints[g];
        if (p.x < 0) return false;
        const float gx = static_cast<float>(kMaxiCodeGroupAnchors[g][0]), gy = static_cast<float>(kMaxiCodeGroupAnchors[g][1]);
        const float nearX = mirrored ? static_cast<float>(W - p.x) : static_cast<float>(p.x);
        const float farX = mirrored ? static_cast<float>(p.x) : static_cast<float>(W - p.x);
        const float left = nearX / (gx + 0.5f), right = farX / (30 - gx - 0.5f);
        const float up = p.y / (gy + 0.5f), down = (H - p.y) / (33 - gy - 0.5f);
        if (!Agree(left, right) || !Agree(up, down) || !Agree(up, rowPitch) || !Agree(left, columnPitch)) return false;
    }
    return true;
}

void MXSampler::MovePoints(const VLMatrix* transform, VLPoint_<int>& centre) {
    TransformPointByMatrix(&centre, &centre, transform);
    // Points not found are skipped; transforming -1 could give a positive x and make a missing
    // point look found.
    for (VLPoint_<int>& p : orientationPoints)
        if (p.x >= 0) TransformPointByMatrix(&p, &p, transform);
}

// Follows a crop whose origin was (dx, dy): after a crop at (20, 30) a point at (120, 80) stands
// at (100, 50). The same offsets go into accumulatedTransform so that Recrop can find its way back
// to the source.
void MXSampler::ShiftPoints(int dx, int dy, VLPoint_<int>& centre) {
    centre.x -= dx;
    centre.y -= dy;
    for (VLPoint_<int>& p : orientationPoints)
        if (p.x >= 0) {
            p.x -= dx;
            p.y -= dy;
        }
    ComposeTranslation(accumulatedTransform.Get(), dx, dy);
}

void MXSampler::WarpImages(const VLMatrix* warp, int width, int height, VLPoint_<int>& centre) {
    // A grey image that is itself binary keeps hard edges.
    const bool greyBinary = grayImage && grayImage->IsBinary();
    VLRef<VLMatrix> b(new VLMatrix()), g(new VLMatrix());
    // The binary image uses interpolation 0, so it keeps two levels, and it bypasses the memo
    // because it tends to differ between candidates.
    VLWarpPerspective(binImage.Get(), b.Get(), warp, width, height, 0, 255);
    b->SetBinary(true);
    if (grayImage && !grayImage->IsEmpty()) {
        KeptWarp(grayImage.Get(), g.Get(), warp, width, height, greyBinary ? 0 : 1);
        grayImage = g;
    }
    binImage = b;
    // Points and accumulatedTransform take the very matrix the pixels took; leaving either out
    // would break every later pitch, crop and re-crop.
    MovePoints(warp, centre);
    PreMultiply(accumulatedTransform.Get(), warp);
}

// Postpones the grey rotation because the crop that follows usually keeps just a window of it.
// Until DrawPendingGrey runs, grayImage still holds the unrotated image while binImage is already
// rotated, so the two must not be used together.
void MXSampler::DeferGreyRotation(int angle, int interpolation) {
    pendingGrey.source = grayImage;
    pendingGrey.angle = angle;
    pendingGrey.interpolation = interpolation;
}

// Draws the postponed rotation, whole for a null window or else the window given as x, y, width
// and height. The window is in the coordinates of the rotated canvas, the frame binImage is
// already in.
void MXSampler::DrawPendingGrey(const int* window) {
    if (!pendingGrey.source) return;
    const PendingGrey p = pendingGrey;
    // Cleared before drawing, so a second call finds nothing pending and leaves grayImage alone.
    pendingGrey = PendingGrey();
    int W = 0, H = 0;
    cv::Mat forward;
    GetRotationCanvas(p.source->Cols(), p.source->Rows(), p.angle, &W, &H, &forward);
    if (window) {
        cv::Mat drawn;
        // If the window cannot be drawn directly, control falls through to the full rotation and
        // an ordinary crop.
        if (WarpAffineWindow(p.source->Mat(), drawn, forward, cv::Size(W, H),
                             cv::Rect(window[0], window[1], window[2], window[3]), p.interpolation,
                             cv::Scalar::all(255))) {
            grayImage = VLRef<VLMatrix>(new VLMatrix());
            grayImage->Mat() = drawn;
            grayImage->SetBinary(p.interpolation == 0 && p.source->IsBinary());
            return;
        }
    }
    // The whole image, as the rotation draws it, then the window.
    VLRef<VLMatrix> g(new VLMatrix());
    RotateImage(p.source.Get(), g.Get(), p.interpolation, nullptr, 0, 255, p.angle, nullptr);
    grayImage = window ? Crop(g, window[0], window[1], window[2], window[3]) : g;
}

// Grows a rectangle from a square six radii wide around the centre and crops both images to it.
// Every exit that does not crop still draws the pending grey in full, so grey and binary share one
// frame when this returns.
void MXSampler::CropAroundCentre(VLPoint_<int>& centre, float radius, float minSize) {
    const int W = binImage->Cols(), H = binImage->Rows();
    const int init = static_cast<int>(6 * radius);
    VLRef<zxing::WhiteRectangleDetector> detector = zxing::WhiteRectangleDetector::Create(binImage, init, centre.x, centre.y);
    if (!detector) return DrawPendingGrey(nullptr);
    int l = centre.x - init / 2, r = centre.x + init / 2, u = centre.y - init / 2, d = centre.y + init / 2;
    // The least size cannot exceed the image: a minSize of 132 in a 600 x 100 image becomes 99.
    const int least = static_cast<int>(std::min({minSize, static_cast<float>(H - 1), static_cast<float>(W - 1)}));
    if (!detector->ExpandRectangle(l, r, u, d, nullptr, least, false) || Stopped()) return DrawPendingGrey(nullptr);
    // The detector's edges are clamped to the image; r and d are inclusive, hence the + 1 in the
    // sizes below.
    l = std::max(0, l);
    u = std::max(0, u);
    r = std::min(W - 1, r);
    d = std::min(H - 1, d);
    if (r <= l || d <= u) return DrawPendingGrey(nullptr);
    binImage = Crop(binImage, l, u, r - l + 1, d - u + 1);
    const int window[4] = {l, u, r - l + 1, d - u + 1};
    if (pendingGrey.source) DrawPendingGrey(window);
    else grayImage = Crop(grayImage, l, u, r - l + 1, d - u + 1);
    ShiftPoints(l, u, centre);
}

// Returns 1 when the modules were read along detected grid lines, 0 when another route ended the
// run, and -1 for bad arguments, a stop request or no orientation. With resample set it only reads
// workingImage again, relying on the points, pitches and mirroring left by an earlier full run;
// without such a run it returns 0 and samples nothing.
int MXSampler::SampleHexGrid(VLRef<QTXSamplerResult>* out, VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area,
                             bool resample, bool recursion) {
    if (!out || !area || !binImage || binImage->IsEmpty()) return -1;
    if (resample) {
        if (!workingImage) return 0;
        const bool tight = IsTightCrop(workingImage->Cols(), workingImage->Rows());
        if (Stopped()) return -1;
        if (tight) SampleUniformGrid(*workingImage, out);
        else SampleFromAnchor(*workingImage, out);
        return 0;
    }
    pendingGrey = PendingGrey();
    accumulatedTransform = AsHomography(dynamic_cast<const VLMatrix*>(area->sourceTransform.Get()));
    VLPoint_<int> centre(area->bullsEyeCentre[0], area->bullsEyeCentre[1]);
    float radius = area->bullsEyeRadius;
    // A missing width or height falls back to the diameter, so a radius of 18.5 gives 37.
    const int w = area->bullsEyeWidth >= 1 ? area->bullsEyeWidth : static_cast<int>(2 * radius);
    const int h = area->bullsEyeHeight >= 1 ? area->bullsEyeHeight : static_cast<int>(2 * radius);
    const int angle = LocateMaxiCodeOrientation(centre, w, h);
    if (Stopped() || angle < 0) return -1;

    const bool greyBinary = grayImage && grayImage->IsBinary();
    if (IsRegularHexagon()) {
        if (angle != 0) {
            VLRef<VLMatrix> rotation(new VLMatrix(2, 3, CV_64FC1));
            VLRef<VLMatrix> b(new VLMatrix());
            RotateImage(binImage.Get(), b.Get(), 0, rotation.Get(), 0, 255, angle, nullptr);
            // The binary image is rotated now because the crop search needs it; the grey waits for
            // the crop window.
            if (grayImage && !grayImage->IsEmpty()) DeferGreyRotation(angle, greyBinary ? 0 : 1);
            b->SetBinary(true);
            binImage = b;
            MovePoints(rotation.Get(), centre);
            ComposeAffine(accumulatedTransform.Get(), rotation.Get());
        }
    } else {
        // The warp draws an s x s square whose grid is 35 columns by 38 rows, with the symbol's
        // anchors shifted in by 3 modules so that a margin stays around its 30 x 33. With s = 700,
        // column 9 goes to 12 * 700 / 35 = 240, or to 460 when mirrored.
        const int s = std::min(binImage->Cols(), binImage->Rows());
        std::vector<VLPoint_<float>> from, to;
        for (int i = 0; i < 4; ++i) {
            const int g = chosenGroups[i];
            from.emplace_back(static_cast<float>(orientationPoints[g].x), static_cast<float>(orientationPoints[g].y));
            const float x = (kMaxiCodeGroupAnchors[g][0] + 3) * s / 35.0f;
            to.emplace_back(mirrored ? s - x : x, (kMaxiCodeGroupAnchors[g][1] + 3) * s / 38.0f);
        }
        VLRef<VLMatrix> warp;
        GetPerspectiveTransform(&warp, from, to);
        if (warp) {
            // The warp rescales the symbol: the radius, measured in the source, follows it so that
            // the first crop is not smaller than the symbol (a keystoned symbol is straightened
            // larger than its bull's eye's shorter walk measured it).
            ComputeMaxiCodePitch();
            const float pc = columnPitch, pr = rowPitch;
            WarpImages(warp.Get(), s, s, centre);
            ComputeMaxiCodePitch();
            // The radius only ever grows here: a pitch going from 8 to 10 turns a radius of 40
            // into 50, and a shrinking pitch leaves it as it was.
            if (pc > 0 && pr > 0) radius *= std::max(1.0f, std::max(columnPitch / pc, rowPitch / pr));
        }
    }
    ComputeMaxiCodePitch();
    // The first crop asks for at least 6.6 radii a side, so a radius of 40 gives 264 pixels. The
    // call also draws the pending grey, which the border trace below needs.
    CropAroundCentre(centre, radius, radius * 33 / 5);
    if (Stopped()) return -1;

    const VLRef<VLMatrix> grey = grayImage && !grayImage->IsEmpty() ? grayImage : binImage;
    VLRef<VLMatrix> warp;
    int box[4] = {0, 0, 0, 0};
    bool isWarp = false;
    // The trace ends in either a warp, which keeps the image size, or a box of x, y, width and
    // height to crop to.
    if (TraceMaxiCodeBorders(*grey, *binImage, centre, columnPitch, rowPitch, &warp, box, &isWarp)) {
        if (isWarp && warp) {
            WarpImages(warp.Get(), binImage->Cols(), binImage->Rows(), centre);
        } else if (!isWarp) {
            binImage = Crop(binImage, box[0], box[1], box[2], box[3]);
            grayImage = Crop(grayImage, box[0], box[1], box[2], box[3]);
            ShiftPoints(box[0], box[1], centre);
        }
    }
    ComputeMaxiCodePitch();
    // The pitch has been measured again by now, so the least size can be the symbol's full 33
    // rows.
    CropAroundCentre(centre, radius, rowPitch * 33);
    if (Stopped()) return -1;
    // Kept only after the last crop, because the points and pitches that resampling and Recrop use
    // refer to this frame.
    workingImage = binImage;
    const VLMatrix& B = *binImage;
    const VLMatrix& G = grayImage && !grayImage->IsEmpty() ? *grayImage : B;
    const bool tight = IsTightCrop(B.Cols(), B.Rows());
    std::vector<int> rows, even, odd;
    // Rows of 4 pixels or less are located by their centres, taller ones by their boundaries.
    const bool rowsFound = rowPitch <= 4 ? DetectMaxiCodeRowCentres(G, B, columnPitch, rowPitch, 33, rows)
                                         : DetectMaxiCodeRowBoundaries(G, B, columnPitch, rowPitch, rows);
    if (Stopped()) return -1;
    if (rowsFound) {
        DetectMaxiCodeColumnEdges(G, rows, columnPitch, rowPitch, even, odd);
        if (Stopped()) return -1;
        // MaxiCode rows alternate between 30 and 29 modules, which have 31 and 30 edges. Any other
        // count means lines were missed or invented, and sampling falls back to the pitch.
        if (even.size() == 31 && odd.size() == 30) {
            SampleByGridLines(B, grayImage && !grayImage->IsEmpty() ? grayImage.Get() : nullptr, moduleGrey, out, rows,
                              even, odd);
            return 1;
        }
    }
    if (tight) {
        SampleUniformGrid(B, out);
        return 0;
    }
    if (SampleFromAnchor(B, out) && recursion) return Recrop(out, moduleGrey, area);
    return 0;
}

// Extrapolates the symbol's extent from the first chosen point and, if it reaches past the working
// image, cuts a larger piece from the source and samples that. A return of 0 before the second run
// leaves the anchor's result in out.
int MXSampler::Recrop(VLRef<QTXSamplerResult>* out, VLRef<VLMatrix>* moduleGrey, QTX_CodeArea* area) {
    const VLMatrix& B = *workingImage;
    const int g = chosenGroups[0];
    const int gx = kMaxiCodeGroupAnchors[g][0], gy = kMaxiCodeGroupAnchors[g][1];
    const int x = orientationPoints[g].x, y = orientationPoints[g].y;
    const float pc = columnPitch, pr = rowPitch;
    // These are the centres of rows 0 and 32, and below them the outer columns with a half-module
    // shift. With x = 50, column 9 and a pitch of 8, left is 50 + 4 - 72 = -18 and right is 50 +
    // 160 + 4 = 214, so the left side was cut off.
    const int top = y + static_cast<int>(std::lrint(-gy * pr));
    const int bottom = y + static_cast<int>(std::lrint((32 - gy) * pr));
    int left = x + static_cast<int>(std::lrint(pc / 2 - gx * pc));
    int right = x + static_cast<int>(std::lrint((29 - gx) * pc + pc / 2));
    if (mirrored) {
        left = x - static_cast<int>(std::lrint((29 - gx) * pc + pc / 2));
        right = x - static_cast<int>(std::lrint(pc / 2 - gx * pc));
    }
    if (top > 0 && left > 0 && bottom < B.Rows() && right < B.Cols()) return 0;
    // The box joins the present image and the extent widened by half a module: left = -18 at a
    // pitch of 8 gives x0 = -22.
    const int x0 = std::min(0, static_cast<int>(left - pc / 2)), y0 = std::min(0, static_cast<int>(top - pr / 2));
    const int x1 = std::max(B.Cols() - 1, static_cast<int>(right + pc / 2));
    const int y1 = std::max(B.Rows() - 1, static_cast<int>(bottom + pr / 2));
    // Inverting a clone leaves accumulatedTransform intact. All four corners are mapped back,
    // because after a rotation or warp two would not bound the area.
    VLRef<VLMatrix> inverse = VLMatrix::Clone(*accumulatedTransform);
    VLMatrix::Invert(inverse.Get());
    VLPoint_<int> box[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (VLPoint_<int>& p : box) TransformPointByMatrix(&p, &p, inverse.Get());
    const VLRef<VLMatrix> source = regionGrey;
    if (!source || source->IsEmpty()) return 0;
    const VLRect bounds = GetBoundingRect(std::vector<VLPoint_<int>>(box, box + 4));
    const int sx0 = std::max(0, bounds.x), sy0 = std::max(0, bounds.y);
    int sx1 = std::min(source->Cols() - 1, bounds.x + bounds.width - 1);
    int sy1 = bounds.y + bounds.height - 1;
    sy1 = std::min(source->Rows() - 1, sy1);
    // A re-crop of a pixel or less has nothing to sample.
    if (sx1 - sx0 + 1 <= 1 || sy1 - sy0 + 1 <= 1) return 0;
    // Works on a copy, so the caller's area keeps its centre and transform.
    VLRef<QTX_CodeArea> recropped(new QTX_CodeArea(*area));
    VLRef<VLMatrix> grey = Crop(source, sx0, sy0, sx1 - sx0 + 1, sy1 - sy0 + 1);
    VLRef<VLMatrix> binary(new VLMatrix());
    BinarizeImage(*grey, *binary, 0, 0, 10, -1);
    binary->SetBinary(true);
    // The new piece is cut straight from the source, so its transform starts from the identity and
    // not from accumulatedTransform.
    VLRef<VLMatrix> transform = Identity();
    ComposeTranslation(transform.Get(), sx0, sy0);
    // INT32_MIN stands for no angle. Others are brought into 0 to 359, so -30 becomes 330.
    const int angle = area->angle == INT32_MIN ? 0 : ((area->angle % 360) + 360) % 360;
    // Angles within 3 degrees of 0 or 180 are not rotated here: 357 and 178 are left, 356 and 176
    // are turned. The second run looks for the orientation again in any case.
    if (angle >= 4 && angle <= 356 && std::abs(angle - 180) > 3) {
        VLRef<VLMatrix> rotation(new VLMatrix(2, 3, CV_64FC1));
        VLRef<VLMatrix> b(new VLMatrix()), g(new VLMatrix());
        RotateImage(binary.Get(), b.Get(), 0, rotation.Get(), 0, 255, angle, nullptr);
        RotateImage(grey.Get(), g.Get(), grey->IsBinary() ? 0 : 1, nullptr, 0, grey->IsBinary() ? 255 : 0, angle, nullptr);
        b->SetBinary(true);
        binary = b;
        grey = g;
        ComposeAffine(transform.Get(), rotation.Get());
    }
    VLPoint_<int> sourceCentre(area->sourceCentre[0], area->sourceCentre[1]);
    if (sourceCentre.x == 0 && sourceCentre.y == 0) {
        sourceCentre = VLPoint_<int>(area->bullsEyeCentre[0], area->bullsEyeCentre[1]);
        TransformPointByMatrix(&sourceCentre, &sourceCentre, inverse.Get());
    }
    VLPoint_<int> centre = sourceCentre;
    TransformPointByMatrix(&centre, &centre, transform.Get());
    recropped->bullsEyeCentre[0] = centre.x;
    recropped->bullsEyeCentre[1] = centre.y;
    // The second run starts its accumulatedTransform from this matrix, so it again maps from the
    // source.
    recropped->sourceTransform = VLRef<VLObjectBase>(transform.Get());
    binImage = binary;
    grayImage = grey;
    // The old points belong to the discarded frame and must not pass for found ones.
    for (VLPoint_<int>& p : orientationPoints) p = VLPoint_<int>(-1, -1);
    // Passing false for recursion is what limits the re-crop to one.
    return SampleHexGrid(out, moduleGrey, recropped.Get(), false, false);
}

// ---- module-table entries ----

void CreateMaxiCodeSampler(ModuleObjectRef* out, const VLRef<VLMatrix>& regionGrey, const VLRef<VLMatrix>& regionBinary,
                           const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage, CImageParameters* params,
                           VLContourImg* region, void* context) {
    if (!out) return;
    *out = ModuleObjectRef(new MXSampler(regionGrey, regionBinary, binImage, grayImage, params, region, context));
}

// Returns -1 when the handle holds no MXSampler, otherwise the code of SampleHexGrid. The unnamed
// pointer is ignored.
int SampleMaxiCodeModules(ModuleObjectRef sampler, VLRef<QTXSamplerResult>* out, VLRef<VLMatrix>* moduleGrey,
                          QTX_CodeArea* area, void*, bool resample, bool recursion) {
    MXSampler* s = dynamic_cast<MXSampler*>(sampler.Get());
    if (!s) return -1;
    return s->SampleHexGrid(out, moduleGrey, area, resample, recursion);
}

}  // namespace qtx
}  // namespace velorin
