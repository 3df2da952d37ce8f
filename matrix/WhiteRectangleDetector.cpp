/*
 * Finds four corner points of a dark shape on white in an 8-bit single-channel image. A start
 * window, checked against the image by the constructors, grows until its border lines are white;
 * then diagonal lines sweep inward from each of its corners until they meet a dark pixel. Detect
 * runs both steps, or just the sweep on bounds its caller gives, and returns an empty list when a
 * step fails. The searches are const and keep their progress in locals and reference parameters,
 * so one search does not change the start of the next.
 */
#include "matrix/WhiteRectangleDetector.h"

#include <cmath>
#include <cstdlib>

#include "core/VLLogger.h"
#include "geometry/LineSegment.h"

namespace zxing {

using velorin::RoundHalfAway;
using velorin::VLMatrix;
using velorin::VLRef;

namespace {

const int kDefaultInitSize = 20;

bool UsableImage(const VLRef<VLMatrix>& image) {
    return image && !image->IsEmpty() && image->Type() == CV_8UC1;
}

}  // namespace

WhiteRectangleDetector::WhiteRectangleDetector(const VLRef<VLMatrix>& image)
    : m_image(image), m_width(0), m_height(0), m_valid(false) {
    // An unusable image leaves both sizes at 0, which makes the range checks below fail, so Detect
    // gives up before it reads a pixel.
    if (UsableImage(image)) {
        m_width = image->Cols();
        m_height = image->Rows();
    }
    m_leftInit = (m_width - kDefaultInitSize) >> 1;
    m_rightInit = (m_width + kDefaultInitSize) >> 1;
    m_upInit = (m_height - kDefaultInitSize) >> 1;
    m_downInit = (m_height + kDefaultInitSize) >> 1;
    m_maxX = m_width - 1;
    m_maxY = m_height - 1;
    // A width of 100 gives a start window from 40 to 60. Its right and lower sides must be real
    // pixel lines, so the smallest image that passes is 21 by 21, with a window from 0 to 20.
    m_valid = m_rightInit < m_width && m_downInit < m_height && m_width >= kDefaultInitSize &&
              m_height >= kDefaultInitSize && m_leftInit >= 0 && m_upInit >= 0;
}

WhiteRectangleDetector::WhiteRectangleDetector(const VLRef<VLMatrix>& image, int initSize, int x, int y)
    : m_image(image), m_width(0), m_height(0), m_valid(false) {
    if (UsableImage(image)) {
        m_width = image->Cols();
        m_height = image->Rows();
    }
    // Halving drops the remainder, so sizes 10 and 11 both give x - 5 to x + 5, which is 11
    // columns.
    const int half = initSize / 2;
    m_leftInit = x - half;
    m_rightInit = x + half;
    m_upInit = y - half;
    m_downInit = y + half;
    m_maxX = m_width - 1;
    m_maxY = m_height - 1;
    m_valid = m_downInit < m_height && m_leftInit >= 0 && m_upInit >= 0 && m_rightInit < m_width &&
              m_leftInit <= m_rightInit && m_upInit <= m_downInit;
}

WhiteRectangleDetector::~WhiteRectangleDetector() {}

VLRef<WhiteRectangleDetector> WhiteRectangleDetector::Create(const VLRef<VLMatrix>& image, int initSize, int x,
                                                             int y) {
    if (!image) return VLRef<WhiteRectangleDetector>();
    VLRef<WhiteRectangleDetector> d(new WhiteRectangleDetector(image, initSize, x, y));
    if (!d->m_valid || d->m_upInit < 0 || d->m_leftInit <= 0 || d->m_downInit >= d->m_height ||
        d->m_rightInit >= d->m_width)
        return VLRef<WhiteRectangleDetector>();
    return d;
}

bool WhiteRectangleDetector::ColumnHasDark(int x, int a, int b) const {
    for (int y = a; y <= b; ++y)
        if (!IsWhite(x, y)) return true;
    return false;
}

bool WhiteRectangleDetector::RowHasDark(int y, int a, int b) const {
    // Every value below 255 counts as dark, even 254. The caller must pass a y inside the image,
    // since the row is read without a check.
    const unsigned char* p = m_image->Ptr<unsigned char>(y);
    for (int x = a; x <= b; ++x)
        if (p[x] != 255) return true;
    return false;
}

bool WhiteRectangleDetector::ExpandRectangle(int& left, int& right, int& up, int& down, const volatile uint8_t* stop,
                                             int minSize, bool allowBorder) const {
    left = m_leftInit;
    right = m_rightInit;
    up = m_upInit;
    down = m_downInit;
    if (!m_valid) return false;
    bool atLeastOne = false, grew = true;
    while (grew) {
        // A stop request ends the search with the bounds reached so far. The result is still true
        // if an earlier round grew, so the rectangle may cut through the shape.
        if (stop && *stop) return atLeastOne;
        // Each side moves while its line holds a dark pixel: with dark columns 60 to 64, right
        // goes from 60 to 65. A moved side lengthens its neighbours, which may then meet new dark
        // pixels, so rounds repeat until one finds all four lines white.
        grew = false;
        // Every border is tested only inside the image: a side that reaches the border ends
        // the search before its line is read.
        while (right < m_width && ColumnHasDark(right, std::max(up, 0), std::min(down, m_maxY))) {
            ++right;
            grew = true;
        }
        if (right >= m_width) return false;
        while (down < m_height && RowHasDark(down, std::max(left, 0), std::min(right, m_maxX))) {
            ++down;
            grew = true;
        }
        if (down >= m_height) return false;
        while (left >= 0 && ColumnHasDark(left, std::max(up, 0), std::min(down, m_maxY))) {
            --left;
            grew = true;
        }
        if (left < 0) return false;
        while (up >= 0 && RowHasDark(up, std::max(left, 0), std::min(right, m_maxX))) {
            --up;
            grew = true;
        }
        if (up < 0) return false;
        if (grew) {
            atLeastOne = true;
            continue;
        }
        // A white frame smaller than minSize is widened by a pixel on each side and tested again,
        // without counting as growth in atLeastOne. Detect passes 0, which turns this step off.
        if (std::abs(left - right) < minSize) {
            --left;
            ++right;
            grew = true;
        }
        if (std::abs(up - down) < minSize) {
            --up;
            ++down;
            grew = true;
        }
        if (up < 0 || left < 0 || down >= m_height || right >= m_width) return allowBorder && atLeastOne;
    }
    return atLeastOne;
}

VLRef<ResultPoint> WhiteRectangleDetector::BlackPointOnSegment(float aX, float aY, float bX, float bY) const {
    const float dist = std::sqrt((aX - bX) * (aX - bX) + (aY - bY) * (aY - bY));
    if (std::isnan(dist)) {
        velorin::VLLogger::GetInstance().Log(9, "dist_f is Nan.");
        return VLRef<ResultPoint>();
    }
    // About one sample per pixel of length: (0, 3) to (4, 0) is 5 long, so x steps by 0.8 and y by
    // -0.6, and the second sample is pixel (1, 2). The end point itself is not sampled. The
    // minimum of 1 avoids a division by zero when both ends coincide.
    const int n = std::max(1, RoundHalfAway(dist));
    const float xStep = (bX - aX) / static_cast<float>(n), yStep = (bY - aY) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const int x = std::min(std::max(RoundHalfAway(aX + static_cast<float>(i) * xStep), 0), m_maxX);
        const int y = std::min(std::max(RoundHalfAway(aY + static_cast<float>(i) * yStep), 0), m_maxY);
        if (!IsWhite(x, y)) return VLRef<ResultPoint>(new ResultPoint(x, y));
    }
    return VLRef<ResultPoint>();
}

