/*
 * Scales, turns and warps images, builds and combines the matrices for this, and maps points
 * through them. Matrices lead from source to destination; the warps invert them to find the source
 * position of each drawn pixel. The image functions draw into a local matrix and pass it to
 * StoreResult, so an OpenCV error does not leave a half-drawn destination. The window variants
 * produce a cut-out of the full canvas and fall back to drawing all of it. Functions that return a
 * matrix through a VLRef empty it first, so an empty reference means that the input was refused.
 */
#include "imaging/GeometricTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/VLLogger.h"
#include "imaging/AffineWarpWindow.h"
#include "imaging/ObliqueWarpWindow.h"

namespace velorin {

namespace {

// Area sampling is a method of resize and has no warp counterpart, so linear takes its place.
// Mapping the code here gives the windowed and the whole warps the same one.
int WarpInterpolation(int interpolation) { return interpolation == cv::INTER_AREA ? cv::INTER_LINEAR : interpolation; }

// Null gives false, so callers can pass an unchecked pointer. Element relies on this test: it
// reads every depth other than CV_64F as float.
bool IsMatrix(const VLMatrix* m, int rows, int cols) {
    return m != nullptr && m->Rows() == rows && m->Cols() == cols && m->Channels() == 1 &&
           (m->Mat().depth() == CV_64F || m->Mat().depth() == CV_32F);
}

double Element(const cv::Mat& m, int r, int c) {
    return m.depth() == CV_64F ? m.at<double>(r, c) : static_cast<double>(m.at<float>(r, c));
}

// Truncation toward zero; values no int can hold are clamped instead of
// being undefined.
int TruncToInt(double v) {
    // NaN is the one value that differs from itself, and it would pass both range tests below.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The mask warpAffine draws from an all-0 cols x rows image with nearest sampling and a border
// of 255, without drawing it: the source coordinates rounded as the warp rounds them, 255 where
// they fall outside.
cv::Mat OutsideMask(int cols, int rows, const cv::Mat& forward, int W, int H) {
    // Positions are held in 1/1024 pixel, the fixed-point step warpAffine uses for its row and
    // column terms.
    constexpr int kBits = 10;
    double M[6];
    InvertAffineAsWarp(forward, M);
    cv::Mat mask(H, W, CV_8UC1);
    std::vector<int> adelta(static_cast<size_t>(W)), bdelta(adelta.size());
    for (int x = 0; x < W; ++x) {
        // The column terms do not depend on the row, so they are rounded once here and added to
        // each row's start below.
        adelta[static_cast<size_t>(x)] = cv::saturate_cast<int>(M[0] * x * (1 << kBits));
        bdelta[static_cast<size_t>(x)] = cv::saturate_cast<int>(M[3] * x * (1 << kBits));
    }
    // Along a row each source coordinate is a rounded linear function of x, so it never turns
    // back: the columns where it lies in [0, size) are one run, found by bisection, and the
    // columns inside are those of both runs.
    auto inside = [W](int start, const std::vector<int>& delta, bool rising, int size, int& from, int& to) {
        // The saturation to 16 bits copies the warp and keeps the order of the values, so the
        // bisection still holds.
        auto at = [&](int x) { return static_cast<int>(cv::saturate_cast<short>((start + delta[static_cast<size_t>(x)]) >> kBits)); };
        // The first column in [0, W] where the monotone test turns true.
        auto first = [&](auto test) {
            int lo = 0, hi = W;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (test(at(mid))) hi = mid;
                else lo = mid + 1;
            }
            return lo;
        };
        // With size 3, rising coordinates -1, 0, 1, 2, 3, 4 give from = 1 and to = 4, and falling
        // ones 3, 2, 1, 0, -1, -2 give the same. A coordinate that stays constant counts as rising
        // and yields the whole row or an empty run.
        if (rising) {
            from = first([](int v) { return v >= 0; });
            to = first([size](int v) { return v >= size; });
        } else {
            from = first([size](int v) { return v < size; });
            to = first([](int v) { return v < 0; });
        }
    };
    for (int y = 0; y < H; ++y) {
        // The added half pixel, 512, makes the later shift by 10 round to nearest: 1.6 pixels is
        // 1638, plus 512 is 2150, and the shift gives 2.
        const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * (1 << kBits)) + (1 << (kBits - 1));
        const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * (1 << kBits)) + (1 << (kBits - 1));
        int ax = 0, bx = 0, ay = 0, by = 0;
        inside(X0, adelta, M[0] >= 0, cols, ax, bx);
        inside(Y0, bdelta, M[3] >= 0, rows, ay, by);
        const int from = std::max(ax, ay), to = std::min(bx, by);
        uint8_t* p = mask.ptr<uint8_t>(y);
        std::memset(p, 255, static_cast<size_t>(W));
        // The two runs may not overlap; then from is not below to, the length would be zero or
        // negative, and the row stays 255.
        if (from < to) std::memset(p + from, 0, static_cast<size_t>(to - from));
    }
    return mask;
}

