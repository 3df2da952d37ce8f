/*
 * Checks `VLMatrix`, a reference-counted wrapper around an OpenCV matrix that adds a binary flag
 * and a resolution. The central question is which operations share pixels and which copy them, so
 * many tests write through one object and look at another, or compare data pointers. Others cover
 * bounds, matrix arithmetic, packing into plain buffers and a round trip through a PNG file.
 * Unusable input is expected to give an empty or zeroed matrix or a return code instead of an
 * exception.
 */
#include "imaging/VLMatrix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

using velorin::VLMatrix;
using velorin::VLRef;

namespace {

// The constructor reads its fill value from an array with room for four channels; a one-channel
// matrix uses the first.
VLMatrix Grey(int rows, int cols, int value) {
    double fill[4] = {static_cast<double>(value), 0, 0, 0};
    return VLMatrix(rows, cols, CV_8UC1, fill, true);
}

}  // namespace

TEST(VLMatrix, IsInsideBounds) {
    VLMatrix m = Grey(20, 30, 0);
    struct Case { int x, y; bool inside; };
    // x is held against the 30 columns and y against the 20 rows. The last case, (19,29), would
    // count as inside if the two were exchanged.
    const Case cases[] = {{0, 0, true}, {29, 19, true}, {30, 0, false}, {0, 20, false}, {-1, 0, false},
                          {0, -1, false}, {19, 29, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(m.IsInside(c.x, c.y), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(m.IsPointInside(VLPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;
    }
}

TEST(VLMatrix, FillConstructorSetsEveryChannel) {
    double fill[4] = {1, 2, 3, 4};
    VLMatrix m(2, 3, CV_8UC3, fill, true);
    // Looks at the last pixel, so the fill has to reach the end. The fourth value has no channel
    // to go to.
    EXPECT_EQ(m.Mat().at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(m.GetXResolution(), 0);
    EXPECT_FALSE(m.IsBinary());
}

TEST(VLMatrix, ShallowCopiesShareAndClonesDoNot) {
    VLMatrix a = Grey(4, 4, 10);
    a.SetResolution(300, 200);
    a.SetBinary(true);

    // The copy constructor shares the pixels and keeps the binary flag but starts with resolution
    // 0, whereas the assignment below carries the resolution over too.
    VLMatrix shallow(a);
    EXPECT_TRUE(shallow.IsBinary());
    EXPECT_EQ(shallow.GetXResolution(), 0);  // resolution is not part of a header copy

    VLMatrix assigned;
    assigned = a;
    EXPECT_EQ(assigned.GetXResolution(), 300);
    EXPECT_EQ(assigned.GetYResolution(), 200);

    VLRef<VLMatrix> clone(VLMatrix::Clone(a));
    EXPECT_EQ(clone->GetRefCount(), 1);  // the returned reference is the only owner
    EXPECT_EQ(clone->GetXResolution(), 300);
    EXPECT_TRUE(clone->IsBinary());

    // Written after all copies were made: the shallow copy and the assigned one see 99, while the
    // clone keeps 10.
    a.Mat().at<unsigned char>(1, 1) = 99;
    EXPECT_EQ(shallow.Mat().at<unsigned char>(1, 1), 99);
    EXPECT_EQ(assigned.Mat().at<unsigned char>(1, 1), 99);
    EXPECT_EQ(clone->Mat().at<unsigned char>(1, 1), 10);

    VLRef<VLMatrix> raw(VLMatrix::FromRawMatrix(a.Mat()));
    EXPECT_FALSE(raw->IsBinary());
    // Wrapping a raw matrix copies its pixels, and the binary flag starts cleared.
    EXPECT_NE(raw->Data(), a.Data());
}

TEST(VLMatrix, SelfAssignmentKeepsEverything) {
    VLMatrix a = Grey(3, 5, 7);
    a.SetResolution(72, 72);
    a.SetBinary(true);
    const unsigned char* data = a.Data();
    VLMatrix& alias = a;
    a = alias;
    // The same pointer means the buffer was neither released nor reallocated on the way.
    EXPECT_EQ(a.Data(), data);
    EXPECT_EQ(a.Rows(), 3);
    EXPECT_EQ(a.GetXResolution(), 72);
    EXPECT_TRUE(a.IsBinary());
    EXPECT_EQ(a.Mat().at<unsigned char>(2, 4), 7);
}

TEST(VLMatrix, CreateReusesMatchingBufferButZeroesIt) {
    VLMatrix a = Grey(6, 8, 200);
    const unsigned char* data = a.Data();
    // With equal size and type OpenCV keeps the existing buffer and its contents, so the old value
    // 200 would remain if the wrapper did not clear it.
    a.Create(6, 8, CV_8UC1);
    EXPECT_EQ(a.Data(), data);
    EXPECT_EQ(cv::countNonZero(a.Mat()), 0);

    a.Create(6, 9, CV_8UC1);
    EXPECT_EQ(a.Cols(), 9);
    EXPECT_EQ(cv::countNonZero(a.Mat()), 0);
}

TEST(VLMatrix, RectangleConstructorClipsFarEdgesAndCopiesDeep) {
    VLMatrix src = Grey(20, 30, 0);
    src.SetBinary(true);
    src.Mat().at<unsigned char>(5, 5) = 42;

    // The far edges are cut to the source: 20 - 5 = 15 rows and 30 - 5 = 25 columns. The part's
    // (0,0) is the source's (5,5).
    VLMatrix part(src, 5, 5, 100, 100);
    EXPECT_EQ(part.Rows(), 15);
    EXPECT_EQ(part.Cols(), 25);
    EXPECT_TRUE(part.IsBinary());
    EXPECT_EQ(part.Mat().at<unsigned char>(0, 0), 42);
    part.Mat().at<unsigned char>(0, 0) = 1;
    EXPECT_EQ(src.Mat().at<unsigned char>(5, 5), 42);

    // Unusable rectangles give an empty matrix instead of a library exception.
    struct Case { int x, y, w, h; };
    // Only the far edges are clipped. A negative origin, an origin at or past the last column or
    // row, and a size of zero or less are all refused.
    const Case bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {30, 0, 5, 5}, {0, 20, 5, 5}, {0, 0, 0, 5}, {0, 0, 5, -2}};
    for (const Case& c : bad) EXPECT_TRUE(VLMatrix(src, c.x, c.y, c.w, c.h).IsEmpty()) << c.x << "," << c.y;
}

TEST(VLMatrix, CopyToIsDeepAndSurvivesSelfTarget) {
    VLMatrix a = Grey(2, 2, 5);
    a.SetResolution(150, 150);
    a.SetBinary(true);

    VLMatrix target = Grey(9, 9, 1);
    // Holds the same 9 x 9 buffer as `target`, which shows that the copy gives `target` new memory
    // instead of writing into the shared one.
    VLMatrix sharer(target);
    a.CopyTo(&target);
    EXPECT_EQ(target.Rows(), 2);
    EXPECT_EQ(target.GetXResolution(), 150);
    EXPECT_TRUE(target.IsBinary());
    EXPECT_NE(target.Data(), a.Data());
    EXPECT_EQ(sharer.Rows(), 9);  // the old buffer's other holders keep it

    // Releasing the target first would destroy the source here, so the contents must survive. A
    // null target, tried below, is ignored.
    a.CopyTo(&a);
    EXPECT_EQ(a.Rows(), 2);
    EXPECT_EQ(a.Mat().at<unsigned char>(1, 1), 5);

    a.CopyTo(nullptr);
}

TEST(VLMatrix, MultiplyAndInvert) {
    cv::Mat A = (cv::Mat_<double>(2, 3) << 1, 2, 3, 4, 5, 6);
    cv::Mat B = (cv::Mat_<double>(3, 1) << 1, 0, -1);
    VLRef<VLMatrix> a(VLMatrix::FromRawMatrix(A)), b(VLMatrix::FromRawMatrix(B));
    VLRef<VLMatrix> p(VLMatrix::Multiply(*a, *b));
    ASSERT_EQ(p->Rows(), 2);
    // 1*1 + 2*0 - 3*1 = -2, and the second row is 4 - 6 = -2.
    EXPECT_DOUBLE_EQ(p->Mat().at<double>(0, 0), -2);
    EXPECT_DOUBLE_EQ(p->Mat().at<double>(1, 0), -2);
    // One column cannot meet three rows, so the product is an empty matrix.
    EXPECT_TRUE(VLMatrix::Multiply(*b, *b)->IsEmpty());  // 3x1 by 3x1

    VLRef<VLMatrix> m(VLMatrix::FromRawMatrix((cv::Mat_<double>(2, 2) << 2, 0, 0, 4)));
    VLMatrix::Invert(m.Get());
    EXPECT_DOUBLE_EQ(m->Mat().at<double>(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(m->Mat().at<double>(1, 1), 0.25);

    // The determinant is 1*4 - 2*2 = 0, so there is no inverse and the matrix is overwritten with
    // zeros.
    VLRef<VLMatrix> s(VLMatrix::FromRawMatrix((cv::Mat_<double>(2, 2) << 1, 2, 2, 4)));
    VLMatrix::Invert(s.Get());
    EXPECT_EQ(cv::countNonZero(s->Mat()), 0);
    VLMatrix::Invert(nullptr);
}

TEST(VLMatrix, ExportBinaryPacksOneBitPerPixel) {
    VLMatrix m = Grey(3, 10, 0);
    m.SetBinary(true);
    const unsigned char row[10] = {255, 0, 255, 255, 0, 0, 0, 0, 255, 0};
    for (int x = 0; x < 10; ++x) m.Mat().at<unsigned char>(1, x) = row[x];

    unsigned char* buffer = nullptr;
    int w = 0, h = 0, stride = 0;
    m.ExportToBuffer(&buffer, &w, &h, &stride, true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(stride, 4);
    const std::vector<unsigned char> got(buffer, buffer + 12);
    // Ten pixels need 2 bytes, padded to a stride of 4. The middle row starts at byte 4: 1011 0000
    // is 0xB0, and the last two pixels, 1 and 0, fill the top of the next byte as 0x80. The
    // highest bit is the leftmost pixel.
    const std::vector<unsigned char> want = {0, 0, 0, 0, 0xB0, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, want);
    // The export allocated this buffer, and the caller has to free it with `delete[]`.
    delete[] buffer;
}

TEST(VLMatrix, ExportGreyStrideAndSubMatrixRows) {
    // Contiguous 10-column rows: stride is the row step, not the padded 12.
    VLMatrix a = Grey(2, 10, 3);
    unsigned char* buffer = nullptr;
    int w, h, stride;
    a.ExportToBuffer(&buffer, &w, &h, &stride, true);
    EXPECT_EQ(stride, 10);
    delete[] buffer;

    // A view into a wider parent: stride 12, and the padding must not carry
    // the parent's neighbouring pixels.
    cv::Mat parent(2, 16, CV_8UC1, cv::Scalar(77));
    parent.colRange(0, 10).setTo(3);
    VLMatrix view;
    // Assigning the OpenCV header makes `view` look into the parent, whose rows are 16 bytes apart
    // although only 10 belong to the view.
    view.Mat() = parent.colRange(0, 10);
    buffer = nullptr;
    view.ExportToBuffer(&buffer, &w, &h, &stride, true);
    EXPECT_EQ(stride, 12);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 10; ++x) EXPECT_EQ(buffer[y * 12 + x], 3);
        EXPECT_EQ(buffer[y * 12 + 10], 0);
        EXPECT_EQ(buffer[y * 12 + 11], 0);
    }
    delete[] buffer;

    // Caller-supplied buffer and an empty matrix.
    std::vector<unsigned char> mine(20, 0xEE);
    // With the last argument false the export writes into the given memory, which must hold stride
    // times rows, here 10 * 2 = 20 bytes. Byte 19 is the final pixel.
    unsigned char* p = mine.data();
    a.ExportToBuffer(&p, &w, &h, &stride, false);
    EXPECT_EQ(mine[19], 3);
    VLMatrix empty;
    buffer = nullptr;
    empty.ExportToBuffer(&buffer, &w, &h, &stride, true);
    EXPECT_EQ(stride, 0);
    EXPECT_EQ(w, 0);
    delete[] buffer;
}

TEST(VLMatrix, FileRoundTripKeepsBinaryImagesOneBit) {
    // The cast selects the pointer overload, as a bare null would not name one. Saving returns 0
    // on failure and 1 on success.
    EXPECT_EQ(VLMatrix::SaveToFile(static_cast<const VLMatrix*>(nullptr), "unused.png"), 0);

    int error = 1;
    // A failed load still returns an object, so callers must test `IsEmpty` or the error code, not
    // the reference.
    VLRef<VLMatrix> missing(VLMatrix::LoadFromFile(KORVATH_TEST_TMP "/no-such-file.png", &error, 2));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->IsEmpty());
    EXPECT_EQ(error, -10005);

    // Loading binds the image-IO loader, so saving works from here on.
    std::filesystem::create_directories(KORVATH_TEST_TMP);
    const std::string path = KORVATH_TEST_TMP "/matrix-binary.png";
    VLRef<VLMatrix> bin(new VLMatrix(Grey(5, 11, 255)));
    bin->Mat().at<unsigned char>(2, 3) = 0;
    bin->SetBinary(true);
    ASSERT_EQ(VLMatrix::SaveToFile(bin, path.c_str()), 1);

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[25] = {0};
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    // The 8-byte signature, chunk length, chunk name, width and height take 24 bytes, so the depth
    // is at index 24.
    EXPECT_EQ(head[24], 1);  // IHDR bit depth

    // Set to a nonzero value again, so that the 0 below must come from this load.
    error = 1;
    VLRef<VLMatrix> back(VLMatrix::LoadFromFile(path.c_str(), &error, 2));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(back->Rows(), 5);
    ASSERT_EQ(back->Cols(), 11);
    EXPECT_EQ(back->Type(), CV_8UC1);
    EXPECT_TRUE(back->IsBinary());
    // The comparison marks each differing pixel, so a count of zero means the 1-bit file came back
    // as exactly 0 and 255.
    EXPECT_EQ(cv::countNonZero(back->Mat() != bin->Mat()), 0);
}
