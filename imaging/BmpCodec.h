// Windows bitmap reader and writer (uncompressed and bit-field images of
// 1, 4, 8, 16, 24 and 32 bits per pixel).
#pragma once

#include "imaging/ImageFile.h"

namespace velorin {

class VL_BMPNode : public VLImageNode {
public:
    VL_BMPNode() : VLImageNode(IFF_BMP) {}
    ~VL_BMPNode() override;

    VLRef<VLImage> Load() override;
    int Save(VLImage* image) override;
};

}  // namespace velorin
