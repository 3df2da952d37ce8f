/*
 * Turns a grid-to-pixel transform into a matrix of modules and rates how well that matrix fits the
 * grey image. The transform's nine coefficients are read once; each row of module centres is then
 * mapped to pixels, checked against the image border and read as dark or light. Grey values taken
 * at the same pixels go into a matrix with one cell per module, which ScoreSampledGrid compares
 * with the bits. A point that cannot be mapped becomes NaN and is caught by the border check, so
 * the mapping needs no error path of its own.
 */
#include "decode/ModuleSampler.h"

#include <algorithm>
#include <cmath>

#include "imaging/GeometricTransforms.h"

namespace velorin {
namespace qtx {

using zxing::BitMatrix;
using zxing::ResultPoint;
using zxing::ResultPointList;

QTXBarocdeModuleSampler::QTXBarocdeModuleSampler(const VLRef<VLMatrix>& binImage, const VLRef<VLMatrix>& grayImage,
                                                 void* codeContext)
    : binImage(binImage), grayImage(grayImage), codeContext(codeContext) {}

QTXBarocdeModuleSampler::~QTXBarocdeModuleSampler() {}

// A module count of -1 means not yet determined, and the confidence stays at 100 until a sampler
// sets its own.
QTXSamplerResult::QTXSamplerResult(const ResultPointList& corners, const VLRef<VLMatrix>& transform, int32_t width,
                                   int32_t height, bool allowOutsideModules, float moduleSize)
    : allowOutsideModules(allowOutsideModules),
      countsRevised(false),
      candidateId(0),
      regionsY(0),
      regionsX(0),
      regionPitchY(0),
      regionPitchX(0),
      alignmentVersionRow(-1),
      corners(corners),
      transform(transform),
      moduleSize(moduleSize),
      width(width),
      height(height),
      moduleCountX(-1),
      moduleCountY(0),
      confidence(100) {}

// There is no transform here and the module size is -1, so such a result carries a finished matrix
// and cannot be sampled again. The points must run round the symbol: sides 0-1 and 2-3 give the
// width, sides 3-0 and 1-2 the height. Sides of 100 and 103 pixels give a width of 101. With fewer
// than four points, or a null among the first four, size and confidence stay 0.
QTXSamplerResult::QTXSamplerResult(const VLRef<BitMatrix>& bits, const ResultPointList& detectorPoints)
    : QTXSamplerResult(detectorPoints, VLRef<VLMatrix>(), 0, 0, false, -1.0f) {
    this->bits = bits;
    confidence = 0;
    if (detectorPoints.size() >= 4 && detectorPoints[0] && detectorPoints[1] && detectorPoints[2] &&
        detectorPoints[3]) {
        const ResultPoint &p0 = *detectorPoints[0], &p1 = *detectorPoints[1], &p2 = *detectorPoints[2],
                          &p3 = *detectorPoints[3];
        width = static_cast<int32_t>((ResultPoint::Distance(p0, p1) + ResultPoint::Distance(p2, p3)) * 0.5f);
        height = static_cast<int32_t>((ResultPoint::Distance(p3, p0) + ResultPoint::Distance(p1, p2)) * 0.5f);
        confidence = 100;
    }
}

QTXSamplerResult::~QTXSamplerResult() {}

bool QTXSamplerResult::SetCornerPoints(const ResultPointList& points) {
    if (points.size() < 4) return false;
    corners.assign(points.begin(), points.begin() + 4);
    return true;
}

void QTXSamplerResult::SetPointLists(const ResultPointList& columns, const ResultPointList& rows) {
    pointLists[0] = columns;
    pointLists[1] = rows;
}

VLRef<VLMatrix> QuadToQuadTransform(const VLPoint_<float> grid[4], const VLPoint_<float> pixels[4]) {
    // Points are paired by index, so both arrays must list the corners in the same order.
    std::vector<VLPoint_<float>> from(grid, grid + 4), to(pixels, pixels + 4);
    VLRef<VLMatrix> out;
    GetPerspectiveTransform(&out, from, to);
    return out;
}

namespace {

// The nine coefficients of a 3x3 transform; false for anything else.
bool Coefficients(const VLMatrix& m, double c[9]) {
    // Single and double precision are both accepted and widened to double; a matrix of another
    // depth is refused at its first element.
    if (m.Rows() != 3 || m.Cols() != 3 || m.Channels() != 1) return false;
    for (int i = 0; i < 9; ++i) {
        if (m.Mat().depth() == CV_64F)
            c[i] = m.Mat().at<double>(i / 3, i % 3);
        else if (m.Mat().depth() == CV_32F)
            c[i] = m.Mat().at<float>(i / 3, i % 3);
        else
            return false;
    }
    return true;
}

// x and y are passed by value, so out may be the very point they came from, as in MapGridPoints.
// With a scale of 4 and a shift of (10, 20), the centre (0.5, 0.5) of the first module maps to
// (12, 22). A zero or non-finite divisor gives NaN, which CheckSamplePoints counts as outside.
inline void MapPoint(const double c[9], double x, double y, VLPoint_<float>& out) {
    const double w = c[6] * x + c[7] * y + c[8];
    if (w == 0.0 || !std::isfinite(w)) {
        out.x = out.y = NAN;
        return;
    }
    out.x = static_cast<float>((c[0] * x + c[1] * y + c[2]) / w);
    out.y = static_cast<float>((c[3] * x + c[4] * y + c[5]) / w);
}

// 12.5 becomes pixel 12 with truncation and 13 with rounding. The choice must match the one given
// to CheckSamplePoints, or a point could pass the check for one pixel and be read at another.
inline int PixelOf(float v, bool truncate) {
    return static_cast<int>(truncate ? static_cast<double>(v) : static_cast<double>(v) + 0.5);
}

// The sampler's grey image when it is one 8-bit channel; module grey values are 8-bit.
const VLMatrix* UsableGrey(const QTXBarocdeModuleSampler* sampler) {
    const VLMatrix* grey = sampler ? sampler->GetGrayImage().Get() : nullptr;
    return grey && !grey->IsEmpty() && grey->Type() == CV_8UC1 ? grey : nullptr;
}

// The position was checked against the binary image only. If the grey image does not contain it,
// the top-left pixel is read instead.
uint8_t ReadGrey(const VLMatrix* grey, int x, int y) {
    if (!grey) return 0;
    if (!grey->IsInside(x, y)) x = y = 0;
    return grey->Ptr<uint8_t>(y)[x];
}

}  // namespace

void MapGridPoints(const VLMatrix& transform, std::vector<VLPoint_<float>>& points) {
    double c[9];
    // Without a usable matrix the points become NaN rather than keeping grid coordinates that
    // could pass for pixels.
    if (!Coefficients(transform, c)) {
        for (auto& p : points) p.x = p.y = NAN;
        return;
    }
    for (auto& p : points) MapPoint(c, p.x, p.y, p);
}

// Works on the list in place and stops at the first point that fails, so after false the earlier
// points may already have been moved.
bool CheckSamplePoints(const VLMatrix& binImage, std::vector<VLPoint_<float>>& points, bool truncate,
                       bool allowOutside) {
    const double cols = binImage.Cols(), rows = binImage.Rows();
    for (auto& p : points) {
        const double xd = truncate ? std::trunc(static_cast<double>(p.x)) : std::trunc(p.x + 0.5);
        const double yd = truncate ? std::trunc(static_cast<double>(p.y)) : std::trunc(p.y + 0.5);
        // NaN fails every comparison and so counts as outside.
        if (!(xd >= -1 && xd <= cols && yd >= -1 && yd <= rows)) {
            if (!allowOutside) return false;
            // Only x carries the mark; y keeps its value and may be NaN, so callers have to test x
            // before they use y.
            p.x = -1.0f;
            continue;
        }
        // One pixel of overshoot is pulled back onto the border. In an image 100 pixels wide, a
        // position of 100 becomes 99 and one of -1 becomes 0, while 101 and -2 have already been
        // treated as outside.
        if (xd == -1)
            p.x = 0.0f;
        else if (xd == cols)
            p.x = static_cast<float>(cols - 1);
        if (yd == -1)
            p.y = 0.0f;
        else if (yd == rows)
            p.y = static_cast<float>(rows - 1);
    }
    return true;
}

VLRef<BitMatrix> SampleModuleGrid(const QTXBarocdeModuleSampler* sampler, const VLRef<VLMatrix>& binImage,
                                  VLRef<VLMatrix>& moduleGrayMatrix, int columns, int rows, const VLMatrix* transform,
                                  int& confidence, bool vote, bool truncate, bool allowOutside, int firstColumn,
                                  int firstRow, VLRef<BitMatrix>& bits, bool scoreGivenBits) {
    // Set before the checks, so a failed call also leaves 100 here; success shows only in the
    // returned matrix.
    confidence = 100;
    VLRef<BitMatrix> none;
    if (columns <= 0 || rows <= 0 || !binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1 || !transform)
        return none;
    double c[9];
    if (!Coefficients(*transform, c)) return none;
    const bool given = static_cast<bool>(bits);
    // A given matrix is written to directly unless it is only to be scored; in that case the
    // sampling goes into a separate matrix and the given one stays unchanged.
    VLRef<BitMatrix> work = (given && !scoreGivenBits) ? bits : VLRef<BitMatrix>(new BitMatrix(columns, rows));
    const VLMatrix* grey = UsableGrey(sampler);
    // A grey matrix that is large enough is kept with its contents, so blocks read by successive
    // calls can collect in it. Otherwise a new one of exactly this block's size replaces it.
    if (grey && (!moduleGrayMatrix || moduleGrayMatrix->Type() != CV_8UC1 || moduleGrayMatrix->Rows() < rows ||
                 moduleGrayMatrix->Cols() < columns)) {
        const double zero = 0.0;
        moduleGrayMatrix = VLRef<VLMatrix>(new VLMatrix(rows, columns, CV_8UC1, &zero, true));
    }
    VLMatrix* greyOut = grey ? moduleGrayMatrix.Get() : nullptr;
    const int width = binImage->Cols(), height = binImage->Rows();
    // Centre of the 3x3 vote: with a given matrix a position of 12.6 is rounded to 13, without one
    // it is cut to 12.
    const float h = given ? 0.5f : 0.0f;
    // In a given matrix the block's columns land at their own grid positions; in a new one they
    // start at column 0.
    const int xOffset = given ? firstColumn : 0;
    std::vector<VLPoint_<float>> points(static_cast<size_t>(columns));
    for (int r = firstRow; r < firstRow + rows; ++r) {
        for (int j = 0; j < columns; ++j)
            MapPoint(c, firstColumn + j + 0.5, r + 0.5, points[static_cast<size_t>(j)]);
        // One failing row gives up the whole grid. When sampling into a given matrix, the modules
        // set by earlier rows remain set.
        if (!CheckSamplePoints(*binImage, points, truncate, allowOutside)) return none;
        const bool rowInside = r >= 0 && static_cast<size_t>(r) < work->GetHeight();
        uint8_t* greyRow = (greyOut && r >= 0 && r < greyOut->Rows()) ? greyOut->Ptr<uint8_t>(r) : nullptr;
        for (int j = 0; j < columns; ++j) {
            const VLPoint_<float>& q = points[static_cast<size_t>(j)];
            const int tx = xOffset + j;
            uint8_t* greyCell = (greyRow && tx >= 0 && tx < greyOut->Cols()) ? greyRow + tx : nullptr;
            // A negative x, as CheckSamplePoints sets for a point far outside, leaves the module
            // light with grey value 255. The test comes before y is used, which may be NaN for
            // such a point.
            if (q.x < 0) {
                if (greyCell) *greyCell = 255;
                continue;
            }
            const int px = std::min(std::max(PixelOf(q.x, truncate), 0), width - 1);
            const int py = std::min(std::max(PixelOf(q.y, truncate), 0), height - 1);
            if (greyCell) *greyCell = ReadGrey(grey, px, py);
            bool dark;
            if (vote) {
                const int cx = static_cast<int>(q.x + h), cy = static_cast<int>(q.y + h);
                int darkCount = 0, lightCount = 0;
                // Six dark or four light pixels settle the vote, and of nine pixels exactly one of
                // the two must occur, so counting stops there. Pixels beyond the image count as
                // light: at x = 0 three of the nine are light from the start, and a single light
                // one more makes the module light.
                for (int dx = -1; dx <= 1 && darkCount < 6 && lightCount < 4; ++dx) {
                    const int x = cx + dx;
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int y = cy + dy;
                        if (x >= 0 && y >= 0 && x < width && y < height && binImage->Ptr<uint8_t>(y)[x] == 0)
                            ++darkCount;
                        else
                            ++lightCount;
                        if (darkCount >= 6 || lightCount >= 4) break;
                    }
                }
                dark = darkCount >= 6;
            } else {
                dark = binImage->Ptr<uint8_t>(py)[px] == 0;
            }
            // Only dark modules are written. A light reading does not clear a module that was
            // already set in a given matrix.
            if (dark && rowInside && tx >= 0 && static_cast<size_t>(tx) < work->GetWidth())
                work->Set(static_cast<size_t>(tx), static_cast<size_t>(r));
        }
    }
    if (greyOut) {
        const BitMatrix& scored = scoreGivenBits && given ? *bits : *work;
        confidence = ScoreSampledGrid(greyOut, scored);
        if (scoreGivenBits && given) return bits;
    }
    return work;
}

int ScoreSampledGrid(const VLMatrix* moduleGrayMatrix, const BitMatrix& bits) {
    const int W = static_cast<int>(bits.GetWidth()), H = static_cast<int>(bits.GetHeight());
    // The sizes must be equal, not just sufficient, because both are indexed by the same module
    // position.
    if (!moduleGrayMatrix || moduleGrayMatrix->Rows() != H || moduleGrayMatrix->Cols() != W || W <= 0 ||
        moduleGrayMatrix->Type() != CV_8UC1)
        return 0;
    int64_t sum = 0;
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = moduleGrayMatrix->Ptr<uint8_t>(y);
        for (int x = 0; x < W; ++x) {
            const bool dark = bits.Get(static_cast<size_t>(x), static_cast<size_t>(y));
            const int g = row[x];
            int n = 0, total = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= H) continue;
                const uint8_t* other = moduleGrayMatrix->Ptr<uint8_t>(yy);
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if ((dx == 0 && dy == 0) || xx < 0 || xx >= W) continue;
                    // Only neighbours of the other colour count, as they supply the local
                    // reference for contrast; this keeps the score independent of the overall
                    // brightness.
                    if (bits.Get(static_cast<size_t>(xx), static_cast<size_t>(yy)) == dark) continue;
                    ++n;
                    total += other[xx];
                }
            }
            // A module surrounded by its own colour has nothing to be compared with and gets the
            // full score, so large even areas do not lower the mean.
            if (n == 0) {
                sum += 100;
                continue;
            }
            const int m = total / n;
            // Positive when the module lies on the right side of its neighbours' mean: darker for
            // a dark one, lighter for a light one. The score grows with the square: a difference
            // of 50 gives 1250000 >> 16 = 19, one of 100 gives 76, and from 115 it is capped at
            // 100. A module on the wrong side adds nothing.
            const int d = dark ? m - g : g - m;
            if (d > 0) sum += std::min(100, (d * d * 500) >> 16);
        }
    }
    const int64_t cells = static_cast<int64_t>(W) * H;
    return cells == 0 ? 0 : static_cast<int>(std::min<int64_t>(100, sum / cells));
}