// Replaces dst's pixels; with nearest-neighbour sampling the result is still
// as binary as the source.
void StoreResult(const cv::Mat& result, bool srcBinary, int interpolation, VLMatrix* dst) {
    // This shares the pixel buffer of result instead of copying it, so the callers must not draw
    // into result afterwards.
    dst->Mat() = result;
    if (interpolation == cv::INTER_NEAREST) dst->SetBinary(srcBinary);
}

// The new matrix shares m's buffer, so a cut-out of a larger image has to be cloned first or it
// keeps the larger one alive.
VLRef<VLMatrix> NewMatrix(const cv::Mat& m) {
    VLRef<VLMatrix> v(new VLMatrix());
    v->Mat() = m;
    return v;
}

// Looking at the frame is enough for an outside mask: the source area is convex on the canvas, so
// if the whole frame lies inside it, the interior does too. An empty mask gives false.
bool FrameHasValue(const cv::Mat& mask, unsigned char value) {
    const int last = mask.rows - 1;
    for (int y = 0; y <= last; ++y) {
        const unsigned char* p = mask.ptr<unsigned char>(y);
        if (y == 0 || y == last) {
            for (int x = 0; x < mask.cols; ++x)
                if (p[x] == value) return true;
        } else if (p[0] == value || p[mask.cols - 1] == value) {
            return true;
        }
    }
    return false;
}

// t = left x t, where left is written into a deep copy of t.
template <typename FillFn>
void ComposeLeft(VLMatrix* t, const FillFn& fill) {
    // Anything but a 3 x 3 matrix of doubles is left as it is, without a report to the caller.
    if (!IsMatrix(t, 3, 3) || t->Mat().depth() != CV_64F) return;
    VLRef<VLMatrix> left(VLMatrix::Clone(*t));
    // The copy starts with t's own values, so fill must set all nine elements.
    fill(left->Mat());
    VLRef<VLMatrix> product(VLMatrix::Multiply(*left, *t));
    *t = *product;
}

}  // namespace

void scale(const VLMatrix* src, VLMatrix* dst, int interpolation, double fx, double fy) {
    VLLogScope scope("scale");
    if (src == nullptr || dst == nullptr || src->IsEmpty()) return;
    // Read before anything is stored, because dst may be the same matrix as src.
    const bool binary = src->IsBinary();
    cv::Mat result;
    try {
        // With an empty size OpenCV derives it from the factors: 200 x 100 with fx = fy = 0.25
        // gives 50 x 25.
        cv::resize(src->Mat(), result, cv::Size(), fx, fy, interpolation);
    } catch (const cv::Exception&) {
        return;  // factors that give an empty size
    }
    StoreResult(result, binary, interpolation, dst);
}

// Keeps to the order of operations in OpenCV's own inversion, so that the doubles, and the
// positions rounded from them, agree with the warp; do not rearrange the arithmetic. The input
// must be 2 x 3. For [2 0 6; 0 2 4] the determinant is 4 and the result is [0.5 0 -3; 0 0.5 -2].
void InvertAffineAsWarp(const cv::Mat& forward, double M[6]) {
    // The header lies over the caller's array, and convertTo writes into it because size and type
    // already match.
    cv::Mat m(2, 3, CV_64F, M);
    forward.convertTo(m, CV_64F);
    double D = M[0] * M[4] - M[1] * M[3];
    // A matrix without an inverse gives all zeros, which sends each pixel to source position (0,
    // 0).
    D = D != 0 ? 1. / D : 0;
    // Both diagonal terms are worked out before either is overwritten, since each needs the
    // other's old value.
    const double a11 = M[4] * D, a22 = M[0] * D;
    M[0] = a11;
    M[1] *= -D;
    M[3] *= -D;
    M[4] = a22;
    const double b1 = -M[0] * M[2] - M[1] * M[5];
    const double b2 = -M[3] * M[2] - M[4] * M[5];
    M[2] = b1;
    M[5] = b2;
}

