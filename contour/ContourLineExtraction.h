// Cuts every contour of a contour image into straight contour lines.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/ContourLine.h"
#include "contour/VLContourImg.h"

namespace velorin {

// Direction-code bits of a contour line's flag byte.
enum ContourLineDirection : uint8_t {
    kLineXGrows = 2,
    kLineXShrinks = 8,
    kLineYGrows = 128,
    kLineYShrinks = 32,
};

class VLContourLineFinder {
public:
    explicit VLContourLineFinder(VLContourImg* image);
    ~VLContourLineFinder() {}

    void SetMinContourPoints(int n);
    int GetMinContourPoints() const { return m_minContourPoints; }
    // The image's line vector, created empty when absent.
    std::vector<VL_ContourLine>& GetContourLines();

    // Splits every contour that is not excluded and has enough points and
    // appends the pieces to the image's lines. Asks the stop test once per
    // 1024 lines produced; a stop skips the remaining contours.
    void FindAllContourLines(bool exactCount);
    // Joins collinear pieces whose ends meet, bridges small gaps beyond the
    // ends of long lines, drops pieces without direction or with too few
    // points, re-indexes the lines and links contour points to line ends.
    // minHalfLength > 0 first removes lines shorter than twice it.
    void MergeLines(int minHalfLength);

    // The four sides of contour i's corner quad bisected into straight lines,
    // trimmed, extended and appended to output.
    void SplitContourIntoLines(int contour, std::vector<VL_ContourLine>& work, std::vector<VL_ContourLine>& output,
                               const std::vector<ContourPoints>& points, std::vector<VLContourInfo>& records,
                               bool exactCount);

    // Mean and largest distance of the contour on each side of the line.
    static void ComputeLineDeviations(VL_ContourLine& line, const ContourPoints& contour);
    // Moves each end outward by up to three contour points that continue the
    // line; true when an end moved. An end within one point of another accepted
    // line's end stays. endCounts, when given, holds how many ends of the accepted
    // lines lie on each point of the contour, and is kept so as the line moves.
    static bool ExtendLineEnds(VL_ContourLine& line, int ownPosition, const std::vector<VL_ContourLine>& accepted,
                               const std::vector<ContourPoints>& points, int contour,
                               std::vector<int32_t>* endCounts = nullptr);
    static void SetLineDirectionCode(VL_ContourLine& line);

private:
    VLContourImg* m_image;
    int32_t m_minContourPoints;
    // Lines accepted from the contour being split; kept to reuse its storage.
    std::vector<VL_ContourLine> m_accepted;
    // Ends of the accepted lines per point of the contour being split.
    std::vector<int32_t> m_endCounts;
};

}  // namespace velorin