// The fitted points are mapped back to grid coordinates, where a column is described by one x and
// a row by one y. Each pair is then mapped forward to the pixel where the two lines cross, so one
// point per line is enough even under perspective.
VLRef<BitMatrix> SampleModuleGridAtLines(const QTXBarocdeModuleSampler* sampler, const VLRef<VLMatrix>& binImage,
                                         int columns, int rows, const VLMatrix* transform,
                                         const ResultPointList& columnPoints, const ResultPointList& rowPoints,
                                         int& confidence) {
    VLRef<BitMatrix> none;
    if (columns <= 0 || rows <= 0 || !binImage || binImage->IsEmpty() || binImage->Type() != CV_8UC1 || !transform ||
        columnPoints.size() < static_cast<size_t>(columns) || rowPoints.size() < static_cast<size_t>(rows))
        return none;
    double c[9];
    if (!Coefficients(*transform, c)) return none;
    VLMatrix inverse;
    // The inversion works in place, so it is done on a double precision copy and the caller's
    // transform stays usable for the forward mapping.
    transform->Mat().convertTo(inverse.Mat(), CV_64F);
    VLMatrix::Invert(&inverse);
    double ci[9];
    if (!Coefficients(inverse, ci)) return none;
    const VLMatrix* grey = UsableGrey(sampler);
    VLRef<VLMatrix> localGrey;
    if (grey) {
        const double zero = 0.0;
        // Exactly the size of the grid, as ScoreSampledGrid demands.
        localGrey = VLRef<VLMatrix>(new VLMatrix(rows, columns, CV_8UC1, &zero, true));
    }
    VLRef<BitMatrix> out(new BitMatrix(columns, rows));
    std::vector<float> gridX(static_cast<size_t>(columns)), gridY(static_cast<size_t>(rows));
    VLPoint_<float> g;
    for (int j = 0; j < columns; ++j) {
        const ResultPoint* p = columnPoints[static_cast<size_t>(j)].Get();
        if (!p) return none;
        // Only x is kept for a column point and, in the next loop, only y for a row point; where
        // along its line the point was fitted does not matter.
        MapPoint(ci, p->GetX(), p->GetY(), g);
        gridX[static_cast<size_t>(j)] = g.x;
    }
    for (int i = 0; i < rows; ++i) {
        const ResultPoint* p = rowPoints[static_cast<size_t>(i)].Get();
        if (!p) return none;
        MapPoint(ci, p->GetX(), p->GetY(), g);
        gridY[static_cast<size_t>(i)] = g.y;
    }
    const int width = binImage->Cols(), height = binImage->Rows();
    std::vector<VLPoint_<float>> points(static_cast<size_t>(columns));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j)
            MapPoint(c, gridX[static_cast<size_t>(j)], gridY[static_cast<size_t>(i)], points[static_cast<size_t>(j)]);
        // Positions are rounded here, and one crossing far outside the image fails the whole grid.
        if (!CheckSamplePoints(*binImage, points, false, false)) return none;
        for (int j = 0; j < columns; ++j) {
            const int px = std::min(std::max(PixelOf(points[static_cast<size_t>(j)].x, false), 0), width - 1);
            const int py = std::min(std::max(PixelOf(points[static_cast<size_t>(j)].y, false), 0), height - 1);
            if (localGrey) localGrey->Ptr<uint8_t>(i)[j] = ReadGrey(grey, px, py);
            // Every value but 255 counts as dark, while SampleModuleGrid takes only 0 as dark. The
            // two agree as long as the image holds nothing but 0 and 255.
            if (binImage->Ptr<uint8_t>(py)[px] != 255) out->Set(static_cast<size_t>(j), static_cast<size_t>(i));
        }
    }
    // Without a grey image the caller's confidence is left as it was, unlike in SampleModuleGrid,
    // which sets it to 100.
    if (localGrey) confidence = ScoreSampledGrid(localGrey.Get(), *out);
    return out;
}

VLRef<VLMatrix> RenderBitMatrix(const BitMatrix& bits, int factor) {
    const int w = static_cast<int>(bits.GetWidth()), h = static_cast<int>(bits.GetHeight());
    if (factor <= 0) factor = 1;
    const double white = 255.0;
    // The image starts out white and only set modules are painted, with no margin added. A 13 x 13
    // grid at factor 5 becomes 65 x 65 pixels, and module (2, 1) fills x 10 to 14 and y 5 to 9.
    VLRef<VLMatrix> image(new VLMatrix(h * factor, w * factor, CV_8UC1, &white, true));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bits.Get(static_cast<size_t>(x), static_cast<size_t>(y)))
                image->Mat()(cv::Rect(x * factor, y * factor, factor, factor)).setTo(0);
    return image;
}

}  // namespace qtx
}  // namespace velorin