// The canvas is the bounding box of the turned image, rounded to whole pixels. An image of 200 x
// 100 turned by 90 degrees has sn = 1 and cs close to 0, so W = 100 and H = 200. Output pointers
// that are null are skipped.
void GetRotationCanvas(int cols, int rows, double angle, int* width, int* height, cv::Mat* forward) {
    const float radians = static_cast<float>(angle * 3.141592653 / 180.0);
    const float sn = std::fabs(std::sin(radians));
    const float cs = std::fabs(std::cos(radians));
    const int W = static_cast<int>(rows * sn + cols * cs + 0.5f);
    const int H = static_cast<int>(cols * sn + rows * cs + 0.5f);
    cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(cols * 0.5f, rows * 0.5f), angle, 1.0);
    // Moves the centre of the source onto the centre of the canvas. In the 200 x 100 example the
    // shifts are -50 and 50, taking (100, 50) to (50, 100).
    M.at<double>(0, 2) += (W - cols) * 0.5;
    M.at<double>(1, 2) += (H - rows) * 0.5;
    if (width) *width = W;
    if (height) *height = H;
    if (forward) *forward = M;
}

namespace {

// The canvas, forward matrix and border of a turn of src: a binary source gets a light border.
struct Turn {
    int W = 0, H = 0;
    cv::Mat M;
    cv::Scalar border;
};

Turn PlanTurn(const VLMatrix& src, double angle, int borderValue) {
    Turn t;
    GetRotationCanvas(src.Cols(), src.Rows(), angle, &t.W, &t.H, &t.M);
    // The border value goes to the first channel only, while the light border of a binary source
    // fills all channels.
    t.border = src.IsBinary() ? cv::Scalar::all(255) : cv::Scalar(borderValue, 0, 0, 0);
    return t;
}

}  // namespace

// The whole canvas is drawn. If OpenCV refuses the codes, dst, transform and outsideMask all keep
// what they had. The result is complete before dst changes, so dst may be src.
void RotateImage(const VLMatrix* src, VLMatrix* dst, int interpolation, VLMatrix* transform, int borderMode,
                 int borderValue, double angle, VLRef<VLMatrix>* outsideMask) {
    if (src == nullptr || dst == nullptr || src->Cols() == 0 || src->Rows() == 0) return;
    const cv::Mat& s = src->Mat();
    const Turn turn = PlanTurn(*src, angle, borderValue);
    const int W = turn.W, H = turn.H;
    const cv::Mat& M = turn.M;
    cv::Mat result, mask;
    try {
        cv::warpAffine(s, result, M, cv::Size(W, H), WarpInterpolation(interpolation), borderMode, turn.border);
        // The same mapping applied to an all-inside image: whatever comes from the border lay
        // outside the source. Only an 8-bit mask is ever kept.
        if (outsideMask != nullptr && s.type() == CV_8UC1) mask = OutsideMask(s.cols, s.rows, M, W, H);
    } catch (const cv::Exception&) {
        return;  // unsupported interpolation or border code
    }
    StoreResult(result, src->IsBinary(), interpolation, dst);
    if (transform != nullptr) transform->Mat() = M;
    // The mask is handed over only if some canvas pixel lies outside the source. Otherwise the
    // reference is not touched, so a caller that tests it should pass it in empty.
    if (!mask.empty() && mask.depth() == CV_8U && FrameHasValue(mask, 255)) *outsideMask = NewMatrix(mask);
}

