// PNG reader and writer over libpng.
#pragma once

#include "imaging/ImageFile.h"

namespace velorin {

class VL_PNGNode : public VLImageNode {
public:
    VL_PNGNode() : VLImageNode(IFF_PNG) {}
    ~VL_PNGNode() override;

    VLRef<VLImage> Load() override;
    int Save(VLImage* image) override;

private:
    // libpng reports errors by longjmp into Decode's frame, which therefore
    // holds no object with a destructor; the image's reference is the caller's.
    void Decode(VLRef<VLImage>& result);
};

}  // namespace velorin
