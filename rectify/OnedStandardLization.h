// Linear-code standardiser: cuts a located 1D area into an upright image with vertical bars,
// trimmed quiet zones and perspective removed, from the ends of the bars the lines mode found.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "geometry/CodeArea.h"
#include "geometry/ContourLine.h"
#include "imaging/VLMatrix.h"
#include "rectify/StandardLization.h"

namespace velorin {
namespace qtx {

// The region's line segments; areas refer to them by index.
typedef std::vector<VL_ContourLine> OnedSegmentArray;

// Runs of neighbouring bar ends along which a code edge can be fitted.
struct BarEndChains {
    std::vector<std::vector<VLPoint_<int>>> chains;
    int longest = -1;  // index of the chain with most points; -1 without chains
};

// First and last bar of a code in a band and their directions (degrees, 90 vertical).
struct CodeEdgeRecord {
    VLPoint_<int> left = VLPoint_<int>(0, 0);
    VLPoint_<int> right = VLPoint_<int>(0, 0);
    double leftAngle = 90.0;
    double rightAngle = 90.0;
};

class OneD_StandardLization : public All_StandardLization {
public:
    // Standard image of the area (never null): the full rectification, or the middle band of a
    // plain crop when that fails. Rewrites the area's 1D reference point; scaleFactor is the
    // inverse of the resize applied before the bar analysis (1.0 for the fallback).
    VLRef<VLMatrix> Standardize(const VLMatrix& image, const OnedSegmentArray& segments, QTX_CodeArea& area, int scale,
                                double& scaleFactor) const;
    // Upright cut of the area from its corners alone; the reference point is the image centre.
    VLRef<VLMatrix> StandardizeByPoints(const VLMatrix& image, QTX_CodeArea& area, int scale,
                                        double& scaleFactor) const;
    // The full rectification from the bar ends. The area's angle is as on entry after a
    // failure, and in 0..180 after success.
    bool RectifyByBarEnds(const VLMatrix& image, VLMatrix& out, const OnedSegmentArray& segments, QTX_CodeArea& area,
                          int scale, double& scaleFactor) const;
    // Perspective transform taking the quadrilateral between segments a and b onto an upright
    // rectangle whose top left lands on (x0, y0).
    static cv::Mat GetStraighteningTransform(const VL_LineSegment& a, const VL_LineSegment& b, double x0, double y0);

    // End points of the bars that cross the area's centre line: regular bars (shorter than 1.5
    // times the area's reference bar) and all of them.
    void CollectCrossingBars(int width, int height, const OnedSegmentArray& segments, const QTX_CodeArea& area,
                             std::vector<VLPoint_<int>>& regularStarts, std::vector<VLPoint_<int>>& regularEnds,
                             std::vector<VLPoint_<int>>& allStarts, std::vector<VLPoint_<int>>& allEnds) const;
    // Maps both lists from area coordinates into the rotated crop (origin, 2x3 or 3x3 rotation),
    // sorts them by x and chains the regular points.
    void ChainBarEnds(std::vector<VLPoint_<int>>& regular, std::vector<VLPoint_<int>>& all, int originX, int originY,
                      const cv::Mat& rotation, int scale, float referenceLength, BarEndChains& out) const;
    // First and last bar of the code in a grey band and their tilt; false with fewer than 10
    // profile edges.
    bool EstimateCodeEdges(const VLMatrix& band, CodeEdgeRecord& out, int column) const;

    // Helpers kept with the class that no stage calls yet.
    // Cut of the rotated box (20 L x 2 L, L the longer segment) around a pair of bar segments;
    // the segments and points move into the cut.
    void CropAroundSegmentPair(const VLMatrix& image, VLMatrix& out, VL_LineSegment pair[2],
                               std::vector<VLPoint_<int>>* points) const;
    // Extent of the code around a point inside it on a binary image, s the bar size; false when
    // no code-like rows are found there.
    bool FindCodeExtentInBinary(const VLMatrix& binary, cv::Rect& out, const VLPoint_<int>& point, int s) const;
    // Distance from the point to the quiet zone along its row (direction -1 left, +1 right);
    // balanced: black and white sums within a factor of 10.
    int MeasureRowExtent(const VLMatrix& binary, const VLPoint_<int>& point, int direction, int size,
                         bool& balanced) const;
    // Consensus of up to five distances: the smallest member of the largest group of close
    // flagged values; 0 when more than half are unflagged.
    static int ConsensusDistance(const int* values, const bool* flags, int count);
    // White (255) pixels per other pixel on columns x1..x2 of the row; 0 when either is absent.
    static double RowWhiteBlackRatio(const VLMatrix& binary, int x1, int x2, int row);
    // Share of columns x1..x2 where the two rows agree.
    static double RowSimilarity(const VLMatrix& binary, int row1, int row2, int x1, int x2);
    // The part of the line a x + b y + c = 0 across the image.
    static void ClipLineToImage(const VLMatrix& image, double a, double b, double c, VL_LineSegment& out);
};

// Module-table entries; null arguments give an empty reference.
VLRef<VLMatrix> StandardizeOnedAreaEntry(VLMatrix* image, const std::vector<VL_ContourLine>* segments,
                                         QTX_CodeArea* area, int scale, double* scaleFactor);
VLRef<VLMatrix> StandardizeOnedAreaByPointsEntry(VLMatrix* image, QTX_CodeArea* area, int scale,
                                                 double* scaleFactor);

}  // namespace qtx
}  // namespace velorin