// Gives the part of RotateImage's canvas that starts at (x, y), with a constant border. src and
// dst must be different objects, because dst is emptied before the source pixels are read. After
// an early return dst stays empty.
void RotateImageWindow(const VLMatrix* src, VLMatrix* dst, int interpolation, int borderValue, double angle,
                       int x, int y, int width, int height, VLRef<VLMatrix>* outsideMask) {
    if (src == nullptr || dst == nullptr || src->Cols() == 0 || src->Rows() == 0) return;
    const Turn turn = PlanTurn(*src, angle, borderValue);
    const int W = turn.W, H = turn.H;
    const bool binary = src->IsBinary();
    dst->Mat() = cv::Mat();
    if (interpolation == cv::INTER_NEAREST) dst->SetBinary(binary);
    if (x < 0 || y < 0 || x >= W || y >= H || width <= 0 || height <= 0) return;
    const cv::Mat& s = src->Mat();
    const cv::Mat& M = turn.M;
    const cv::Scalar& border = turn.border;
    // The window is cut off at the canvas edge: x = 90 and width = 20 on a canvas 100 wide leaves
    // 10 columns.
    const cv::Rect window(x, y, std::min(width, W - x), std::min(height, H - y));
    cv::Mat result;
    if (!WarpAffineWindow(s, result, M, cv::Size(W, H), window, WarpInterpolation(interpolation), border)) {
        cv::Mat whole;
        try {
            cv::warpAffine(s, whole, M, cv::Size(W, H), WarpInterpolation(interpolation), cv::BORDER_CONSTANT,
                           border);
        } catch (const cv::Exception&) {
            return;  // unsupported interpolation code
        }
        // A copy, so that the full canvas can be freed when whole goes out of scope.
        whole(window).copyTo(result);
    }
    StoreResult(result, binary, interpolation, dst);
    if (outsideMask != nullptr && s.type() == CV_8UC1) {
        // The mask is made for the full canvas because the frame test concerns the whole turn. A
        // window that lies inside the source can therefore still receive a mask, with every pixel
        // 0.
        const cv::Mat mask = OutsideMask(s.cols, s.rows, M, W, H);
        if (!mask.empty() && FrameHasValue(mask, 255)) *outsideMask = NewMatrix(mask(window).clone());
    }
}

void RotateNew(const VLMatrix* src, VLMatrix* dst, unsigned int quarterTurns, VLMatrix* transform) {
    VLLogScope scope("RotateNew");
    if (src == nullptr || dst == nullptr || src->Cols() == 0 || src->Rows() == 0) return;
    const double C = src->Cols(), R = src->Rows();
    const bool binary = src->IsBinary();
    cv::Mat result;
    cv::Mat M;
    // The turns run counter-clockwise and move whole pixels without sampling. The matrices use C -
    // 1 and R - 1 because they map pixel indices: for one turn with C = 200, (x, y) goes to (y,
    // 199 - x), so the top right pixel (199, 0) lands on (0, 0).
    switch (quarterTurns) {
        case 0:
            // Cloned so that dst gets its own pixels and does not share those of src.
            result = src->Mat().clone();
            M = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
            break;
        case 1:
            cv::rotate(src->Mat(), result, cv::ROTATE_90_COUNTERCLOCKWISE);
            M = (cv::Mat_<double>(2, 3) << 0, 1, 0, -1, 0, C - 1);
            break;
        case 2:
            cv::rotate(src->Mat(), result, cv::ROTATE_180);
            M = (cv::Mat_<double>(2, 3) << -1, 0, C - 1, 0, -1, R - 1);
            break;
        case 3:
            cv::rotate(src->Mat(), result, cv::ROTATE_90_CLOCKWISE);
            M = (cv::Mat_<double>(2, 3) << 0, -1, R - 1, 1, 0, 0);
            break;
        default:
            break;  // no such turn: dst keeps its pixels
    }
    if (!result.empty()) dst->Mat() = result;
    if (transform != nullptr && !M.empty()) transform->Mat() = M;
    dst->SetBinary(binary);
}

