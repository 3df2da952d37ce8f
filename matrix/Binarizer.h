// Binarizers that turn an 8-bit grey image into black and white for the matrix readers: one
// global threshold from a luminance histogram, local thresholds over blocks, or a fixed cut.
#pragma once

#include <cstdint>
#include <vector>

#include "core/VLObject.h"
#include "imaging/VLMatrix.h"
#include "matrix/BitMatrix.h"

namespace zxing {

class Binarizer : public velorin::VLObjectBase {
public:
    explicit Binarizer(const velorin::VLRef<velorin::VLMatrix>& source);
    ~Binarizer() override;

    // Row y into row (allocated when null or shorter than the width, else cleared and reused).
    virtual bool GetBlackRow(int y, velorin::VLRef<BitArray>& row) = 0;
    virtual velorin::VLRef<BitMatrix> GetBlackMatrix() = 0;
    virtual velorin::VLRef<Binarizer> CreateBinarizer(const velorin::VLRef<velorin::VLMatrix>& source) = 0;

    const velorin::VLRef<velorin::VLMatrix>& GetLuminanceSource() const { return m_source; }
    // The kept 8-bit binary image (0 black, 255 white), or null.
    velorin::VLRef<velorin::VLMatrix> GetBinaryImage() const { return m_binaryImage; }

protected:
    // Width and height of a usable source (one 8-bit channel), else false.
    bool SourceSize(int& width, int& height) const;
    // A new all-white binary image of the source's size, or false when none can be made.
    bool CreateBinaryImage(int width, int height);
    // The row of a reused or new BitArray of at least width bits, cleared.
    static void PrepareRow(velorin::VLRef<BitArray>& row, int width);

    velorin::VLRef<velorin::VLMatrix> m_source;
    bool m_keepBinaryImage;
    velorin::VLRef<velorin::VLMatrix> m_binaryImage;
};

class GlobalHistogramBinarizer : public Binarizer {
public:
    explicit GlobalHistogramBinarizer(const velorin::VLRef<velorin::VLMatrix>& source);
    ~GlobalHistogramBinarizer() override;

    bool GetBlackRow(int y, velorin::VLRef<BitArray>& row) override;
    velorin::VLRef<BitMatrix> GetBlackMatrix() override;
    velorin::VLRef<Binarizer> CreateBinarizer(const velorin::VLRef<velorin::VLMatrix>& source) override;

    // Black point from the 32 luminance buckets; false when the two peaks are too close.
    static bool EstimateBlackPoint(const int32_t buckets[32], int& blackPoint);

protected:
    int32_t m_buckets[32];
};

class HybridBinarizer : public GlobalHistogramBinarizer {
public:
    // blockSizePower 0 chooses 8-pixel blocks below 1024 pixels in either direction, else 64.
    HybridBinarizer(const velorin::VLRef<velorin::VLMatrix>& source, int blockSizePower = 0, int option = 0,
                    bool keepBinaryImage = false);
    ~HybridBinarizer() override;

    bool GetBlackRow(int y, velorin::VLRef<BitArray>& row) override;
    velorin::VLRef<BitMatrix> GetBlackMatrix() override;
    velorin::VLRef<Binarizer> CreateBinarizer(const velorin::VLRef<velorin::VLMatrix>& source) override;
    int GetBlockSize() const { return m_blockSize; }
    // The inverted-threshold option; every caller in the engine passes 0.
    int GetOption() const { return m_option; }

private:
    void Binarize();
    void ComputeBlackPoints(int subWidth, int subHeight, int width, int height, std::vector<int>& blackPoints) const;
    // The black points of block row by from its columns' sums, minima and maxima.
    template <typename Sum>
    void BlockBlackPoints(int by, int subWidth, int width, int rows, int columns, const Sum* sums,
                          const unsigned char* lows, const unsigned char* highs, std::vector<int>& blackPoints) const;
    void ApplyThresholds(int subWidth, int subHeight, int width, int height, const std::vector<int>& blackPoints,
                         BitMatrix* matrix);

    velorin::VLRef<BitMatrix> m_blackMatrix;
    int m_blockSizePower;
    int m_blockSize;
    int m_blockMask;
    int m_minimumDimension;
    int m_option;
};

// For images that are already binary: every pixel below 100 is black.
class BinarizerToNothing : public Binarizer {
public:
    BinarizerToNothing(const velorin::VLRef<velorin::VLMatrix>& source, bool keepBinaryImage = false);
    ~BinarizerToNothing() override;

    bool GetBlackRow(int y, velorin::VLRef<BitArray>& row) override;
    velorin::VLRef<BitMatrix> GetBlackMatrix() override;
    velorin::VLRef<Binarizer> CreateBinarizer(const velorin::VLRef<velorin::VLMatrix>& source) override;
};

}  // namespace zxing
