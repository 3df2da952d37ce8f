/*
 * Applies single mode entries to grey images and isolates the dark regions of binary ones. An
 * entry that names a library goes to the plug-in loader in the preprocessing and scaling steps,
 * while morphology is always done here. Results travel through reference-counted handles, so an
 * untreated image is shared with the output rather than copied, and writing into such an output
 * would alter the source too. The equalising step asks a histogram test first. Region collection
 * borrows a temporary contour image to trace outlines and work out their nesting depth.
 */
#include "contour/GreyPreprocess.h"

#include <algorithm>

#include "imaging/ImageModuleLoaders.h"
#include "core/VLLogger.h"
#include "imaging/GeometricTransforms.h"
#include "imaging/PixelFilters.h"
#include "imaging/ProfileAnalyzer.h"
#include "contour/VLContourImgBase.h"

namespace velorin {

namespace {

// Gaussian kernels need odd sides of at least 3.
int SmoothKernelSide(int value) {
    // Even sizes go up, not down: 4 becomes 5, while 0, negative values and 2 all become 3.
    if (value <= 2) return 3;
    return (value % 2 == 0) ? value + 1 : value;
}

int SaveMatrixFile(const VLMatrix* matrix, const char* path) { return VLMatrix::SaveToFile(matrix, path); }

int MorphOperationIndex(int operation) {
    switch (operation) {
        case 1: return 0;  // "Erode": maximum filter, shrinks dark marks
        case 2: return 1;  // "Dilate"
        case 4: return 2;  // "Open"
        default: return 3;  // "Close", also for values the template never produces
    }
}

int MorphShapeIndex(int shape) {
    switch (shape) {
        case 2: return 1;  // cross
        case 4: return 2;  // ellipse
        default: return 0;  // rectangle
    }
}

// The eighth-of-the-side limit comes first and the floor of 3 second, so the floor wins on small
// images: a request of 9 gives 5 on a side of 40 (40 / 8) and 3 on a side of 20 (20 / 8 is 2).
// Even results such as 4 are kept.
int MorphKernelSide(int requested, int imageSide) {
    const int side = std::min(requested, imageSide / 8);
    return side <= 2 ? 3 : side;
}

}  // namespace

int PreprocessGrayImgByMode(const qtx::ImagePreprocessingModeEntry& entry, const VLRef<VLMatrix>& src,
                            VLRef<VLMatrix>& dst) {
    VLLogScope scope("PreprocessGrayImgByMode");
    // A named library replaces the built-in treatment whatever the entry's Mode is.
    if (!entry.LibraryFileName.empty())
        return VLImgProModuleLoader::GetInstance().PreprocessGrayImage(entry, src, dst) ? 1 : 0;

    // src and dst may be the same reference; keep the source alive while dst changes.
    const VLRef<VLMatrix> source = src;

    const int kx = SmoothKernelSide(entry.SmoothBlockSizeX);
    const int ky = SmoothKernelSide(entry.SmoothBlockSizeY);
    switch (entry.Mode) {
        case 16: {  // IPM_SHARPEN_SMOOTH
            // Sharpening runs before the blur, on a matrix of its own, so the source stays
            // unchanged.
            VLRef<VLMatrix> sharpened(SharpenImage(source.Get(), entry.SharpenBlockSizeX));
            if (IsLogEnabled(9, VLLogger::kModeLogLines)) VLLogger::GetInstance().Log(9, "SharpenedImg.png");
            SaveDebugImage<VLMatrix>(&SaveMatrixFile, sharpened.Get(), 9, "SharpenedImg.png");
            dst = GaussianBlurImage(sharpened.Get(), 0, kx, ky, 0, 0);
            break;
        }
        case 8:  // IPM_GRAY_SMOOTH
            dst = GaussianBlurImage(source.Get(), 0, kx, ky, 0, 0);
            break;
        case 4:  // IPM_GRAY_EQUALIZE
            if (source && ShouldEqualizeGrayImage(*source, entry.Sensitivity)) {
                // A dst that shares the source object must not receive the result: the source
                // image would change under every other holder.
                if (!dst || dst.Get() == source.Get()) dst = new VLMatrix();
                EqualizeImageHistogram(source.Get(), dst.Get(), 0, 255);
            } else {
                dst = source;
            }
            break;
        default:
            dst = source;
            break;
    }
    return 1;
}

bool ShouldEqualizeGrayImage(const VLMatrix& image, int sensitivity) {
    // The two extremes are settled before the image is looked at; only sensitivities in between
    // depend on its type and content.
    if (sensitivity == 0) return false;
    if (sensitivity == 9) return true;
    if (image.IsEmpty() || image.Type() != CV_8UC1) return false;

    int histogram[256] = {0};
    const int rows = image.Rows();
    const int cols = image.Cols();
    // Samples roughly a hundred rows: 1000 rows give a step of 10, and below 200 rows each row is
    // read.
    const int step = std::max(1, rows / 100);
    for (int y = 0; y < rows; y += step) {
        const unsigned char* p = image.Ptr(y);
        for (int x = 0; x < cols; ++x) ++histogram[p[x]];
    }
    VLProfileAnalyzer analyzer(histogram, 256, 5, false);
    const int distance = analyzer.GetMainPeakDistance();

    // The limit rises by 10 per step up to 5, then by about 51: sensitivity 5 allows a peak
    // distance of 50, 6 allows 101, 7 allows 152 and 8 allows 204.
    int threshold = sensitivity <= 5 ? 10 * sensitivity : static_cast<int>(51.25 * sensitivity - 206.0);
    threshold = std::min(std::max(threshold, 0), 256);
    return distance <= threshold;
}

VLRef<VLMatrix> MorphImageByMode(const qtx::ImagePreprocessingModeEntry& entry, const VLRef<VLMatrix>& image) {
    VLRef<VLMatrix> out;
    if (!image) return out;
    const int width = MorphKernelSide(entry.MorphOperationKernelSizeX, image->Cols());
    const int height = MorphKernelSide(entry.MorphOperationKernelSizeY, image->Rows());
    ApplyMorphology(&out, image.Get(), MorphOperationIndex(entry.MorphOperation), MorphShapeIndex(entry.MorphShape),
                    width, height);
    return out;
}

void ScaleImageByMode(const qtx::ScaleUpModeEntry& entry, const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst,
                      int interpolation, double fx, double fy) {
    if (!src) return;
    if (!entry.LibraryFileName.empty()) {
        VLImgProModuleLoader::GetInstance().ScaleUpImage(entry, src, dst, interpolation, fx, fy);
        return;
    }
    scale(src.Get(), dst.Get(), interpolation, fx, fy);
}

int DownscaleByPowerOfTwo(const VLRef<VLMatrix>& src, VLRef<VLMatrix>& dst, int target) {
    if (!src) return 0;
    const VLRef<VLMatrix> source = src;  // src and dst may be the same reference
    int side = std::min(source->Rows(), source->Cols());
    int factor = 1;
    if (target > 0) {
        // Halves in whole numbers: a shorter side of 1000 with target 300 goes 500, 250, so the
        // factor is 4 and both axes are scaled by 0.25.
        while (side > target) {
            side >>= 1;
            factor <<= 1;
        }
    }
    if (factor < 2) {
        dst = source;
        return 1;
    }
    dst = new VLMatrix();
    const double shrink = 1.0 / factor;
    scale(source.Get(), dst.Get(), source->IsBinary() ? 0 : 1, shrink, shrink);
    return factor;
}

void CollectOuterContourRegions(std::vector<ContourRegion>& out, const VLRef<VLMatrix>& binary) {
    if (!binary || binary->IsEmpty()) return;
    VLRef<VLContourImgBase> image(new VLContourImgBase());
    // The temporary image shares the binary matrix. Matrix, width and height have to be set before
    // the contours are requested, because nothing else supplies them here.
    image->m_binaryImage = binary;
    image->m_width = binary->Cols();
    image->m_height = binary->Rows();

    const std::vector<ContourPoints>& contours = image->GetContourSet(true);
    std::vector<VLContourInfo>& infos = image->GetContourInfos();
    const int count = static_cast<int>(std::min(contours.size(), infos.size()));
    for (int i = 0; i < count; ++i) {
        // A depth of -1 means not computed yet, so it is worked out on demand and read again
        // below. If it is still -1, the remainder is -1 in C++ and the contour is skipped.
        if (infos[static_cast<size_t>(i)].depth == -1) image->ComputeContourDepth(i);
        if (infos[static_cast<size_t>(i)].depth % 2 != 0) continue;  // holes, or depth still unknown
        ContourRegion region;
        region.points = contours[static_cast<size_t>(i)];
        region.boundingRect = GetBoundingRect(region.points);
        out.push_back(std::move(region));
    }
}

}  // namespace velorin