// The matrix is the forward map from source to destination, and pixels that fall outside the
// source become 0. On a refused matrix or size dst is unchanged.
void WarpAffineImage(const VLMatrix* src, VLMatrix* dst, const VLMatrix* matrix, int width, int height,
                     int interpolation) {
    if (src == nullptr || dst == nullptr || matrix == nullptr || src->IsEmpty()) return;
    const bool binary = src->IsBinary();
    cv::Mat result;
    try {
        cv::warpAffine(src->Mat(), result, matrix->Mat(), cv::Size(width, height), WarpInterpolation(interpolation),
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } catch (const cv::Exception&) {
        return;  // not a 2 x 3 matrix or an unusable size
    }
    StoreResult(result, binary, interpolation, dst);
}

namespace {

// The window of the warp into size: drawn alone where WarpObliqueWindow matches OpenCV's pixels,
// else cut from OpenCV's whole warp. False for a matrix OpenCV refuses.
bool DrawObliqueWindow(const cv::Mat& s, const cv::Mat& M, cv::Size size, cv::Rect window, int interpolation,
                       const cv::Scalar& border, cv::Mat& result) {
    // Tried first because it draws just the window; the code below costs a warp of the full size.
    if (WarpObliqueWindow(s, result, M, size, window, interpolation, border)) return true;
    cv::Mat whole;
    try {
        cv::warpPerspective(s, whole, M, size, interpolation, cv::BORDER_CONSTANT, border);
    } catch (const cv::Exception&) {
        return false;  // not a 3 x 3 matrix
    }
    // A part of the canvas is cloned to let go of the full buffer; the full canvas can be passed
    // on as it is.
    result = window.size() == size ? whole : whole(window).clone();
    return true;
}

}  // namespace

// Treats the whole output as one window, so it shares its drawing path with
// VLWarpPerspectiveWindow. A matrix that OpenCV refuses leaves dst unchanged.
void VLWarpPerspective(const VLMatrix* src, VLMatrix* dst, const VLMatrix* matrix, int width, int height,
                       int interpolation, int borderValue) {
    VLLogScope scope("VLWarpPerspective");
    if (src == nullptr || dst == nullptr || matrix == nullptr || width <= 0 || height <= 0 || src->IsEmpty()) return;
    cv::Mat result;
    if (DrawObliqueWindow(src->Mat(), matrix->Mat(), cv::Size(width, height), cv::Rect(0, 0, width, height),
                          WarpInterpolation(interpolation), cv::Scalar(borderValue, 0, 0, 0), result))
        StoreResult(result, src->IsBinary(), interpolation, dst);
}

void VLWarpPerspectiveWindow(const VLMatrix* src, VLMatrix* dst, const VLMatrix* matrix, int width, int height,
                             int interpolation, int borderValue, int x, int y, int windowWidth, int windowHeight) {
    if (src == nullptr || dst == nullptr || matrix == nullptr || width <= 0 || height <= 0 || src->IsEmpty()) return;
    cv::Mat result;
    // A window that starts outside the output, or has no size, skips the drawing and stores an
    // empty result in dst. A refused matrix returns early instead, and dst keeps its pixels.
    if (x >= 0 && y >= 0 && x < width && y < height && windowWidth > 0 && windowHeight > 0 &&
        !DrawObliqueWindow(src->Mat(), matrix->Mat(), cv::Size(width, height),
                           cv::Rect(x, y, std::min(windowWidth, width - x), std::min(windowHeight, height - y)),
                           WarpInterpolation(interpolation), cv::Scalar(borderValue, 0, 0, 0), result))
        return;
    StoreResult(result, src->IsBinary(), interpolation, dst);
}

VLRef<VLMatrix>* GetRotationMatrix(VLRef<VLMatrix>* out, const VLPoint_<float>& centre, double angle, double factor) {
    if (out == nullptr) return out;
    // Emptied first so that no earlier matrix survives a failure; the same step opens the other
    // functions that return through out.
    out->Reset();
    *out = NewMatrix(cv::getRotationMatrix2D(cv::Point2f(centre.x, centre.y), angle, factor));
    return out;
}

VLRef<VLMatrix>* InvertAffineToHomography(VLRef<VLMatrix>* out, const VLMatrix* affine) {
    if (out == nullptr) return out;
    out->Reset();
    if (!IsMatrix(affine, 2, 3)) return out;
    // The identity supplies the bottom row 0 0 1. The conversion below writes straight into the
    // first two rows of h, since their size and type already match.
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    affine->Mat().convertTo(h.rowRange(0, 2), CV_64F);
    VLRef<VLMatrix> result(NewMatrix(h));
    VLMatrix::Invert(result.Get());
    *out = result;
    return out;
}

// Uses the first four pairs, from[i] going to to[i], and ignores further points. Fewer than four
// on either side leaves out empty.
VLRef<VLMatrix>* GetPerspectiveTransform(VLRef<VLMatrix>* out, const std::vector<VLPoint_<float>>& from,
                                         const std::vector<VLPoint_<float>>& to) {
    if (out == nullptr) return out;
    out->Reset();
    if (from.size() < 4 || to.size() < 4) return out;
    cv::Point2f a[4], b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = cv::Point2f(from[i].x, from[i].y);
        b[i] = cv::Point2f(to[i].x, to[i].y);
    }
    *out = NewMatrix(cv::getPerspectiveTransform(a, b));
    return out;
}

