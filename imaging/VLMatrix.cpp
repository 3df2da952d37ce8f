/*
 * Wraps an OpenCV matrix together with a resolution and a binary flag, and adds the arithmetic,
 * buffer export and file access built on it. Copy construction and assignment share pixels through
 * OpenCV's reference count, so an in-place write through one matrix shows in the others, while
 * Clone, CopyTo and the rectangle constructor allocate their own. Operands that do not fit are
 * screened out before OpenCV sees them, leaving an empty or unchanged matrix instead of an
 * exception. Loading and saving both go through one image-IO loader instance, which loading binds
 * on demand.
 */
#include "imaging/VLMatrix.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/ImageModuleLoaders.h"
#include "imaging/PixelImport.h"

namespace velorin {

VLMatrix::VLMatrix() : VLObjectBase(), m_mat(), m_xDpi(0), m_yDpi(0), m_isBinary(false) {}

VLMatrix::VLMatrix(const VLMatrix& src)
    : VLObjectBase(), m_mat(src.m_mat), m_xDpi(0), m_yDpi(0), m_isBinary(src.m_isBinary) {}

VLMatrix::VLMatrix(int rows, int cols, int type, const double* fill, bool doFill)
    : VLObjectBase(), m_mat(rows, cols, type), m_xDpi(0), m_yDpi(0), m_isBinary(false) {
    if (doFill && fill != nullptr && !m_mat.empty()) {
        cv::Scalar value;
        // A cv::Scalar has four slots, so the cap keeps the index inside it; fill must supply one
        // double for each channel read here.
        const int channels = std::min(m_mat.channels(), 4);
        for (int c = 0; c < channels; ++c) value[c] = fill[c];
        m_mat.setTo(value);
    }
}

VLMatrix::VLMatrix(const VLMatrix& src, int32_t x, int32_t y, int32_t width, int32_t height)
    : VLObjectBase(), m_mat(), m_xDpi(0), m_yDpi(0), m_isBinary(src.m_isBinary) {
    const cv::Mat& s = src.m_mat;
    if (x < 0 || y < 0 || x >= s.cols || y >= s.rows || width <= 0 || height <= 0) return;
    // Subtracting the origin, already known to lie inside, avoids the overflow that x + width
    // could hit. With 100 columns, x = 90 and width = 30, the width becomes 10.
    width = std::min(width, s.cols - x);
    height = std::min(height, s.rows - y);
    s(cv::Rect(x, y, width, height)).copyTo(m_mat);
}

VLMatrix::~VLMatrix() {}

VLMatrix& VLMatrix::operator=(const VLMatrix& src) {
    if (&src != this) m_mat = src.m_mat;
    m_xDpi = src.m_xDpi;
    m_yDpi = src.m_yDpi;
    m_isBinary = src.m_isBinary;
    return *this;
}

VLRef<VLMatrix> VLMatrix::FromRawMatrix(const cv::Mat& raw) {
    VLRef<VLMatrix> m(new VLMatrix());
    raw.copyTo(m->m_mat);
    return m;
}

VLRef<VLMatrix> VLMatrix::Clone(const VLMatrix& src) {
    VLRef<VLMatrix> m(new VLMatrix());
    src.m_mat.copyTo(m->m_mat);
    m->m_xDpi = src.m_xDpi;
    m->m_yDpi = src.m_yDpi;
    m->m_isBinary = src.m_isBinary;
    return m;
}

VLRef<VLMatrix> VLMatrix::Multiply(const VLMatrix& a, const VLMatrix& b) {
    VLRef<VLMatrix> m(new VLMatrix());
    const cv::Mat& A = a.m_mat;
    const cv::Mat& B = b.m_mat;
    const int depth = A.depth();
    // The library throws on these; an empty product is the engine's answer.
    if (A.empty() || B.empty() || A.cols != B.rows || A.type() != B.type() || A.channels() != 1 ||
        (depth != CV_32F && depth != CV_64F))
        return m;
    // With a zero weight and no third matrix, gemm reduces to the plain product A x B.
    cv::gemm(A, B, 1.0, cv::noArray(), 0.0, m->m_mat);
    return m;
}

void VLMatrix::Invert(VLMatrix* matrix) {
    if (matrix == nullptr) return;
    const cv::Mat& src = matrix->m_mat;
    const int depth = src.depth();
    if (src.empty() || src.rows != src.cols || src.channels() != 1 || (depth != CV_32F && depth != CV_64F))
        return;
    cv::Mat inverse;
    // cv::invert reports a singular matrix under LU by returning 0.
    if (cv::invert(src, inverse, cv::DECOMP_LU) == 0) inverse = cv::Mat::zeros(src.size(), src.type());
    // Only this header is repointed, so matrices that shared the old pixels keep the values from
    // before the inversion.
    matrix->m_mat = inverse;
}

void VLMatrix::Create(int rows, int cols, int type) {
    if (m_mat.dims != 2 || m_mat.rows != rows || m_mat.cols != cols || m_mat.type() != type ||
        m_mat.data == nullptr)
        m_mat.create(rows, cols, type);
    // When the size and type already matched, the buffer was kept, so this also clears the pixels
    // seen by matrices sharing it.
    if (!m_mat.empty()) m_mat.setTo(cv::Scalar::all(0));
}

void VLMatrix::CopyTo(VLMatrix* target) const {
    if (target == nullptr) return;
    // Copy first: the target may be this very matrix or share its pixels.
    cv::Mat copy = m_mat.clone();
    target->m_mat.release();
    target->m_mat = copy;
    target->m_xDpi = m_xDpi;
    target->m_yDpi = m_yDpi;
    target->m_isBinary = m_isBinary;
}

void VLMatrix::ExportToBuffer(unsigned char** buffer, int* width, int* height, int* stride, bool allocate) const {
    if (buffer == nullptr || width == nullptr || height == nullptr || stride == nullptr) return;
    const int rows = m_mat.rows;
    const int cols = m_mat.cols;
    *height = rows;
    *width = cols;

    const size_t rowStep = m_mat.empty() ? 0 : m_mat.step[0];
    const size_t rowBytes = m_mat.empty() ? 0 : static_cast<size_t>(cols) * m_mat.elemSize();
    int s;
    if (m_isBinary) {
        // Rounds up to whole 32-bit words, then converts to bytes: 33 columns give 64 >> 5 = 2
        // words, a stride of 8.
        s = ((cols + 31) >> 5) << 2;
    } else if (m_mat.empty()) {
        s = 0;
    } else if (m_mat.depth() == CV_8U) {
        const size_t packed = (rowBytes + 3) & ~static_cast<size_t>(3);
        // A continuous 5-byte row has step 5 and keeps stride 5, whereas a 5-byte row cut from a
        // 100-byte parent gets the packed 8 rather than 100.
        s = static_cast<int>(std::min(packed, rowStep));
    } else {
        s = static_cast<int>(rowStep);
    }
    *stride = s;

    const size_t total = static_cast<size_t>(s) * static_cast<size_t>(rows);
    // This comes before the early return, so even an empty matrix hands back an array that the
    // caller must delete[].
    if (allocate) {
        *buffer = new unsigned char[total]();
    }
    unsigned char* out = *buffer;
    if (out == nullptr || total == 0 || m_mat.empty()) return;

    if (m_isBinary) {
        const size_t pixelBytes = m_mat.elemSize();
        for (int i = 0; i < rows; ++i) {
            const unsigned char* src = m_mat.ptr<unsigned char>(i);
            unsigned char* dst = out + static_cast<size_t>(i) * s;
            for (int j = 0; j < cols; ++j) {
                // Just the first byte of each pixel is tested, and only exactly 255 sets a bit.
                // Column 10 lands in byte 1 with mask 0x20.
                if (src[j * pixelBytes] == 255) dst[j >> 3] |= static_cast<unsigned char>(0x80 >> (j & 7));
            }
        }
        return;
    }

    // Never read past a row's own pixels: a sub-matrix's last row may end
    // exactly at the end of its parent's buffer. Padding bytes are zeroed.
    const size_t copyBytes = std::min(static_cast<size_t>(s), rowBytes);
    for (int i = 0; i < rows; ++i) {
        unsigned char* dst = out + static_cast<size_t>(i) * s;
        std::memcpy(dst, m_mat.ptr<unsigned char>(i), copyBytes);
        if (copyBytes < static_cast<size_t>(s)) std::memset(dst + copyBytes, 0, s - copyBytes);
    }
}

VLRef<VLMatrix> VLMatrix::LoadFromFile(const char* path, int* error, int mode) {
    VLRef<VLMatrix> m(new VLMatrix());
    int localError = 0;
    int* err = error != nullptr ? error : &localError;
    *err = 0;
    QTXImgIOModuleLoader& loader = QTXImgIOModuleLoader::GetInstance();
    if (!loader.IsBound()) loader.BindFunctions();
    int size = 0;
    // The bitmap is ours to free; unique_ptr keeps it freed once even if the
    // conversion throws (the matrix's reference frees the matrix then).
    std::unique_ptr<unsigned char[]> dib(loader.LoadFileAsDIB(path, &size, err));
    if (*err != 0 || !dib) return m;
    // A size of zero or less skips the conversion, so the caller can receive an empty matrix with
    // error 0.
    if (size > 0) DIBToMatrix(dib.get(), size, mode, m.Get());
    return m;
}

int VLMatrix::SaveToFile(const VLMatrix* matrix, const char* path) {
    if (matrix == nullptr) return 0;
    const QTXImgIOModuleLoader& loader = QTXImgIOModuleLoader::GetInstance();
    // Saving never binds the loader itself, so it returns 0 until a load or other code has bound
    // it.
    if (!loader.IsBound()) return 0;
    return loader.SaveImage(matrix->m_mat, matrix->m_isBinary, path);
}

int VLMatrix::SaveToFile(const VLRef<VLMatrix>& matrix, const char* path) {
    return SaveToFile(matrix.Get(), path);
}

}  // namespace velorin
