#include "imaging/Contours.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "core/VLLogger.h"

static_assert(sizeof(VLPoint_<int>) == sizeof(CvPoint), "contour points are copied as library points");

namespace velorin {

namespace {

const int kMaxContourImageSide = 99999;

// Owns the library's scan state so that an exception (for example from the
// stop callback) cannot leak the storage.
struct ContourScanGuard {
    CvMemStorage* storage = nullptr;
    CvContourScanner scanner = nullptr;
    ~ContourScanGuard() {
        if (scanner) cvEndFindContours(&scanner);
        if (storage) cvReleaseMemStorage(&storage);
    }
};

bool FindContoursImpl(const VLMatrix* image, int mode, int method, std::vector<ContourPoints>* contours,
                      std::vector<ContourHierarchyRecord>* hierarchy, ContourStopCallback stop,
                      void* stopArgument) {
    if (!image || !contours) return false;
    const cv::Mat& src = image->Mat();
    if (src.cols < 1 || src.rows < 1 || src.cols > kMaxContourImageSide || src.rows > kMaxContourImageSide)
        return false;
    if (src.type() != CV_8UC1) return false;
    if (mode < CV_RETR_EXTERNAL || mode > CV_RETR_TREE) return false;
    if (method < CV_CHAIN_APPROX_NONE || method > CV_CHAIN_APPROX_TC89_KCOS) return false;

    VLLogScope scope("VLContour::FindContours");

    // The scan overwrites its input, so it runs on a private copy in which the
    // dark pixels are the objects. The scanner clears the outermost frame
    // itself, which makes border pixels background.
    cv::Mat work;
    cv::compare(src, cv::Scalar(0), work, cv::CMP_EQ);

    ContourScanGuard guard;
    guard.storage = cvCreateMemStorage(0);
    CvMat header = cvMat(work);
    guard.scanner = cvStartFindContours(&header, guard.storage, sizeof(CvContour), mode, method, cvPoint(0, 0));

    // Also tested by traced points: a field of long bars holds few contours of thousands of
    // points each.
    int64_t pointsSinceTest = 0;
    for (int traced = 0;; ++traced) {
        if (stop && (traced % VLContour::kStopCheckInterval == 0 || pointsSinceTest >= VLContour::kStopCheckPoints)) {
            pointsSinceTest = 0;
            if (stop(stopArgument)) break;
        }
        CvSeq* contour = cvFindNextContour(guard.scanner);
        if (!contour) break;
        pointsSinceTest += contour->total;
    }
    CvSeq* first = cvEndFindContours(&guard.scanner);
    guard.scanner = nullptr;

    if (!first) {
        contours->clear();
        return true;
    }

    // Depth-first order of the nesting tree, as the library reports it; the
    // colour field of each contour header carries its output index.
    CvSeq* nodes = cvTreeToNodeSeq(first, sizeof(CvSeq), guard.storage);
    const int total = nodes->total;
    std::vector<CvSeq*> order(static_cast<size_t>(total));
    cvCvtSeqToArray(nodes, order.data());
    for (int i = 0; i < total; ++i) reinterpret_cast<CvContour*>(order[i])->color = i;

    // Copying the points of a whole-frame bar field takes as long as a stretch of the scan, and
    // the scan's last stretch (rows without a new contour) asks nothing: the copy asks before it
    // starts and by points. A stop keeps the contours copied so far, a first part of the tree
    // order, which holds the parent of each contour it holds.
    int kept = total;
    contours->resize(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        if (stop && (i == 0 || pointsSinceTest >= VLContour::kStopCheckPoints)) {
            pointsSinceTest = 0;
            if (stop(stopArgument)) {
                kept = i;
                break;
            }
        }
        ContourPoints& pts = (*contours)[static_cast<size_t>(i)];
        pts.resize(static_cast<size_t>(order[i]->total));
        if (!pts.empty()) cvCvtSeqToArray(order[i], pts.data());
        pointsSinceTest += order[i]->total;
    }
    contours->resize(static_cast<size_t>(kept));
    if (kept == 0) return true;  // as after a stop before the first contour
    if (hierarchy) {
        auto indexOf = [kept](CvSeq* s) {
            const int i = s ? reinterpret_cast<CvContour*>(s)->color : -1;
            return i < kept ? i : -1;
        };
        hierarchy->resize(static_cast<size_t>(kept));
        for (int i = 0; i < kept; ++i) {
            CvSeq* c = order[i];
            (*hierarchy)[static_cast<size_t>(i)] = {indexOf(c->h_next), indexOf(c->h_prev), indexOf(c->v_next),
                                                    indexOf(c->v_prev)};
        }
    }
    return true;
}

inline cv::Mat PointsAsMat(const ContourPoints& points) {
    return cv::Mat(static_cast<int>(points.size()), 1, CV_32SC2,
                   const_cast<VLPoint_<int>*>(points.data()));
}

}  // namespace

bool VLContour::FindContours(const VLMatrix* image, int mode, int method, std::vector<ContourPoints>* contours,
                             std::vector<ContourHierarchyRecord>* hierarchy, bool /*flag*/,
                             ContourStopCallback stop, void* stopArgument) {
    return FindContoursImpl(image, mode, method, contours, hierarchy, stop, stopArgument);
}

bool VLContour::FindContours(const VLMatrix* image, int mode, int method, std::vector<ContourPoints>* contours,
                             bool /*flag*/) {
    return FindContoursImpl(image, mode, method, contours, nullptr, nullptr, nullptr);
}

double ContourArea(const ContourPoints& points, bool oriented) {
    if (points.empty()) return 0.0;
    return cv::contourArea(PointsAsMat(points), oriented);
}

int LabelDarkComponents(const VLMatrix* src, VLMatrix* dst, int connectivity) {
    if (!src || !dst) return 0;
    const cv::Mat& in = src->Mat();
    if (in.empty() || in.type() != CV_8UC1) return 0;

    cv::Mat dark;
    cv::compare(in, cv::Scalar(0), dark, cv::CMP_EQ);
    cv::Mat labels;
    const int count = cv::connectedComponents(dark, labels, connectivity == 8 ? 8 : 4, CV_32S);

    // The library's block-wise labelling does not promise row-major numbering;
    // renumber by each region's first pixel.
    std::vector<int32_t> remap(static_cast<size_t>(count), 0);
    int32_t next = 1;
    for (int y = 0; y < labels.rows; ++y) {
        const int32_t* row = labels.ptr<int32_t>(y);
        for (int x = 0; x < labels.cols; ++x) {
            const int32_t l = row[x];
            if (l != 0 && remap[static_cast<size_t>(l)] == 0) remap[static_cast<size_t>(l)] = next++;
        }
    }
    cv::Mat out(in.rows, in.cols, CV_16UC1);
    for (int y = 0; y < labels.rows; ++y) {
        const int32_t* row = labels.ptr<int32_t>(y);
        uint16_t* o = out.ptr<uint16_t>(y);
        for (int x = 0; x < labels.cols; ++x) o[x] = cv::saturate_cast<uint16_t>(remap[static_cast<size_t>(row[x])]);
    }
    dst->Mat() = out;
    dst->SetBinary(false);
    return count;
}

int FloodFillImage(VLMatrix* image, const VLPoint_<int>* seed, const double newValue[4], int flags) {
    if (!image || !seed || !newValue) return 0;
    cv::Mat& m = image->Mat();
    if (m.empty() || !image->IsInside(seed->x, seed->y)) return 0;
    try {
        return cv::floodFill(m, cv::Point(seed->x, seed->y),
                             cv::Scalar(newValue[0], newValue[1], newValue[2], newValue[3]), nullptr, cv::Scalar(),
                             cv::Scalar(), flags);
    } catch (const cv::Exception&) {
        return 0;
    }
}

bool FitLineToPoints(const ContourPoints& points, double line[4], int distanceType, double parameter,
                     double radiusAccuracy, double angleAccuracy) {
    if (points.size() < 2 || !line) return false;
    cv::Vec4f fitted;
    try {
        cv::fitLine(PointsAsMat(points), fitted, distanceType, parameter, radiusAccuracy, angleAccuracy);
    } catch (const cv::Exception&) {
        return false;  // an unknown distance type
    }
    for (int i = 0; i < 4; ++i) line[i] = static_cast<double>(fitted[i]);
    return true;
}

bool FitPolynomial(const ContourPoints& points, int degree, std::vector<double>& coefficients) {
    coefficients.clear();
    if (degree <= 0 || points.size() < 2) return false;
    const int n = degree + 1;
    const int powers = 2 * degree + 1;

    // One pass: sums of x^k (k up to 2d) and of y x^k (k up to d).
    std::vector<double> sumX(static_cast<size_t>(powers), 0.0);
    std::vector<double> sumXY(static_cast<size_t>(n), 0.0);
    for (const VLPoint_<int>& p : points) {
        double xp = 1.0;
        const double x = p.x;
        const double y = p.y;
        for (int k = 0; k < powers; ++k) {
            sumX[static_cast<size_t>(k)] += xp;
            if (k < n) sumXY[static_cast<size_t>(k)] += y * xp;
            xp *= x;
        }
    }
    cv::Mat A(n, n, CV_64F);
    cv::Mat b(n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) A.at<double>(i, j) = sumX[static_cast<size_t>(i + j)];
        b.at<double>(i) = sumXY[static_cast<size_t>(i)];
    }
    cv::Mat c;
    if (!cv::solve(A, b, c, cv::DECOMP_LU)) c = cv::Mat::zeros(n, 1, CV_64F);
    coefficients.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) coefficients[static_cast<size_t>(i)] = c.at<double>(i);
    return true;
}

}  // namespace velorin