// The arrays hold x and y in turn, so count points take 2 * count ints. Just the first four
// points, eight ints on each side, are read.
VLRef<VLMatrix>* GetPerspectiveTransformN(VLRef<VLMatrix>* out, const int* from, const int* to, int count) {
    if (out == nullptr) return out;
    out->Reset();
    if (from == nullptr || to == nullptr || count < 4) return out;
    std::vector<VLPoint_<float>> a, b;
    for (int i = 0; i < 4; ++i) {
        a.emplace_back(static_cast<float>(from[2 * i]), static_cast<float>(from[2 * i + 1]));
        b.emplace_back(static_cast<float>(to[2 * i]), static_cast<float>(to[2 * i + 1]));
    }
    return GetPerspectiveTransform(out, a, b);
}

// Three pairs fix the 2 x 3 matrix; later points are ignored.
VLRef<VLMatrix>* GetAffineTransform(VLRef<VLMatrix>* out, const std::vector<VLPoint_<float>>& from,
                                    const std::vector<VLPoint_<float>>& to) {
    if (out == nullptr) return out;
    out->Reset();
    if (from.size() < 3 || to.size() < 3) return out;
    cv::Point2f a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = cv::Point2f(from[i].x, from[i].y);
        b[i] = cv::Point2f(to[i].x, to[i].y);
    }
    *out = NewMatrix(cv::getAffineTransform(a, b));
    return out;
}

// The affine step takes effect after whatever t already does, as with the other functions that go
// through ComposeLeft. The order of the calls therefore matters.
void ComposeAffine(VLMatrix* t, const VLMatrix* affine) {
    if (!IsMatrix(affine, 2, 3)) return;
    ComposeLeft(t, [affine](cv::Mat& left) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) left.at<double>(r, c) = Element(affine->Mat(), r, c);
        // Completes the 2 x 3 matrix to 3 x 3 and overwrites the bottom row copied from t.
        left.at<double>(2, 0) = 0;
        left.at<double>(2, 1) = 0;
        left.at<double>(2, 2) = 1;
    });
}

void ComposeTranslation(VLMatrix* t, int dx, int dy) {
    ComposeLeft(t, [dx, dy](cv::Mat& left) {
        cv::setIdentity(left);
        // The offsets are subtracted, which makes (dx, dy) the new origin: a point that t sends to
        // (30, 40) ends at (20, 35) for dx = 10, dy = 5.
        left.at<double>(0, 2) = -dx;
        left.at<double>(1, 2) = -dy;
    });
}

// Scales the output of t, its shift included: with both factors 0.5, a point that went to (30, 40)
// goes to (15, 20).
void ComposeScale(VLMatrix* t, double sx, double sy) {
    ComposeLeft(t, [sx, sy](cv::Mat& left) {
        cv::setIdentity(left);
        left.at<double>(0, 0) = sx;
        left.at<double>(1, 1) = sy;
    });
}

void PreMultiply(VLMatrix* t, const VLMatrix* m) {
    if (!IsMatrix(m, 3, 3)) return;
    ComposeLeft(t, [m](cv::Mat& left) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) left.at<double>(r, c) = Element(m->Mat(), r, c);
    });
}

// Each point is read in full before its result is written, so from and to may be the same array. A
// matrix of the wrong shape leaves to unchanged.
void TransformPointsAffine(const VLPoint_<int>* from, VLPoint_<int>* to, int count, const VLMatrix* affine) {
    // A 3 x 3 matrix (the inverse of a rotation) maps through its first two rows.
    if (count <= 0 || from == nullptr || to == nullptr || (!IsMatrix(affine, 2, 3) && !IsMatrix(affine, 3, 3)))
        return;
    const cv::Mat& m = affine->Mat();
    const double a = Element(m, 0, 0), b = Element(m, 0, 1), c = Element(m, 0, 2);
    const double d = Element(m, 1, 0), e = Element(m, 1, 1), f = Element(m, 1, 2);
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(from[i].x), y = static_cast<float>(from[i].y);
        // Narrowing to float before the truncation absorbs tiny errors of the double arithmetic:
        // 9.99999999 becomes 10 and stays 10, where truncating the double would give 9.
        const float nx = static_cast<float>(a * x + b * y + c);
        const float ny = static_cast<float>(d * x + e * y + f);
        to[i].x = TruncToInt(nx);
        to[i].y = TruncToInt(ny);
    }
}

