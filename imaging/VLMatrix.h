// Counted image / small-matrix type wrapping one OpenCV dense matrix.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "core/VLObject.h"

namespace velorin {

// Grey, binary and colour images, transforms and fitting systems all live in
// a VLMatrix. Copies of the header share the pixel buffer (the library counts
// the buffer); deep copies are explicit (Clone, CopyTo, the rectangle
// constructor, FromRawMatrix). The static factories hand their new matrix
// back already held by a VLRef<VLMatrix>.
class VLMatrix : public VLObjectBase {
public:
    // Empty matrix: no rows, no columns, no pixels.
    VLMatrix();
    // Shallow copy: shares the pixels, copies the already-binary flag, not the
    // resolution.
    VLMatrix(const VLMatrix& src);
    // rows x cols of the library element type; with doFill every element gets
    // fill (one double per channel, up to four). Without doFill the contents
    // are those of a fresh allocation.
    VLMatrix(int rows, int cols, int type, const double* fill = nullptr, bool doFill = false);
    // Deep copy of a rectangle of src. The far edges are clipped to the
    // source; the flag is copied. An origin outside src or a non-positive
    // size gives an empty matrix.
    VLMatrix(const VLMatrix& src, int32_t x, int32_t y, int32_t width, int32_t height);
    ~VLMatrix() override;

    // Shares src's pixels (unless src is this) and copies resolution and flag.
    VLMatrix& operator=(const VLMatrix& src);

    // New matrix holding a deep copy of raw; flag false.
    static VLRef<VLMatrix> FromRawMatrix(const cv::Mat& raw);
    // New matrix: deep copy with resolution and flag.
    static VLRef<VLMatrix> Clone(const VLMatrix& src);
    // New matrix a x b (floating-point operands, a.cols == b.rows); empty when
    // the operands do not fit.
    static VLRef<VLMatrix> Multiply(const VLMatrix& a, const VLMatrix& b);
    // Replaces the square floating-point matrix by its inverse (LU); a
    // singular matrix becomes all zeros. Null does nothing.
    static void Invert(VLMatrix* matrix);

    // Re-allocates when the size or type differs or there are no pixels, then
    // zeroes every element.
    void Create(int rows, int cols, int type);
    // Deep copy of pixels, resolution and flag into target; null does nothing.
    void CopyTo(VLMatrix* target) const;

    bool IsInside(int x, int y) const { return x >= 0 && y >= 0 && x < m_mat.cols && y < m_mat.rows; }
    bool IsPointInside(const VLPoint_<int>& p) const { return IsInside(p.x, p.y); }

    // Hands the pixels out as a plain row buffer; binary matrices are packed
    // one bit per pixel (MSB first, rows padded to 32 bits). With allocate the
    // buffer is new[]-allocated and zeroed (caller frees with delete[]);
    // otherwise *buffer must hold stride x rows writable bytes.
    void ExportToBuffer(unsigned char** buffer, int* width, int* height, int* stride, bool allocate) const;

    // Reads an image file into a new matrix (never null). mode: 0
    // grey, 1 colour, 2 grey up to 8 bits per pixel, colour above. *error gets
    // the loader's code (0, -10005, -10006, -10012).
    static VLRef<VLMatrix> LoadFromFile(const char* path, int* error, int mode);
    // Writes the matrix (1-bit when already binary; format by extension).
    // Returns 1 when saved, 0 otherwise (also for a null matrix or an unbound
    // image-IO loader).
    static int SaveToFile(const VLMatrix* matrix, const char* path);
    static int SaveToFile(const VLRef<VLMatrix>& matrix, const char* path);

    // Accessors.
    cv::Mat& Mat() { return m_mat; }
    const cv::Mat& Mat() const { return m_mat; }
    int Rows() const { return m_mat.rows; }
    int Cols() const { return m_mat.cols; }
    int Type() const { return m_mat.type(); }
    int Channels() const { return m_mat.channels(); }
    bool IsEmpty() const { return m_mat.empty(); }
    unsigned char* Data() { return m_mat.data; }
    const unsigned char* Data() const { return m_mat.data; }
    size_t Step() const { return m_mat.step[0]; }
    template <typename T = unsigned char>
    T* Ptr(int row) { return m_mat.ptr<T>(row); }
    template <typename T = unsigned char>
    const T* Ptr(int row) const { return m_mat.ptr<T>(row); }

    bool IsBinary() const { return m_isBinary; }
    void SetBinary(bool binary) { m_isBinary = binary; }
    int32_t GetXResolution() const { return m_xDpi; }
    int32_t GetYResolution() const { return m_yDpi; }
    void SetResolution(int32_t xDpi, int32_t yDpi) { m_xDpi = xDpi; m_yDpi = yDpi; }

    // Fields in their documented order; public so that the thin pixel wrappers
    // can hand the dense matrix straight to the library.
    cv::Mat m_mat;
    int32_t m_xDpi;
    int32_t m_yDpi;
    bool m_isBinary;
};

}  // namespace velorin
