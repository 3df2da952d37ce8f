// Finds, in an 8-bit binary image (255 white), the rectangle around a starting square whose
// border is all white, then the dark points nearest its four corners. Also the counted text
// holder the Aztec decoder returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "matrix/Result.h"

namespace zxing {

class WhiteRectangleDetector : public velorin::VLObjectBase {
public:
    // Default starting square of 20 pixels around the image centre.
    explicit WhiteRectangleDetector(const velorin::VLRef<velorin::VLMatrix>& image);
    WhiteRectangleDetector(const velorin::VLRef<velorin::VLMatrix>& image, int initSize, int x, int y);
    ~WhiteRectangleDetector() override;

    // Null unless the square lies inside the image without touching its left edge.
    static velorin::VLRef<WhiteRectangleDetector> Create(const velorin::VLRef<velorin::VLMatrix>& image, int initSize,
                                                        int x, int y);
    bool IsValid() const { return m_valid; }

    // Grows the rectangle from the starting square until its border is white; stop, when given,
    // points at the caller's one-byte stop flag. True when it closed inside the image after
    // meeting at least one dark pixel.
    bool ExpandRectangle(int& left, int& right, int& up, int& down, const volatile uint8_t* stop, int minSize,
                         bool allowBorder) const;
    // [t, z, x, y] corner points, or an empty list.
    ResultPointList Detect(const volatile uint8_t* stop, int left, int right, int up, int down, bool expand) const;
    // The four points moved by correction pixels towards the inside.
    ResultPointList CenterEdges(const ResultPoint& t, const ResultPoint& z, const ResultPoint& x, const ResultPoint& y,
                                float correction) const;

private:
    bool IsWhite(int x, int y) const { return m_image->Ptr<unsigned char>(y)[x] == 255; }
    // Any non-white pixel in column x over rows a..b, or in row y over columns a..b.
    bool ColumnHasDark(int x, int a, int b) const;
    bool RowHasDark(int y, int a, int b) const;
    velorin::VLRef<ResultPoint> BlackPointOnSegment(float aX, float aY, float bX, float bY) const;
    // The first dark point on the diagonal segments grown from one corner.
    velorin::VLRef<ResultPoint> FindCorner(int maxSize, int fromX, int fromY, int dx, int dy) const;

    velorin::VLRef<velorin::VLMatrix> m_image;
    int m_width;
    int m_height;
    int m_leftInit;
    int m_rightInit;
    int m_downInit;
    int m_upInit;
    bool m_valid;
    int m_maxX;
    int m_maxY;
};

class String : public velorin::VLObjectBase {
public:
    explicit String(const std::string& text) : m_text(text) {}
    ~String() override;
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace zxing