void TransformPointAffine(const VLPoint_<int>* from, VLPoint_<int>* to, const VLMatrix* affine) {
    TransformPointsAffine(from, to, 1, affine);
}

void TransformPointByMatrix(const VLPoint_<int>* from, VLPoint_<int>* to, const VLMatrix* matrix) {
    if (matrix == nullptr || from == nullptr || to == nullptr) return;
    // Two rows mean an affine map. A 3 x 3 matrix goes through the division by w below, unlike in
    // TransformPointsAffine, which leaves its third row out.
    if (matrix->Rows() == 2) {
        TransformPointAffine(from, to, matrix);
        return;
    }
    if (!IsMatrix(matrix, 3, 3)) return;
    std::vector<VLPoint_<float>> in(1, VLPoint_<float>(static_cast<float>(from->x), static_cast<float>(from->y)));
    std::vector<VLPoint_<float>> out;
    TransformPoints(in, out, matrix);
    // Without a result the target point keeps its old value.
    if (out.size() != 1) return;
    to->x = TruncToInt(out[0].x);
    to->y = TruncToInt(out[0].y);
}

void TransformPointPerspective(const VLPoint_<int>* from, VLPoint_<int>* to, const VLMatrix* matrix) {
    TransformPointByMatrix(from, to, matrix);
}

// Maps the points one by one, so working in place is possible and a matrix of the wrong shape
// changes nothing.
void TransformPointsPerspective(const VLPoint_<int>* from, VLPoint_<int>* to, int count, const VLMatrix* matrix) {
    if (from == nullptr || to == nullptr) return;
    for (int i = 0; i < count; ++i) TransformPointByMatrix(from + i, to + i, matrix);
}

// Results are appended to whatever the output already holds, so a caller that wants these points
// alone must pass an empty vector.
void TransformPoints(const std::vector<VLPoint_<float>>& from, std::vector<VLPoint_<float>>& to,
                     const VLMatrix* matrix) {
    if (!IsMatrix(matrix, 3, 3) || from.empty()) return;
    std::vector<cv::Point2f> in, out;
    in.reserve(from.size());
    for (const VLPoint_<float>& p : from) in.emplace_back(p.x, p.y);
    // The library maps a point whose w is within the float epsilon of 0 to (0, 0).
    cv::perspectiveTransform(in, out, matrix->Mat());
    to.reserve(to.size() + out.size());
    for (const cv::Point2f& p : out) to.emplace_back(p.x, p.y);
}

void InitRotatedBox(cv::RotatedRect& box, const VLPoint_<float>& centre, float width, float height, float angle) {
    box = cv::RotatedRect(cv::Point2f(centre.x, centre.y), cv::Size2f(width, height), angle);
}

// The corners must follow one another round the quad, as opposite sides are paired by index. Each
// dimension is the longer of its two sides, cut to a whole number. The angle is taken as given,
// not worked out from the corners.
void InitRotatedBoxFromQuad(cv::RotatedRect& box, const VLPoint_<int>* corners, int angle) {
    if (corners == nullptr) return;
    auto length = [](const VLPoint_<int>& a, const VLPoint_<int>& b) {
        // Widened before subtracting, as the difference of two ints may not fit in an int.
        const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
        return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    };
    const int64_t sx = static_cast<int64_t>(corners[0].x) + corners[1].x + corners[2].x + corners[3].x;
    const int64_t sy = static_cast<int64_t>(corners[0].y) + corners[1].y + corners[2].y + corners[3].y;
    const int width = std::max(length(corners[0], corners[1]), length(corners[2], corners[3]));
    const int height = std::max(length(corners[0], corners[3]), length(corners[2], corners[1]));
    // The centre is the mean of the corners with the fraction dropped: a sum of 41 gives 10, not
    // 10.25.
    box = cv::RotatedRect(cv::Point2f(static_cast<float>(sx / 4), static_cast<float>(sy / 4)),
                          cv::Size2f(static_cast<float>(width), static_cast<float>(height)),
                          static_cast<float>(angle));
}

// The rectangle is upright and not clipped to an image, so it can have a negative left or top.
cv::Rect GetRotatedBoxBoundingRect(const cv::RotatedRect& box) { return box.boundingRect(); }

}  // namespace velorin