VLRef<ResultPoint> WhiteRectangleDetector::FindCorner(int maxSize, int fromX, int fromY, int dx, int dy) const {
    // Segments from (fromX, fromY + dy i) to (fromX + dx i, fromY), i = 1 .. maxSize - 1.
    for (int i = 1; i < maxSize; ++i) {
        // dx and dy point from the corner into the rectangle. The diagonals start next to the
        // corner and move away from it, so the first hit lies on the nearest diagonal that meets a
        // dark pixel.
        VLRef<ResultPoint> p = BlackPointOnSegment(static_cast<float>(fromX), static_cast<float>(fromY + dy * i),
                                                   static_cast<float>(fromX + dx * i), static_cast<float>(fromY));
        if (p) return p;
    }
    return VLRef<ResultPoint>();
}

ResultPointList WhiteRectangleDetector::Detect(const volatile uint8_t* stop, int left, int right, int up, int down,
                                               bool expand) const {
    if (stop && *stop) return ResultPointList();
    // Expansion overwrites the bounds passed in; they count only when expand is false.
    if (expand && !ExpandRectangle(left, right, up, down, stop, 0, false)) return ResultPointList();
    if (!m_valid || left >= right || up >= down) return ResultPointList();
    // The width limits the sweep for all four corners, whatever the height is. A width of 2 leaves
    // one diagonal per corner.
    const int maxSize = right - left;
    if (maxSize < 2) return ResultPointList();
    VLRef<ResultPoint> z = FindCorner(maxSize, left, down, 1, -1);
    if (!z) return ResultPointList();
    VLRef<ResultPoint> t = FindCorner(maxSize, left, up, 1, 1);
    if (!t) return ResultPointList();
    VLRef<ResultPoint> x = FindCorner(maxSize, right, up, -1, 1);
    if (!x) return ResultPointList();
    VLRef<ResultPoint> y = FindCorner(maxSize, right, down, -1, -1);
    if (!y) return ResultPointList();
    // The order is upper left, lower left, upper right, lower right.
    return ResultPointList{t, z, x, y};
}

ResultPointList WhiteRectangleDetector::CenterEdges(const ResultPoint& t, const ResultPoint& z, const ResultPoint& x,
                                                    const ResultPoint& y, float c) const {
    auto point = [](float px, float py) { return VLRef<ResultPoint>(new ResultPoint(px, py)); };
    // A positive c moves each point inward by c on both axes, but the directions depend on where
    // the corners lie. With y in the left half, they fit t at upper right, z at upper left, x at
    // lower right and y at lower left; otherwise they fit the order that Detect returns, so with c
    // = 1 a t of (10, 10) becomes (11, 11).
    if (y.GetX() < static_cast<float>(m_width) / 2.0f)
        return ResultPointList{point(t.GetX() - c, t.GetY() + c), point(z.GetX() + c, z.GetY() + c),
                               point(x.GetX() - c, x.GetY() - c), point(y.GetX() + c, y.GetY() - c)};
    return ResultPointList{point(t.GetX() + c, t.GetY() + c), point(z.GetX() + c, z.GetY() - c),
                           point(x.GetX() - c, x.GetY() + c), point(y.GetX() - c, y.GetY() - c)};
}

String::~String() {}

}  // namespace zxing
