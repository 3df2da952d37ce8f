/*
 * Runs sharpening, blur, morphology, gradient, colour, equalisation, padding and brightness
 * operations on pixel matrices through the image library or hand-written pixel loops. The
 * functions are independent and share no mutable state, so no call order is needed. Pixels are
 * computed in a new or local matrix and handed over at the end, so the source stays readable
 * throughout. Functions that return or fill a reference signal refusal by leaving it empty. Those
 * writing to a dst matrix usually leave it alone when an early check fails, but SobelGradientImage
 * and ConvertColor store an empty matrix for a request they cannot carry out.
 */
#include "imaging/PixelFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "imaging/RectMorphology.h"

namespace velorin {

namespace {

// Engine index -> library morphology operation; other values pass through.
int LibraryMorphOp(int index) {
    // The two numberings cross: the library has erode 0, dilate 1, open 2, close 3, while the
    // engine has dilate 0, erode 1, close 2, open 3. Passing an engine index straight through
    // would run the opposite operation.
    switch (index) {
        case MORPH_INDEX_DILATE: return cv::MORPH_DILATE;
        case MORPH_INDEX_ERODE: return cv::MORPH_ERODE;
        case MORPH_INDEX_CLOSE: return cv::MORPH_CLOSE;
        case MORPH_INDEX_OPEN: return cv::MORPH_OPEN;
        default: return index;
    }
}

// The neutral constant border: pixels outside never win a minimum or maximum.
bool Morphology(const cv::Mat& src, cv::Mat& result, int index, const cv::Mat& element) {
    // The library reports bad arguments by throwing. Turning that into false lets both callers
    // return with their out-reference still empty.
    try {
        cv::morphologyEx(src, result, LibraryMorphOp(index), element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        return true;
    } catch (const cv::Exception&) {
        return false;  // argument the library refuses (bad index or element)
    }
}

// Shared body of AdjustBrightness and AdjustContrast. It works in place on a deep copy, so src is
// never altered, and out is assigned last.
VLRef<VLMatrix>* Adjust(VLRef<VLMatrix>* out, const VLMatrix* src, int amount, bool contrast) {
    if (out == nullptr) return out;
    out->Reset();
    if (src == nullptr || amount == 0 || src->IsBinary()) return out;
    VLRef<VLMatrix> copy(new VLMatrix());
    src->CopyTo(copy.Get());
    // The clamp keeps the contrast gain between 0 and 2. A lower amount would make the gain
    // negative and invert the picture.
    amount = std::max(-100, std::min(100, amount));
    cv::Mat& m = copy->Mat();
    const int channels = m.channels();
    // Other depths and channel counts skip the arithmetic, but out still receives the unmodified
    // copy.
    if (m.depth() == CV_8U && (channels == 1 || channels == 3) && !m.empty()) {
        if (contrast) {
            const float gain = 1.0f + static_cast<float>(amount) / 100.0f;
            // The offset makes 128 the fixed point of the contrast change. Amount 50 gives gain
            // 1.5 and offset -64, so 128 stays 128 and 200 becomes 236; amount -100 gives gain 0
            // and offset 128, a flat mid-grey.
            const float offset = (1.0f - gain) * 128.0f;
            m.convertTo(m, -1, gain, offset);
        } else {
            m.convertTo(m, -1, 1.0, amount);
        }
    }
    *out = copy;
    return out;
}

}  // namespace

VLRef<VLMatrix> SharpenImage(const VLMatrix* src, int size) {
    (void)size;  // the kernel is fixed
    if (src == nullptr || src->IsEmpty()) return VLRef<VLMatrix>();
    // The weights sum to 1, so flat areas keep their level while differences grow: a centre of 110
    // among neighbours of 100 becomes 990 - 800 = 190. A centre of 120 would reach 280 and
    // saturates to 255.
    static const float kKernel[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
    // The matrix header only borrows the array, and its constructor wants a non-const pointer. The
    // cast holds as long as the kernel is only read, as filter2D does.
    const cv::Mat kernel(3, 3, CV_32F, const_cast<float*>(kKernel));
    VLRef<VLMatrix> result(new VLMatrix());
    cv::filter2D(src->Mat(), result->Mat(), -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    return result;
}

VLRef<VLMatrix> GaussianBlurImage(const VLMatrix* src, int skip, int width, int height, double sigmaX,
                                  double sigmaY) {
    if (skip != 0 || src == nullptr || src->IsEmpty()) return VLRef<VLMatrix>();
    cv::Mat blurred;
    try {
        // A sigma of 0 is derived by the library from the kernel size, and a size of 0 from a
        // positive sigma, so zeros are not refused as such.
        cv::GaussianBlur(src->Mat(), blurred, cv::Size(width, height), sigmaX, sigmaY, cv::BORDER_REPLICATE);
    } catch (const cv::Exception&) {
        return VLRef<VLMatrix>();  // even or negative kernel size
    }
    VLRef<VLMatrix> result(new VLMatrix());
    result->Mat() = blurred;
    return result;
}

void GaussianBlurRow(const VLMatrix* src, VLMatrix* dst, int row, int width, int height, double sigmaX,
                     double sigmaY) {
    if (src == nullptr || dst == nullptr || src->IsEmpty()) return;
    const cv::Mat& s = src->Mat();
    // In a direction with a single pixel the replicated border repeats that pixel, so blurring
    // there changes nothing. Reducing the kernel to 1 before the parity test also lets an even
    // height pass on a one-row image.
    if (s.rows == 1) height = 1;
    if (s.cols == 1) width = 1;
    if (width == 1 && height == 1) {
        cv::Mat copy = s.clone();
        dst->Mat() = copy;
        return;
    }
    if (row < 0 || row >= s.rows || width <= 0 || height <= 0 || (width & 1) == 0 || (height & 1) == 0) return;
    // Blur only the band of rows the kernel reaches; at the image edges the
    // band edge is the image edge, so the replicated border is the same.
    const int reach = height / 2;
    // With row 5 and height 5 the reach is 2, the band is rows 3 to 7 and the wanted row is band
    // row 2. With row 0 the band is rows 0 to 2 and the wanted row is band row 0, hence the index
    // row - top below.
    const int top = std::max(0, row - reach);
    const int bottom = std::min(s.rows, row + reach + 1);
    cv::Mat band;
    // The isolated flag makes the library build borders from the band alone instead of reading
    // neighbouring rows of the parent matrix.
    cv::GaussianBlur(s.rowRange(top, bottom), band, cv::Size(width, height), sigmaX, sigmaY,
                     cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::Mat& d = dst->Mat();
    // copyTo writes through the temporary row header only if width and type already match.
    // Otherwise it would allocate new storage for that temporary and the result would be lost. A
    // dst that fits is reused, and its rows after the first are kept.
    if (d.empty() || d.cols != s.cols || d.type() != s.type()) d.create(1, s.cols, s.type());
    band.row(row - top).copyTo(d.row(0));
}

VLRef<VLMatrix>* ApplyMorphology(VLRef<VLMatrix>* out, const VLMatrix* src, int index, int shape, int width,
                                 int height) {
    if (out == nullptr) return out;
    out->Reset();
    if (src == nullptr || src->IsEmpty() || width <= 0 || height <= 0) return out;
    // A line one pixel thick (the 1D readers' vertical opening of small crops): its own passes
    // cost a tenth of the library's. Wider rectangles stay with the library, cheaper there.
    if (shape == cv::MORPH_RECT && (width == 1 || height == 1)) {
        // If RectMorphology returns false, this result is dropped and the library path below
        // handles the request.
        VLRef<VLMatrix> result(new VLMatrix());
        if (RectMorphology(src->Mat(), result->Mat(), index, width, height)) {
            result->SetBinary(src->IsBinary());
            *out = result;
            return out;
        }
    }
    cv::Mat element;
    try {
        element = cv::getStructuringElement(shape, cv::Size(width, height), cv::Point(-1, -1));
    } catch (const cv::Exception&) {
        return out;
    }
    VLRef<VLMatrix> result(new VLMatrix());
    if (!Morphology(src->Mat(), result->Mat(), index, element)) return out;
    // A minimum or maximum picks existing pixel values, so a two-level image stays two-level and
    // can keep its flag.
    result->SetBinary(src->IsBinary());
    *out = result;
    return out;
}

VLRef<VLMatrix>* ApplyMorphologyWithKernel(VLRef<VLMatrix>* out, const VLMatrix* src, int index,
                                           VLRef<VLMatrix>* kernel) {
    if (out == nullptr) return out;
    out->Reset();
    // Both the reference and the matrix it holds are tested, since a valid reference may hold an
    // empty kernel.
    if (src == nullptr || src->IsEmpty() || kernel == nullptr || !*kernel || (*kernel)->IsEmpty()) return out;
    VLRef<VLMatrix> result(new VLMatrix());
    if (!Morphology(src->Mat(), result->Mat(), index, (*kernel)->Mat())) return out;
    result->SetBinary(src->IsBinary());
    *out = result;
    return out;
}

void SobelGradientImage(const VLMatrix* src, VLMatrix* dst, int xOrder, int yOrder, int size) {
    if (src == nullptr || dst == nullptr) return;
    cv::Mat result;
    if (!src->IsEmpty() && (xOrder > 0 || yOrder > 0)) {
        try {
            cv::Mat gx, gy;
            if (xOrder > 0) {
                // The signed 16-bit intermediate keeps falling edges, which an 8-bit result would
                // cut to 0. convertScaleAbs then takes the magnitude and saturates it, so -300
                // becomes 255.
                cv::Sobel(src->Mat(), gx, CV_16S, xOrder, 0, size, 1, 0, cv::BORDER_REFLECT_101);
                cv::convertScaleAbs(gx, gx);
            }
            if (yOrder > 0) {
                cv::Sobel(src->Mat(), gy, CV_16S, 0, yOrder, size, 1, 0, cv::BORDER_REFLECT_101);
                cv::convertScaleAbs(gy, gy);
            }
            // Each direction is already saturated before averaging, so magnitudes 200 and 100 give
            // 150.
            if (xOrder > 0 && yOrder > 0)
                cv::addWeighted(gx, 0.5, gy, 0.5, 0, result);
            else
                result = xOrder > 0 ? gx : gy;
        } catch (const cv::Exception&) {
            result.release();  // aperture the library refuses
        }
    }
    // Assigned on failure too, so dst never keeps an older gradient that could pass for this one.
    dst->Mat() = result;
    dst->SetBinary(false);
}

void ConvertColorToGrayWeighted(const VLMatrix* src, VLMatrix* dst, float blue, float green, float red) {
    if (src == nullptr || dst == nullptr) return;
    const cv::Mat& s = src->Mat();
    if (s.depth() != CV_8U || s.empty()) return;
    const int channels = s.channels();
    if (channels == 1) {
        cv::Mat copy = s.clone();  // already grey
        dst->Mat() = copy;
        dst->SetBinary(false);
        return;
    }
    if (channels != 3 && channels != 4) return;

    // Weights are in units of 1/16384 and these defaults sum to exactly 16384, so white stays 255.
    int cB = 1868, cG = 9617, cR = 4899;
    if (blue >= 0 && green >= 0 && red >= 0 && blue + green + red == 1000.0f) {
        // Truncation can leave the sum slightly short: 114, 587 and 299 give 1867, 9617 and 4898,
        // together 16382. White still comes out as 255 after rounding.
        cB = static_cast<int>(blue * 16384.0f / 1000.0f);
        cG = static_cast<int>(green * 16384.0f / 1000.0f);
        cR = static_cast<int>(red * 16384.0f / 1000.0f);
    }
    int tB[256], tG[256], tR[256];
    for (int v = 0; v < 256; ++v) {
        tB[v] = v * cB + 8192;  // rounding term folded into one table
        tG[v] = v * cG;
        tR[v] = v * cR;
    }
    cv::Mat result(s.rows, s.cols, CV_8UC1);
    for (int y = 0; y < s.rows; ++y) {
        // The pointer advances by the channel count, so the fourth byte of a 4-channel pixel is
        // skipped.
        const unsigned char* p = s.ptr<unsigned char>(y);
        unsigned char* d = result.ptr<unsigned char>(y);
        for (int x = 0; x < s.cols; ++x, p += channels)
            d[x] = cv::saturate_cast<unsigned char>((tB[p[0]] + tG[p[1]] + tR[p[2]]) >> 14);
    }
    dst->Mat() = result;
    dst->SetBinary(false);
}

void ConvertColor(const VLMatrix* src, VLMatrix* dst, int code) {
    if (src == nullptr || dst == nullptr) return;
    if (src->Mat().depth() != CV_8U) return;
    cv::Mat result;
    // The allow-list limits which conversions can be reached; a code outside it goes to default
    // and leaves result empty.
    switch (code) {
        case cv::COLOR_BGR2GRAY: case cv::COLOR_RGB2GRAY: case cv::COLOR_BGRA2GRAY: case cv::COLOR_RGBA2GRAY:
        case cv::COLOR_GRAY2BGR: case cv::COLOR_GRAY2BGRA:
            try {
                cv::cvtColor(src->Mat(), result, code);
            } catch (const cv::Exception&) {
                result.release();  // channel count does not fit the code
            }
            break;
        default: break;
    }
    dst->Mat() = result;
}

void ExtractChannel(const VLMatrix* src, VLMatrix* dst, int channel) {
    if (src == nullptr || dst == nullptr || src->Channels() != 3 || src->IsEmpty()) return;
    // These tests rule out a channel index the library would throw on, so no try block is needed.
    if (channel < 0 || channel > 2 || src->Mat().depth() != CV_8U) return;
    cv::Mat result;
    cv::extractChannel(src->Mat(), result, channel);
    dst->Mat() = result;
    dst->SetBinary(false);
}

VLRef<VLMatrix>* ConvertBgrToHsv(VLRef<VLMatrix>* out, const VLMatrix* src) {
    if (out == nullptr) return out;
    out->Reset();
    if (src == nullptr || src->IsEmpty() || src->Type() != CV_8UC3) return out;
    const cv::Mat& s = src->Mat();
    VLRef<VLMatrix> result(new VLMatrix(s.rows, s.cols, CV_8UC3));
    for (int y = 0; y < s.rows; ++y) {
        const unsigned char* p = s.ptr<unsigned char>(y);
        unsigned char* d = result->Mat().ptr<unsigned char>(y);
        for (int x = 0; x < s.cols; ++x, p += 3, d += 3) {
            const float b = p[0] / 255.0f, g = p[1] / 255.0f, r = p[2] / 255.0f;
            const float v = std::max(r, std::max(g, b));
            const float delta = v - std::min(r, std::min(g, b));
            float h = 0, sat = 0;
            // The smallest non-zero difference between 8-bit channels is 1/255, about 0.004, so
            // only greys fail this test. They keep hue and saturation 0, which also avoids
            // dividing by a zero delta or v.
            if (delta >= 0.00001f) {
                sat = delta / v;
                if (r == v)
                    h = (g - b) * 60.0f / delta;
                else if (g == v)
                    h = (b - r) * 60.0f / delta + 120.0f;
                else
                    h = (r - g) * 60.0f / delta + 240.0f;
                // Reds leaning to blue come out negative: blue 128, green 0, red 255 gives about
                // -30, which wraps to 330.
                if (h < 0) h += 360.0f;
            }
            // The factor maps 360 degrees to about 255, so 120 degrees is stored as 85. Code
            // expecting hue halved to 0..179 would misread it.
            d[0] = static_cast<unsigned char>(h * 0.7083f + 0.5f);
            d[1] = static_cast<unsigned char>(sat * 255.0f + 0.5f);
            d[2] = static_cast<unsigned char>(v * 255.0f + 0.5f);
        }
    }
    *out = result;
    return out;
}

void InvertImage(const VLMatrix* src, VLMatrix* dst) {
    if (src == nullptr || dst == nullptr) return;
    // Read before dst is written, because dst may be src.
    const bool binary = src->IsBinary();
    cv::Mat result;
    cv::bitwise_not(src->Mat(), result);
    dst->Mat() = result;
    dst->SetBinary(binary);
}

void EqualizeImageHistogram(const VLMatrix* src, VLMatrix* dst, int low, int high) {
    if (src == nullptr || dst == nullptr || src->IsEmpty() || src->Type() != CV_8UC1) return;
    const cv::Mat& s = src->Mat();
    int64_t histogram[256] = {0};
    for (int y = 0; y < s.rows; ++y) {
        const unsigned char* p = s.ptr<unsigned char>(y);
        for (int x = 0; x < s.cols; ++x) ++histogram[p[x]];
    }
    // The search ends within the table because a non-empty image has at least one counted level.
    int first = 0;
    while (histogram[first] == 0) ++first;
    const int64_t total = static_cast<int64_t>(s.rows) * s.cols;
    // With a single level the divisor below would be zero, so the image is copied unchanged.
    if (histogram[first] == total) {
        cv::Mat copy = s.clone();
        dst->Mat() = copy;
        return;
    }
    unsigned char lut[256] = {0};
    // Leaving out the lowest level's count sends that level to 0 and the highest to 255. With 4
    // pixels at 50, 2 at 100 and 4 at 200 the scale is 255 / 6 = 42.5, so 100 maps to 85 and 200
    // to 255.
    const float scale = 255.0f / static_cast<float>(total - histogram[first]);
    int64_t cumulative = 0;
    for (int k = first + 1; k < 256; ++k) {
        cumulative += histogram[k];
        lut[k] = cv::saturate_cast<unsigned char>(std::nearbyint(static_cast<float>(cumulative) * scale));
    }
    // Keep the extreme levels: dark and light ends are not stretched.
    if (low > 0)
        for (int k = 0; k <= std::min(low, 255); ++k) lut[k] = static_cast<unsigned char>(k);
    // Written after the equalised values so the kept levels override them. If the low and high
    // ranges overlap, both write the same identity values.
    if (high <= 254)
        for (int k = std::max(high, 0); k < 256; ++k) lut[k] = static_cast<unsigned char>(k);
    cv::Mat result;
    cv::LUT(s, cv::Mat(1, 256, CV_8UC1, lut), result);
    dst->Mat() = result;
}

void PadImage(const VLMatrix* src, VLMatrix* dst, int top, int bottom, int left, int right, int borderType,
              int value) {
    if (src == nullptr || dst == nullptr || src->IsEmpty()) return;
    cv::Mat result;
    try {
        cv::copyMakeBorder(src->Mat(), result, top, bottom, left, right, borderType, cv::Scalar(value, 0, 0, 0));
    } catch (const cv::Exception&) {
        // Unlike ConvertColor, a refused request here leaves the previous contents of dst in
        // place.
        return;  // negative sizes or an unknown border rule
    }
    dst->Mat() = result;
    dst->SetBinary(false);
}

// The sum saturates at both ends: amount 30 turns 240 into 255, and amount -30 turns 20 into 0.
VLRef<VLMatrix>* AdjustBrightness(VLRef<VLMatrix>* out, const VLMatrix* src, int amount) {
    return Adjust(out, src, amount, false);
}

VLRef<VLMatrix>* AdjustContrast(VLRef<VLMatrix>* out, const VLMatrix* src, int amount) {
    return Adjust(out, src, amount, true);
}

}  // namespace velorin
