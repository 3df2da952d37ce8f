// PNG reader and writer over libpng.
#pragma once

#include "imaging/ImageFile.h"

namespace velorin {

class VL_PNGNode : public VLImageNode {
public:
    VL_PNGNode() : VLImageNode(IFF_PNG) {}
    ~VL_PNGNode() override;

    VLImage* Load() override;
    int Save(VLImage* image) override;
};

}  // namespace velorin
